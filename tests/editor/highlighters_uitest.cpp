/*
 * Loads each embedded SQL dialect highlighter by its resource key, sets a two-line text and
 * compares the style index at chosen positions with the index of the expected name in the editor's
 * style list. It then checks the highlighter's sample: a "$$$" line with preview lines above it
 * and select commands below. A second test loads every colour scheme and the json and XML
 * highlighters through keys in mixed case. It also checks that an unknown key fails with an error
 * that names the key.
 */
#include "editor/editor_resources.h"
#include "platform/code_editor.h"

#include <QtTest>

// The embedded highlighting definitions style what each dialect calls what.
class THighlightersTest : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives a resource key (sql_sybase is in lower case, so the lookup must ignore case),
    // whether the dialect nests block comments, a word special to that dialect and the style that
    // word must get.
    void dialects_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("nested");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("element");
        QTest::newRow("standard") << "SQL_STANDART" << false << "varchar"
                                  << "DataType";
        QTest::newRow("mssql") << "SQL_MSSQL" << true << "nvarchar"
                               << "DataType";
        QTest::newRow("sybase") << "sql_sybase" << true << "univarchar"
                                << "DataType";
        QTest::newRow("oracle") << "SQL_ORACLE" << false << "varchar2"
                                << "DataType";
        QTest::newRow("postgresql") << "SQL_POSTGRESQL" << true << "jsonb"
                                    << "DataType";
        QTest::newRow("firebird") << "SQL_FIREBIRD" << false << "suspend"
                                  << "ReservedWord";
        QTest::newRow("sqlite") << "SQL_SQLITE" << false << "pragma"
                                << "ReservedWord";
    }
    void dialects()
    {
        QFETCH(QString, key);
        QFETCH(bool, nested);
        QFETCH(QString, word);
        QFETCH(QString, element);
        platform::TCodeEditor editor;
        QByteArray data;
        QString error;
        QVERIFY2(LoadEditorResource(key, data, &error), qPrintable(error));
        QVERIFY2(editor.LoadHighlighter(data, &error), qPrintable(error));
        QCOMPARE(editor.LineCommentToken(), QStringLiteral("--"));
        const QStringList names = editor.StyleNames();
        // Turns a style name into its position in StyleNames(), the number StyleAt reports;
        // indexOf yields -1 for a name the highlighter lacks.
        auto style = [&](const char *AName) { return int(names.indexOf(QLatin1String(AName))); };

        //                         0         1         2         3
        //                         0123456789012345678901234567890123456
        editor.SetText(QStringLiteral("SELECT 'it''s' /* a /* b */ c */ x\n") + word +
                       QStringLiteral(" -- done"));
        QCOMPARE(editor.StyleAt(0, 0), style("ReservedWord"));
        QCOMPARE(editor.StyleAt(0, 10), style("String")); // the doubled quote stays inside
        QCOMPARE(editor.StyleAt(0, 13), style("String"));
        QCOMPARE(editor.StyleAt(0, 28), nested ? style("Comment") : 0);
        QCOMPARE(editor.StyleAt(1, 0), style(qPrintable(element)));
        // The second line is the word, a blank, then "--", so word.size() + 2 falls inside the
        // line comment, e.g. 7 + 2 = 9 for "varchar", its second dash.
        QCOMPARE(editor.StyleAt(1, int(word.size()) + 2), style("Comment"));

        // The sample: a preview, the "$$$" line, then the insert commands.
        const QStringList sample = editor.HighlighterSample();
        // Index 0 would mean no preview line precedes the separator, so the check requires at
        // least one.
        QVERIFY(sample.indexOf(QStringLiteral("$$$")) > 0);
        QVERIFY(sample.last().startsWith(QStringLiteral("select ")));
    }

    void documentsLoadIgnoringCase()
    {
        platform::TCodeEditor editor;
        QByteArray data;
        QString error;
        // The keys mix upper, lower and mixed case, and one editor takes every colour scheme in
        // turn, so each must load over the one before it.
        for (const char *key :
             {"COLOR_DEFAULT", "color_classic", "COLOR_BLUE", "COLOR_MONOKAI", "COLOR_OCEAN",
              "COLOR_PURPLE", "COLOR_TWILIGHT", "Color_Visual_Studio"}) {
            QVERIFY2(LoadEditorResource(QLatin1String(key), data, &error), key);
            QVERIFY2(editor.LoadColors(data, &error), qPrintable(error));
        }
        QVERIFY(LoadEditorResource(QStringLiteral("json"), data, &error));
        QVERIFY(editor.LoadHighlighter(data, &error));
        // The text is {"a": true, "b\"c": 1}; column 6 is the "t" of true and column 15 is the
        // escaped quote inside the second key, which must stay String rather than end it.
        editor.SetText(QStringLiteral("{\"a\": true, \"b\\\"c\": 1}"));
        const QStringList names = editor.StyleNames();
        QCOMPARE(editor.StyleAt(0, 6), int(names.indexOf(QStringLiteral("ReservedWord"))));
        QCOMPARE(editor.StyleAt(0, 15), int(names.indexOf(QStringLiteral("String"))));
        QVERIFY(LoadEditorResource(QStringLiteral("XML"), data, &error));
        QVERIFY(editor.LoadHighlighter(data, &error));

        // Cleared first so the check below sees only what the failing lookup wrote.
        error.clear();
        QVERIFY(!LoadEditorResource(QStringLiteral("COLOR_NONE"), data, &error));
        QVERIFY(error.contains(QStringLiteral("COLOR_NONE")));
    }
};

QTEST_MAIN(THighlightersTest)
#include "highlighters_uitest.moc"
