/*
 * Makes the UI toolkit's rects, widgets, panels, sprites, labels and helper functions available to
 * Lua scripts. Register hands one LuaBinder to five functions in turn, and each describes its
 * classes as a chain from BeginClass to EndClass, with enums nested between BeginEnum and EndEnum.
 * Where a C++ member already suits a script, its pointer is bound as it stands; elsewhere a small
 * lambda supplies an argument, selects a form of the call, converts text or filters a number. No
 * state is kept in these functions: script writes go to the engine object or, for the label fonts,
 * to static fields. Base classes bound here come before the classes that name them.
 */
#include "engine/lua/UIToolkitBindings.h"

#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/Material.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/assets/Shader.h"
#include "engine/assets/Texture.h"
#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaValueTypes.h"
#include "engine/object/SceneObject.h"
#include "engine/object/Transform.h"
#include "engine/text/Unicode.h"
#include "engine/ui/Font.h"
#include "engine/ui/UIAtlas.h"
#include "engine/ui/UIBasicSprite.h"
#include "engine/ui/UIDrawCall.h"
#include "engine/ui/UILabel.h"
#include "engine/ui/UIPanel.h"
#include "engine/ui/UIRect.h"
#include "engine/ui/UIRoot.h"
#include "engine/ui/UISprite.h"
#include "engine/ui/UISpriteAnimation.h"
#include "engine/ui/UIText.h"
#include "engine/ui/UITexture.h"
#include "engine/ui/UITools.h"
#include "engine/ui/UIWidget.h"

