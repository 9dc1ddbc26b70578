/*
 * Builds the shared layout of a small dialog: the caller's field layout on top, then a stretch,
 * then a right-aligned row with the OK and Cancel buttons, which accept and reject the dialog. The
 * new buttons are handed back through the two reference parameters.
 */
#include "dialog_layout.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

void LayOutDialog(QDialog *ADialog, QLayout *AFields, const QString &AOkCaption, QPushButton *&AOk,
                  QPushButton *&ACancel)
{
    // The buttons are created without a parent; they join the dialog once the layout below is
    // installed on it. The caller's pointers are filled here, so they are valid as soon as the
    // call returns.
    AOk = new QPushButton(AOkCaption);
    AOk->setObjectName(QStringLiteral("btnOK"));
    AOk->setDefault(true);
    ACancel = new QPushButton(QStringLiteral("Отмена"));
    ACancel->setObjectName(QStringLiteral("btnCancel"));
    QObject::connect(AOk, &QPushButton::clicked, ADialog, &QDialog::accept);
    QObject::connect(ACancel, &QPushButton::clicked, ADialog, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(AOk);
    buttons->addWidget(ACancel);

    // Passing the dialog makes this layout the dialog's own. The dialog must not have a layout
    // yet, or Qt refuses to install this one.
    auto *layout = new QVBoxLayout(ADialog);
    layout->addLayout(AFields);
    // The stretch keeps the button row at the bottom when the dialog is taller than its fields.
    layout->addStretch();
    layout->addLayout(buttons);
}
