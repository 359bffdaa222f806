/*
 * Parses short JSON texts with JsonReader and checks both what is refused and how leniently
 * accepted values are read. Parsing yields an optional document; the getters then turn a node or a
 * named member into text, bool or number, and fall back to a default when it does not fit. The
 * table tests go through the fixture's Value helper, while the parsing tests look at the optional
 * itself. The nesting limit is checked from both sides, since it is what keeps deep input away
 * from a recursive parser.
 */
#include "core/base/JsonReader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "engine/app/Logger.h"
#include "engine/app/OrderedJsonParser.h"

namespace qov {
namespace {

using Json = JsonReader::Json;

// Console echo is a global logger setting, so it is switched off for each test and back on
// afterwards; otherwise it would stay off for later tests in the same process.
class JsonReaderTest : public ::testing::Test {
protected:
    void SetUp() override { engine::Logger::SetConsoleEcho(false); }
    void TearDown() override { engine::Logger::SetConsoleEcho(true); }

    // An unexpected parse failure is recorded as a soft failure and a null node is returned, so
    // callers can go on without dereferencing an empty optional.
    static Json Value(const char* text) {
        auto j = JsonReader::Parse(text);
        EXPECT_TRUE(j.has_value()) << text;
        return j ? *j : Json();
    }
};

TEST_F(JsonReaderTest, ParseKeepsMemberOrderAndStripsBom) {
    auto j = JsonReader::Parse("\xEF\xBB\xBF{\"z\":1,\"a\":[true,null],\"m\":{\"k\":\"v\"}}");
    ASSERT_TRUE(j.has_value());
    std::vector<std::string> keys;
    for (auto it = j->begin(); it != j->end(); ++it) {
        keys.push_back(it.key());
    }
    // The keys must come back in the order written; a container sorted by key would give a, m, z.
    EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "m"}));
    EXPECT_TRUE(JsonReader::IsArray(JsonReader::GetMember(*j, "a")));
    EXPECT_TRUE(JsonReader::IsObject(JsonReader::GetMember(*j, "m")));
    EXPECT_EQ(JsonReader::GetMember(*j, "missing"), nullptr);
    EXPECT_EQ(JsonReader::GetMember(Json(5), "a"), nullptr);
    // Type checks accept a null pointer, so the result of GetMember can be passed straight in
    // without testing for a missing member first.
    EXPECT_FALSE(JsonReader::IsArray(nullptr));
}

// Trailing text after a complete document is an error too, and a byte order mark with nothing
// behind it counts as empty input.
TEST_F(JsonReaderTest, ParseRefusesMalformedAndTooDeepInput) {
    for (const char* bad : {"", "{", "{\"a\":}", "[1,]", "nul", "{\"a\":1} x", "\xEF\xBB\xBF"}) {
        EXPECT_FALSE(JsonReader::Parse(bad).has_value()) << bad;
    }
    // Nesting that would overflow a recursive parser is refused up front.
    std::string deep(200000, '[');
    EXPECT_FALSE(JsonReader::Parse(deep).has_value());
    std::string okDepth =
        std::string(JsonReader::kMaxDepth, '[') + std::string(JsonReader::kMaxDepth, ']');
    // Exactly kMaxDepth nested arrays are still accepted, which fixes the limit as inclusive.
    EXPECT_TRUE(JsonReader::Parse(okDepth).has_value());
    // Brackets inside strings do not count as nesting.
    std::string inString = "\"" + std::string(1000, '[') + "\\\"\"";
    // The escaped quote near the end must not be taken for the end of the string, or the nesting
    // scan would lose track of where it is.
    EXPECT_TRUE(JsonReader::Parse(inString).has_value());
}

// The fuzz corpus keeps a seed just past the nesting limit, so the fuzzer reaches that
// refusal; it is well formed, so depth is its only fault.
TEST_F(JsonReaderTest, FuzzSeedPastTheNestingLimitIsRefusedForItsDepthOnly) {
    std::ifstream in(std::string(QOV_SOURCE_DIR) + "/fuzz/corpus/JsonReader/too_deep.json");
    const std::string seed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An unreadable file gives an empty seed, which Parse would refuse as well; without this
    // assertion the test could pass without testing depth.
    ASSERT_FALSE(seed.empty());
    EXPECT_FALSE(JsonReader::Parse(seed).has_value());
    // Raising the limit by one level is enough for the same text to parse, which shows it has no
    // other fault.
    EXPECT_TRUE(engine::OrderedJsonParser::Parse(seed, JsonReader::kMaxDepth + 1).value);
}

