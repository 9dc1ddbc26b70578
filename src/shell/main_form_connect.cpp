// Connecting and disconnecting: the login prompt and the error box around TServer's
// open, and stopping the batches of a connection that closes.

#include "browser/schema_form.h"
#include "connections/server.h"
#include "db/error.h"
#include "editor/edit_form.h"
#include "login_form.h"
#include "main_form.h"
#include "main_form_parts.h"
#include "platform/wait_cursor.h"
#include "results/result_panel.h"
#include "server_node.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>

namespace
{

// The connection actions suspended for as long as a disconnect takes, under the
// database-wait cursor, restored however the disconnect ends.
class TSuspendGuard
{
public:
    explicit TSuspendGuard(bool &AFlag) : Flag(AFlag) { Flag = true; }
    ~TSuspendGuard() { Flag = false; }

private:
    bool &Flag;
    platform::TWaitCursor Wait;
};

} // namespace

void TMainForm::ConnectServer(TServer *AServer)
{
    if (AServer->State() == stConnected)
        return;
    try {
        AServer->CheckConnectionString();
        if (AServer->IntegratedSecurity()) {
            platform::TWaitCursor wait;
            AServer->Open();
        } else {
            try {
                platform::TWaitCursor wait;
                AServer->Open(AServer->Login, AServer->Password);
            } catch (const db::TError &) {
                // Refused credentials are answered by the login prompt, not a message.
                TLoginForm login(this, AServer->Name(), AServer->Login);
                if (login.exec() != QDialog::Accepted)
                    return;
                AServer->Login = login.UserName();
                AServer->Password = login.Password();
                platform::TWaitCursor wait;
                AServer->Open(AServer->Login, AServer->Password);
            }
        }
    } catch (const std::exception &error) {
        AServer->MarkFailed();
        ShowError(this, QStringLiteral("Ошибка при подключении к ") + AServer->Name() +
                            QStringLiteral(":\n") + platform::ErrorText(error));
    }
}

void TMainForm::actConnectExecute()
{
    if (ServerActionsSuspended)
        return;
    TServerNode *focused = FocusedNode();
    TServer *server = GetServer(focused);
    if (!server || server->State() == stConnected)
        return;
    ConnectServer(server);
    // Also after a failed open: the loader then finds nothing and ends at once.
    server->LoadData();
    SetFocusedNode(focused);
    TuneActions();
}

void TMainForm::actDisconnectExecute()
{
    if (ServerActionsSuspended)
        return;
    TServer *server = GetServer(FocusedNode());
    if (!server || server->State() != stConnected)
        return;
    try {
        TSuspendGuard suspend(ServerActionsSuspended);
        // Stale from now on, also while the batches are waited for.
        if (TSchemaForm *schema = GetSchemaForm(server))
            schema->MarkStale();
        if (IsActiveQuery(server)) {
            StopQueries(server);
            WaitForQueries();
        }
        // The connection could have been deleted during the wait.
        if (!NodeOf(server))
            return;
        server->Close();
    } catch (const std::exception &error) {
        ShowError(this, platform::ErrorText(error));
        return;
    }
    TuneActions();
}

void TMainForm::StopQueries(TServer *AServer)
{
    for (TEditForm *editor : Editors(AServer))
        if (editor->Process() && editor->Results)
            editor->Results->Stop();
}

bool TMainForm::WaitForQueries()
{
    // At most five rounds of a second; the event loop keeps running, so the work the
    // batch threads hand to this thread is done meanwhile.
    for (int round = 0; round < 5; ++round) {
        QCoreApplication::processEvents();
        if (!IsActiveQuery(nullptr))
            return true;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 1000 && IsActiveQuery(nullptr))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return !IsActiveQuery(nullptr);
}
