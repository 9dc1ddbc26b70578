#pragma once

#include <QString>

namespace testenv {

// The PostgreSQL server that ./test started, as a Kestrova connection string
// (Provider=PostgreSQL;...). Empty when no server was announced: callers skip.
// When a server was announced but does not answer, the call fails the test
// instead, so a broken test set-up never passes as "skipped".
QString PostgresConnectionString();

// Skips the current GoogleTest when no PostgreSQL server was announced.
#define KESTROVA_REQUIRE_POSTGRES(var)                                                   \
    const QString var = testenv::PostgresConnectionString();                              \
    if (var.isEmpty() && ::testing::Test::HasFailure())                                   \
        return;                                                                           \
    if (var.isEmpty())                                                                    \
    GTEST_SKIP() << "no PostgreSQL test server (run the tests through ./test)"

} // namespace testenv
