// The connection builder's ODBC page, on the drivers that ./test registers in its own
// odbcinst.ini and the MariaDB server it starts.

#include "shell/connection_builder.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

// Each slot needs the drivers and server that ./test sets up, which are reached only through
// environment variables, so initTestCase skips the whole class when the marker variable is empty.
class TConnectionBuilderTest : public QObject
{
    Q_OBJECT

    static QString Env(const char *AName) { return qEnvironmentVariable(AName); }

    // Runs the builder's connection test and hands back its verdict and text.
    static std::pair<bool, QString> Test(TConnectionBuilder &ABuilder)
    {
        // The spy is attached before the click so that an emission during btnTestClick is
        // recorded. The first signal argument is the verdict and the second is the message. A
        // builder that stays silent for 20 s counts as a failure with placeholder text.
        QSignalSpy spy(&ABuilder, &TConnectionBuilder::TestFinished);
        ABuilder.btnTestClick();
        if (!spy.wait(20000))
            return {false, QStringLiteral("<no answer>")};
        // Only the first emission is read; the spy is local to each call, so a second Test call on
        // the same builder sees only its own result.
        return {spy.at(0).at(0).toBool(), spy.at(0).at(1).toString()};
    }

private slots:
    void initTestCase()
    {
        if (Env("KESTROVA_TEST_ODBC").isEmpty())
            QSKIP("no test ODBC drivers (run the tests through ./test)");
    }

    void aDriverWithItsServerConnects()
    {
        // A seed holding only the provider leaves every field empty; both driver names must
        // already be in the list, because the test odbcinst.ini registers them.
        TConnectionBuilder builder(nullptr, QStringLiteral("Provider=MSDASQL"));
        QVERIFY(builder.cbDriver->findText(QStringLiteral("MariaDB Unicode")) >= 0);
        QVERIFY(builder.cbDriver->findText(QStringLiteral("SQLite3")) >= 0);
        builder.rbDriver->setChecked(true);
        // Choosing the driver button disables the data-source list, so only one of the two ways is
        // active at a time.
        QVERIFY(!builder.cbDsn->isEnabled());
        builder.cbDriver->setCurrentText(QStringLiteral("MariaDB Unicode"));
        builder.edOdbcServer->setText(Env("KESTROVA_TEST_MYHOST"));
        builder.edOdbcPort->setText(Env("KESTROVA_TEST_MYPORT"));
        builder.edOdbcDatabase->setText(Env("KESTROVA_TEST_MYDATABASE"));
        builder.edOdbcUser->setText(Env("KESTROVA_TEST_MYUSER"));
        builder.edOdbcPassword->setText(Env("KESTROVA_TEST_MYPASSWORD"));
        // The built string keeps the seed's Provider first, then Driver, Server, Port, the
        // database as Initial Catalog, User ID and Password, in that order.
        QCOMPARE(builder.BuildString(),
                 QStringLiteral("Provider=MSDASQL;Driver=MariaDB Unicode;Server=%1;Port=%2;"
                                "Initial Catalog=%3;User ID=%4;Password=%5")
                     .arg(Env("KESTROVA_TEST_MYHOST"), Env("KESTROVA_TEST_MYPORT"),
                          Env("KESTROVA_TEST_MYDATABASE"), Env("KESTROVA_TEST_MYUSER"),
                          Env("KESTROVA_TEST_MYPASSWORD")));
        const auto [ok, text] = Test(builder);
        QVERIFY2(ok, qPrintable(text));

        // Only the password changes, so a second failing verdict shows that the test reads the
        // current field values rather than a cached string.
        builder.edOdbcPassword->setText(QStringLiteral("wrong"));
        QCOMPARE(Test(builder).first, false);
    }

    void aDataSourceRoundTripsAndAMissingOneIsNamed()
    {
        const QString seed = QStringLiteral(
            "Provider=MSDASQL;Data Source=Sales;Initial Catalog=shop;User ID=ann;Timeout=5");
        TConnectionBuilder builder(nullptr, seed);
        QVERIFY(builder.rbDsn->isChecked());
        QCOMPARE(builder.cbDsn->currentText(), QStringLiteral("Sales"));
        QCOMPARE(builder.edOdbcDatabase->text(), QStringLiteral("shop"));
        // Items the page does not show stay as they were.
        QCOMPARE(builder.BuildString(), seed);
        // No data source called Sales is registered, so the test must fail, and its message must
        // name the missing source.
        const auto [ok, text] = Test(builder);
        QVERIFY(!ok);
        QVERIFY2(text.contains(QStringLiteral("Sales")), qPrintable(text));

        // A seed that names a driver opens the page on the driver.
        TConnectionBuilder driver(nullptr, QStringLiteral("Provider=ODBC;Driver=SQLite3;Server=x"));
        // A Driver item selects the driver button even though this seed says Provider=ODBC rather
        // than MSDASQL.
        QVERIFY(driver.rbDriver->isChecked());
        QCOMPARE(driver.cbDriver->currentText(), QStringLiteral("SQLite3"));
        QCOMPARE(driver.edOdbcServer->text(), QStringLiteral("x"));
    }
};

QTEST_MAIN(TConnectionBuilderTest)
#include "connection_builder_uitest.moc"
