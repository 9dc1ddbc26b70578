#pragma once

#include <QDialog>
#include <QFont>

class QFontComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

// The editor's font dialog: a fixed-pitch face and a size, and no style, since the
// editor draws bold and italics from its colour scheme. It answers the same calls as
// QFontDialog, so that one function runs either dialog.
class TFixedFontDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TFixedFontDialog(QWidget *AParent);

    void setCurrentFont(const QFont &AFont);
    QFont currentFont() const;

    QFontComboBox *cbFamily = nullptr;
    QSpinBox *edSize = nullptr;
    QLabel *Sample = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

private:
    void ShowSample();
};
