// Opens the completion list over a catalogue of 10,000 tables and narrows it key by key,
// against a plain case-insensitive scan of the same names for every key.

#include "connections/server.h"
#include "connections/settings.h"
#include "editor/edit_form.h"
#include "editor/obj_list_form.h"
#include "platform/code_editor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <sqlite3.h>
#include <string>

namespace
{
// Converts the timer's nanoseconds to milliseconds; for example, 2,500,000 ns gives 2.5 ms.
double Milliseconds(const QElapsedTimer &ATimer)
{
    return ATimer.nsecsElapsed() / 1e6;
}
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The optional first argument sets how many tables the catalogue holds; it defaults to 10,000.
    const int tables = argc > 1 ? std::atoi(argv[1]) : 10000;
    QTemporaryDir dir;
    const QByteArray path = dir.filePath(QStringLiteral("big.db")).toUtf8();
    sqlite3 *db = nullptr;
    sqlite3_open(path.constData(), &db);
    // All the creates run inside one transaction, so SQLite commits once rather than once per
    // statement.
    std::string sql = "begin;";
    static const char *words[] = {"order", "Customer", "invoice", "Product", "stock", "Zone"};
    // Each name is a word picked by i % 6, then the suffix i * 7919 % tables. With 10,000 tables,
    // i = 2 gives "invoice_5838" and i = 1 gives "Customer_7919", so the names do not come in
    // sorted order.
    for (int i = 0; i < tables; ++i)
        sql += "create table " + std::string(words[i % 6]) + "_" + std::to_string(i * 7919 % tables) +
               " (id int);";
    sql += "commit;";
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);

    TServer server;
    server.ConnectionString = QStringLiteral("Provider=SQLite;Data Source=") + path;
    server.Open();
    // Loading runs while the loop below pumps events. It polls every 5 ms until InLoading turns
    // false, because completion needs the catalogue's names to be present.
    server.LoadData();
    while (server.InLoading()) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    TSettings settings;
    TObjListForm list;
    TEditForm form(nullptr, &server, settings, {}, 1, {&list, {}});
    form.resize(800, 600);
    form.show();
    QCoreApplication::processEvents();
    // Focus goes to the text first, because the key events below are sent straight to the text
    // widget.
    form.Editor->SetFocusToText();
    QWidget *text = form.Editor->TextWidget();
    // Sends a press and a release, then drains the event queue. This way, whatever the key
    // triggers in the list has finished before the caller reads the timer.
    const auto key = [text](Qt::Key AKey, Qt::KeyboardModifiers AMods, const QString &AText) {
        QKeyEvent press(QEvent::KeyPress, AKey, AMods, AText);
        QCoreApplication::sendEvent(text, &press);
        QKeyEvent release(QEvent::KeyRelease, AKey, AMods, AText);
        QCoreApplication::sendEvent(text, &release);
        QCoreApplication::processEvents();
    };
    const QString word = QStringLiteral("stock_999");
    // The first letter is typed before timing starts, so the open below is measured over the
    // prefix "s".
    key(Qt::Key_S, {}, QStringLiteral("s"));

    QElapsedTimer timer;
    timer.start();
    // Ctrl+Space opens the completion list; the time covers the event and all the processing it
    // queues.
    key(Qt::Key_Space, Qt::ControlModifier, QStringLiteral(" "));
    const double open = Milliseconds(timer);
    if (!list.isVisible()) {
        std::printf("the list did not open\n");
        return 1;
    }
    double slowestKey = 0;
    // Types the rest of "stock_999" one character at a time. The key code comes from the
    // upper-case character: 't' becomes 'T', which matches Qt::Key_T, while '_' and the digits
    // keep their own codes.
    for (const QChar c : word.mid(1)) {
        timer.restart();
        key(Qt::Key(c.toUpper().unicode()), {}, QString(c));
        slowestKey = std::max(slowestKey, Milliseconds(timer));
    }
    // Shows "-" when the list has no focused record after narrowing.
    const QString found = list.FocusedRec() ? list.FocusedRec()->Name : QStringLiteral("-");

    // The raw loop: one pass over every name per key typed.
    const TMetadata::TRecList &names = server.Metadata()->TablesAndViews;
    double slowestScan = 0;
    int hits = 0;
    // For each prefix from "s" to "stock_999", the scan stops at the first name that matches. So
    // hits counts the prefixes that match anything, at most 9.
    for (qsizetype length = 1; length <= word.size(); ++length) {
        timer.restart();
        const QString typed = word.left(length);
        for (const TMetaRec *rec : names)
            if (rec->Name.startsWith(typed, Qt::CaseInsensitive)) {
                ++hits;
                break;
            }
        slowestScan = std::max(slowestScan, Milliseconds(timer));
    }
    // The list size is cast so that it matches the %lld format on every platform.
    std::printf("completion over %lld tables: open %.2f ms, slowest narrowing key %.2f ms "
                "(found %s); plain scan per key %.3f ms (%d hits)\n",
                static_cast<long long>(names.size()), open, slowestKey,
                found.toUtf8().constData(), slowestScan, hits);
    return 0;
}
