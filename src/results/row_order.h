#pragma once

#include "db/value.h"
#include "results/result_list.h"

#include <atomic>
#include <vector>

class TTextCollator;

// Thrown out of SortedRows when its stop flag is raised: the order is not wanted any more.
struct TSortStopped {
};

// Compares two values of a column of ADO type AType for sorting: negative, zero or
// positive. A NULL first value is less (even than another NULL), a NULL second value
// greater; numbers compare as doubles equal within a relative 1e-12; character values
// by ACollator; the rest by their own value, 0 when not comparable.
int CompareValues(int AType, const db::TValue &A, const db::TValue &B,
                  const TTextCollator &ACollator);

// The first ARows rows of AList ordered by column AColumn: NULLs first, then ascending,
// equal values in fetch order; descending is the exact reverse. Numbers, dates and texts
// are sorted on compact keys made once per row (a text on the first 12 bytes of its sort
// key, looked at further only where those tie), so that beside the result the sort
// needs about 20 bytes a row, freed when it returns. AStop is polled throughout; once
// it is raised the sort ends with TSortStopped.
std::vector<TResultList::TRow> SortedRows(const TResultList &AList, size_t ARows, int AColumn,
                                          bool ADescending,
                                          const std::atomic<bool> *AStop = nullptr);
