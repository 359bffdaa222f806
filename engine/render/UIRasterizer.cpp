/*
 * Draws UI panels into an RGBA image on the CPU. RenderFrame clears the image once and goes
 * through the active cameras by depth; for each one, DrawOrder gathers and sorts the draw calls of
 * the panels it sees, and Draw projects their vertices, snaps them to a sub-pixel grid and fills
 * the triangles. There is no depth buffer: later draws blend over earlier ones, so the sorting
 * alone decides what ends up on top.
 */
#include "engine/render/UIRasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/app/Screen.h"
#include "engine/assets/Texture2D.h"
#include "engine/object/SceneObject.h"
#include "engine/object/Transform.h"
#include "engine/render/Camera.h"
#include "engine/ui/UIDrawCall.h"
#include "engine/ui/UIPanel.h"

namespace engine {

namespace {

// With 8 bits a pixel is 256 steps wide: x = 1.5 snaps to 384, and 384 >> 8 gives pixel 1. Integer
// positions make the edge tests exact.
constexpr int kSub = 8;  // sub-pixel bits of snapped vertex positions
constexpr int64_t kOne = int64_t{1} << kSub;

struct Vertex {
    int64_t x, y;  // snapped image position
    float u, v;
    float r, g, b, a;
    float lx, ly;  // draw-call space, for clipping
};

// Texels of a 2D texture as drawing reads them; white without a texture.
struct Sampler {
    const uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    TextureFormat format = TextureFormat::RGBA32;

    // Leaves data null, which samples as white, for a null texture, one that is not a Texture2D,
    // or one without usable pixels. Otherwise it points into the texture's bytes without copying
    // them, so they must stay in place while drawing.
    explicit Sampler(const Texture* t) {
        const auto* t2 = dynamic_cast<const Texture2D*>(t);
        if (!t2 || t2->width() <= 0 || t2->height() <= 0) {
            return;
        }
        const std::vector<uint8_t>& raw = t2->GetRawTextureData();
        const int bpp = BytesPerPixel(t2->format());
        // Checked once here, so that Sample can index any texel without a bounds test of its own.
        if (bpp == 0 || raw.size() < static_cast<size_t>(t2->width()) *
                                         static_cast<size_t>(t2->height()) *
                                         static_cast<size_t>(bpp)) {
            return;
        }
        data = raw.data();
        width = t2->width();
        height = t2->height();
        format = t2->format();
    }

