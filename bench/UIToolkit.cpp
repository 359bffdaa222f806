// The UI toolkit on a 1920 x 1080 screen: a panel of 2,000 sprites (half of them nine-sliced)
// and 200 labels. A full rebuild of its geometry and draw calls, a frame in which nothing
// changed, and rasterising the frame. Each has a baseline doing the same work without the
// toolkit around it: the geometry written straight into buffers, a frame of as many
// behaviours that do nothing, and a rectangle blitter over the same quads.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bench/support/AllocationCounter.h"
#include "engine/app/Logger.h"
#include "engine/app/Screen.h"
#include "engine/assets/Material.h"
#include "engine/assets/Texture2D.h"
#include "engine/object/SceneObject.h"
#include "engine/render/UIRasterizer.h"
#include "engine/runtime/Runtime.h"
#include "engine/text/Unicode.h"
#include "engine/ui/UIAtlas.h"
#include "engine/ui/UILabel.h"
#include "engine/ui/UIPanel.h"
#include "engine/ui/UIRoot.h"
#include "engine/ui/UISprite.h"
#include "engine/ui/UIText.h"

namespace {

// The rebuild baseline and the idle-frame baseline use these same counts, so changing one here
// keeps the comparisons matched.
constexpr int kSprites = 2000;
constexpr int kLabels = 200;

// Each benchmark that needs the UI builds its own copy, outside the timed loop. The constructor
// leaves a settled panel behind, and the widget pointers and label texts are kept so that
// benchmarks can mark the widgets or lay out the same strings themselves.
struct Scene {
    std::unique_ptr<engine::Runtime> runtime;
    engine::UIPanel* panel = nullptr;
    std::vector<engine::UIWidget*> widgets;
    std::vector<std::string> texts;

    Scene() {
        engine::Logger::SetConsoleEcho(false);
        runtime = std::make_unique<engine::Runtime>();
        // The raster benchmarks allocate images of this size, and the blitter's constants 960,
        // 540, 1919 and 1079 follow from it.
        engine::Screen::SetResolution(1920, 1080, false);
        auto* tex = engine::NewObject<engine::Texture2D>(64, 64);
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                // The left half of the texture is opaque and the right half, where the icon lies,
                // has alpha 0.5, so rasterising meets both solid and blended texels.
                tex->SetPixel(x, y, {x / 63.0f, y / 63.0f, 0.5f, x < 32 ? 1.0f : 0.5f});
            }
        }
        auto* mat = engine::NewObject<engine::Material>();
        mat->SetMainTexture(tex);
        auto* atlas = engine::SceneObject::Create("Atlas")->AddComponent<engine::UIAtlas>();
        atlas->material = engine::Handle<engine::Material>(mat);
        engine::UISpriteData frame;
        frame.name = "frame";
        frame.width = frame.height = 32;
        // A border of 6 on each side of a 32-texel square leaves a 20-texel centre to be
        // stretched. The rebuild baseline repeats these numbers in its texture coordinates.
        frame.borderLeft = frame.borderRight = frame.borderTop = frame.borderBottom = 6;
        engine::UISpriteData icon;
        icon.name = "icon";
        icon.x = 32;
        icon.width = icon.height = 32;
        atlas->sprites = {frame, icon};

        engine::SceneObject* root = engine::SceneObject::Create("UIRoot");
        root->AddComponent<engine::UIRoot>();
        engine::SceneObject* panelObject = engine::SceneObject::Create("Panel", root);
        panel = panelObject->AddComponent<engine::UIPanel>();
        for (int i = 0; i < kSprites; ++i) {
            auto* s =
                engine::SceneObject::Create("s", panelObject)->AddComponent<engine::UISprite>();
            s->SetAtlas(atlas);
            // Odd indices are nine-sliced frames and even ones plain icons, 1,000 of each. The
            // baseline tells them apart by the same parity.
            s->SetSpriteName(i % 2 ? "frame" : "icon");
            s->SetType(i % 2 ? engine::UISprite::Type::Sliced : engine::UISprite::Type::Simple);
            s->SetDimensions(30, 24);
            // Every widget gets a depth of its own: sprites take 0 to 1999 and the labels follow
            // from 2000.
            s->SetDepth(i);
            // Sixty columns 32 apart and rows 31 apart, around a centred origin. Sprite 61 falls
            // in column 1, row 1, at (-913, -494). At 30 x 24 the sprites do not overlap. The
            // rebuild baseline uses the same formula, so a change must be made in both.
            s->transform()->SetLocalPosition({-945.0f + static_cast<float>((i % 60) * 32),
                                              -525.0f + static_cast<float>((i / 60) * 31), 0});
            widgets.push_back(s);
        }
        for (int i = 0; i < kLabels; ++i) {
            auto* l =
                engine::SceneObject::Create("l", panelObject)->AddComponent<engine::UILabel>();
            l->SetOverflowMethod(engine::UILabel::Overflow::ClampContent);
            l->SetDimensions(180, 40);
            l->SetDepth(kSprites + i);
            // The bracketed codes make the text layer handle markup as well as plain characters.
            // The string is kept so the baseline prints exactly the same text.
            texts.push_back("Label " + std::to_string(i) + ": [ffcc00]gold[-] and text");
            l->SetText(texts.back());
            // Ten columns 190 apart and twenty rows 52 apart; the last label, 199, is centred at
            // (850, 488). With a size of 180 x 40 the labels leave gaps between each other, though
            // they lie over the sprites.
            l->transform()->SetLocalPosition({-860.0f + static_cast<float>((i % 10) * 190),
                                              -500.0f + static_cast<float>((i / 10) * 52), 0});
            widgets.push_back(l);
        }
        // Two frames run before any timing, so start-up work and the first build stay out of the
        // results. The blitter baseline reads the panel's draw calls without refreshing them, so
        // they must exist by now.
        runtime->Step(0.02f);
        runtime->Step(0.02f);
    }
};

