// Search in the editor (the toolbar box, its history and the step actions) and
// replace inside the selection.

#include "editor/edit_form.h"
#include "editor/edit_status_bar.h"
#include "editor/replace_form.h"
#include "platform/code_editor.h"

#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>

void TEditForm::cbFindChange()
{
    const QString text = cbFind->currentText();
    const int count = Editor->SetSearchText(text.toLower());
    actFindNext->setEnabled(count > 0);
    actFindPrevious->setEnabled(count > 0);
    Editor->SetSearchMapVisible(count > 0);
    StatusBar->SetText(3, text.isEmpty() ? QString() : QStringLiteral("Найдено: %1").arg(count));
}

void TEditForm::cbFindDblClick()
{
    cbFind->setEditText(QString());
}

bool TEditForm::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == cbFind->lineEdit() && AEvent->type() == QEvent::MouseButtonDblClick) {
        cbFindDblClick();
        return true;
    }
    // Typed keys reach the box before its line edit (the box keeps the focus for it),
    // so Enter is caught on the box.
    if ((AWatched == cbFind || AWatched == cbFind->lineEdit()) &&
        AEvent->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(AEvent);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            Editor->SetFocusToText();
            return true;
        }
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

void TEditForm::actSearchExecute()
{
    if (Editor->HasSelection())
        cbFind->setEditText(Editor->SelectedText());
    else
        cbFind->setFocus(Qt::ShortcutFocusReason);
}

void TEditForm::actFindNextExecute()
{
    SearchStart(true);
}
void TEditForm::actFindPreviousExecute()
{
    SearchStart(false);
}

void TEditForm::SearchStart(bool AForward)
{
    const QString text = cbFind->currentText();
    if (!text.isEmpty() && cbFind->findText(text, Qt::MatchFixedString) < 0) {
        // Adding to the list must not count as a new search text.
        const QSignalBlocker blocker(cbFind);
        cbFind->insertItem(0, text);
        cbFind->setCurrentIndex(-1);
        cbFind->setEditText(text);
    }
    Editor->FindNext(AForward);
    Editor->SetFocusToText();
}

void TEditForm::actReplaceExecute()
{
    TReplaceForm dialog(this);
    dialog.edStr1->setText(ReplaceStr1);
    dialog.edStr2->setText(ReplaceStr2);
    if (dialog.exec() != QDialog::Accepted)
        return;
    ReplaceStr1 = dialog.edStr1->text();
    ReplaceStr2 = dialog.edStr2->text();
    const int count = Editor->ReplaceInSelection(ReplaceStr1, ReplaceStr2);
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Kestrova"),
                    QStringLiteral("Сделано замен: %1.").arg(count), QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("ReplaceResult"));
    box.exec();
}
