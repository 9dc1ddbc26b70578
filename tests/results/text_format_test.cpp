/*
 * GoogleTest checks of FormatXML and FormatJSON. Both reindent at four spaces per level, return
 * text that formats to itself again, and keep the written form of values. On bad input they throw
 * platform::TError with a line and position, and the tests also cover DOCTYPE refusal, a depth
 * limit and a stop flag that throws platform::TStopped. XmlError and JsonError return the caught
 * message, or an empty string when formatting succeeds.
 */
#include "../metadata/qt_print.h"
#include "platform/error.h"
#include "results/text_format.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{

// Empty on success, so tests check failure with !isEmpty or contains.
QString XmlError(const QString &AText)
{
    try {
        FormatXML(AText);
    } catch (const platform::TError &error) {
        return error.Message();
    }
    return {};
}

QString JsonError(const QByteArray &AText)
{
    try {
        FormatJSON(AText);
    } catch (const platform::TError &error) {
        return error.Message();
    }
    return {};
}

} // namespace

TEST(FormatXML, OneElementPerLineFourBlanksPerLevel)
{
    const struct {
        const char *Text;
        const char *Formatted;
    } cases[] = {
        {"<a><b>x</b><c><d/></c></a>", "<a>\n    <b>x</b>\n    <c>\n        <d/>\n    </c>\n</a>"},
        // Blanks between elements go; text with other content stays where it is.
        {"<a>\n  <b> x y </b>\n  <p>Hello <i>world</i>!</p>\n</a>",
         "<a>\n    <b> x y </b>\n    <p>Hello <i>world</i>!</p>\n</a>"},
        // The declaration once, as written; comments, instructions and CDATA kept.
        {"<?xml version=\"1.0\" encoding=\"windows-1251\" standalone=\"no\"?><!--c--><?pi data?>"
         "<r a=\"1 &amp; 2\"><![CDATA[<raw>]]></r>",
         "<?xml version=\"1.0\" encoding=\"windows-1251\" standalone=\"no\"?>\n<!--c-->\n"
         "<?pi data?>\n<r a=\"1 &amp; 2\"><![CDATA[<raw>]]></r>"},
        // Prefixes and namespace declarations stay as written.
        {"<s:Envelope xmlns:s=\"urn:s\"><s:Body xmlns=\"urn:d\"><v>Ж</v></s:Body></s:Envelope>",
         "<s:Envelope xmlns:s=\"urn:s\">\n    <s:Body xmlns=\"urn:d\">\n        <v>Ж</v>\n"
         "    </s:Body>\n</s:Envelope>"},
    };
    for (const auto &test : cases) {
        // Each formatted text is also fed back to check that formatting it again changes nothing.
        EXPECT_EQ(FormatXML(QString::fromUtf8(test.Text)), QString::fromUtf8(test.Formatted));
        // Formatting the result again changes nothing.
        EXPECT_EQ(FormatXML(QString::fromUtf8(test.Formatted)), QString::fromUtf8(test.Formatted));
    }
}

TEST(FormatXML, MalformedTextAndDocumentTypesFail)
{
    // The error message gives the line of the mismatched closing tag.
    EXPECT_TRUE(XmlError("<a><b></a>").contains("строка 1")) << qPrintable(XmlError("<a><b></a>"));
    EXPECT_FALSE(XmlError("plain text").isEmpty());
    EXPECT_FALSE(XmlError("").isEmpty());
    EXPECT_FALSE(XmlError("<a>&undeclared;</a>").isEmpty());
    // Any document type declaration is refused by name, even one without entities.
    EXPECT_TRUE(XmlError("<!DOCTYPE a><a/>").contains("DOCTYPE"));
}

