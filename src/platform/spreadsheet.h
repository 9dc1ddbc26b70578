#pragma once

// The spreadsheet program as the export drives it: an application with a workbook,
// the active sheet's cells and ranges, and the members a spreadsheet's automation
// model offers for them (number format, value, bold font, alignment, fitted widths,
// borders). A file writer and the tests' recorder implement it.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform
{

// The numbers are the automation model's own, so that a recording reads like it.
enum TWindowState { wsMinimized = -4140, wsNormal = -4143 };
enum THorizontalAlignment { haCenter = -4108 };
enum TLineStyle { lsContinuous = 1 };

// Cells by their corners; rows and columns count from 1, as spreadsheets do.
struct TCellRange {
    int64_t Top = 1;
    int Left = 1;
    int64_t Bottom = 1;
    int Right = 1;

    int64_t Rows() const { return Bottom - Top + 1; }
    int Columns() const { return Right - Left + 1; }
    bool operator==(const TCellRange &) const = default;
};

// One value of a column block.
struct TCellValue {
    enum TKind { cvEmpty, cvNumber, cvBoolean, cvText };
    TKind Kind = cvEmpty;
    double Number = 0;     // a number, or a boolean as 0 and 1
    std::string_view Text; // UTF-8; valid until the next value is asked for
};

// The values of a block one column wide, made when the target writes them: a grid of
// a million rows is never copied into an array first.
class TColumnValues
{
public:
    virtual ~TColumnValues() = default;
    virtual int64_t Count() const = 0;
    // The value of row ARow, from 0; its text may be kept in ABuffer.
    virtual TCellValue Value(int64_t ARow, std::string &ABuffer) const = 0;
};

class TSpreadsheet;

// A range of the active sheet; each member acts on the target at once.
class TRange
{
public:
    TRange(TSpreadsheet &ATarget, const TCellRange &ACells) : Target(&ATarget), Cells(ACells) {}

    const TCellRange &Area() const { return Cells; }
    void SetNumberFormat(const QString &AFormat) const;
    // Every cell of the range gets the text.
    void SetValue(const QString &AText) const;
    // A range one row high gets one text per cell.
    void SetValue(const QStringList &ATexts) const;
    // A range one column high gets the column's values, one per row.
    void SetValue(std::shared_ptr<const TColumnValues> AValues) const;
    // Font.Bold := true
    void SetBold() const;
    void SetHorizontalAlignment(THorizontalAlignment AAlignment) const;
    // EntireColumn.AutoFit: the range's columns as wide as their texts need.
    void AutoFit() const;
    // Borders.LineStyle: around every cell of the range.
    void SetBorders(TLineStyle AStyle) const;

private:
    TSpreadsheet *Target;
    TCellRange Cells;
};

class TSpreadsheet
{
public:
    virtual ~TSpreadsheet() = default;

    // The application.
    virtual void SetWindowState(TWindowState AState) = 0;
    // WorkBooks.Add: a new workbook with one sheet, which becomes the active sheet.
    virtual void AddWorkbook() = 0;
    virtual void SetScreenUpdating(bool AOn) = 0;
    virtual void SetVisible(bool AVisible) = 0;
    // ActiveWindow.DisplayHorizontalScrollBar
    virtual void SetDisplayHorizontalScrollBar(bool AOn) = 0;

    // Rows of one sheet; a block that does not fit goes on in a new sheet.
    virtual int64_t SheetRows() const = 0;
    // A new sheet after the active one, which becomes the active sheet.
    virtual void AddSheet() = 0;

    // The active sheet's cells.
    TRange Cells(int64_t ARow, int AColumn) { return TRange(*this, {ARow, AColumn, ARow, AColumn}); }
    TRange Range(const TRange &AFrom, const TRange &ATo);

protected:
    friend class TRange;
    virtual void SetNumberFormat(const TCellRange &ACells, const QString &AFormat) = 0;
    virtual void SetText(const TCellRange &ACells, const QString &AText) = 0;
    virtual void SetTexts(const TCellRange &ACells, const QStringList &ATexts) = 0;
    virtual void SetColumn(const TCellRange &ACells,
                           std::shared_ptr<const TColumnValues> AValues) = 0;
    virtual void SetBold(const TCellRange &ACells) = 0;
    virtual void SetHorizontalAlignment(const TCellRange &ACells,
                                        THorizontalAlignment AAlignment) = 0;
    virtual void AutoFit(const TCellRange &ACells) = 0;
    virtual void SetBorders(const TCellRange &ACells, TLineStyle AStyle) = 0;
};

} // namespace platform
