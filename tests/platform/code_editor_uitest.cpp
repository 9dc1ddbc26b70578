/*
 * Drives a shown TCodeEditor through QtTest key clicks and direct calls, checking comment
 * toggling, indenting, highlighting, search, replace, bookmarks, shortcut precedence, scrolling
 * and speed. init builds a fresh editor for each test from the JSON highlighter definition and
 * colour scheme below. It then shows the editor and waits until it is exposed, so key events reach
 * a real focused widget. Keys go to TextWidget, the inner text widget, rather than the wrapper.
 * cleanup deletes the editor; a test that deletes it itself nulls the pointer first, so cleanup's
 * delete does nothing.
 */
#include "platform/code_editor.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QtTest>

using platform::TCodeEditor;

namespace
{

const char *Definition = R"({"Highlighter": {
  "Info": {"General": {"Name": "Test SQL", "Sample": ["select 1", "$$$", "select * from |"]}},
  "MainRules": {
    "Comments": {"LineComment": "--", "BlockComment": ["/*", "*/"]},
    "Ranges": [
      {"Open": "/*", "Close": "*/", "Element": "Comment", "Nested": true, "Fold": true},
      {"Open": "--", "Element": "Comment"},
      {"Open": "'", "Close": "'", "Element": "String"}],
    "KeyLists": [{"Element": "ReservedWord", "Words": ["select", "from", "begin", "end"]}],
    "Numbers": {"Element": "Number"},
    "Symbols": {"Element": "Symbol", "Chars": "(),;*="},
    "CodeFolding": {"Open": ["begin"], "Close": ["end"], "Brackets": true}}}})";

// The background #102030 is the value badDocumentsKeepThePreviousLook checks to confirm that
// rejected schemes change nothing.
const char *Scheme = R"({"Colors": {
  "Editor": {"Background": "#102030", "ActiveLineBackground": "#203040"},
  "Elements": [{"Name": "Editor", "Foreground": "#F0F0F0"},
               {"Name": "Comment", "Foreground": "#808080", "Style": "Italic"},
               {"Name": "ReservedWord", "Foreground": "#FF8000", "Style": "Bold"}]}})";

} // namespace

class TCodeEditorTest : public QObject
{
    Q_OBJECT

    TCodeEditor *Editor = nullptr;

    void Key(Qt::Key AKey, Qt::KeyboardModifiers AModifiers = Qt::NoModifier)
    {
        QTest::keyClick(Editor->TextWidget(), AKey, AModifiers);
    }
    // Style gives the style index at a line and column. StyleOf maps an element name to the same
    // index through its position in StyleNames, or -1 if the name is missing.
    int Style(int ALine, int AColumn) { return Editor->StyleAt(ALine, AColumn); }
    int StyleOf(const char *AName)
    {
        return int(Editor->StyleNames().indexOf(QLatin1String(AName)));
    }

private slots:
    void init()
    {
        Editor = new TCodeEditor;
        QString error;
        QVERIFY2(Editor->LoadHighlighter(Definition, &error), qPrintable(error));
        QVERIFY2(Editor->LoadColors(Scheme, &error), qPrintable(error));
        Editor->resize(600, 400);
        Editor->show();
        QVERIFY(QTest::qWaitForWindowExposed(Editor));
        Editor->SetFocusToText();
    }
    void cleanup() { delete Editor; }

