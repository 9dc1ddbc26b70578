// Column types and values of SQLite results: what the grid and the catalogue see.
#include "db/sqlite/sqlite_types.h"
#include "sqlite_test_util.h"

#include <gtest/gtest.h>

using namespace db;

// Declared type names, in any case, with extra blanks or a size, map to ADO type, size, precision
// and scale. A name with INT is adBigInt unless it is SMALLINT or TINYINT. A character type with a
// length becomes adVarWChar of that size, and adLongVarWChar without one. A DECIMAL or NUMERIC
// size gives precision and scale, and an empty name is adVariant.
TEST(SqliteTypes, DeclaredTypesMapToAdoTypes)
{
    struct Case {
        const char *Declared;
        int Type;
        int64_t Size;
        int Precision, Scale;
    } cases[] = {
        {"INTEGER", adBigInt, 8, 19, 0},
        {"int", adBigInt, 8, 19, 0},
        {"INT(11)", adBigInt, 8, 19, 0},
        {"UNSIGNED BIG INT", adBigInt, 8, 19, 0},
        {"SMALLINT", adSmallInt, 2, 5, 0},
        {"TINYINT", adTinyInt, 1, 3, 0},
        {"REAL", adDouble, 8, 15, 0},
        {"FLOAT", adDouble, 8, 15, 0},
        {"double  precision", adDouble, 8, 15, 0},
        {"NUMERIC", adNumeric, 19, 0, 0},
        {"DECIMAL(10,2)", adNumeric, 19, 10, 2},
        {"decimal( 18 , 4 )", adNumeric, 19, 18, 4},
        {"NUMERIC(7)", adNumeric, 19, 7, 0},
        {"BOOLEAN", adBoolean, 2, 0, 0},
        {"DATE", adDBDate, 6, 0, 0},
        {"DATETIME", adDBTimeStamp, 16, 0, 0},
        {"TIMESTAMP", adDBTimeStamp, 16, 0, 0},
        {"CHAR(3)", adVarWChar, 3, 0, 0},
        {"VARCHAR(40)", adVarWChar, 40, 0, 0},
        {"NVARCHAR(255)", adVarWChar, 255, 0, 0},
        {"VARYING CHARACTER(20)", adVarWChar, 20, 0, 0},
        {"VARCHAR", adLongVarWChar, 1073741823, 0, 0},
        {"TEXT", adLongVarWChar, 1073741823, 0, 0},
        {"CLOB", adLongVarWChar, 1073741823, 0, 0},
        {"BLOB", adLongVarBinary, 2147483647, 0, 0},
        {"GUID", adGUID, 16, 0, 0},
        {"UUID", adGUID, 16, 0, 0},
        {"MONEY", adNumeric, 19, 0, 0}, // SQLite's rules: no known word gives NUMERIC
        {"", adVariant, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Declared);
        const TSqliteColumnType type = SqliteDeclaredType(c.Declared);
        EXPECT_EQ(type.AdoType, c.Type);
        EXPECT_EQ(type.DefinedSize, c.Size);
        EXPECT_EQ(type.Precision, c.Precision);
        EXPECT_EQ(type.Scale, c.Scale);
    }
}

// Three rows: one where each stored value fits its declared type, one where none does, and one of
// edge values; each test gets a fresh file.
class SqliteValues : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Path = Dir.filePath(QStringLiteral("values.db"));
        // 9007199254740993 is 2^53 + 1, which no double holds, so an exact read-back shows the
        // integer never went through a double. -9223372036854775808 is the smallest int64, 19000
        // is an integer in a DATE column, and '1969-12-31 23:59:59' lies before the epoch.
        sqlitetest::MakeDatabase(
            Path, "CREATE TABLE t(i INTEGER, d DOUBLE, n DECIMAL(10,2), b BOOLEAN, dt DATE,"
                  " ts DATETIME, tm TIME, v VARCHAR(5), x BLOB);"
                  "INSERT INTO t VALUES (9007199254740993, 0.1, 12.5, 1, '2024-02-29',"
                  " '2024-02-29 13:45:07.123456', '23:59:59', 'abc', x'00ff');"
                  "INSERT INTO t VALUES ('not a number', 'text', 'abc', 2, '2023-02-30',"
                  " '2024-01-01T08:00:00+02:00', 'noon', 'much longer than five', 42);"
                  "INSERT INTO t VALUES (-9223372036854775808, NULL, NULL, 0, 19000,"
                  " '1969-12-31 23:59:59', NULL, NULL, NULL);");
        Session = sqlitetest::OpenBackend(Path);
    }

    QTemporaryDir Dir;
    QString Path;
    std::unique_ptr<TBackendSession> Session;
};

TEST_F(SqliteValues, ValuesAreExactAndShownAsStored)
{
    auto rs = Session->Execute(QStringLiteral("SELECT * FROM t"));
    ASSERT_TRUE(rs->IsOpen());
    // Rows prints doubles with 17 significant digits, hence 0.10000000000000001 for 0.1.
    EXPECT_EQ(sqlitetest::Rows(*rs),
              QStringList({
                  // Typed where the stored value fits the declared type exactly...
                  "9007199254740993|0.10000000000000001|12.5|true|2024-02-29|"
                  "2024-02-29 13:45:07.123456|23:59:59|abc|x'00ff'",
                  // ...and as stored where it does not: never turned into garbage.
                  "not a number|text|abc|2|2023-02-30|2024-01-01T08:00:00+02:00|noon|"
                  "much longer than five|42",
                  "-9223372036854775808|NULL|NULL|false|19000|1969-12-31 23:59:59|NULL|NULL|NULL",
              }));
}

