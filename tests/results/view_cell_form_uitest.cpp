/*
 * Drives the cell viewer window through its keys, its toolbar and the result grid that opens it,
 * and checks the text, highlighting, wrapping and folding that each view leaves behind. Each test
 * gets a fresh viewer from init, which cleanup deletes. Most tests open text through OpenText with
 * a fixed title. Formatting and saving end with WorkDone, so the tests make a QSignalSpy before
 * pressing the key and wait up to ten seconds. Modal dialogs block the test, so the helpers in the
 * anonymous namespace arm timers that find and answer them from the event loop the dialog runs.
 */
#include "editor/editor_resources.h"
#include "editor/query_file.h"
#include "plain_host.h"
#include "platform/code_editor.h"
#include "results/result_grid.h"
#include "results/result_list.h"
#include "results/result_model.h"
#include "results/result_panel.h"
#include "results/view_cell_form.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>
#include <Qsci/qsciscintillabase.h>

using db::TValue;

namespace
{

// The XML view is expected to turn this single line into FormattedXml: the declaration on its own
// line, then each element on its own line, indented four spaces per level.
const char *OneLineXml = "<?xml version=\"1.0\"?><order id=\"7\"><item>tea</item><item>milk</item></order>";
const char *FormattedXml = "<?xml version=\"1.0\"?>\n<order id=\"7\">\n    <item>tea</item>\n"
                           "    <item>milk</item>\n</order>";

// Builds a text cell value from raw bytes, passing the byte length explicitly so the value holds
// exactly AText.size() bytes.
TValue Text(const QByteArray &AText)
{
    return TValue::Text(AText.constData(), size_t(AText.size()));
}

// Waits for the save dialog, keeps the name it offers and confirms AFile.
void AnswerFileDialog(const QString &AFile, QString *AOffered)
{
    // The timer has no parent and fires every 20 ms until a file dialog is the active modal
    // widget, then deletes itself, so one call answers one dialog.
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [=] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll->deleteLater();
        // Typed as a user would: selectFile leaves a focused name field alone.
        auto *name = dialog->findChild<QLineEdit *>("fileNameEdit");
        *AOffered = name->text();
        name->setText(AFile);
        // Queued so that accept runs after this handler returns, from the dialog's own event loop.
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
    poll->start(20);
}

// Closes the next modal message box and keeps its text.
void CloseNextMessage(QString *AShown)
{
    // Looks only once, 50 ms after the call, so it must be armed just before the action that shows
    // the box.
    QTimer::singleShot(50, [AShown] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            *AShown = box->text();
            box->accept();
        }
    });
}

} // namespace

class ViewCellFormTest : public QObject
{
    Q_OBJECT

private:
    // Created anew in init and deleted in cleanup, so no test sees another's state.
    TViewCellForm *Viewer = nullptr;

    void Key(Qt::Key AKey, Qt::KeyboardModifiers AModifiers = Qt::NoModifier)
    {
        QTest::keyClick(Viewer->Editor->TextWidget(), AKey, AModifiers);
    }

    // Runs a formatting key and waits for the formatting to end.
    void Format(Qt::Key AKey)
    {
        // The spy is made before the key is pressed so that WorkDone is recorded; a wait that
        // times out fails the test through QVERIFY.
        QSignalSpy done(Viewer, &TViewCellForm::WorkDone);
        Key(AKey, Qt::ControlModifier);
        QVERIFY(done.wait(10000));
    }

    // The width of the control's left margins in pixels: the viewer shows none but
    // the folding column.
    int NumberMarginWidth() const
    {
        auto *sci = static_cast<QsciScintillaBase *>(Viewer->Editor->TextWidget());
        // Asks Scintilla for the width of margin 1; the XML view and the plain view both expect 0.
        return int(sci->SendScintilla(QsciScintillaBase::SCI_GETMARGINWIDTHN, 1UL));
    }

    void OpenText(const QByteArray &AText)
    {
        // The title is given as is here, unlike the grid path, where it is built from the field.
        Viewer->Open(QStringLiteral("doc (LongVarWChar [0])"), Text(AText));
    }

private slots:
    void init()
    {
        // Built without a parent, with the resource loader and the query file writer as its two
        // callbacks.
        Viewer = new TViewCellForm(nullptr, {LoadEditorResource, WriteQueryFile});
    }

    void cleanup()
    {
        delete Viewer;
        Viewer = nullptr;
    }

