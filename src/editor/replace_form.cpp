/*
 * Builds the replace dialog: two labelled line edits (edStr1 above edStr2) and OK and Cancel
 * buttons, with OK accepting and Cancel rejecting, so the dialog's result tells the caller which
 * was pressed while the typed text stays in the two public edits.
 */
#include "editor/replace_form.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

TReplaceForm::TReplaceForm(QWidget *AOwner) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("ReplaceForm"));
    setWindowTitle(QStringLiteral("Замена"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    edStr1 = new QLineEdit(this);
    edStr1->setObjectName(QStringLiteral("edStr1"));
    edStr2 = new QLineEdit(this);
    edStr2->setObjectName(QStringLiteral("edStr2"));
    btnOK = new QPushButton(QStringLiteral("ОК"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    // As the default button, OK is also clicked by Enter pressed in either line edit.
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Строка"), edStr1);
    form->addRow(QStringLiteral("На строку"), edStr2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addStretch(1);
    layout->addLayout(buttons);
    // The size is fixed; the stretch between the form and the buttons takes up whatever height the
    // rows leave over.
    setFixedSize(303, 149);
}
