/*
 * Builds the quads that draw an image region into a rectangle, in one of four ways chosen by the
 * sprite type. Fill picks the method, and each method pairs positions with UVs and appends them to
 * the geometry it is given. Whole, sliced, tiled and straight partial fills go through Quad, which
 * drops empty rectangles; radial fills clip the rectangle to wedges and append vertices directly.
 * Setters call MarkAsChanged only when a value really differs.
 */
#include "engine/ui/UIBasicSprite.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

constexpr float kPi = 3.14159265358979f;

// A rectangle's UVs that may run backwards (flipped): (u0, v0) at the rectangle's
// bottom-left, (u1, v1) at its top-right.
struct UVQuad {
    float u0, v0, u1, v1;
};

UVQuad Flipped(const Rect& r, UIFlip flip) {
    // Flipping swaps UV ends and never positions: a region from u 0.2 to 0.6 flipped horizontally
    // runs from 0.6 to 0.2 across the same rectangle.
    UVQuad q{r.x, r.y, r.xMax(), r.yMax()};
    if (flip == UIFlip::Horizontally || flip == UIFlip::Both) {
        std::swap(q.u0, q.u1);
    }
    if (flip == UIFlip::Vertically || flip == UIFlip::Both) {
        std::swap(q.v0, q.v1);
    }
    return q;
}

void Quad(UIGeometry& g, float x0, float y0, float x1, float y1, float u0, float v0, float u1,
          float v1, const Color32& c) {
    // Drops empty or reversed rectangles, so callers may pass zero-width borders or collapsed
    // middles without checking. Mirroring must therefore be done in the UVs.
    if (x1 <= x0 || y1 <= y0) {
        return;
    }
    g.AddQuad({x0, y0, 0}, {x1, y1, 0}, {u0, v0}, {u1, v1}, c);
}

struct Pt {
    float x, y;
};

// Keeps the side of the line through `c` along `dir` that `keepLeft` names.
int ClipHalfPlane(const Pt* in, int n, Pt* out, Pt c, Pt dir, bool keepLeft) {
    // The cross product is positive to the left of `dir`, and its sign is turned when the right
    // side is wanted. Points on the line count as kept. `out` must not be the same array as `in`,
    // which is still being read.
    const auto side = [&](Pt p) {
        const float cr = dir.x * (p.y - c.y) - dir.y * (p.x - c.x);
        return keepLeft ? cr : -cr;
    };
    int m = 0;
    for (int i = 0; i < n; ++i) {
        const Pt a = in[i];
        const Pt b = in[(i + 1) % n];
        const float sa = side(a);
        const float sb = side(b);
        if (sa >= 0) {
            out[m++] = a;
        }
        if ((sa >= 0) != (sb >= 0)) {
            // The two sides differ in sign here, so the divisor is not zero. With sa = 3 and sb =
            // -1, t is 0.75 and the crossing lies three quarters of the way from a to b.
            const float t = sa / (sa - sb);
            out[m++] = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
        }
    }
    return m;
}

}  // namespace

void UIBasicSprite::SetType(Type t) {
    if (t != type_) {
        type_ = t;
        MarkAsChanged();
    }
}

void UIBasicSprite::SetFillDirection(FillDirection d) {
    if (d != fillDirection_) {
        fillDirection_ = d;
        MarkAsChanged();
    }
}

void UIBasicSprite::SetFillAmount(float v) {
    // A NaN would pass through clamp and compare unequal to everything, marking the widget changed
    // on every call. Anything not finite becomes 0, including positive infinity.
    v = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
    if (v != fillAmount_) {
        fillAmount_ = v;
        MarkAsChanged();
    }
}

void UIBasicSprite::SetInvert(bool v) {
    if (v != invert_) {
        invert_ = v;
        MarkAsChanged();
    }
}

void UIBasicSprite::SetFlip(Flip f) {
    if (f != flip_) {
        flip_ = f;
        MarkAsChanged();
    }
}

void UIBasicSprite::SetFillCenter(bool v) {
    if (v != fillCenter_) {
        fillCenter_ = v;
        MarkAsChanged();
    }
}

int UIBasicSprite::minWidth() const {
    if (type_ == Type::Sliced) {
        const Vector4 b = border();
        const float ps = pixelSize();
        // The left and right borders must fit side by side: 10 and 12 pixels at a pixel size of 2
        // need 44 units. The result never drops below 2.
        return std::max(2, static_cast<int>(std::lround((b.x + b.z) * ps)));
    }
    return UIWidget::minWidth();
}

int UIBasicSprite::minHeight() const {
    if (type_ == Type::Sliced) {
        const Vector4 b = border();
        const float ps = pixelSize();
        return std::max(2, static_cast<int>(std::lround((b.y + b.w) * ps)));
    }
    return UIWidget::minHeight();
}

