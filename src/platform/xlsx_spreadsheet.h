#pragma once

#include "platform/spreadsheet.h"

#include <QByteArray>
#include <functional>
#include <vector>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace platform
{

// The spreadsheet target as an .xlsx file written with libxlsxwriter in its
// constant-memory mode, which takes the rows strictly in order, while the automation
// model sets columns and formats in any order. So what is set is kept as ranges, and
// when the workbook is made visible the rows are written one after the other, each
// cell with the value and the format its ranges give it; the values of a column block
// are asked for only then. Column widths are fitted to the texts written, capped.
class TXlsxSpreadsheet : public TSpreadsheet
{
public:
    static constexpr int64_t MaxRows = 1'048'576;
    static constexpr int MaxColumns = 16'384;
    // The widest a fitted column gets, in characters.
    static constexpr double MaxFitWidth = 60;

    // AShow gets the file once it is written: the workbook is visible.
    TXlsxSpreadsheet(const QString &AFileName, std::function<void(const QString &)> AShow);
    // A workbook that was not written goes, with what is on disk of it.
    ~TXlsxSpreadsheet() override;

    void SetWindowState(TWindowState) override {}
    void AddWorkbook() override;
    void SetScreenUpdating(bool) override {}
    // true writes the file; a failure, or an exception from a column's values, leaves
    // no file behind.
    void SetVisible(bool AVisible) override;
    void SetDisplayHorizontalScrollBar(bool) override {}
    int64_t SheetRows() const override { return MaxRows; }
    void AddSheet() override;

protected:
    void SetNumberFormat(const TCellRange &ACells, const QString &AFormat) override;
    void SetText(const TCellRange &ACells, const QString &AText) override;
    void SetTexts(const TCellRange &ACells, const QStringList &ATexts) override;
    void SetColumn(const TCellRange &ACells, std::shared_ptr<const TColumnValues> AValues) override;
    void SetBold(const TCellRange &ACells) override;
    void SetHorizontalAlignment(const TCellRange &ACells, THorizontalAlignment AAlignment) override;
    void AutoFit(const TCellRange &ACells) override;
    void SetBorders(const TCellRange &ACells, TLineStyle AStyle) override;

private:
    enum TOpKind { okText, okTexts, okColumn, okNumberFormat, okBold, okCenter, okFit, okBorders };
    // One member call on a range; a later call wins over an earlier one.
    struct TOp {
        TOpKind Kind;
        TCellRange Cells;
        QByteArray Text; // a text value, or a number format
        std::vector<QByteArray> Texts;
        std::shared_ptr<const TColumnValues> Column;
    };
    struct TColumnState;

    TOp &Add(TOpKind AKind, const TCellRange &ACells);
    void Write();
    void WriteSheet(size_t ASheet);
    lxw_format *Format(const TColumnState &AState);
    void Discard();

    QString FileName;
    std::function<void(const QString &)> Show;
    lxw_workbook *Book = nullptr;
    // The calls of each sheet, in order; the last sheet is the active one.
    std::vector<std::vector<TOp>> Sheets;
    std::vector<lxw_worksheet *> Worksheets;
    std::vector<std::pair<QByteArray, lxw_format *>> Formats;
    bool Written = false;
};

} // namespace platform
