/*
 * Drives the editor window the way a user would, each window in a document area as in the program,
 * through keys, mouse clicks, dialogs and the status bar. A dialog run modally blocks the code
 * that opened it. OnModal therefore polls for the active modal widget and runs a callback on it,
 * and Choose and CaptureMessage build on it to fill a file dialog or record a message box.
 * initTestCase creates the SQLite demo database once. init gives every test function fresh
 * settings and a server named Prod that points at that database. cleanup destroys the area before
 * the server and clears the static replace strings, so no replace preset carries over into the
 * next test.
 */
#include "connections/demo_database.h"
#include "connections/editor_schemes.h"
#include "connections/server.h"
#include "connections/settings.h"
#include "editor/edit_form.h"
#include "editor/edit_status_bar.h"
#include "editor/replace_form.h"
#include "platform/code_editor.h"
#include "results/result_panel.h"

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

// Runs AAction on the next modal window that opens (a dialog or a message box).
static void OnModal(std::function<void(QWidget *)> AAction)
{
    // The timer has no parent and deletes itself after its one successful tick. Until a modal
    // window is active, it keeps polling every 20 ms.
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, AAction] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            // Stopped before the action runs, because the action may spin the event loop or open
            // another modal. A further tick would then run the action a second time.
            timer->stop();
            timer->deleteLater();
            AAction(modal);
        }
    });
    timer->start();
}

// Types a path into a file dialog and confirms it, as a user would: into the name field
// of the active dialog. Typed anywhere else, the file the dialog offers stays selected
// and is taken instead of the typed one.
static void Choose(QFileDialog *ADialog, const QString &APath)
{
    auto *edit = ADialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    // Keys go to the active window, so the dialog is activated and awaited before the name is set
    // and Return confirms it.
    ADialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(ADialog));
    edit->setFocus();
    edit->setText(APath);
    QTest::keyClick(edit, Qt::Key_Return);
}

// The text of the next message box, which is then closed.
static void CaptureMessage(QString *AText)
{
    OnModal([AText](QWidget *AModal) {
        auto *box = qobject_cast<QMessageBox *>(AModal);
        *AText = box ? box->text() : QStringLiteral("<not a message box>");
        AModal->close();
    });
}

class TEditFormTest : public QObject
{
    Q_OBJECT

    QTemporaryDir Dir;
    TSettings Settings;
    std::unique_ptr<TServer> Server;
    // Editors live in a document area, as in the program.
    std::unique_ptr<QMdiArea> Area;
    int Number = 0;