TEST(FormatXML, EntitiesAreNeverExpandedNorFetched)
{
    // Ten levels of ten references: a billion characters if expanded.
    QString laughs = "<!DOCTYPE lolz [<!ENTITY lol0 \"lol\">";
    // lol0 is "lol"; each of lol1 to lol9 holds ten references to the level below, so lol9 stands
    // for 10^9 copies.
    for (int level = 1; level <= 9; ++level)
        laughs += QStringLiteral("<!ENTITY lol%1 \"%2\">")
                      .arg(level)
                      .arg(QStringLiteral("&lol%1;").arg(level - 1).repeated(10));
    laughs += "]><lolz>&lol9;</lolz>";
    // One entity of 100 KB referred to many times: quadratic growth.
    const QString quadratic = "<!DOCTYPE q [<!ENTITY a \"" + QString(100'000, 'a') + "\">]><q>" +
                              QStringLiteral("&a;").repeated(10'000) + "</q>";
    QTemporaryDir folder;
    QFile secret(folder.filePath("secret.txt"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly) && secret.write("SECRET-CONTENT") > 0);
    secret.close();
    // An external entity names a temporary file with known content; the error must not contain
    // that content.
    const QString external = "<!DOCTYPE x [<!ENTITY s SYSTEM \"file://" + secret.fileName() +
                             "\">]><x>&s;</x>";
    for (const QString &text : {laughs, quadratic, external}) {
        QElapsedTimer timer;
        timer.start();
        const QString error = XmlError(text);
        EXPECT_TRUE(error.contains("DOCTYPE")) << qPrintable(error);
        EXPECT_FALSE(error.contains("SECRET"));
        // Under 5 s shows that the text was refused before any expansion.
        EXPECT_LT(timer.elapsed(), 5000) << "the entities were expanded";
    }
}

TEST(FormatJSON, ReindentsKeepingKeysStringsAndNumbersExactly)
{
    const struct {
        const char *Text;
        const char *Formatted;
    } cases[] = {
        {R"({"b":1.10,"a":[12345678901234567890123,-0.5e+10,true,null],"c":{},"d":[]})",
         "{\n    \"b\": 1.10,\n    \"a\": [\n        12345678901234567890123,\n        -0.5e+10,\n"
         "        true,\n        null\n    ],\n    \"c\": {},\n    \"d\": []\n}"},
        {" [ [ ] , { \"k\" : \"v\\\"\\u0416\\n\" } ] \r\n",
         "[\n    [],\n    {\n        \"k\": \"v\\\"\\u0416\\n\"\n    }\n]"},
        {"\"only a string\"", "\"only a string\""},
        {"0", "0"},
        {"{\"ключ\":\"значение\",\"ключ\":2}", "{\n    \"ключ\": \"значение\",\n    \"ключ\": 2\n}"},
    };
    for (const auto &test : cases) {
        EXPECT_EQ(FormatJSON(test.Text), QByteArray(test.Formatted)) << test.Text;
        EXPECT_EQ(FormatJSON(test.Formatted), QByteArray(test.Formatted));
    }
}

TEST(FormatJSON, TextThatIsNotJsonFailsWithItsPlace)
{
    const struct {
        const char *Text;
        const char *Place;
    } cases[] = {
        {"{\"a\":1,}", "строка 1, позиция 8"},
        {"{\n  \"a\" 1\n}", "строка 2, позиция 7"},
        {"[01]", "строка 1, позиция 3"},
        {"[1.]", "строка 1, позиция 4"},
        {"[\"open", "строка 1, позиция 7"},
        {"[\"tab\there\"]", "строка 1, позиция 6"},
        {"[\"\\x\"]", "строка 1, позиция 4"},
        {"{} {}", "строка 1, позиция 4"},
        {"", "строка 1, позиция 1"},
        {"[tru]", "строка 1, позиция 2"},
        {"{'a':1}", "строка 1, позиция 2"},
    };
    for (const auto &test : cases)
        EXPECT_TRUE(JsonError(test.Text).contains(test.Place))
            << test.Text << " -> " << qPrintable(JsonError(test.Text));
}

TEST(TextFormat, DeepNestingFormatsWithinBounds)
{
    const QByteArray json = QByteArray(1000, '[') + QByteArray(1000, ']');
    // 1000 levels format fully: the innermost [] sits at 999 levels, 3996 spaces.
    EXPECT_TRUE(FormatJSON(json).contains("\n" + QByteArray(999 * 4, ' ') + "[]\n"));
    const QString xml = QStringLiteral("<a>").repeated(1000) + QStringLiteral("</a>").repeated(1000);
    EXPECT_TRUE(FormatXML(xml).contains("\n" + QString(999 * 4, ' ') + "<a/>\n"));
    // A million levels would re-indent into terabytes: refused, not attempted.
    const int depth = 1'000'000;
    for (const QString &error :
         {JsonError(QByteArray(depth, '[') + QByteArray(depth, ']')),
          XmlError(QStringLiteral("<a>").repeated(depth) + QStringLiteral("</a>").repeated(depth))})
        EXPECT_TRUE(error.contains("слишком много памяти")) << qPrintable(error);
}

TEST(TextFormat, RaisedStopEndsTheWork)
{
    // The flag is set before the call, so both formatters must stop on their first check instead
    // of finishing.
    const std::atomic<bool> stop{true};
    const QString xml = "<a>" + QStringLiteral("<b>x</b>").repeated(100'000) + "</a>";
    EXPECT_THROW(FormatXML(xml, &stop), platform::TStopped);
    const QByteArray json = "[" + QByteArray("1,").repeated(100'000) + "1]";
    EXPECT_THROW(FormatJSON(json, &stop), platform::TStopped);
}
