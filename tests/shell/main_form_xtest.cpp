// The main window on a private X server with a window manager: what depends on real
// window activation (dialogs closing, windows closing, minimising), double clicks and
// the titles the window manager shows.

#include "modal.h"
#include "browser/schema_form.h"
#include "connections/demo_database.h"
#include "connections/server.h"
#include "editor/edit_form.h"
#include "platform/store.h"
#include "shell/application.h"
#include "shell/connection_form.h"
#include "shell/login_form.h"
#include "shell/main_form.h"
#include "shell/server_model.h"
#include "shell/server_node.h"

#include <QDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>
#include <memory>

class TMainFormXTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir Dir;
    QString DemoFile;
    std::unique_ptr<TMainForm> Form;

    QString SqliteString() const { return QStringLiteral("Provider=SQLite;Data Source=") + DemoFile; }
    TServer *AddSqlite(const QString &AName) { return Form->NewServer(AName, SqliteString(), {}, {}); }
    static QMdiSubWindow *FrameOf(QWidget *AWindow)
    {
        return qobject_cast<QMdiSubWindow *>(AWindow->parentWidget());
    }
    QMdiSubWindow *ActiveFrame() const { return Form->MdiArea()->activeSubWindow(); }
    // Lets the window manager's answers to the last change arrive and be handled.
    static void Settle() { QTest::qWait(250); }

    // The title the window manager shows for AWindow.
    static QString ShownTitle(QWidget *AWindow)
    {
        QProcess xprop;
        xprop.start(QStringLiteral("xprop"),
                    {QStringLiteral("-id"), QString::number(AWindow->winId()),
                     QStringLiteral("_NET_WM_NAME")});
        if (!xprop.waitForFinished(5000))
            return QStringLiteral("<xprop did not answer>");
        // _NET_WM_NAME(UTF8_STRING) = "title"
        const QString line = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
        const qsizetype first = line.indexOf(QLatin1Char('"'));
        return first < 0 ? line : line.mid(first + 1, line.lastIndexOf(QLatin1Char('"')) - first - 1);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(Dir.isValid());
        DemoFile = Dir.filePath(QStringLiteral("demo.db"));
        CreateDemoDatabase(DemoFile);
    }
    void init()
    {
        QFile::remove(platform::TStore::DefaultFileName());
        Form = std::make_unique<TMainForm>();
        Form->show();
        QVERIFY(QTest::qWaitForWindowActive(Form.get()));
    }
    void cleanup() { Form.reset(); }

    // The main window passes its activation on to its children when a dialog closes;
    // the metadata window of another connection must not take the tree's focus then.
    void dialogsLeaveTheTreeFocusWhereItWas_data()
    {
        QTest::addColumn<QString>("dialog");
        for (const char *dialog : {"settings", "new connection cancelled", "edit connection",
                                   "delete answered No", "error box", "login cancelled",
                                   "new connection added"})
            QTest::newRow(dialog) << QString::fromLatin1(dialog);
    }
    void dialogsLeaveTheTreeFocusWhereItWas()
    {
        QFETCH(QString, dialog);
        TServer *a = AddSqlite(QStringLiteral("a"));
        a->Open();
        Form->SetFocusedNode(Form->NodeOf(a));
        Form->actSchema->trigger();
        QString string = SqliteString();
        if (dialog == QLatin1String("error box"))
            string = QStringLiteral("Provider=Nope;Data Source=x");
        else if (dialog == QLatin1String("login cancelled"))
            string = QStringLiteral("Provider=SQLite;Data Source=/nonexistent/kestrova.db");
        TServer *b = Form->NewServer(QStringLiteral("b"), string, {}, {});
        Form->SetFocusedNode(Form->NodeOf(b));
        Form->ServerVT()->setFocus();
        Settle();
        QVERIFY(qobject_cast<TSchemaForm *>(ActiveFrame()->widget()));

        QString shown;
        OnModal([&](QWidget *AModal) {
            // Answered as a person would: once it has come up and taken the focus.
            QVERIFY(QTest::qWaitForWindowActive(AModal));
            Settle();
            shown = AModal->metaObject()->className();
            if (auto *box = qobject_cast<QMessageBox *>(AModal)) {
                box->button(dialog == QLatin1String("error box") ? QMessageBox::Ok : QMessageBox::No)
                    ->click();
            } else if (dialog == QLatin1String("new connection added")) {
                Form->ConnectionForm()->edName->setText(QStringLiteral("c"));
                Form->ConnectionForm()->edConnectionString->setText(SqliteString());
                Form->ConnectionForm()->accept();
            } else {
                static_cast<QDialog *>(AModal)->reject();
            }
        });
        if (dialog == QLatin1String("settings"))
            Form->actSettings->trigger();
        else if (dialog.startsWith(QLatin1String("new connection")))
            Form->actAddConnection->trigger();
        else if (dialog == QLatin1String("edit connection"))
            Form->actEditConnection->trigger();
        else if (dialog == QLatin1String("delete answered No"))
            Form->actDeleteConnection->trigger();
        else
            Form->actConnect->trigger();
        QVERIFY2(!shown.isEmpty(), "no dialog was shown");
        QTRY_VERIFY(Form->isActiveWindow());
        Settle();

        TServerNode *expected = Form->NodeOf(b);
        if (dialog == QLatin1String("new connection added"))
            expected = Form->ServerModel()->Connection(2);
        QCOMPARE(Form->NodeText(Form->FocusedNode()), Form->NodeText(expected));
        QCOMPARE(Form->FocusedNode(), expected);
    }

    // After the focused window closes: the connection's first remaining editor, else
    // its metadata window, else the connection; never a window the area picks itself
    // by creation order.
    void closingTheFocusedWindowStaysWithItsConnection()
    {
        TServer *a = AddSqlite(QStringLiteral("a"));
        TServer *b = AddSqlite(QStringLiteral("b"));
        a->Open();
        TEditForm *a1 = Form->NewEditor(a, {}, {});
        TEditForm *b1 = Form->NewEditor(b, {}, {});
        TEditForm *a2 = Form->NewEditor(a, {}, {});
        Form->SetFocusedNode(Form->NodeOf(a));
        Form->actSchema->trigger();
        QWidget *schema = Form->NodeOf(a)->Child(0)->Window();
        Form->SetFocusedNode(Form->NodeOf(a1));
        Settle();
        QCOMPARE(ActiveFrame(), FrameOf(a1));

        a1->actExit->trigger();
        Settle();
        QCOMPARE(Form->FocusedNode(), Form->NodeOf(a2));
        QCOMPARE(ActiveFrame(), FrameOf(a2));

        a2->actExit->trigger();
        Settle();
        QCOMPARE(Form->FocusedNode(), Form->NodeOf(schema));
        QCOMPARE(ActiveFrame(), FrameOf(schema));

        Form->mnCloseEditor->trigger();
        Settle();
        QCOMPARE(Form->FocusedNode(), Form->NodeOf(a));
        QCOMPARE(Form->MdiArea()->subWindowList(), QList<QMdiSubWindow *>{FrameOf(b1)});
    }

    void doubleClickOnAConnectionOnlyRunsIt()
    {
        TServer *server = AddSqlite(QStringLiteral("a"));
        QTreeView *tree = Form->ServerVT();
        const QModelIndex index = Form->ServerModel()->IndexOf(Form->NodeOf(server));
        // Through the window, so that the clicks become press, release, press, double
        // click and release as the window system delivers them.
        const QPoint point =
            tree->viewport()->mapTo(Form.get(), tree->visualRect(index).center());
        for (int editors = 1; editors <= 2; ++editors) {
            QTest::mouseDClick(Form->windowHandle(), Qt::LeftButton, {}, point);
            QCOMPARE(server->State(), stConnected);
            QCOMPARE(Form->NodeOf(server)->ChildCount(), editors);
            QVERIFY(tree->isExpanded(index));
            QCOMPARE(Form->FocusedNode(), Form->NodeOf(server)->Child(editors - 1));
            Form->SetFocusedNode(Form->NodeOf(server));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!server->InLoading(), 10000);
    }

    // A metadata window between editors of another connection, after tiling, was
    // activated on the way and restored by the tree's focus following it.
    void minimiseAllMinimisesEveryWindow()
    {
        TServer *a = AddSqlite(QStringLiteral("a"));
        TServer *b = AddSqlite(QStringLiteral("b"));
        b->Open();
        Form->NewEditor(a, {}, {});
        Form->SetFocusedNode(Form->NodeOf(b));
        Form->actSchema->trigger();
        Form->NewEditor(a, {}, {});
        Form->actWindowTileVertical->trigger();
        Settle();
        TServerNode *focused = Form->FocusedNode();
        Form->actWindowMinimizeAll->trigger();
        Settle();
        for (QMdiSubWindow *window : Form->MdiArea()->subWindowList())
            QVERIFY2(window->isMinimized(), qPrintable(window->windowTitle()));
        QCOMPARE(Form->FocusedNode(), focused);
    }

    void titlesAreTheCaptionsAlone()
    {
        QCOMPARE(QApplication::applicationName(), QStringLiteral("Kestrova"));
        QCOMPARE(ShownTitle(Form.get()), QStringLiteral("Kestrova"));
        TServer *server = AddSqlite(QStringLiteral("a"));
        TEditForm *editor = Form->NewEditor(server, {}, {});
        FrameOf(editor)->showMaximized();
        QTRY_COMPARE(ShownTitle(Form.get()), Form->windowTitle());
        QVERIFY(Form->windowTitle().startsWith(QStringLiteral("Kestrova - [")));
        QString dialogTitle;
        OnModal([&](QWidget *AModal) {
            QVERIFY(QTest::qWaitForWindowActive(AModal));
            dialogTitle = ShownTitle(AModal);
            static_cast<QDialog *>(AModal)->reject();
        });
        Form->actSettings->trigger();
        QCOMPARE(dialogTitle, QStringLiteral("Настройки"));
    }
};

int main(int argc, char **argv)
{
    // The program's own application object: its names and translations decide what
    // the window manager shows.
    TApplication app(argc, argv);
    TMainFormXTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "main_form_xtest.moc"
