/*
 * Checks LuaView over C++ maps: scripts index, change and query a map through static properties of
 * a bound Host, and the tests then look at the map itself. The three maps cover number keys,
 * string keys that clash with member names, and shared objects as values. Type mistakes are
 * expected in the errors list while the script runs on.
 */
#include "engine/lua/LuaMap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "engine/lua/LuaBinder.h"
#include "tests/engine/lua/LuaTestFixture.h"

namespace engine {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;

struct Entry {
    int hits = 0;
};
struct Host {};

class LuaMapTest : public testing::LuaFixture {
protected:
    void SetUp() override {
        LuaFixture::SetUp();
        LuaBinder b(*state);
        b.BeginClass<Entry>("Entry").Constructor<>().Property("hits", &Entry::hits).EndClass();
        // Each getter makes a view of the fixture's own map, so a test can fill the map first and
        // see script writes in it afterwards.
        b.BeginClass<Host>("Host")
            .StaticProperty("counts", [this] { return LuaView(counts); })
            .StaticProperty("names", [this] { return LuaView(names); })
            .StaticProperty("entries", [this] { return LuaView(entries); })
            .EndClass();
    }

    std::map<int, int> counts;
    std::map<std::string, std::string> names;
    std::map<int, std::shared_ptr<Entry>> entries;
};

TEST_F(LuaMapTest, ReadsAndWritesReachTheMapItself) {
    counts = {{1, 10}, {2, 20}};
    ASSERT_TRUE(Run(R"(
        local m = Host.counts
        one, missing, n, len = m[1], m[3], m.Count, #m
        m[3] = 30
        m[1] = nil
        has2, has1 = m:ContainsKey(2), m:ContainsKey(1)
        found, value = m:TryGetValue(2)
        notFound, none = m:TryGetValue(9)
        removed, again = m:Remove(2), m:Remove(2)
        copy = m:ToTable())"));
    // From {1: 10, 2: 20} the script adds 3, erases 1 by assigning nil, then removes 2, which
    // succeeds once. Only {3: 30} is left, and the copy is taken after that.
    EXPECT_EQ(Number("one"), 10);
    EXPECT_EQ(GlobalType("missing"), LUA_TNIL);
    EXPECT_EQ(Number("n"), 2);
    EXPECT_EQ(Number("len"), 2);
    EXPECT_TRUE(Bool("has2"));
    EXPECT_FALSE(Bool("has1"));
    EXPECT_TRUE(Bool("found"));
    EXPECT_EQ(Number("value"), 20);
    EXPECT_FALSE(Bool("notFound"));
    EXPECT_TRUE(Bool("removed"));
    EXPECT_FALSE(Bool("again"));
    EXPECT_THAT(counts, ElementsAre(Pair(3, 30)));
    ASSERT_TRUE(Run("c = copy[3]"));
    EXPECT_EQ(Number("c"), 30);
    ASSERT_TRUE(Run("Host.counts:Clear()"));
    EXPECT_TRUE(counts.empty());
    EXPECT_TRUE(errors.empty());
}

// Member names win over keys of the same name; TryGetValue still reaches those keys.
TEST_F(LuaMapTest, StringKeysNamedLikeMembersStayReachable) {
    names = {{"Count", "as key"}, {"plain", "p"}};
    ASSERT_TRUE(Run(R"(
        local m = Host.names
        count, plain = m.Count, m.plain
        _, viaTry = m:TryGetValue("Count"))"));
    // m.Count is the size, 2, and not the value stored under "Count".
    EXPECT_EQ(Number("count"), 2);
    EXPECT_EQ(String("plain"), "p");
    EXPECT_EQ(String("viaTry"), "as key");
}

TEST_F(LuaMapTest, KeysAndValuesOfTheWrongTypeAreReported) {
    // The bad read and the bad write report one error each, and the write adds no entry.
    EXPECT_TRUE(Run("local m = Host.counts; x = m['text']; m[1] = 'text'; after = true"));
    EXPECT_TRUE(Bool("after"));
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_THAT(errors[0].message, HasSubstr("map key: number expected, got string"));
    EXPECT_THAT(errors[1].message, HasSubstr("map value: number expected, got string"));
    EXPECT_TRUE(counts.empty());
}

// Entries are shared: one a script still holds outlives its removal from the map.
TEST_F(LuaMapTest, SharedEntriesOutliveTheirRemoval) {
    ASSERT_TRUE(Run(R"(
        local e = Entry.New()
        e.hits = 2
        Host.entries[5] = e
        held = Host.entries[5])"));
    // Checked before the lookup below, since operator[] would insert a null entry that is then
    // dereferenced.
    ASSERT_EQ(entries.count(5), 1u);
    EXPECT_EQ(entries[5]->hits, 2);
    // Drops the map's share only; held keeps the object, so hits goes from 2 to 3.
    entries.clear();
    ASSERT_TRUE(Run("held.hits = held.hits + 1; h = held.hits"));
    EXPECT_EQ(Number("h"), 3);
}

}  // namespace
}  // namespace engine
