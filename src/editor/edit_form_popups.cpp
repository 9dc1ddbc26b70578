// The editor window's side of the shared pop-ups: name completion from the catalogue
// and the connection's templates.

#include "editor/edit_form.h"
#include "editor/obj_list_form.h"
#include "editor/obj_search.h"
#include "editor/templ_form.h"
#include "platform/code_editor.h"
#include "platform/error.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <utility>

namespace
{

// A template command that fails (a folder that cannot be made, a file that cannot be
// written, a refused name) has written nothing; the user sees why.
template <class TCommand> void RunTemplCommand(QWidget *AWindow, TCommand ACommand)
{
    // Only platform::TError is caught and shown in a critical box; any other exception leaves the
    // command and the window's slot.
    try {
        ACommand();
    } catch (const platform::TError &error) {
        QMessageBox::critical(AWindow, QStringLiteral("Kestrova"), error.Message());
    }
}

} // namespace

// Without a shared completion list this does nothing.
void TEditForm::ShowObjects(TObjType AObjType)
{
    if (Popups.ObjList)
        Popups.ObjList->Open(this, AObjType);
}

bool TEditForm::InObjSearch() const
{
    // The list is shared by every editor window, so an open list counts only when this window
    // opened it.
    return Popups.ObjList && Popups.ObjList->CallingForm() == this;
}

QString TEditForm::TypedName() const
{
    if (Editor->HasSelection())
        return Editor->SelectedText();
    return WordBefore(Editor->LineText(Editor->CaretLine()), Editor->CaretColumn());
}

void TEditForm::ReplaceTypedName(const QString &AName)
{
    if (!Editor->HasSelection()) {
        const int line = Editor->CaretLine(), column = Editor->CaretColumn();
        const QString word = TypedName();
        // The word's length is counted in code points, so a character outside the BMP counts once;
        // for "ab" typed with the caret at column 5 the selection runs from column 3 to 5.
        const int length = int(QStringView(word).toUcs4().size());
        Editor->SetSelection(line, column - length, line, column);
    }
    Editor->ReplaceSelection(AName);
}

void TEditForm::EditorExit()
{
    CloseObjList();
}

void TEditForm::CloseObjList()
{
    // Not closing while the list is the active window keeps it open when the user moves into it to
    // pick a name.
    if (InObjSearch() && !Popups.ObjList->isActiveWindow())
        Popups.ObjList->Close();
}

void TEditForm::NarrowObjList()
{
    // std::exchange clears the pending flag even when no list is open, so each text change narrows
    // the list at most once.
    if (std::exchange(FObjSearchPending, false) && InObjSearch())
        Popups.ObjList->VTSearch(TypedName());
}

void TEditForm::ShowTemplates(const QPoint &AGlobalPos, int ALineHeight)
{
    if (Popups.Templates && Server)
        Popups.Templates->Popup(this, Server->TemplGroup, AGlobalPos, ALineHeight);
}

void TEditForm::InsertTemplate(const QString &AText)
{
    Editor->ReplaceSelection(AText);
    const int line = Editor->CaretLine(), column = Editor->CaretColumn();
    // Only a template ending at the end of a non-empty last line gets the break; for a one-line
    // text "SELECT" the caret is at (0, 6), the break follows, and the caret goes back to (0, 6).
    if (line == Editor->LineCount() - 1 && column > 0 &&
        column == QStringView(Editor->LineText(line)).toUcs4().size()) {
        Editor->ReplaceSelection(QStringLiteral("\n"));
        Editor->SetCaret(line, column);
    }
}

void TEditForm::actSaveTemplExecute()
{
    if (!Popups.Templates || !Server)
        return;
    const QString name =
        QInputDialog::getText(this, QStringLiteral("Kestrova"), QStringLiteral("Имя шаблона"));
    // A cancelled dialog or an empty name saves nothing.
    if (!name.isEmpty())
        RunTemplCommand(
            this, [&] { Popups.Templates->SaveTempl(Editor->Text(), name, Server->TemplGroup); });
}

void TEditForm::mnSaveTemplClick()
{
    if (Popups.Templates && Server)
        RunTemplCommand(this, [&] {
            Popups.Templates->SaveTempl(Editor->LineText(Editor->CaretLine()), Server->TemplGroup);
        });
}

void TEditForm::mnReloadTemplClick()
{
    if (Popups.Templates && Server)
        Popups.Templates->LoadTemple(Server->TemplGroup);
}

void TEditForm::mnEditTemplClick()
{
    if (Popups.Templates && Server)
        RunTemplCommand(this, [&] {
            // The signal is emitted inside the command, so a GetTemplFile that throws sends no
            // request.
            emit FileOpenRequested(Popups.Templates->GetTemplFile(Server->TemplGroup));
        });
}
