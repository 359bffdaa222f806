#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/anim/Animation.h"
#include "engine/anim/Animator.h"
#include "engine/assets/AudioClip.h"
#include "engine/assets/Cubemap.h"
#include "engine/assets/Material.h"
#include "engine/assets/Mesh.h"
#include "engine/assets/RenderTexture.h"
#include "engine/assets/ShaderVariantCollection.h"
#include "engine/assets/Sprite.h"
#include "engine/assets/Texture.h"
#include "engine/object/Handle.h"
#include "engine/object/SceneObject.h"
#include "engine/render/Light.h"
#include "engine/render/LightmapSettings.h"
#include "engine/render/Renderer.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/ui/UIHooks.h"
#include "engine/ui/UISprite.h"
#include "engine/ui/UITexture.h"
#include "engine/ui/UIWidget.h"
#include "resources/AbstractLoaded.h"
#include "resources/AbstractLoader.h"
#include "resources/LoaderMode.h"
#include "resources/MulSpriteAtlas.h"
#include "resources/ResManager.h"

namespace qov {

// The asset-attachment cache: loads an asset by resource path and attaches it to a target
// (a UI sprite or texture, a sprite renderer, an animation or animator, a parent object, a
// lighting or post-processing holder). Each kind of target has its completion handler,
// pooled per class; a handler applies the asset and binds the loader reference to the
// target's lifetime (CacheNoClear), or gives it back when the target is gone or a newer
// request for the same owner superseded it. Immediate forms load inside the call; the
// background forms finish on a later frame and report to a callback. It also owns the
// loading indicator of UI widgets and a cache of built-in resources. Main thread only.
class ResCache {
public:
    using LoadDelegate = AbstractLoaded::LoadDelegate;
    // (success, results, loader, path): loads of every sub-asset of one file.
    using LoadAllDelegate = ResManager::LoadAllDelegate;
    using LoaderPtr = std::shared_ptr<AbstractLoader>;

    // ---- download gate (consulted by the background bundle load)
    static inline bool DownloadEnabled = true;
    static inline bool DownloadSwitchTest = false;
    static void SetDownloadEnabled(bool enabled) { DownloadEnabled = enabled; }
    static void SetDownloadSwitchTest(bool test) { DownloadSwitchTest = test; }
    // True unless the test switch is on and downloads are off.
    static bool IsDownloadEnabled();

    // ---- stored scene lighting (the render side installs these)
    // The asset type of stored scene lighting, and its application to an object; without
    // them a scene-data request fails.
    static inline const engine::TypeInfo* SceneDataType = nullptr;
    static inline std::function<void(engine::SceneObject*, engine::Object* sceneData)>
        SetupLightmap;

    // The common part of every handler: whether its completion ran.
    class Loaded : public AbstractLoaded {
    public:
        bool completed = false;
        void Reset() override;

    protected:
        // Marks completion; the reference is given back unless kept.
        void Begin() { completed = true; }
        void Report(bool present, engine::Object* result, const LoaderPtr& loader,
                    const std::string& url) const;
        // Reports `asset`, present when there is one.
        void ReportAsset(engine::Object* asset, const LoaderPtr& loader,
                         const std::string& url) const {
            Report(asset != nullptr, asset, loader, url);
        }
        // The load failed or its target is gone: gives the reference back and reports
        // the failure with `reported` as the loader.
        void Fail(const LoaderPtr& loader, const std::string& url,
                  const LoaderPtr& reported = nullptr) const;
        // Keeps the typed result in `slot` for as long as `object` lives and reports it.
        template <class T>
        void KeepOn(engine::SceneObject* object, engine::Handle<T>& slot, bool isSuccess,
                    const LoadResult& result, const LoaderPtr& loader, const std::string& url);
    };

    class UISpriteLoaded : public Loaded {
    public:
        engine::Handle<engine::UISprite> uiSprite;
        std::string spriteName;
        bool showLoading = false;
        void OnLoaded(const std::string& url, bool isSuccess, const LoadResult& result,
                      const LoaderPtr& loader) override;
        engine::Object* GetOwner() const override { return uiSprite.Get(); }
        void Reset() override;
        const char* ClassName() const override { return "UISpriteLoaded"; }
    };

    class UITextureLoaded : public Loaded {
    public:
        engine::Handle<engine::UITexture> uiTexture;
        bool showLoading = false;
        void OnLoaded(const std::string& url, bool isSuccess, const LoadResult& result,
                      const LoaderPtr& loader) override;
        engine::Object* GetOwner() const override { return uiTexture.Get(); }
        void Reset() override;
        const char* ClassName() const override { return "UITextureLoaded"; }
    };

