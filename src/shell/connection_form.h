#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

// The dialog that asks for a connection's name and connection string; "..." opens
// the connection builder.
class TConnectionForm : public QDialog
{
    Q_OBJECT

public:
    explicit TConnectionForm(QWidget *AParent);

    // A connection string as it is kept: the login and password taken out of it,
    // the password item removed.
    struct TAccepted {
        QString ConnectionString;
        QString Login;
        QString Password;
    };
    static TAccepted SplitCredentials(const QString &AConnectionString);

    void SetFields(const QString &AName, const QString &AConnectionString);
    QString NameText() const;
    QString ConnectionText() const;
    TAccepted AcceptedString() const { return SplitCredentials(ConnectionText()); }

    QLineEdit *edName = nullptr;
    QLineEdit *edConnectionString = nullptr;
    QPushButton *btnConnectionString = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

public slots:
    void btnConnectionStringClick();

protected:
    void showEvent(QShowEvent *AEvent) override;
};
