/*
 * Checks TGridView over a model that computes each cell from its place. The view must ask the
 * model only about rows on screen, measure scrolling in rows, move the current cell by keys in the
 * order columns are shown, and map clicks to cells. TCountingModel records the lowest and highest
 * row that data() was asked about; Forget resets that range before a repaint, so a test sees
 * exactly which rows the paint touched. Every test gets a fresh 400x300 view with 20-pixel rows
 * over an empty model.
 */
#include "platform/grid_view.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QtTest>
#include <algorithm>

using platform::TGridView;

namespace
{

// Holds nothing: a cell's text is its place. Remembers the rows it was asked about.
class TCountingModel : public QAbstractTableModel
{
public:
    // Flat table: an index with a parent has no rows or columns.
    int rowCount(const QModelIndex &AParent) const override { return AParent.isValid() ? 0 : Rows; }
    int columnCount(const QModelIndex &AParent) const override { return AParent.isValid() ? 0 : 5; }
    QVariant data(const QModelIndex &AIndex, int ARole) const override
    {
        // Recorded for every call and every role, so even a role the model answers with nothing
        // widens the range. The fields are mutable because data() is const.
        AskedFrom = std::min(AskedFrom, AIndex.row());
        AskedTo = std::max(AskedTo, AIndex.row());
        if (ARole != Qt::DisplayRole)
            return {};
        return QStringLiteral("%1:%2").arg(AIndex.row()).arg(AIndex.column());
    }
    // Announces rows Rows through ARows - 1 as inserted, so the view sees growth rather than a
    // reset. ARows must be larger than Rows.
    void GrowTo(int ARows)
    {
        beginInsertRows({}, Rows, ARows - 1);
        Rows = ARows;
        endInsertRows();
    }
    void Clear()
    {
        beginResetModel();
        Rows = 0;
        endResetModel();
    }
    // INT_MAX and -1 are chosen so the first data() call sets both bounds.
    void Forget()
    {
        AskedFrom = INT_MAX;
        AskedTo = -1;
    }

    int Rows = 0;
    mutable int AskedFrom = INT_MAX;
    mutable int AskedTo = -1;
};

} // namespace

class TGridViewTest : public QObject
{
    Q_OBJECT

    TCountingModel *Model = nullptr;
    TGridView *View = nullptr;

    void Key(Qt::Key AKey, Qt::KeyboardModifiers AModifiers = {})
    {
        QTest::keyClick(View, AKey, AModifiers);
    }
    // The current cell's display text, "row:column".
    QString Current() const { return View->currentIndex().data().toString(); }
    // True only when the cell's whole rect lies inside the viewport.
    bool Shown(const QModelIndex &AIndex) const
    {
        return View->viewport()->rect().contains(View->visualRect(AIndex));
    }

private slots:
    void init()
    {
        Model = new TCountingModel;
        View = new TGridView;
        View->setModel(Model);
        View->setRowHeight(20);
        View->resize(400, 300);
        View->show();
        QVERIFY(QTest::qWaitForWindowExposed(View));
        View->setFocus();
    }
    void cleanup()
    {
        delete View;
        delete Model;
    }

