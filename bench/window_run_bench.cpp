// "select * from t" over rows of 8 mixed columns through the real main window and an
// editor, offscreen, as a user runs it: connect, open an editor, type the query, press
// Ctrl+E, and wait until the last row is in the grid, the grid has painted and the
// window thread is idle. Against the bare driver loop reading the same rows in the same
// run (interleaved rounds, best of each). Then, on the last result: Ctrl+End, a sort by
// a numeric and by a text column, each until painted and idle, with the memory they take;
// a filter by value and its reset; a search that walks every cell; a copy of marked rows.
//
//   window_run_bench sqlite [rows]      (default 1000000)
//   window_run_bench postgres [rows]    (after sourcing what start_test_postgres exports)

#include "connections/server.h"
#include "editor/edit_form.h"
#include "platform/code_editor.h"
#include "results/result_grid.h"
#include "results/result_list.h"
#include "results/result_model.h"
#include "results/result_panel.h"
#include "run_bench_support.h"
#include "shell/application.h"
#include "shell/main_form.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>

namespace
{

// Watches the window thread: the longest gap between two ticks of a 10 ms timer, the
// first paint of a grid with rows, and the moment the thread is about to wait for
// events with AReady true.
class TWindowProbe : public QObject
{
public:
    TWindowProbe()
    {
        Ticker.setTimerType(Qt::PreciseTimer);
        Ticker.setInterval(10);
        connect(&Ticker, &QTimer::timeout, this, [this] {
            const qint64 now = Clock.nsecsElapsed();
            const double cpu = ThreadCpuSeconds();
            MaxBusySeconds = std::max(MaxBusySeconds, cpu - LastTickCpuSeconds);
            LastTickCpuSeconds = cpu;
            if (now - LastTickNs > MaxGapNs) {
                MaxGapNs = now - LastTickNs;
                MaxGapEndNs = now;
            }
            LastTickNs = now;
        });
        qApp->installEventFilter(this);
    }

    struct TFigures {
        double Seconds = 0;
        double FirstScreenSeconds = 0;
        double ReadySeconds = 0; // when a grid painted with AReady holding
        double NoteSeconds = 0;  // when Note() was called last
        double MaxStallMs = 0;
        double MaxStallEndSeconds = 0; // when the longest stall ended
        // The most processor time the window thread took between two ticks: its own
        // share of a stall, the rest being the wait for a processor on a busy machine.
        double MaxBusyMs = 0;
        double CpuSeconds = 0; // the window thread's processor time for the whole step
    };

    // Does AAction, then runs the event loop until AReady holds, a grid has painted since
    // it holds, and the thread is idle.
    TFigures Measure(const std::function<void()> &AAction, const std::function<bool()> &AReady)
    {
        Ready = AReady;
        Painted = false;
        FirstScreenNs = -1;
        MaxGapNs = 0;
        MaxGapEndNs = 0;
        MaxBusySeconds = 0;
        const double cpuStart = ThreadCpuSeconds();
        LastTickCpuSeconds = cpuStart;
        Clock.start();
        LastTickNs = 0;
        Ticker.start();
        QEventLoop loop;
        ReadyNs = -1;
        const auto idle =
            connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                    this, [&] {
                        if (Painted && Ready())
                            loop.quit();
                    });
        AAction();
        loop.exec();
        TFigures figures;
        figures.Seconds = Clock.nsecsElapsed() / 1e9;
        figures.FirstScreenSeconds = FirstScreenNs < 0 ? figures.Seconds : FirstScreenNs / 1e9;
        figures.ReadySeconds = ReadyNs / 1e9;
        figures.NoteSeconds = NoteNs / 1e9;
        figures.MaxStallMs = MaxGapNs / 1e6;
        figures.MaxStallEndSeconds = MaxGapEndNs / 1e9;
        figures.MaxBusyMs = std::max(MaxBusySeconds, ThreadCpuSeconds() - LastTickCpuSeconds) * 1e3;
        figures.CpuSeconds = ThreadCpuSeconds() - cpuStart;
        if (Clock.nsecsElapsed() - LastTickNs > MaxGapNs) {
            figures.MaxStallMs = (Clock.nsecsElapsed() - LastTickNs) / 1e6;
            figures.MaxStallEndSeconds = figures.Seconds;
        }
        Ticker.stop();
        disconnect(idle);
        Ready = {};
        return figures;
    }

    void Note() { NoteNs = Clock.nsecsElapsed(); }

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        if (Ready && AEvent->type() == QEvent::Paint) {
            auto *grid = qobject_cast<TResultGrid *>(AWatched->parent());
            if (grid && AWatched == grid->viewport() && grid->model()->rowCount() > 0) {
                if (FirstScreenNs < 0)
                    FirstScreenNs = Clock.nsecsElapsed();
                if (Ready() && !Painted) {
                    Painted = true;
                    ReadyNs = Clock.nsecsElapsed();
                }
            }
        }
        return false;
    }