void BM_UIFullRebuild(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        // Widgets and panel are both marked on every pass, because a refresh with nothing marked
        // rebuilds nothing, as the unchanged-refresh benchmark relies on.
        for (engine::UIWidget* w : scene.widgets) {
            w->MarkAsChanged();
        }
        scene.panel->SetDirty();
        engine::UIPanel::RefreshAllPanels(true);
    }
    // Counted after the timed loop from the draw calls the last rebuild left, so the figure is for
    // one rebuild and can be set beside the baseline's count.
    size_t verts = 0;
    for (const engine::UIDrawCall* dc : scene.panel->drawCalls()) {
        verts += dc->verts.size();
    }
    state.counters["drawCalls"] = static_cast<double>(scene.panel->drawCalls().size());
    state.counters["vertices"] = static_cast<double>(verts);
}
BENCHMARK(BM_UIFullRebuild)->Unit(benchmark::kMillisecond);

// The same geometry without the toolkit: quads and nine-slices computed in a loop, the
// labels wrapped and printed by the text layer, all appended to one buffer.
void BM_UIFullRebuildBaseline(benchmark::State& state) {
    Scene scene;
    engine::UIGeometry all;
    engine::UIGeometry text;
    std::vector<std::u16string> texts;
    // The conversion to UTF-16 happens once, before the loop, so the baseline's time covers only
    // wrapping, printing and appending.
    for (const std::string& t : scene.texts) {
        texts.push_back(engine::Unicode::FromUtf8(t));
    }
    std::u16string wrapped;
    for (auto _ : state) {
        all.Clear();
        for (int i = 0; i < kSprites; ++i) {
            const float x = -945.0f + static_cast<float>((i % 60) * 32);
            const float y = -525.0f + static_cast<float>((i / 60) * 31);
            const engine::Color32 c(255, 255, 255, 255);
            if (i % 2 == 0) {
                // One quad of 30 x 24 around the centre. The coordinates 0.5 to 1 across and 0 to
                // 0.5 up cover 32 of the 64 texels each way, which is the icon's size.
                all.AddQuad({x - 15, y - 12, 0}, {x + 15, y + 12, 0}, {0.5f, 0}, {1, 0.5f}, c);
                continue;
            }
            // Four stops on each axis bound three bands. For x = -945 they are -960, -954, -936
            // and -930: a 6-unit border, an 18-unit middle and a 6-unit border.
            const float xs[4] = {x - 15, x - 9, x + 9, x + 15};
            const float ys[4] = {y - 12, y - 6, y + 6, y + 12};
            // The matching texture stops are 0, 6, 26 and 32 texels out of 64, so borders map one
            // texel to one unit while the 20-texel middle is squeezed into 18 units. The frame is
            // square, so the same array serves for both u and v.
            const float us[4] = {0, 6 / 64.0f, 26 / 64.0f, 0.5f};
            for (int a = 0; a < 3; ++a) {
                for (int b = 0; b < 3; ++b) {
                    // Columns run in `a` and rows in `b`, giving nine quads, or 36 vertices, per
                    // frame. With the icons' four each, the sprites alone come to 1,000 x 36 +
                    // 1,000 x 4 = 40,000 vertices.
                    all.AddQuad({xs[a], ys[b], 0}, {xs[a + 1], ys[b + 1], 0}, {us[a], us[b]},
                                {us[a + 1], us[b + 1]}, c);
                }
            }
        }
        engine::UITextSettings s;
        // The same region as the labels' SetDimensions(180, 40), so that wrapping works to the
        // same limits.
        s.regionWidth = 180;
        s.regionHeight = 40;
        for (const std::u16string& t : texts) {
            engine::UIText::WrapText(s, t, wrapped, false, false);
            // Emptied for every label, so that only this label's vertices are copied below and
            // earlier ones are not added again.
            text.Clear();
            engine::UIText::Print(s, wrapped, text);
            // Vertices, texture coordinates and colours are parallel arrays, so all three have to
            // grow by the same label in step.
            all.verts.insert(all.verts.end(), text.verts.begin(), text.verts.end());
            all.uvs.insert(all.uvs.end(), text.uvs.begin(), text.uvs.end());
            all.cols.insert(all.cols.end(), text.cols.begin(), text.cols.end());
        }
        benchmark::DoNotOptimize(all.verts.data());
    }
    // The buffer is cleared at the start of each pass, so after the loop it holds exactly one
    // rebuild.
    state.counters["vertices"] = static_cast<double>(all.verts.size());
}
BENCHMARK(BM_UIFullRebuildBaseline)->Unit(benchmark::kMillisecond);

