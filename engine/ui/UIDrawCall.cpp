/*
 * Manages draw calls through two lists, active and inactive, and builds their materials and index
 * buffers. Create takes a pooled object or makes one and marks it dirty; Release strips it and
 * puts it back in the pool with its dynamic material still attached. In between, SetClips records
 * the clip regions and UpdateMaterial brings the material in line with the recorded inputs.
 * UpdateMaterial has to run after a change of clip count, because the count can select another
 * shader.
 */
#include "engine/ui/UIDrawCall.h"

#include <algorithm>
#include <string>

#include "engine/ui/CachedGeometries.h"
#include "engine/ui/UIHooks.h"

namespace engine {

namespace {

std::vector<UIDrawCall*>& Active() {
    static std::vector<UIDrawCall*> list;
    return list;
}
std::vector<UIDrawCall*>& Inactive() {
    static std::vector<UIDrawCall*> list;
    return list;
}

void Erase(std::vector<UIDrawCall*>& list, UIDrawCall* dc) {
    auto it = std::find(list.begin(), list.end(), dc);
    if (it != list.end()) {
        list.erase(it);
    }
}

bool EndsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Shader property ids for each clip slot, looked up by name once, when Ids() is first called, so
// that writing clips builds no strings.
struct ClipIds {
    int range[UIDrawCall::kMaxClips];
    int args[UIDrawCall::kMaxClips];
    ClipIds() {
        for (int i = 0; i < UIDrawCall::kMaxClips; ++i) {
            range[i] = Shader::PropertyToID("_ClipRange" + std::to_string(i));
            args[i] = Shader::PropertyToID("_ClipArgs" + std::to_string(i));
        }
    }
};
const ClipIds& Ids() {
    static const ClipIds ids;
    return ids;
}

}  // namespace

const std::vector<UIDrawCall*>& UIDrawCall::activeList() {
    return Active();
}

size_t UIDrawCall::inactiveCount() {
    return Inactive().size();
}

// Strips in a fixed order: clip suffix, then the "Hidden/" prefix, then a trailing number.
// "Hidden/Unlit/Text 2" and "Unlit/Text (SoftClip)" both become "Unlit/Text". A name whose last
// word is not all digits keeps that word.
std::string UIDrawCall::BaseShaderName(std::string_view name) {
    std::string n(name);
    if (n == "GUI/Text Shader") {
        return "Unlit/Text";
    }
    for (std::string_view suffix : {" (SoftClip)", " (TextureClip)", " (AlphaClip)"}) {
        if (EndsWith(n, suffix)) {
            n.resize(n.size() - suffix.size());
        }
    }
    if (n.rfind("Hidden/", 0) == 0) {
        n.erase(0, 7);
    }
    // A clip count suffix: " 1", " 2"...
    const size_t sp = n.rfind(' ');
    if (sp != std::string::npos && sp + 1 < n.size() &&
        std::all_of(n.begin() + static_cast<long>(sp) + 1, n.end(),
                    [](char c) { return c >= '0' && c <= '9'; })) {
        n.resize(sp);
    }
    return n;
}

// With base "Unlit/Text" and two clips it tries "Hidden/Unlit/Text 2", then the unclipped
// "Unlit/Text", then the default shader.
Shader* UIDrawCall::FindClippedShader(const Shader* shader, int clipCount) {
    const std::string base =
        shader ? BaseShaderName(shader->shaderName()) : std::string("Unlit/Transparent Colored");
    if (clipCount > 0) {
        if (Shader* s = UIHooks::FindShader("Hidden/" + base + " " + std::to_string(clipCount))) {
            return s;
        }
    }
    if (Shader* s = UIHooks::FindShader(base)) {
        return s;
    }
    return UIHooks::FindShader("Unlit/Transparent Colored");
}

UIDrawCall* UIDrawCall::Create(UIPanel* panel, const UIBatchKey& key, Material* material,
                               Texture* texture, Shader* shader) {
    auto& pool = Inactive();
    UIDrawCall* dc = nullptr;
    // Prefer one whose dynamic material was made from the same base.
    for (auto it = pool.rbegin(); it != pool.rend(); ++it) {
        if ((*it)->MadeFrom(material, shader)) {
            dc = *it;
            // A reverse iterator's base() points one element past the one it refers to, so the
            // iterator is advanced first to erase the match itself.
            pool.erase(std::next(it).base());
            break;
        }
    }
    if (!dc && !pool.empty()) {
        dc = pool.back();
        pool.pop_back();
    }
    if (!dc) {
        dc = NewObject<UIDrawCall>();
        if (!dc) {
            return nullptr;
        }
        dc->SetName("UIDrawCall");
    }
    dc->panel_ = panel;
    dc->key_ = key;
    dc->baseMaterial_ = Handle<Material>(material);
    dc->mainTexture_ = Handle<Texture>(texture);
    dc->shader_ = Handle<Shader>(shader);
    // Set even when the pooled material has the right base, since it still carries the texture,
    // clips and shader of its previous use.
    dc->materialDirty_ = true;
    dc->isDirty = true;
    dc->active_ = true;
    dc->depthStart = 0;
    dc->depthEnd = 0;
    dc->widgetCount = 0;
    dc->extraRenderQueues = 0;
    dc->clipCount_ = 0;
    Active().push_back(dc);
    return dc;
}

void UIDrawCall::Release(UIDrawCall* dc) {
    // The active check makes a second release do nothing, so a draw call cannot enter the pool
    // twice.
    if (!dc || !dc->active_) {
        return;
    }
    // Listeners run first, while the panel pointer and geometry are still in place, and are then
    // dropped so that they do not carry over to the next user.
    dc->onDestroyDrawCall.Invoke(dc);
    dc->onDestroyDrawCall.Clear();
    dc->onRebuildMaterial.Clear();
    dc->onRender = nullptr;
    dc->active_ = false;
    dc->panel_ = nullptr;
    dc->ReleaseGeometry();
    Erase(Active(), dc);
    Inactive().push_back(dc);
}

void UIDrawCall::ReleaseGeometry() {
    CachedGeometries::verts().Give(verts);
    CachedGeometries::uvs().Give(uvs);
    CachedGeometries::cols().Give(cols);
    indices.clear();
}

void UIDrawCall::ClearPool() {
    // Iterates over a copy because DestroyNow erases the draw call from the pool itself.
    auto pool = Inactive();
    for (UIDrawCall* dc : pool) {
        Object::Destroy(dc);
    }
}

void UIDrawCall::SetClips(int count, const Clip* clips) {
    count = std::clamp(count, 0, kMaxClips);
    bool same = count == clipCount_;
    for (int i = 0; same && i < count; ++i) {
        const Clip& a = clips_[static_cast<size_t>(i)];
        const Clip& b = clips[i];
        same = a.region == b.region && a.softness == b.softness && a.mode == b.mode;
    }
    if (same) {
        return;
    }
    if (count != clipCount_) {
        materialDirty_ = true;  // the clipped shader depends on the count
    }
    for (int i = 0; i < count; ++i) {
        clips_[static_cast<size_t>(i)] = clips[i];
    }
    clipCount_ = count;
    WriteClipProperties();
}

void UIDrawCall::WriteClipProperties() {
    Material* m = dynamicMaterial_.Get();
    if (!m) {
        return;
    }
    const ClipIds& ids = Ids();
    for (int i = 0; i < clipCount_; ++i) {
        const Clip& c = clips_[static_cast<size_t>(i)];
        // The first two components are an offset and the last two a scale, so that position *
        // scale + offset runs from -1 to 1 across the region. Centre x 100 with half width 200
        // gives scale 0.005 and offset -0.5, which takes x = 300 to 1. A half size of zero or less
        // writes 0 instead of dividing.
        const float sx = c.region.z > 0 ? 1.0f / c.region.z : 0.0f;
        const float sy = c.region.w > 0 ? 1.0f / c.region.w : 0.0f;
        m->SetVector(ids.range[i], {-c.region.x * sx, -c.region.y * sy, sx, sy});
        m->SetVector(ids.args[i], {c.softness.x, c.softness.y, 0, 0});
    }
}

void UIDrawCall::UpdateMaterial() {
    const Material* base = baseMaterial_.Get();
    const Shader* sh = shader_.Get();
    Material* dm = dynamicMaterial_.Get();
    const bool same = MadeFrom(base, sh);
    // Nothing but the render queue can differ here, so the material is kept and no rebuild event
    // is sent.
    if (!materialDirty_ && dm && same) {
        if (dm->renderQueue() != renderQueue) {
            dm->SetRenderQueue(renderQueue);
        }
        return;
    }
    materialDirty_ = false;
    // A material copied from another base cannot be adapted, but one with the same base is reused
    // below even when dirty.
    if (dm && !same) {
        Object::Destroy(dm);
        dm = nullptr;
    }
    if (!dm) {
        dm = base ? NewObject<Material>(*base) : NewObject<Material>();
        if (!dm) {
            return;
        }
        dm->SetName(base ? base->name() + " (UI)" : std::string("UI material"));
    }
    // Only soft and alpha clips count towards the shader name: one SoftClip region plus one
    // ConstrainButDontClip region gives 1.
    int soft = 0;
    for (int i = 0; i < clipCount_; ++i) {
        const Clipping mode = clips_[static_cast<size_t>(i)].mode;
        soft += mode == Clipping::SoftClip || mode == Clipping::AlphaClip ? 1 : 0;
    }
    const Shader* from = sh ? sh : (base ? base->shader() : nullptr);
    if (Shader* clipped = FindClippedShader(from, soft)) {
        dm->SetShader(clipped);
    } else if (from) {
        dm->SetShader(const_cast<Shader*>(from));
    }
    dm->SetMainTexture(mainTexture_.Get());
    dm->SetRenderQueue(renderQueue);
    // The handle must be stored before WriteClipProperties, which writes to whatever
    // dynamicMaterial_ refers to. Listeners come last, so they see the finished material.
    dynamicMaterial_ = Handle<Material>(dm);
    materialFor_ = Handle<Material>(const_cast<Material*>(base));
    materialShader_ = Handle<Shader>(const_cast<Shader*>(sh));
    WriteClipProperties();
    onRebuildMaterial.Invoke(this, dm);
}

// Compares anchors rather than object addresses; a null argument matches only a handle without an
// anchor.
bool UIDrawCall::MadeFrom(const Material* m, const Shader* s) const {
    const auto anchorOf = [](const Object* o) { return o ? o->anchor().get() : nullptr; };
    return materialFor_.anchor().get() == anchorOf(m) &&
           materialShader_.anchor().get() == anchorOf(s);
}

void UIDrawCall::BuildIndices() {
    // Four vertices make a quad, so 8 vertices give 12 indices, the second quad using 4, 5, 6, 6,
    // 7, 4. Vertices left over after the last full quad get no indices.
    const size_t quads = verts.size() / 4;
    if (indices.size() == quads * 6) {
        return;  // same quad count: the pattern is unchanged
    }
    indices.clear();
    indices.reserve(quads * 6);
    for (size_t q = 0; q < quads; ++q) {
        const int b = static_cast<int>(q * 4);
        indices.insert(indices.end(), {b, b + 1, b + 2, b + 2, b + 3, b});
    }
}

// Works for both active and pooled draw calls. The destroy event is sent only if still active, as
// Release has already sent it for a pooled one. Both lists are cleared of this pointer before the
// base class finishes the destruction.
void UIDrawCall::DestroyNow() {
    if (active_) {
        onDestroyDrawCall.Invoke(this);
        active_ = false;
    }
    Erase(Active(), this);
    Erase(Inactive(), this);
    ReleaseGeometry();
    if (Material* dm = dynamicMaterial_.Get()) {
        Object::Destroy(dm);
    }
    Object::DestroyNow();
}

}  // namespace engine
