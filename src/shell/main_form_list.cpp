// The list of connections and the settings: adding, editing, deleting and dressing a
// connection, and reading and writing the list and the settings.

#include "colors_form.h"
#include "connection_form.h"
#include "connections/editor_schemes.h"
#include "connections/server.h"
#include "connections/server_store.h"
#include "editor/edit_form.h"
#include "main_form.h"
#include "main_form_parts.h"
#include "platform/store.h"
#include "server_model.h"
#include "server_node.h"
#include "settings_form.h"

#include <QAction>
#include <QMessageBox>
#include <QSplitter>
#include <QTimer>

// It does nothing while a disconnect holds ServerActionsSuspended. A cancelled dialog returns
// nothing, and focus goes back to the node that had it. On acceptance, the login and password are
// split out of the connection string and stored apart from it. The new connection is then focused
// and connected at once.
void TMainForm::actAddConnectionExecute()
{
    if (ServerActionsSuspended)
        return;
    TServerNode *focused = FocusedNode();
    const auto fields = ConnForm->Ask(QStringLiteral("Новое подключение"), {}, {});
    if (!fields) {
        SetFocusedNode(focused);
        return;
    }
    const TCredentialSplit accepted = SplitCredentials(fields->ConnectionString);
    TServer *server =
        NewServer(fields->Name, accepted.ConnectionString, accepted.Login, accepted.Password);
    SetFocusedNode(NodeOf(server));
    actConnectExecute();
    TuneActions();
    // The new connection exists only in memory until the list is saved.
    mnSaveServers->setEnabled(true);
}

// Only a connection node that is not connected can be edited. The credentials are split again only
// when the string changed, so an unchanged string keeps a login and password that the login prompt
// may have stored earlier.
void TMainForm::actEditConnectionExecute()
{
    if (ServerActionsSuspended)
        return;
    TServerNode *node = FocusedNode();
    if (TServerNode::KindOf(node) != nkConnection || node->Server()->State() == stConnected)
        return;
    TServer *server = node->Server();
    const auto fields = ConnForm->Ask(QStringLiteral("Изменить подключение"), server->Name(),
                                      server->ConnectionString);
    if (fields) {
        server->SetName(fields->Name);
        if (fields->ConnectionString != server->ConnectionString) {
            const TCredentialSplit accepted = SplitCredentials(fields->ConnectionString);
            server->Login = accepted.Login;
            server->Password = accepted.Password;
            server->ConnectionString = accepted.ConnectionString;
        }
        mnSaveServers->setEnabled(true);
    }
    SetFocusedNode(node);
    ShowStatusInfo();
}

// A connection that still has child windows cannot be deleted. The question defaults to No. Unlike
// adding or editing, deletion removes the connection's key from the store at once rather than
// waiting for a save.
void TMainForm::actDeleteConnectionExecute()
{
    if (ServerActionsSuspended)
        return;
    TServerNode *node = FocusedNode();
    if (TServerNode::KindOf(node) != nkConnection || node->ChildCount() > 0)
        return;
    TServer *server = node->Server();
    QMessageBox box(QMessageBox::Question, QStringLiteral("Kestrova"),
                    QStringLiteral("Удалить подключение ") + server->Name() + QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes) {
        SetFocusedNode(node);
        return;
    }
    platform::TStore store;
    DeleteServerKey(store, server);
    Model->DeleteNode(node);
    TuneActions();
}

// On acceptance, only the open editors of this connection are recoloured.
void TMainForm::actTuneConnectionExecute()
{
    if (ServerActionsSuspended)
        return;
    TServerNode *focused = FocusedNode();
    TServer *server = GetServer(focused);
    if (!server)
        return;
    TColorsForm form(this, server, Settings);
    if (form.exec() == QDialog::Accepted) {
        UpdateEditorColors(server);
        mnSaveServers->setEnabled(true);
    }
    SetFocusedNode(focused);
}

// LoadServerList creates each stored connection through NewServer, as adding one by hand does. The
// tree is then sorted and the first connection focused.
void TMainForm::LoadServers()
{
    platform::TStore store;
    const TLoadReport report =
        LoadServerList(store, ColorList(), HighlighterList(),
                       [this](const QString &AName, const QString &AConnectionString,
                              const QString &ALogin, const QString &APassword) {
                           return NewServer(AName, AConnectionString, ALogin, APassword);
                       });
    Model->SortByOrder();
    if (Model->ConnectionCount() > 0)
        SetFocusedNode(Model->Connection(0));

    QStringList problems;
    for (const QString &problem : {report.StoreDamage, report.PasswordKey})
        if (!problem.isEmpty())
            problems << problem;
    // Told once, over the window rather than before it shows.
    if (!problems.isEmpty())
        QTimer::singleShot(0, this, [this, text = problems.join(QStringLiteral("\n\n"))] {
            QMessageBox::warning(this, QStringLiteral("Kestrova"), text);
        });
}

// If SaveServerList throws, the disable below is skipped, and the save command stays available for
// another try.
void TMainForm::SaveServers()
{
    platform::TStore store;
    SaveServerList(store, Servers());
    mnSaveServers->setEnabled(false);
}

void TMainForm::mnSaveServersClick()
{
    try {
        SaveServers();
    } catch (const platform::TStoreError &error) {
        ShowError(this, error.Message());
    }
}

// ---------------------------------------------------------------- settings

int TMainForm::TreeWidth() const
{
    return ServerPanel->width();
}

// The splitter is given at least 400 pixels beyond the tree. For example, a 300-wide splitter and
// AWidth 250 give total 650 and sizes {250, 400}. The width is kept in PendingTreeWidth, which
// showEvent applies again and SaveSettings writes while the window is not yet shown.
void TMainForm::SetTreeWidth(int AWidth)
{
    const int total = qMax(Splitter->width(), AWidth + 400);
    Splitter->setSizes({AWidth, total - AWidth});
    ServerPanel->resize(AWidth, ServerPanel->height());
    PendingTreeWidth = AWidth;
}

void TMainForm::LoadSettings()
{
    platform::TStore store;
    int width = 0;
    LoadSettingsFrom(store, Settings, width);
    // A width of 0 means none was stored, so the panel keeps its current width.
    if (width > 0)
        SetTreeWidth(width);
}

void TMainForm::SaveSettings()
{
    platform::TStore store;
    // Before the first show, the panel's width is not the one the user set, so the pending width
    // is saved instead.
    SaveSettingsTo(store, Settings, Shown ? TreeWidth() : PendingTreeWidth);
}

// A cancelled dialog changes nothing. Otherwise the settings are applied to the editors of every
// connection.
void TMainForm::actSettingsExecute()
{
    if (!SetForm->Edit(Settings))
        return;
    for (TEditForm *editor : Editors(nullptr))
        editor->ApplySettings();
}

void TMainForm::UpdateEditorColors(TServer *AServer)
{
    for (TEditForm *editor : Editors(AServer))
        TEditForm::CustomizeEditor(editor->Editor, AServer->EditorSettings, Settings);
}
