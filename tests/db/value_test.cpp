#include "db/value.h"

#include <gtest/gtest.h>
#include <string>

using db::TArena;
using db::TValue;

TEST(Value, CopyToKeepsBytesAfterTheSourceIsGone)
{
    TArena arena(64);
    std::vector<TValue> kept;
    for (int i = 0; i < 100; ++i) {
        std::string text = "row " + std::to_string(i) + std::string(i, 'x');
        kept.push_back(TValue::Text(text.data(), text.size()).CopyTo(arena));
    }
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(kept[i].Bytes(), "row " + std::to_string(i) + std::string(i, 'x'));
    EXPECT_EQ(TValue::Int64(-5).CopyTo(arena).AsInt64(), -5);
    EXPECT_EQ(TValue::Text("", 0).CopyTo(arena).Bytes(), "");
}
