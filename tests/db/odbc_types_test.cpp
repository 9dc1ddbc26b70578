/*
 * Checks, for each ODBC target the fixture offers, that a column of each listed type comes back
 * with the expected ADO type code and the exact value as Text renders it. It also checks that a
 * multi-megabyte text value arrives whole between short rows, and that very wide rows and a
 * fifty-million-byte value can be read. Cases picks a per-server table of TCase rows. The
 * parameterised test recreates a one-column table for each row, inserts the literal and reads it
 * back.
 */
#include "odbc_fixture.h"

using namespace odbctest;

namespace
{

// One row of a type table: the column is declared as Type, filled with Literal spliced in as raw
// SQL, and its read-back must report AdoType and render as Expected.
struct TCase {
    const char *Type;    // the column's declared type
    const char *Literal; // the value inserted
    // Compared with the Type the recordset reports for the field, so it is the db:: code the layer
    // assigns; it can differ by server for a similar SQL name, as MEDIUMINT arrives as adInteger.
    int AdoType;
    const char *Expected; // as odbctest::Text shows it
};

// 2024-02-29 13:45:10.123456 in the layer's units.
#define DAY "19782"
// These are joined onto the "date ", "time " and "datetime " prefixes by string-literal
// concatenation, so one expectation serves all three tables.
#define TIME "49510123456"
// The SQLite row uses its own number because its literal carries only milliseconds: the same
// digits as STAMP except that the last three are zeros.
#define STAMP "1709214310123456"

// Function-local statics build each table once, on first call, and the references returned stay
// valid for the whole run.
const std::vector<TCase> &Cases(TTarget ATarget)
{
    // Quoted literals are strings the server converts to the column's type, and unquoted ones are
    // numbers; the NULL row checks that an empty value still reports the declared type's code.
    static const std::vector<TCase> postgres = {
        {"smallint", "-32768", db::adSmallInt, "-32768"},
        {"integer", "2147483647", db::adInteger, "2147483647"},
        {"bigint", "-9223372036854775808", db::adBigInt, "-9223372036854775808"},
        {"numeric(38,10)", "'-1234567890123456789012345678.0123456789'", db::adNumeric,
         "dec -1234567890123456789012345678.0123456789"},
        {"numeric(5,3)", "0.5", db::adNumeric, "dec 0.500"},
        {"real", "1.5", db::adSingle, "1.5"},
        {"double precision", "0.1", db::adDouble, "0.10000000000000001"},
        {"date", "'2024-02-29'", db::adDBDate, "date " DAY},
        {"time(6)", "'13:45:10.123456'", db::adDBTime, "time " TIME},
        {"timestamp(6)", "'2024-02-29 13:45:10.123456'", db::adDBTimeStamp, "datetime " STAMP},
        {"uuid", "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'", db::adGUID,
         "A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11"},
        {"bytea", "'\\x00ff10'", db::adLongVarBinary, "x00ff10"},
        {"varchar(20)", "'Жёлтый 🍋'", db::adVarWChar, "Жёлтый 🍋"},
        {"text", "NULL", db::adLongVarWChar, "NULL"},
        // A type the table does not know is shown as the server's text.
        {"interval", "'1 day 02:03:04'", db::adVarWChar, "1 day 02:03:04"},
    };
    // Covers unsigned widths and BIT(1) as a boolean; TIME '100:00:00' keeps the adDBTime code but
    // is expected as plain text, without the "time " form.
    static const std::vector<TCase> mariadb = {
        {"TINYINT", "-128", db::adTinyInt, "-128"},
        {"TINYINT UNSIGNED", "255", db::adUnsignedTinyInt, "255"},
        {"SMALLINT", "-32768", db::adSmallInt, "-32768"},
        {"MEDIUMINT", "8388607", db::adInteger, "8388607"},
        {"INT UNSIGNED", "4294967295", db::adUnsignedInt, "4294967295"},
        {"BIGINT", "-9223372036854775808", db::adBigInt, "-9223372036854775808"},
        {"BIGINT UNSIGNED", "18446744073709551615", db::adUnsignedBigInt, "18446744073709551615"},
        {"DECIMAL(38,10)", "'-1234567890123456789012345678.0123456789'", db::adNumeric,
         "dec -1234567890123456789012345678.0123456789"},
        {"DOUBLE", "0.1", db::adDouble, "0.10000000000000001"},
        {"FLOAT", "1.5", db::adSingle, "1.5"},
        {"BIT(1)", "1", db::adBoolean, "true"},
        {"DATE", "'2024-02-29'", db::adDBDate, "date " DAY},
        {"TIME(6)", "'13:45:10.123456'", db::adDBTime, "time " TIME},
        {"TIME", "'100:00:00'", db::adDBTime, "100:00:00"},
        {"DATETIME(6)", "'2024-02-29 13:45:10.123456'", db::adDBTimeStamp, "datetime " STAMP},
        {"VARBINARY(10)", "X'00FF10'", db::adVarBinary, "x00ff10"},
        {"VARCHAR(20)", "'Жёлтый 🍋'", db::adVarWChar, "Жёлтый 🍋"},
        {"INT", "NULL", db::adInteger, "NULL"},
    };
    // Here text columns report the narrow adVarChar/adLongVarChar codes rather than the wide ones
    // of the other tables, and BLOB reports adBinary.
    static const std::vector<TCase> sqlite = {
        {"INTEGER", "-9223372036854775808", db::adInteger, "-9223372036854775808"},
        {"DOUBLE", "0.1", db::adDouble, "0.10000000000000001"},
        {"DATE", "'2024-02-29'", db::adDBDate, "date " DAY},
        {"TIMESTAMP", "'2024-02-29 13:45:10.123'", db::adDBTimeStamp, "datetime 1709214310123000"},
        {"BLOB", "X'00FF10'", db::adBinary, "x00ff10"},
        {"VARCHAR(20)", "'Жёлтый 🍋'", db::adVarChar, "Жёлтый 🍋"},
        {"TEXT", "NULL", db::adLongVarChar, "NULL"},
    };
    // Any target other than Postgres or MariaDb gets the SQLite table.
    return ATarget == Postgres ? postgres : ATarget == MariaDb ? mariadb : sqlite;
}

// Empty fixture; the target parameter comes from INSTANTIATE_TEST_SUITE_P below.
class OdbcTypes : public ::testing::TestWithParam<TTarget>
{
};

} // namespace

