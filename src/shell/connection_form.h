#pragma once

#include "connections/connection_string.h"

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

    using TAccepted = TCredentialSplit;

    void SetFields(const QString &AName, const QString &AConnectionString);
    QString NameText() const;
    QString ConnectionText() const;
    // The typed string as it is kept, its login and password taken out.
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
