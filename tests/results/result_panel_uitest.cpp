/*
 * Qt Test UI tests that put a TResultPanel under a plain-text host in a vertical splitter, feed it
 * TResultList results, and check its grids and message boxes through keys, mouse clicks, context
 * menus and the panel's status text. init builds a fresh window for each test and cleanup deletes
 * it, so no panel, grid or box carries over between tests. The anonymous-namespace helpers build
 * sample lists, press keys, find menu actions by caption prefix, and answer modal dialogs from a
 * timer, because such a dialog blocks the call that opens it. Sorts and searches run as jobs while
 * Model()->Busy() is true, so tests wait with QTRY macros before reading results.
 */
#include "plain_host.h"
#include "results/result_grid.h"
#include "results/result_list.h"
#include "results/result_model.h"
#include "results/result_panel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

using db::TValue;

namespace
{
// Builds a field of the given name and type with DefinedSize 50; every other member keeps its
// default.
db::TField Field(const QString &AName, int AType)
{
    db::TField field;
    field.Name = AName;
    field.Type = AType;
    field.DefinedSize = 50;
    return field;
}

// A list of ARows rows: id, name (VarWChar) and a nullable amount.
std::unique_ptr<TResultList> People(int ARows)
{
    auto list = std::make_unique<TResultList>(std::vector<db::TField>{
        Field("id", db::adInteger), Field("name", db::adVarWChar), Field("amount", db::adDouble)});
    for (int i = 0; i < ARows; ++i) {
        // Names count down, so a sort by name reverses the rows: for ARows 5, row 0 is "name 5"
        // and row 4 is "name 1". The amount is null for even i and i for odd i, so 4 rows give
        // null, 1, null, 3.
        const QByteArray name = QByteArray("name ") + QByteArray::number(ARows - i);
        list->AppendRow({TValue::Int64(i + 1), TValue::Text(name.constData(), name.size()),
                         i % 2 ? TValue::Double(i) : TValue::Null()});
    }
    return list;
}

void Key(QWidget *AWidget, Qt::Key AKey, Qt::KeyboardModifiers AModifiers = Qt::NoModifier)
{
    QTest::keyClick(AWidget, AKey, AModifiers);
}

// Answers the next modal dialog once it is up (a search tells its outcome only when its
// job ends): an input dialog gets AText and OK (or Cancel when AText is null); a message
// box is closed and its text kept in AShown.
void AnswerNextDialog(const QString &AText, QString *AShown = nullptr, int ATries = 100)
{
    // Polls every 50 ms, up to ATries times (about 5 s by default), until a modal widget is up.
    // When the tries run out, or the modal is neither an input dialog nor a message box, nothing
    // is answered.
    QTimer::singleShot(50, [AText, AShown, ATries] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal && ATries > 1)
            AnswerNextDialog(AText, AShown, ATries - 1);
        else if (auto *input = qobject_cast<QInputDialog *>(modal)) {
            // Only a null QString cancels; an empty "" would be accepted as an empty search text.
            if (AText.isNull()) {
                input->reject();
                return;
            }
            input->setTextValue(AText);
            input->accept();
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            if (AShown)
                *AShown = box->text();
            box->accept();
        }
    });
}

// Searches every QMenu that is a child of AOwner and returns the first action, in findChildren
// order, whose caption starts with the prefix. Callers trigger the result directly, so the menu
// must already exist.
QAction *MenuAction(QWidget *AOwner, const QString &ACaptionStart)
{
    for (QMenu *menu : AOwner->findChildren<QMenu *>())
        for (QAction *action : menu->actions())
            if (action->text().startsWith(ACaptionStart))
                return action;
    return nullptr;
}
} // namespace

class ResultPanelTest : public QObject
{
    Q_OBJECT

private:
    // Owns the splitter, the panel and the host's text edit once they are added to its layout and
    // splitter; cleanup deletes it with all of them.
    QWidget *Window = nullptr;
    QSplitter *Splitter = nullptr;
    TResultPanel *Panel = nullptr;
    // Replaced in each init, so the previous host lives until the next test starts.
    std::unique_ptr<TPlainHost> Host;