TEST_P(OdbcTypes, EachTypeArrivesWithItsAdoCodeAndExactValue)
{
    ODBC_TARGET(conn, GetParam());
    auto session = Open(conn);
    // Each case drops and recreates types_t, so the SELECT reads only that case's single row; the
    // type name streamed into each failure says which case broke.
    for (const TCase &each : Cases(GetParam())) {
        Exec(*session, "DROP TABLE IF EXISTS types_t");
        Exec(*session, QStringLiteral("CREATE TABLE types_t(c %1)").arg(QString::fromUtf8(each.Type)));
        Exec(*session,
            QStringLiteral("INSERT INTO types_t VALUES (%1)").arg(QString::fromUtf8(each.Literal)));
        auto rs = session->Execute("SELECT c FROM types_t");
        // ASSERT ends the whole test at the first case with no row, since the next two checks read
        // that row.
        ASSERT_FALSE(rs->Eof()) << each.Type;
        EXPECT_EQ(rs->Fields()[0].Type, each.AdoType) << each.Type;
        EXPECT_EQ(Text(rs->Value(0)), QString::fromUtf8(each.Expected)) << each.Type;
    }
    Exec(*session, "DROP TABLE IF EXISTS types_t");
}

TEST_P(OdbcTypes, LongValuesArriveWholeInBlocksOfShortOnes)
{
    ODBC_TARGET(conn, GetParam());
    auto session = Open(conn);
    // Three megabytes of text among short rows: the long value is read in pieces, the
    // rows around it stay where they are.
    const QString piece = QStringLiteral("Ωmega-");
    Exec(*session, "DROP TABLE IF EXISTS long_t");
    // MariaDB's TEXT holds at most 65535 bytes, so LONGTEXT is needed for three megabytes.
    Exec(*session, GetParam() == MariaDb ? "CREATE TABLE long_t(id INTEGER, body LONGTEXT)"
                                         : "CREATE TABLE long_t(id INTEGER, body TEXT)");
    // SQLite has no repeat function: zeroblob(524288) hex-encodes to 1048576 '0' characters, that
    // is 524288 "00" pairs, and replace turns each pair into one piece. Either way the text has 6
    // × 524288 = 3145728 UTF-16 units.
    const QString big = GetParam() == Sqlite ? "replace(hex(zeroblob(524288)), '00', 'Ωmega-')"
                        : GetParam() == MariaDb ? "REPEAT('Ωmega-', 524288)"
                                                : "repeat('Ωmega-', 524288)";
    // Short rows around the long one and a NULL after it check that reading row 2 leaves rows 3
    // and 4 intact.
    Exec(*session, "INSERT INTO long_t VALUES (1, 'short'), (2, " + big + "), (3, NULL), (4, 'end')");
    auto rs = session->Execute("SELECT id, body FROM long_t ORDER BY id");
    QStringList ids;
    // Each id is appended before its body is checked, so ids.last() names the current row.
    for (; !rs->Eof(); rs->MoveNext()) {
        ids << Text(rs->Value(0));
        const db::TValue body = rs->Value(1);
        if (ids.last() == "2") {
            const QString text = body.TextString();
            // Ω is one UTF-16 unit, so piece.size() is 6.
            EXPECT_EQ(text.size(), piece.size() * 524288);
            EXPECT_TRUE(text.startsWith(piece) && text.endsWith(piece));
        }
        if (ids.last() == "4") {
            EXPECT_EQ(Text(body), "end");
        }
        if (ids.last() == "3") {
            EXPECT_TRUE(body.IsNull());
        }
    }
    // The id list proves that all four rows arrived in order, with none skipped or repeated.
    EXPECT_EQ(ids, QStringList({"1", "2", "3", "4"}));
    Exec(*session, "DROP TABLE long_t");
}

