/*
 * Checks the loader's text work without a Lua state or script files. Directories become search
 * patterns, and a chunk name put into each pattern gives the candidates and the not-found text.
 * Adding order is search order, so whole ordered lists are compared.
 */
#include "script/LuaFileLoader.h"

#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qov::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

struct PatternCase {
    const char* name;
    std::vector<std::string> dirs;
    std::vector<std::string> patterns;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the struct's raw bytes.
void PrintTo(const PatternCase& c, std::ostream* os) {
    *os << c.name;
}

class SearchPathTest : public ::testing::TestWithParam<PatternCase> {};

TEST_P(SearchPathTest, DirectoriesBecomeNormalisedDistinctPatterns) {
    LuaFileLoader loader;
    // One loader takes all the directories of a row, so "src/", "src" and "src\\" meet there and
    // leave the single pattern "src/?.lua".
    for (const auto& d : GetParam().dirs) {
        loader.AddSearchPath(d);
    }
    EXPECT_THAT(loader.patterns(), ElementsAreArray(GetParam().patterns));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SearchPathTest,
    ::testing::Values(
        PatternCase{"InOrder", {"src/", "src/base/"}, {"src/?.lua", "src/base/?.lua"}},
        PatternCase{"SlashAppended", {"src"}, {"src/?.lua"}},
        PatternCase{"Backslashes", {"src\\base\\"}, {"src/base/?.lua"}},
        PatternCase{"SameDirectoryOnce", {"src/", "src", "src\\"}, {"src/?.lua"}},
        PatternCase{"Empty", {""}, {"/?.lua"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LuaFileLoaderTest, CandidatesDropTheExtensionAndKeepPatternOrder) {
    LuaFileLoader loader;
    loader.AddSearchPath("src/");
    loader.AddSearchPath("src/base/");
    EXPECT_THAT(loader.Candidates("a/b.lua"), ElementsAre("src/a/b.lua", "src/base/a/b.lua"));
    EXPECT_THAT(loader.Candidates("main"), ElementsAre("src/main.lua", "src/base/main.lua"));
    EXPECT_EQ(loader.NotFoundText("x.lua"), "\n\tno file 'src/x.lua'\n\tno file 'src/base/x.lua'");
    // Only the last extension goes: "a.lua.lua" keeps its first one.
    EXPECT_EQ(LuaFileLoader::StripExtension("a.lua.lua"), "a.lua");
    EXPECT_EQ(LuaFileLoader::StripExtension(".lua"), "");
    loader.Clear();
    EXPECT_TRUE(loader.patterns().empty());
    EXPECT_EQ(loader.NotFoundText("x"), "");
}

}  // namespace
}  // namespace qov::test
