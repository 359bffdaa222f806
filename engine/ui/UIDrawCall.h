#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/assets/Material.h"
#include "engine/assets/Shader.h"
#include "engine/assets/Texture.h"
#include "engine/object/Color.h"
#include "engine/object/Fields.h"
#include "engine/object/Matrix4x4.h"
#include "engine/object/Object.h"
#include "engine/object/Vector2.h"
#include "engine/object/Vector3.h"
#include "engine/object/Vector4.h"

namespace engine {

class UIPanel;

// Listeners by id; adding allocates, calling does not.
template <class... A>
class UIEvent {
public:
    int Add(std::function<void(A...)> fn) {
        const int id = nextId_++;
        listeners_.emplace_back(id, std::move(fn));
        return id;
    }
    void Remove(int id) {
        for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
            if (it->first == id) {
                listeners_.erase(it);
                return;
            }
        }
    }
    void Clear() { listeners_.clear(); }
    bool empty() const { return listeners_.empty(); }
    size_t size() const { return listeners_.size(); }
    // Listeners added or removed while it runs take effect from the next call.
    void Invoke(A... args) const {
        for (size_t i = 0, n = listeners_.size(); i < n && i < listeners_.size(); ++i) {
            const auto fn = listeners_[i].second;
            if (fn) {
                fn(args...);
            }
        }
    }

private:
    std::vector<std::pair<int, std::function<void(A...)>>> listeners_;
    int nextId_ = 1;
};

enum class UIClipping { None = 0, AlphaClip = 2, SoftClip = 3, ConstrainButDontClip = 4 };
inline auto EnumNames(UIClipping) {
    return EnumList<UIClipping>{{"None", UIClipping::None},
                                {"AlphaClip", UIClipping::AlphaClip},
                                {"SoftClip", UIClipping::SoftClip},
                                {"ConstrainButDontClip", UIClipping::ConstrainButDontClip}};
}

// Values the framework adds to the batch key (stencil state, for one): widgets whose tags
// differ never share a draw call, and a draw call carries the tags of its widgets.
struct UIBatchTags {
    std::array<int, 4> values = {-1, -1, -1, -1};
    bool operator==(const UIBatchTags&) const = default;
};

// What decides whether consecutive widgets share a draw call.
struct UIBatchKey {
    const Material* material = nullptr;
    const Texture* texture = nullptr;
    const Shader* shader = nullptr;
    bool customRenderer = false;
    UIBatchTags tags;
    bool operator==(const UIBatchKey&) const = default;
};

// One batch of a panel: the geometry of consecutive widgets (in depth order) that share
// material, texture, shader and tags, in the panel's space, with its index buffer (two
// triangles per quad), the dynamic material it draws with, its clip regions and render
// queue. A custom-renderer widget gets a draw call of its own without geometry: a place in
// the order where something else draws. Made and pooled by the panels; reading is free.
class UIDrawCall : public Object {
    ENGINE_TYPE(UIDrawCall, Object, "Engine.UIDrawCall")

public:
    using Clipping = UIClipping;

    // A clip region in the draw call's space: centre (x, y), half size (z, w); softness in
    // units from the edges inward.
    struct Clip {
        Vector4 region;
        Vector2 softness;
        Clipping mode = Clipping::None;
    };

    UIPanel* panel() const { return panel_; }
    const UIBatchKey& key() const { return key_; }
    Material* baseMaterial() const { return baseMaterial_.Get(); }
    Texture* mainTexture() const { return mainTexture_.Get(); }
    Shader* shader() const { return shader_.Get(); }
    // The material it draws with: a copy of the base material (or a new one for the
    // shader) carrying the texture, the clip state and the render queue.
    Material* dynamicMaterial() const { return dynamicMaterial_.Get(); }
    bool isCustomRenderer() const { return key_.customRenderer; }
    const UIBatchTags& tags() const { return key_.tags; }

    std::vector<Vector3> verts;
    std::vector<Vector2> uvs;
    std::vector<Color32> cols;
    std::vector<int> indices;
    int triangles() const { return static_cast<int>(indices.size() / 3); }

    int depthStart = 0;
    int depthEnd = 0;
    int widgetCount = 0;
    int renderQueue = 3000;
    int sortingOrder = 0;
    std::string sortingLayerName;
    // Queues the framework's extras of this draw call take after its own (trail materials).
    int extraRenderQueues = 0;
    // Draw-call space to world: the panel's transform.
    Matrix4x4 localToWorld;
    int clipCount() const { return clipCount_; }
    const Clip& clip(int i) const { return clips_[static_cast<size_t>(i)]; }
    static constexpr int kMaxClips = 8;

    // The dynamic material was made anew (the framework puts its state on it).
    UIEvent<UIDrawCall*, Material*> onRebuildMaterial;
    // The draw call goes back to the pool or away.
    UIEvent<UIDrawCall*> onDestroyDrawCall;
    // Called before the draw call is drawn, with its material.
    std::function<void(Material*)> onRender;

    // The shader a draw call clipped `clipCount` times uses, by the naming convention of
    // clipped shaders: the base name (without " (SoftClip)", " (TextureClip)", "Hidden/" or a
    // clip count), "Hidden/<base> <n>" when clipped, "Unlit/Transparent Colored" as the last
    // resort. Null when no shader of those names exists.
    static Shader* FindClippedShader(const Shader* shader, int clipCount);
    static std::string BaseShaderName(std::string_view name);

    // Every draw call in use, in creation order.
    static const std::vector<UIDrawCall*>& activeList();
    static size_t inactiveCount();

    // Panels only.
    static UIDrawCall* Create(UIPanel* panel, const UIBatchKey& key, Material* material,
                              Texture* texture, Shader* shader);
    static void Release(UIDrawCall* dc);
    void SetClips(int count, const Clip* clips);
    // Makes the dynamic material fit the base material, texture, shader and clips.
    void UpdateMaterial();
    void BuildIndices();
    // Drops every pooled draw call (a new runtime).
    static void ClearPool();

    bool isDirty = true;

protected:
    void DestroyNow() override;

private:
    void ReleaseGeometry();
    void WriteClipProperties();

    UIPanel* panel_ = nullptr;
    UIBatchKey key_;
    Handle<Material> baseMaterial_;
    Handle<Texture> mainTexture_;
    Handle<Shader> shader_;
    Handle<Material> dynamicMaterial_;
    // What the dynamic material was made from (handles: a new object at an old address
    // is not mistaken for the old one).
    Handle<Material> materialFor_;
    Handle<Shader> materialShader_;
    bool MadeFrom(const Material* m, const Shader* s) const;
    std::array<Clip, kMaxClips> clips_{};
    int clipCount_ = 0;
    bool materialDirty_ = true;
    bool active_ = false;
};

}  // namespace engine