namespace engine {
namespace {

// Vectors of four and rectangles cross as separate floats; getters give them back as
// extra results.
void GetVector4(const Vector4& v, float& x, float& y, float& z, float& w) {
    // The four references are outputs, written in full on each call, so the caller need not set
    // them first. For a clip region z carries the width and w the height, matching the order in
    // which SetClipRegion packs them.
    x = v.x;
    y = v.y;
    z = v.z;
    w = v.w;
}

// Returns the corners by value, so what the binder receives is a copy. Changing the list does not
// move the rect; a script that wants fresh positions has to read worldCorners again.
std::vector<Vector3> Corners(const UIRect& r) {
    // The result is held in a local so that begin and end below come from the same container.
    // Calling worldCorners twice could pair iterators from two separate objects if it returns by
    // value.
    const auto c = r.worldCorners();
    // The braces pick the vector's iterator-pair constructor, since the iterators are not
    // themselves Vector3 elements. The corners keep the order worldCorners gives them.
    return {c.begin(), c.end()};
}

// Binds UIRect and then UIWidget, which builds on it. The other functions name these two as bases:
// UIPanel derives from UIRect, while UIBasicSprite and UILabel derive from UIWidget, so this one
// is called first.
void BindRects(LuaBinder& b) {
    // SetAnchor takes one, five or nine arguments after the rect, so the count tells the forms
    // apart. The longest one alternates a float and an int for each side, in the order left,
    // bottom, right, top. The updateAnchors property crosses as a plain int, and the values of the
    // nested AnchorUpdate enum name the choices.
    b.BeginClass<UIRect, Behaviour>("UIRect")
        .Method(
            "SetAnchor", [](UIRect& r, Transform* t) { r.SetAnchor(t); },
            [](UIRect& r, Transform* t, int left, int bottom, int right, int top) {
                // Passes whole-number offsets without relative factors. The sides run left,
                // bottom, right, top, so swapping the middle two arguments would compile without
                // complaint and anchor the wrong edges.
                r.SetAnchor(t, left, bottom, right, top);
            },
            [](UIRect& r, Transform* t, float lr, int l, float br, int bo, float rr, int ri,
               float tr, int to) { r.SetAnchor(t, lr, l, br, bo, rr, ri, tr, to); })
        .Method("ClearAnchors", &UIRect::ClearAnchors)
        .Method("UpdateAnchors", &UIRect::UpdateAnchors)
        .Property("isAnchored", &UIRect::isAnchored)
        .Property("isFullyAnchored", &UIRect::isFullyAnchored)
        .Property(
            "updateAnchors", [](const UIRect& r) { return static_cast<int>(r.updateAnchors); },
            [](UIRect& r, int v) {
                // A script can assign any integer, and casting one outside the enum would store a
                // value that no enumerator stands for. So 2 is accepted, while -1 and 3 leave the
                // old setting in place and raise no error. A further enumerator would need a
                // higher upper bound, or assigning it would have no effect.
                if (v >= 0 && v <= 2) {
                    r.updateAnchors = static_cast<UIAnchorUpdate>(v);
                }
            })
        .Property("alpha", &UIRect::alpha, &UIRect::SetAlpha)
        .Property("finalAlpha", &UIRect::CalculateFinalAlpha)
        .Property("parent", &UIRect::parentRect)
        .Property("root", &UIRect::root)
        .Property("isArabicFlip", &UIRect::isArabicFlip)
        .Property("worldCorners", &Corners)
        .Method("Invalidate", &UIRect::Invalidate)
        .Method("StartArabicInit", &UIRect::StartArabicInit)
        .BeginEnum("AnchorUpdate")
        .Value("OnEnable", UIAnchorUpdate::OnEnable)
        .Value("OnUpdate", UIAnchorUpdate::OnUpdate)
        .Value("OnStart", UIAnchorUpdate::OnStart)
        .EndEnum()
        .EndClass();

    // Both pivot and rawPivot read through the same getter and differ only on writing, where one
    // calls SetPivot and the other SetRawPivot. Choose between them by the setter wanted, since
    // reading cannot tell which was used. Width and height can be set one at a time or together
    // through SetDimensions.
    b.BeginClass<UIWidget, UIRect>("UIWidget")
        .Property("color", &UIWidget::color, &UIWidget::SetColor)
        .Method("SetColorNoAlpha", &UIWidget::SetColorNoAlpha)
        .Property("pivot", &UIWidget::pivot, &UIWidget::SetPivot)
        .Property("rawPivot", &UIWidget::pivot, &UIWidget::SetRawPivot)
        .Property("pivotOffset", &UIWidget::pivotOffset)
        .Property("width", &UIWidget::width, &UIWidget::SetWidth)
        .Property("height", &UIWidget::height, &UIWidget::SetHeight)
        .Method("SetDimensions", &UIWidget::SetDimensions)
        .Property("localSize", &UIWidget::localSize)
        .Property("depth", &UIWidget::depth, &UIWidget::SetDepth)
        .Property("material", &UIWidget::material, &UIWidget::SetMaterial)
        .Property("mainTexture", &UIWidget::mainTexture, &UIWidget::SetMainTexture)
        .Property("shader", &UIWidget::shader, &UIWidget::SetShader)
        .Property(
            "keepAspectRatio",
            [](const UIWidget& w) { return static_cast<int>(w.keepAspectRatio); },
            [](UIWidget& w, int v) {
                // The same silent filter as for updateAnchors: a number outside 0 to 2 keeps the
                // current mode, so a script that needs to know whether its value was taken has to
                // read the property back.
                if (v >= 0 && v <= 2) {
                    w.keepAspectRatio = static_cast<UIAspectRatio>(v);
                }
            })
        .Property("aspectRatio", &UIWidget::aspectRatio)
        .Property("hideIfOffScreen", &UIWidget::hideIfOffScreen)
        .Property("isflipVert", &UIWidget::isflipVert)
        .Property("isCustomRenderer", &UIWidget::isCustomRenderer, &UIWidget::SetCustomRenderer)
        .Property("isVisible", &UIWidget::isVisible)
        .Property("hasVertices", &UIWidget::hasVertices)
        .Property("panel", &UIWidget::panel)
        .Property("drawCall", &UIWidget::drawCall)
        .Method("MarkAsChanged", &UIWidget::MarkAsChanged)
        .Method("MakePixelPerfect", &UIWidget::MakePixelPerfect)
        .Method("CreatePanel", &UIWidget::CreatePanel)
        .Method("RemoveFromPanel", &UIWidget::RemoveFromPanel)
        .BeginEnum("Pivot")
        .Value("TopLeft", UIPivot::TopLeft)
        .Value("Top", UIPivot::Top)
        .Value("TopRight", UIPivot::TopRight)
        .Value("Left", UIPivot::Left)
        .Value("Center", UIPivot::Center)
        .Value("Right", UIPivot::Right)
        .Value("BottomLeft", UIPivot::BottomLeft)
        .Value("Bottom", UIPivot::Bottom)
        .Value("BottomRight", UIPivot::BottomRight)
        .EndEnum()
        .BeginEnum("AspectRatioSource")
        .Value("Free", UIAspectRatio::Free)
        .Value("BasedOnWidth", UIAspectRatio::BasedOnWidth)
        .Value("BasedOnHeight", UIAspectRatio::BasedOnHeight)
        .EndEnum()
        .EndClass();
}

// Covers draw calls, the panels that hold them and the root that scales the UI. UIDrawCall comes
// first because UIPanel hands draw calls to scripts through GetDrawCall.
void BindPanels(LuaBinder& b) {
    // The queue, sorting, depth and count fields go through read lambdas with no setter, so
    // scripts can inspect them but not assign them. The static count is the size of the list of
    // active draw calls, not the number belonging to one panel; drawCallCount on UIPanel gives
    // that.
    b.BeginClass<UIDrawCall, Object>("UIDrawCall")
        .Property("panel", &UIDrawCall::panel)
        .Property("baseMaterial", &UIDrawCall::baseMaterial)
        .Property("dynamicMaterial", &UIDrawCall::dynamicMaterial)
        .Property("mainTexture", &UIDrawCall::mainTexture)
        .Property("shader", &UIDrawCall::shader)
        .Property("isCustomRenderer", &UIDrawCall::isCustomRenderer)
        .Property("renderQueue", [](const UIDrawCall& d) { return d.renderQueue; })
        .Property("sortingOrder", [](const UIDrawCall& d) { return d.sortingOrder; })
        .Property("depthStart", [](const UIDrawCall& d) { return d.depthStart; })
        .Property("depthEnd", [](const UIDrawCall& d) { return d.depthEnd; })
        .Property("widgetCount", [](const UIDrawCall& d) { return d.widgetCount; })
        .Property("triangles", &UIDrawCall::triangles)
        .Property("clipCount", &UIDrawCall::clipCount)
        .StaticProperty("count", [] { return static_cast<int>(UIDrawCall::activeList().size()); })
        .BeginEnum("Clipping")
        .Value("None", UIClipping::None)
        .Value("AlphaClip", UIClipping::AlphaClip)
        .Value("SoftClip", UIClipping::SoftClip)
        .Value("ConstrainButDontClip", UIClipping::ConstrainButDontClip)
        .EndEnum()
        .EndClass();

    // The two IsVisible forms take the same number of arguments and are told apart by type, a
    // Vector3 or a widget. Find with one argument passes false for create; a script must pass true
    // to ask for a panel to be made. RefreshAllPanels always passes true. The Clipping enum is
    // listed here as well as under UIDrawCall, so a new clipping mode has to be added in both
    // places to be reachable from either class.
    b.BeginClass<UIPanel, UIRect>("UIPanel")
        .Property("depth", &UIPanel::depth, &UIPanel::SetDepth)
        .Property("clipping", &UIPanel::clipping, &UIPanel::SetClipping)
        .Property("hasClipping", &UIPanel::hasClipping)
        .Method("SetClipRegion",
                [](UIPanel& p, float x, float y, float w, float h) {
                    // Packs the region with width third and height fourth. A call with 10, 20,
                    // 200, 100 therefore sets x to 10, y to 20, z to 200 and w to 100. Sizes are
                    // passed on unchecked, negative ones included.
                    p.SetBaseClipRegion({x, y, w, h});
                })
        .Method("GetClipRegion", [](const UIPanel& p, float& x, float& y, float& w,
                                    float& h) { GetVector4(p.baseClipRegion(), x, y, w, h); })
        .Method("GetFinalClipRegion", [](const UIPanel& p, float& x, float& y, float& w,
                                         float& h) { GetVector4(p.finalClipRegion(), x, y, w, h); })
        .Property("clipOffset", &UIPanel::clipOffset, &UIPanel::SetClipOffset)
        .Property("clipSoftness", &UIPanel::clipSoftness, &UIPanel::SetClipSoftness)
        .Method("GetViewSize", &UIPanel::GetViewSize)
        .Method("CalculateConstrainOffset",
                [](const UIPanel& p, const Vector2& min, const Vector2& max) {
                    // The result is an offset handed back to the script. The method is const on
                    // the panel, so the script has to apply the offset itself.
                    return p.CalculateConstrainOffset(min, max);
                })
        .Method(
            "IsVisible", [](const UIPanel& p, const Vector3& w) { return p.IsVisible(w); },
            [](const UIPanel& p, UIWidget* w) { return p.IsVisible(w); })
        .Property(
            "renderQueue", [](const UIPanel& p) { return static_cast<int>(p.renderQueue); },
            [](UIPanel& p, int v) {
                // Filters like the enum setters on UIRect and UIWidget, with 0 to 2 spanning the
                // three names under RenderQueue. Without the check a stray number would be cast
                // and stored as a mode that no enumerator names.
                if (v >= 0 && v <= 2) {
                    p.renderQueue = static_cast<UIRenderQueue>(v);
                }
            })
        .Property("startingRenderQueue", &UIPanel::startingRenderQueue)
        .Property("sortingOrder", &UIPanel::sortingOrder, &UIPanel::SetSortingOrder)
        .Property("sortingLayerName", &UIPanel::sortingLayerName)
        .Property("useSortingOrder", &UIPanel::useSortingOrder)
        .Property("softBorderPadding", &UIPanel::softBorderPadding)
        .Property("widgetsAreStatic", &UIPanel::widgetsAreStatic)
        .Property("widgetCount",
                  [](const UIPanel& p) { return static_cast<int>(p.widgets().size()); })
        .Property("drawCallCount",
                  [](const UIPanel& p) { return static_cast<int>(p.drawCalls().size()); })
        .Method("GetDrawCall",
                [](const UIPanel& p, int i) -> UIDrawCall* {
                    // Indexes start at 0, unlike Lua's own tables, so a script loops from 0 to
                    // drawCallCount - 1. The sign is tested before the cast to the unsigned size
                    // type. With two draw calls, 0 and 1 return one, while -1 and 2 return nullptr
                    // instead of reading outside the list. The pointer is to an object the panel
                    // lists, and the script gains no ownership here.
                    return i >= 0 && static_cast<size_t>(i) < p.drawCalls().size()
                               ? p.drawCalls()[static_cast<size_t>(i)]
                               : nullptr;
                })
        .Property("parentPanel", &UIPanel::parentPanel)
        .Method("Refresh", &UIPanel::Refresh)
        .Method("SetDirty", &UIPanel::SetDirty)
        .StaticMethod("RefreshAllPanels", [] { UIPanel::RefreshAllPanels(true); })
        .StaticMethod(
            "Find", [](Transform* t) { return UIPanel::Find(t, false); },
            [](Transform* t, bool create) { return UIPanel::Find(t, create); })
        .BeginEnum("RenderQueue")
        .Value("Automatic", UIRenderQueue::Automatic)
        .Value("StartAt", UIRenderQueue::StartAt)
        .Value("Explicit", UIRenderQueue::Explicit)
        .EndEnum()
        .BeginEnum("Clipping")
        .Value("None", UIClipping::None)
        .Value("AlphaClip", UIClipping::AlphaClip)
        .Value("SoftClip", UIClipping::SoftClip)
        .Value("ConstrainButDontClip", UIClipping::ConstrainButDontClip)
        .EndEnum()
        .EndClass();

    // UpdateScale supplies true for its argument, so scripts call it without one. FindWithTag and
    // GetPixelSizeAdjustment are static and need no root in hand: the first takes a tag, the
    // second a scene object. The pixelSizeAdjustment property, by contrast, belongs to the root it
    // is read from.
    b.BeginClass<UIRoot, Behaviour>("UIRoot")
        .Property(
            "scalingStyle", [](const UIRoot& r) { return static_cast<int>(r.scalingStyle); },
            [](UIRoot& r, int v) {
                // Keeps the scaling style within the three values of the Scaling enum; any other
                // number is dropped and the root stays as it was.
                if (v >= 0 && v <= 2) {
                    r.scalingStyle = static_cast<UIRootScaling>(v);
                }
            })
        .Property("manualWidth", &UIRoot::manualWidth)
        .Property("manualHeight", &UIRoot::manualHeight)
        .Property("minimumHeight", &UIRoot::minimumHeight)
        .Property("maximumHeight", &UIRoot::maximumHeight)
        .Property("fitWidth", &UIRoot::fitWidth)
        .Property("fitHeight", &UIRoot::fitHeight)
        .Property("ignoreScaleResize", &UIRoot::ignoreScaleResize)
        .Property("activeHeight", &UIRoot::activeHeight)
        .Property("pixelSizeAdjustment", &UIRoot::pixelSizeAdjustment)
        .Property("viewSize", &UIRoot::viewSize)
        .Method("UpdateScale", [](UIRoot& r) { r.UpdateScale(true); })
        .StaticMethod("FindWithTag", [](std::string_view tag) { return UIRoot::FindWithTag(tag); })
        .StaticMethod("GetPixelSizeAdjustment",
                      [](SceneObject* so) { return UIRoot::GetPixelSizeAdjustment(so); })
        .BeginEnum("Scaling")
        .Value("Flexible", UIRootScaling::Flexible)
        .Value("Constrained", UIRootScaling::Constrained)
        .Value("ConstrainedOnMobiles", UIRootScaling::ConstrainedOnMobiles)
        .EndEnum()
        .EndClass();
}

// Follows the class tree downwards: UIBasicSprite before UISprite and UITexture, which both derive
// from it. UIAtlas is bound before UISprite, whose atlas property refers to it.
void BindSprites(LuaBinder& b) {
    // Type, fill and flip are bound once on this shared base, so UISprite and UITexture do not
    // list them again. The script name centerType maps to the C++ fillCenter and SetFillCenter, so
    // a search for the script name will not lead to the member.
    b.BeginClass<UIBasicSprite, UIWidget>("UIBasicSprite")
        .Property("type", &UIBasicSprite::type, &UIBasicSprite::SetType)
        .Property("fillDirection", &UIBasicSprite::fillDirection, &UIBasicSprite::SetFillDirection)
        .Property("fillAmount", &UIBasicSprite::fillAmount, &UIBasicSprite::SetFillAmount)
        .Property("invert", &UIBasicSprite::invert, &UIBasicSprite::SetInvert)
        .Property("flip", &UIBasicSprite::flip, &UIBasicSprite::SetFlip)
        .Property("centerType", &UIBasicSprite::fillCenter, &UIBasicSprite::SetFillCenter)
        .BeginEnum("Type")
        .Value("Simple", UISpriteType::Simple)
        .Value("Sliced", UISpriteType::Sliced)
        .Value("Tiled", UISpriteType::Tiled)
        .Value("Filled", UISpriteType::Filled)
        .EndEnum()
        .BeginEnum("FillDirection")
        .Value("Horizontal", UIFillDirection::Horizontal)
        .Value("Vertical", UIFillDirection::Vertical)
        .Value("Radial90", UIFillDirection::Radial90)
        .Value("Radial180", UIFillDirection::Radial180)
        .Value("Radial360", UIFillDirection::Radial360)
        .EndEnum()
        .BeginEnum("Flip")
        .Value("Nothing", UIFlip::Nothing)
        .Value("Horizontally", UIFlip::Horizontally)
        .Value("Vertically", UIFlip::Vertically)
        .Value("Both", UIFlip::Both)
        .EndEnum()
        .EndClass();

    // The material is stored as a Handle but crosses as a raw pointer, so the getter unwraps it
    // and the setter builds a new Handle. HasSprite turns the lookup into a boolean, which means
    // scripts never receive a pointer into the atlas's sprite data.
    b.BeginClass<UIAtlas, Behaviour>("UIAtlas")
        .Property(
            "spriteMaterial", [](const UIAtlas& a) { return a.material.Get(); },
            [](UIAtlas& a, Material* m) { a.material = Handle<Material>(m); })
        .Property("texture", &UIAtlas::texture)
        .Property("pixelSize", &UIAtlas::pixelSize)
        .Method(
            "GetListOfSprites", [](const UIAtlas& a) { return a.GetListOfSprites(); },
            [](const UIAtlas& a, std::string_view p) { return a.GetListOfSprites(p); })
        .Method("HasSprite",
                [](const UIAtlas& a, std::string_view n) { return a.GetSprite(n) != nullptr; })
        .Method(
            "AddSprite",
            [](UIAtlas& a, const std::string& name, int x, int y, int w, int h) {
                // Without border arguments the border fields keep the defaults of UISpriteData.
                // The entry is appended with no search for the same name, so adding one name twice
                // leaves two entries in the list.
                UISpriteData d;
                d.name = name;
                d.x = x;
                d.y = y;
                d.width = w;
                d.height = h;
                a.sprites.push_back(d);
                // Called after the push, so anything that responds to the change already finds the
                // new sprite in the list.
                a.MarkAsChanged();
            },
            [](UIAtlas& a, const std::string& name, int x, int y, int w, int h, int bl, int bb,
               int br, int bt) {
                // The last four numbers are the borders in the order left, bottom, right, top.
                // Ending a call with 4, 6, 8, 10 sets borderLeft to 4, borderBottom to 6,
                // borderRight to 8 and borderTop to 10. Position and size come before them, as in
                // the shorter form.
                UISpriteData d;
                d.name = name;
                d.x = x;
                d.y = y;
                d.width = w;
                d.height = h;
                d.borderLeft = bl;
                d.borderBottom = bb;
                d.borderRight = br;
                d.borderTop = bt;
                a.sprites.push_back(d);
                a.MarkAsChanged();
            })
        .EndClass();

    b.BeginClass<UISprite, UIBasicSprite>("UISprite")
        .Property("atlas", &UISprite::atlas, &UISprite::SetAtlas)
        .Property("spriteName", &UISprite::spriteName,
                  [](UISprite& s, std::string_view n) { s.SetSpriteName(n); })
        .Property("isValid", &UISprite::isValid)
        .EndClass();

    // The UV rectangle is set and read as four separate floats in the same order, so the results
    // of GetUVRect can be passed straight to SetUVRect.
    b.BeginClass<UITexture, UIBasicSprite>("UITexture")
        .Method("SetUVRect",
                [](UITexture& t, float x, float y, float w, float h) {
                    t.SetUVRect({x, y, w, h});
                })
        .Method("GetUVRect",
                [](const UITexture& t, float& x, float& y, float& w, float& h) {
                    // Rect names its size fields width and height, so GetVector4, which reads a
                    // Vector4, cannot serve here and the fields are copied one by one.
                    const Rect& r = t.uvRect();
                    x = r.x;
                    y = r.y;
                    w = r.width;
                    h = r.height;
                })
        .Method("SetBorder",
                [](UITexture& t, float l, float bo, float r, float to) {
                    t.SetBorder({l, bo, r, to});
                })
        .EndClass();

    // Derives from Behaviour rather than UIWidget, so this class gives scripts playback controls
    // and the frame list but none of the widget properties such as width or color.
    b.BeginClass<UISpriteAnimation, Behaviour>("UISpriteAnimation")
        .Property("framesPerSecond", &UISpriteAnimation::framesPerSecond)
        .Property("namePrefix", &UISpriteAnimation::namePrefix)
        .Property("loop", &UISpriteAnimation::loop)
        .Property("snap", &UISpriteAnimation::snap)
        .Property("isPlaying", &UISpriteAnimation::isPlaying)
        .Property("frames", &UISpriteAnimation::frames)
        .Method("Play", &UISpriteAnimation::Play)
        .Method("Pause", &UISpriteAnimation::Pause)
        .Method("ResetToBeginning", &UISpriteAnimation::ResetToBeginning)
        .Method("RebuildSpriteList", &UISpriteAnimation::RebuildSpriteList)
        .EndClass();
}

// Font is bound ahead of UILabel and UIText, which take and return fonts. Text crosses the script
// boundary as UTF-8, while the layout functions bound here work on decoded code points.
void BindText(LuaBinder& b) {
    b.BeginClass<Font, Asset>("Font")
        .StaticProperty("builtin", [] { return Font::Builtin(); })
        .StaticMethod("FromBytes",
                      [](const std::string& name, const LuaBytes& bytes) {
                          // Copies the script's bytes into a new vector, so the font is built from
                          // storage that does not depend on the buffer passed in.
                          return Font::FromBytes(name,
                                                 std::vector<uint8_t>(bytes.begin(), bytes.end()));
                      })
        .Method("HasCharacter",
                [](const Font& f, int codePoint) {
                    // Tests the sign before the cast because char32_t is unsigned: -1 would
                    // otherwise turn into 0xFFFFFFFF and be looked up as a character. Scripts pass
                    // a number, such as 65 for the letter A, not a string.
                    return codePoint >= 0 && f.HasCharacter(static_cast<char32_t>(codePoint));
                })
        .Method("AddFallback",
                [](Font& f, Font* fallback) {
                    // A null argument or the font itself is ignored without an error; the second
                    // test stops a font from being listed as its own fallback. Others are appended
                    // in call order, and repeats are not filtered out.
                    if (fallback && fallback != &f) {
                        f.fallbacks.emplace_back(fallback);
                    }
                })
        .Property("texture", [](Font& f) { return f.texture(); })
        .Property("material", [](Font& f) { return f.material(); })
        .BeginEnum("Style")
        .Value("Normal", FontStyle::Normal)
        .Value("Bold", FontStyle::Bold)
        .Value("Italic", FontStyle::Italic)
        .Value("BoldAndItalic", FontStyle::BoldAndItalic)
        .EndEnum()
        .EndClass();

    // SetSpacing takes both axes at once, so each spacing property passes the other's current
    // value along. With spacing 2 and 5, setting spacingX to 3 calls SetSpacing(3, 5). The
    // processedText getter encodes the label's code points as UTF-8 for the script. OverRideFont
    // and defaultFont are static, so assigning them affects state shared by all labels. The
    // no_breaking_space constant is the two bytes that encode U+00A0 in UTF-8.
    b.BeginClass<UILabel, UIWidget>("UILabel")
        .Property("text", &UILabel::text, &UILabel::setText)
        .Property("font", &UILabel::font)
        .Property("trueTypeFont", &UILabel::trueTypeFont, &UILabel::SetFont)
        .Property("fontSize", &UILabel::fontSize, &UILabel::SetFontSize)
        .Property("fontStyle", &UILabel::fontStyle, &UILabel::SetFontStyle)
        .Property("alignment", &UILabel::alignment, &UILabel::SetAlignment)
        .Property("supportEncoding", &UILabel::supportEncoding, &UILabel::SetSupportEncoding)
        .Property("maxLineCount", &UILabel::maxLineCount, &UILabel::SetMaxLineCount)
        .Property("overflowMethod", &UILabel::overflowMethod, &UILabel::SetOverflowMethod)
        .Property("overflowEllipsis", &UILabel::overflowEllipsis, &UILabel::SetOverflowEllipsis)
        .Property("spacingX", &UILabel::spacingX,
                  [](UILabel& l, int v) { l.SetSpacing(v, l.spacingY()); })
        .Property("spacingY", &UILabel::spacingY,
                  [](UILabel& l, int v) { l.SetSpacing(l.spacingX(), v); })
        .Property("effectStyle", &UILabel::effectStyle, &UILabel::SetEffectStyle)
        .Property("effectColor", &UILabel::effectColor, &UILabel::SetEffectColor)
        .Property("effectDistance", &UILabel::effectDistance, &UILabel::SetEffectDistance)
        .Property("processedText", [](UILabel& l) { return Unicode::ToUtf8(l.processedText()); })
        .Property("printedSize", &UILabel::printedSize)
        .Property("finalFontSize", &UILabel::finalFontSize)
        .Method("ProcessText", &UILabel::ProcessText)
        .Method("GetCharacterIndexAtPosition", &UILabel::GetCharacterIndexAtPosition)
        .Property("AutoFixArabic", &UILabel::AutoFixArabic)
        .Property("isCustomLabel", &UILabel::isCustomLabel)
        .Property("arabicType", &UILabel::arabicType)
        .Property("considerEast", &UILabel::considerEast)
        .Property("considerZOff", &UILabel::considerZOff)
        .Property("separateText", &UILabel::separateText)
        .Property("baseLevel", [](const UILabel& l) { return l.mBaseLevel; })
        .StaticProperty(
            "OverRideFont", [] { return UILabel::OverRideFont.Get(); },
            [](Font* f) { UILabel::OverRideFont = Handle<Font>(f); })
        .StaticProperty(
            "defaultFont", [] { return UILabel::defaultFont.Get(); },
            [](Font* f) { UILabel::defaultFont = Handle<Font>(f); })
        .Constant("no_breaking_space", std::string("\xC2\xA0"))
        .BeginEnum("Overflow")
        .Value("ShrinkContent", UILabelOverflow::ShrinkContent)
        .Value("ClampContent", UILabelOverflow::ClampContent)
        .Value("ResizeFreely", UILabelOverflow::ResizeFreely)
        .Value("ResizeHeight", UILabelOverflow::ResizeHeight)
        .EndEnum()
        .BeginEnum("Effect")
        .Value("None", UILabelEffect::None)
        .Value("Shadow", UILabelEffect::Shadow)
        .Value("Outline", UILabelEffect::Outline)
        .Value("Outline8", UILabelEffect::Outline8)
        .EndEnum()
        .BeginEnum("Alignment")
        .Value("Automatic", UITextAlignment::Automatic)
        .Value("Left", UITextAlignment::Left)
        .Value("Center", UITextAlignment::Center)
        .Value("Right", UITextAlignment::Right)
        .Value("Justified", UITextAlignment::Justified)
        .EndEnum()
        .EndClass();

    b.BeginClass<UIText>("UIText")
        .StaticMethod("StripSymbols",
                      [](std::string_view text) {
                          // Decodes to code points, strips, then encodes again, so a character of
                          // several bytes is handled as one unit and the script gets UTF-8 back.
                          return Unicode::ToUtf8(UIText::StripSymbols(Unicode::FromUtf8(text)));
                      })
        .StaticMethod("CalculatePrintedSize",
                      [](Font* font, int size, std::string_view text) {
                          // Only the font and size are filled in; the other settings keep their
                          // UITextSettings defaults. Nothing is read from a label, so a label with
                          // its own spacing or limits can measure differently.
                          UITextSettings s;
                          s.font = font;
                          // Zero or a negative size falls back to 16, so a script can pass 0 when
                          // it has no preference. A size of 24 is used as given.
                          s.fontSize = size > 0 ? size : 16;
                          return UIText::CalculatePrintedSize(s, Unicode::FromUtf8(text));
                      })
        .EndClass();
}

// These are all static helpers, called on the class without an instance. AddChild has two forms
// told apart by argument count: the parent alone, or the parent with a template to build the child
// from.
void BindTools(LuaBinder& b) {
    b.BeginClass<UITools>("UITools")
        .StaticMethod(
            "AddChild", [](SceneObject* parent) { return UITools::AddChild(parent); },
            [](SceneObject* parent, ObjectTemplate* t) { return UITools::AddChild(parent, t); })
        .StaticMethod("FindInChildren",
                      [](SceneObject* root, std::string_view name) {
                          return UITools::FindInChildren(root, name);
                      })
        .StaticMethod("CalculateNextDepth", &UITools::CalculateNextDepth)
        .StaticMethod("AdjustDepth", &UITools::AdjustDepth)
        .StaticMethod("MakePixelPerfect", &UITools::MakePixelPerfect)
        .StaticMethod("GetRoot", &UITools::GetRoot)
        .StaticMethod("ImmediatelyCreateDrawCalls", &UITools::ImmediatelyCreateDrawCalls)
        .EndClass();
}

}  // namespace

// Runs the groups so that each base class bound here is described before its derived classes, from
// UIRect through UIWidget to UIBasicSprite and UISprite. Keep that order when adding a group, and
// place a new class after the base it names.
void UIToolkitBindings::Register(LuaBinder& b) {
    BindRects(b);
    BindPanels(b);
    BindSprites(b);
    BindText(b);
    BindTools(b);
}

}  // namespace engine
