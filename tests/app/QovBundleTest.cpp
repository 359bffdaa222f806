/*
 * Runs the qov bundle command on source trees written into temporary folders and inspects the
 * folder it produces. The success test reads the whole output into memory with Snapshot, then
 * checks the records of version.json against the real content, using its own Md5 and the file
 * sizes. The failure tests expect exit code 1 and a message on stderr; the table of bad inputs
 * also takes a snapshot before and after, to show that a failed build leaves the previous output
 * as it was.
 */
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "core/app/QOVCore.h"
#include "tests/support/QovProcess.h"
#include "tests/support/TempDir.h"

namespace qov::test {
namespace {

namespace fs = std::filesystem;

// Gives the digest as 32 lowercase hex digits, the form version.json uses. Each byte yields its
// high half first: 0x3f becomes "3" and then "f".
std::string Md5(const std::string& bytes) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_md5(), nullptr);
    std::string out;
    for (unsigned int i = 0; i < n; ++i) {
        static const char* kHex = "0123456789abcdef";
        out += kHex[d[i] >> 4];
        out += kHex[d[i] & 15];
    }
    return out;
}

// Every file under a folder with its content, to compare a folder before and after.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
    std::map<std::string, std::string> files;
    // A missing folder counts as empty; the directory iterator below would throw on it.
    if (!fs::exists(root)) {
        return files;
    }
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file()) {
            std::ifstream in(e.path(), std::ios::binary);
            std::ostringstream s;
            s << in.rdbuf();
            // Keys are relative to the root and use forward slashes, and the map sorts them, so
            // two snapshots compare equal whatever order the folder was walked in. Folders
            // themselves are not recorded.
            files[e.path().lexically_relative(root).generic_string()] = s.str();
        }
    }
    return files;
}

class QovBundleTest : public ::testing::Test {
protected:
    ProcessResult Bundle(const std::string& map) {
        work_.Write("map.json", map);
        return RunQov({"bundle", "--source", work_.At("src"), "--map", work_.At("map.json"),
                       "--out", work_.At("out/Android")});
    }
    void Source(const std::string& path, const std::string& text) {
        work_.Write("src/" + path, text);
    }

    // Holds src, map.json and out side by side, so the output folder that Bundle passes lies
    // outside the sources.
    TempDir work_{"qov-bundle"};
};