// Sliced counts nine quads of four vertices. Filled counts two wedges, each clipped to at most six
// corners and so drawn with two quads. Tiled is only a rough figure, since the number of tiles
// depends on the widget's size.
size_t UIBasicSprite::EstimateVertexCount() const {
    switch (type_) {
        case Type::Sliced:
            return 36;
        case Type::Tiled:
            return 64;
        case Type::Filled:
            return 16;
        default:
            return 4;
    }
}

void UIBasicSprite::Fill(UIGeometry& g, const Vector4& v, const Rect& outer, const Rect& inner,
                         const Vector4& border, const Vector2& tileSize) const {
    switch (type_) {
        case Type::Sliced:
            SlicedFill(g, v, outer, inner, border);
            break;
        case Type::Tiled:
            // Tiles repeat the region inside the borders, so the border pixels do not show up at
            // each seam.
            TiledFill(g, v, inner, tileSize);
            break;
        case Type::Filled:
            FilledFill(g, v, outer);
            break;
        default:
            SimpleFill(g, v, outer);
            break;
    }
}

void UIBasicSprite::SimpleFill(UIGeometry& g, const Vector4& v, const Rect& uv) const {
    const UVQuad q = Flipped(uv, flip_);
    Quad(g, v.x, v.y, v.z, v.w, q.u0, q.v0, q.u1, q.v1, Color32(color()));
}

void UIBasicSprite::SlicedFill(UIGeometry& g, const Vector4& v, const Rect& outer,
                               const Rect& inner, const Vector4& b) const {
    if (b.x == 0 && b.y == 0 && b.z == 0 && b.w == 0) {
        SimpleFill(g, v, outer);
        return;
    }
    // Borders larger than the widget shrink in proportion.
    float bl = b.x, bb = b.y, br = b.z, bt = b.w;
    const float w = v.z - v.x;
    const float h = v.w - v.y;
    // For a width of 30 with borders of 20 and 20, k is 0.75 and both become 15. The middle column
    // then has no width, and the columns do not overlap.
    if (bl + br > w && bl + br > 0) {
        const float k = w / (bl + br);
        bl *= k;
        br *= k;
    }
    if (bb + bt > h && bb + bt > 0) {
        const float k = h / (bb + bt);
        bb *= k;
        bt *= k;
    }
    const float xs[4] = {v.x, v.x + bl, v.z - br, v.z};
    const float ys[4] = {v.y, v.y + bb, v.w - bt, v.w};
    float us[4] = {outer.x, inner.x, inner.xMax(), outer.xMax()};
    float vs[4] = {outer.y, inner.y, inner.yMax(), outer.yMax()};
    // Reversing the UV columns mirrors the image while xs stays ascending, as Quad requires.
    if (flip_ == Flip::Horizontally || flip_ == Flip::Both) {
        std::reverse(std::begin(us), std::end(us));
    }
    if (flip_ == Flip::Vertically || flip_ == Flip::Both) {
        std::reverse(std::begin(vs), std::end(vs));
    }
    const Color32 c(color());
    for (int x = 0; x < 3; ++x) {
        for (int y = 0; y < 3; ++y) {
            if (x == 1 && y == 1 && !fillCenter_) {
                continue;
            }
            Quad(g, xs[x], ys[y], xs[x + 1], ys[y + 1], us[x], vs[y], us[x + 1], vs[y + 1], c);
        }
    }
}

void UIBasicSprite::TiledFill(UIGeometry& g, const Vector4& v, const Rect& inner,
                              const Vector2& tile) const {
    // Tiles under two units on either side are not repeated; the region is stretched once over the
    // whole rectangle. This also keeps zero out of the divisions and loop steps below.
    if (tile.x < 2.0f || tile.y < 2.0f) {
        SimpleFill(g, v, inner);
        return;
    }
    const UVQuad q = Flipped(inner, flip_);
    const Color32 c(color());
    // Bounded so a huge widget over a tiny tile cannot run away.
    const float maxTiles = 16384.0f;
    if ((v.z - v.x) / tile.x * (v.w - v.y) / tile.y > maxTiles) {
        SimpleFill(g, v, inner);
        return;
    }
    for (float y0 = v.y; y0 < v.w; y0 += tile.y) {
        const float y1 = std::min(y0 + tile.y, v.w);
        // The last row and column are cut, not squeezed: tiles of 40 across a width of 100 leave a
        // final piece of 20, so fx is 0.5 and only half of the UV range is used.
        const float fy = (y1 - y0) / tile.y;
        for (float x0 = v.x; x0 < v.z; x0 += tile.x) {
            const float x1 = std::min(x0 + tile.x, v.z);
            const float fx = (x1 - x0) / tile.x;
            Quad(g, x0, y0, x1, y1, q.u0, q.v0, q.u0 + (q.u1 - q.u0) * fx,
                 q.v0 + (q.v1 - q.v0) * fy, c);
        }
    }
}

