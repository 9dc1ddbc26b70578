#include "results/text_format.h"

#include "platform/error.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cctype>
#include <string_view>
#include <vector>

namespace
{

constexpr int Indent = 4;

void CheckStop(const std::atomic<bool> *AStop)
{
    if (AStop && AStop->load(std::memory_order_relaxed))
        throw platform::TStopped();
}

// Indentation grows with the depth on every line, so a short text of nothing but
// nesting would re-indent into gigabytes: the result may be a few times its text.
void CheckGrowth(qsizetype AResult, qsizetype AText)
{
    if (AResult > 4 * AText + (qsizetype(64) << 20))
        throw platform::TError(QStringLiteral("Текст вложен так глубоко, что с отступами занял "
                                              "бы слишком много памяти; он не форматируется."));
}

} // namespace

QString FormatXML(const QString &AText, const std::atomic<bool> *AStop)
{
    // A stream reader rather than a document: a long value is not held as a tree of
    // nodes, the work can stop between tokens, and nothing is expanded before the
    // document type declaration is refused.
    QXmlStreamReader reader(AText);
    reader.setNamespaceProcessing(false);
    QString declaration;
    QString body;
    QXmlStreamWriter writer(&body);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(Indent);
    for (unsigned tokens = 0; !reader.atEnd(); ++tokens) {
        if (tokens % 1024 == 0)
            CheckStop(AStop);
        CheckGrowth(body.size(), AText.size());
        switch (reader.readNext()) {
        case QXmlStreamReader::StartDocument:
            if (!reader.documentVersion().isEmpty()) {
                // The declaration as it was written: its encoding and standalone
                // values stay exactly as given.
                const qsizetype start = AText.indexOf(QLatin1String("<?xml"));
                const qsizetype end = AText.indexOf(QLatin1String("?>"), start);
                declaration = AText.mid(start, end + 2 - start);
            }
            break;
        case QXmlStreamReader::DTD:
            throw platform::TError(
                QStringLiteral("Документ с объявлением типа (DOCTYPE) не форматируется: "
                               "сущности из него не раскрываются и не загружаются."));
        case QXmlStreamReader::StartElement:
            writer.writeStartElement(reader.qualifiedName().toString());
            for (const QXmlStreamAttribute &attribute : reader.attributes())
                writer.writeAttribute(attribute.qualifiedName().toString(),
                                      attribute.value().toString());
            break;
        case QXmlStreamReader::EndElement:
            writer.writeEndElement();
            break;
        case QXmlStreamReader::Characters:
            if (reader.isCDATA())
                writer.writeCDATA(reader.text().toString());
            else if (!reader.isWhitespace())
                writer.writeCharacters(reader.text().toString());
            break;
        case QXmlStreamReader::Comment:
            writer.writeComment(reader.text().toString());
            break;
        case QXmlStreamReader::ProcessingInstruction:
            writer.writeProcessingInstruction(reader.processingInstructionTarget().toString(),
                                              reader.processingInstructionData().toString());
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        throw platform::TError(QStringLiteral("Текст не является правильным XML "
                                              "(строка %1, позиция %2): %3")
                                   .arg(reader.lineNumber())
                                   .arg(reader.columnNumber())
                                   .arg(reader.errorString()));
    // The writer starts each top-level node on a line of its own, the first one too.
    if (body.startsWith(QLatin1Char('\n')))
        body.remove(0, 1);
    return declaration.isEmpty() ? body : declaration + QLatin1Char('\n') + body;
}

namespace
{

// Copies JSON token by token, checking its grammar, with line breaks and indentation
// of its own between the tokens. Nesting is kept on a stack of its own, so that no
// depth of brackets runs out of the machine's stack.
class TJsonPrinter
{
public:
    TJsonPrinter(QByteArrayView AText, const std::atomic<bool> *AStop)
        : Begin(AText.data()), At(AText.data()), End(AText.data() + AText.size()), Stop(AStop)
    {
        Out.reserve(AText.size() + AText.size() / 4);
    }

    QByteArray Run()
    {
        for (;;) {
            if (Value())
                continue;
            // After a value: the next member or element, or the end of containers.
            for (;;) {
                SkipBlanks();
                if (Open.empty()) {
                    if (At != End)
                        Fail("после JSON-значения лишний текст");
                    return Out;
                }
                const char close = Open.back() == '{' ? '}' : ']';
                if (At < End && *At == ',') {
                    ++At;
                    Out += ',';
                    NewLine();
                    if (Open.back() == '{')
                        Key();
                    break;
                }
                if (At < End && *At == close) {
                    ++At;
                    Open.pop_back();
                    NewLine();
                    Out += close;
                    continue;
                }
                Fail(close == '}' ? "ожидалась запятая или «}»" : "ожидалась запятая или «]»");
            }
        }
    }

private:
    [[noreturn]] void Fail(const char *AWhat) const
    {
        int line = 1;
        const char *lineStart = Begin;
        for (const char *p = Begin; p < At; ++p)
            if (*p == '\n') {
                ++line;
                lineStart = p + 1;
            }
        const qsizetype column = QString::fromUtf8(lineStart, At - lineStart).size() + 1;
        throw platform::TError(QStringLiteral("Текст не является JSON (строка %1, позиция %2): %3")
                                   .arg(line)
                                   .arg(column)
                                   .arg(QString::fromUtf8(AWhat)));
    }

    void SkipBlanks()
    {
        while (At < End && (*At == ' ' || *At == '\t' || *At == '\n' || *At == '\r'))
            ++At;
    }

    void NewLine()
    {
        CheckGrowth(Out.size(), End - Begin);
        Out += '\n';
        Out.append(qsizetype(Open.size() * Indent), ' ');
    }

    // A value; true when it opened an object or array (and read its first key), whose
    // first value comes next.
    bool Value()
    {
        if (++Steps % 4096 == 0)
            CheckStop(Stop);
        SkipBlanks();
        if (At == End)
            Fail("ожидалось значение");
        switch (*At) {
        case '{':
        case '[': {
            const char open = *At++;
            const char close = open == '{' ? '}' : ']';
            Out += open;
            SkipBlanks();
            if (At < End && *At == close) {
                ++At;
                Out += close;
                return false;
            }
            Open.push_back(open);
            NewLine();
            if (open == '{')
                Key();
            return true;
        }
        case '"':
            String();
            break;
        case 't':
            Word("true");
            break;
        case 'f':
            Word("false");
            break;
        case 'n':
            Word("null");
            break;
        default:
            Number();
        }
        return false;
    }

    void Key()
    {
        SkipBlanks();
        if (At == End || *At != '"')
            Fail("ожидалось имя в кавычках");
        String();
        SkipBlanks();
        if (At == End || *At != ':')
            Fail("ожидалось «:»");
        ++At;
        Out += ": ";
    }

    void Word(std::string_view AWord)
    {
        if (size_t(End - At) < AWord.size() || std::string_view(At, AWord.size()) != AWord)
            Fail("ожидалось значение");
        Out.append(At, qsizetype(AWord.size()));
        At += AWord.size();
    }

    bool Digits()
    {
        const char *start = At;
        while (At < End && *At >= '0' && *At <= '9')
            ++At;
        return At > start;
    }

    // Copied as written, so that no digit is lost or added.
    void Number()
    {
        const char *start = At;
        if (At < End && *At == '-')
            ++At;
        if (At < End && *At == '0')
            ++At;
        else if (!Digits())
            Fail("ожидалось значение");
        if (At < End && *At == '.') {
            ++At;
            if (!Digits())
                Fail("после точки в числе ожидались цифры");
        }
        if (At < End && (*At == 'e' || *At == 'E')) {
            ++At;
            if (At < End && (*At == '+' || *At == '-'))
                ++At;
            if (!Digits())
                Fail("в показателе числа ожидались цифры");
        }
        Out.append(start, At - start);
    }

    void String()
    {
        const char *start = At++;
        for (;;) {
            if (At == End)
                Fail("строка не закрыта");
            const auto c = static_cast<unsigned char>(*At);
            if (c == '"')
                break;
            if (c < 0x20)
                Fail("в строке управляющий символ");
            if (c == '\\') {
                if (++At == End)
                    Fail("строка не закрыта");
                if (*At == 'u') {
                    for (int i = 0; i < 4; ++i)
                        if (++At == End || !std::isxdigit(static_cast<unsigned char>(*At)))
                            Fail("неверная последовательность \\u в строке");
                } else if (std::string_view("\"\\/bfnrt").find(*At) == std::string_view::npos) {
                    Fail("неверная последовательность с «\\» в строке");
                }
            }
            ++At;
        }
        ++At;
        Out.append(start, At - start);
    }

    const char *Begin;
    const char *At;
    const char *End;
    const std::atomic<bool> *Stop;
    QByteArray Out;
    std::vector<char> Open; // '{' and '[' of the containers around the current token
    unsigned Steps = 0;
};

} // namespace

QByteArray FormatJSON(QByteArrayView AText, const std::atomic<bool> *AStop)
{
    return TJsonPrinter(AText, AStop).Run();
}
