/*
 * Runs the qov program as a child process on a generated package and checks the picture it writes.
 * The fixture puts the package, the data and the picture in three temporary directories; its
 * script is written before the process starts. The first test decodes the PNG and compares single
 * pixels with positions worked out from the script's layout. The second gives a path whose
 * directory was not created and expects a failed run that names the option.
 */
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/assets/Texture2D.h"
#include "tests/support/PackageBuilder.h"
#include "tests/support/QovProcess.h"
#include "tests/support/TempDir.h"

namespace qov::test {
namespace {

// A package whose script builds a panel with a red sliced sprite and a green label; the
// screen is 320 x 240 and one UI unit one pixel, centred on the screen.
constexpr const char* kWindowScript = R"(
function main()
    local rootObject = SceneObject.Create("Window Root")
    local root = rootObject:AddComponent("UIRoot")
    root.minimumHeight = 1
    local panelObject = SceneObject.Create("Panel", rootObject)
    panelObject:AddComponent("UIPanel")

    local tex = Texture2D.New(8, 8)
    for y = 0, 7 do
        for x = 0, 7 do
            tex:SetPixel(x, y, Color.New(1, 0, 0, 1))
        end
    end
    local mat = Material.New(nil)
    mat.mainTexture = tex
    local atlas = SceneObject.Create("Atlas"):AddComponent("UIAtlas")
    atlas.spriteMaterial = mat
    atlas:AddSprite("block", 0, 0, 8, 8, 2, 2, 2, 2)

    local sprite = SceneObject.Create("Block", panelObject):AddComponent("UISprite")
    sprite.atlas = atlas
    sprite.spriteName = "block"
    sprite.type = UIBasicSprite.Type.Sliced
    sprite:SetDimensions(40, 40)
    sprite.transform.localPosition = Vector3.New(-60, 0, 0)

    local label = SceneObject.Create("Title", panelObject):AddComponent("UILabel")
    label.overflowMethod = UILabel.Overflow.ResizeFreely
    label.text = "HELLO"
    label.color = Color.New(0, 1, 0, 1)
    label.depth = 1
    label.transform.localPosition = Vector3.New(40, 0, 0)
    print("window built")
end
)";

class QovScreenshotTest : public ::testing::Test {
protected:
    void SetUp() override { PackageBuilder(package_).Minimal().MainLua(kWindowScript); }

    TempDir package_{"qov-package"};
    TempDir data_{"qov-data"};
    TempDir out_{"qov-shot"};
};

// The sprite's centre is at UI x -60, so at pixel 160 - 60 = 100, and at 120 down. At 40 x 40 it
// covers x 80 to 119 and y 100 to 139. The label is centred on pixel x 200, so its first letter
// lies left of that.
TEST_F(QovScreenshotTest, TheLastFrameShowsThePanelsSpriteAndLabel) {
    const std::string shot = out_.At("frame.png");
    ProcessResult r = RunQov({"run", "--package", package_.path(), "--data", data_.path(),
                              "--frames", "3", "--screen", "320x240", "--screenshot", shot});
    // A failed run stops here with the process's error text, before the missing picture can hide
    // the cause.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("window built"), std::string::npos) << r.out;
    std::ifstream in(shot, std::ios::binary);
    ASSERT_TRUE(in) << "no picture written";
    // The extra parentheses round the first iterator keep this a variable; without them it would
    // parse as a function declaration.
    const std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    engine::DecodedImage image;
    std::string error;
    ASSERT_TRUE(engine::Texture2D::DecodeImage(png.data(), png.size(), 4096,
                                               engine::TextureFormat::RGBA32, image, error))
        << error;
    // The lambda below has 320 and 240 written into its index, so a picture of another size must
    // stop the test first.
    ASSERT_EQ(image.width, 320);
    ASSERT_EQ(image.height, 240);
    // (x, y) from the top-left; decoded rows count from the bottom.
    const auto at = [&](int x, int y) {
        // Four bytes per pixel, alpha left out of the result. For (100, 120) the row is 239 - 120
        // = 119 and the offset (119 * 320 + 100) * 4 = 152720.
        const uint8_t* p = &image.pixels[(static_cast<size_t>(239 - y) * 320 + x) * 4];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(at(100, 120), (std::vector<int>{255, 0, 0})) << "the sprite's centre";
    // One pixel inside the top-left corner at (80, 100); together with x 79 below, this pins the
    // left edge to the pixel.
    EXPECT_EQ(at(81, 101), (std::vector<int>{255, 0, 0})) << "its corner";
    EXPECT_EQ(at(79, 120), (std::vector<int>{0, 0, 0})) << "left of it";
    EXPECT_EQ(at(183, 118), (std::vector<int>{0, 255, 0})) << "the label's first letter";
    EXPECT_EQ(at(10, 10), (std::vector<int>{0, 0, 0}));
}

TEST_F(QovScreenshotTest, AnUnwritablePictureFailsTheRun) {
    ProcessResult r = RunQov({"run", "--package", package_.path(), "--data", data_.path(),
                              "--frames", "1", "--screenshot", out_.At("missing/dir/frame.png")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("--screenshot"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace qov::test