void BM_UISteadyFrame(benchmark::State& state) {
    Scene scene;
    long allocations = 0;
    for (auto _ : state) {
        const long before = bench::AllocationCount();
        // Nothing is marked between steps, so this measures what a frame costs when the UI stands
        // still, including any allocations it makes.
        scene.runtime->Step(0.02f);
        allocations += bench::AllocationCount() - before;
    }
    state.counters["allocsPerFrame"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_UISteadyFrame)->Unit(benchmark::kMicrosecond);

// The panels' own part of that frame: every widget looked at, nothing rebuilt.
void BM_UIRefreshUnchanged(benchmark::State& state) {
    Scene scene;
    long allocations = 0;
    for (auto _ : state) {
        const long before = bench::AllocationCount();
        // Calls the refresh directly instead of a whole step, which separates the panels' share
        // from the rest of the frame.
        engine::UIPanel::RefreshAllPanels(true);
        allocations += bench::AllocationCount() - before;
    }
    state.counters["allocsPerFrame"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_UIRefreshUnchanged)->Unit(benchmark::kMicrosecond);

// The empty override leaves only the engine's own cost of running a frame over its behaviours.
struct Idle : engine::Behaviour {
    void OnFrame() override {}
};

// A frame of the engine with as many behaviours, which do nothing.
void BM_UISteadyFrameBaseline(benchmark::State& state) {
    engine::Logger::SetConsoleEcho(false);
    engine::Runtime runtime;
    // Two more than the widgets, to match the root and the panel: 2,202 behaviours in all.
    for (int i = 0; i < kSprites + kLabels + 2; ++i) {
        engine::SceneObject::Create("idle")->AddComponent<Idle>();
    }
    // One step before timing keeps first-frame work out of the count.
    runtime.Step(0.02f);
    long allocations = 0;
    for (auto _ : state) {
        const long before = bench::AllocationCount();
        runtime.Step(0.02f);
        allocations += bench::AllocationCount() - before;
    }
    state.counters["allocsPerFrame"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_UISteadyFrameBaseline)->Unit(benchmark::kMicrosecond);

void BM_UIRasterize1080p(benchmark::State& state) {
    Scene scene;
    // Allocated once, so the loop times drawing and not the creation of the image.
    engine::RenderImage image(1920, 1080);
    for (auto _ : state) {
        engine::UIRasterizer::RenderFrame(image);
        benchmark::DoNotOptimize(image.pixels().data());
    }
}
BENCHMARK(BM_UIRasterize1080p)->Unit(benchmark::kMillisecond);

// The same quads drawn as axis-aligned rectangles: texel per pixel, vertex colour, blend.
void BM_UIRasterize1080pBaseline(benchmark::State& state) {
    Scene scene;
    engine::RenderImage image(1920, 1080);
    const float scale = 1080.0f / 2.0f;  // world units to pixels (root scale 2 / 1080)
    for (auto _ : state) {
        image.Clear({0, 0, 0, 255});
        for (const engine::UIDrawCall* dc : scene.panel->drawCalls()) {
            // A draw call without a Texture2D leaves `px` null; the texel then stays at its white
            // default and the quad shows its plain vertex colour.
            const auto* tex = dynamic_cast<const engine::Texture2D*>(dc->mainTexture());
            const std::vector<uint8_t>* px = tex ? &tex->GetRawTextureData() : nullptr;
            const int tw = tex ? tex->width() : 1;
            const int th = tex ? tex->height() : 1;
            const bool alpha8 = tex && tex->format() == engine::TextureFormat::Alpha8;
            // Each quad takes four consecutive vertices. Vertices 0 and 2 are opposite corners,
            // which is enough for a rectangle that is not rotated. The bound skips an incomplete
            // group at the end.
            for (size_t q = 0; q + 3 < dc->verts.size(); q += 4) {
                const engine::Vector3 a = dc->localToWorld.MultiplyPoint(dc->verts[q]);
                const engine::Vector3 b = dc->localToWorld.MultiplyPoint(dc->verts[q + 2]);
                const float x0 = a.x * scale + 960, x1 = b.x * scale + 960;
                // World y grows upwards and image rows grow downwards, so the upper corner `b`
                // gives the first row: a world y of 1 lands on row 0 and -1 on 1080.
                const float y0 = 540 - b.y * scale, y1 = 540 - a.y * scale;
                const engine::Vector2 uv0 = dc->uvs[q], uv1 = dc->uvs[q + 2];
                // The first vertex's colour is used for the whole quad, with no blending between
                // corners.
                const engine::Color32 c = dc->cols[q];
                // A pixel is drawn when its centre lies inside the edges, the left or top edge
                // included and the right or bottom one excluded. For x0 = 10.2 and x1 = 12.7 that
                // is pixels 10 to 12. Quads sharing an edge therefore never draw a pixel twice.
                // The limits clip to the image, and a quad wholly outside it gives an empty range.
                const int ix0 = std::max(0, static_cast<int>(std::ceil(x0 - 0.5f)));
                const int ix1 = std::min(1919, static_cast<int>(std::ceil(x1 - 0.5f)) - 1);
                const int iy0 = std::max(0, static_cast<int>(std::ceil(y0 - 0.5f)));
                const int iy1 = std::min(1079, static_cast<int>(std::ceil(y1 - 0.5f)) - 1);
                // The lower bound on the size avoids a division by zero for a quad with no width
                // or height.
                const float du = (uv1.x - uv0.x) / std::max(1e-6f, x1 - x0);
                const float dv = (uv1.y - uv0.y) / std::max(1e-6f, y1 - y0);
                for (int y = iy0; y <= iy1; ++y) {
                    uint8_t* row = image.Row(y);
                    // Rows are walked from the top, so v starts near uv1.y and falls; the half
                    // samples at the pixel's centre.
                    const float v = uv1.y - (static_cast<float>(y) + 0.5f - y0) * dv;
                    // Clamping keeps the row valid at the very edge: v = 1 in a 64-texel texture
                    // gives 64, which becomes 63.
                    const int ty =
                        std::clamp(static_cast<int>(v * static_cast<float>(th)), 0, th - 1);
                    for (int x = ix0; x <= ix1; ++x) {
                        const float u = uv0.x + (static_cast<float>(x) + 0.5f - x0) * du;
                        const int tx =
                            std::clamp(static_cast<int>(u * static_cast<float>(tw)), 0, tw - 1);
                        float t[4] = {1, 1, 1, 1};
                        if (px) {
                            const size_t i = static_cast<size_t>(ty) * tw + tx;
                            // An Alpha8 texture has one byte per texel, so only the alpha is read
                            // and the colour stays white, to be tinted by the vertex colour. Any
                            // other format is read as four bytes per texel.
                            if (alpha8) {
                                t[3] = (*px)[i] / 255.0f;
                            } else {
                                for (int k = 0; k < 4; ++k) {
                                    t[k] = (*px)[i * 4 + k] / 255.0f;
                                }
                            }
                        }
                        // Texel alpha times vertex alpha: a half-transparent icon texel under an
                        // opaque white vertex gives about 0.5.
                        const float al = t[3] * c.a / 255.0f;
                        uint8_t* d = row + static_cast<size_t>(x) * 4;
                        for (int k = 0; k < 3; ++k) {
                            const float src = t[k] * (k == 0 ? c.r : k == 1 ? c.g : c.b) / 255.0f;
                            // Ordinary source-over blending on a 0 to 1 scale. White at alpha 0.5
                            // over black gives 1 x 0.5 + 0 x 0.5 = 0.5. The old byte is read
                            // before it is overwritten, so draw call order decides what lies on
                            // top.
                            d[k] = engine::Color32::Byte(src * al + d[k] / 255.0f * (1 - al));
                        }
                        // The image is cleared to alpha 255, so this stays at full opacity: 0.5 +
                        // 1 x 0.5 = 1.
                        d[3] = engine::Color32::Byte(al + d[3] / 255.0f * (1 - al));
                    }
                }
            }
        }
        benchmark::DoNotOptimize(image.pixels().data());
    }
}
BENCHMARK(BM_UIRasterize1080pBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
