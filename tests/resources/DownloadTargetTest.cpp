/*
 * Checks that joining a root folder and a relative name gives a path below that root, and an empty
 * string when the name could lead elsewhere.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources/AbstractDownloader.h"

namespace qov {
namespace {

TEST(ResourceTargets, ANameMayNotLeaveItsRoot) {
    struct Case {
        const char* root;
        const char* name;
        const char* target;  // "" refused
    };
    // A missing separator is inserted, as for "/data". Only a whole ".." segment is refused, with
    // either slash, so "a/..b/c" passes.
    for (const Case& c : std::vector<Case>{
             {"/data/res/", "ui/a.bytes", "/data/res/ui/a.bytes"},
             {"/data", "notes/a.txt", "/data/notes/a.txt"},
             {"", "a.txt", "a.txt"},
             {"/data/", "", ""},
             {"/data/", "/etc/passwd", ""},
             {"/data/", "\\share\\x", ""},
             {"/data/", "C:x", ""},
             {"/data/", "..", ""},
             {"/data/", "a/../../b", ""},
             {"/data/", "a\\..\\b", ""},
             {"/data/", "a/..", ""},
             {"/data/", "a/..b/c", "/data/a/..b/c"},
         }) {
        SCOPED_TRACE(std::string(c.root) + " + " + c.name);
        EXPECT_EQ(AbstractDownloader::TargetUnder(c.root, c.name), c.target);
    }
    // The explicit length keeps the embedded zero byte; a plain literal would end at "a".
    EXPECT_EQ(AbstractDownloader::TargetUnder("/data/", std::string("a\0b", 3)), "");
}

}  // namespace
}  // namespace qov
