#pragma once

#include <QDialog>

class QLineEdit;

// The login prompt shown when a connection's stored credentials are refused.
class TLoginForm : public QDialog
{
    Q_OBJECT

public:
    TLoginForm(QWidget *AParent, const QString &AConnectionName, const QString &ALogin);

    QString UserName() const;
    QString Password() const;

    QLineEdit *edUserName = nullptr;
    QLineEdit *edPassword = nullptr;
};