    void Sample(float u, float v, float out[4]) const {
        if (!data) {
            out[0] = out[1] = out[2] = out[3] = 1.0f;
            return;
        }
        const float fu = std::isfinite(u) ? u : 0.0f;
        const float fv = std::isfinite(v) ? v : 0.0f;
        // Nearest texel, with edge texels repeated outside 0..1. The inner clamp keeps huge
        // coordinates within int range before the cast; the outer one handles u = 1, which at
        // width 4 gives 4 and becomes 3.
        const int x = std::clamp(
            static_cast<int>(std::floor(std::clamp(fu, -1.0f, 2.0f) * static_cast<float>(width))),
            0, width - 1);
        const int y = std::clamp(
            static_cast<int>(std::floor(std::clamp(fv, -1.0f, 2.0f) * static_cast<float>(height))),
            0, height - 1);
        const size_t i =
            static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
        constexpr float k = 1.0f / 255.0f;
        switch (format) {
            case TextureFormat::Alpha8:
                // An alpha-only texture counts as white, so the vertex colour alone sets the
                // colour.
                out[0] = out[1] = out[2] = 1.0f;
                out[3] = data[i] * k;
                break;
            case TextureFormat::RGB24:
                out[0] = data[i * 3] * k;
                out[1] = data[i * 3 + 1] * k;
                out[2] = data[i * 3 + 2] * k;
                out[3] = 1.0f;
                break;
            case TextureFormat::ARGB32:
                out[3] = data[i * 4] * k;
                out[0] = data[i * 4 + 1] * k;
                out[1] = data[i * 4 + 2] * k;
                out[2] = data[i * 4 + 3] * k;
                break;
            default:
                out[0] = data[i * 4] * k;
                out[1] = data[i * 4 + 1] * k;
                out[2] = data[i * 4 + 2] * k;
                out[3] = data[i * 4 + 3] * k;
                break;
        }
    }
};

// Twice the signed area of a, b and the point, positive when the three run clockwise on screen.
// For a = (0, 0), b = (4, 0) and point (0, 3) it is 4 * 3 - 0 = 12.
int64_t Edge(const Vertex& a, const Vertex& b, int64_t px, int64_t py) {
    return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
}

// Top-left rule for triangles wound clockwise on screen (y down): top edges run right,
// left edges run up.
bool TopLeft(const Vertex& a, const Vertex& b) {
    const int64_t dy = b.y - a.y;
    const int64_t dx = b.x - a.x;
    return dy < 0 || (dy == 0 && dx > 0);
}

// Returns 0 for a fully clipped point and 1 for an untouched one. The factors of all clip regions
// multiply, so a point must lie inside each of them to show.
float ClipFactor(float lx, float ly, const UIDrawCall& dc) {
    float f = 1.0f;
    for (int i = 0; i < dc.clipCount(); ++i) {
        const UIDrawCall::Clip& c = dc.clip(i);
        // The region holds its centre in x, y and its half size in z, w, so dx and dy are
        // distances inward from the nearest edge and turn negative outside.
        const float dx = c.region.z - std::fabs(lx - c.region.x);
        const float dy = c.region.w - std::fabs(ly - c.region.y);
        // A hard edge: the point is either kept whole or dropped, and the softness of an AlphaClip
        // region is ignored.
        if (c.mode == UIClipping::AlphaClip || (c.softness.x <= 0 && c.softness.y <= 0)) {
            if (dx < 0 || dy < 0) {
                return 0.0f;
            }
            continue;
        }
        // Fades in from the edge: half width 100, softness 10 and a point 95 from the centre give
        // dx = 5 and a factor of 0.5. An axis without softness falls back to a hard edge.
        const float fx =
            c.softness.x > 0 ? std::clamp(dx / c.softness.x, 0.0f, 1.0f) : (dx < 0 ? 0.0f : 1.0f);
        const float fy =
            c.softness.y > 0 ? std::clamp(dy / c.softness.y, 0.0f, 1.0f) : (dy < 0 ? 0.0f : 1.0f);
        f *= fx * fy;
        if (f <= 0.0f) {
            return 0.0f;
        }
    }
    return f;
}

// Takes the vertices by value because it may swap two of them to fix the winding.
void Triangle(RenderImage& img, Vertex p0, Vertex p1, Vertex p2, const Sampler& tex,
              const UIDrawCall& dc) {
    int64_t area = Edge(p0, p1, p2.x, p2.y);
    if (area == 0) {
        return;
    }
    // Both windings are drawn. Swapping two vertices makes the area positive, which the inside
    // tests and TopLeft below depend on.
    if (area < 0) {
        std::swap(p1, p2);
        area = -area;
    }
    const int64_t minX = std::min({p0.x, p1.x, p2.x});
    const int64_t maxX = std::max({p0.x, p1.x, p2.x});
    const int64_t minY = std::min({p0.y, p1.y, p2.y});
    const int64_t maxY = std::max({p0.y, p1.y, p2.y});
    // Only pixels in the bounding box, cut to the image, are visited; this also keeps the row
    // writes within the buffer.
    const int x0 = static_cast<int>(std::max<int64_t>(0, minX >> kSub));
    const int y0 = static_cast<int>(std::max<int64_t>(0, minY >> kSub));
    const int x1 = static_cast<int>(std::min<int64_t>(img.width() - 1, maxX >> kSub));
    const int y1 = static_cast<int>(std::min<int64_t>(img.height() - 1, maxY >> kSub));
    if (x0 > x1 || y0 > y1) {
        return;
    }
    // Each edge lies opposite the vertex of the same number, so w0, measured against p1-p2, is the
    // weight of p0.
    const bool tl0 = TopLeft(p1, p2);
    const bool tl1 = TopLeft(p2, p0);
    const bool tl2 = TopLeft(p0, p1);
    const float inv = 1.0f / static_cast<float>(area);
    const bool clipped = dc.clipCount() > 0;
    for (int y = y0; y <= y1; ++y) {
        // Coverage is tested at the pixel's centre, half a pixel in from its corner.
        const int64_t py = (static_cast<int64_t>(y) << kSub) + kOne / 2;
        uint8_t* row = img.Row(y);
        for (int x = x0; x <= x1; ++x) {
            const int64_t px = (static_cast<int64_t>(x) << kSub) + kOne / 2;
            const int64_t w0 = Edge(p1, p2, px, py);
            const int64_t w1 = Edge(p2, p0, px, py);
            const int64_t w2 = Edge(p0, p1, px, py);
            // A centre exactly on an edge counts only if that edge is a top or left one. Two
            // triangles on either side of a shared edge therefore never both blend the pixel,
            // which would show as a seam in translucent quads.
            if (w0 < 0 || w1 < 0 || w2 < 0 || (w0 == 0 && !tl0) || (w1 == 0 && !tl1) ||
                (w2 == 0 && !tl2)) {
                continue;
            }
            const float b0 = static_cast<float>(w0) * inv;
            const float b1 = static_cast<float>(w1) * inv;
            // The three edge values add up to the area, so the last weight follows from the other
            // two.
            const float b2 = 1.0f - b0 - b1;
            float clip = 1.0f;
            if (clipped) {
                // Clip regions are given in the draw call's own space, so the position is
                // interpolated there and not taken from the pixel.
                clip = ClipFactor(b0 * p0.lx + b1 * p1.lx + b2 * p2.lx,
                                  b0 * p0.ly + b1 * p1.ly + b2 * p2.ly, dc);
                if (clip <= 0.0f) {
                    continue;
                }
            }
            float t[4];
            tex.Sample(b0 * p0.u + b1 * p1.u + b2 * p2.u, b0 * p0.v + b1 * p1.v + b2 * p2.v, t);
            const float a = t[3] * (b0 * p0.a + b1 * p1.a + b2 * p2.a) * clip;
            if (a <= 0.0f) {
                continue;
            }
            const float r = t[0] * (b0 * p0.r + b1 * p1.r + b2 * p2.r);
            const float g = t[1] * (b0 * p0.g + b1 * p1.g + b2 * p2.g);
            const float b = t[2] * (b0 * p0.b + b1 * p1.b + b2 * p2.b);
            uint8_t* d = row + static_cast<size_t>(x) * 4;
            // Source-over blending with a colour not yet multiplied by alpha: source 1.0 at alpha
            // 0.5 over a destination byte of 0 gives 0.5.
            const float ia = 1.0f - std::min(a, 1.0f);
            const auto mix = [&](uint8_t dst, float src) {
                return Color32::Byte(src * a + static_cast<float>(dst) / 255.0f * ia);
            };
            d[0] = mix(d[0], r);
            d[1] = mix(d[1], g);
            d[2] = mix(d[2], b);
            // Alpha adds up without being weighted by itself, so an opaque background stays
            // opaque.
            d[3] = Color32::Byte(a + static_cast<float>(d[3]) / 255.0f * ia);
        }
    }
}

// Without a camera, world y from -1 to 1 fills the screen height: on an 800 x 600 screen, (0, 1)
// maps to (400, 600).
Vector3 ToScreen(const Camera* camera, const Vector3& world) {
    if (camera) {
        return camera->WorldToScreenPoint(world);
    }
    const float h = static_cast<float>(std::max(1, Screen::height()));
    return {world.x * h * 0.5f + 0.5f * static_cast<float>(Screen::width()),
            world.y * h * 0.5f + 0.5f * h, world.z};
}

int64_t Snap(float v) {
    // NaN and infinity go to 0, since neither the clamp nor the rounding could give a usable
    // number for NaN.
    if (!std::isfinite(v)) {
        return 0;
    }
    // Far outside any image; keeps the products of edge functions within 64 bits.
    v = std::clamp(v, -1.0e6f, 1.0e6f);
    return static_cast<int64_t>(std::llround(static_cast<double>(v) * static_cast<double>(kOne)));
}

}  // namespace

RenderImage& UIRasterizer::lastFrame() {
    static RenderImage image;
    return image;
}

void UIRasterizer::Draw(RenderImage& image, const UIDrawCall& dc, const Camera* camera) {
    if (image.empty() || dc.verts.empty() || dc.indices.empty()) {
        return;
    }
    if (dc.onRender) {
        dc.onRender(dc.dynamicMaterial());
    }
    // Scales screen pixels to image pixels, so the image may differ in size from the screen: 400
    // wide for an 800-wide screen gives 0.5.
    const float sx =
        static_cast<float>(image.width()) / static_cast<float>(std::max(1, Screen::width()));
    const float sy =
        static_cast<float>(image.height()) / static_cast<float>(std::max(1, Screen::height()));
    const size_t n = dc.verts.size();
    // uvs and cols run parallel to verts and are read with the same index, so shorter arrays drop
    // the whole draw call.
    if (dc.uvs.size() < n || dc.cols.size() < n) {
        return;
    }
    // Being shared by all calls, this buffer limits Draw to one thread at a time.
    static std::vector<Vertex> verts;  // reused across draws
    verts.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const Vector3 s = ToScreen(camera, dc.localToWorld.MultiplyPoint(dc.verts[i]));
        Vertex& v = verts[i];
        v.x = Snap(s.x * sx);
        // Screen points count up from the bottom but image rows count down from the top, so y is
        // flipped.
        v.y = Snap(static_cast<float>(image.height()) - s.y * sy);
        v.u = dc.uvs[i].x;
        v.v = dc.uvs[i].y;
        const Color c = dc.cols[i].ToColor();
        v.r = c.r;
        v.g = c.g;
        v.b = c.b;
        v.a = c.a;
        v.lx = dc.verts[i].x;
        v.ly = dc.verts[i].y;
    }
    const Sampler tex(dc.mainTexture());
    // One or two indices left over at the end do not form a triangle and are ignored.
    for (size_t i = 0; i + 2 < dc.indices.size(); i += 3) {
        const int a = dc.indices[i];
        const int b = dc.indices[i + 1];
        const int c = dc.indices[i + 2];
        // A bad index skips only its own triangle; the rest of the draw call still appears.
        if (a < 0 || b < 0 || c < 0 || static_cast<size_t>(std::max({a, b, c})) >= n) {
            continue;
        }
        Triangle(image, verts[static_cast<size_t>(a)], verts[static_cast<size_t>(b)],
                 verts[static_cast<size_t>(c)], tex, dc);
    }
}