TEST_F(SqliteValues, DatesAndTimesBecomeTypedValues)
{
    auto rs = Session->Execute(QStringLiteral("SELECT dt, ts, tm FROM t"));
    EXPECT_EQ(rs->Value(0).Kind(), TValue::vkDate);
    EXPECT_EQ(rs->Value(0).AsInt64(), 19782); // 2024-02-29
    EXPECT_EQ(rs->Value(1).Kind(), TValue::vkDateTime);
    // 13:45:07.123456 is 49507 s and 123456 µs past midnight, on day 19782.
    EXPECT_EQ(rs->Value(1).AsInt64(), 19782LL * 86400000000LL + 49507123456LL);
    EXPECT_EQ(rs->Value(2).Kind(), TValue::vkTime);
    EXPECT_EQ(rs->Value(2).AsInt64(), 86399000000LL);
    rs->MoveNext();
    EXPECT_EQ(rs->Value(0).Kind(), TValue::vkText); // 30 February is no date
    EXPECT_EQ(rs->Value(1).Kind(), TValue::vkText); // a zone would be lost
    rs->MoveNext();
    // 19000 stays an integer in the DATE column, and one second before the epoch is -1000000 µs.
    EXPECT_EQ(rs->Value(0).Kind(), TValue::vkInt64);
    EXPECT_EQ(rs->Value(1).AsInt64(), -1000000);
}

TEST_F(SqliteValues, FieldsDescribeTheDeclaredTypes)
{
    // n, v and x are plain columns of t, so their fields come from the declared types
    // DECIMAL(10,2), VARCHAR(5) and BLOB.
    auto rs = Session->Execute(QStringLiteral("SELECT n, v, x FROM t"));
    ASSERT_EQ(rs->FieldCount(), 3);
    EXPECT_EQ(rs->Fields()[0].Type, adNumeric);
    EXPECT_EQ(rs->Fields()[0].Precision, 10);
    EXPECT_EQ(rs->Fields()[0].NumericScale, 2);
    EXPECT_EQ(rs->Fields()[1].Type, adVarWChar);
    EXPECT_EQ(rs->Fields()[1].DefinedSize, 5);
    EXPECT_EQ(rs->Fields()[2].Type, adLongVarBinary);
    // FieldIndex finds v by the name "V": the lookup ignores case.
    EXPECT_EQ(rs->FieldIndex(QStringLiteral("V")), 1);
}

TEST_F(SqliteValues, ExpressionColumnsTakeTheTypeOfTheirFirstNonNullValue)
{
    // Column a is null in the first two rows, so rows are read ahead to find its type;
    // those rows must still come out first and unchanged.
    auto rs = Session->Execute(QStringLiteral(
        "WITH r(k, a, b) AS (VALUES (1, NULL, 'x'), (2, NULL, 'y'), (3, 2.5, 'z'), (4, 7, NULL))"
        " SELECT k + 0 AS k, a, b, NULL AS never FROM r ORDER BY k"));
    // k + 0 is an integer expression; a first meets 2.5, so it is adDouble though 7 follows; b
    // meets text; never is null in every row and stays adVariant.
    ASSERT_EQ(rs->FieldCount(), 4);
    EXPECT_EQ(rs->Fields()[0].Type, adBigInt);
    EXPECT_EQ(rs->Fields()[1].Type, adDouble);
    EXPECT_EQ(rs->Fields()[2].Type, adLongVarWChar);
    EXPECT_EQ(rs->Fields()[3].Type, adVariant);
    EXPECT_EQ(sqlitetest::Rows(*rs),
              QStringList({"1|NULL|x|NULL", "2|NULL|y|NULL", "3|2.5|z|NULL", "4|7|NULL|NULL"}));
}

// v is null in rows 1 and 2, and abs of the smallest int64 overflows in row 3, so finding v's type
// reads ahead into the error. It must be raised only once rows 1 and 2 have been consumed, and it
// leaves the recordset at Eof.
TEST_F(SqliteValues, AnErrorWhileReadingAheadComesAfterTheRowsBeforeIt)
{
    auto rs = Session->Execute(QStringLiteral(
        "WITH r(i) AS (VALUES (1), (2), (3), (4))"
        " SELECT i, abs(CASE WHEN i < 3 THEN NULL ELSE -9223372036854775807 - 1 END) AS v"
        " FROM r"));
    QStringList rows;
    try {
        for (; !rs->Eof(); rs->MoveNext())
            rows << QString::number(rs->Value(0).AsInt64());
        FAIL() << "the overflow must be reported";
    } catch (const TError &error) {
        EXPECT_TRUE(error.Message().contains(QStringLiteral("overflow"))) << error.what();
    }
    EXPECT_EQ(rows, QStringList({"1", "2"}));
    EXPECT_TRUE(rs->Eof());
}
