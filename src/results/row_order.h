#pragma once

#include "db/value.h"

#include <QCollator>
#include <cstdint>
#include <vector>

class TResultList;

// The collator of character columns: the user's locale, without regard to case.
QCollator TextCollator();

// Compares two values of a column of ADO type AType for sorting: negative, zero or
// positive. A NULL first value is less (even than another NULL), a NULL second value
// greater; numbers compare as doubles equal within a relative 1e-12; character values
// by ACollator; the rest by their own value, 0 when not comparable.
int CompareValues(int AType, const db::TValue &A, const db::TValue &B, const QCollator &ACollator);

// The rows of AList ordered by column AColumn: NULLs first, then ascending; descending
// is the exact reverse. Numbers and texts are sorted on keys computed once per row.
std::vector<uint32_t> SortedRows(const TResultList &AList, int AColumn, bool ADescending);