void UIBasicSprite::FilledFill(UIGeometry& g, const Vector4& v, const Rect& uv) const {
    const float f = fillAmount_;
    // Amounts this close to empty or full skip the cutting, which avoids sliver quads and lets a
    // full radial fill use a single quad.
    if (f <= 0.001f) {
        return;
    }
    if (f >= 0.999f) {
        SimpleFill(g, v, uv);
        return;
    }
    const UVQuad q = Flipped(uv, flip_);
    const Color32 c(color());
    if (fillDirection_ == FillDirection::Horizontal || fillDirection_ == FillDirection::Vertical) {
        float x0 = v.x, y0 = v.y, x1 = v.z, y1 = v.w;
        float u0 = q.u0, v0 = q.v0, u1 = q.u1, v1 = q.v1;
        if (fillDirection_ == FillDirection::Horizontal) {
            if (invert_) {
                // Position and UV are cut by the same fraction, so the image is revealed without
                // being squashed. At 0.25 of a width of 200, this keeps the right-hand 50 units,
                // and the other branch keeps the left-hand 50.
                x0 = x1 - (x1 - x0) * f;
                u0 = u1 - (u1 - u0) * f;
            } else {
                x1 = x0 + (x1 - x0) * f;
                u1 = u0 + (u1 - u0) * f;
            }
        } else if (invert_) {
            y0 = y1 - (y1 - y0) * f;
            v0 = v1 - (v1 - v0) * f;
        } else {
            y1 = y0 + (y1 - y0) * f;
            v1 = v0 + (v1 - v0) * f;
        }
        Quad(g, x0, y0, x1, y1, u0, v0, u1, v1, c);
        return;
    }
    // Radial: the rectangle cut to a wedge swept from the top (from the left for 180) in
    // the clockwise direction, or counter-clockwise when inverted.
    Pt centre;
    float start, span;
    if (fillDirection_ == FillDirection::Radial90) {
        // Angles run counter-clockwise from the positive x axis, so the top is at 90. A clockwise
        // sweep keeps its end at 90 and moves its start back: half of a Radial90 fill covers 45 to
        // 90 degrees.
        centre = {v.x, v.y};
        span = 90.0f * f;
        start = invert_ ? 0.0f : 90.0f - span;
    } else if (fillDirection_ == FillDirection::Radial180) {
        centre = {0.5f * (v.x + v.z), v.y};
        span = 180.0f * f;
        start = invert_ ? 0.0f : 180.0f - span;
    } else {
        centre = {0.5f * (v.x + v.z), 0.5f * (v.y + v.w)};
        span = 360.0f * f;
        start = invert_ ? 90.0f : 90.0f - span;
    }
    const float w = v.z - v.x;
    const float h = v.w - v.y;
    // Both sizes are divisors in the UV calculation below.
    if (w <= 0 || h <= 0) {
        return;
    }
    // Wedges of at most 180 degrees are two half-planes.
    for (float a = start; a < start + span - 1e-4f; a += 180.0f) {
        // Two half-planes meet in a convex shape, so they cannot describe more than 180 degrees. A
        // span of 270 starting at -180 is drawn as -180 to 0 and then 0 to 90. The small margin in
        // the loop test stops rounding from adding an empty wedge.
        const float a0 = a * kPi / 180.0f;
        const float a1 = std::min(a + 180.0f, start + span) * kPi / 180.0f;
        // Corners follow the outline in order, as the clipper needs. Each clip adds at most one
        // corner to a convex shape, so the four become six at most.
        Pt poly[12] = {{v.x, v.y}, {v.x, v.w}, {v.z, v.w}, {v.z, v.y}};
        Pt tmp[12];
        // Keeps what lies counter-clockwise of the starting ray; the next clip keeps what lies
        // clockwise of the ending ray.
        int n = ClipHalfPlane(poly, 4, tmp, centre, {std::cos(a0), std::sin(a0)}, true);
        n = ClipHalfPlane(tmp, n, poly, centre, {std::cos(a1), std::sin(a1)}, false);
        if (n < 3) {
            continue;
        }
        const auto emit = [&](Pt p) {
            g.verts.push_back({p.x, p.y, 0});
            // UVs come from the position within the full rectangle, so a cut corner shows the same
            // image point as it would in a complete fill.
            g.uvs.push_back(
                {q.u0 + (q.u1 - q.u0) * (p.x - v.x) / w, q.v0 + (q.v1 - q.v0) * (p.y - v.y) / h});
            g.cols.push_back(c);
        };
        // A fan of quads: (0, i, i+1, i+2), the last one repeating its third corner.
        for (int i = 1; i + 1 < n; i += 2) {
            // Five corners give the quads 0, 1, 2, 3 and 0, 3, 4, 4. The repeated corner collapses
            // half of the last quad, leaving a triangle.
            emit(poly[0]);
            emit(poly[i]);
            emit(poly[i + 1]);
            emit(i + 2 < n ? poly[i + 2] : poly[i + 1]);
        }
    }
}

}  // namespace engine
