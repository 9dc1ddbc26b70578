#pragma once

#include <QString>

class QDialog;
class QLayout;
class QPushButton;

// Lays out a connection dialog: its fields, then the OK and Cancel row, right-aligned,
// OK the default button, the two buttons accepting and rejecting the dialog.
void LayOutDialog(QDialog *ADialog, QLayout *AFields, const QString &AOkCaption, QPushButton *&AOk,
                  QPushButton *&ACancel);