    class SpriteLoaded : public Loaded {
    public:
        engine::Handle<engine::SpriteRenderer> spriteRenderer;
        std::string name;
        int option = 0;  // a SpriteOption
        engine::Handle<engine::Sprite> sprite;
        int sortingOrder = 0;
        bool needZOff = false;
        bool needZWrite = false;
        void OnLoaded(const std::string& url, bool isSuccess, const LoadResult& result,
                      const LoaderPtr& loader) override;
        engine::Object* GetOwner() const override { return spriteRenderer.Get(); }
        void Reset() override;
        const char* ClassName() const override { return "SpriteLoaded"; }
    };

    class MulSpriteAtlasLoaded : public Loaded {
    public:
        engine::Handle<engine::SceneObject> go;
        engine::Handle<MulSpriteAtlas> atlas;
        void OnLoaded(const std::string& url, bool isSuccess, const LoadResult& result,
                      const LoaderPtr& loader) override;
        void Reset() override;
        const char* ClassName() const override { return "MulSpriteAtlasLoaded"; }
    };

    class SceneObjectLoaded : public Loaded {
    public:
        engine::Handle<engine::SceneObject> go;  // the new instance
        engine::Handle<engine::SceneObject> parent;
        bool hasParent = false;
        bool cacheOnParent = false;
        void OnLoaded(const std::string& url, bool isSuccess, const LoadResult& result,
                      const LoaderPtr& loader) override;
        void Reset() override;
        const char* ClassName() const override { return "SceneObjectLoaded"; }
    };

    class AnimationClipLoaded : public Loaded {
    public:
        engine::Handle<engine::Animation> anim;
        engine::Handle<engine::AnimationClip> clip;
        bool ignoreSceneObject = false;
        void OnLoaded(const std::string& url, bool isSuccess, const LoadResult& result,
                      const LoaderPtr& loader) override;
        void Reset() override;
        const char* ClassName() const override { return "AnimationClipLoaded"; }
    };

    class AnimationClipsLoaded : public Loaded {
    public:
        std::vector<engine::AnimationClip*> clips;
        LoadAllDelegate allCallback;  // reports instead of the base callback
        void OnLoaded(const std::string& url, bool isSuccess, const LoadResult& result,
                      const LoaderPtr& loader) override;
        void Reset() override;
        const char* ClassName() const override { return "AnimationClipsLoaded"; }
    };

    class AnimatorControllerLoaded : public Loaded {
    public:
        engine::Handle<engine::Animator> animator;
        engine::Handle<engine::RuntimeAnimatorController> animatorController;
        void OnLoaded(const std::string& url, bool isSuccess, const LoadResult& result,
                      const LoaderPtr& loader) override;
        engine::Object* GetOwner() const override { return animator.Get(); }
        void Reset() override;
        const char* ClassName() const override { return "AnimatorControllerLoaded"; }
    };

    class PostprocessingLoaded : public Loaded {
    public:
        engine::Handle<engine::SceneObject> parent;
        void OnLoaded(const std::string& url, bool isSuccess, const LoadResult& result,
                      const LoaderPtr& loader) override;
        engine::Object* GetOwner() const override { return parent.Get(); }
        void Reset() override;
        const char* ClassName() const override { return "PostprocessingLoaded"; }
    };

    class MaterialLoaded : public Loaded {
    public:
        engine::Handle<engine::UIWidget> uiWidget;
        engine::Handle<engine::Renderer> renderer;
        engine::Handle<engine::SceneObject> go;
        engine::Handle<engine::Material> material;  // the new copy
        void OnLoaded(const std::string& url, bool isSuccess, const LoadResult& result,
                      const LoaderPtr& loader) override;
        engine::Object* GetOwner() const override;
        void Reset() override;
        const char* ClassName() const override { return "MaterialLoaded"; }
    };

    class SceneDataLoaded : public Loaded {
    public:
        engine::Handle<engine::SceneObject> go;
        void OnLoaded(const std::string& url, bool isSuccess, const LoadResult& result,
                      const LoaderPtr& loader) override;
        void Reset() override;
        const char* ClassName() const override { return "SceneDataLoaded"; }
    };

    class RenderTextureLoaded : public Loaded {
    public:
        engine::Handle<engine::SceneObject> go;
        engine::Handle<engine::RenderTexture> texture;
        void OnLoaded(const std::string& url, bool isSuccess, const LoadResult& result,
                      const LoaderPtr& loader) override;
        void Reset() override;
        const char* ClassName() const override { return "RenderTextureLoaded"; }
    };

