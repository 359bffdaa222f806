/*
 * Draws small UI scenes in software and checks single pixels of the result. UI y points up while
 * image rows count down, so a point (x, y) lies at column 32 + x and row 24 - y; the expected
 * coordinates follow from that. A test places widgets, sets clipping or a camera, and calls
 * Render(), which runs a frame before drawing. Changes made between two Render() calls thus show
 * up in the second image.
 */
#include <gtest/gtest.h>

#include "engine/render/Camera.h"
#include "engine/render/UIRasterizer.h"
#include "engine/ui/UISprite.h"
#include "engine/ui/UITexture.h"
#include "tests/engine/ui/UITestScene.h"

namespace qov::test {
namespace {

using engine::Color32;
using engine::RenderImage;
using engine::UIRasterizer;

// A 64 x 48 screen with a flexible root: one UI unit is one pixel, the root's origin the
// screen's centre (pixel column 32, row 24 from the top).
class UIRasterizerTest : public UIScene {
protected:
    void SetUp() override {
        UIScene::SetUp();
        engine::Screen::SetResolution(64, 48, false);
        root_->minimumHeight = 1;
    }

    // The frame runs first so that the drawing takes in what the test has just changed. The image
    // starts opaque black, so an untouched pixel reads (0, 0, 0, 255).
    RenderImage Render() {
        Step();
        RenderImage image(64, 48, {0, 0, 0, 255});
        UIRasterizer::RenderFrame(image);
        return image;
    }

    // The texture belongs to the runtime through NewObject, so the caller must not delete it.
    engine::Texture2D* Solid(int w, int h, engine::Color c) {
        auto* t = engine::NewObject<engine::Texture2D>(w, h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                t->SetPixel(x, y, c);
            }
        }
        return t;
    }

