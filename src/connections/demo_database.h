#pragma once

#include <QString>

namespace platform
{
class TStore;
}

// The demo database a new user finds on first start: a small SQLite shop with a few
// related tables, a view, an index and a few thousand rows.

// Creates the database file AFileName (it must not exist yet). Raises db::TError.
void CreateDemoDatabase(const QString &AFileName);

// On a store with no saved connections at all: creates the database when missing and
// saves a connection "Demo" to it. Returns false, touching nothing, when the store
// already holds connections. Raises db::TError or platform::TStoreError.
bool SetUpDemo(platform::TStore &AStore, const QString &ADatabaseFile);
