/*
 * Builds the OK and Cancel row for the connection dialogs. The stretch pushes both buttons to the
 * right, and the two buttons go back to the caller through the reference parameters.
 */
#include "dialog_buttons.h"

#include <QHBoxLayout>
#include <QPushButton>

QHBoxLayout *NewDialogButtons(const QString &AOkCaption, QPushButton *&AOk, QPushButton *&ACancel)
{
    // OK is made the default button, so Enter in the dialog presses it.
    AOk = new QPushButton(AOkCaption);
    AOk->setObjectName(QStringLiteral("btnOK"));
    AOk->setDefault(true);
    ACancel = new QPushButton(QStringLiteral("Отмена"));
    ACancel->setObjectName(QStringLiteral("btnCancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(AOk);
    buttons->addWidget(ACancel);
    return buttons;
}