    // Number starts at 0 in init, so the first window of a test is captioned [1]. The fixed size
    // puts margins and text where the clicks and pixel checks expect them.
    TEditForm *NewEditor(const QString &AFileName = {})
    {
        auto *form = new TEditForm(nullptr, Server.get(), Settings, AFileName, ++Number);
        QMdiSubWindow *sub = Area->addSubWindow(form);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(form, &QObject::destroyed, sub, &QObject::deleteLater);
        sub->resize(800, 500);
        sub->show();
        form->Editor->SetFocusToText();
        return form;
    }
    static void Key(TEditForm *AForm, Qt::Key AKey, Qt::KeyboardModifiers AMods = {})
    {
        QTest::keyClick(AForm->Editor->TextWidget(), AKey, AMods);
    }
    static void Type(TEditForm *AForm, const QString &AText)
    {
        QTest::keyClicks(AForm->Editor->TextWidget(), AText);
    }
    QString Path(const char *AName) const { return Dir.filePath(QLatin1String(AName)); }
    static QByteArray Bytes(const QString &APath)
    {
        QFile file(APath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }
    static void Write(const QString &APath, const QByteArray &ABytes)
    {
        QFile file(APath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ABytes);
    }

private slots:
    void initTestCase() { CreateDemoDatabase(Path("db.sqlite")); }
    void init()
    {
        // Reassigned each time because customizeEditor changes font and folding options in
        // Settings.
        Settings = TSettings();
        Number = 0;
        Server = std::make_unique<TServer>();
        Server->SetName(QStringLiteral("Prod"));
        Server->ConnectionString =
            QStringLiteral("Provider=SQLite;Data Source=") + Path("db.sqlite");
        Area = std::make_unique<QMdiArea>();
        Area->resize(1000, 700);
        Area->show();
        QVERIFY(QTest::qWaitForWindowExposed(Area.get()));
    }
    void cleanup()
    {
        Area.reset();
        Server.reset();
        // The replace strings are static and outlive every window. Without clearing, one test's
        // replace presets would show up in the next.
        TEditForm::ReplaceStr1.clear();
        TEditForm::ReplaceStr2.clear();
    }

    void newWindowCaptionsAndSaveAs()
    {
        TEditForm *first = NewEditor();
        TEditForm *second = NewEditor();
        QCOMPARE(first->windowTitle(), QStringLiteral("Prod [1]"));
        QSignalSpy activated(first, &TEditForm::Activated);
        // The second window is active after creation, so making the first one active emits
        // Activated exactly once.
        Area->setActiveSubWindow(Area->subWindowList().first());
        QCOMPARE(activated.count(), 1); // the owner selects its tree node
        QCOMPARE(second->windowTitle(), QStringLiteral("Prod [2]"));
        QVERIFY(second->actSave->isEnabled());
        QVERIFY(!second->actSQLExecute->isEnabled()); // not connected
        QVERIFY(!second->StatusBar->Connected());

        Type(second, QStringLiteral("select 1"));
        const QString path = Path("new_query"); // no extension: "sql" is added
        QString preset = QStringLiteral("<not shown>");
        // Save on an untitled window opens the save dialog. Its name field must start empty, and
        // the typed path has no extension.
        OnModal([&](QWidget *AModal) {
            auto *dialog = qobject_cast<QFileDialog *>(AModal);
            QVERIFY(dialog);
            preset = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text();
            Choose(dialog, path);
        });
        Key(second, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(preset, QString());
        QCOMPARE(second->FileName, path + QStringLiteral(".sql"));
        QCOMPARE(Bytes(second->FileName), QByteArray("select 1"));
        QCOMPARE(second->windowTitle(), QStringLiteral("Prod [%1]").arg(second->FileName));
        // Saved and unchanged, so Save is disabled again.
        QVERIFY(!second->actSave->isEnabled());
    }

    void openEditSaveMarks()
    {
        const QString path = Path("a.sql");
        // The file starts with a UTF-8 byte-order mark and uses LF line ends. The bytes expected
        // after saving have no mark and CRLF ends, with the letter still in UTF-8.
        Write(path, "\xEF\xBB\xBFselect 'ё'\nfrom t");
        TEditForm *form = NewEditor(path);
        QCOMPARE(form->windowTitle(), QStringLiteral("Prod [%1]").arg(path));
        QVERIFY(!form->actSave->isEnabled());
        QCOMPARE(form->StatusBar->Text(4), QString());

        form->Editor->SetCaret(1, 6);
        Type(form, QStringLiteral("x"));
        QCOMPARE(form->windowTitle(), QStringLiteral("Prod [%1*]").arg(path));
        QCOMPARE(form->StatusBar->Text(4), QStringLiteral("Изменён"));
        QVERIFY(form->actSave->isEnabled());

        Key(form, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(Bytes(path), QByteArray("select '\xD1\x91'\r\nfrom tx"));
        QCOMPARE(form->windowTitle(), QStringLiteral("Prod [%1]").arg(path));
        QCOMPARE(form->StatusBar->Text(4), QString());
        QVERIFY(!form->actSave->isEnabled());
        form->Editor->Undo(); // undo survives saving, and marks the text changed again
        QVERIFY(form->FileIsChanged);
    }

    void unreadableAndUnwritableFiles()
    {
        const QString path = Path("b.sql");
        Write(path, "select 2");
        TEditForm *form = NewEditor(path);
        QString message;
        CaptureMessage(&message);
        // Opening a missing file shows the message, and the window keeps its current file.
        form->OpenFile(Path("missing.sql"));
        QVERIFY2(message.startsWith(QStringLiteral("Не удалось открыть файл:\r\n")),
                 qPrintable(message));
        // Nothing is lost: the previous file's text stays, unchanged and unmarked.
        QCOMPARE(form->Editor->Text(), QStringLiteral("select 2"));
        QCOMPARE(form->FileName, path);
        QVERIFY(!form->FileIsChanged);
        QVERIFY(!form->actSave->isEnabled());

        // Seven bytes with zero bytes among them, which must be refused as text like the missing
        // file.
        Write(Path("binary.sql"), QByteArray("\x00\x01\x02\x03\x00\xFF\x10", 7));
        CaptureMessage(&message);
        form->OpenFile(Path("binary.sql"));
        QVERIFY(message.startsWith(QStringLiteral("Не удалось открыть файл:\r\n")));

        // Saving where no file can be created: the error is shown, nothing is lost.
        form->Editor->SetText(QStringLiteral("keep me"));
        message.clear();
        // The path lies in the proc filesystem, where no new file can be created.
        OnModal([&message](QWidget *AModal) {
            auto *dialog = qobject_cast<QFileDialog *>(AModal);
            Choose(dialog, QStringLiteral("/proc/kestrova-test.sql"));
            // Armed only once the file dialog has closed, so that it cannot take the
            // dialog itself for the message box while the path is being typed.
            CaptureMessage(&message);
        });
        form->actSaveAs->trigger();
        // Retried, as the message box may still be pending when trigger returns.
        QTRY_VERIFY(!message.isEmpty());
        QVERIFY2(message.startsWith(QStringLiteral("Не удалось сохранить файл:")),
                 qPrintable(message));
        QCOMPARE(form->FileName, path);
        QCOMPARE(form->Editor->Text(), QStringLiteral("keep me"));
        // A failed Save As leaves the old file's bytes and the window's file name as they were.
        QCOMPARE(Bytes(path), QByteArray("select 2"));
    }

    void keysAndStatusBar()
    {
        TEditForm *form = NewEditor();
        QStringList lines;
        for (int i = 1; i <= 40; ++i)
            lines << QStringLiteral("line %1 of the text").arg(i);
        form->Editor->SetText(lines.join(QLatin1Char('\n')));
        form->Editor->SetCaret(11, 4);
        QTRY_COMPARE(form->StatusBar->Text(2), QStringLiteral("5:12"));
        QCOMPARE(form->StatusBar->Text(1), QStringLiteral("Строк: 40"));

        // Ctrl+W selects the whole caret line with its line break and puts the caret at column 0.
        // The last line has no break, so only its text is selected.
        Key(form, Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(form->Editor->SelectedText(), QStringLiteral("line 12 of the text\n"));
        QCOMPARE(form->Editor->CaretLine(), 11);
        QCOMPARE(form->Editor->CaretColumn(), 0);
        form->Editor->SetCaret(39, 3);
        Key(form, Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(form->Editor->SelectedText(), QStringLiteral("line 40 of the text"));
        QCOMPARE(form->Editor->CaretColumn(), 0);

        form->Editor->SetCaret(0, 4);
        // Ctrl+Space must leave the line as it was.
        Key(form, Qt::Key_Space, Qt::ControlModifier);
        QCOMPARE(form->Editor->LineText(0), QStringLiteral("line 1 of the text"));
        Key(form, Qt::Key_E, Qt::ControlModifier); // disconnected: nothing runs
        QVERIFY(!form->Process());
        QVERIFY(form->Results->isHidden());
        // A key with an extra modifier is not the table's key.
        QKeyEvent extra(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
        QApplication::sendEvent(form->Editor->TextWidget(), &extra);
        QVERIFY(!form->Editor->HasSelection());

        QVERIFY(!form->actCopy->isEnabled());
        form->Editor->SetSelection(0, 0, 0, 4);
        // Retried until the Copy action catches up with the new selection.
        QTRY_VERIFY(form->actCopy->isEnabled());
        QVERIFY(form->actReplace->isEnabled());
        form->actUpperCase->trigger();
        QCOMPARE(form->Editor->LineText(0), QStringLiteral("LINE 1 of the text"));
        // Upper-casing keeps the same range selected.
        QCOMPARE(form->Editor->SelectedText(), QStringLiteral("LINE"));
    }

    // The panel widths are Tahoma's; whatever font the bar really gets, each panel
    // has room for its whole text.
    void statusPanelsFitTheirText()
    {
        TEditForm *form = NewEditor();
        // 49999 line breaks make 50000 lines, so panel 1 has to hold a five-digit count.
        form->Editor->SetText(QString(49999, QLatin1Char('\n')));
        TEditStatusBar *bar = form->StatusBar;
        QCOMPARE(bar->Text(1), QStringLiteral("Строк: 50000"));
        bar->SetText(2, QStringLiteral("12345:67890"));
        bar->SetText(3, QStringLiteral("Найдено: 123456"));
        bar->SetText(4, QStringLiteral("Изменён"));
        QFont large(QStringLiteral("DejaVu Sans"));
        large.setPixelSize(16);
        // Checked once with the bar's own font and once with a 16 px font. Panel 4's text is
        // measured bold, and each text needs 6 px to spare.
        for (const QFont &font : {bar->font(), large}) {
            bar->setFont(font);
            for (int panel = 1; panel <= 4; ++panel) {
                QFont textFont = font;
                textFont.setBold(panel == 4);
                const int text = QFontMetrics(textFont).horizontalAdvance(bar->Text(panel));
                QVERIFY2(
                    text + 6 <= bar->PanelRect(panel).width(),
                    qPrintable(QStringLiteral("%1, %2 px").arg(bar->Text(panel), font.family())));
                // Each panel starts to the right of the one before, including the lamp panel 0, so
                // no two overlap.
                QVERIFY(bar->PanelRect(panel - 1).right() < bar->PanelRect(panel).left());
            }
            // Short texts keep the panels at their own widths.
            bar->SetText(1, QStringLiteral("Строк: 1"));
            // With a short count, panel 1 goes back to its own 80 px width.
            QCOMPARE(bar->PanelRect(1).width(), 80);
            bar->SetText(1, QStringLiteral("Строк: 50000"));
        }
    }

    void marginClicksAndFolding()
    {
        TEditForm *form = NewEditor();
        platform::TCodeEditor *editor = form->Editor;
        editor->SetText(QStringLiteral("a\nbegin\n  x = 1;\nend;\nz"));
        // Clicks go to the viewport, so every point below is in its coordinates.
        QWidget *view = qobject_cast<QAbstractScrollArea *>(editor->TextWidget())->viewport();
        auto cellBelow = [&](int ALine) {
            editor->SetCaret(ALine, 0);
            return view->mapFromGlobal(editor->PointBelowCaret());
        };
        const QPoint below0 = cellBelow(0);
        const int lineHeight = cellBelow(1).y() - below0.y();
        const int textLeft = below0.x();
        auto lineY = [&](int ALine) { return below0.y() - lineHeight / 2 + ALine * lineHeight; };
        editor->SetCaret(4, 0);

        // The line numbers select the clicked line; the bookmark panel does not.
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(24, lineY(2)));
        // x 24 falls in the line-number column. x 5, used below, falls in the bookmark panel.
        QCOMPARE(editor->SelectedText(), QStringLiteral("  x = 1;\n"));
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(24, lineY(4)));
        // The last line has no break, so only z is selected.
        QCOMPARE(editor->SelectedText(), QStringLiteral("z"));
        editor->SetCaret(0, 0);
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(5, lineY(1)));
        QVERIFY(!editor->HasSelection());
        QCOMPARE(editor->Bookmarks(), QList<int>({1}));

        // BEGIN ... END folds from the folding column; a comment toggle unfolds it.
        editor->StyleAt(4, 0); // what the user sees is styled
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(textLeft - 9, lineY(1)));
        QTRY_VERIFY(!editor->LineVisible(2));
        editor->SetCaret(1, 0);
        // Ctrl+/ comments out begin, which ends the block, so the folded body shows again.
        Key(form, Qt::Key_Slash, Qt::ControlModifier);
        QCOMPARE(editor->LineText(1), QStringLiteral("--begin"));
        QVERIFY(editor->LineVisible(2));
    }

    void connectedWindowRunsQueries()
    {
        TEditForm *form = NewEditor();
        QVERIFY(!form->actSQLExecute->isEnabled());
        Server->Open(); // the window follows its connection's state
        QCOMPARE(Server->State(), stConnected);
        QVERIFY(form->actSQLExecute->isEnabled());
        QVERIFY(form->StatusBar->Connected());
        const QRect lamp = form->StatusBar->PanelRect(0);
        // Panel 0 is the connection lamp; while connected, its centre is pure green.
        QCOMPARE(form->StatusBar->grab().toImage().pixelColor(lamp.center()), QColor(Qt::green));
        form->Editor->SetText(QStringLiteral("select 1 as one"));
        Key(form, Qt::Key_E, Qt::ControlModifier);
        QTRY_VERIFY(!form->Process());
        QTRY_VERIFY(form->Results->isVisible());
        QVERIFY(form->actCloseRes->isEnabled());
        // Shift+Esc hides the result panel.
        Key(form, Qt::Key_Escape, Qt::ShiftModifier);
        QVERIFY(form->Results->isHidden());

        // A running batch keeps its window open; Esc asks it to stop.
        form->Editor->SetText(
            QStringLiteral("with recursive c(x) as (select 1 union all select x "
                           "+ 1 from c where x < 3000000) select count(*) from c"));
        // The recursive count to three million keeps the batch running long enough to try closing
        // the window during it.
        Key(form, Qt::Key_E, Qt::ControlModifier);
        QTRY_VERIFY(form->Process());
        QVERIFY(!form->actExit->isEnabled());
        QPointer<TEditForm> guard(form);
        // close() reports refusal and Ctrl+F4 is ignored too; the guard shows the form still
        // exists.
        QVERIFY(!form->close());
        Key(form, Qt::Key_F4, Qt::ControlModifier);
        QApplication::processEvents();
        QVERIFY(guard);
        QVERIFY(form->actSQLStop->isEnabled());
        Key(form, Qt::Key_Escape);
        // Esc stops the batch; the 60 s timeout leaves the query time to end.
        QTRY_VERIFY_WITH_TIMEOUT(!form->Process(), 60000);
        QVERIFY(form->actExit->isEnabled());
        form->actExit->trigger();
        QTRY_VERIFY(!guard);
    }

    void largeFileOpensQuickly()
    {
        const QString path = Path("large.sql");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            const QByteArray line =
                "select id, name, 'text value' from some_table where id = 1;\r\n";
            // Each line is 61 bytes with its CRLF, so the loop writes ceil(20971520 / 61) = 343796
            // lines, above the 300000 checked below.
            for (int written = 0; written < 20 * 1024 * 1024; written += int(line.size()))
                file.write(line);
        }
        QElapsedTimer timer;
        // The time covers building the window, which loads the file, plus one pass of pending
        // events. It must stay under 10 seconds.
        timer.start();
        TEditForm *form = NewEditor(path);
        QApplication::processEvents();
        const qint64 elapsed = timer.elapsed();
        qInfo("20 MB file opened in %lld ms", elapsed);
        QVERIFY(form->Editor->LineCount() > 300000);
        QCOMPARE(form->FileName, path);
        QVERIFY(elapsed < 10000);
        form->Editor->GoToEnd();
        Type(form, QStringLiteral("x"));
        // Typing at the end shows the whole text loaded and stays editable.
        QVERIFY(form->FileIsChanged);
    }

    void insertCommands()
    {
        Server->EditorSettings.HighlighterScheme = QStringLiteral("SQL_MSSQL");
        TEditForm *form = NewEditor();
        const QList<QAction *> items = form->SubMenuInsertCommand->actions();
        // With the SQL_MSSQL scheme the submenu holds two commands, on Ctrl+Alt+S and Ctrl+Alt+D.
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0]->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+S")));
        QCOMPARE(items[1]->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+D")));

        Key(form, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(form->Editor->Text(), QStringLiteral("select * from "));
        // The caret lands after the inserted text, at column 14.
        QCOMPARE(form->Editor->CaretColumn(), 14);
        form->Editor->SelectAll();
        Key(form, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
        // The second command replaces the selection. Column 23 is right after "from ", where the
        // table name goes.
        QCOMPARE(form->Editor->Text(), QStringLiteral("select top 1000 * from  order by 1 desc"));
        QCOMPARE(form->Editor->CaretColumn(), 23);

        Server->EditorSettings.HighlighterScheme = QStringLiteral("SQL_SQLITE");
        // A new window takes the scheme when built, so only windows made after the change use it.
        QCOMPARE(NewEditor()->SubMenuInsertCommand->actions().first()->text(),
                 QStringLiteral("select * from "));
        Server->EditorSettings.HighlighterScheme = QStringLiteral("JSON"); // no "$$$" line
        // A scheme with no commands still gets a single placeholder entry.
        const QList<QAction *> empty = NewEditor()->SubMenuInsertCommand->actions();
        QCOMPARE(empty.size(), 1);
        QCOMPARE(empty.first()->text(), QStringLiteral("<пусто>"));
    }

    void customizeEditor()
    {
        TEditForm *form = NewEditor();
        TServer::TEditorSettings settings;
        settings.ColorScheme = QStringLiteral("Color_Visual_Studio");
        settings.HighlighterScheme = QStringLiteral("sql_oracle");
        // Colours are BGR numbers: 0x00CCEEFF gives red FF, green EE and blue CC.
        settings.BackgroundColor = 0x00CCEEFF; // BGR
        TEditForm::CustomizeEditor(form->Editor, settings, Settings);
        QCOMPARE(form->Editor->HighlighterName(), QStringLiteral("SQL - Oracle"));
        QCOMPARE(form->Editor->BackgroundColor(), QColor(0xFF, 0xEE, 0xCC));

        settings.ColorScheme = QStringLiteral("COLOR_NONE");
        settings.HighlighterScheme = QStringLiteral("SQL_MSSQL");
        settings.BackgroundColor = -1;
        settings.ActiveLineColor = 0x000000FF;
        QString message;
        CaptureMessage(&message);
        // A colour scheme that cannot be loaded shows the message. The highlighter stays Oracle,
        // so SQL_MSSQL from this call is not applied, while the active-line colour 0x000000FF is,
        // read as red.
        TEditForm::CustomizeEditor(form->Editor, settings, Settings);
        QVERIFY2(message.startsWith(QStringLiteral("Не удалось загрузить цветовую схему: \r\n")),
                 qPrintable(message));
        QCOMPARE(form->Editor->HighlighterName(), QStringLiteral("SQL - Oracle"));
        QCOMPARE(form->Editor->ActiveLineColor(), QColor(Qt::red));

        Settings.FontName = QStringLiteral("DejaVu Sans Mono");
        Settings.FontSize = 14;
        Settings.CodeFolding = false;
        // ApplySettings rereads the shared Settings, so font size and folding change without
        // building a new window.
        form->ApplySettings();
        QCOMPARE(form->Editor->EditorFont().pointSize(), 14);
        QVERIFY(!form->Editor->CodeFolding());
    }

    void searchBox()
    {
        TEditForm *form = NewEditor();
        form->Editor->SetText(QStringLiteral("SELECT 1;\nselect 2;\nSELECT 3;"));
        form->cbFind->setFocus();
        // Typing counts matches regardless of case, so "sel" finds all three lines. It shows the
        // search map and leaves the caret where it was.
        QTest::keyClicks(form->cbFind->lineEdit(), QStringLiteral("sel"));
        QCOMPARE(form->StatusBar->Text(3), QStringLiteral("Найдено: 3"));
        QVERIFY(form->actFindNext->isEnabled());
        QVERIFY(form->Editor->SearchMapVisible());
        QCOMPARE(form->Editor->CaretLine(), 0);
        QCOMPARE(form->cbFind->count(), 0); // typing adds nothing to the history

        form->actFindNext->trigger();
        form->actFindNext->trigger();
        QCOMPARE(form->Editor->CaretLine(), 2);
        // Search does not wrap: at the last match, Find Next moves neither caret nor selection.
        form->actFindNext->trigger(); // the last match: nothing moves
        QCOMPARE(form->Editor->CaretLine(), 2);
        QCOMPARE(form->Editor->SelectedText(), QStringLiteral("SEL"));
        QVERIFY(form->Editor->TextHasFocus());
        form->cbFind->setEditText(QStringLiteral("SEL"));
        form->actFindPrevious->trigger();
        QCOMPARE(form->cbFind->count(), 1); // once, whatever the case
        QCOMPARE(form->cbFind->itemText(0), QStringLiteral("sel"));

        // A double-click in the box clears the search text, the count, Find Next and the map.
        QTest::mouseDClick(form->cbFind->lineEdit(), Qt::LeftButton);
        QCOMPARE(form->cbFind->currentText(), QString());
        QCOMPARE(form->StatusBar->Text(3), QString());
        QVERIFY(!form->actFindNext->isEnabled());
        QVERIFY(!form->Editor->SearchMapVisible());

        // Ctrl+F with a selection searches for it and leaves the focus in the text.
        form->Editor->SetText(QStringLiteral("orders\nselect * from orders"));
        form->Editor->SetSelection(0, 0, 0, 6);
        form->Editor->SetFocusToText();
        Key(form, Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(form->cbFind->currentText(), QStringLiteral("orders"));
        QCOMPARE(form->StatusBar->Text(3), QStringLiteral("Найдено: 2"));
        QVERIFY(form->Editor->TextHasFocus());
        // Enter in the box hands the focus back to the text, so the next letter goes
        // there. Keys go where the focus is, as the user's keys do.
        form->cbFind->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(form->Editor->TextHasFocus());
        form->Editor->SetCaret(0, 0);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_X);
        // The letter goes into the text, and the search box keeps its word.
        QCOMPARE(form->cbFind->currentText(), QStringLiteral("orders"));
        QCOMPARE(form->Editor->LineText(0), QStringLiteral("xorders"));
    }

    void replaceInSelection()
    {
        TEditForm *first = NewEditor();
        first->Editor->SetText(QStringLiteral("a A\nA a aa\na"));
        first->Editor->SetSelection(1, 0, 1, 6);
        QString message;
        OnModal([&](QWidget *AModal) {
            auto *dialog = qobject_cast<TReplaceForm *>(AModal);
            QVERIFY(dialog);
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Замена"));
            dialog->edStr1->setText(QStringLiteral("a"));
            dialog->edStr2->setText(QStringLiteral("b"));
            QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
            // Armed after the OK click, so the replace dialog itself is not taken for the message
            // box.
            CaptureMessage(&message);
        });
        Key(first, Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(message, QStringLiteral("Сделано замен: 3."));
        QCOMPARE(first->Editor->Text(), QStringLiteral("a A\nA b bb\na"));
        // One Undo restores all three replacements.
        first->Editor->Undo();
        QCOMPARE(first->Editor->Text(), QStringLiteral("a A\nA a aa\na"));

        TEditForm *second = NewEditor();
        second->Editor->SetText(QStringLiteral("x"));
        second->Editor->SelectAll();
        QString presets;
        OnModal([&](QWidget *AModal) {
            auto *dialog = qobject_cast<TReplaceForm *>(AModal);
            // The dialog offers the previous replace's strings, a and b. Cancelling it replaces
            // nothing.
            presets = dialog->edStr1->text() + QLatin1Char('/') + dialog->edStr2->text();
            dialog->reject();
        });
        second->actReplace->trigger();
        QCOMPARE(presets, QStringLiteral("a/b"));
        QCOMPARE(second->Editor->Text(), QStringLiteral("x"));
    }

    void detachAndClose()
    {
        TEditForm *form = NewEditor();
        QSignalSpy closed(form, &TEditForm::Closed);
        QPointer<TEditForm> guard(form);
        // Ctrl+backquote moves the editor out of the area into its own top-level window. That
        // leaves the area empty and hides the action that does this.
        QTest::keyClick(form->Editor->TextWidget(), Qt::Key_QuoteLeft, Qt::ControlModifier);
        QVERIFY(form->isWindow());
        QVERIFY(!form->parentWidget());
        QVERIFY(!form->actOnDesktop->isVisible());
        QVERIFY(Area->subWindowList().isEmpty());
        Type(form, QStringLiteral("still here"));
        QCOMPARE(form->Editor->Text(), QStringLiteral("still here"));

        Key(form, Qt::Key_F4, Qt::ControlModifier);
        QTRY_VERIFY(!guard);
        QCOMPARE(closed.count(), 1); // the owner removes its tree node

        TEditForm *attached = NewEditor();
        QPointer<TEditForm> attachedGuard(attached);
        attached->actExit->trigger();
        QTRY_VERIFY(!attachedGuard);
        // The sub-window must go too; NewEditor ties its deletion to the form's destruction.
        QTRY_VERIFY(Area->subWindowList().isEmpty());
    }

    void schemesLookRight()
    {
        // When this environment variable names a folder, each scheme is also saved there as an
        // image.
        const QString shots = qEnvironmentVariable("KESTROVA_SCREENSHOTS");
        TEditForm *form = NewEditor();
        form->resize(700, 330);
        form->Editor->SetText(QStringLiteral(
            "-- Orders of the last month\n/* Totals per customer,\n   largest first */\n"
            "select c.name, count(*) as orders, sum(o.amount) as total\nfrom customers c\n"
            "  join orders o on o.customer_id = c.id\n"
            "where o.created >= '2024-01-01' and c.note <> 'it''s'\n"
            "group by c.name\nhaving sum(o.amount) > 1000.50\norder by total desc;"));
        for (const QString &line : ColorList()) {
            TServer::TEditorSettings settings;
            // Each ColorList entry is name=value, and the part before = is the scheme name.
            settings.ColorScheme = line.section(QLatin1Char('='), 0, 0);
            settings.HighlighterScheme = QStringLiteral("SQL_POSTGRESQL");
            TEditForm::CustomizeEditor(form->Editor, settings, Settings);
            form->cbFind->setEditText(QStringLiteral("order"));
            form->Editor->SetCaret(3, 0);
            QApplication::processEvents();
            const QImage image = form->Editor->grab().toImage();
            // Far right of the text area, clear of text and the active line.
            const QColor pixel = image.pixelColor(image.width() - 30, image.height() - 30);
            QCOMPARE(pixel, form->Editor->BackgroundColor());
            if (!shots.isEmpty())
                form->grab().save(shots + QLatin1Char('/') + settings.ColorScheme +
                                  QStringLiteral(".png"));
        }
    }
};

QTEST_MAIN(TEditFormTest)
#include "edit_form_uitest.moc"
