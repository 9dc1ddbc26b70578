// Prepares the demo for a first start: a SQLite database with sample data and a
// saved connection "Demo" to it. An existing store is never touched.
#include "connections/demo_database.h"
#include "db/error.h"
#include "platform/store.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Kestrova"));
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrova"));
    const QString database = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                             QStringLiteral("/kestrova/demo.db");
    try {
        platform::TStore store;
        if (SetUpDemo(store, database))
            std::printf("Demo connection \"Demo\" created: %s\n", qPrintable(database));
    } catch (const platform::TStoreError &error) {
        std::fprintf(stderr, "Demo connection: %s\n", qPrintable(error.Message()));
        return 1;
    } catch (const db::TError &error) {
        std::fprintf(stderr, "Demo database: %s\n", qPrintable(error.Message()));
        return 1;
    }
    return 0;
}