    // Ten million rows come in, are scrolled through and painted: the model is asked
    // only about the rows on screen, and the scroll range follows the rows.
    void millionsOfRowsCostOnlyTheRowsOnScreen()
    {
        Model->GrowTo(10000000);
        QApplication::processEvents();
        Model->Forget();
        View->viewport()->repaint();
        // full is the number of whole rows that fit. If the viewport were 280 pixels high, it
        // would be 14, giving a scroll maximum of 9999986 and a page step of 14, both counted in
        // rows.
        const int full = View->viewport()->height() / 20;
        QCOMPARE(Model->AskedFrom, 0);
        QVERIFY(Model->AskedTo <= full);
        QCOMPARE(View->verticalScrollBar()->maximum(), 10000000 - full);
        QCOMPARE(View->verticalScrollBar()->pageStep(), full);
        // Typing is no search through the rows.
        QTest::keyClicks(View, QStringLiteral("99"));
        QVERIFY(Model->AskedTo <= full);

        // Down first makes (0,0) current, since nothing is current yet. Ctrl+End then goes to the
        // last row's last column.
        Key(Qt::Key_Down);
        Key(Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(Current(), QStringLiteral("9999999:4"));
        QVERIFY(Shown(View->currentIndex()));
        Model->Forget();
        View->viewport()->repaint();
        QVERIFY(Model->AskedFrom >= 10000000 - full - 1);

        Model->GrowTo(10000100);
        QApplication::processEvents();
        QCOMPARE(View->verticalScrollBar()->maximum(), 10000100 - full);
        // One selection range covers all 10000100 x 5 cells. The test checks a cell inside it
        // rather than every cell.
        View->selectionModel()->select(
            QItemSelection(Model->index(0, 0), Model->index(10000099, 4)),
            QItemSelectionModel::Select);
        QVERIFY(View->selectionModel()->isSelected(Model->index(9999999, 4)));
    }

    // The keys move as in any table, by the columns in the order shown.
    void keysMoveThroughTheCellsAsShown_data()
    {
        QTest::addColumn<QString>("columns");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QString>("cell");
        const int ctrl = Qt::ControlModifier;
        // Keys are ints with modifiers or-ed in, split apart again by the mask in the test. PAGE
        // stands for the number of whole rows on screen and is filled in after the keys run.
        QTest::newRow("first cell") << "" << QList<int>{Qt::Key_Down} << "0:0";
        QTest::newRow("down, right")
            << "" << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Right} << "1:1";
        QTest::newRow("end of the row") << "" << QList<int>{Qt::Key_Down, Qt::Key_End} << "0:4";
        // Shown as 0 1 3 2 4.
        QTest::newRow("moved column")
            << "move" << QList<int>{Qt::Key_Down, Qt::Key_Right, Qt::Key_Right} << "0:3";
        // End reaches shown column 4, and Left goes to the column shown before it, model column 2.
        QTest::newRow("moved last column")
            << "move" << QList<int>{Qt::Key_Down, Qt::Key_End, Qt::Key_Left} << "0:2";
        // The hidden column 3 is skipped, so Left from 4 lands on 2.
        QTest::newRow("hidden column")
            << "hide" << QList<int>{Qt::Key_Down, Qt::Key_End, Qt::Key_Left} << "0:2";
        QTest::newRow("page down") << "" << QList<int>{Qt::Key_Down, Qt::Key_PageDown} << "PAGE:0";
        // Ctrl+End reaches 999:4, and neither PageDown nor Down moves past the last row.
        QTest::newRow("past the last row")
            << ""
            << QList<int>{Qt::Key_Down, int(Qt::Key_End) | ctrl, Qt::Key_PageDown, Qt::Key_Down}
            << "999:4";
        QTest::newRow("back to the start")
            << "" << QList<int>{Qt::Key_Down, Qt::Key_PageDown, int(Qt::Key_Home) | ctrl} << "0:0";
    }
    void keysMoveThroughTheCellsAsShown()
    {
        QFETCH(QString, columns);
        QFETCH(QList<int>, keys);
        QFETCH(QString, cell);
        Model->GrowTo(1000);
        QApplication::processEvents();
        if (columns == QLatin1String("move"))
            View->horizontalHeader()->moveSection(3, 2);
        if (columns == QLatin1String("hide"))
            View->horizontalHeader()->hideSection(3);
        for (const int key : keys)
            Key(Qt::Key(key & ~Qt::KeyboardModifierMask),
                Qt::KeyboardModifiers(key & Qt::KeyboardModifierMask));
        cell.replace(QStringLiteral("PAGE"), QString::number(View->viewport()->height() / 20));
        QCOMPARE(Current(), cell);
        QVERIFY(Shown(View->currentIndex()));
    }

    // A click takes the cell under the pointer, also scrolled down and across.
    void clicksFindTheCellUnderThePointer()
    {
        Model->GrowTo(1000);
        for (int column = 0; column < 5; ++column)
            View->setColumnWidth(column, 150);
        QApplication::processEvents();
        View->scrollTo(Model->index(500, 3), QAbstractItemView::PositionAtTop);
        QCOMPARE(View->verticalScrollBar()->value(), 500);
        QVERIFY(View->horizontalScrollBar()->value() > 0);
        QCOMPARE(View->horizontalHeader()->offset(), View->horizontalScrollBar()->value());
        // The lines between the rows run on under a column cut by the left edge.
        const QImage shown = View->viewport()->grab().toImage();
        // (5, 19) is the last pixel row of the first row shown, where the grey grid line must be
        // drawn even in a column cut by the left edge.
        QCOMPARE(QColor(shown.pixel(5, 20 - 1)), QColor(0xc0c0c0));
        const QModelIndex target = Model->index(502, 3);
        QVERIFY(Shown(target));
        QCOMPARE(View->indexAt(View->visualRect(target).center()), target);
        QTest::mouseClick(View->viewport(), Qt::LeftButton, {}, View->visualRect(target).center());
        QCOMPARE(View->currentIndex(), target);
        QVERIFY(View->selectionModel()->isSelected(target));
        // Emptied, it has no cells and nothing to scroll.
        Model->Clear();
        QVERIFY(!View->indexAt(QPoint(10, 10)).isValid());
        QTRY_COMPARE(View->verticalScrollBar()->maximum(), 0);
    }
};

QTEST_MAIN(TGridViewTest)
#include "grid_view_uitest.moc"
