/*
 * Builds the login prompt: the connection's name in bold, a user-name field prefilled with the
 * stored login, and a masked password field. OK and Cancel accept and reject the dialog. After
 * exec returns, the caller reads the typed values through UserName and Password.
 */
#include "login_form.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TLoginForm::TLoginForm(QWidget *AParent, const QString &AConnectionName, const QString &ALogin)
    : QDialog(AParent)
{
    setWindowTitle(QStringLiteral("Авторизация"));
    setObjectName(QStringLiteral("LoginForm"));
    auto *form = new QFormLayout;
    // The connection name is shown read-only; bolding it sets it apart from the field captions.
    auto *nameLabel = new QLabel(AConnectionName);
    nameLabel->setObjectName(QStringLiteral("lbConnection"));
    QFont bold = nameLabel->font();
    bold.setBold(true);
    nameLabel->setFont(bold);
    form->addRow(QStringLiteral("Покдключение:"), nameLabel);
    // The stored login is prefilled, so usually only the password needs typing.
    edUserName = new QLineEdit(ALogin);
    edUserName->setObjectName(QStringLiteral("edUserName"));
    edPassword = new QLineEdit;
    edPassword->setObjectName(QStringLiteral("edPassword"));
    // Password echo mode masks the typed characters on screen. The text itself stays readable
    // through Password().
    edPassword->setEchoMode(QLineEdit::Password);
    auto *userLabel = new QLabel(QStringLiteral("&User Name:"));
    // The ampersand in the caption together with the buddy gives an Alt+letter shortcut that moves
    // focus to the field.
    userLabel->setBuddy(edUserName);
    auto *passwordLabel = new QLabel(QStringLiteral("&Password:"));
    passwordLabel->setBuddy(edPassword);
    form->addRow(userLabel, edUserName);
    form->addRow(passwordLabel, edPassword);

    auto *buttons = new QDialogButtonBox;
    QPushButton *ok = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    // As the default button, OK is pressed by Enter from either field.
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(320);
    // Focus starts in the password field because the login is usually already filled in. Qt
    // applies the focus once the dialog is shown.
    edPassword->setFocus();
}

QString TLoginForm::UserName() const
{
    // Returns whatever the field holds at the moment of the call, including an edited prefill.
    return edUserName->text();
}

QString TLoginForm::Password() const
{
    return edPassword->text();
}