    // With the bottom-left pivot, x and y give the lower left corner: at (-6, 0) and 6 x 4 units
    // the widget fills columns 26..31 and rows 20..23.
    engine::UITexture* Rect(const std::string& name, int depth, engine::Texture2D* tex, int x,
                            int y, int w, int h, engine::SceneObject* parent = nullptr) {
        auto* t = Add<engine::UITexture>(name, depth, nullptr, parent);
        t->SetMainTexture(tex);
        t->SetRawPivot(engine::UIPivot::BottomLeft);
        t->SetDimensions(w, h);
        t->transform()->SetLocalPosition({static_cast<float>(x), static_cast<float>(y), 0});
        return t;
    }
};

TEST_F(UIRasterizerTest, QuadsCoverTheirPixelsOnceAndNeighboursNotAtAll) {
    engine::Texture2D* white = Solid(2, 2, {1, 1, 1, 1});
    // Two half-transparent quads side by side, 6 x 4 pixels each: no pixel blended twice
    // along the diagonals or the shared edge, none left out.
    Rect("left", 1, white, -6, 0, 6, 4)->SetColor({1, 1, 1, 0.5f});
    Rect("right", 1, white, 0, 0, 6, 4)->SetColor({1, 1, 1, 0.5f});
    const RenderImage image = Render();
    // Covers both quads, columns 26..31 and 32..37. Half-transparent white over black is 127.5,
    // rounded to 128; a pixel blended twice would read about 191 and a skipped one 0.
    for (int y = 20; y < 24; ++y) {
        for (int x = 26; x < 38; ++x) {
            EXPECT_EQ(image.At(x, y), Color32(128, 128, 128, 255)) << x << "," << y;
        }
    }
    // One pixel beyond each side: left, right, above and below.
    EXPECT_EQ(image.At(25, 21), Color32(0, 0, 0, 255));
    EXPECT_EQ(image.At(38, 21), Color32(0, 0, 0, 255));
    EXPECT_EQ(image.At(30, 19), Color32(0, 0, 0, 255));
    EXPECT_EQ(image.At(30, 24), Color32(0, 0, 0, 255));
}

TEST_F(UIRasterizerTest, ASlicedSpriteKeepsItsCornersAndStretchesItsCentre) {
    // A 12 x 12 atlas: red 4 x 4 corners, green edges, a blue centre.
    auto* tex = engine::NewObject<engine::Texture2D>(12, 12);
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x) {
            // Texels 0..3 and 8..11 count as edge. Edge in both directions makes a corner, in one
            // a border strip, in neither the centre.
            const bool edgeX = x < 4 || x >= 8;
            const bool edgeY = y < 4 || y >= 8;
            tex->SetPixel(x, y,
                          edgeX && edgeY   ? engine::Color{1, 0, 0, 1}
                          : edgeX || edgeY ? engine::Color{0, 1, 0, 1}
                                           : engine::Color{0, 0, 1, 1});
        }
    }
    engine::SceneObject* atlasObject = engine::SceneObject::Create("Atlas");
    auto* atlas = atlasObject->AddComponent<engine::UIAtlas>();
    atlas->material = engine::Handle<engine::Material>(NewMaterial("atlas", tex));
    engine::UISpriteData frame;
    frame.name = "frame";
    frame.width = frame.height = 12;
    // The borders match the painted corners, leaving a centre of 4 x 4 texels that has to fill 32
    // x 22 pixels: columns 16..47, rows 13..34.
    frame.borderLeft = frame.borderRight = frame.borderTop = frame.borderBottom = 4;
    atlas->sprites = {frame};
    auto* s = Add<engine::UISprite>("frame", 1);
    s->SetAtlas(atlas);
    s->SetSpriteName("frame");
    s->SetType(engine::UISprite::Type::Sliced);
    s->SetDimensions(40, 30);  // centred: pixels 12..51 by 9..38
    const RenderImage image = Render();
    const Color32 red(255, 0, 0, 255), green(0, 255, 0, 255), blue(0, 0, 255, 255);
    EXPECT_EQ(image.At(12, 9), red);
    EXPECT_EQ(image.At(15, 12), red) << "a corner stays 4 pixels";
    EXPECT_EQ(image.At(51, 38), red);
    EXPECT_EQ(image.At(16, 12), green) << "the top edge starts after the corner";
    EXPECT_EQ(image.At(12, 24), green);
    EXPECT_EQ(image.At(32, 24), blue);
    EXPECT_EQ(image.At(47, 34), blue) << "the centre stretches to the inner corner";
    EXPECT_EQ(image.At(11, 24), Color32(0, 0, 0, 255));
    EXPECT_EQ(image.At(52, 24), Color32(0, 0, 0, 255));
}

TEST_F(UIRasterizerTest, TexturesMultiplyVertexColoursAndAlphaMasksTakeTheColour) {
    auto* mask = engine::NewObject<engine::Texture2D>(2, 1, engine::TextureFormat::Alpha8);
    mask->SetPixel(0, 0, {1, 1, 1, 1});
    mask->SetPixel(1, 0, {1, 1, 1, 0});
    // At (-8, -8) with 4 x 2 units the mask fills columns 24..27 and rows 30..31, two columns for
    // each texel. Alpha8 supplies coverage alone, so the colour is the widget's own: 0.5 green
    // becomes 128.
    Rect("mask", 1, mask, -8, -8, 4, 2)->SetColor({1, 0.5f, 0, 1});
    // Fills columns 40..41 and rows 14..15. Texture and widget colour multiply per channel: 0.5 x
    // 1, 1 x 1 and 1 x 0.
    Rect("tinted", 1, Solid(1, 1, {0.5f, 1, 1, 1}), 8, 8, 2, 2)->SetColor({1, 1, 0, 1});
    const RenderImage image = Render();
    EXPECT_EQ(image.At(24, 31), Color32(255, 128, 0, 255)) << "opaque half of the mask";
    EXPECT_EQ(image.At(26, 31), Color32(0, 0, 0, 255)) << "transparent half";
    EXPECT_EQ(image.At(40, 15), Color32(128, 255, 0, 255));
}

