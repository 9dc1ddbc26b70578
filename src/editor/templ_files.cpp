#include "editor/templ_files.h"

#include "editor/query_file.h"
#include "platform/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>
#include <algorithm>

namespace
{

const QString FilePrefix = QStringLiteral("[FILE]");
const QString ListName = QStringLiteral("template.sql");

platform::TError FolderError()
{
    return platform::TError(QStringLiteral("Невозможно создать директорию для шаблонов."));
}

platform::TError OpenError(const QString &AFileName, const QString &AError)
{
    return platform::TError(
        QStringLiteral("Не удалось открыть файл:\r\n%1\r\n%2").arg(AFileName, AError));
}

enum class TEncoding { Locale, Legacy, Utf8Mark, Utf16LE, Utf16BE, Utf16LEMark, Utf16BEMark };

struct TTextFile {
    QString Text; // line breaks as "\n"
    TEncoding Encoding = TEncoding::Locale;
};

// The encoding the query-file reader chose for ABytes.
TEncoding EncodingOf(const QByteArray &ABytes)
{
    if (ABytes.startsWith("\xEF\xBB\xBF"))
        return TEncoding::Utf8Mark;
    if (ABytes.startsWith("\xFF\xFE"))
        return TEncoding::Utf16LEMark;
    if (ABytes.startsWith("\xFE\xFF"))
        return TEncoding::Utf16BEMark;
    // Without a mark the reader takes only UTF-16 text with zero bytes; the zeros stand
    // on the high byte of each unit.
    if (ABytes.contains('\0')) {
        qsizetype even = 0, odd = 0;
        for (qsizetype i = 0; i < ABytes.size(); ++i)
            (i % 2 ? odd : even) += ABytes[i] == '\0';
        return odd >= even ? TEncoding::Utf16LE : TEncoding::Utf16BE;
    }
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString decoded = utf8(ABytes); // decodes only when it becomes a string
    Q_UNUSED(decoded);
    return utf8.hasError() ? TEncoding::Legacy : TEncoding::Locale;
}

QByteArray Utf16Bytes(const QString &AText, bool ABigEndian, bool AMark)
{
    QByteArray bytes;
    bytes.reserve(AText.size() * 2 + 2);
    if (AMark)
        bytes += ABigEndian ? "\xFE\xFF" : "\xFF\xFE";
    // Unit by unit, so that what the reader kept (a lone surrogate) is written back.
    for (const QChar c : AText) {
        const char high = char(c.unicode() >> 8), low = char(c.unicode() & 0xFF);
        bytes += ABigEndian ? high : low;
        bytes += ABigEndian ? low : high;
    }
    return bytes;
}

// AText's "\n" line breaks as CR LF, in AEncoding; text that the legacy 8-bit encoding
// cannot hold goes to UTF-8 with a mark instead of losing characters.
QByteArray Encode(const QString &AText, TEncoding AEncoding)
{
    if (AEncoding == TEncoding::Locale)
        return EncodeQueryText(AText);
    QString text = AText;
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    switch (AEncoding) {
    case TEncoding::Legacy: {
        QStringEncoder legacy("windows-1251", QStringConverter::Flag::Stateless);
        if (legacy.isValid()) {
            QByteArray bytes = legacy(text);
            if (!legacy.hasError())
                return bytes;
        }
        return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    }
    case TEncoding::Utf16LE:
    case TEncoding::Utf16BE:
    case TEncoding::Utf16LEMark:
    case TEncoding::Utf16BEMark:
        return Utf16Bytes(
            text, AEncoding == TEncoding::Utf16BE || AEncoding == TEncoding::Utf16BEMark,
            AEncoding == TEncoding::Utf16LEMark || AEncoding == TEncoding::Utf16BEMark);
    default:
        return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    }
}

// Reads APath as a query file; false when there is no such file.
bool ReadText(const QString &APath, TTextFile &AFile)
{
    QFile file(APath);
    if (!file.exists())
        return false;
    QString error;
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        error = file.errorString();
    if (!error.isEmpty() || !DecodeQueryText(bytes, AFile.Text, &error))
        throw OpenError(APath, error);
    AFile.Encoding = EncodingOf(bytes);
    return true;
}

void WriteText(const QString &APath, const QString &AText, TEncoding AEncoding)
{
    const QByteArray bytes = Encode(AText, AEncoding);
    QSaveFile file(APath);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        const QString error = file.errorString();
        file.cancelWriting();
        throw platform::TError(
            QStringLiteral("Не удалось сохранить файл:\r\n%1\r\n%2").arg(APath, error));
    }
}

// The lines of a text as a list file has them: a break after the last line does not
// start another one.
QStringList Lines(const QString &AText)
{
    if (AText.isEmpty())
        return {};
    QStringList lines = AText.split(QLatin1Char('\n'));
    if (AText.endsWith(QLatin1Char('\n')))
        lines.removeLast();
    return lines;
}

