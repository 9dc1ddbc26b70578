// The connection dialog lives for the whole program: whatever way it closes, its
// fields keep nothing of what was typed, not even in their undo.
#include "modal.h"
#include "shell/connection_form.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

class TConnectionFormTest : public QObject
{
    Q_OBJECT

private slots:
    // OK and Enter confirm the dialog; Cancel, Escape, the close box and hiding do not.
    void fieldsAreEmptiedHoweverItCloses_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("OK") << "ok" << true;
        QTest::newRow("Enter") << "enter" << true;
        QTest::newRow("Cancel") << "cancel" << false;
        QTest::newRow("Escape") << "escape" << false;
        QTest::newRow("close box") << "close" << false;
        QTest::newRow("hidden") << "hide" << false;
    }
    void fieldsAreEmptiedHoweverItCloses()
    {
        QFETCH(QString, way);
        QFETCH(bool, confirmed);
        // One form serves both Ask calls, as it does for the program's whole life.
        TConnectionForm form(nullptr);
        const QString stored = QStringLiteral("Provider=SQLite;Data Source=x.db;User ID=anna");
        OnModal([&way](QWidget *AModal) {
            auto *dialog = qobject_cast<TConnectionForm *>(AModal);
            QVERIFY(dialog);
            // The text is appended after the given string, as the confirmed result shows.
            QTest::keyClicks(dialog->edConnectionString, QStringLiteral(";Password=s3cret"));
            dialog->edName->end(false); // the focus selected it all
            QTest::keyClicks(dialog->edName, QStringLiteral("!"));
            if (way == QLatin1String("ok"))
                QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
            else if (way == QLatin1String("enter"))
                QTest::keyClick(dialog->edName, Qt::Key_Return);
            else if (way == QLatin1String("cancel"))
                QTest::mouseClick(dialog->btnCancel, Qt::LeftButton);
            else if (way == QLatin1String("escape"))
                QTest::keyClick(dialog->edName, Qt::Key_Escape);
            else if (way == QLatin1String("close"))
                dialog->close();
            else
                dialog->hide();
        });
        // Ask blocks until the dialog closes and returns no value unless it was confirmed.
        const auto fields =
            form.Ask(QStringLiteral("Изменить подключение"), QStringLiteral("Prod"), stored);
        QCOMPARE(fields.has_value(), confirmed);
        if (confirmed) {
            QCOMPARE(fields->Name, QStringLiteral("Prod!"));
            QCOMPARE(fields->ConnectionString, stored + QStringLiteral(";Password=s3cret"));
        }
        // Both fields are empty after any way of closing, and undo brings back none of what was
        // typed.
        for (QLineEdit *edit : {form.edName, form.edConnectionString}) {
            QVERIFY2(edit->text().isEmpty(), qPrintable(edit->text()));
            edit->undo();
            QVERIFY2(edit->text().isEmpty(), qPrintable(edit->objectName()));
        }
        // The next use starts from what it is given, not from the last answer.
        OnModal([](QWidget *AModal) { qobject_cast<QDialog *>(AModal)->accept(); });
        // A second Ask with an empty name and string, confirmed without typing, gives both back
        // empty.
        const auto next = form.Ask(QStringLiteral("Новое подключение"), {}, {});
        QVERIFY(next.has_value());
        QVERIFY(next->Name.isEmpty() && next->ConnectionString.isEmpty());
    }
};

QTEST_MAIN(TConnectionFormTest)
#include "connection_form_uitest.moc"
