#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace db {

// The items of an OLE DB style connection string: "name=value" pairs separated by
// ";". A value may be enclosed in double or single quotes (a doubled quote inside
// stands for one), which lets it hold ";". Names are trimmed and compared without
// case; of repeated names the last one counts, as OLE DB does.
class TConnectionItems {
public:
    // Parses AText; an item without "=" or with an unterminated quote raises TError
    // naming the item.
    static TConnectionItems Parse(const QString &AText);

    // Value of the item, or ADefault when the string has none.
    QString Value(const QString &AName, const QString &ADefault = {}) const;
    bool Contains(const QString &AName) const;
    // Every item in the order written (names as written, values unquoted).
    const QList<QPair<QString, QString>> &Items() const { return List; }

private:
    QList<QPair<QString, QString>> List;
};

} // namespace db