// Each invalid byte gives its own U+FFFD. The C3 would start a two-byte sequence, but the closing
// quote that follows must still end the string and not be consumed.
TEST_F(JsonReaderTest, InvalidUtf8BecomesReplacementCharacter) {
    auto j = JsonReader::Parse("{\"name\":\"a\xFF\xC3\"}");
    ASSERT_TRUE(j.has_value());
    EXPECT_EQ(JsonReader::GetMemberText(*j, "name"), "a\xEF\xBF\xBD\xEF\xBF\xBD");
}

// Numbers go through shortest text, so 1.0 becomes 1, and the largest unsigned 64-bit value keeps
// every digit. Null gives empty text, and containers give compact JSON with member order kept.
TEST_F(JsonReaderTest, TextOfAnyNode) {
    struct Case {
        const char* json;
        const char* text;
    } cases[] = {
        {"\"as is\"", "as is"},
        {"42", "42"},
        {"-7", "-7"},
        {"1.0", "1"},
        {"0.5", "0.5"},
        {"18446744073709551615", "18446744073709551615"},
        {"true", "true"},
        {"false", "false"},
        {"null", ""},
        {"[1,\"a\"]", "[1,\"a\"]"},
        {"{\"b\":2,\"a\":1}", "{\"b\":2,\"a\":1}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JsonReader::GetText(Value(c.json)), c.text) << c.json;
    }
}

// Any non-zero number is true, and strings are trimmed and compared without regard to case. The
// "yes" text appears with both defaults to show that the default decides.
TEST_F(JsonReaderTest, LenientBool) {
    struct Case {
        const char* json;
        bool def;
        bool want;
    } cases[] = {
        {"true", false, true},        {"false", true, false},  {"\"TRUE\"", false, true},
        {"\" False \"", true, false}, {"1", false, true},      {"0", true, false},
        {"-2.5", false, true},        {"0.0", true, false},    {"\"1\"", false, true},
        {"\"0\"", true, false},       {"\"yes\"", true, true}, {"\"yes\"", false, false},
        {"null", true, true},         {"[]", false, false},    {"{}", true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JsonReader::GetBool(Value(c.json), c.def), c.want) << c.json << " def " << c.def;
    }
}

// Fractions are cut toward zero, so -3.99 gives -3. Out-of-range values give the default and are
// neither clamped nor wrapped, and a string must be numeric throughout: "12abc" does not yield 12.
TEST_F(JsonReaderTest, LenientInt) {
    struct Case {
        const char* json;
        int want;
    } cases[] = {
        {"12", 12},
        {"-12", -12},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", -1},  // out of range: the default
        {"18446744073709551615", -1},
        {"3.99", 3},
        {"-3.99", -3},
        {"1e300", -1},
        {"\" 42 \"", 42},
        {"\"+7\"", 7},
        {"\"7.9\"", 7},
        {"\"99999999999\"", -1},
        {"\"12abc\"", -1},
        {"\"\"", -1},
        {"true", -1},
        {"null", -1},
        {"[1]", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JsonReader::GetInt(Value(c.json), -1), c.want) << c.json;
    }
    // This is 2^53 + 1, which a double cannot hold; a detour through double would return
    // 9007199254740992. The next value lies past the int64 maximum of about 9.22e18.
    EXPECT_EQ(JsonReader::GetInt64(Value("9007199254740993"), -1), 9007199254740993);
    EXPECT_EQ(JsonReader::GetInt64(Value("9.3e18"), -1), -1);
    EXPECT_DOUBLE_EQ(JsonReader::GetDouble(Value("\"2.5\""), 0), 2.5);
    EXPECT_DOUBLE_EQ(JsonReader::GetDouble(Value("\"x\""), 9), 9);
}

// Member reads convert as the plain getters do, so "5" reads as 5 and 3.5 as text. A parent that
// is not an object acts like a missing member.
TEST_F(JsonReaderTest, MemberReadsWithDefaults) {
    Json j = Value("{\"on\":\"true\",\"n\":\"5\",\"s\":3.5}");
    EXPECT_TRUE(JsonReader::GetMemberBool(j, "on"));
    EXPECT_TRUE(JsonReader::GetMemberBool(j, "absent", true));
    EXPECT_EQ(JsonReader::GetMemberInt(j, "n"), 5);
    EXPECT_EQ(JsonReader::GetMemberInt(j, "absent", 8), 8);
    EXPECT_EQ(JsonReader::GetMemberText(j, "s"), "3.5");
    EXPECT_EQ(JsonReader::GetMemberText(j, "absent", "dflt"), "dflt");
    EXPECT_EQ(JsonReader::GetMemberText(Value("[1]"), "s", "dflt"), "dflt");
}

}  // namespace
}  // namespace qov
