// The pop-ups in the running program: the main window makes the completion and template
// lists once and hands them to every editor it opens; the look dialog re-dresses only
// its connection's editors.

#include "connections/demo_database.h"
#include "connections/server.h"
#include "editor/edit_form.h"
#include "editor/obj_list_form.h"
#include "editor/templ_files.h"
#include "editor/templ_form.h"
#include "platform/code_editor.h"
#include "shell/colors_form.h"
#include "shell/main_form.h"
#include "modal.h"
#include "shell/server_node.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

namespace
{

void Key(TEditForm *AForm, Qt::Key AKey, Qt::KeyboardModifiers AMods = {})
{
    QTest::keyClick(AForm->Editor->TextWidget(), AKey, AMods);
}

} // namespace

class TEditorPopupsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir Dir;

private slots:
    void completionTemplatesAndLookOfOneConnection()
    {
        const QString demo = Dir.filePath(QStringLiteral("demo.db"));
        CreateDemoDatabase(demo);
        TMainForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QString connection = QStringLiteral("Provider=SQLite;Data Source=") + demo;
        TServer *shop = form.NewServer(QStringLiteral("shop"), connection, {}, {});
        TServer *other = form.NewServer(QStringLiteral("other"), connection, {}, {});
        form.SetFocusedNode(form.NodeOf(shop));
        form.actConnectExecute();
        QTRY_VERIFY_WITH_TIMEOUT(shop->State() == stConnected && !shop->InLoading(), 20000);
        TEditForm *first = form.NewEditor(shop, {}, {});
        TEditForm *second = form.NewEditor(shop, {}, {});
        TEditForm *stranger = form.NewEditor(other, {}, {});

        // The start of a table name, Ctrl+Space and Enter.
        QTest::keyClicks(first->Editor->TextWidget(), QStringLiteral("select * from order_"));
        Key(first, Qt::Key_Space, Qt::ControlModifier);
        QVERIFY(form.Popups.ObjList->isVisible());
        QCOMPARE(form.Popups.ObjList->parent(), &form);
        Key(first, Qt::Key_Return);
        QCOMPARE(first->Editor->Text(), QStringLiteral("select * from order_items"));

        // The "Monokai" scheme and a template group for this connection only.
        const QColor before = stranger->Editor->BackgroundColor();
        OnModal([](QWidget *AModal) {
            auto *dialog = qobject_cast<TColorsForm *>(AModal);
            QVERIFY(dialog);
            dialog->lbColor->setCurrentItem(
                dialog->lbColor->findItems(QStringLiteral("Monokai"), Qt::MatchExactly)[0]);
            dialog->edTemplGroup->setText(QStringLiteral("Reports"));
            QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
        });
        form.SetFocusedNode(form.NodeOf(shop));
        form.actTuneConnection->trigger();
        QCOMPARE(shop->TemplGroup, QStringLiteral("Reports"));
        QVERIFY(form.mnSaveServers->isEnabled());
        QVERIFY(first->Editor->BackgroundColor() != before);
        QCOMPARE(second->Editor->BackgroundColor(), first->Editor->BackgroundColor());
        QCOMPARE(stranger->Editor->BackgroundColor(), before);

        // A line and the whole text saved as templates, inserted in the other editor.
        first->mnSaveTempl->trigger();
        OnModal([](QWidget *AModal) {
            auto *box = qobject_cast<QInputDialog *>(AModal);
            QVERIFY(box);
            box->setTextValue(QStringLiteral("whole"));
            box->accept();
        });
        first->actSaveTempl->trigger();
        const QString folder = TTemplFiles::DefaultBase() + QStringLiteral("Reports/");
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("whole.sql")));
        second->Editor->SetFocusToText();
        Key(second, Qt::Key_Q, Qt::ControlModifier);
        TTemplForm *templates = form.Popups.Templates;
        QVERIFY(templates->isVisible());
        QCOMPARE(templates->lbTempl->count(), 2);
        QTest::keyClick(templates->lbTempl, Qt::Key_Return);
        Key(second, Qt::Key_End, Qt::ControlModifier);
        Key(second, Qt::Key_Q, Qt::ControlModifier);
        QTest::keyClick(templates->lbTempl, Qt::Key_Down);
        QTest::keyClick(templates->lbTempl, Qt::Key_Return);
        QCOMPARE(second->Editor->Text(),
                 QStringLiteral("select * from order_items\nselect * from order_items\n"));
        // The other connection's editors use the default group, which has no templates.
        Key(stranger, Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(!templates->isVisible());

        // The list file opens in a new editor of the same connection.
        second->mnEditTempl->trigger();
        const QList<TEditForm *> editors = form.Editors(shop);
        QCOMPARE(editors.size(), 3);
        QCOMPARE(editors.last()->FileName, folder + QStringLiteral("template.sql"));
        QCOMPARE(editors.last()->Editor->Text(),
                 QStringLiteral("select * from order_items\n[FILE]whole\n"));
    }
};

QTEST_MAIN(TEditorPopupsTest)
#include "editor_popups_uitest.moc"