    // Builds a window with a plain text host and a result panel over one text column of two rows,
    // then opens the viewer by double-clicking the first cell.
    void doubleClickOpensThePlainView()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        TPlainHost host(new QPlainTextEdit);
        host.Viewer = Viewer;
        layout->addWidget(host.Text);
        auto *panel = new TResultPanel(host, &window);
        layout->addWidget(panel);
        db::TField field;
        field.Name = QStringLiteral("NAME");
        field.Type = db::adVarWChar;
        field.DefinedSize = 40;
        auto list = std::make_unique<TResultList>(std::vector<db::TField>{field});
        // 13 characters repeated 20 times: a 260-character value.
        const QByteArray value = QByteArray("a long value ").repeated(20);
        list->AppendRow({Text(value)});
        list->AppendRow({TValue::Null()});
        panel->AddResult(std::move(list));
        panel->ShowPanel(true);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        TResultGrid *grid = panel->Grids().first();
        const QRect cell = grid->visualRect(grid->model()->index(0, 0));
        // The first click selects the cell; the double click then opens it.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());

        QVERIFY(Viewer->isVisible());
        // The title is built from the field: its name, then its type without the ad prefix and its
        // defined size in brackets.
        QCOMPARE(Viewer->windowTitle(), QString("NAME (VarWChar [40])"));
        QCOMPARE(Viewer->Editor->Text(), QString::fromUtf8(value));
        // A plain view: wrapped, with refresh off, no folding and no editing.
        QVERIFY(Viewer->Editor->WordWrap() && Viewer->tbWordWrap->isChecked());
        QVERIFY(!Viewer->tbRefresh->isEnabled());
        QVERIFY(!Viewer->Editor->CodeFolding());
        QVERIFY(Viewer->Editor->IsReadOnly());

