// Drafts in the main window: the closed editors of a connection reopened with their
// text, and the texts of editors that a program left open when it ended (a crash, a
// kill) offered once at start-up.

#include "connections/server.h"
#include "editor/drafts.h"
#include "editor/edit_form.h"
#include "main_form.h"

#include <QAction>
#include <QHash>
#include <QMessageBox>
#include <algorithm>

TEditForm *TMainForm::ReopenDraft(TServer *AServer, const TDraft &ADraft)
{
    TEditForm *editor = NewEditor(AServer, {}, {});
    if (editor)
        editor->RestoreDraft(ADraft);
    return editor;
}

bool TMainForm::HasClosedDrafts(const TServer *AServer) const
{
    return AServer && !Drafts->Closed(AServer->ServerID).isEmpty();
}

void TMainForm::actReopenEditorExecute()
{
    TServer *server = GetServer(FocusedNode());
    if (!server)
        return;
    const QList<TDraft> closed = Drafts->Closed(server->ServerID);
    if (!closed.isEmpty())
        ReopenDraft(server, closed.first());
    TuneActions();
}

void TMainForm::OfferDrafts()
{
    // Only drafts whose connection still exists can be opened: an editor belongs to a
    // connection. The others are kept closed until they grow old.
    QList<QPair<TServer *, TDraft>> found;
    QHash<TServer *, int> counts;
    const QList<TServer *> all = Servers();
    for (const TDraft &draft : Drafts->Orphaned()) {
        const auto server = std::find_if(all.begin(), all.end(), [&draft](TServer *AServer) {
            return AServer->ServerID == draft.ServerId;
        });
        if (server == all.end())
            continue;
        found << qMakePair(*server, draft);
        ++counts[*server];
    }
    if (!found.isEmpty()) {
        QStringList names;
        for (TServer *server : all) // in the tree's order
            if (counts.contains(server))
                names << QStringLiteral("%1: %2").arg(NodeText(NodeOf(server))).arg(counts[server]);
        const QString text =
            QStringLiteral("При прошлом завершении программы окна запросов остались открытыми.\r\n"
                           "Найдено несохранённых текстов: %1 (%2).\r\n"
                           "Открыть их?\r\n\r\n"
                           "Если нет, их можно будет открыть позже командой "
                           "\"Открыть закрытое окно\" (Ctrl+Shift+T).")
                .arg(found.size())
                .arg(names.join(QStringLiteral(", ")));
        if (QMessageBox::question(this, QStringLiteral("Kestrova"), text,
                                  QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
            for (const auto &[server, draft] : found)
                ReopenDraft(server, draft);
    }
    Drafts->CloseOrphans();
    TuneActions();
}
