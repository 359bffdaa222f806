/*
 * Checks the OBJ importer on text held in memory: one test follows a valid mesh through to its
 * buffers, the other pairs malformed lines with the errors they must give.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/bundler/ObjImporter.h"

namespace qov::test {
namespace {

using bundler::ObjImporter;

// The quad's corners become vertices 0 to 3, with -1 meaning the latest position, the fourth. Its
// fan is 0,1,2 and 0,2,3. The second face names the same corners, 4/1/1 being equal to -1/1/1, so
// it adds 0,2,3 and no vertices.
TEST(ObjImporterTest, FacesBecomeFansOverSharedCorners) {
    engine::MeshData mesh;
    std::string error;
    const char* obj =
        "# comment\n"
        "o name\n"
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\r\n"
        "vt 0 0\nvt 1 1\n"
        "vn 0 0 1\n"
        "f 1/1/1 2/2/1 3//1 -1/1/1\n"  // a quad, a negative index, a corner without uv
        "f 1/1/1 3//1 4/1/1\n";        // reuses corners of the first face
    ASSERT_TRUE(ObjImporter::Import(obj, mesh, error)) << error;
    EXPECT_EQ(mesh.vertices.size(), 4u);
    EXPECT_EQ(mesh.triangles, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 0, 2, 3}));
    ASSERT_EQ(mesh.uv.size(), 4u);
    EXPECT_EQ(mesh.uv[2], (engine::Vector2(0, 0))) << "a corner without uv gets zero";
    EXPECT_EQ(mesh.normals.size(), 4u);
}

// Index 0 is refused because OBJ counts from 1, and -2 reaches before the only vertex. 1e40 is a
// valid number but too large for a float.
TEST(ObjImporterTest, BadLinesNameTheirNumber) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"v 1 2\n", "line 1: expected three numbers"},
        {"v 0 0 0\nv a 0 0\n", "line 2: expected three numbers"},
        {"vt 1\n", "line 1: expected two numbers"},
        {"v 0 0 0\nf 1 1\n", "line 2: a face needs three corners"},
        {"v 0 0 0\nf 1 2 1\n", "line 2: bad or out-of-range index \"2\""},
        {"v 0 0 0\nf 0 1 1\n", "line 2: bad or out-of-range index \"0\""},
        {"v 0 0 0\nf -2 1 1\n", "bad or out-of-range index \"-2\""},
        {"v 0 0 0\nf 1/5 1 1\n", "bad or out-of-range index \"1/5\""},
        {"v 0 0 0\nf 1x 1 1\n", "bad or out-of-range index \"1x\""},
        {"v 1e40 0 0\n", "line 1: expected three numbers"},
    };
    for (const auto& [text, want] : cases) {
        engine::MeshData mesh;
        std::string error;
        EXPECT_FALSE(ObjImporter::Import(text, mesh, error)) << text;
        // Looks for a part of the message, so the cases without a line number check only the
        // wording.
        EXPECT_NE(error.find(want), std::string::npos) << text << " -> " << error;
    }
}

}  // namespace
}  // namespace qov::test
