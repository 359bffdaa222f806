/*
 * Strings are appended to a static list and read back by position. That list is process-wide, so
 * the fixture empties it before and after each test, and each test can count its indexes from 0.
 */
#include <string>

#include <gtest/gtest.h>

#include "script/StringMappingData.h"

namespace qov::test {
namespace {

class StringMappingDataTest : public ::testing::Test {
protected:
    void SetUp() override { StringMappingData::Reset(); }
    void TearDown() override { StringMappingData::Reset(); }
};

TEST_F(StringMappingDataTest, IndexesAreAppendPositionsAndResetEmptiesThem) {
    StringMappingData::AddLuaCacheString("root/child");
    StringMappingData::AddLuaCacheString("idle");
    StringMappingData::AddLuaCacheString("idle");  // duplicates keep their own index
    EXPECT_EQ(StringMappingData::GetLuaCacheString(0), "root/child");
    EXPECT_EQ(StringMappingData::GetLuaCacheString(1), "idle");
    EXPECT_EQ(StringMappingData::GetLuaCacheString(2), "idle");
    StringMappingData::Reset();
    EXPECT_EQ(StringMappingData::GetLuaCacheString(1), "");
    StringMappingData::AddLuaCacheString("again");
    EXPECT_EQ(StringMappingData::GetLuaCacheString(0), "again");
}

TEST_F(StringMappingDataTest, OutOfRangeIndexesGiveTheEmptyString) {
    StringMappingData::AddLuaCacheString("a");
    // One entry is stored, so 0 is the only valid index and 1 is the first past the end. The
    // smallest int is written as a subtraction because 2147483648 does not fit in an int.
    for (int index : {-1, 1, 2, -2147483647 - 1, 2147483647}) {
        EXPECT_EQ(StringMappingData::GetLuaCacheString(index), "") << index;
    }
    StringMappingData::ClearLuaCacheString();
    EXPECT_EQ(StringMappingData::GetLuaCacheString(0), "");
}

}  // namespace
}  // namespace qov::test