        // Enter in the grid opens the focused cell: a NULL is the empty text.
        grid->setFocus();
        grid->FocusCell(1, 0);
        QTest::keyClick(grid, Qt::Key_Return);
        QCOMPARE(Viewer->Editor->Text(), QString());
    }

    // Ctrl+1 shows the XML view, Ctrl+2 the JSON view of whatever is shown, and Ctrl+0 returns to
    // the stored text with the plain settings.
    void xmlViewAndBack()
    {
        OpenText(OneLineXml);
        Format(Qt::Key_1);
        QCOMPARE(Viewer->Editor->Text(), QString(FormattedXml));
        QCOMPARE(Viewer->Editor->HighlighterName(), QString("XML"));
        QVERIFY(Viewer->Editor->CodeFolding());
        QVERIFY(!Viewer->Editor->WordWrap() && !Viewer->tbWordWrap->isChecked());
        QVERIFY(Viewer->tbRefresh->isEnabled());
        QCOMPARE(NumberMarginWidth(), 0);
        // Highlighted text in the viewer's 16-pixel font, not a size the control cannot use.
        auto *sci = static_cast<QsciScintillaBase *>(Viewer->Editor->TextWidget());
        QVERIFY(sci->SendScintilla(QsciScintillaBase::SCI_STYLEGETSIZE, 1UL) >= 10);
        // The JSON view of the shown text re-highlights it without going back.
        Format(Qt::Key_2);
        QCOMPARE(Viewer->Editor->HighlighterName(), QString("JSON"));
        // The status line reports that the shown text is not JSON, yet the highlighter still
        // changes and the text stays.
        QVERIFY(Viewer->StatusLine->text().contains("не является JSON"));
        QCOMPARE(Viewer->Editor->Text(), QString(FormattedXml));

        Key(Qt::Key_0, Qt::ControlModifier);
        // Ctrl+0 restores the original single line, not the formatted text that was shown.
        QCOMPARE(Viewer->Editor->Text(), QString(OneLineXml));
        QVERIFY(Viewer->Editor->WordWrap() && !Viewer->Editor->CodeFolding());
        QVERIFY(Viewer->Editor->HighlighterName().isEmpty());
        QVERIFY(!Viewer->tbRefresh->isEnabled());
        QCOMPARE(NumberMarginWidth(), 0);
    }

    void xmlThatCannotBeFormattedStaysAsItWas()
    {
        // A document type declaration with an internal entity, which the XML view refuses to
        // format.
        const QByteArray text = "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>";
        OpenText(text);
        QString shown;
        // Armed before the key, since the refusal's message box is modal and would otherwise block
        // Format's wait.
        CloseNextMessage(&shown);
        Format(Qt::Key_1);
        QVERIFY2(shown.contains("DOCTYPE"), qPrintable(shown));
        QCOMPARE(Viewer->Editor->Text(), QString(text));
        QVERIFY(!Viewer->tbRefresh->isEnabled() && Viewer->Editor->WordWrap());
    }

    void jsonViewReindents()
    {
        OpenText(R"({"price":1.10,"ids":[1,2]})");
        Format(Qt::Key_2);
        // Keys keep their order, the number 1.10 keeps its written digits, and each level indents
        // by four spaces.
        QCOMPARE(Viewer->Editor->Text(),
                 QString("{\n    \"price\": 1.10,\n    \"ids\": [\n        1,\n        2\n    ]\n}"));
        QCOMPARE(Viewer->Editor->HighlighterName(), QString("JSON"));
        QVERIFY(Viewer->Editor->CodeFolding() && !Viewer->Editor->WordWrap());
        QVERIFY(Viewer->StatusLine->text().isEmpty());
    }

    void keysToggleWrapAndClose()
    {
        OpenText("some text");
        // W without modifiers toggles wrapping in the read-only view, and the toolbar button
        // follows each change.
        Key(Qt::Key_W);
        QVERIFY(!Viewer->Editor->WordWrap() && !Viewer->tbWordWrap->isChecked());
        Key(Qt::Key_W);
        QVERIFY(Viewer->Editor->WordWrap() && Viewer->tbWordWrap->isChecked());
        QCOMPARE(Viewer->Editor->Text(), QString("some text"));
        // Return and Escape both hide the viewer; Open shows it again.
        Key(Qt::Key_Return);
        QVERIFY(!Viewer->isVisible());
        OpenText("again");
        QVERIFY(Viewer->isVisible());
        Key(Qt::Key_Escape);
        QVERIFY(!Viewer->isVisible());
    }

    void saveWritesQueryFilesAndOffersTheLastName()
    {
        QTemporaryDir folder;
        const QString file = folder.filePath("cell.txt");
        OpenText("first\nsecond");
        QString offered;
        // Two saves in a row: what the second dialog offers is the name kept, so the viewer must
        // offer the file name of the last save.
        for (int round = 0; round < 2; ++round) {
            AnswerFileDialog(file, &offered);
            QSignalSpy done(Viewer, &TViewCellForm::WorkDone);
            Key(Qt::Key_S, Qt::ControlModifier);
            QVERIFY(done.wait(10000));
        }
        QCOMPARE(offered, QString("cell.txt"));
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // The shown text has LF line ends; the saved file has CRLF.
        QCOMPARE(saved.readAll(), QByteArray("first\r\nsecond"));
    }

    void longValueOpensBrokenForTheScreenOnly()
    {
        // 11.6 MB: a line of 10 MB, then short lines.
        const QByteArray text =
            QByteArray("0123456789").repeated(1'000'000) + '\n' + QByteArray("end\n").repeated(400'000);
        OpenText(text);
        // ViewText keeps the whole value, although the editor shows it cut.
        QCOMPARE(Viewer->ViewText(), text);
        QVERIFY(!Viewer->Editor->WordWrap() && !Viewer->tbWordWrap->isEnabled());
        QCOMPARE(Viewer->Editor->LineText(0).size(), TViewCellForm::MaxShownLine);
        // The 10,000,000-character line counts as 1000 shown lines, then come the 400,000 end
        // lines and the empty line after the final newline.
        QCOMPARE(Viewer->Editor->LineCount(), 1000 + 400'000 + 1);
        QVERIFY(Viewer->StatusLine->text().contains("по частям"));
        Viewer->tbCopy->trigger();
        // Copy puts the whole original value on the clipboard, not the broken screen lines.
        QCOMPARE(QApplication::clipboard()->text().toUtf8(), text);

        // A formatting of it can be stopped; the text stays.
        Key(Qt::Key_1, Qt::ControlModifier);
        // Formatting this much text is still running when the key press returns.
        QVERIFY(Viewer->Formatting());
        Key(Qt::Key_Escape);
        // Escape during formatting stops it instead of hiding the viewer.
        QVERIFY(!Viewer->Formatting() && Viewer->isVisible());
        QVERIFY(Viewer->StatusLine->text().contains("прервано"));
        QSignalSpy done(Viewer, &TViewCellForm::WorkDone);
        QVERIFY(done.wait(10000));
        QCOMPARE(Viewer->ViewText(), text);
        // The stopped formatting leaves the plain view: the text is unchanged and refresh is off.
        QVERIFY(!Viewer->tbRefresh->isEnabled());
    }
};

QTEST_MAIN(ViewCellFormTest)
#include "view_cell_form_uitest.moc"
