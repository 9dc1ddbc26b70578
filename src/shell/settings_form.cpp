/*
 * Builds the settings dialog and runs it over a TSettings record. Edit copies the stored fonts and
 * colour into the EditorFont, DataFont and DataColor members, shows them, runs the dialog and
 * writes them back only when the dialog is accepted. The buttons open a fixed-font dialog, a
 * standard font dialog or a colour dialog, each of which updates those members. ShowFonts then
 * redraws the two read-only fields in the chosen families, and the data field also in the chosen
 * weight and colour. PickFont leaves a font untouched when its dialog is confirmed without a
 * change.
 */
#include "settings_form.h"

#include "dialog_layout.h"
#include "fixed_font_dialog.h"
#include "platform/bgr_color.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QFontDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace
{
QString FontText(const QFont &AFont)
{
    // This gives, for example, "Mono, 10 pts"; pointSize is -1 for a font whose size is set in
    // pixels.
    return AFont.family() + QStringLiteral(", ") + QString::number(AFont.pointSize()) +
           QStringLiteral(" pts");
}

// Runs a font dialog on AFont; true when it is confirmed. A face that is not
// installed is drawn in a stand-in, and the dialog shows that stand-in with the
// font's own style and size; confirmed untouched, AFont stays exactly as it was
// rather than becoming the stand-in.
template <class TDialog> bool PickFont(TDialog &ADialog, QFont &AFont)
{
    QFont drawn = AFont;
    drawn.setFamily(QFontInfo(AFont).family());
    ADialog.setCurrentFont(drawn);
    // The font is read back after being set because the dialog may adjust what it shows; comparing
    // with this value instead of AFont tells whether the user changed anything.
    const QFont shown = ADialog.currentFont();
    if (ADialog.exec() != QDialog::Accepted)
        return false;
    // An untouched dialog leaves AFont with its original family, so the settings keep the name of
    // a face that is not installed.
    if (ADialog.currentFont() != shown)
        AFont = ADialog.currentFont();
    return true;
}
} // namespace

TSettingsForm::TSettingsForm(QWidget *AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("SettingsForm"));
    setWindowTitle(QStringLiteral("Настройки"));
    // Makes a line edit display-only: no typing, no keyboard focus and a grey background.
    auto readOnly = [](QLineEdit *AEdit) {
        AEdit->setReadOnly(true);
        AEdit->setFocusPolicy(Qt::NoFocus);
        AEdit->setStyleSheet(QStringLiteral("QLineEdit { background: #e8e8e8; }"));
    };
    edFont = new QLineEdit;
    edFont->setObjectName(QStringLiteral("edFont"));
    readOnly(edFont);
    btnFont = new QPushButton(QStringLiteral("..."));
    btnFont->setObjectName(QStringLiteral("btnFont"));
    btnFont->setFocusPolicy(Qt::NoFocus);
    btnFont->setToolTip(QStringLiteral("Выбрать шрифт редактора"));
    connect(btnFont, &QPushButton::clicked, this, &TSettingsForm::btnFontClick);
    edDataFont = new QLineEdit;
    edDataFont->setObjectName(QStringLiteral("edDataFont"));
    readOnly(edDataFont);
    btnDataFont = new QPushButton(QStringLiteral("..."));
    btnDataFont->setObjectName(QStringLiteral("btnDataFont"));
    btnDataFont->setFocusPolicy(Qt::NoFocus);
    btnDataFont->setToolTip(QStringLiteral("Выбрать шрифт таблицы"));
    connect(btnDataFont, &QPushButton::clicked, this, &TSettingsForm::btnDataFontClick);
    btnDataColor = new QPushButton(QStringLiteral("Цвет..."));
    btnDataColor->setObjectName(QStringLiteral("btnDataColor"));
    btnDataColor->setFocusPolicy(Qt::NoFocus);
    btnDataColor->setToolTip(QStringLiteral("Цвет текста таблицы"));
    connect(btnDataColor, &QPushButton::clicked, this, &TSettingsForm::btnDataColorClick);
    chCodeFolding = new QCheckBox(QStringLiteral("Сворачивание кода"));
    chCodeFolding->setObjectName(QStringLiteral("chCodeFolding"));

    auto *grid = new QGridLayout;
    // Labels span all three columns; column 0 stretches, so the fields take the spare width and
    // the buttons keep their own size.
    grid->addWidget(new QLabel(QStringLiteral("Шрифт редактора")), 0, 0, 1, 3);
    grid->addWidget(edFont, 1, 0);
    grid->addWidget(btnFont, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Шрифт таблицы")), 2, 0, 1, 3);
    grid->addWidget(edDataFont, 3, 0);
    grid->addWidget(btnDataFont, 3, 1);
    grid->addWidget(btnDataColor, 3, 2);
    grid->addWidget(chCodeFolding, 4, 0, 1, 3);
    grid->setColumnStretch(0, 1);

    LayOutDialog(this, grid, QStringLiteral("Сохранить"), btnOK, btnCancel);
    resize(352 * 1.3, 223);
}

