// The editor window's drafts: its text kept apart from the user's files while it is
// not safe in one, so that closing the window, opening a file over the text or a
// crash loses nothing.

#include "editor/drafts.h"
#include "editor/edit_form.h"
#include "editor/query_file.h"
#include "platform/code_editor.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>

void TEditForm::KeepDrafts(TDraftStore &AStore)
{
    FDrafts = &AStore;
    // Restarted by every change, so a draft is written once the typing rests, never
    // per key.
    FDraftTimer = new QTimer(this);
    FDraftTimer->setSingleShot(true);
    FDraftTimer->setInterval(DraftDelay);
    connect(FDraftTimer, &QTimer::timeout, this, [this] { WriteDraft(true); });
    connect(Editor, &platform::TCodeEditor::TextChanged, FDraftTimer, qOverload<>(&QTimer::start));
}

void TEditForm::RestoreDraft(const TDraft &ADraft)
{
    FDraftId = ADraft.Id;
    // A name the user gave comes back; a plain window number is this window's own.
    bool number = false;
    ADraft.Name.toInt(&number);
    if (!ADraft.Name.isEmpty() && !number)
        NodeName = ADraft.Name;
    if (ADraft.FileName.isEmpty()) {
        Editor->SetText(ADraft.Text);
    } else {
        // The file's text is the saved state and the draft an edit of it, so that the
        // modified mark stays on until the text is saved or undone back to the file.
        // A file that is gone or unreadable counts as empty; saving writes it anew.
        QString saved;
        ReadQueryFile(ADraft.FileName, saved, nullptr);
        Editor->SetText(saved);
        Editor->ClearModified();
        Editor->SelectAll();
        Editor->ReplaceSelection(ADraft.Text);
        Editor->GoToStart();
        FileName = QFileInfo(ADraft.FileName).absoluteFilePath();
        FileIsChanged = Editor->IsModified();
    }
    MakeCaption();
    WriteDraft(true); // open again, so the next reopen finds the one before it
}

bool TEditForm::HasUnsavedText() const
{
    return FileName.isEmpty() ? !Editor->Text().isEmpty() : FileIsChanged;
}

bool TEditForm::WriteDraft(bool AOpen, QString *AError)
{
    if (!FDrafts)
        return true;
    FDraftTimer->stop();
    if (!HasUnsavedText()) {
        FDrafts->Remove(FDraftId);
        return true;
    }
    TDraft draft;
    draft.Id = FDraftId;
    draft.ServerId = Server ? Server->ServerID : QUuid();
    draft.FileName = FileName;
    draft.Name = NodeName;
    draft.Text = Editor->Text();
    draft.Changed = QDateTime::currentDateTimeUtc();
    draft.Open = AOpen;
    return FDrafts->Write(draft, AError);
}

bool TEditForm::SetDraftAside()
{
    QString error;
    if (!WriteDraft(false, &error) && !MayLoseText(error))
        return false;
    FDraftId = QUuid::createUuid();
    return true;
}

bool TEditForm::CloseDraft(bool AMayAsk)
{
    QString error;
    if (!WriteDraft(false, &error) && AMayAsk && !MayLoseText(error))
        return false;
    FDraftClosed = true;
    return true;
}

bool TEditForm::MayLoseText(const QString &AError)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Kestrova"),
                    QStringLiteral("Не удалось сохранить текст окна в черновик:\r\n%1\r\n"
                                   "Продолжить? Несохранённый текст будет потерян.")
                        .arg(AError),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}
