// What a table view costs the window thread when a result's rows arrive: Qt's QTableView
// set up as a result grid once was (hidden row header of fixed-height rows), and the
// program's own grid view, each over a model that holds nothing, taking in rows in equal
// steps as a run hands them over. Each step is timed from the model's insert until the
// view has laid out and painted. Qt's row header keeps an entry per row and works out
// every row's position again after each insert, so there a step costs in proportion to
// all the rows so far; the program's view keeps nothing per row.
//
// With "busy", a second thread keeps the other processor busy as a fetch does. The
// header's new entries are faulted in page by page, and each such fault must then flush
// the address caches of that processor as well, by an interrupt.
//
// Usage: row_intake_bench [rows] [steps] [busy]   (default 10000000 rows in 40 steps)

#include "platform/grid_view.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTableView>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace
{

class TEmptyModel : public QAbstractTableModel
{
public:
    int rowCount(const QModelIndex &AParent) const override
    {
        return AParent.isValid() ? 0 : Rows;
    }
    int columnCount(const QModelIndex &AParent) const override { return AParent.isValid() ? 0 : 8; }
    QVariant data(const QModelIndex &AIndex, int ARole) const override
    {
        return ARole == Qt::DisplayRole ? QVariant(AIndex.row()) : QVariant();
    }
    void GrowTo(int ARows)
    {
        beginInsertRows({}, Rows, ARows - 1);
        Rows = ARows;
        endInsertRows();
    }

private:
    int Rows = 0;
};

// Grows a fresh model under AView in ASteps equal steps to ARows and prints the steps'
// times.
void Measure(QAbstractItemView &AView, const char *AName, int ARows, int ASteps, bool ABusy)
{
    TEmptyModel model;
    AView.setModel(&model);
    AView.resize(1000, 600);
    AView.show();
    QApplication::processEvents();

    std::vector<double> times;
    int longestRows = 0;
    double longest = 0;
    for (int step = 1; step <= ASteps; ++step) {
        QElapsedTimer clock;
        clock.start();
        model.GrowTo(static_cast<int>(static_cast<long long>(ARows) * step / ASteps));
        AView.viewport()->repaint(); // lays the rows out first, then paints
        QApplication::processEvents();
        times.push_back(clock.nsecsElapsed() / 1e6);
        if (times.back() > longest) {
            longest = times.back();
            longestRows = model.rowCount({});
        }
    }
    AView.setModel(nullptr);
    const double last = times.back();
    std::sort(times.begin(), times.end());
    double total = 0;
    for (double time : times)
        total += time;
    std::printf("row intake view=%s rows=%d steps=%d%s median_ms=%.1f longest_ms=%.1f "
                "longest_at_rows=%d last_ms=%.1f total_s=%.3f\n",
                AName, ARows, ASteps, ABusy ? " busy" : "", times[times.size() / 2], longest,
                longestRows, last, total / 1e3);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 10000000;
    const int steps = argc > 2 ? std::atoi(argv[2]) : 40;
    const bool busy = argc > 3 && std::strcmp(argv[3], "busy") == 0;
    std::atomic<bool> done{false};
    std::thread other([&] {
        for (volatile unsigned long turns = 0; busy && !done.load(std::memory_order_relaxed);)
            turns = turns + 1;
    });

    {
        QTableView table;
        table.verticalHeader()->hide();
        table.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        Measure(table, "qtableview", rows, steps, busy);
    }
    {
        platform::TGridView grid;
        Measure(grid, "grid", rows, steps, busy);
    }
    done = true;
    other.join();
    return 0;
}
