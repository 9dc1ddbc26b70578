#pragma once

#include "connections/connection_string.h"

#include <QDialog>
#include <optional>

class QLineEdit;
class QPushButton;

// The dialog that asks for a connection's name and connection string; "..." opens
// the connection builder.
class TConnectionForm : public QDialog
{
    Q_OBJECT

public:
    explicit TConnectionForm(QWidget *AParent);

    struct TFields {
        QString Name;
        QString ConnectionString;
    };

    // Shows the dialog modally with ACaption and the fields preset; what they held
    // when OK closed it, or nothing. The dialog keeps none of it afterwards.
    std::optional<TFields> Ask(const QString &ACaption, const QString &AName,
                               const QString &AConnectionString);
    void SetFields(const QString &AName, const QString &AConnectionString);
    // The fields as they are now.
    QString NameText() const;
    QString ConnectionText() const;

    QLineEdit *edName = nullptr;
    QLineEdit *edConnectionString = nullptr;
    QPushButton *btnConnectionString = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

public slots:
    void btnConnectionStringClick();

    void done(int AResult) override;

protected:
    void showEvent(QShowEvent *AEvent) override;
    void hideEvent(QHideEvent *AEvent) override;

private:
    std::optional<TFields> Confirmed;
};