    // Grid AIndex of the panel's grids, counted among grids only, not among message boxes.
    TResultGrid *Grid(int AIndex = 0) const { return Panel->Grids().value(AIndex); }
    // Reads the display text through the view's model, so it reflects the current sort and filter
    // order.
    QString Cell(TResultGrid *AGrid, int ARow, int AColumn) const
    {
        return AGrid->model()->index(ARow, AColumn).data().toString();
    }

private slots:
    // 900x900 leaves room for the layout test's two-thirds height limit. Waiting for exposure lets
    // focus and painting work before the first key.
    void init()
    {
        Window = new QWidget;
        Window->resize(900, 900);
        auto *layout = new QVBoxLayout(Window);
        Splitter = new QSplitter(Qt::Vertical, Window);
        layout->addWidget(Splitter);
        Host = std::make_unique<TPlainHost>(new QPlainTextEdit);
        Splitter->addWidget(Host->Text);
        Panel = new TResultPanel(*Host, Splitter);
        Splitter->addWidget(Panel);
        Window->show();
        QVERIFY(QTest::qWaitForWindowExposed(Window));
    }

    void cleanup()
    {
        delete Window;
        Window = nullptr;
    }

    // Space marks the focused row and moves focus down. Row 0 is marked and focus goes to 1; Down
    // moves it to 2, and Space marks 2 and focuses 3. So rows 0 and 2 are marked and row 3 is
    // focused.
    void marksCopyAndFocusKeys()
    {
        Panel->AddResult(People(5));
        Panel->ShowPanel(true);
        TResultGrid *grid = Grid();
        QVERIFY(grid->hasFocus());
        QCOMPARE(grid->FocusedRow(), 0);
        TResultModel *model = grid->Model();

        Key(grid, Qt::Key_Space);
        QCOMPARE(grid->FocusedRow(), 1);
        Key(grid, Qt::Key_Down);
        Key(grid, Qt::Key_Space);
        QVERIFY(model->List().Selected(0) && model->List().Selected(2));
        QVERIFY(!model->List().Selected(1));
        QCOMPARE(model->data(model->index(3, 0), Qt::BackgroundRole).value<QColor>(),
                 QColor(204, 255, 255)); // the focused row
        QCOMPARE(model->data(model->index(0, 0), Qt::BackgroundRole).value<QColor>(),
                 QColor(255, 223, 255)); // a marked row

        // Ctrl+Alt+C copies the marked rows as semicolon-separated lines ending in CRLF. Rows 0
        // and 2 have even i, so their null amounts come out empty.
        Key(grid, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
        QTRY_COMPARE(QApplication::clipboard()->text(), QString("1;name 5;;\r\n3;name 3;;\r\n"));
        // Shift+Space leaves no row marked, so the next copy writes nothing and "kept" survives.
        // The test waits for !Busy so it checks only after the copy has ended.
        Key(grid, Qt::Key_Space, Qt::ShiftModifier);
        QApplication::clipboard()->setText("kept");
        Key(grid, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
        QTRY_VERIFY(!model->Busy());
        QCOMPARE(QApplication::clipboard()->text(), QString("kept"));
        // Ctrl+Space marks all five rows.
        Key(grid, Qt::Key_Space, Qt::ControlModifier);
        for (size_t i = 0; i < 5; ++i)
            QVERIFY(model->List().Selected(i));

        // Ctrl+PageDown focuses the last row (4), and two Rights reach the amount column. i=4 is
        // even, so Ctrl+C copies that null cell as "null".
        Key(grid, Qt::Key_PageDown, Qt::ControlModifier);
        QCOMPARE(grid->FocusedRow(), 4);
        Key(grid, Qt::Key_Right);
        Key(grid, Qt::Key_Right);
        Key(grid, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QString("null"));
        Key(grid, Qt::Key_PageUp, Qt::ControlModifier);
        QCOMPARE(grid->FocusedRow(), 0);
        QCOMPARE(Panel->GridStatus(), QString("Запись 1 из 5"));
    }

    void sortByHeaderClicksAndFilterThroughTheMenu()
    {
        Panel->AddResult(People(4));
        Panel->ShowPanel(true);
        TResultGrid *grid = Grid();
        QHeaderView *header = grid->horizontalHeader();
        // A width set by hand must survive the sort that follows.
        header->resizeSection(1, 123); // as a user drags it
        const QPoint amount(header->sectionViewportPosition(2) + 5, header->height() / 2);
        // The first click on amount sorts ascending with nulls first: null, null, 1, 3. The second
        // click reverses it.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, amount);
        QTRY_VERIFY(!grid->Model()->Busy());
        QCOMPARE(header->sectionSize(1), 123);
        QCOMPARE(Cell(grid, 0, 2), QString("null"));
        QCOMPARE(Cell(grid, 3, 2), QString("3"));
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, amount);
        QTRY_VERIFY(!grid->Model()->Busy());
        QCOMPARE(Cell(grid, 0, 2), QString("3"));
        QCOMPARE(Cell(grid, 3, 2), QString("null"));
        QVERIFY(Panel->GridStatus().endsWith("(sort by amount desc)"));

        // Filter on the focused NULL cell through the grid's menu, then reset.
        grid->FocusCell(3, 2);
        MenuAction(grid, "Фильтр по значению")->trigger();
        QTRY_COMPARE(grid->model()->rowCount(), 2);
        QCOMPARE(Panel->GridStatus(), QString("Запись 2 из 2 (фильтр) (sort by amount desc)"));
        // Removing the filter brings back all 4 rows and keeps focus on a null amount cell.
        MenuAction(grid, "Снять фильтр")->trigger();
        QCOMPARE(grid->model()->rowCount(), 4);
        QCOMPARE(Cell(grid, grid->FocusedRow(), 2), QString("null"));
    }

    void aSortShowsItRunsAndEscGivesItUp()
    {
        // 20000 rows make the sort still be running when it is checked right after the click.
        Panel->AddResult(People(20000));
        Panel->ShowPanel(true);
        TResultGrid *grid = Grid();
        grid->setFocus();
        QHeaderView *header = grid->horizontalHeader();
        const QPoint name(header->sectionViewportPosition(1) + 5, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, name);
        QVERIFY(grid->Model()->Busy());
        QCOMPARE(grid->viewport()->cursor().shape(), Qt::WaitCursor);
        QCOMPARE(Panel->GridStatus(), QString("Сортировка..."));
        // A second click while it runs is dropped, not queued.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, name);
        // Esc cancels the job at once: Busy ends and the cursor is restored. The 300 ms wait shows
        // that the cancelled sort is never applied later: the sort column stays -1 and rows keep
        // their original order.
        Key(grid, Qt::Key_Escape);
        QVERIFY(!grid->Model()->Busy());
        QCOMPARE(grid->viewport()->cursor().shape(), Qt::ArrowCursor);
        QTest::qWait(300);
        QCOMPARE(grid->Model()->SortColumn(), -1);
        QCOMPARE(Cell(grid, 0, 0), QString("1"));
        QCOMPARE(Panel->GridStatus(), QString("Запись 1 из 20000"));

        // Run to the end, an ascending sort by name puts "name 1" first.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, name);
        QTRY_VERIFY(!grid->Model()->Busy());
        QCOMPARE(Cell(grid, 0, 1), QString("name 1"));
        QCOMPARE(grid->viewport()->cursor().shape(), Qt::ArrowCursor);
    }

    void aGridShowsARunsFirstRowsAndTakesInTheRest()
    {
        std::shared_ptr<TResultList> list = People(3);
        // BeginFill before AddResult opens the grid while the list is still filling; the panel
        // shows itself without ShowPanel.
        list->BeginFill();
        Panel->AddResult(list);
        TResultGrid *grid = Grid();
        QVERIFY(Panel->isVisible());
        QCOMPARE(grid->model()->rowCount(), 3);
        // Sorting waits for the last row.
        QTest::mouseClick(grid->horizontalHeader()->viewport(), Qt::LeftButton, {},
                          QPoint(grid->horizontalHeader()->sectionViewportPosition(0) + 5, 5));
        // A header click on an unfinished result starts no sort job.
        QVERIFY(!grid->Model()->Busy());
        // 80-character names come after the grid first sized its columns. The width taken before
        // EndFill must grow after ResultDone, so columns are refitted when the result completes.
        const QByteArray wide(80, 'w');
        for (int i = 0; i < 500; ++i)
            list->AppendRow({TValue::Int64(4 + i), TValue::Text(wide.constData(), wide.size()),
                             TValue::Null()});
        QTRY_COMPARE(grid->model()->rowCount(), 503);
        const int narrow = grid->columnWidth(1);
        list->EndFill();
        Panel->ResultDone();
        // ResultDone takes in the rest synchronously, so no QTRY is needed.
        QCOMPARE(grid->model()->rowCount(), 503);
        QVERIFY(grid->columnWidth(1) > narrow);
        QVERIFY(grid->Model()->Complete());
    }

    void aBacklogOfRowsIsTakenInAtOnceAcrossTheBatchsGrids()
    {
        const auto fill = [](TResultList &AList, int ARows, const QByteArray &AText) {
            for (int i = 0; i < ARows; ++i)
                AList.AppendRow({TValue::Int64(i), TValue::Text(AText.constData(), AText.size()),
                                 TValue::Null()});
        };
        // People(3) plus backlog - 1 appended rows gives 2 + backlog = 100002 rows before the last
        // wide one.
        const int backlog = 100000;
        std::shared_ptr<TResultList> first = People(3);
        first->BeginFill();
        Panel->AddResult(first);
        TResultGrid *grid = Grid();
        grid->setFocus();
        fill(*first, backlog - 1, "short");
        // The next turn takes in every row that has arrived while the list still fills.
        QTRY_COMPARE(grid->model()->rowCount(), 2 + backlog);
        QVERIFY(!grid->Model()->Complete());
        QCOMPARE(Panel->GridStatus(), QString("Запись 1 из %1").arg(2 + backlog));

        // The batch's next result is complete before the first's last row is taken in.
        fill(*first, 1, QByteArray(30, 'w'));
        first->EndFill();
        std::shared_ptr<TResultList> second = People(2);
        second->BeginFill();
        Panel->AddResult(second);
        fill(*second, 5, "next");
        second->EndFill();
        // ResultDone completes both results of the batch: the first grid takes its final
        // 30-character row, and the second grid holds 2 + 5 = 7 rows.
        Panel->ResultDone();
        QVERIFY(grid->Model()->Complete());
        QCOMPARE(grid->model()->rowCount(), 3 + backlog);
        QCOMPARE(Panel->GridStatus(), QString("Запись 1 из %1 (таблица 1 из 2)").arg(3 + backlog));
        // Sized once the last row, the widest, was in.
        QVERIFY(grid->columnWidth(1) >= 30 * grid->fontMetrics().horizontalAdvance('O'));
        QVERIFY(Grid(1)->Model()->Complete());
        QCOMPARE(Grid(1)->model()->rowCount(), 7);
    }

    void searchRunsAsAJobBothWaysAndShowsAHiddenRowItFinds()
    {
        Panel->AddResult(People(3));
        Panel->ShowPanel(true);
        TResultGrid *grid = Grid();
        const auto search = [&](Qt::Key AKey, Qt::KeyboardModifiers AModifiers) {
            Key(grid, AKey, AModifiers);
            QTRY_VERIFY(!grid->Model()->Busy());
        };
        // The answer is queued before Ctrl+F because the dialog blocks until answered. "NAME"
        // finds "name 3" in row 0, column 1, so the match ignores case.
        AnswerNextDialog("NAME");
        search(Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(grid->FocusedRow(), 0);
        QCOMPARE(grid->FocusedColumn(), 1);
        // F3 searches forward from the focused row and Shift+F3 backward. From row 0 a backward
        // search finds nothing, shows a message box and leaves focus where it was.
        search(Qt::Key_F3, Qt::NoModifier);
        QCOMPARE(grid->FocusedRow(), 1);
        search(Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(grid->FocusedRow(), 0);
        QString shown;
        AnswerNextDialog(QString(), &shown);
        search(Qt::Key_F3, Qt::ShiftModifier);
        QTRY_COMPARE(shown, QString("Строка не найдена."));
        QCOMPARE(grid->FocusedRow(), 0);
        // Cancelling the dialog changes nothing.
        AnswerNextDialog(QString());
        search(Qt::Key_F, Qt::ControlModifier);
        search(Qt::Key_F3, Qt::NoModifier);
        QCOMPARE(grid->FocusedRow(), 1);

        // Under a filter that leaves the first row, the search shows it runs, Esc gives it
        // up, and the row it then finds is shown again.
        grid->FocusCell(0, 1);
        MenuAction(grid, "Фильтр по значению")->trigger();
        QTRY_COMPARE(grid->model()->rowCount(), 1);
        Key(grid, Qt::Key_F3);
        QVERIFY(grid->Model()->Busy());
        QCOMPARE(Panel->GridStatus(), QString("Поиск..."));
        Key(grid, Qt::Key_Escape);
        QVERIFY(!grid->Model()->Busy());
        QTest::qWait(200);
        QCOMPARE(grid->model()->rowCount(), 1);
        QCOMPARE(Panel->GridStatus(), QString("Запись 1 из 1 (фильтр)"));
        // The completed search finds "name 2", which the filter hid. The row is shown again beside
        // the filtered one, giving 2 rows with focus on it.
        search(Qt::Key_F3, Qt::NoModifier);
        QCOMPARE(grid->model()->rowCount(), 2);
        QCOMPARE(grid->FocusedRow(), 1);
        QCOMPARE(Cell(grid, 1, 1), QString("name 2"));
        QCOMPARE(Panel->GridStatus(), QString("Запись 2 из 2 (фильтр)"));
    }

    void layoutStacksControlsInOrder()
    {
        // Five controls in order: a 40-row grid, a message, a 3-row grid, a 20-line message and an
        // error. The whitespace-only message adds no box.
        Panel->AddResult(People(40));
        Panel->PrintMsg("between", false);
        Panel->AddResult(People(3));
        QStringList lines;
        for (int i = 0; i < 20; ++i)
            lines << QString("line %1").arg(i);
        Panel->PrintMsg(lines.join('\n'), false);
        Panel->PrintMsg("  \n ", false); // blank: no box
        Panel->PrintMsg("failed", true);
        Panel->ShowPanel(true);
        const std::vector<QWidget *> controls = Panel->CompList();
        QCOMPARE(controls.size(), size_t(5));
        QVERIFY(qobject_cast<TResultGrid *>(controls[0]));
        QVERIFY(qobject_cast<QPlainTextEdit *>(controls[1]));
        QVERIFY(qobject_cast<TResultGrid *>(controls[2]));
        auto *lines_ = qobject_cast<QPlainTextEdit *>(controls[3]);
        auto *failed = qobject_cast<QPlainTextEdit *>(controls[4]);
        QVERIFY(lines_ && lines_->toPlainText().contains("line 19"));
        QCOMPARE(failed->toPlainText(), QString("failed"));
        QCOMPARE(failed->palette().color(QPalette::Text), QColor(255, 0, 0));
        // A grid is only as high as 16 rows even when it has more, and as high as its rows when it
        // has fewer.
        QCOMPARE(Grid(0)->height(), Grid(0)->HeightFor(16));
        QCOMPARE(Grid(1)->height(), Grid(1)->HeightFor(3));
        QCOMPARE(lines_->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        // A long box shows its first line, also once it has been laid out and painted.
        QVERIFY(QTest::qWaitForWindowExposed(lines_));
        QApplication::processEvents();
        QVERIFY(lines_->verticalScrollBar()->maximum() > 0);
        QCOMPARE(lines_->verticalScrollBar()->value(), 0);
        QCOMPARE(lines_->cursorForPosition(QPoint(5, 5)).blockNumber(), 0);
        // A one-line box never scrolls, while a long box scrolls as needed and starts at its first
        // line.
        QCOMPARE(failed->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // 17 lines high (16 and one) against 2 for a one-line box.
        QCOMPARE(lines_->height() - failed->height(), 15 * failed->fontMetrics().lineSpacing());
        for (size_t i = 1; i < controls.size(); ++i)
            QVERIFY(controls[i - 1]->y() < controls[i]->y());
        // The panel takes at most two thirds of the window (plus a few pixels), so five controls
        // overflow and its own scroll area shows a scroll bar.
        QVERIFY(Panel->PanelHeight() <= 2 * Window->height() / 3 + 4);
        QApplication::processEvents();
        QVERIFY(Panel->findChild<QScrollArea *>()->verticalScrollBar()->isVisible());

        // Ctrl+Alt+click removes one result; the last one left fills the panel.
        const auto remove = [](QWidget *AControl) {
            auto *area = qobject_cast<QAbstractScrollArea *>(AControl);
            QTest::mouseClick(area->viewport(), Qt::LeftButton,
                              Qt::ControlModifier | Qt::AltModifier, QPoint(5, 5));
        };
        // Removing grid 0 and the three message boxes leaves the second grid, which is now Grid(0)
        // and grows to the height of its parent.
        for (QWidget *control : {controls[0], controls[1], controls[3], controls[4]})
            remove(control);
        QCOMPARE(Panel->CompList().size(), size_t(1));
        QTRY_COMPARE(Grid(0)->height(), Panel->CompList()[0]->parentWidget()->height());
        // Removing the last control hides the panel and deletes the grid later, so the QPointer
        // becomes null only after events run.
        QPointer<TResultGrid> last = Grid(0);
        QTest::mouseClick(last->viewport(), Qt::LeftButton, Qt::ControlModifier | Qt::AltModifier,
                          QPoint(5, 5));
        QVERIFY(Panel->isHidden());
        QTRY_VERIFY(!last);
    }

    // One control fills the panel and scrolls by itself: the panel's own scroll bar
    // never shows beside it, however small the control.
    void singleControlNeedsNoPanelScrollBar_data()
    {
        // A rows value of -1 means a message of `lines` lines instead of a grid.
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("lines");
        QTest::newRow("empty grid") << 0 << 0;
        QTest::newRow("one row") << 1 << 0;
        QTest::newRow("many rows") << 2000 << 0;
        QTest::newRow("one message line") << -1 << 1;
        QTest::newRow("long message") << -1 << 200;
    }
    void singleControlNeedsNoPanelScrollBar()
    {
        QFETCH(int, rows);
        QFETCH(int, lines);
        if (rows >= 0)
            Panel->AddResult(People(rows));
        else
            Panel->PrintMsg(QStringList(lines, "message").join('\n'), false);
        Panel->ShowPanel(true);
        QApplication::processEvents();
        auto *scroll = Panel->findChild<QScrollArea *>();
        QVERIFY(!scroll->verticalScrollBar()->isVisible());
        QWidget *control = Panel->CompList().front();
        QCOMPARE(control->height(), scroll->viewport()->height());
    }

    // Rows are as high as the cell font's text and a small margin, for small fonts
    // too (not the style's own minimum), and follow a change of the settings.
    void rowHeightsFollowTheCellFont()
    {
        Panel->AddResult(People(3));
        Panel->ShowPanel(true);
        TResultGrid *grid = Grid();
        // Sizes go up then down to 6 pt, so the row height must follow a smaller font too. Each
        // must land within text + 2 to text + 6 pixels.
        for (const int size : {8, 16, 6}) {
            Host->AppSettings.FontDataSize = size;
            grid->ApplySettings();
            const int text = QFontMetrics(grid->font()).height();
            QVERIFY2(
                grid->rowHeight() >= text + 2 && grid->rowHeight() <= text + 6,
                qPrintable(
                    QString("%1 pt: row %2, text %3").arg(size).arg(grid->rowHeight()).arg(text)));
        }
    }

    void headerMenuAndTypeLabel()
    {
        std::vector<db::TField> fields;
        // 85 columns named c00 to c84; column 0 is then replaced by a numeric "n" with precision
        // 18 and scale 2.
        for (int i = 0; i < 85; ++i)
            fields.push_back(Field(QString("c%1").arg(i, 2, 10, QChar('0')), db::adVarWChar));
        fields[0] = Field("n", db::adNumeric);
        fields[0].Precision = 18;
        fields[0].NumericScale = 2;
        auto list = std::make_unique<TResultList>(fields);
        list->AppendRow({TValue::Decimal("1.50", 4)});
        Panel->AddResult(std::move(list));
        Panel->ShowPanel(true);
        TResultGrid *grid = Grid();
        QHeaderView *header = grid->horizontalHeader();
        // Emitting the signal directly opens the header menu without a real right click; the menu
        // is found by its first caption.
        emit header->customContextMenuRequested(QPoint(header->sectionViewportPosition(0) + 3, 3));
        QMenu *menu = nullptr;
        for (QMenu *m : grid->findChildren<QMenu *>())
            if (m->actions().value(0) && m->actions()[0]->text() == "Копировать")
                menu = m;
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        // The first action copies the caption of the column under the click, "n".
        menu->actions()[0]->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QString("n"));
        int separators = 0;
        for (QAction *action : menu->actions())
            separators += action->isSeparator();
        QCOMPARE(separators, 2);
        // 88 actions: one copy action, 85 column captions and 2 separators. Captions are sorted,
        // so c01 to c84 come first and "n" last. Action 0 and c01 to c39 fill the first menu
        // column (40 entries), c40 to c79 the second, and c80 to c84 with "n" the third.
        QCOMPARE(menu->actions().size(), 1 + 85 + 2);
        // The 40th and the 80th column captions start new menu columns.
        QCOMPARE(menu->actions()[39]->text(), QString("c39"));
        QVERIFY(menu->actions()[40]->isSeparator());
        QCOMPARE(menu->actions()[41]->text(), QString("c40"));
        menu->close();
        menu->actions().last()->trigger(); // "n" sorts last: focus that column
        QCOMPARE(grid->FocusedColumn(), 0);

        // Hovering a header shows the field type with precision.scale; any key then removes the
        // hint.
        QTest::mouseMove(header->viewport(), QPoint(header->sectionViewportPosition(0) + 3, 3));
        QVERIFY(Panel->stHint());
        QCOMPARE(Panel->stHint()->text(), QString("Numeric [18.2]"));
        Key(grid, Qt::Key_Down);
        QVERIFY(!Panel->stHint());
    }
};

QTEST_MAIN(ResultPanelTest)
#include "result_panel_uitest.moc"