INSTANTIATE_TEST_SUITE_P(Drivers, OdbcTypes, ODBC_TARGETS);

TEST(OdbcWideResults, TwoThousandColumnsAndAFiftyMegabyteValue)
{
    for (const TTarget target : {MariaDb, Sqlite}) {
        const QString conn = ConnectionString(target);
        // GTEST_SKIP returns from the test, so a target without a connection string also skips
        // every check after it, including the second loop.
        if (conn.isEmpty())
            GTEST_SKIP() << "needs ./test";
        auto session = Open(conn);
        QStringList columns;
        // Odd i yields the integer i and even i yields the text 'v'+i, each aliased c<i>. Index
        // 1998 is c1999 (odd, so "1999") and index 1999 is c2000 ("v2000").
        for (int i = 1; i <= 2000; ++i)
            columns << (i % 2 ? QStringLiteral("%1 AS c%1").arg(i)
                              : QStringLiteral("'v%1' AS c%1").arg(i));
        auto rs = session->Execute("SELECT " + columns.join(", "));
        ASSERT_EQ(rs->FieldCount(), 2000) << TargetName(target);
        EXPECT_EQ(rs->Fields()[1999].Name, "c2000");
        EXPECT_EQ(Text(rs->Value(1998)), "1999");
        EXPECT_EQ(Text(rs->Value(1999)), "v2000");
    }
    for (const TTarget target : {Postgres, Sqlite}) {
        const QString conn = ConnectionString(target);
        if (conn.isEmpty())
            GTEST_SKIP() << "needs ./test";
        auto session = Open(conn);
        // SQLite builds the value by replacing each of the 25,000,000 "00" pairs with "ab"; both
        // forms give 50,000,000 bytes.
        auto rs = session->Execute(target == Postgres
                                       ? "SELECT repeat('ab', 25000000)"
                                       : "SELECT replace(hex(zeroblob(25000000)), '00', 'ab')");
        const db::TValue value = rs->Value(0);
        EXPECT_EQ(value.Bytes().size(), 50000000u) << TargetName(target);
        // Offset 49999998 leaves the last two bytes, which checks that the tail was not cut.
        EXPECT_EQ(value.Bytes().substr(49999998), "ab");
    }
}
