#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

// The replace dialog: the text to find and its replacement.
class TReplaceForm : public QDialog
{
    Q_OBJECT

public:
    explicit TReplaceForm(QWidget *AOwner);

    QLineEdit *edStr1 = nullptr;
    QLineEdit *edStr2 = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;
};
