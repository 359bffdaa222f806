#include "engine/app/OrderedJsonParser.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace engine::test {
namespace {

using Json = OrderedJsonParser::Json;

// The library's own ordered reader is the reference: the same value, the same member order.
TEST(OrderedJsonParserTest, ReadsWhatTheLibraryReadsInTheSameOrder) {
    const std::vector<std::string> texts = {
        "null",
        " 12 ",
        "-3.5e2",
        "18446744073709551615",
        "\"h\\u00e9\\ud83d\\ude00\"",
        "[]",
        "{}",
        R"({"z":1,"a":[true,false,null,{"m":{}}],"k":"v"})",
        R"({"a":1,"b":2,"a":3})",  // a repeated member keeps its place, takes the last value
        R"([[1,[2,[3]]],{"x":{"y":{"z":[]}}}])",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const OrderedJsonParser::Result r = OrderedJsonParser::Parse(text, 16);
        ASSERT_TRUE(r.value.has_value()) << r.error;
        const Json expected = Json::parse(text);
        EXPECT_EQ(*r.value, expected);
        EXPECT_EQ(r.value->dump(), expected.dump());
    }
}

// Past a few members the members are found through an index; repeats far apart and keys
// that share long prefixes must still land on their own member.
TEST(OrderedJsonParserTest, LargeObjectsKeepOrderAndRepeats) {
    std::string text = "{";
    const int n = 5000;
    for (int i = 0; i < n; ++i) {
        text += "\"key_with_a_long_shared_prefix_" + std::to_string(i) + "\":" + std::to_string(i) +
                ",";
    }
    text += "\"key_with_a_long_shared_prefix_17\":\"again\",\"\":0}";
    const OrderedJsonParser::Result r = OrderedJsonParser::Parse(text, 4);
    ASSERT_TRUE(r.value.has_value()) << r.error;
    const Json& o = *r.value;
    ASSERT_EQ(o.size(), static_cast<size_t>(n + 1));
    EXPECT_EQ(o, Json::parse(text));
    const auto& members = o.get_ref<const Json::object_t&>();
    EXPECT_EQ((members.begin() + 17)->first, "key_with_a_long_shared_prefix_17");
    EXPECT_EQ((members.begin() + 17)->second, "again");
    EXPECT_EQ((members.end() - 1)->first, "");
}

TEST(OrderedJsonParserTest, RefusesMalformedTextAndNestingPastTheLimit) {
    for (const std::string text :
         {"", "   ", "{", "[1,]", "{\"a\" 1}", "nul", "1 2", "{}x", "\"\\ud800\"", "[1]]"}) {
        SCOPED_TRACE(text);
        const OrderedJsonParser::Result r = OrderedJsonParser::Parse(text, 8);
        EXPECT_FALSE(r.value.has_value());
        EXPECT_FALSE(r.tooDeep);
        EXPECT_FALSE(r.error.empty());
    }
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(OrderedJsonParser::Parse(nested(8), 8).value.has_value());
    const OrderedJsonParser::Result deep = OrderedJsonParser::Parse(nested(9), 8);
    EXPECT_FALSE(deep.value.has_value());
    EXPECT_TRUE(deep.tooDeep);
    const OrderedJsonParser::Result mixed =
        OrderedJsonParser::Parse("{\"a\":[{\"b\":[{\"c\":[]}]}]}", 5);
    EXPECT_TRUE(mixed.tooDeep);
}

}  // namespace
}  // namespace engine::test
