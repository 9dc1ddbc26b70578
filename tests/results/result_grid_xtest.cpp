// The pointer over a result grid's header, on a real X server: the column type label
// must never come between the pointer and the header.

#include "plain_host.h"
#include "results/result_grid.h"
#include "results/result_list.h"
#include "results/result_model.h"
#include "results/result_panel.h"

#include <QHeaderView>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QVBoxLayout>
#include <QtTest>

namespace
{
// Builds a TField with only name, type and defined size set; every other member keeps its default.
db::TField Field(const QString &AName, int AType, int ASize)
{
    db::TField field;
    field.Name = AName;
    field.Type = AType;
    field.DefinedSize = ASize;
    return field;
}
} // namespace

class ResultGridXTest : public QObject
{
    Q_OBJECT

private slots:
    void hoverAcrossTheHeaderAndClickEveryCaption()
    {
        QWidget window;
        window.resize(900, 600);
        auto *layout = new QVBoxLayout(&window);
        auto *splitter = new QSplitter(Qt::Vertical, &window);
        layout->addWidget(splitter);
        TPlainHost host(new QPlainTextEdit);
        splitter->addWidget(host.Text);
        auto *panel = new TResultPanel(host, splitter);
        splitter->addWidget(panel);

        // Narrow columns with long type descriptions: a label wider than its column
        // would lie over the next captions if it were put on the header.
        auto list = std::make_unique<TResultList>(std::vector<db::TField>{
            Field("a", db::adInteger, 4), Field("b", db::adVarWChar, 12345),
            Field("c", db::adDouble, 8), Field("long_name", db::adVarWChar, 50),
            Field("e", db::adBigInt, 8)});
        for (int i = 0; i < 6; ++i)
            list->AppendRow({db::TValue::Int64(i), db::TValue::Text("x", 1),
                             db::TValue::Double(6 - i), db::TValue::Text("y", 1),
                             db::TValue::Int64(i % 2)});
        panel->AddResult(std::move(list));
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        panel->ShowPanel(true);
        TResultGrid *grid = panel->Grids().value(0);
        QVERIFY(grid);
        QHeaderView *header = grid->horizontalHeader();
        // Every column is made 24 pixels wide, narrower than the type labels, so a label put on
        // the header would cover neighbouring captions.
        for (int column = 0; column < header->count(); ++column)
            grid->setColumnWidth(column, 24);
        // QTRY_VERIFY retries, since the header is laid out and shown through queued events.
        QTRY_VERIFY(header->isVisible());
        QWindow *handle = window.windowHandle();
        // QTest mouse calls on a QWindow take window coordinates, so each header viewport point is
        // mapped to the top-level widget first.
        const auto inWindow = [&](const QPoint &AHeaderPoint) {
            return header->viewport()->mapTo(&window, AHeaderPoint);
        };
        const QRect headerRect(header->viewport()->mapTo(&window, QPoint(0, 0)),
                               header->viewport()->size());

        // Moves stay on the header's middle row and step three pixels at a time across its full
        // length, crossing every section.
        const int y = header->height() / 2;
        int hints = 0;
        for (int x = 1; x < header->length(); x += 3) {
            QTest::mouseMove(handle, inWindow(QPoint(x, y)));
            // Events are processed after each move so the panel has reacted to the hover before
            // the hint is checked.
            QApplication::processEvents();
            // stHint is null while no hint is shown; each shown hint must lie outside the header,
            // let mouse events through and start no higher than the grid's viewport.
            if (QLabel *hint = panel->stHint()) {
                ++hints;
                const QRect hintRect(hint->mapTo(&window, QPoint(0, 0)), hint->size());
                QVERIFY(!hintRect.intersects(headerRect));
                QVERIFY(hint->testAttribute(Qt::WA_TransparentForMouseEvents));
                QVERIFY(hint->y() >= grid->viewport()->y());
            }
        }
        // At least one hint must have appeared, or the checks in the loop never ran.
        QVERIFY(hints > 0);

        for (int column = 0; column < header->count(); ++column) {
            // Four pixels into each section lands on its caption rather than on the section's
            // edge.
            const QPoint caption(header->sectionViewportPosition(column) + 4, y);
            QTest::mouseMove(handle, inWindow(caption));
            QTest::mouseClick(handle, Qt::LeftButton, {}, inWindow(caption));
            // QTRY_COMPARE retries because the sort may finish after the click returns; each first
            // click must sort that column ascending.
            QTRY_COMPARE(grid->Model()->SortColumn(), column);
            QVERIFY(!grid->Model()->SortDescending());
        }
    }
};

QTEST_MAIN(ResultGridXTest)
#include "result_grid_xtest.moc"
