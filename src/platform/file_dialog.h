#pragma once

#include <QFileDialog>
#include <QString>

namespace platform
{

// A file dialog of the program's own (not the desktop's, so it behaves the same
// everywhere), named AName, opening an existing file or saving to any name. Make it when
// it is first needed: from the moment it exists it reads and watches its folder, which a
// window that may never use it should not wait for.
QFileDialog *NewFileDialog(QWidget *AParent, const QString &AName, QFileDialog::AcceptMode AMode,
                           const QString &AFilter);

} // namespace platform