    class CubemapLoaded : public Loaded {
    public:
        engine::Handle<engine::SceneObject> go;
        engine::Handle<engine::Cubemap> texture;
        bool set = false;  // apply as the scene's reflection
        void OnLoaded(const std::string& url, bool isSuccess, const LoadResult& result,
                      const LoaderPtr& loader) override;
        engine::Object* GetOwner() const override { return set ? go.Get() : nullptr; }
        void Reset() override;
        const char* ClassName() const override { return "CubemapLoaded"; }
    };

    class TextureLoaded : public Loaded {
    public:
        engine::Handle<engine::SceneObject> go;
        engine::Handle<engine::Texture> texture;
        void OnLoaded(const std::string& url, bool isSuccess, const LoadResult& result,
                      const LoaderPtr& loader) override;
        void Reset() override;
        const char* ClassName() const override { return "TextureLoaded"; }
    };

    class MeshesLoaded : public Loaded {
    public:
        engine::Handle<engine::SceneObject> go;
        std::vector<engine::Mesh*> meshes;
        LoadAllDelegate allCallback;  // reports instead of the base callback
        void OnLoaded(const std::string& url, bool isSuccess, const LoadResult& result,
                      const LoaderPtr& loader) override;
        void Reset() override;
        const char* ClassName() const override { return "MeshesLoaded"; }
    };

    class ShaderVariantsLoaded : public Loaded {
    public:
        engine::Handle<engine::SceneObject> go;
        engine::Handle<engine::ShaderVariantCollection> svc;
        void OnLoaded(const std::string& url, bool isSuccess, const LoadResult& result,
                      const LoaderPtr& loader) override;
        void Reset() override;
        const char* ClassName() const override { return "ShaderVariantsLoaded"; }
    };

    class AudioClipLoaded : public Loaded {
    public:
        engine::Handle<engine::AudioClip> audioClip;
        void OnLoaded(const std::string& url, bool isSuccess, const LoadResult& result,
                      const LoaderPtr& loader) override;
        void Reset() override;
        const char* ClassName() const override { return "AudioClipLoaded"; }
    };

    // ---- UI widgets
    static void SetUISprite(engine::UISprite* uiSprite, const std::string& path,
                            const std::string& spriteName);
    static void SetUISpriteAsync(engine::UISprite* uiSprite, const std::string& path,
                                 const std::string& spriteName, LoadDelegate callback = nullptr,
                                 bool showLoading = false, int depth = 0, float offsetX = 0,
                                 float offsetY = 0, float scale = 1, bool downloadAsGroup = false);
    static void SetUITexture(engine::UITexture* uiTexture, const std::string& path);
    static void SetUITextureAsync(engine::UITexture* uiTexture, const std::string& path,
                                  LoadDelegate callback = nullptr, bool showLoading = false,
                                  int depth = 0, float offsetX = 0, float offsetY = 0,
                                  float scale = 1, bool downloadAsGroup = false);

    // ---- sprites in the world
    // Sorting order -9999 (below kMinSortingOrder) leaves the renderer's order.
    static engine::Sprite* SetSprite(engine::SpriteRenderer* spriteRenderer,
                                     const std::string& path, const std::string& name,
                                     int option = 0, int sortingOrder = -9999,
                                     bool needZOff = false, bool needZWrite = false);
    static void SetSpriteAsync(engine::SpriteRenderer* spriteRenderer, const std::string& path,
                               const std::string& name, int option = 0,
                               LoadDelegate callback = nullptr, bool downloadAsGroup = false,
                               int sortingOrder = -9999, bool needZOff = false,
                               bool needZWrite = false);
    static MulSpriteAtlas* GetMulSpriteAtlas(engine::SceneObject* go, const std::string& path);
    static void GetMulSpriteAtlasAsync(engine::SceneObject* go, const std::string& path,
                                       LoadDelegate callback, bool downloadAsGroup = false);

    // ---- scene objects
    static engine::SceneObject* LoadInstanceSceneObject(const std::string& path);
    static engine::SceneObject* AddSceneObject(engine::SceneObject* parent,
                                               const std::string& path);
    static void AddSceneObjectAsync0(engine::SceneObject* parent, const std::string& path,
                                     LoadDelegate callback);
    static engine::SceneObject* CacheSceneObject(engine::SceneObject* parent,
                                                 const std::string& path);
    static void CacheSceneObjectAsync(engine::SceneObject* parent, const std::string& path,
                                      LoadDelegate callback);

