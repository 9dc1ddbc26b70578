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
    // One stretch of a string between the ";" that end items. The pieces of a
    // string, joined with ";", give the string back exactly.
    struct TPiece {
        qsizetype Start = 0;
        qsizetype Length = 0;
        bool IsItem = false; // false for a blank piece (";;", a final ";")
        QString Name;        // trimmed
        QString Value;       // unquoted
        QString Error;       // why the piece is not a well-formed item; empty if it is
    };

    // Parses AText; an item without "=" or with an unterminated quote raises TError
    // naming the item.
    static TConnectionItems Parse(const QString &AText);
    // Every piece of AText in order, repeated and malformed items included; never
    // fails. Parse reads the same pieces.
    static QList<TPiece> Pieces(const QString &AText);
    // Whether two item names are the same name.
    static bool SameName(const QString &A, const QString &B);

    // Value of the item, or ADefault when the string has none.
    QString Value(const QString &AName, const QString &ADefault = {}) const;
    bool Contains(const QString &AName) const;
    // Every item in the order written (names as written, values unquoted).
    const QList<QPair<QString, QString>> &Items() const { return List; }

private:
    QList<QPair<QString, QString>> List;
};

} // namespace db
