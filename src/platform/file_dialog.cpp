/*
 * Builds a file dialog set up for opening or saving and returns it unshown, so the caller decides
 * when it opens.
 */
#include "platform/file_dialog.h"

namespace platform
{

QFileDialog *NewFileDialog(QWidget *AParent, const QString &AName, QFileDialog::AcceptMode AMode,
                           const QString &AFilter)
{
    auto *dialog = new QFileDialog(AParent, QString(), QString(), AFilter);
    dialog->setObjectName(AName);
    dialog->setAcceptMode(AMode);
    // Opening accepts only a file that already exists; saving accepts any name.
    dialog->setFileMode(AMode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                         : QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    return dialog;
}

} // namespace platform