TEST_F(QovBundleTest, BuildsBundlesAndAVersionFileInTheLineLayout) {
    Source(
        "UI/Main/Window.prefab",
        R"({"name": "Window", "components": [{"type": "Engine.UILabel", "fields": {"text": "hi"}}]})");
    Source("Text/notes.txt", "notes");
    Source("Shaders/S.shader", R"({"name": "Custom/S"})");
    Source("Materials/M.mat", R"({"shader": {"asset": "Shaders/S.shader"}})");
    work_.Write("out/Android/stale.bytes", "from an earlier build");
    const ProcessResult r =
        Bundle(R"({"version": "3.1", "ab_dirs": ["UI"], "res_prefix": "android/",
        "bundles": [{"paths": ["**"]}]})");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Not a terminal: plain progress lines, then one summary line.
    EXPECT_NE(r.out.find("[1/"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("qov bundle: 4 bundles, 4 assets,"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\r'), std::string::npos);

    const auto files = Snapshot(work_.At("out/Android"));
    EXPECT_EQ(files.count("stale.bytes"), 0u) << "the output folder is replaced as a whole";
    // Bundle names are lower case. UI is listed in ab_dirs and is bundled by folder, so
    // UI/Main/Window.prefab goes to ui/main.bytes; the others get a bundle per file, as
    // Text/notes.txt goes to text/notes.txt.bytes.
    for (const char* f : {"ui/main.bytes", "text/notes.txt.bytes", "shaders/s.shader.bytes",
                          "materials/m.mat.bytes", "asset_dependencies.bytes", "Android"}) {
        EXPECT_EQ(files.count(f), 1u) << f;
    }
    EXPECT_EQ(files.count("asset_dependencies_web.bytes"), 0u) << "no web bundles, no web table";

    std::istringstream version(files.at("version.json"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(version, line);) {
        lines.push_back(line);
    }
    // version.json does not list itself. With the six files named above and version.json there are
    // 7 files, so 7 - 1 records and 2 frame lines make 8.
    ASSERT_EQ(lines.size(), files.size() - 1 + 2);  // every other file, the first and last line
    EXPECT_EQ(lines.front(), R"({"version":"3.1","resources":[)");
    EXPECT_EQ(lines.back(), "]}");
    // The groups are path, md5, type, size and trailing comma. The back reference \1 requires res
    // to be the res_prefix of the build map followed by the very same path.
    const std::regex record(
        R"re(^\{"path":"([^"]+)","res":"android/\1","md5":"([0-9a-f]{32})","type":([123]),"size":(\d+)\}(,?)$)re");
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        std::smatch m;
        // Stops the test on a mismatch, since the groups read below would be empty.
        ASSERT_TRUE(std::regex_match(lines[i], m, record)) << lines[i];
        const std::string& content = files.at(m[1]);
        EXPECT_EQ(m[2], Md5(content)) << m[1];
        EXPECT_EQ(std::stoul(m[4]), content.size()) << m[1];
        // With 8 lines the records are 1 to 6: record 5 has 7 < 8 and needs a comma, record 6 has
        // 8 < 8 and must have none.
        EXPECT_EQ(m[5], i + 2 < lines.size() ? "," : "") << "a comma after all but the last";
        const std::string type = m[1] == "Android"                    ? "2"
                                 : m[1] == "asset_dependencies.bytes" ? "3"
                                                                      : "1";
        EXPECT_EQ(m[3], type) << m[1];
    }
}

TEST_F(QovBundleTest, BadInputStopsWithOneMessageNamingTheFileAndLeavesTheOutputAlone) {
    struct Case {
        std::string label;
        std::map<std::string, std::string> sources;
        std::string map;
        // Searched for anywhere in stderr, so a case may give just the telling part of the line.
        std::string message;
    };
    const std::string all = R"({"bundles": [{"paths": ["**"]}]})";
    const std::vector<Case> cases = {
        {"a missing source",
         {{"Text/a.txt", "a"}},
         R"({"bundles": [{"paths": ["Text/a.txt", "Text/gone.txt"]}]})",
         "qov bundle: Text/gone.txt: missing source"},
        {"a path in two bundles",
         {{"Text/a.txt", "a"}, {"Text/b.txt", "b"}},
         R"({"bundles": [{"name": "one", "paths": ["Text/a.txt"]}, {"name": "two", "paths": ["Text/*"]}]})",
         "qov bundle: Text/a.txt: is listed in two bundles: one.bytes and two.bytes"},
        {"a reference to an asset no bundle holds",
         {{"Materials/M.mat", R"({"textures": {"_MainTex": {"asset": "UI/Gone.png"}}})"}},
         all,
         "qov bundle: Materials/M.mat: textures._MainTex: refers to UI/Gone.png, which no bundle "
         "holds"},
        {"a reference to an asset of another type",
         {{"Materials/M.mat", R"({"textures": {"_MainTex": {"asset": "Text/a.txt"}}})"},
          {"Text/a.txt", "a"}},
         all,
         "qov bundle: Materials/M.mat: textures._MainTex: Text/a.txt is a Engine.TextAsset, not a "
         "Engine.Texture"},
        {"a dependency cycle between bundles",
         {{"X/M1.mat", R"({"shader": {"asset": "Y/S2.shader"}})"},
          {"X/S1.shader", R"({"name": "S1"})"},
          {"Y/M2.mat", R"({"shader": {"asset": "X/S1.shader"}})"},
          {"Y/S2.shader", R"({"name": "S2"})"}},
         R"({"bundles": [{"name": "x", "paths": ["X/*"]}, {"name": "y", "paths": ["Y/*"]}]})",
         "makes a dependency cycle between bundles: x.bytes -> y.bytes -> x.bytes"},
        {"a template field of the wrong type",
         {{"UI/W/Win.prefab",
           R"({"name": "Win", "children": [{"name": "Label",
               "components": [{"type": "Engine.UILabel", "fields": {"text": 5}}]}]})"}},
         all,
         "qov bundle: UI/W/Win.prefab: Win/Label Engine.UILabel: text: expected a string"},
        {"an unknown component type",
         {{"UI/W/Win.prefab", R"({"name": "Win", "components": [{"type": "Game.Nope"}]})"}},
         all,
         "qov bundle: UI/W/Win.prefab: unknown component type \"Game.Nope\""},
        {"a template that is not JSON",
         {{"UI/W/Win.prefab", R"({"name": )"}},
         all,
         "qov bundle: UI/W/Win.prefab: is not valid JSON"},
        {"a bad build map",
         {{"Text/a.txt", "a"}},
         R"({"bundels": []})",
         "map.json: bad or unknown key \"bundels\""},
        {"a path leaving the source folder",
         {{"Text/a.txt", "a"}},
         R"({"bundles": [{"paths": ["../secret.txt"]}]})",
         "a bundle path must be a relative path inside the source folder"},
        {"a bundle name the build keeps for itself",
         {{"Text/a.txt", "a"}},
         R"({"bundles": [{"name": "asset_dependencies", "paths": ["Text/a.txt"]}]})",
         "qov bundle: Text/a.txt: goes to asset_dependencies.bytes, a name the build keeps"},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case keeps the sources and leftovers of one from changing the
        // result of the next.
        TempDir dir("qov-bundle-bad");
        for (const auto& [path, text] : c.sources) {
            dir.Write("src/" + path, text);
        }
        dir.Write("out/Android/keep.bytes", "the previous build");
        dir.Write("map.json", c.map);
        const auto before = Snapshot(dir.At("out"));
        const ProcessResult r = RunQov({"bundle", "--source", dir.At("src"), "--map",
                                        dir.At("map.json"), "--out", dir.At("out/Android")});
        // The checks do not stop the loop, so one run reports every failing case; the label tells
        // which one it was.
        EXPECT_EQ(r.exitCode, 1) << c.label << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.label << "\n" << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.label << "\n" << r.err;
        EXPECT_EQ(Snapshot(dir.At("out")), before) << c.label;
        // Snapshot sees files only, so an empty working folder left beside the output would escape
        // the comparison above. This loop finds it.
        for (const auto& e : fs::directory_iterator(dir.At("out"))) {
            EXPECT_EQ(e.path().filename(), "Android") << c.label << ": left " << e.path();
        }
    }
}

TEST_F(QovBundleTest, TheOutputMayNotLieInsideTheSources) {
    Source("Text/a.txt", "a");
    work_.Write("map.json", R"({"bundles": [{"paths": ["**"]}]})");
    // Calls RunQov directly because Bundle always writes to out/Android, and this case needs an
    // output below src.
    const ProcessResult r = RunQov({"bundle", "--source", work_.At("src"), "--map",
                                    work_.At("map.json"), "--out", work_.At("src/out")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("the output folder lies inside the source folder"), std::string::npos)
        << r.err;
}

}  // namespace
}  // namespace qov::test
