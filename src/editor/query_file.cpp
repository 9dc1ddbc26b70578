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

QString Decode(QStringConverter::Encoding AEncoding, QByteArrayView ABytes)
{
    QStringDecoder decoder(AEncoding, QStringConverter::Flag::Stateless);
    return decoder(ABytes);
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
        text = Decode(QStringConverter::Utf8, bytes.sliced(3));
    } else if (bytes.startsWith("\xFF\xFE")) {
        text = Decode(QStringConverter::Utf16LE, bytes.sliced(2));
    } else if (bytes.startsWith("\xFE\xFF")) {
        text = Decode(QStringConverter::Utf16BE, bytes.sliced(2));
    } else if (const int order = Utf16Order(ABytes)) {
        text = Decode(order == 1 ? QStringConverter::Utf16LE : QStringConverter::Utf16BE, bytes);
    } else if (bytes.contains('\0')) {
        if (AError)
            *AError = QStringLiteral("Файл не текстовый: в нём есть нулевые байты.");
        return false;
    } else {
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        text = utf8(bytes);
        if (utf8.hasError()) {
            QStringDecoder legacy("windows-1251", QStringConverter::Flag::Stateless);
            text = legacy.isValid() ? legacy(bytes) : Decode(QStringConverter::Latin1, bytes);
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
    return encoder(text);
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