bool TSettingsForm::Edit(TSettings &ASettings)
{
    // QFont(name, size) takes a point size; the editor font is always regular, while the data font
    // also carries bold.
    EditorFont = QFont(ASettings.FontName, ASettings.FontSize);
    DataFont = QFont(ASettings.FontDataName, ASettings.FontDataSize);
    DataFont.setBold(ASettings.FontDataBold);
    // The stored colour passes through platform::ColorFromBgr here and back through
    // platform::BgrFromColor on save.
    DataColor = platform::ColorFromBgr(ASettings.FontDataColor);
    ShowFonts();
    chCodeFolding->setChecked(ASettings.CodeFolding);
    // On cancel ASettings is left unchanged, even though the font and colour members may have
    // changed.
    if (exec() != QDialog::Accepted)
        return false;
    ASettings.FontName = EditorFont.family();
    ASettings.FontSize = EditorFont.pointSize();
    ASettings.FontDataName = DataFont.family();
    ASettings.FontDataSize = DataFont.pointSize();
    ASettings.FontDataColor = platform::BgrFromColor(DataColor);
    ASettings.FontDataBold = DataFont.bold();
    ASettings.CodeFolding = chCodeFolding->isChecked();
    return true;
}

void TSettingsForm::ShowFonts()
{
    // Starting from the field's own font means only the family changes; the field keeps its size,
    // whatever size was picked.
    QFont font = edFont->font();
    font.setFamily(EditorFont.family());
    edFont->setFont(font);
    edFont->setText(FontText(EditorFont));
    QFont dataFont = edDataFont->font();
    dataFont.setFamily(DataFont.family());
    dataFont.setBold(DataFont.bold());
    edDataFont->setFont(dataFont);
    QPalette palette = edDataFont->palette();
    palette.setColor(QPalette::Text, DataColor);
    edDataFont->setPalette(palette);
    // This style sheet replaces the one set by readOnly, so it repeats the grey background and
    // adds the chosen colour.
    edDataFont->setStyleSheet(
        QStringLiteral("QLineEdit { background: #e8e8e8; color: %1; }").arg(DataColor.name()));
    edDataFont->setText(FontText(DataFont));
}

void TSettingsForm::btnFontClick()
{
    TFixedFontDialog dialog(this);
    // Only a confirmed dialog refreshes the fields.
    if (PickFont(dialog, EditorFont))
        ShowFonts();
}

void TSettingsForm::btnDataFontClick()
{
    QFontDialog dialog(this);
    dialog.setObjectName(QStringLiteral("FontDataDialog"));
    dialog.setWindowTitle(QStringLiteral("Шрифт таблицы"));
    if (PickFont(dialog, DataFont))
        ShowFonts();
}

void TSettingsForm::btnDataColorClick()
{
    const QColor color =
        QColorDialog::getColor(DataColor, this, QStringLiteral("Цвет текста таблицы"));
    // getColor returns an invalid colour when the dialog is cancelled; DataColor then keeps its
    // value.
    if (!color.isValid())
        return;
    DataColor = color;
    ShowFonts();
}
