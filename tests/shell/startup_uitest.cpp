// What the main window tells the user once at start-up about the files it found.
#include "modal.h"
#include "connections/server.h"
#include "connections/server_store.h"
#include "shell/main_form.h"
#include "shell/server_model.h"
#include "platform/store.h"

#include <QFile>
#include <QTest>
#include <memory>
#include <vector>

class TStartupTest : public QObject
{
    Q_OBJECT

private slots:
    // A store whose lines end in CR alone (an old Mac editor) and whose end was cut off
    // still holds its connections: they are loaded, the user is told once what
    // happened and where the original is, and the next start finds a sound file and
    // says nothing.
    void aDamagedStoreIsReportedOnce()
    {
        {
            std::vector<std::unique_ptr<TServer>> servers;
            QList<TServer *> list;
            for (const QString &name : {QStringLiteral("Склад"), QStringLiteral("Касса")}) {
                servers.push_back(std::make_unique<TServer>());
                servers.back()->SetName(name);
                servers.back()->ConnectionString = QStringLiteral("Provider=SQLite;Data Source=:memory:");
                list << servers.back().get();
            }
            platform::TStore store;
            SaveServerList(store, list);
        }
        QFile file(platform::TStore::DefaultFileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray text = file.readAll();
        file.close();
        QVERIFY(text.contains('\n'));
        text.replace("\r\n", "\r").replace('\n', '\r');
        text += "[HKEY_CURRENT_USER\\Software\\Kestrova\\Connections\\{7";
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();

        QString told;
        AnswerMessage(QMessageBox::Ok, &told);
        auto form = std::make_unique<TMainForm>();
        form->show();
        QTRY_VERIFY(!told.isEmpty());
        QCOMPARE(form->ServerModel()->ConnectionCount(), 2);
        QVERIFY2(told.contains(QStringLiteral("повреждён")), qPrintable(told));
        QVERIFY2(told.contains(QStringLiteral("Загружено подключений: 2")), qPrintable(told));
        form.reset();

        form = std::make_unique<TMainForm>();
        form->show();
        QTest::qWait(200);
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(form->ServerModel()->ConnectionCount(), 2);
    }
};

QTEST_MAIN(TStartupTest)
#include "startup_uitest.moc"
