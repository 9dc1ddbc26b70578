/*
 * Lets the user build a connection string from a provider list and per-provider pages, seeded from
 * an existing string. LoadSeed parses the seed, selects its provider, fills the fields of the
 * matching page and keeps the items that page has no field for in Extra. Picking another provider
 * switches the stacked page through ShowPage, which maps the provider name to a page with PageOf.
 * BuildString turns the current page's fields back into name=value items joined by semicolons. The
 * test button opens and closes a connection in the background. accept checks or creates the SQLite
 * file before storing the built string in Result.
 */
#include "connection_builder.h"

#include "db/connection.h"
#include "db/connection_items.h"
#include "db/error.h"
#include "db/odbc/odbc_drivers.h"
#include "db/provider.h"
#include "platform/background.h"
#include "platform/error.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace
{

// The enumerator order must match the order in which the constructor adds pages to Pages, because
// ShowPage uses the value directly as the stacked widget index.
enum TPage { pgSqlite, pgPostgres, pgOdbc, pgOther };

// The spin box starts at this port, and BuildString writes a port into Data Source only when the
// value differs from it.
const int DefaultPgPort = 5432;

// Items each page shows; everything else of the seed is kept as it was.
const QStringList SqliteItems = {QStringLiteral("Provider"), QStringLiteral("Data Source")};
// Names are compared case-insensitively by Listed, so a seed item written as "user id" counts as
// shown here and is not kept in Extra.
const QStringList PgItems = {QStringLiteral("Provider"),        QStringLiteral("Data Source"),
                             QStringLiteral("Initial Catalog"), QStringLiteral("User ID"),
                             QStringLiteral("Password"),        QStringLiteral("sslmode")};
const QStringList OdbcItems = {QStringLiteral("Provider"), QStringLiteral("Data Source"),
                               QStringLiteral("Driver"),   QStringLiteral("Server"),
                               QStringLiteral("Port"),     QStringLiteral("Initial Catalog"),
                               QStringLiteral("User ID"),  QStringLiteral("Password")};
const QStringList OtherItems = {QStringLiteral("Provider"), QStringLiteral("Data Source"),
                                QStringLiteral("Initial Catalog"), QStringLiteral("User ID"),
                                QStringLiteral("Password")};

// The name is first resolved through FindProvider, so the provider's own Name is compared; a name
// no provider knows is compared as given. Any name that matches none of the three known names,
// including an empty one, falls to pgOther.
TPage PageOf(const QString &AProvider)
{
    const db::TProvider *provider = db::FindProvider(AProvider);
    const QString name = provider ? provider->Name() : AProvider;
    if (name.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0)
        return pgSqlite;
    if (name.compare(QLatin1String("PostgreSQL"), Qt::CaseInsensitive) == 0)
        return pgPostgres;
    if (name.compare(QLatin1String("MSDASQL"), Qt::CaseInsensitive) == 0)
        return pgOdbc;
    return pgOther;
}

// A value that the item syntax would misread goes in double quotes.
QString Item(const QString &AName, const QString &AValue)
{
    // Values with a semicolon, a leading quote character, or leading or trailing spaces are
    // quoted. Example: Password a;b becomes Password="a;b", and a value of " x" becomes Name=" x".
    // A quote in the middle, as in ab"c, is left bare.
    const bool quote = AValue.contains(QLatin1Char(';')) || AValue.startsWith(QLatin1Char('"')) ||
                       AValue.startsWith(QLatin1Char('\'')) || AValue != AValue.trimmed();
    if (!quote)
        return AName + QLatin1Char('=') + AValue;
    QString quoted = AValue;
    // Inner double quotes are doubled. Example: the value "a" (with its quotes) becomes "" a ""
    // and the item is written as Name="""a""".
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return AName + QStringLiteral("=\"") + quoted + QLatin1Char('"');
}

// The candidate name is trimmed before the case-insensitive compare, so "Provider " with a
// trailing space still matches Provider.
bool Listed(const QStringList &AList, const QString &AName)
{
    for (const QString &item : AList)
        if (item.compare(AName.trimmed(), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

// Result starts as the seed, so ConnectionString hands back the seed unchanged when the dialog is
// cancelled; only accept overwrites it.
TConnectionBuilder::TConnectionBuilder(QWidget *AParent, const QString &ASeed)
    : QDialog(AParent), Seed(ASeed), Result(ASeed)
{
    setObjectName(QStringLiteral("ConnectionBuilder"));
    setWindowTitle(QStringLiteral("Строка подключения"));

    lbProviders = new QTreeWidget;
    lbProviders->setObjectName(QStringLiteral("lbProviders"));
    lbProviders->setColumnCount(2);
    lbProviders->setHeaderLabels({QStringLiteral("Провайдер"), QStringLiteral("Описание")});
    lbProviders->setRootIsDecorated(false);
    lbProviders->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    lbProviders->setMaximumHeight(120);
    // Column 0 holds the provider's Name; LoadSeed and ProviderName both rely on that text.
    for (const auto &provider : db::Providers()) {
        auto *item = new QTreeWidgetItem(lbProviders, {provider->Name(), provider->Description()});
        item->setToolTip(1, provider->Description());
    }

    // The add order here fixes the page indexes that TPage values stand for.
    Pages = new QStackedWidget;
    Pages->addWidget(CreateSqlitePage());
    Pages->addWidget(CreatePostgresPage());
    Pages->addWidget(CreateOdbcPage());
    Pages->addWidget(CreateOtherPage());
    // Changing the selected provider only switches the visible page; the fields of the other pages
    // keep what was typed in them.
    connect(lbProviders, &QTreeWidget::currentItemChanged, this, [this] { ShowPage(); });

    lbTestResult = new QLabel;
    lbTestResult->setObjectName(QStringLiteral("lbTestResult"));
    lbTestResult->setWordWrap(true);
    lbTestResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    btnTest = new QPushButton(QStringLiteral("Проверить подключение"));
    btnTest->setObjectName(QStringLiteral("btnTest"));
    // Turning off auto-default keeps Enter bound to OK, which is the default button, even while
    // the test button has focus.
    btnTest->setAutoDefault(false);
    connect(btnTest, &QPushButton::clicked, this, &TConnectionBuilder::btnTestClick);

    auto *buttons = new QDialogButtonBox;
    btnOK = buttons->addButton(QStringLiteral("ОК"), QDialogButtonBox::AcceptRole);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // The accepted signal goes to the overridden accept, which can refuse to close the dialog when
    // the SQLite file check fails.
    connect(buttons, &QDialogButtonBox::accepted, this, &TConnectionBuilder::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *testRow = new QHBoxLayout;
    testRow->addWidget(btnTest);
    testRow->addWidget(lbTestResult, 1);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Провайдер:")));
    layout->addWidget(lbProviders);
    layout->addWidget(Pages);
    layout->addLayout(testRow);
    layout->addWidget(buttons);
    resize(560, 460);

    // This runs after every page is built, because LoadSeed writes into the widgets of whichever
    // page the seed's provider selects.
    LoadSeed();
}

TConnectionBuilder::~TConnectionBuilder() = default;

QWidget *TConnectionBuilder::CreateSqlitePage()
{
    auto *page = new QWidget;
    rbOpenExisting = new QRadioButton(QStringLiteral("Открыть существующую базу данных"));
    rbOpenExisting->setObjectName(QStringLiteral("rbOpenExisting"));
    rbCreateNew = new QRadioButton(QStringLiteral("Создать новую базу данных"));
    rbCreateNew->setObjectName(QStringLiteral("rbCreateNew"));
    // Opening an existing file is the starting choice; LoadSeed never changes it, so a seeded
    // SQLite path is checked as an existing file.
    rbOpenExisting->setChecked(true);
    auto *group = new QButtonGroup(page);
    group->addButton(rbOpenExisting);
    group->addButton(rbCreateNew);
    edFile = new QLineEdit;
    edFile->setObjectName(QStringLiteral("edFile"));
    edFile->setPlaceholderText(QStringLiteral("путь к файлу базы данных"));
    btnBrowse = new QPushButton(QStringLiteral("Обзор..."));
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    btnBrowse->setAutoDefault(false);
    connect(btnBrowse, &QPushButton::clicked, this, &TConnectionBuilder::BrowseFile);
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(edFile, 1);
    fileRow->addWidget(btnBrowse);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(rbOpenExisting);
    layout->addWidget(rbCreateNew);
    layout->addWidget(new QLabel(QStringLiteral("Файл базы данных:")));
    layout->addLayout(fileRow);
    layout->addStretch();
    return page;
}

QWidget *TConnectionBuilder::CreatePostgresPage()
{
    auto *page = new QWidget;
    auto *form = new QFormLayout(page);
    edHost = new QLineEdit;
    edHost->setObjectName(QStringLiteral("edHost"));
    edHost->setPlaceholderText(QStringLiteral("localhost"));
    sbPort = new QSpinBox;
    sbPort->setObjectName(QStringLiteral("sbPort"));
    // The range matches valid TCP ports; a port parsed from the seed outside it is clamped by the
    // spin box.
    sbPort->setRange(1, 65535);
    sbPort->setValue(DefaultPgPort);
    edDatabase = new QLineEdit;
    edDatabase->setObjectName(QStringLiteral("edDatabase"));
    edPgUser = new QLineEdit;
    edPgUser->setObjectName(QStringLiteral("edPgUser"));
    edPgPassword = new QLineEdit;
    edPgPassword->setObjectName(QStringLiteral("edPgPassword"));
    edPgPassword->setEchoMode(QLineEdit::Password);
    cbSslMode = new QComboBox;
    cbSslMode->setObjectName(QStringLiteral("cbSslMode"));
    // "prefer" comes first so it is the starting choice, and BuildString omits sslmode while it is
    // selected.
    cbSslMode->addItems({QStringLiteral("prefer"), QStringLiteral("disable"),
                         QStringLiteral("allow"), QStringLiteral("require"),
                         QStringLiteral("verify-ca"), QStringLiteral("verify-full")});
    form->addRow(QStringLiteral("Сервер:"), edHost);
    form->addRow(QStringLiteral("Порт:"), sbPort);
    form->addRow(QStringLiteral("База данных:"), edDatabase);
    form->addRow(QStringLiteral("Пользователь:"), edPgUser);
    form->addRow(QStringLiteral("Пароль:"), edPgPassword);
    form->addRow(QStringLiteral("Режим SSL:"), cbSslMode);
    return page;
}

QWidget *TConnectionBuilder::CreateOdbcPage()
{
    auto *page = new QWidget;
    rbDsn = new QRadioButton(QStringLiteral("Источник данных (DSN):"));
    rbDsn->setObjectName(QStringLiteral("rbDsn"));
    rbDriver = new QRadioButton(QStringLiteral("Драйвер:"));
    rbDriver->setObjectName(QStringLiteral("rbDriver"));
    rbDsn->setChecked(true);
    auto *group = new QButtonGroup(page);
    group->addButton(rbDsn);
    group->addButton(rbDriver);
    // The lists are read when the page is made: a driver installed meanwhile is there.
    cbDsn = new QComboBox;
    cbDsn->setObjectName(QStringLiteral("cbDsn"));
    // The combos are editable so that a data source or driver not in the list can still be typed
    // or carried over from the seed.
    cbDsn->setEditable(true);
    for (const db::TOdbcDataSource &source : db::OdbcDataSources())
        cbDsn->addItem(source.Name);
    cbDriver = new QComboBox;
    cbDriver->setObjectName(QStringLiteral("cbDriver"));
    cbDriver->setEditable(true);
    for (const db::TOdbcDriver &driver : db::OdbcDrivers())
        cbDriver->addItem(driver.Name);
    // Adding items makes the first one current; clearing the text leaves nothing chosen until the
    // seed or the user fills it.
    cbDsn->setCurrentText(QString());
    cbDriver->setCurrentText(QString());
    edOdbcServer = new QLineEdit;
    edOdbcServer->setObjectName(QStringLiteral("edOdbcServer"));
    edOdbcPort = new QLineEdit;
    edOdbcPort->setObjectName(QStringLiteral("edOdbcPort"));
    edOdbcPort->setValidator(new QIntValidator(1, 65535, edOdbcPort));
    edOdbcDatabase = new QLineEdit;
    edOdbcDatabase->setObjectName(QStringLiteral("edOdbcDatabase"));
    edOdbcUser = new QLineEdit;
    edOdbcUser->setObjectName(QStringLiteral("edOdbcUser"));
    edOdbcPassword = new QLineEdit;
    edOdbcPassword->setObjectName(QStringLiteral("edOdbcPassword"));
    edOdbcPassword->setEchoMode(QLineEdit::Password);
    // A data source names its server itself; a driver needs one.
    const auto tune = [this] {
        cbDsn->setEnabled(rbDsn->isChecked());
        cbDriver->setEnabled(rbDriver->isChecked());
        edOdbcServer->setEnabled(rbDriver->isChecked());
        edOdbcPort->setEnabled(rbDriver->isChecked());
    };
    // Only rbDsn is connected because the two buttons share an exclusive group, so every switch
    // toggles rbDsn. tune() runs once at once to set the enabled state for the starting DSN mode.
    connect(rbDsn, &QRadioButton::toggled, this, tune);
    tune();
    auto *form = new QFormLayout(page);
    form->addRow(rbDsn, cbDsn);
    form->addRow(rbDriver, cbDriver);
    form->addRow(QStringLiteral("Сервер:"), edOdbcServer);
    form->addRow(QStringLiteral("Порт:"), edOdbcPort);
    form->addRow(QStringLiteral("База данных:"), edOdbcDatabase);
    form->addRow(QStringLiteral("Пользователь:"), edOdbcUser);
    form->addRow(QStringLiteral("Пароль:"), edOdbcPassword);
    // The note appears only when both the data source list and the driver list came back empty.
    if (cbDsn->count() == 0 && cbDriver->count() == 0)
        form->addRow(new QLabel(QStringLiteral("Драйверы ODBC не установлены.")));
    return page;
}

QWidget *TConnectionBuilder::CreateOtherPage()
{
    auto *page = new QWidget;
    auto *form = new QFormLayout(page);
    edDataSource = new QLineEdit;
    edDataSource->setObjectName(QStringLiteral("edDataSource"));
    edCatalog = new QLineEdit;
    edCatalog->setObjectName(QStringLiteral("edCatalog"));
    edUser = new QLineEdit;
    edUser->setObjectName(QStringLiteral("edUser"));
    edPassword = new QLineEdit;
    edPassword->setObjectName(QStringLiteral("edPassword"));
    edPassword->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Источник данных:"), edDataSource);
    form->addRow(QStringLiteral("База данных:"), edCatalog);
    form->addRow(QStringLiteral("Пользователь:"), edUser);
    form->addRow(QStringLiteral("Пароль:"), edPassword);
    return page;
}

void TConnectionBuilder::LoadSeed()
{
    db::TConnectionItems items;
    // If parsing throws, the error is shown in the result label and items keeps its
    // default-constructed value, so the dialog still opens.
    try {
        items = db::TConnectionItems::Parse(Seed);
    } catch (const db::TError &error) {
        ShowResult(false,
                   QStringLiteral("Строку подключения не удалось разобрать: ") + error.Message());
    }
    const QString provider = items.Value(QStringLiteral("Provider"));
    // Select the seed's provider, or the first one.
    QTreeWidgetItem *selected =
        lbProviders->topLevelItemCount() > 0 ? lbProviders->topLevelItem(0) : nullptr;
    // The seed's provider is matched by the resolved Name in column 0, so a seed that spells the
    // provider differently still selects the installed row.
    if (const db::TProvider *found = db::FindProvider(provider))
        for (int i = 0; i < lbProviders->topLevelItemCount(); ++i)
            if (lbProviders->topLevelItem(i)->text(0) == found->Name())
                selected = lbProviders->topLevelItem(i);
    // An unknown provider gets its own row marked as not installed and becomes the selection, so
    // BuildString writes its name back unchanged as the Provider item.
    if (!provider.isEmpty() && !db::FindProvider(provider)) {
        // An unknown provider stays in the string as it was.
        auto *item =
            new QTreeWidgetItem(lbProviders, {provider, QStringLiteral("(не установлен)")});
        selected = item;
    }
    // With no provider in the seed the page follows the selected row; otherwise the seed's
    // provider decides it, even an unknown one, which PageOf compares as given.
    const TPage page = PageOf(provider.isEmpty() && selected ? selected->text(0) : provider);
    // Recorded so that BuildString writes Extra only while a provider of the same kind is chosen.
    SeedPage = page;
    const QStringList &shown = page == pgSqlite     ? SqliteItems
                               : page == pgPostgres ? PgItems
                               : page == pgOdbc     ? OdbcItems
                                                    : OtherItems;
    // Every parsed item the page has no field for goes to Extra. Example: a PostgreSQL seed with
    // an item named Timeout keeps Timeout=... in Extra.
    for (const auto &[name, value] : items.Items())
        if (!Listed(shown, name))
            Extra.append({name, value});

    const QString dataSource = items.Value(QStringLiteral("Data Source"));
    switch (page) {
    case pgSqlite:
        edFile->setText(dataSource);
        break;
    case pgPostgres: {
        QString host = dataSource;
        // A trailing :port is split off Data Source. Example: "db.local:5433" gives host db.local
        // and port 5433, and "[::1]:5433" gives host [::1]. A bare "[::1]" ends with ']' and stays
        // whole. In "host:abc" the port fails toInt, so the whole text stays the host. The colon >
        // 0 test skips a colon at the very start.
        const int colon = host.lastIndexOf(QLatin1Char(':'));
        if (colon > 0 && !host.endsWith(QLatin1Char(']'))) {
            bool ok = false;
            const int port = host.mid(colon + 1).toInt(&ok);
            if (ok) {
                sbPort->setValue(port);
                host.truncate(colon);
            }
        }
        edHost->setText(host);
        edDatabase->setText(items.Value(QStringLiteral("Initial Catalog")));
        edPgUser->setText(items.Value(QStringLiteral("User ID")));
        edPgPassword->setText(items.Value(QStringLiteral("Password")));
        const QString ssl = items.Value(QStringLiteral("sslmode"));
        if (!ssl.isEmpty()) {
            // An sslmode value missing from the list is added, so the chosen page can show it and
            // BuildString writes it back.
            if (cbSslMode->findText(ssl) < 0)
                cbSslMode->addItem(ssl);
            cbSslMode->setCurrentText(ssl);
        }
        break;
    }
    case pgOdbc:
        // The presence of a Driver item selects driver mode; its toggled signal reaches tune,
        // which enables the driver fields. Both combos are filled either way.
        if (items.Contains(QStringLiteral("Driver")))
            rbDriver->setChecked(true);
        cbDsn->setCurrentText(dataSource);
        cbDriver->setCurrentText(items.Value(QStringLiteral("Driver")));
        edOdbcServer->setText(items.Value(QStringLiteral("Server")));
        edOdbcPort->setText(items.Value(QStringLiteral("Port")));
        edOdbcDatabase->setText(items.Value(QStringLiteral("Initial Catalog")));
        edOdbcUser->setText(items.Value(QStringLiteral("User ID")));
        edOdbcPassword->setText(items.Value(QStringLiteral("Password")));
        break;
    case pgOther:
        edDataSource->setText(dataSource);
        edCatalog->setText(items.Value(QStringLiteral("Initial Catalog")));
        edUser->setText(items.Value(QStringLiteral("User ID")));
        edPassword->setText(items.Value(QStringLiteral("Password")));
        break;
    }
    // Setting the current row may already fire currentItemChanged; the explicit ShowPage call
    // still shows the right page when the selection did not change.
    if (selected)
        lbProviders->setCurrentItem(selected);
    ShowPage();
}

QString TConnectionBuilder::ProviderName() const
{
    const QTreeWidgetItem *item = lbProviders->currentItem();
    // Empty when no row is current, for example when the list has no providers. PageOf then yields
    // pgOther.
    return item ? item->text(0) : QString();
}

void TConnectionBuilder::ShowPage()
{
    Pages->setCurrentIndex(PageOf(ProviderName()));
}

QString TConnectionBuilder::BuildString() const
{
    // Provider goes first, then the page's items in a fixed order. Empty values are skipped by
    // add, and Extra is appended last.
    QStringList items;
    const QString provider = ProviderName();
    if (!provider.isEmpty())
        items << Item(QStringLiteral("Provider"), provider);
    auto add = [&items](const char *AName, const QString &AValue) {
        if (!AValue.isEmpty())
            items << Item(QLatin1String(AName), AValue);
    };
    switch (PageOf(provider)) {
    case pgSqlite:
        add("Data Source", edFile->text());
        break;
    case pgPostgres: {
        QString host = edHost->text().trimmed();
        // A non-default port needs a host in front of it, so an empty host becomes localhost.
        // Example: an empty host with port 5433 gives Data Source=localhost:5433. An empty host
        // with port 5432 writes no Data Source at all.
        if (sbPort->value() != DefaultPgPort)
            host = (host.isEmpty() ? QStringLiteral("localhost") : host) + QLatin1Char(':') +
                   QString::number(sbPort->value());
        add("Data Source", host);
        add("Initial Catalog", edDatabase->text());
        add("User ID", edPgUser->text());
        add("Password", edPgPassword->text());
        // "prefer" is the starting choice and is left out, so a seed without sslmode comes back
        // without it.
        if (cbSslMode->currentText() != QLatin1String("prefer"))
            add("sslmode", cbSslMode->currentText());
        break;
    }
    case pgOdbc:
        // Only the fields of the active mode are written: DSN mode gives Data Source alone, driver
        // mode gives Driver, Server and Port. The disabled fields' text is dropped.
        if (rbDsn->isChecked()) {
            add("Data Source", cbDsn->currentText().trimmed());
        } else {
            add("Driver", cbDriver->currentText().trimmed());
            add("Server", edOdbcServer->text().trimmed());
            add("Port", edOdbcPort->text().trimmed());
        }
        add("Initial Catalog", edOdbcDatabase->text());
        add("User ID", edOdbcUser->text());
        add("Password", edOdbcPassword->text());
        break;
    case pgOther:
        add("Data Source", edDataSource->text());
        add("Initial Catalog", edCatalog->text());
        add("User ID", edUser->text());
        add("Password", edPassword->text());
        break;
    }
    // Extra follows only while the page kind equals the seed's. Switching from PostgreSQL to
    // SQLite drops those items; switching back restores them, because Extra itself is never
    // changed.
    if (PageOf(provider) == SeedPage)
        for (const auto &[name, value] : Extra)
            items << Item(name, value);
    // The items are joined without a trailing semicolon; values that contain a semicolon were
    // already quoted by Item.
    return items.join(QLatin1Char(';'));
}

QString TConnectionBuilder::ConnectionString() const
{
    return Result;
}

// The save dialog is used for a new database and the open dialog otherwise; both start at the
// current field text. A cancelled dialog returns an empty name and leaves the field unchanged.
void TConnectionBuilder::BrowseFile()
{
    const QString filter =
        QStringLiteral("Базы данных SQLite (*.db *.sqlite *.sqlite3 *.db3);;Все файлы (*)");
    const QString file =
        rbCreateNew->isChecked()
            ? QFileDialog::getSaveFileName(this, QStringLiteral("Новая база данных"),
                                           edFile->text(), filter)
            : QFileDialog::getOpenFileName(this, QStringLiteral("База данных"), edFile->text(),
                                           filter);
    if (!file.isEmpty())
        edFile->setText(file);
}

QString TConnectionBuilder::CheckSqliteFile() const
{
    const QString file = edFile->text();
    if (file.isEmpty())
        return QStringLiteral("Укажите файл базы данных.");
    // SQLite's in-memory name skips every file-system check, whichever radio button is chosen.
    if (file == QLatin1String(":memory:"))
        return {};
    const QFileInfo info(file);
    // In create mode the file must not exist yet but its folder must. A relative name is resolved
    // by QFileInfo against the current directory.
    if (rbCreateNew->isChecked()) {
        if (info.exists())
            return QStringLiteral(
                       "Файл %1 уже существует; выберите \"Открыть существующую базу данных\" "
                       "или другое имя.")
                .arg(file);
        if (!QFileInfo(info.absolutePath()).isDir())
            return QStringLiteral("Папки %1 нет.").arg(info.absolutePath());
        return {};
    }
    // In open mode the only check is that the file exists; the message points the user to create
    // mode instead.
    if (!info.exists())
        return QStringLiteral(
                   "Файла %1 нет. Чтобы создать базу данных, выберите \"Создать новую базу "
                   "данных\".")
            .arg(file);
    return {};
}

void TConnectionBuilder::ShowResult(bool AOk, const QString &AText)
{
    // Green marks success and dark red marks failure; btnTestClick clears the colour for the
    // neutral in-progress text.
    lbTestResult->setStyleSheet(AOk ? QStringLiteral("color: #008000;")
                                    : QStringLiteral("color: #C00000;"));
    lbTestResult->setText(AText);
}

void TConnectionBuilder::btnTestClick()
{
    // The flag stops a second test from starting while one is still running; the disabled button
    // covers clicks, and this covers direct calls.
    if (TestRunning)
        return;
    // SQLite choices are first checked against the file system, so a missing file is reported
    // without attempting a connection.
    if (PageOf(ProviderName()) == pgSqlite) {
        if (const QString problem = CheckSqliteFile(); !problem.isEmpty()) {
            ShowResult(false, problem);
            emit TestFinished(false, problem);
            return;
        }
        // In create mode the file does not exist until accept makes it, so the test reports
        // success without connecting.
        if (rbCreateNew->isChecked()) {
            const QString text =
                QStringLiteral("Новая база данных будет создана после нажатия \"ОК\".");
            ShowResult(true, text);
            emit TestFinished(true, text);
            return;
        }
    }
    // The attempt runs off the window thread, so a server that does not answer never
    // freezes the window; the attempt outlives the dialog if it must.
    const QString text = BuildString();
    TestRunning = true;
    btnTest->setEnabled(false);
    ShowResult(true, QStringLiteral("Подключение..."));
    // ShowResult painted the text green; clearing the style sheet shows the in-progress text in
    // the normal colour.
    lbTestResult->setStyleSheet(QString());
    platform::RunInBackground(
        this,
        [text]() -> QString {
            try {
                db::TConnection connection;
                connection.SetConnectionString(text);
                connection.Open();
                connection.Close();
                return {};
            } catch (const std::exception &error) {
                const QString message = platform::ErrorText(error);
                // An empty error text is replaced, because an empty result would otherwise be read
                // as success.
                return message.isEmpty() ? QStringLiteral("неизвестная ошибка") : message;
            }
        },
        [this](const QString &AError) {
            // The flag and the button are restored before the result is shown, so a handler of
            // TestFinished can start another test.
            TestRunning = false;
            btnTest->setEnabled(true);
            const bool ok = AError.isEmpty();
            const QString message = ok ? QStringLiteral("Подключение установлено.")
                                       : QStringLiteral("Не удалось подключиться: ") + AError;
            ShowResult(ok, message);
            emit TestFinished(ok, message);
        });
}

void TConnectionBuilder::accept()
{
    // For SQLite the dialog stays open with the problem shown whenever CheckSqliteFile objects.
    if (PageOf(ProviderName()) == pgSqlite) {
        if (const QString problem = CheckSqliteFile(); !problem.isEmpty()) {
            ShowResult(false, problem);
            return;
        }
        if (rbCreateNew->isChecked() && edFile->text() != QLatin1String(":memory:")) {
            // An empty file is an empty SQLite database.
            QFile file(edFile->text());
            // NewOnly makes the open fail if the file appeared after CheckSqliteFile ran, so an
            // existing database is never truncated.
            if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                ShowResult(false, QStringLiteral("Не удалось создать файл %1: %2")
                                      .arg(edFile->text(), file.errorString()));
                return;
            }
            file.close();
            // The file exists now, so switching to open mode makes the radio choice describe it,
            // and CheckSqliteFile would accept it.
            rbOpenExisting->setChecked(true);
        }
    }
    // Result is written only here, after every check has passed, just before the dialog closes.
    Result = BuildString();
    QDialog::accept();
}