// A template name becomes a file name inside the group's folder, and nothing else.
void CheckName(const QString &AName)
{
    if (AName.contains(QLatin1Char('/')) || AName.contains(QChar(0)) ||
        AName == QLatin1String(".") || AName == QLatin1String(".."))
        throw platform::TError(QStringLiteral("Недопустимое имя шаблона \"%1\".").arg(AName));
}

void MakeFolder(const QString &AFolder)
{
    if (!QDir().mkpath(AFolder))
        throw FolderError();
}

// A group's list file as it was read (empty when missing), to add a line to.
struct TListFile {
    explicit TListFile(const QString &AFolder) : FileName(AFolder + ListName)
    {
        ReadText(FileName, File);
        Lines = ::Lines(File.Text);
    }
    // Every line, the last one too, is followed by a line break.
    void Append(const QString &ALine)
    {
        Lines.append(ALine);
        WriteText(FileName, Lines.join(QLatin1Char('\n')) + QLatin1Char('\n'), File.Encoding);
    }

    QString FileName;
    TTextFile File;
    QStringList Lines;
};

} // namespace

TTemplFiles::TTemplFiles(const QString &ABase) : FBase(ABase) {}

QString TTemplFiles::DefaultBase()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/kestrova/Templates/");
}

QString TTemplFiles::Path(const QString &AGroup) const
{
    const QString name = AGroup.isEmpty() ? QStringLiteral("Default") : AGroup;
    const QString base = QDir::cleanPath(FBase);
    const QString folder = QDir::cleanPath(FBase + QLatin1Char('/') + name);
    if (QDir::isAbsolutePath(name) || name.contains(QChar(0)) ||
        !folder.startsWith(base + QLatin1Char('/')))
        throw FolderError();
    return folder + QLatin1Char('/');
}

QString TTemplFiles::GetTemplFile(const QString &AGroup) const
{
    const QString folder = Path(AGroup);
    const QString fileName = folder + ListName;
    if (!QFileInfo::exists(fileName)) {
        MakeFolder(folder);
        WriteText(fileName, QString(), TEncoding::Locale);
    }
    return fileName;
}

QList<TTemplItem> TTemplFiles::Load(const QString &AGroup) const
{
    const QString fileName = Path(AGroup) + ListName;
    TTextFile list;
    if (!ReadText(fileName, list))
        throw platform::TError(QStringLiteral("Нет файла шаблонов %1.").arg(fileName));
    QList<TTemplItem> items;
    for (const QString &line : Lines(list.Text))
        if (line.startsWith(FilePrefix))
            items.append({line.mid(FilePrefix.size()), true});
        else
            items.append({line, false});
    return items;
}

QString TTemplFiles::TemplateText(const QString &AGroup, const QString &AName) const
{
    CheckName(AName);
    const QString fileName = Path(AGroup) + AName + QStringLiteral(".sql");
    TTextFile file;
    if (!ReadText(fileName, file))
        throw OpenError(fileName, QStringLiteral("Файл не найден."));
    return file.Text.isEmpty() || file.Text.endsWith(QLatin1Char('\n'))
               ? file.Text
               : file.Text + QLatin1Char('\n');
}

bool TTemplFiles::SaveTempl(const QString &AText, const QString &AName, const QString &AGroup) const
{
    if (AName.toLower() == QLatin1String("template"))
        throw platform::TError(QStringLiteral("Нельзя записать файл \"%1\".").arg(ListName));
    CheckName(AName);
    const QString folder = Path(AGroup);
    MakeFolder(folder);
    TListFile list(folder);
    // The name as the list has it: a file system that tells letter cases apart would
    // otherwise keep a second file that the list never reaches.
    const auto listed =
        std::find_if(list.Lines.cbegin(), list.Lines.cend(), [&](const QString &ALine) {
            return ALine.compare(FilePrefix + AName, Qt::CaseInsensitive) == 0;
        });
    const QString name = listed != list.Lines.cend() ? listed->mid(FilePrefix.size()) : AName;
    const QString fileName = folder + name + QStringLiteral(".sql");
    TTextFile old;
    try {
        ReadText(fileName, old);
    } catch (const platform::TError &) {
        // replaced anyway; it is written as a new file
    }
    WriteText(fileName, AText, old.Encoding);
    if (listed != list.Lines.cend())
        return false;
    list.Append(FilePrefix + AName);
    return true;
}

bool TTemplFiles::SaveTempl(const QString &ALine, const QString &AGroup) const
{
    if (std::all_of(ALine.cbegin(), ALine.cend(), [](QChar AChar) { return AChar <= u' '; }))
        return false;
    const QString folder = Path(AGroup);
    MakeFolder(folder);
    TListFile(folder).Append(ALine);
    return true;
}
