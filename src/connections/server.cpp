#include "server.h"

#include "connection_string.h"
#include "db/connection_items.h"
#include "db/error.h"
#include "db/provider.h"
#include "login_form.h"
#include "metadata/loader.h"
#include "metadata/metadata.h"
#include "platform/guid.h"

#include <QApplication>
#include <QMessageBox>

namespace
{

// The wait cursor for exactly as long as an open takes.
class TWaitCursor
{
public:
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
};

QString ErrorText(const std::exception &AError)
{
    if (const auto *error = dynamic_cast<const db::TError *>(&AError))
        return error->Message();
    return QString::fromUtf8(AError.what());
}

// A string the access layer cannot use is an error at once: asking for a login
// would not help.
void CheckConnectionString(const QString &AConnectionString)
{
    const QString provider =
        db::TConnectionItems::Parse(AConnectionString).Value(QStringLiteral("Provider"));
    if (db::FindProvider(provider))
        return;
    QStringList known;
    for (const auto &each : db::Providers())
        known << each->Name();
    throw db::TError(
        (provider.isEmpty() ? QStringLiteral("В строке подключения не указан провайдер (Provider).")
                            : QStringLiteral("Неизвестный провайдер \"%1\".").arg(provider)) +
        QStringLiteral(" Доступны: ") + known.join(QStringLiteral(", ")) + QLatin1Char('.'));
}

} // namespace

TServer::TServer() : Connection(std::make_unique<db::TConnection>()), ServerID(platform::NewGuid())
{
}

TServer::~TServer()
{
    Loader.reset(); // stops the loader and waits for it
    try {
        Connection->Close();
    } catch (const std::exception &) {
        // a connection that fails to close while the program drops it has nothing to keep
    }
    Connection.reset();
    Metadata.reset();
}

void TServer::Connect()
{
    if (State == stConnected)
        return;
    try {
        Connection->SetConnectionString(ConnectionString);
        CheckConnectionString(ConnectionString);
        if (GetConnectionStringValue(ConnectionString, QStringLiteral("Integrated Security")) ==
            QLatin1String("SSPI")) {
            TWaitCursor wait;
            Connection->Open();
        } else {
            bool opened = false;
            try {
                TWaitCursor wait;
                Connection->Open(Login, Password);
                opened = true;
            } catch (const db::TError &) {
                // refused credentials are answered by the login prompt, not a message
            }
            if (!opened) {
                TLoginForm login(QApplication::activeWindow(), Name, Login);
                if (login.exec() == QDialog::Accepted) {
                    Login = login.UserName();
                    Password = login.Password();
                    TWaitCursor wait;
                    Connection->Open(Login, Password);
                }
            }
        }
        if (Connection->Connected())
            State = stConnected;
    } catch (const std::exception &error) {
        State = stError;
        try {
            Connection->Close();
        } catch (const std::exception &) {
            // the message below already tells what went wrong
        }
        QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("Kestrova"),
                              QStringLiteral("Ошибка при подключении к ") + Name +
                                  QStringLiteral(":\n") + ErrorText(error));
    }
}
