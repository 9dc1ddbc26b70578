#include "connection_form.h"

#include "connection_builder.h"
#include "connections/connection_string.h"
#include "dialog_layout.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TConnectionForm::TConnectionForm(QWidget *AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("ConnectionForm"));
    setWindowFlag(Qt::Tool);
    auto *grid = new QGridLayout;
    auto *nameLabel = new QLabel(QStringLiteral("Наименование подключения"));
    edName = new QLineEdit;
    edName->setObjectName(QStringLiteral("edName"));
    nameLabel->setBuddy(edName);
    auto *stringLabel = new QLabel(QStringLiteral("Строка подключения"));
    edConnectionString = new QLineEdit;
    edConnectionString->setObjectName(QStringLiteral("edConnectionString"));
    stringLabel->setBuddy(edConnectionString);
    btnConnectionString = new QPushButton(QStringLiteral("..."));
    btnConnectionString->setObjectName(QStringLiteral("btnConnectionString"));
    btnConnectionString->setToolTip(QStringLiteral("Построить строку подключения"));
    btnConnectionString->setAutoDefault(false);
    QFont big = btnConnectionString->font();
    big.setPointSize(12);
    btnConnectionString->setFont(big);
    btnConnectionString->setFixedWidth(32);
    connect(btnConnectionString, &QPushButton::clicked, this,
            &TConnectionForm::btnConnectionStringClick);
    grid->addWidget(nameLabel, 0, 0, 1, 2);
    grid->addWidget(edName, 1, 0, 1, 2);
    grid->addWidget(stringLabel, 2, 0, 1, 2);
    grid->addWidget(edConnectionString, 3, 0);
    grid->addWidget(btnConnectionString, 3, 1);

    LayOutDialog(this, grid, QStringLiteral("ОК"), btnOK, btnCancel);
    resize(384 * 1.4, 146);
    adjustSize();
    // The width may grow, never below the first; the height stays.
    setMinimumWidth(qMax(width(), 460));
    setFixedHeight(sizeHint().height());
}

namespace
{

// The span of the first "Password" item whose value is quoted (it may hold ";"),
// its quotes included, and the unquoted value; false when there is no such item.
bool FindQuotedPassword(const QString &AText, qsizetype &AStart, qsizetype &AEnd, QString &AValue)
{
    qsizetype pos = 0;
    while (pos < AText.size()) {
        const qsizetype itemStart = pos;
        const qsizetype equals = AText.indexOf(QLatin1Char('='), pos);
        const qsizetype semicolon = AText.indexOf(QLatin1Char(';'), pos);
        if (equals < 0 || (semicolon >= 0 && semicolon < equals)) {
            if (semicolon < 0)
                return false;
            pos = semicolon + 1;
            continue;
        }
        const QString name = AText.mid(itemStart, equals - itemStart);
        qsizetype valueEnd = equals + 1;
        const QChar quote = valueEnd < AText.size() ? AText[valueEnd] : QChar();
        QString value;
        bool quoted = false;
        if (quote == QLatin1Char('"') || quote == QLatin1Char('\'')) {
            qsizetype i = valueEnd + 1;
            for (; i < AText.size(); ++i) {
                if (AText[i] != quote) {
                    value += AText[i];
                } else if (i + 1 < AText.size() && AText[i + 1] == quote) {
                    value += quote;
                    ++i;
                } else {
                    break;
                }
            }
            quoted = i < AText.size();
            valueEnd = quoted ? i + 1 : AText.size();
        } else {
            valueEnd = semicolon < 0 ? AText.size() : semicolon;
        }
        if (name.compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0) {
            if (!quoted)
                return false;
            AStart = itemStart;
            AEnd = valueEnd;
            AValue = value;
            return true;
        }
        const qsizetype next = AText.indexOf(QLatin1Char(';'), valueEnd);
        if (next < 0)
            return false;
        pos = next + 1;
    }
    return false;
}

} // namespace

TConnectionForm::TAccepted TConnectionForm::SplitCredentials(const QString &AConnectionString)
{
    TAccepted result;
    result.Login = GetConnectionStringValue(AConnectionString, QStringLiteral("User ID"));
    qsizetype start = 0, end = 0;
    QString quotedPassword;
    if (FindQuotedPassword(AConnectionString, start, end, quotedPassword) &&
        (end == AConnectionString.size() || AConnectionString[end] == QLatin1Char(';'))) {
        // A quoted password may hold ";": cutting the item at the first ";" would leave
        // the rest of the password in the stored string.
        result.Password = quotedPassword;
        QString rest = AConnectionString;
        if (start > 0)
            rest.remove(start - 1, end - start + 1); // with the ";" before it
        else
            rest.remove(0, end < rest.size() ? end + 1 : end); // with the ";" after it
        result.ConnectionString = rest;
        return result;
    }
    result.Password = GetConnectionStringValue(AConnectionString, QStringLiteral("Password"));
    result.ConnectionString =
        SetConnectionStringValue(AConnectionString, QStringLiteral("Password"), QString());
    return result;
}

void TConnectionForm::SetFields(const QString &AName, const QString &AConnectionString)
{
    edName->setText(AName);
    edConnectionString->setText(AConnectionString);
}

QString TConnectionForm::NameText() const
{
    return edName->text();
}

QString TConnectionForm::ConnectionText() const
{
    return edConnectionString->text();
}

void TConnectionForm::btnConnectionStringClick()
{
    TConnectionBuilder builder(this, edConnectionString->text());
    if (builder.exec() != QDialog::Accepted)
        return;
    const QString text = builder.ConnectionString();
    edConnectionString->setText(text);
    if (edName->text().isEmpty()) {
        QString name = GetConnectionStringValue(text, QStringLiteral("Data Source"));
        const QString catalog = GetConnectionStringValue(text, QStringLiteral("Initial Catalog"));
        if (!name.isEmpty() && !catalog.isEmpty())
            name += QLatin1Char('.') + catalog;
        edName->setText(name);
    }
}

void TConnectionForm::showEvent(QShowEvent *AEvent)
{
    QDialog::showEvent(AEvent);
    edName->setFocus();
}
