#pragma once

// What the main window tests share: a demo database file, a fresh window on the real
// store file, and a server that never answers.
#include "modal.h"
#include "shell/colors_form.h"
#include "shell/connection_builder.h"
#include "shell/connection_form.h"
#include "shell/fixed_font_dialog.h"
#include "connections/demo_database.h"
#include "shell/login_form.h"
#include "shell/main_form.h"
#include "connections/server.h"
#include "shell/server_model.h"
#include "shell/server_node.h"
#include "connections/server_store.h"
#include "shell/settings_form.h"
#include "editor/edit_form.h"
#include "platform/code_editor.h"
#include "platform/guid.h"
#include "platform/store.h"
#include "platform/user.h"
#include "results/result_panel.h"

#include <QAction>
#include <sqlite3.h>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QFontComboBox>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <QTreeWidget>
#include <arpa/inet.h>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

inline QString PgEnv(const char *AName)
{
    return qEnvironmentVariable(AName);
}

// Each test class derives from it and runs Prepare, ForgetStore and Form.reset() from
// its initTestCase, init and cleanup.
class TMainFormFixture : public QObject
{
protected:
    QTemporaryDir Dir;
    QString DemoFile;
    std::unique_ptr<TMainForm> Form;

    void NewForm()
    {
        Form.reset();
        Form = std::make_unique<TMainForm>();
        Form->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
    }
    // A server on the loopback address that takes connections and never says a word:
    // the kernel completes the handshake from the listen backlog, so nothing has to
    // accept it. Closed when the test ends.
    struct TSilentServer {
        int Socket = ::socket(AF_INET, SOCK_STREAM, 0);
        ~TSilentServer() { ::close(Socket); }
        QString Address()
        {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t size = sizeof address;
            if (::bind(Socket, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
                ::listen(Socket, 8) != 0 ||
                ::getsockname(Socket, reinterpret_cast<sockaddr *>(&address), &size) != 0)
                qFatal("cannot listen on the loopback address");
            return QStringLiteral("127.0.0.1:%1").arg(ntohs(address.sin_port));
        }
    };
    TServer *AddSqlite(const QString &AName)
    {
        return Form->NewServer(AName, QStringLiteral("Provider=SQLite;Data Source=") + DemoFile, {},
                               {});
    }
    QString SqliteString() const
    {
        return QStringLiteral("Provider=SQLite;Data Source=") + DemoFile;
    }
    QMap<QString, bool> Enabled() const
    {
        QMap<QString, bool> result;
        for (QAction *action :
             {Form->actDeleteConnection, Form->actEditConnection, Form->actDisconnect,
              Form->actConnect, Form->actTuneConnection, Form->actNewEditor, Form->actOpenFile,
              Form->actSchema, Form->mnCloseEditor, Form->mnCloseAllWnd})
            result[action->objectName()] = action->isEnabled();
        return result;
    }

    // A batch that runs until it is stopped.
    static TEditForm *RunEndless(TMainForm *AForm, TServer *AServer)
    {
        TEditForm *editor = AForm->NewEditor(AServer, {}, {});
        editor->Results->RunQuery(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
                                                 "SELECT x + 1 FROM c) SELECT count(*) FROM c"));
        return editor;
    }

    void Prepare()
    {
        QVERIFY(Dir.isValid());
        DemoFile = Dir.filePath(QStringLiteral("demo.db"));
        CreateDemoDatabase(DemoFile);
    }
    static void ForgetStore() { QFile::remove(platform::TStore::DefaultFileName()); }
};
