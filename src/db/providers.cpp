/*
 * Builds the fixed list of built-in providers once, and finds a provider by its name or an alias
 * without regard to case.
 */
#include "provider.h"

#include "odbc/odbc_session.h"
#include "postgres/pg_session.h"
#include "sqlite/sqlite_provider.h"

namespace db {

const std::vector<std::unique_ptr<TProvider>> &Providers()
{
    // A function-local static is initialised once, on the first call, and C++ makes that
    // initialisation thread-safe. The push order is the order the builder lists.
    static const std::vector<std::unique_ptr<TProvider>> list = [] {
        std::vector<std::unique_ptr<TProvider>> providers;
        providers.push_back(std::make_unique<TSqliteProvider>());
        providers.push_back(std::make_unique<TPgProvider>());
        providers.push_back(std::make_unique<TOdbcProvider>());
        providers.push_back(std::make_unique<TFreeTdsProvider>());
        return providers;
    }();
    return list;
}

TProvider *FindProvider(const QString &AName)
{
    // Providers are tried in list order, each by name and then by alias, so a spelling that two
    // providers share resolves to the earlier one.
    for (const auto &provider : Providers()) {
        if (provider->Name().compare(AName, Qt::CaseInsensitive) == 0)
            return provider.get();
        for (const QString &alias : provider->Aliases())
            if (alias.compare(AName, Qt::CaseInsensitive) == 0)
                return provider.get();
    }
    return nullptr;
}

} // namespace db
