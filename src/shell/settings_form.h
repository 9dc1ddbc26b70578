#pragma once

#include "connections/settings.h"

#include <QColor>
#include <QDialog>
#include <QFont>

class QCheckBox;
class QLineEdit;
class QPushButton;

// The application settings dialog: the editor font (fixed-pitch fonts only), the
// result-grid font with its colour, code folding.
class TSettingsForm : public QDialog
{
    Q_OBJECT

public:
    explicit TSettingsForm(QWidget *AParent);

    // Presets the dialog from ASettings and shows it; on "Сохранить" the settings
    // take the dialog's choices and the result is true.
    bool Edit(TSettings &ASettings);

    // What the two font dialogs hold now.
    QFont EditorFont;
    QFont DataFont;
    QColor DataColor;

    QLineEdit *edFont = nullptr;
    QPushButton *btnFont = nullptr;
    QLineEdit *edDataFont = nullptr;
    QPushButton *btnDataFont = nullptr;
    QPushButton *btnDataColor = nullptr;
    QCheckBox *chCodeFolding = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

public slots:
    void ShowFonts();
    void btnFontClick();
    void btnDataFontClick();
    void btnDataColorClick();
};