TEST_F(UIRasterizerTest, PanelsClipHardOrSoftAndDrawInDepthOrder) {
    engine::Texture2D* white = Solid(1, 1, {1, 1, 1, 1});
    panel_->SetClipping(engine::UIPanel::Clipping::AlphaClip);
    // A region is given as centre and size: 20 x 10 around the origin keeps columns 22..41 and
    // rows 19..28 of a much larger widget.
    panel_->SetBaseClipRegion({0, 0, 20, 10});
    Rect("clipped", 1, white, -30, -20, 60, 40);

    engine::SceneObject* top = engine::SceneObject::Create("Top", rootObject_);
    auto* soft = top->AddComponent<engine::UIPanel>();
    soft->SetDepth(5);
    soft->SetClipping(engine::UIPanel::Clipping::SoftClip);
    soft->SetBaseClipRegion({-20, 16, 16, 8});
    soft->SetClipSoftness({4, 0});
    Rect("fading", 1, Solid(1, 1, {1, 0, 0, 1}), -32, 0, 64, 24, top);
    const RenderImage image = Render();
    EXPECT_EQ(image.At(22, 24), Color32(255, 255, 255, 255)) << "inside the hard clip";
    EXPECT_EQ(image.At(21, 24), Color32(0, 0, 0, 255)) << "just outside it";
    EXPECT_EQ(image.At(32, 19), Color32(255, 255, 255, 255));
    EXPECT_EQ(image.At(32, 18), Color32(0, 0, 0, 255));
    // The soft region spans pixels 4..19 by 4..11; it fades over 4 pixels left and right.
    EXPECT_EQ(image.At(12, 8), Color32(255, 0, 0, 255));
    // Pixel 4 has its middle 0.5 into a fade of 4, so its alpha is 0.125, and 255 x 0.125 = 31.9
    // gives 32.
    EXPECT_EQ(image.At(4, 8).r, 32) << "half a pixel in: an eighth";
    EXPECT_EQ(image.At(3, 8), Color32(0, 0, 0, 255));
    EXPECT_EQ(image.At(12, 3), Color32(0, 0, 0, 255)) << "no softness: a hard edge";

    // Over the white clip region a higher panel draws on top.
    soft->SetBaseClipRegion({0, 0, 64, 48});
    const RenderImage again = Render();
    EXPECT_EQ(again.At(32, 22), Color32(255, 0, 0, 255));
    soft->SetDepth(-1);
    const RenderImage below = Render();
    EXPECT_EQ(below.At(32, 22), Color32(255, 255, 255, 255));
}

TEST_F(UIRasterizerTest, CamerasDrawTheLayersTheyRenderWhereTheyLook) {
    engine::Texture2D* white = Solid(1, 1, {1, 1, 1, 1});
    // Seen without a shift, the dot would fill columns 32..33 and rows 22..23.
    Rect("dot", 1, white, 0, 0, 2, 2);
    engine::SceneObject* camObject = engine::SceneObject::Create("Camera", rootObject_);
    auto* cam = camObject->AddComponent<engine::Camera>();
    // Looking 10 UI units to the right: the dot moves 10 pixels left.
    camObject->transform()->SetLocalPosition({10, 0, 0});
    RenderImage image = Render();
    EXPECT_EQ(image.At(22, 22), Color32(255, 255, 255, 255));
    EXPECT_EQ(image.At(32, 22), Color32(0, 0, 0, 255));
    cam->cullingMask = ~1;  // not layer 0
    image = Render();
    EXPECT_EQ(image.At(22, 22), Color32(0, 0, 0, 255));
    const std::vector<uint8_t> png = image.EncodePNG();
    // A PNG file starts with an 8-byte signature whose second byte is 'P'. The size is asserted
    // first, so png[1] is in range.
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png[1], 'P');
}

}  // namespace
}  // namespace qov::test
