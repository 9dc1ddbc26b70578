#pragma once

#include "db/value.h"

#include <QString>

// Texts of one fetched value as the grids use them.

// The value's whole text; NULL gives the empty text (copying rows, the cell viewer).
QString FullText(const db::TValue &AValue);
// The grid's text: "null" for NULL, and at most MaxCellText characters followed by
// " <...>" (copying one value, the value filter).
QString DisplayText(const db::TValue &AValue);
// The whole text with "null" for NULL (the grid search).
QString SearchText(const db::TValue &AValue);

constexpr int MaxCellText = 300;
