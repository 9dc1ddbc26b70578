#include "application.h"

#include "main_form_parts.h"
#include "platform/error.h"

#include <QLibraryInfo>
#include <QWidget>
#include <new>

TApplication::TApplication(int &AArgc, char **AArgv) : QApplication(AArgc, AArgv)
{
    setApplicationName(QStringLiteral("Kestrova"));
    setOrganizationName(QStringLiteral("Kestrova"));
    // No display name: the window system would append it to every window's title,
    // and the titles are the windows' own captions.
    // Qt's own buttons and dialogs (Yes/No, the file and font dialogs) speak the
    // program's language; without the translations installed they stay in English.
    if (QtTexts.load(QStringLiteral("qtbase_ru"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(&QtTexts);
}

bool TApplication::notify(QObject *AReceiver, QEvent *AEvent)
{
    try {
        return QApplication::notify(AReceiver, AEvent);
    } catch (const std::bad_alloc &) {
        ShowFailure(QStringLiteral("Недостаточно памяти для выполнения операции."));
    } catch (const std::exception &error) {
        ShowFailure(platform::ErrorText(error));
    } catch (...) {
        ShowFailure(QStringLiteral("Неизвестная ошибка."));
    }
    return false;
}

void TApplication::ShowFailure(const QString &AText)
{
    // Not from inside the failed event: a message box runs an event loop of its own,
    // and the window that failed may be half-way through painting or a key.
    QMetaObject::invokeMethod(
        this, [AText] { ShowError(QApplication::activeWindow(), AText); }, Qt::QueuedConnection);
}
