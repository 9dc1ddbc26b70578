/*
 * ReadXlsx runs an embedded Python script under /usr/bin/python3 with the workbook path as its
 * argument, and reads back one JSON array describing every sheet. The C++ side parses that array
 * into TXlsxSheet values, keyed by cell coordinate and by column letter. At() gives tests a lookup
 * that never fails, so a cell the script skipped reads as empty and unstyled.
 */
#pragma once

// A workbook read back by a reader that shares nothing with our writer: openpyxl, run
// by Debian's own python3 (the package python3-openpyxl), which prints every sheet's
// cells that hold a value or a style, and the widths set on its columns.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <map>
#include <stdexcept>
#include <vector>

struct TXlsxCell {
    QJsonValue Value; // null for an empty cell
    QString NumberFormat;
    bool Bold = false;
    QString Align;       // "center", or empty
    bool Border = false; // thin on all four sides
};

struct TXlsxSheet {
    QString Title;
    int MaxRow = 0;
    std::map<QString, TXlsxCell> Cells; // by "A1"
    std::map<QString, double> Widths;   // by column letter

    const TXlsxCell &At(const QString &ACell) const
    {
        // The default cell has a null Value, empty strings and false flags. A miss therefore
        // compares like a blank cell, and the static object keeps the returned reference valid.
        static const TXlsxCell none;
        const auto it = Cells.find(ACell);
        return it == Cells.end() ? none : it->second;
    }
};

inline std::vector<TXlsxSheet> ReadXlsx(const QString &AFileName)
{
    // A cell with no value is kept only if it has a thin border on all four sides, bold, an
    // alignment or a number format other than 'General'. Only columns flagged customWidth report a
    // width.
    static const char *script = R"(
import json, sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
sheets = []
for sheet in book.worksheets:
    cells = {}
    for row in sheet.iter_rows():
        for c in row:
            border = all(getattr(c.border, side).style == 'thin'
                         for side in ('left', 'right', 'top', 'bottom'))
            bold = bool(c.font.b)
            align = c.alignment.horizontal or ''
            if c.value is None and not (border or bold or align or c.number_format != 'General'):
                continue
            cells[c.coordinate] = {'v': c.value, 'f': c.number_format, 'b': bold,
                                   'a': align, 'border': border}
    widths = {k: d.width for k, d in sheet.column_dimensions.items() if d.customWidth}
    sheets.append({'title': sheet.title, 'max_row': sheet.max_row, 'cells': cells,
                   'widths': widths})
print(json.dumps(sheets))
)";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromUtf8(script), AFileName});
    // Waits at most 120 s. A timeout, a failed start or a nonzero exit throws, carrying Python's
    // stderr.
    if (!python.waitForFinished(120000) || python.exitCode() != 0)
        throw std::runtime_error("openpyxl could not read the workbook: " +
                                 python.readAllStandardError().toStdString());
    std::vector<TXlsxSheet> sheets;
    // If stdout is not a JSON array, array() is empty and the result has no sheets.
    for (const QJsonValue sheetValue : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        const QJsonObject object = sheetValue.toObject();
        TXlsxSheet sheet;
        sheet.Title = object[QStringLiteral("title")].toString();
        sheet.MaxRow = object[QStringLiteral("max_row")].toInt();
        const QJsonObject cells = object[QStringLiteral("cells")].toObject();
        for (auto it = cells.begin(); it != cells.end(); ++it) {
            const QJsonObject cell = it.value().toObject();
            // The initializer follows the field order Value, NumberFormat, Bold, Align, Border.
            // 'v' stays a QJsonValue, so numbers and strings keep their JSON type.
            sheet.Cells[it.key()] = {cell[QStringLiteral("v")],
                                     cell[QStringLiteral("f")].toString(),
                                     cell[QStringLiteral("b")].toBool(),
                                     cell[QStringLiteral("a")].toString(),
                                     cell[QStringLiteral("border")].toBool()};
        }
        const QJsonObject widths = object[QStringLiteral("widths")].toObject();
        for (auto it = widths.begin(); it != widths.end(); ++it)
            sheet.Widths[it.key()] = it.value().toDouble();
        sheets.push_back(std::move(sheet));
    }
    return sheets;
}
