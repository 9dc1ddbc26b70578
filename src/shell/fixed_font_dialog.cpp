/*
 * Builds a font picker that offers only monospaced families and a point size from 6 to 72. A
 * sample line is redrawn whenever either value changes. The returned font carries only the family
 * and the size, so any bold or italic setting of the font passed in is dropped.
 */
#include "fixed_font_dialog.h"

#include "dialog_layout.h"

#include <QFontComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>

TFixedFontDialog::TFixedFontDialog(QWidget *AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("FontDialog"));
    setWindowTitle(QStringLiteral("Шрифт редактора"));
    cbFamily = new QFontComboBox;
    cbFamily->setObjectName(QStringLiteral("cbFamily"));
    cbFamily->setFontFilters(QFontComboBox::MonospacedFonts);
    cbFamily->setEditable(false);
    edSize = new QSpinBox;
    edSize->setObjectName(QStringLiteral("edSize"));
    // QSpinBox clamps values to this range. A font sized in pixels reports a point size of -1, so
    // it shows as 6.
    edSize->setRange(6, 72);
    // The look-alike characters 0O and 1lI show whether a face tells them apart.
    Sample = new QLabel(QStringLiteral("select * from Заказы where id = 1; -- 0O 1lI"));
    Sample->setObjectName(QStringLiteral("Sample"));
    Sample->setMinimumHeight(48);
    connect(cbFamily, &QFontComboBox::currentFontChanged, this, &TFixedFontDialog::ShowSample);
    connect(edSize, &QSpinBox::valueChanged, this, &TFixedFontDialog::ShowSample);

    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("Шрифт:"), cbFamily);
    fields->addRow(QStringLiteral("Размер:"), edSize);
    fields->addRow(Sample);
    LayOutDialog(this, fields, QStringLiteral("ОК"), btnOK, btnCancel);
}

void TFixedFontDialog::setCurrentFont(const QFont &AFont)
{
    cbFamily->setCurrentFont(AFont);
    edSize->setValue(AFont.pointSize());
    // Called directly because the change signals fire only when a value actually changes. If the
    // values are unchanged, the sample would otherwise keep its empty default font.
    ShowSample();
}

QFont TFixedFontDialog::currentFont() const
{
    // A fresh QFont holds only the family and the size, so style, weight and pixel sizing are not
    // carried over.
    return QFont(cbFamily->currentFont().family(), edSize->value());
}

void TFixedFontDialog::ShowSample()
{
    Sample->setFont(currentFont());
}