std::vector<const UIDrawCall*> UIRasterizer::DrawOrder(const Camera* camera) {
    std::vector<const UIDrawCall*> out;
    for (const UIPanel* p : UIPanel::list()) {
        const SceneObject* so = p->sceneObject();
        // The layer mask applies only with a camera; without one, panels of every layer are taken.
        if (!p->isActiveAndEnabled() || (camera && !camera->RendersLayer(so->layer))) {
            continue;
        }
        out.insert(out.end(), p->drawCalls().begin(), p->drawCalls().end());
    }
    // Sorted by sortingOrder, then renderQueue. The sort must be stable: equal calls keep the
    // order of the panel list and of each panel's own calls.
    std::stable_sort(out.begin(), out.end(), [](const UIDrawCall* a, const UIDrawCall* b) {
        if (a->sortingOrder != b->sortingOrder) {
            return a->sortingOrder < b->sortingOrder;
        }
        return a->renderQueue < b->renderQueue;
    });
    return out;
}

void UIRasterizer::RenderCamera(RenderImage& image, const Camera* camera) {
    for (const UIDrawCall* dc : DrawOrder(camera)) {
        Draw(image, *dc, camera);
    }
}

void UIRasterizer::RenderFrame(RenderImage& image, Color32 clear) {
    image.Clear(clear);
    // Sorting a copy leaves the shared list in its order of enabling, which also settles ties in
    // depth.
    std::vector<const Camera*> cameras;
    for (const Camera* c : Camera::allCameras()) {
        if (c->isActiveAndEnabled()) {
            cameras.push_back(c);
        }
    }
    std::stable_sort(cameras.begin(), cameras.end(),
                     [](const Camera* a, const Camera* b) { return a->depth < b->depth; });
    // With no active camera the panels are still drawn once, using the fallback mapping in
    // ToScreen.
    if (cameras.empty()) {
        RenderCamera(image, nullptr);
        return;
    }
    // Cameras draw over one another with no clear between them, so the greatest depth ends up on
    // top.
    for (const Camera* c : cameras) {
        RenderCamera(image, c);
    }
}

}  // namespace engine
