#pragma once

// The export of a result panel to a spreadsheet, without windows: the blocks as they
// were shown when the export began, the cell value each fetched value becomes, and the
// order of calls on the spreadsheet target.

#include "db/value.h"
#include "platform/spreadsheet.h"

#include <QStringList>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class TResultList;
class TResultModel;

// What the window and a running export share: the stop request, the rows written so
// far, and the lock under which the export reads a value, so that the window can stop
// it before it frees a grid's rows.
struct TExportControl {
    std::atomic<bool> Stopped{false};
    std::atomic<int64_t> RowsDone{0};
    std::mutex Reading;

    // Raises the stop and returns once no value is being read any more.
    void Stop();
};

// One block of the result panel: a message box's lines, or a grid's list with its
// visible rows in their shown order.
struct TExportBlock {
    QStringList Lines;
    const TResultList *List = nullptr;
    std::shared_ptr<const std::vector<size_t>> Rows;
};

// A grid's block: its list, with the rows it shows in the order it shows them.
TExportBlock GridBlock(const TResultModel &AModel);

// The cell a fetched value becomes in a column of variant type AVarType (ExcelVarType):
// empty for NULL and for a value with no form of that type (a byte array, a text that
// is no number); numbers of every kind as doubles; text as UTF-8, in ABuffer when it
// has to be made.
platform::TCellValue ExportValue(const db::TValue &AValue, int AVarType, std::string &ABuffer);

// Sends the blocks to ATarget block under block from the second row, one empty row
// between blocks: message lines as text, a grid as a bold centred header and one
// column block per field with the field family's number format, fitted widths and
// borders. A grid longer than a sheet goes on in the next sheet under its header
// again. The target is made visible at the end, and after a failure with what it got;
// a stopped export (platform::TStopped, thrown from a column's values) is left as it is.
void ExportToExcel(const std::vector<TExportBlock> &ABlocks, platform::TSpreadsheet &ATarget,
                   TExportControl &AControl);
