#pragma once

// Query files: read with byte-order-mark detection, written as the editor's
// lines joined by CR LF in the locale's encoding, with no mark and no line break
// after the last line. Templates and saved viewer text use the same format.

#include <QByteArray>
#include <QString>

// Decodes file bytes: a byte-order mark selects UTF-8 or UTF-16 (and is the only
// character dropped; lone surrogates stay as they are); without one,
// UTF-16 is recognised by its zero bytes, valid UTF-8 is taken as it is and
// anything else is read as Windows-1251 so that no byte is lost. Line breaks
// (CR LF, CR or LF) become "\n". Returns false for data that is not text.
bool DecodeQueryText(const QByteArray &ABytes, QString &AText, QString *AError);
// The text's lines ("\n"-separated) joined by CR LF, encoded without a mark, so that
// reading the bytes gives the text back: a text that begins with U+FEFF gets a
// UTF-8 mark before it, and one the locale's encoding cannot hold is written as
// UTF-16 with a mark.
QByteArray EncodeQueryText(const QString &AText);

// AError gets a message a user can act on.
bool ReadQueryFile(const QString &AFileName, QString &AText, QString *AError);
// Writes through a temporary file, so a failure leaves the old file as it was.
bool WriteQueryFile(const QString &AFileName, const QString &AText, QString *AError);
