#pragma once

#include <QString>

class QHBoxLayout;
class QPushButton;

// The OK and Cancel row of the connection dialogs: right-aligned, OK the default
// button. The caller connects the buttons.
QHBoxLayout *NewDialogButtons(const QString &AOkCaption, QPushButton *&AOk, QPushButton *&ACancel);
