/*
 * Loads the shell's SVG icons from the Qt resource system by name and keeps each one after its
 * first use. The two enums index fixed name tables. Each public function keeps its own static
 * cache keyed by the enum value. The resource file is registered once, on the first lookup of
 * either kind.
 */
#include "icons.h"

#include <QHash>

// Q_INIT_RESOURCE cannot be used inside a namespace, so it is wrapped in this free function
// outside the anonymous one.
static void InitShellResources()
{
    Q_INIT_RESOURCE(shell_resources);
}

namespace
{

QIcon Picture(const char *AName)
{
    // A function-local static runs its initializer once, so the resources are registered on the
    // first icon request only.
    static const bool initialized = (InitShellResources(), true);
    Q_UNUSED(initialized);
    // The name becomes a resource path, e.g. "schema" gives ":/icons/schema.svg".
    return QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(AName)));
}

} // namespace

QIcon ServerImage(TServerImage AImage)
{
    // The order must match TServerImage, because the enum value is used directly as the index.
    static const char *const names[] = {"server_disconnected", "server_connected", "server_error",
                                        "editor", "schema_window"};
    static QHash<int, QIcon> cache;
    auto it = cache.find(AImage);
    if (it == cache.end())
        it = cache.insert(AImage, Picture(names[AImage]));
    return *it;
}

QIcon MainImage(TMainImage AImage)
{
    // The entries follow TMainImage's values 0 to 16. miSchema (16) selects "schema".
    static const char *const names[] = {"connect",
                                        "disconnect",
                                        "add_connection",
                                        "edit_connection",
                                        "delete_connection",
                                        "new_editor",
                                        "settings",
                                        "cascade",
                                        "tile_horizontal",
                                        "tile_vertical",
                                        "minimize_all",
                                        "maximize_all",
                                        "tune_connection",
                                        "exit",
                                        "close_all",
                                        "open_file",
                                        "schema"};
    static QHash<int, QIcon> cache;
    auto it = cache.find(AImage);
    if (it == cache.end())
        it = cache.insert(AImage, Picture(names[AImage]));
    return *it;
}