    // ---- animation
    static engine::AnimationClip* AddAnimationClip(engine::Animation* anim,
                                                   const std::string& path);
    static void AddAnimationClipAsync0(engine::Animation* anim, const std::string& path,
                                       LoadDelegate callback);
    static engine::AnimationClip* LoadAnimationClip(const std::string& path);
    static std::vector<engine::AnimationClip*> LoadAnimationClips(const std::string& path);
    static void LoadAnimationClipsAsync(const std::string& path, LoadAllDelegate callback);
    static engine::RuntimeAnimatorController* SetAnimatorController(engine::Animator* animator,
                                                                    const std::string& path);
    static void SetAnimatorControllerAsync(engine::Animator* animator, const std::string& path,
                                           LoadDelegate callback);

    // ---- rendering
    static void AddPostProcessing(engine::SceneObject* parent, const std::string& path);
    static void AddPostProcessingAsync(engine::SceneObject* parent, const std::string& path,
                                       LoadDelegate callback);
    static engine::Material* SetMaterial(engine::UIWidget* uiWidget, const std::string& path);
    static engine::Material* SetMaterial(engine::Renderer* renderer, const std::string& path);
    static engine::Material* LoadInstanceMaterial(engine::SceneObject* go, const std::string& path);
    static void SetSceneData(engine::SceneObject* go, const std::string& path);
    static engine::RenderTexture* LoadRenderTexture(engine::SceneObject* go,
                                                    const std::string& path);
    static engine::Cubemap* LoadCubemap(engine::SceneObject* go, const std::string& path);
    static void SetCubemapAsync(engine::SceneObject* go, const std::string& path,
                                LoadDelegate callback);
    static engine::Texture* LoadTexture(engine::SceneObject* go, const std::string& path);
    static void LoadTextureAsync(engine::SceneObject* go, const std::string& path,
                                 LoadDelegate callback);
    static std::vector<engine::Mesh*> LoadMeshes(engine::SceneObject* go, const std::string& path);
    static void LoadMeshesAsync(engine::SceneObject* go, const std::string& path,
                                LoadAllDelegate callback);
    static engine::ShaderVariantCollection* LoadShaderVariants(engine::SceneObject* go,
                                                               const std::string& path);
    static void LoadShaderVariantsAsync(engine::SceneObject* go, const std::string& path,
                                        LoadDelegate callback);

    // ---- audio
    static engine::AudioClip* LoadAudioClip(const std::string& path);
    static void LoadAudioClipAsync(const std::string& path, LoadDelegate callback);

    // ---- without loads
    static void AddLoadingSprite(engine::UIWidget* widget, int depth, float offsetX, float offsetY,
                                 float scale);
    // The widget's direct child named "loading_sprite" (not one being destroyed), or null.
    static engine::SceneObject* FindLoadingSprite(engine::UIWidget* widget);
    static void RemoveLoadingSprite(engine::UIWidget* widget);
    static engine::SceneObject* AddChild(engine::SceneObject* parent, engine::SceneObject* go,
                                         int layer = -1);
    // A built-in resource, loaded once and kept for the application's life (a failed load
    // is kept as nothing).
    template <class T>
    static T* LoadDefaultAsset(const std::string& path) {
        return dynamic_cast<T*>(LoadDefaultAsset(path, T::StaticType()));
    }
    static engine::Object* LoadDefaultAsset(const std::string& path, const engine::TypeInfo& type);
    static void ClearLightmaps();
    static void SetLightProbes(engine::LightProbes* lightProbes);
    static void SetLightBaking(engine::Light* light);
    static bool IsSceneUseShadowmask();
    // Pooled and ever-made handlers per class, to the engine's console log.
    static void PrintAllLoadeds();

    // The toolkit's hooks: a widget destroyed gives its references back; a sprite name, main
    // texture or material set directly supersedes the widget's pending request of that kind.
    static void InstallToolkitHooks();
    static void OnContentSetDirectly(engine::UIWidget* widget, engine::UIContentKind kind);

    // Process-start state (a new runtime): the gate open, no built-in resources cached.
    static void Reset();

private:
    // Completes the handler at once as a failed load.
    static void FailNow(const std::shared_ptr<Loaded>& handler);
    // Asks for the asset of `type` (or every sub-asset of the one file); a handler without a
    // path fails at once.
    static void Request(const std::shared_ptr<Loaded>& handler, const engine::TypeInfo& type,
                        LoaderMode mode);
    static void RequestAll(const std::shared_ptr<Loaded>& handler, const engine::TypeInfo& type,
                           LoaderMode mode);
    // An immediate handler goes back to its pool once completed; one still pending (its
    // load did not finish inside the call) is handed to the loader to return.
    static void Finish(const std::shared_ptr<Loaded>& handler);

    static inline std::unordered_map<
        const engine::TypeInfo*, std::map<std::string, engine::Handle<engine::Object>, std::less<>>>
        _defaultRes;
};

}  // namespace qov
