/*
 * Checks the geometry, UVs and sizes that sprites and textures produce from a small atlas built in
 * code, along with atlas lookup, content hooks and frame animation. SetUp fills the atlas,
 * NewSprite attaches a widget to it, and a Step rebuilds geometry after settings change. Expected
 * numbers come from the atlas layout: a bordered frame, a padded icon and three run frames of
 * different widths. Quads are four vertices each, with index 0 the lower left corner and index 2
 * the upper right in the unflipped cases checked here.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/ui/UIHooks.h"
#include "engine/ui/UISprite.h"
#include "engine/ui/UISpriteAnimation.h"
#include "engine/ui/UITexture.h"
#include "tests/engine/ui/UITestScene.h"

namespace qov::test {
namespace {

using engine::UISprite;
using engine::UISpriteData;

// Signed area of the geometry's quads (each as two triangles 0-1-2, 2-3-0).
float Area(const engine::UIGeometry& g) {
    float area = 0;
    // Each triangle counts as positive whichever way it winds, so mirrored quads do not cancel
    // others out, and overlapping quads are counted twice.
    const auto tri = [](engine::Vector3 a, engine::Vector3 b, engine::Vector3 c) {
        return 0.5f * std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
    };
    // Adding 3 to the index instead of subtracting it from the unsigned size keeps an empty list
    // from wrapping round to a huge limit.
    for (size_t i = 0; i + 3 < g.verts.size(); i += 4) {
        area += tri(g.verts[i], g.verts[i + 1], g.verts[i + 2]) +
                tri(g.verts[i + 2], g.verts[i + 3], g.verts[i]);
    }
    return area;
}

class UISpriteTest : public UIScene {
protected:
    // The texture is 64 x 32, and UV expectations divide by these sizes. The frame fills its left
    // half with borders of 8, leaving a 16 x 16 inside. The icon is 12 x 16 with 2 units of
    // padding left and right, so its full size is 16 x 16.
    void SetUp() override {
        UIScene::SetUp();
        texture_ = engine::NewObject<engine::Texture2D>(64, 32);
        atlasObject_ = engine::SceneObject::Create("Atlas");
        atlas_ = atlasObject_->AddComponent<engine::UIAtlas>();
        atlas_->material = engine::Handle<engine::Material>(NewMaterial("atlas", texture_));
        UISpriteData frame;
        frame.name = "frame";
        frame.x = 0;
        frame.y = 0;
        frame.width = 32;
        frame.height = 32;
        frame.borderLeft = frame.borderRight = frame.borderTop = frame.borderBottom = 8;
        UISpriteData icon;
        icon.name = "icon";
        icon.x = 32;
        icon.y = 16;
        icon.width = 12;
        icon.height = 16;
        icon.paddingLeft = 2;
        icon.paddingRight = 2;
        atlas_->sprites = {frame, icon};
        for (int i = 0; i < 3; ++i) {
            UISpriteData f;
            f.name = "run_" + std::to_string(i);
            f.x = 48 + 4 * i;
            // Widths of 4, 5 and 6 let a test tell from the widget's size which frame is shown.
            f.width = 4 + i;
            f.height = 4;
            atlas_->sprites.push_back(f);
        }
        // The sprite list was edited directly, so the atlas has to be told before lookups can rely
        // on its name index.
        atlas_->MarkAsChanged();
    }

    // The atlas is assigned before the name. The name need not exist in the atlas: a sprite with
    // an unknown one simply draws nothing.
    UISprite* NewSprite(const std::string& name, int depth = 1) {
        UISprite* s = Add<UISprite>(name + "_widget", depth);
        s->SetAtlas(atlas_);
        s->SetSpriteName(name);
        return s;
    }

    engine::Texture2D* texture_ = nullptr;
    engine::SceneObject* atlasObject_ = nullptr;
    engine::UIAtlas* atlas_ = nullptr;
};

// With repeated names the index holds fewer entries than there are sprites; it is still
// built once per sprite list, so a rename is seen only after MarkAsChanged.
TEST_F(UISpriteTest, AtlasLookupsWithRepeatedNamesFindTheFirstFromAnIndexBuiltOnce) {
    // The copy differs from the original only in x, 0 against 32, which shows which of the two a
    // lookup returned.
    UISpriteData again = atlas_->sprites[1];
    again.x = 0;
    atlas_->sprites.push_back(again);
    ASSERT_NE(atlas_->GetSprite("icon"), nullptr);
    EXPECT_EQ(atlas_->GetSprite("icon")->x, 32);
    EXPECT_EQ(atlas_->GetSprite("run_2")->width, 6);
    EXPECT_EQ(atlas_->GetSprite("none"), nullptr);

    atlas_->sprites[1].name = "renamed";
    EXPECT_EQ(atlas_->GetSprite("renamed"), nullptr);
    atlas_->MarkAsChanged();
    // The result points into the atlas's own vector, so it must not be kept across changes that
    // can reallocate or shrink the list.
    EXPECT_EQ(atlas_->GetSprite("renamed"), &atlas_->sprites[1]);
    EXPECT_EQ(atlas_->GetSprite("icon")->x, 0) << "the repeat is the only one left";

    // Removing the repeat changes the list's length, and that alone causes a new index without
    // MarkAsChanged. A rename keeps the length, which is why it needed the call.
    atlas_->sprites.pop_back();
    EXPECT_EQ(atlas_->GetSprite("icon"), nullptr) << "a shorter list is indexed again";
}

TEST_F(UISpriteTest, SlicedSpritesKeepTheirBordersAndShrinkThemWhenTooSmall) {
    UISprite* s = NewSprite("frame");
    s->SetType(UISprite::Type::Sliced);
    s->SetRawPivot(engine::UIPivot::BottomLeft);
    s->SetDimensions(100, 60);
    Step();
    const engine::UIGeometry& g = s->geometry();
    // Nine quads of four vertices: a 3 x 3 grid of corners, edges and centre. Leaving out the
    // centre later gives 8 * 4 = 32.
    ASSERT_EQ(g.verts.size(), 36u);
    // The bottom-left corner quad: 8 units of the border, its UVs the atlas corner.
    EXPECT_EQ(g.verts[0], engine::Vector3(0, 0, 0));
    EXPECT_EQ(g.verts[2], engine::Vector3(8, 8, 0));
    EXPECT_EQ(g.uvs[2], engine::Vector2(8.0f / 64, 8.0f / 32));
    // The centre quad stretches between the borders.
    EXPECT_EQ(g.verts[16], engine::Vector3(8, 8, 0));
    // Vertices 16 to 19 are the centre quad. Its far corner is the size less one border, 100 - 8 =
    // 92 and 60 - 8 = 52, and its UVs end at 32 - 8 = 24 texels.
    EXPECT_EQ(g.verts[18], engine::Vector3(92, 52, 0));
    EXPECT_EQ(g.uvs[18], engine::Vector2(24.0f / 64, 24.0f / 32));
    EXPECT_EQ(s->minWidth(), 16);

    s->SetFillCenter(false);
    Step();
    EXPECT_EQ(s->geometry().verts.size(), 32u);

    // Smaller than its borders: the borders share what there is.
    s->SetFillCenter(true);
    // A sliced frame has a minimum width of 8 + 8 = 16, so the 10 x 10 size is set while the type
    // is Simple and the type is switched back afterwards.
    s->SetType(UISprite::Type::Simple);
    s->SetDimensions(10, 10);
    s->SetType(UISprite::Type::Sliced);
    Step();
    // An area of exactly 10 * 10 means the shrunken borders neither overlap nor leave gaps; full
    // borders of 8 would cover more.
    EXPECT_FLOAT_EQ(Area(s->geometry()), 100.0f);
}

TEST_F(UISpriteTest, FilledSpritesCoverTheirShareOfTheRectangle) {
    struct Case {
        UISprite::FillDirection dir;
        bool invert;
        float amount;
    };
    // Sweeps that end on a diagonal or an axis, where the share of the angle is the share
    // of the square's area.
    const Case cases[] = {
        {UISprite::FillDirection::Horizontal, false, 0.25f},
        {UISprite::FillDirection::Vertical, true, 0.5f},
        {UISprite::FillDirection::Radial90, false, 0.5f},
        {UISprite::FillDirection::Radial90, true, 0.5f},
        {UISprite::FillDirection::Radial180, true, 0.5f},
        {UISprite::FillDirection::Radial360, false, 0.125f},
        {UISprite::FillDirection::Radial360, true, 0.75f},
        {UISprite::FillDirection::Radial360, false, 0.625f},
    };
    // One sprite serves all the cases, so each setter also has to cause a rebuild on the next
    // Step, or the area of the case before would remain.
    UISprite* s = NewSprite("frame");
    s->SetType(UISprite::Type::Filled);
    s->SetDimensions(80, 80);
    for (const Case& c : cases) {
        s->SetFillDirection(c.dir);
        s->SetInvert(c.invert);
        s->SetFillAmount(c.amount);
        Step();
        // The full square is 80 * 80 = 6400. A radial 360 fill of 0.125 sweeps 45 degrees and ends
        // on a diagonal, covering 800.
        EXPECT_NEAR(Area(s->geometry()), 6400.0f * c.amount, 1.0f)
            << static_cast<int>(c.dir) << " " << c.invert;
    }
    // UVs follow the cut: horizontal fill from the left shows the sprite's left quarter.
    s->SetFillDirection(UISprite::FillDirection::Horizontal);
    s->SetInvert(false);
    s->SetFillAmount(0.25f);
    Step();
    // A quarter of the frame's 32 texels is 8, and 8 / 64 = 0.125. The image is cut off at the
    // fill's edge, not squeezed into it.
    EXPECT_FLOAT_EQ(s->geometry().uvs[2].x, 0.25f * 32 / 64);
    // A zero amount produces no vertices at all rather than quads of no width.
    s->SetFillAmount(0.0f);
    Step();
    EXPECT_FALSE(s->hasVertices());
}

TEST_F(UISpriteTest, TiledSpritesRepeatAndCutTheLastTile) {
    UISprite* s = NewSprite("frame");
    s->SetType(UISprite::Type::Tiled);
    s->SetRawPivot(engine::UIPivot::BottomLeft);
    s->SetDimensions(40, 16);  // tiles are the 16 x 16 inside of the borders
    Step();
    const engine::UIGeometry& g = s->geometry();
    // A width of 40 takes two whole tiles of 16 and one of 8, so there are three quads in a single
    // row. Vertex 10 is the upper right corner of the cut one.
    ASSERT_EQ(g.verts.size(), 12u);
    EXPECT_EQ(g.verts[10], engine::Vector3(40, 16, 0));
    // Tiles start at the inside of the left border, texel 8, and the cut tile shows 8 more, ending
    // at 16 / 64 = 0.25.
    EXPECT_FLOAT_EQ(g.uvs[10].x, (8 + 8) / 64.0f) << "half a tile's UVs";
}

TEST_F(UISpriteTest, PaddingAndPixelPerfectUseTheSpriteSize) {
    UISprite* s = NewSprite("icon");
    s->transform()->SetLocalPosition({10.4f, 3.6f, 0});
    // The size includes padding, 2 + 12 + 2 = 16 wide, and the position is rounded to whole units,
    // from 10.4 to 10 and from 3.6 to 4.
    s->MakePixelPerfect();
    EXPECT_EQ(s->width(), 16);
    EXPECT_EQ(s->height(), 16);
    EXPECT_EQ(s->transform()->localPosition(), engine::Vector3(10, 4, 0));
    s->SetDimensions(32, 32);  // twice the full size: padding scales too
    Step();
    // From the centre the left edge is at -16, and the padding of 2 doubles to 4, so drawing
    // starts at -12. There is no bottom padding, so y stays at -16.
    EXPECT_EQ(s->geometry().verts[0], engine::Vector3(-16 + 4, -16, 0));
    // The icon's lower left corner is at texel (32, 16), which is (0.5, 0.5) of a 64 x 32 texture.
    EXPECT_EQ(s->geometry().uvs[0], engine::Vector2(0.5f, 0.5f));

    // A flipped sprite reads its UVs backwards.
    s->SetFlip(UISprite::Flip::Horizontally);
    Step();
    // Flipping makes the left corner read the icon's right edge, 32 + 12 = 44.
    EXPECT_EQ(s->geometry().uvs[0].x, 44.0f / 64);

    // No atlas or an unknown name draws nothing and raises nothing.
    s->SetSpriteName("missing");
    Step();
    EXPECT_FALSE(s->hasVertices());
    EXPECT_EQ(s->drawCall(), nullptr);
}

TEST_F(UISpriteTest, DirectSettingsTellTheResourceHook) {
    std::vector<engine::UIContentKind> seen;
    // Only the kind is recorded, so the final comparison checks which settings reported and in
    // what order. The lambda refers to a local vector and must be removed before the test returns.
    engine::UIHooks::contentSetDirectly = [&](engine::UIWidget*, engine::UIContentKind k) {
        seen.push_back(k);
    };
    UISprite* s = Add<UISprite>("s", 1);
    s->SetSpriteName("frame");  // no atlas yet: nothing to supersede
    s->SetAtlas(atlas_);
    s->SetSpriteName("frame");  // unchanged, but set with an atlas
    s->SetSpriteName("");       // cleared
    s->SetSpriteName("");       // already empty
    s->SetMaterial(NewMaterial("m"));
    engine::UITexture* t = Add<engine::UITexture>("t", 1);
    t->SetMainTexture(texture_);
    engine::UIHooks::contentSetDirectly = nullptr;
    using K = engine::UIContentKind;
    // The two SpriteName entries come from setting the same name with an atlas present and from
    // clearing it. Assigning the atlas itself and clearing an empty name add nothing.
    EXPECT_EQ(seen, (std::vector<K>{K::SpriteName, K::SpriteName, K::Material, K::MainTexture}));
}

TEST_F(UISpriteTest, TexturesDrawTheirUVRectAndTakeItsSize) {
    engine::UITexture* t = Add<engine::UITexture>("t", 1);
    t->SetMainTexture(texture_);
    // The rect is x, y, width, height in UV space: the right half of the texture at full height.
    // Half of 64 by all of 32 gives the 32 x 32 size below.
    t->SetUVRect({0.5f, 0, 0.5f, 1});
    t->MakePixelPerfect();
    EXPECT_EQ(t->width(), 32);
    EXPECT_EQ(t->height(), 32);
    Step();
    ASSERT_NE(t->drawCall(), nullptr);
    EXPECT_EQ(t->drawCall()->mainTexture(), texture_);
    EXPECT_EQ(t->geometry().uvs[0], engine::Vector2(0.5f, 0));
    EXPECT_EQ(t->geometry().uvs[2], engine::Vector2(1, 1));
}

TEST_F(UISpriteTest, AnimationsStepThroughPrefixedFramesOnTheGameClock) {
    UISprite* s = NewSprite("frame");
    auto* anim = s->sceneObject()->AddComponent<engine::UISpriteAnimation>();
    anim->namePrefix = "run_";
    // Ten frames per second make each frame last 0.1 seconds, which the step times below are
    // chosen around.
    anim->framesPerSecond = 10;
    anim->loop = false;
    // A step of no duration lets the animation pick its first frame without advancing the clock.
    Step(1, 0.0f);
    EXPECT_EQ(s->spriteName(), "run_0");
    EXPECT_EQ(s->width(), 4) << "snapped to the frame";
    Step(1, 0.05f);
    EXPECT_EQ(s->spriteName(), "run_0");
    // Time adds up across steps: 0.05 + 0.06 = 0.11 passes one frame and leaves 0.01 over.
    Step(1, 0.06f);
    EXPECT_EQ(s->spriteName(), "run_1");
    // With the 0.01 left over this makes 0.26, enough for two frames. The first reaches run_2 and
    // the second finds the end, so without looping it stops there.
    Step(1, 0.25f);  // two frames in one step, then the end
    EXPECT_EQ(s->spriteName(), "run_2");
    EXPECT_EQ(s->width(), 6);
    EXPECT_FALSE(anim->isPlaying());
    anim->loop = true;
    anim->ResetToBeginning();
    // The reset shows the first frame at once, with no Step in between.
    EXPECT_EQ(s->spriteName(), "run_0");
    // 0.35 seconds is three whole frames, and with three in the list the index returns to 0.
    Step(1, 0.35f);
    EXPECT_EQ(s->spriteName(), "run_0") << "three frames on: wrapped around";
}

}  // namespace
}  // namespace qov::test
