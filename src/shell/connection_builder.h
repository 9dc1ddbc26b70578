#pragma once

#include <QDialog>
#include <QList>
#include <QPair>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTreeWidget;

// Builds a connection string: the provider, its own fields, a connection test that
// runs off the window thread. Returns the string with its password.
class TConnectionBuilder : public QDialog
{
    Q_OBJECT

public:
    TConnectionBuilder(QWidget *AParent, const QString &ASeed);
    ~TConnectionBuilder() override;

    // The built string once accepted; the seed otherwise.
    QString ConnectionString() const;
    // The string the fields describe now.
    QString BuildString() const;
    // True while a connection test runs.
    bool Testing() const { return TestRunning; }

    QTreeWidget *lbProviders = nullptr;
    QStackedWidget *Pages = nullptr;
    // SQLite
    QRadioButton *rbOpenExisting = nullptr;
    QRadioButton *rbCreateNew = nullptr;
    QLineEdit *edFile = nullptr;
    QPushButton *btnBrowse = nullptr;
    // PostgreSQL
    QLineEdit *edHost = nullptr;
    QSpinBox *sbPort = nullptr;
    QLineEdit *edDatabase = nullptr;
    QLineEdit *edPgUser = nullptr;
    QLineEdit *edPgPassword = nullptr;
    QComboBox *cbSslMode = nullptr;
    // ODBC: a data source, or a driver with its server
    QRadioButton *rbDsn = nullptr;
    QRadioButton *rbDriver = nullptr;
    QComboBox *cbDsn = nullptr;
    QComboBox *cbDriver = nullptr;
    QLineEdit *edOdbcServer = nullptr;
    QLineEdit *edOdbcPort = nullptr;
    QLineEdit *edOdbcDatabase = nullptr;
    QLineEdit *edOdbcUser = nullptr;
    QLineEdit *edOdbcPassword = nullptr;
    // any other provider
    QLineEdit *edDataSource = nullptr;
    QLineEdit *edCatalog = nullptr;
    QLineEdit *edUser = nullptr;
    QLineEdit *edPassword = nullptr;

    QLabel *lbTestResult = nullptr;
    QPushButton *btnTest = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

public slots:
    void btnTestClick();
    void accept() override;

signals:
    // A connection test ended; AOk tells whether the connection opened.
    void TestFinished(bool AOk, const QString &AMessage);

private:
    QWidget *CreateSqlitePage();
    QWidget *CreatePostgresPage();
    QWidget *CreateOdbcPage();
    QWidget *CreateOtherPage();
    void LoadSeed();
    QString ProviderName() const;
    void ShowPage();
    void BrowseFile();
    // Checks the SQLite choice against the file system; empty when it is fine.
    QString CheckSqliteFile() const;
    void ShowResult(bool AOk, const QString &AText);

    QString Seed;
    QString Result;
    // Items of the seed the fields do not show; they are kept as they were while the
    // seed's kind of provider stays chosen.
    QList<QPair<QString, QString>> Extra;
    int SeedPage = -1;
    bool TestRunning = false;
};