private:
    QElapsedTimer Clock;
    QTimer Ticker;
    qint64 LastTickNs = 0;
    qint64 MaxGapNs = 0;
    qint64 MaxGapEndNs = 0;
    double LastTickCpuSeconds = 0;
    double MaxBusySeconds = 0;
    qint64 FirstScreenNs = -1;
    qint64 ReadyNs = -1;
    qint64 NoteNs = -1;
    bool Painted = false;
    std::function<bool()> Ready;
};

double Mb(size_t ABytes)
{
    return double(ABytes) / 1048576.0;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    // The main window reads and writes the user's settings and connections: keep them here.
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        qputenv(name, dir.filePath(name).toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    const QString kind = argc > 1 ? QString::fromUtf8(argv[1]) : QStringLiteral("sqlite");
    const long long rows = argc > 2 ? std::atoll(argv[2]) : 1000000;
    const bool postgres = kind == QLatin1String("postgres");
    if (postgres && !HasTestPostgres()) {
        std::fprintf(stderr, "no PostgreSQL server: source what start_test_postgres exports\n");
        return 1;
    }

    const QByteArray path = dir.filePath("bench.db").toUtf8();
    const QByteArray database = "kestrova_window_bench";
    QString connectionString;
    if (postgres) {
        MakePgTable(database, rows);
        connectionString = PgConnectionString(database);
    } else {
        MakeSqliteTable(path, rows);
        connectionString = "Provider=SQLite;Data Source=" + QString::fromUtf8(path);
    }
    const auto rawLoop = [&](size_t &ARows) {
        double cpu = 0;
        return postgres ? PgRawLoop(PgConninfo(database), ARows)
                        : SqliteRawLoop(path, ARows, cpu);
    };

    auto *form = new TMainForm;
    form->show();
    // The sign-in a user gives with the connection; an open takes it over the string's.
    const QString login = postgres ? QString::fromUtf8(PgEnv("KESTROVA_TEST_PGUSER")) : QString();
    const QString password =
        postgres ? QString::fromUtf8(PgEnv("KESTROVA_TEST_PGPASSWORD")) : QString();
    TServer *server = form->NewServer(QStringLiteral("bench"), connectionString, login, password);
    form->SetFocusedNode(form->NodeOf(server));
    form->actConnectExecute();
    form->actNewEditorExecute();
    TEditForm *editor = form->Editors(server).value(0);
    if (server->State() != stConnected || !editor) {
        std::fprintf(stderr, "could not connect\n");
        return 1;
    }
    if (!QTest::qWaitFor([&] { return !server->InLoading(); }, 30000))
        std::fprintf(stderr, "the catalogue is still loading\n");
    editor->Editor->SetText(QStringLiteral("select * from t"));
    editor->Editor->SetFocusToText();
    TResultPanel *panel = editor->Results;
    TWindowProbe probe;
    QObject::connect(panel, &TResultPanel::RunStateChanged, &probe, [&] {
        if (!editor->Process())
            probe.Note();
    });
    const auto lastGrid = [&]() -> TResultGrid * {
        return !editor->Process() && !panel->Grids().isEmpty() ? panel->Grids().value(0) : nullptr;
    };
    const auto ctrlE = [&] {
        QTest::keyClick(editor->Editor->TextWidget(), Qt::Key_E, Qt::ControlModifier);
    };

    const size_t before = ResidentBytes("VmRSS:");
    ResetPeakResident();
    const int rounds = rows > 2000000 ? 3 : Rounds;
    double ours = 1e9, raw = 1e9, firstScreen = 1e9, maxStall = 0, maxBusy = 0;
    size_t fetched = 0, peak = 0;
    for (int round = 0; round < rounds; ++round) {
        size_t rawRows = 0;
        const double rawSeconds = rawLoop(rawRows);
        raw = std::min(raw, rawSeconds);
        const TWindowProbe::TFigures run = probe.Measure(ctrlE, [&] {
            const TResultGrid *grid = lastGrid();
            return grid && grid->Model()->Complete();
        });
        if (round == 0)
            peak = ResidentBytes("VmHWM:");
        TResultGrid *grid = lastGrid();
        fetched = grid ? size_t(grid->Model()->TotalRows()) : 0;
        if (fetched != rawRows) {
            std::fprintf(stderr, "rows differ: %zu in the grid, %zu read raw\n", fetched, rawRows);
            return 1;
        }
        std::fprintf(stderr,
                     "round %d: window %.3f s (first screen %.3f s, run over %.3f s, painted %.3f "
                     "s, longest stall %.0f ms ending at %.3f s, window thread busy %.0f ms at most and "
                     "%.3f s in all), raw %.3f s\n",
                     round, run.Seconds, run.FirstScreenSeconds, run.NoteSeconds,
                     run.ReadySeconds, run.MaxStallMs, run.MaxStallEndSeconds, run.MaxBusyMs,
                     run.CpuSeconds, rawSeconds);
        ours = std::min(ours, run.Seconds);
        firstScreen = std::min(firstScreen, run.FirstScreenSeconds);
        maxStall = std::max(maxStall, run.MaxStallMs);
        maxBusy = std::max(maxBusy, run.MaxBusyMs);
    }
    TResultGrid *grid = lastGrid();
    TResultModel *model = grid->Model();
    const TResultList &list = model->List();
    const double values = double(fetched) * list.ColumnCount();
    std::fprintf(stderr, "memory: %.1f MB before, %.1f MB at the first run's peak\n", Mb(before),
                 Mb(peak));

    // Ctrl+End: the last row at once.
    grid->setFocus();
    const TWindowProbe::TFigures end = probe.Measure(
        [&] { QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier); },
        [&] { return grid->FocusedRow() == model->rowCount() - 1; });
    // A header click sorts; the sort is over when the model says so.
    const auto sortBy = [&](int AColumn, const char *AName) {
        QHeaderView *header = grid->horizontalHeader();
        const QPoint point(header->sectionViewportPosition(AColumn) + 5, header->height() / 2);
        const size_t resident = ResidentBytes("VmRSS:");
        ResetPeakResident();
        const TWindowProbe::TFigures sort = probe.Measure(
            [&] { QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, point); },
            [&] { return model->SortColumn() == AColumn && !model->Busy(); });
        const size_t sortPeak = ResidentBytes("VmHWM:");
        std::printf("window sort %s rows=%zu column=%s sort_s=%.3f sort_peak_mb=%.1f "
                    "max_stall_ms=%.0f max_busy_ms=%.0f\n",
                    qPrintable(kind), fetched, AName, sort.Seconds,
                    Mb(sortPeak > resident ? sortPeak - resident : 0), sort.MaxStallMs,
                    sort.MaxBusyMs);
    };
    sortBy(2, "price");
    sortBy(3, "name");

    // The grid's menu: a filter by the focused value of the short code (about a
    // hundredth of the rows stay), and back to all rows.
    const auto filterStep = [&](const char *AStep, const std::function<void()> &AClick,
                                bool AFiltered) {
        const TWindowProbe::TFigures step = probe.Measure(
            AClick, [&] { return model->IsFiltered() == AFiltered && !model->Busy(); });
        std::printf("window %s %s rows=%zu shown=%d seconds=%.3f max_stall_ms=%.0f "
                    "max_busy_ms=%.0f\n",
                    AStep, qPrintable(kind), fetched, model->rowCount(), step.Seconds,
                    step.MaxStallMs, step.MaxBusyMs);
    };
    grid->FocusCell(model->rowCount() / 2, 7);
    filterStep(
        "filter", [&] { grid->mnVTFilterClick(); }, true);
    filterStep(
        "reset_filter", [&] { grid->mnVTResetFilterClick(); }, false);

    // A search from the first cell for the last row's name (no other cell holds it), over
    // every cell between.
    const int last = model->rowCount() - 1;
    const QString lastName = model->data(model->index(last, 3), Qt::DisplayRole).toString();
    grid->FocusCell(0, 0);
    const TWindowProbe::TFigures find =
        probe.Measure([&] { grid->FindText(lastName, false); },
                      [&] { return !model->Busy() && grid->FocusedRow() == last; });
    std::printf("window find %s rows=%zu seconds=%.3f max_stall_ms=%.0f max_busy_ms=%.0f\n",
                qPrintable(kind), fetched, find.Seconds, find.MaxStallMs, find.MaxBusyMs);

    // Every hundredth row marked, and Ctrl+Alt+C: the marked rows are looked for among
    // all rows.
    size_t marked = 0;
    for (size_t row = 0; row < fetched; row += 100, ++marked)
        model->List().SetSelected(row, true);
    QApplication::clipboard()->clear();
    // Nothing on screen changes when the copy ends: a paint is asked for then, so that
    // the step ends as the others do.
    const auto repaint = QObject::connect(model, &TResultModel::JobEnded, grid->viewport(),
                                          qOverload<>(&QWidget::update));
    const TWindowProbe::TFigures copy = probe.Measure(
        [&] { QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier); },
        [&] { return !model->Busy() && !QApplication::clipboard()->text().isEmpty(); });
    QObject::disconnect(repaint);
    std::printf("window copy_marked %s rows=%zu marked=%zu seconds=%.3f max_stall_ms=%.0f "
                "max_busy_ms=%.0f\n",
                qPrintable(kind), fetched, marked, copy.Seconds, copy.MaxStallMs, copy.MaxBusyMs);

    std::fprintf(stderr, "result list: %.1f MB, %.1f bytes per value\n", Mb(list.BytesUsed()),
                 double(list.BytesUsed()) / values);
    std::printf("window run %s rows=%zu ours_s=%.3f raw_s=%.3f ratio=%.2f first_screen_s=%.3f "
                "max_stall_ms=%.0f max_busy_ms=%.0f ctrl_end_s=%.3f bytes_per_value=%.1f",
                qPrintable(kind), fetched, ours, raw, ours / raw, firstScreen, maxStall, maxBusy,
                end.Seconds, double(list.BytesUsed()) / values);
    if (postgres)
        std::printf(" peak_mb=%.0f", Mb(peak));
    std::printf("\n");
    delete form;
    return 0;
}
