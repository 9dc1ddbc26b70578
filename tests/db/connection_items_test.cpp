/*
 * Tests TConnectionItems on semicolon-separated Name=Value strings. Parse gives values looked up
 * by name regardless of case and throws db::TError on a malformed string. Pieces splits the text
 * into spans that together give it back, and it marks each malformed span with an error instead of
 * throwing.
 */
#include "db/connection_items.h"
#include "db/error.h"

#include <QStringList>
#include <gtest/gtest.h>

using db::TConnectionItems;

TEST(ConnectionItems, ReadsItemsAsTheLayerPassesThemOn)
{
    // Names and values are trimmed, doubled quotes inside a quoted value become one, a quoted
    // semicolon stays in the value, empty items are skipped, a repeated name keeps its last value,
    // and an absent name or an empty string reads as empty.
    struct Case {
        const char *Text, *Name, *Expected;
    } cases[] = {
        {"Provider=SQLite;Data Source=/tmp/a.db", "data source", "/tmp/a.db"},
        {" Provider = PostgreSQL ;Data Source= host:5432 ", "provider", "PostgreSQL"},
        {"Password=\"a;b\"\"c\";User ID=x", "Password", "a;b\"c"},
        {"Password='it''s';", "password", "it's"},
        {"A=1;;B=2;", "b", "2"},
        {"A=1;A=2", "A", "2"},
        {"A=", "A", ""},
        {"", "A", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TConnectionItems::Parse(QString::fromUtf8(c.Text))
                      .Value(QString::fromUtf8(c.Name))
                      .toStdString(),
                  c.Expected)
            << c.Text;
}

TEST(ConnectionItems, RejectsMalformedStringsWithTheItem)
{
    // Each string breaks a different rule: an item without '=', a bare word between items, an
    // unclosed quote, and text after a closing quote.
    for (const char *text : {"Provider", "A=1;junk;B=2", "Password=\"open", "A=\"x\"y"}) {
        try {
            TConnectionItems::Parse(QString::fromUtf8(text));
            ADD_FAILURE() << "accepted " << text;
        } catch (const db::TError &error) {
            // Only that a message exists is checked, not its wording.
            EXPECT_FALSE(error.Message().isEmpty());
        }
    }
}

// The pieces tile the string exactly, so a caller can drop items and keep the rest
// as written; a malformed piece says why and ends where its item ends.
TEST(ConnectionItems, PiecesGiveTheStringBack)
{
    // A trailing or lone semicolon yields an empty last piece, so ';' gives two pieces, and an
    // unclosed quote swallows the rest of the string into one piece.
    const struct {
        const char *Text;
        QStringList Pieces;
        int Malformed; // index of the one malformed piece, or -1
    } cases[] = {
        {"", {}, -1},
        {";", {"", ""}, -1},
        {"A=1;", {"A=1", ""}, -1},
        {" A = \"x;y\" ;B=2", {" A = \"x;y\" ", "B=2"}, -1},
        {"A=1;junk;B=2", {"A=1", "junk", "B=2"}, 1},
        {"A=\"x\"y;B=2", {"A=\"x\"y", "B=2"}, 0},
        {"A=1;B='open;C=3", {"A=1", "B='open;C=3"}, 1},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf8(c.Text);
        QStringList pieces;
        int malformed = -1;
        // The string is rebuilt from each piece's Start and Length, and the malformed index is the
        // position of the piece whose Error is set.
        for (const auto &piece : TConnectionItems::Pieces(text)) {
            if (!piece.Error.isEmpty())
                malformed = int(pieces.size());
            pieces += text.mid(piece.Start, piece.Length);
        }
        EXPECT_EQ(pieces, c.Pieces) << c.Text;
        EXPECT_EQ(malformed, c.Malformed) << c.Text;
    }
}