    void lineComment_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("once");
        QTest::addColumn<QString>("twice");
        QTest::newRow("indented line gets the token at column 1") << "    select 1"
                                                                  << "--    select 1"
                                                                  << "    select 1";
        QTest::newRow("token after blanks is removed, blanks stay") << "  --x"
                                                                    << "  x"
                                                                    << "--  x";
        QTest::newRow("empty line") << ""
                                    << "--"
                                    << "";
    }
    void lineComment()
    {
        QFETCH(QString, text);
        QFETCH(QString, once);
        QFETCH(QString, twice);
        Editor->SetText(text);
        Editor->SetCaret(0, 0);
        Key(Qt::Key_Slash, Qt::ControlModifier);
        QCOMPARE(Editor->Text(), once);
        Editor->SetCaret(0, 0);
        Key(Qt::Key_Slash, Qt::ControlModifier);
        QCOMPARE(Editor->Text(), twice);
    }

    void lineCommentWalksDownAndSelectionStays()
    {
        Editor->SetText(QStringLiteral("a\nb\nc\nd"));
        Editor->SetCaret(0, 0);
        Key(Qt::Key_Slash, Qt::ControlModifier);
        Key(Qt::Key_Slash, Qt::ControlModifier);
        QCOMPARE(Editor->Text(), QStringLiteral("--a\n--b\nc\nd"));
        QCOMPARE(Editor->CaretLine(), 2);

        // Lines c and d selected as whole lines: the line after them is untouched.
        Editor->SetText(QStringLiteral("a\nb\nc\nd\ne"));
        Editor->SetSelection(2, 0, 4, 0);
        Key(Qt::Key_Slash, Qt::ControlModifier);
        QCOMPARE(Editor->Text(), QStringLiteral("a\nb\n--c\n--d\ne"));
        QVERIFY(Editor->HasSelection());
        QCOMPARE(Editor->CaretLine(), 4);
        Editor->Undo();
        QCOMPARE(Editor->Text(), QStringLiteral("a\nb\nc\nd\ne"));
    }

    void blockComment()
    {
        Editor->SetText(QStringLiteral("  select a,\n  b\n  from t\nnext"));
        Editor->SetSelection(0, 3, 2, 5);
        Key(Qt::Key_Slash, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(Editor->Text(), QStringLiteral("  /*select a,\n  b\n  from t*/\nnext"));
        int l1, c1, l2, c2;
        Editor->GetSelection(l1, c1, l2, c2);
        QCOMPARE(QList<int>({l1, c1, l2, c2}), QList<int>({0, 5, 2, 5}));
        // Ctrl+Shift+? works the same as Ctrl+Shift+/ here, and the removal is a single Undo step.
        Key(Qt::Key_Question, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(Editor->Text(), QStringLiteral("  select a,\n  b\n  from t\nnext"));
        Editor->Undo();
        QCOMPARE(Editor->Text(), QStringLiteral("  /*select a,\n  b\n  from t*/\nnext"));

        // With no selection the caret's whole line is wrapped, and a second press unwraps it.
        Editor->SetText(QStringLiteral("x = 1"));
        Key(Qt::Key_Slash, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(Editor->Text(), QStringLiteral("/*x = 1*/"));
        Key(Qt::Key_Slash, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(Editor->Text(), QStringLiteral("x = 1"));
    }

    // Tab over a selection indents each selected line by four blanks, and Backtab takes them off
    // again. With no selection, a Tab at column 1 fills to the next stop: 4 - 1 gives 3 blanks, "c
    // ".
    void tabShiftsSelectedLines()
    {
        Editor->SetText(QStringLiteral("a\nb\nc"));
        Editor->SetSelection(0, 0, 1, 1);
        Key(Qt::Key_Tab);
        QCOMPARE(Editor->Text(), QStringLiteral("    a\n    b\nc"));
        Key(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(Editor->Text(), QStringLiteral("a\nb\nc"));
        Editor->SetCaret(2, 1);
        Key(Qt::Key_Tab);
        QCOMPARE(Editor->LineText(2), QStringLiteral("c   ")); // a typed tab is blanks
    }

    void highlighting()
    {
        Editor->SetText(QStringLiteral("SELECT 'it''s' /* a /* b */ c */ x -- end\n12"));
        // "SELECT" takes the ReservedWord style although the key list holds "select", so keyword
        // matching here ignores case.
        QCOMPARE(Style(0, 0), StyleOf("ReservedWord"));
        QCOMPARE(Style(0, 9), StyleOf("String")); // the doubled quote stays in the string
        QCOMPARE(Style(0, 13), StyleOf("String"));
        QCOMPARE(Style(0, 30), StyleOf("Comment")); // after the nested close: still comment
        QCOMPARE(Style(0, 33), 0);                  // x after the comment
        QCOMPARE(Style(0, 38), StyleOf("Comment"));
        QCOMPARE(Style(1, 0), StyleOf("Number"));

        // A comment opened above styles the lines below it, and closing it restores them.
        Editor->SetText(QStringLiteral("select\nfrom\nend"));
        QCOMPARE(Style(2, 0), StyleOf("ReservedWord"));
        Editor->SetCaret(0, 0);
        QTest::keyClicks(Editor->TextWidget(), QStringLiteral("/*"));
        QCOMPARE(Style(2, 0), StyleOf("Comment"));
        // One Backspace removes only the '*', and the lone '/' that remains opens nothing.
        Key(Qt::Key_Backspace);
        QCOMPARE(Style(2, 0), StyleOf("ReservedWord"));
    }

    // Each bad colour document and the bad highlighter must fail with a message. None of them may
    // change the loaded background or the highlighter name, so a load either applies fully or not
    // at all.
    void badDocumentsKeepThePreviousLook()
    {
        const QColor background = Editor->BackgroundColor();
        QCOMPARE(background, QColor(0x10, 0x20, 0x30));
        const struct {
            const char *Json;
        } colours[] = {{"{"},
                       {R"({"Colors": {"Elements": [{"Name": "Comment"}]}})"},
                       {R"({"Colors": {"Editor": {"Background": "nocolour"},
                            "Elements": [{"Name": "Editor"}]}})"},
                       {R"({"Other": 1})"}};
        for (const auto &c : colours) {
            QString error;
            QVERIFY(!Editor->LoadColors(c.Json, &error));
            QVERIFY(!error.isEmpty());
        }
        QCOMPARE(Editor->BackgroundColor(), background);
        QString error;
        QVERIFY(!Editor->LoadHighlighter("[1,2", &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(Editor->HighlighterName(), QStringLiteral("Test SQL"));
    }

    void searchCountsSelectsAndSteps()
    {
        Editor->SetText(QStringLiteral("SELECT 1\nselect 2\nSELECT 3 -- Sel"));
        QCOMPARE(Editor->SetSearchText(QStringLiteral("sel")), 4);
        QVERIFY(Editor->SearchMapVisible());
        int l1, c1, l2, c2;
        Editor->GetSelection(l1, c1, l2, c2);
        QCOMPARE(QList<int>({l1, c1, l2, c2}), QList<int>({0, 0, 0, 3}));
        QVERIFY(Editor->FindNext(true));
        QCOMPARE(Editor->CaretLine(), 1);
        Key(Qt::Key_F3);
        Key(Qt::Key_F3);
        QCOMPARE(Editor->SelectedText(), QStringLiteral("Sel"));
        QVERIFY(!Editor->FindNext(true)); // last match: nothing moves
        QCOMPARE(Editor->SelectedText(), QStringLiteral("Sel"));
        Key(Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(Editor->CaretLine(), 2);
        QCOMPARE(Editor->CaretColumn(), 3);

        // Edits are followed: a new match is counted once the text settles.
        Editor->SetCaret(0, 0);
        Editor->ReplaceSelection(QStringLiteral("sel "));
        // The count updates after the edit rather than within the call, hence QTRY.
        QTRY_COMPARE(Editor->SearchCount(), 5);
        QCOMPARE(Editor->SetSearchText(QString()), 0);
        QVERIFY(!Editor->SearchMapVisible());
    }

    void replaceInSelectionIsOneUndoStep()
    {
        Editor->SetText(QStringLiteral("a A a aa\nkeep a"));
        Editor->SetSelection(0, 2, 0, 8);
        QCOMPARE(Editor->ReplaceInSelection(QStringLiteral("a"), QStringLiteral("bb")), 3);
        QCOMPARE(Editor->Text(), QStringLiteral("a A bb bbbb\nkeep a"));
        QCOMPARE(Editor->SelectedText(), QStringLiteral("A bb bbbb"));
        Editor->Undo();
        QCOMPARE(Editor->Text(), QStringLiteral("a A a aa\nkeep a"));
        Editor->SetSelection(0, 0, 0, 8);
        // An empty search text or no match replaces nothing and returns 0.
        QCOMPARE(Editor->ReplaceInSelection(QString(), QStringLiteral("x")), 0);
        QCOMPARE(Editor->ReplaceInSelection(QStringLiteral("zz"), QStringLiteral("x")), 0);
    }

    void bookmarks()
    {
        Editor->SetText(QStringLiteral("a\nb\nc"));
        Editor->SetCaret(1, 0);
        Key(Qt::Key_F2, Qt::ControlModifier);
        Editor->SetCaret(2, 0);
        Editor->ToggleBookmark();
        QCOMPARE(Editor->Bookmarks(), QList<int>({1, 2}));
        Key(Qt::Key_F2, Qt::ControlModifier);
        QCOMPARE(Editor->Bookmarks(), QList<int>({1}));
        Editor->ClearBookmarks();
        QVERIFY(Editor->Bookmarks().isEmpty());
    }

    // Deleting a focused editor takes the focus from its text; no signal of the
    // half-destroyed control may come out of that.
    void deletingAFocusedEditorSignalsNothing()
    {
        QTRY_VERIFY(Editor->TextHasFocus());
        int emitted = 0;
        // Counters are connected to the four signals before the delete. std::exchange nulls
        // Editor, so cleanup's delete does nothing.
        for (const auto signal : {&TCodeEditor::FocusLost, &TCodeEditor::TextChanged,
                                  &TCodeEditor::CaretChanged, &TCodeEditor::SelectionChanged})
            connect(Editor, signal, this, [&] { ++emitted; });
        delete std::exchange(Editor, nullptr);
        QCOMPARE(emitted, 0);
    }

    // The control's own extra commands (line duplicate and the like) give way to the
    // windows' commands on the same keys; the keys the program relies on stay the
    // control's.
    void windowCommandsKeepTheirKeys()
    {
        Editor->SetText(QStringLiteral("select 1"));
        Editor->SetCaret(0, 3);
        // Each key gets an application-wide QAction parented to the editor. Each must fire once
        // and leave the text unchanged, although Ctrl+D, for one, duplicates the line once the
        // actions are gone.
        const QList<QKeyCombination> windowKeys = {
            Qt::CTRL | Qt::Key_N, Qt::CTRL | Qt::Key_D,  QKeyCombination(Qt::Key_F2),
            Qt::CTRL | Qt::Key_M, Qt::CTRL | Qt::Key_F4, Qt::ALT | Qt::Key_F4,
            Qt::CTRL | Qt::Key_L, Qt::CTRL | Qt::Key_T,  Qt::CTRL | Qt::Key_U};
        QMap<int, int> fired;
        QList<QAction *> actions;
        for (const QKeyCombination keys : windowKeys) {
            auto *action = new QAction(Editor);
            action->setShortcut(keys);
            action->setShortcutContext(Qt::ApplicationShortcut);
            connect(action, &QAction::triggered, [&fired, keys] { ++fired[keys.toCombined()]; });
            Editor->addAction(action);
            actions << action;
        }
        for (const QKeyCombination keys : windowKeys) {
            Key(keys.key(), keys.keyboardModifiers());
            QVERIFY2(fired.value(keys.toCombined()) == 1,
                     qPrintable(QKeySequence(keys).toString()));
        }
        QCOMPARE(Editor->Text(), QStringLiteral("select 1"));

        // A key no window command uses still runs the control's command.
        qDeleteAll(actions);
        Editor->SetCaret(0, 0);
        Key(Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(Editor->Text(), QStringLiteral("select 1\nselect 1"));
        // A window command never takes the control's editing keys.
        auto *selectAll = new QAction(Editor);
        selectAll->setShortcut(Qt::CTRL | Qt::Key_A);
        selectAll->setShortcutContext(Qt::ApplicationShortcut);
        Editor->addAction(selectAll);
        QSignalSpy taken(selectAll, &QAction::triggered);
        Key(Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(taken.count(), 0);
        QCOMPARE(Editor->SelectedText(), Editor->Text());
    }

    // Replacing the whole text shows it from its first line and column, wherever the
    // previous text was scrolled to.
    void newTextStartsAtTheTopLeft()
    {
        // 300 empty lines and then a 2000-character line force both scroll bars away from 0 once
        // GoToEnd runs. processEvents lets the scroll take effect before the values are read.
        Editor->SetText(QString(300, QLatin1Char('\n')) + QString(2000, QLatin1Char('x')));
        Editor->GoToEnd();
        QApplication::processEvents();
        auto *view = qobject_cast<QAbstractScrollArea *>(Editor->TextWidget());
        QVERIFY(view->horizontalScrollBar()->value() > 0);
        QVERIFY(view->verticalScrollBar()->value() > 0);

        Editor->SetText(QStringLiteral("select 1"));
        QApplication::processEvents();
        QCOMPARE(view->horizontalScrollBar()->value(), 0);
        QCOMPARE(view->verticalScrollBar()->value(), 0);
        QCOMPARE(Editor->CaretLine(), 0);
        QCOMPARE(Editor->CaretColumn(), 0);
    }

    // 50,000 lines, each holding "row" once, so the search must count exactly 50000. Each phase is
    // timed separately with restart.
    void longTextStaysResponsive()
    {
        QString text;
        for (int i = 0; i < 50000; ++i)
            text += QStringLiteral("select id, 'name %1' from t%1 where x = %1; -- row\n").arg(i);
        QElapsedTimer timer;
        timer.start();
        Editor->SetText(text);
        QApplication::processEvents();
        const qint64 load = timer.restart();
        // The first look at the middle styles everything above it once.
        Editor->SetCaret(25000, 0);
        QApplication::processEvents();
        const qint64 jump = timer.restart();
        for (int i = 0; i < 20; ++i) {
            QTest::keyClicks(Editor->TextWidget(), QStringLiteral("x"));
            QApplication::processEvents();
        }
        const qint64 typing = timer.restart();
        QCOMPARE(Editor->SetSearchText(QStringLiteral("row")), 50000);
        const qint64 search = timer.elapsed();
        qInfo("50,000 lines: load %lld ms, jump to the middle %lld ms, 20 keys %lld ms, search "
              "%lld ms",
              load, jump, typing, search);
        QVERIFY(load < 3000);
        QVERIFY(jump < 5000);
        // Generous bounds for a busy machine; restyling the whole text on every key
        // would take seconds.
        QVERIFY(typing < 4000);
        QVERIFY(search < 3000);
    }
};

QTEST_MAIN(TCodeEditorTest)
#include "code_editor_uitest.moc"
