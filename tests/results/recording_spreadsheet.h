/*
 * Provides a TSpreadsheet that writes nothing and keeps each call as one text line in Calls, in
 * call order, for export tests to compare. Cell calls go through Add, which prefixes the target as
 * "Cells(r,c)" or "Range(top,left:bottom,right)". SetColumn reads every value of a column block
 * and writes them as one bracketed list joined by "|". CellCalls filters out the application-level
 * calls, and SheetRows reports the row limit chosen at construction.
 */
#pragma once

// A spreadsheet target that writes nothing and records every call as one line of
// text, the values of a column block pulled at once, in the order the export made
// them: "Range(6,1:10,1).Value=[1|2||4|5]".

#include "platform/spreadsheet.h"

#include <QLocale>
#include <QStringList>

class TRecordingSpreadsheet : public platform::TSpreadsheet
{
public:
    // The default reports 1,048,576 rows per sheet; a test can pass a smaller limit to change what
    // the export sees.
    explicit TRecordingSpreadsheet(int64_t ASheetRows = 1'048'576) : Rows(ASheetRows) {}

    void SetWindowState(platform::TWindowState AState) override
    {
        Calls << QStringLiteral("WindowState=%1").arg(AState);
    }
    void AddWorkbook() override { Calls << QStringLiteral("WorkBooks.Add"); }
    void SetScreenUpdating(bool AOn) override
    {
        Calls << QStringLiteral("ScreenUpdating=%1").arg(AOn);
    }
    void SetVisible(bool AVisible) override { Calls << QStringLiteral("Visible=%1").arg(AVisible); }
    void SetDisplayHorizontalScrollBar(bool AOn) override
    {
        Calls << QStringLiteral("ActiveWindow.DisplayHorizontalScrollBar=%1").arg(AOn);
    }
    int64_t SheetRows() const override { return Rows; }
    void AddSheet() override { Calls << QStringLiteral("Sheets.Add"); }

    // The calls that set cells, without the application's.
    QStringList CellCalls() const
    {
        // Keeps Cells and Range lines plus Sheets.Add, so switches to a new sheet stay visible
        // among the cell writes.
        QStringList cells;
        for (const QString &call : Calls)
            if (call.startsWith(QLatin1String("Cells")) || call.startsWith(QLatin1String("Range")) ||
                call == QLatin1String("Sheets.Add"))
                cells << call;
        return cells;
    }

    QStringList Calls;

protected:
    void SetNumberFormat(const platform::TCellRange &ACells, const QString &AFormat) override
    {
        Add(ACells, QStringLiteral("NumberFormat=") + AFormat);
    }
    void SetText(const platform::TCellRange &ACells, const QString &AText) override
    {
        Add(ACells, QStringLiteral("Value=") + AText);
    }
    void SetTexts(const platform::TCellRange &ACells, const QStringList &ATexts) override
    {
        Add(ACells, QStringLiteral("Value=[%1]").arg(ATexts.join(u'|')));
    }
    void SetColumn(const platform::TCellRange &ACells,
                   std::shared_ptr<const platform::TColumnValues> AValues) override
    {
        QStringList texts;
        std::string buffer;
        // One buffer is handed to every Value call in the block.
        for (int64_t row = 0; row < AValues->Count(); ++row) {
            const platform::TCellValue value = AValues->Value(row, buffer);
            switch (value.Kind) {
            case platform::TCellValue::cvEmpty:
                // An empty cell becomes an empty entry, so a gap shows as "||", e.g. "[1|2||4|5]".
                texts << QString();
                break;
            case platform::TCellValue::cvNumber:
                // The shortest exact form, so 3 is written as "3" and 2.5 as "2.5".
                texts << QString::number(value.Number, 'g', QLocale::FloatingPointShortest);
                break;
            case platform::TCellValue::cvBoolean:
                texts << (value.Number != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
                break;
            case platform::TCellValue::cvText:
                // Text gets a leading apostrophe, which tells the text '12 apart from the number
                // 12.
                texts << QStringLiteral("'") +
                             QString::fromUtf8(value.Text.data(), qsizetype(value.Text.size()));
                break;
            }
        }
        Add(ACells, QStringLiteral("Value=[%1]").arg(texts.join(u'|')));
    }
    void SetBold(const platform::TCellRange &ACells) override
    {
        Add(ACells, QStringLiteral("Font.Bold=1"));
    }
    void SetHorizontalAlignment(const platform::TCellRange &ACells,
                                platform::THorizontalAlignment AAlignment) override
    {
        Add(ACells, QStringLiteral("HorizontalAlignment=%1").arg(AAlignment));
    }
    void AutoFit(const platform::TCellRange &ACells) override
    {
        Add(ACells, QStringLiteral("EntireColumn.AutoFit"));
    }
    void SetBorders(const platform::TCellRange &ACells, platform::TLineStyle AStyle) override
    {
        Add(ACells, QStringLiteral("Borders.LineStyle=%1").arg(AStyle));
    }

private:
    // "Cells(2,1)" for one cell, "Range(6,1:10,3)" for more.
    void Add(const platform::TCellRange &ACells, const QString &AWhat)
    {
        // A single cell needs Top==Bottom and Left==Right. Rows 6 to 10 of column 1 give
        // "Range(6,1:10,1)".
        const QString where =
            ACells.Top == ACells.Bottom && ACells.Left == ACells.Right
                ? QStringLiteral("Cells(%1,%2)").arg(ACells.Top).arg(ACells.Left)
                : QStringLiteral("Range(%1,%2:%3,%4)")
                      .arg(ACells.Top)
                      .arg(ACells.Left)
                      .arg(ACells.Bottom)
                      .arg(ACells.Right);
        Calls << where + u'.' + AWhat;
    }

    int64_t Rows;
};
