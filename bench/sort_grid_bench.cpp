// Shows a grid of 1,000,000 rows of 8 mixed columns, then sorts it by a numeric and by a
// text column: the numeric sort against std::sort of the same values in a plain vector.

#include "../tests/results/plain_host.h"
#include "results/result_grid.h"
#include "results/result_list.h"
#include "results/result_model.h"
#include "results/result_panel.h"
#include "run_bench_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSplitter>
#include <algorithm>
#include <cstdio>
#include <random>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    // A fixed seed gives the same prices and names on every run, so the timings compare like with
    // like.
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> prices(-1e6, 1e6);
    static const char *words[] = {"alpha", "Bravo", "charlie", "Delta",   "echo", "Foxtrot",
                                  "golf",  "Hotel", "india",   "Juliett", "kilo", "Lima"};
    auto list = std::make_unique<TResultList>(std::vector<db::TField>{
        Field("id", db::adInteger), Field("price", db::adDouble), Field("name", db::adVarWChar),
        Field("qty", db::adBigInt), Field("made", db::adDBDate), Field("code", db::adVarChar),
        Field("amount", db::adNumeric), Field("flag", db::adBoolean)});
    std::vector<double> plain;
    plain.reserve(rows);
    for (int i = 0; i < rows; ++i) {
        const double price = prices(random);
        // The vector holds exactly the prices stored in column 1, so std::sort on it is the
        // baseline for the same values.
        plain.push_back(price);
        // Each name is two of the twelve words and a number below 100000, such as "Delta kilo
        // 4711".
        const std::string name = std::string(words[random() % 12]) + " " + words[random() % 12] +
                                 " " + std::to_string(random() % 100000);
        const std::string code = "C" + std::to_string(i % 97);
        const std::string amount = std::to_string(i % 100000) + ".25";
        list->AppendRow(
            {db::TValue::Int64(i), db::TValue::Double(price),
             db::TValue::Text(name.data(), name.size()), db::TValue::Int64(i % 1000),
             db::TValue::Date(18000 + i % 3000), db::TValue::Text(code.data(), code.size()),
             db::TValue::Decimal(amount.data(), amount.size()), db::TValue::Boolean(i % 2)});
    }

    QSplitter window(Qt::Vertical);
    window.resize(1000, 800);
    window.show();
    TPlainHost host;
    auto *panel = new TResultPanel(host, &window);
    window.addWidget(panel);
    QApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    // The grid time runs from handing over the list until the events that lay out and paint the
    // panel have been processed.
    panel->AddResult(std::move(list));
    panel->ShowPanel(true);
    QApplication::processEvents();
    const double gridSeconds = Seconds(timer);
    TResultModel *model = panel->Grids().at(0)->Model();

    double numeric = 1e9, baseline = 1e9, text = 1e9;
    for (int round = 0; round < 3; ++round) {
        // A fresh copy each round, so std::sort always starts from the unsorted order.
        std::vector<double> values = plain;
        timer.restart();
        std::sort(values.begin(), values.end());
        baseline = std::min(baseline, Seconds(timer));
        timer.restart();
        // From the second round on, this sort starts from the order the text sort left behind.
        model->Sort(1, false);
        numeric = std::min(numeric, Seconds(timer));
        timer.restart();
        model->Sort(2, false);
        text = std::min(text, Seconds(timer));
    }
    // The rounds end sorted by the text column, so the list is sorted by price again before the
    // check.
    model->Sort(1, false);
    // ListRow maps the grid's first row to its row in the list; only that row is checked, against
    // the smallest price.
    if (model->List().Value(model->ListRow(0), 1).AsDouble() !=
        *std::min_element(plain.begin(), plain.end())) {
        std::fprintf(stderr, "the numeric sort is wrong\n");
        return 1;
    }
    std::printf("grid rows=%d grid_s=%.4f std_sort_s=%.3f numeric_s=%.3f\n", rows, gridSeconds,
                baseline, numeric);
    // A ratio above 1 means the grid's numeric sort took longer than std::sort of the bare values.
    std::printf("sort rows=%d numeric_ratio=%.2f text_s=%.3f\n", rows, numeric / baseline, text);
    return 0;
}
