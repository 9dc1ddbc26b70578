#include "editor/query_file.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace
{

// A BOM-less UTF-16 text of mostly Latin characters has a zero in every other byte.
int Utf16Order(const QByteArray &ABytes)
{
    if (ABytes.size() < 2 || ABytes.size() % 2 != 0)
        return 0;
    qsizetype evenZeros = 0, oddZeros = 0;
    for (qsizetype i = 0; i + 1 < ABytes.size(); i += 2) {
        evenZeros += ABytes[i] == '\0';
        oddZeros += ABytes[i + 1] == '\0';
    }
    const qsizetype pairs = ABytes.size() / 2;
    if (oddZeros * 2 >= pairs && evenZeros * 10 < pairs)
        return 1; // little-endian
    if (evenZeros * 2 >= pairs && oddZeros * 10 < pairs)
        return 2; // big-endian
    return 0;
}

// The bytes after the file's mark, if any: a second mark is text of the file, not
// another mark to drop.
QString DecodeUtf8(QByteArrayView ABytes, bool *AValid = nullptr)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                       QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder(ABytes);
    if (AValid)
        *AValid = !decoder.hasError();
    return text;
}

// Unit by unit, so that a lone surrogate stays as the file has it (a decoder would
// put a replacement character in its place) and a mark after the file's own mark
// stays text. A dangling last byte becomes a replacement character.
QString DecodeUtf16(QByteArrayView ABytes, bool ABigEndian)
{
    QString text(ABytes.size() / 2, Qt::Uninitialized);
    QChar *out = text.data();
    for (qsizetype i = 0; i + 1 < ABytes.size(); i += 2) {
        const auto first = uchar(ABytes[i]), second = uchar(ABytes[i + 1]);
        *out++ = QChar(ABigEndian ? char16_t(first << 8 | second) : char16_t(second << 8 | first));
    }
    if (ABytes.size() % 2 != 0)
        text += QChar(QChar::ReplacementCharacter);
    return text;
}

QString NormalizeLineBreaks(QString AText)
{
    AText.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    AText.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return AText;
}

} // namespace

bool DecodeQueryText(const QByteArray &ABytes, QString &AText, QString *AError)
{
    QByteArrayView bytes(ABytes);
    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        text = DecodeUtf8(bytes.sliced(3));
    } else if (bytes.startsWith("\xFF\xFE")) {
        text = DecodeUtf16(bytes.sliced(2), false);
    } else if (bytes.startsWith("\xFE\xFF")) {
        text = DecodeUtf16(bytes.sliced(2), true);
    } else if (const int order = Utf16Order(ABytes)) {
        text = DecodeUtf16(bytes, order == 2);
    } else if (bytes.contains('\0')) {
        if (AError)
            *AError = QStringLiteral("Файл не текстовый: в нём есть нулевые байты.");
        return false;
    } else {
        bool valid = false;
        text = DecodeUtf8(bytes, &valid);
        if (!valid) {
            QStringDecoder legacy("windows-1251", QStringConverter::Flag::Stateless);
            text = legacy.isValid() ? legacy(bytes) : QString::fromLatin1(bytes);
        }
    }
    // The editor cannot hold a zero character; a UTF-16 text with one is not a query.
    if (text.contains(QChar(0))) {
        if (AError)
            *AError = QStringLiteral("Файл не текстовый: в нём есть нулевые символы.");
        return false;
    }
    AText = NormalizeLineBreaks(std::move(text));
    return true;
}

QByteArray EncodeQueryText(const QString &AText)
{
    QString text = NormalizeLineBreaks(AText);
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    QStringEncoder encoder(QStringConverter::System, QStringConverter::Flag::Stateless);
    QByteArray bytes = encoder(text);
    if (encoder.hasError()) {
        // The locale's encoding cannot hold the text (a lone surrogate of a UTF-16
        // file): UTF-16 with its mark keeps every unit as it was.
        bytes = QByteArray("\xFF\xFE");
        for (const QChar c : std::as_const(text)) {
            bytes += char(c.unicode() & 0xFF);
            bytes += char(c.unicode() >> 8);
        }
    } else if (text.startsWith(QChar(QChar::ByteOrderMark))) {
        // Text that itself begins with a mark: without a mark of the file before it,
        // the next read would take the text's for the file's and drop it.
        bytes.prepend("\xEF\xBB\xBF");
    }
    return bytes;
}

bool ReadQueryFile(const QString &AFileName, QString &AText, QString *AError)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly)) {
        if (AError)
            *AError = file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (AError)
            *AError = file.errorString();
        return false;
    }
    return DecodeQueryText(bytes, AText, AError);
}

bool WriteQueryFile(const QString &AFileName, const QString &AText, QString *AError)
{
    QSaveFile file(AFileName);
    // A folder that forbids new files may still hold a writable file.
    file.setDirectWriteFallback(true);
    const QByteArray bytes = EncodeQueryText(AText);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (AError)
            *AError = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}
