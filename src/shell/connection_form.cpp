/*
 * A tool-window dialog that edits a connection's name and its connection string. SetFields fills
 * both fields, and NameText and ConnectionText read them back. The "..." button opens
 * TConnectionBuilder seeded with the current string; on OK it replaces the string and, if the name
 * is still empty, derives one from the new string.
 */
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
    // 384 * 1.4 is 537.6, which becomes 537 when passed as an int width. adjustSize may then
    // change the size to fit the layout.
    resize(384 * 1.4, 146);
    adjustSize();
    // The width may grow, never below the first; the height stays.
    setMinimumWidth(qMax(width(), 460));
    // Fixing the height to the size hint lets the dialog grow only in width.
    setFixedHeight(sizeHint().height());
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
    // The builder is seeded with whatever is typed now, so hand edits reach it; a cancelled
    // builder leaves both fields untouched.
    TConnectionBuilder builder(this, edConnectionString->text());
    if (builder.exec() != QDialog::Accepted)
        return;
    const QString text = builder.ConnectionString();
    edConnectionString->setText(text);
    if (edName->text().isEmpty()) {
        // A name is built only when the field is empty. Example: Data Source db.local and Initial
        // Catalog sales give db.local.sales. With no Data Source the name stays empty even if a
        // catalog is present.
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
    // Focus moves to the name after the base class has shown the dialog, so the name field is
    // ready for typing.
    edName->setFocus();
}
