/*
 * Turns an asset path and a target into a loaded asset that is applied to the target and kept
 * loaded while its owner lives. A request takes a handler, fills its target fields and passes it
 * to ResManager; the handler's OnLoaded applies the result, then binds the loader reference to an
 * owner, leaves it with the caller or gives it back. Calls that return a value read the handler's
 * slot before Finish may recycle it. Toolkit hooks mark handlers dirty when content is set
 * directly, so a late load does not overwrite it.
 */
#include "resources/ResCache.h"

#include <typeindex>

#include "core/util/QOVUtils.h"
#include "engine/app/Logger.h"
#include "engine/assets/Assets.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/object/Transform.h"
#include "engine/render/RenderSettings.h"
#include "engine/render/Volume.h"
#include "engine/runtime/ResetRegistry.h"
#include "engine/ui/UIAtlas.h"
#include "engine/ui/UITools.h"
#include "resources/CacheNoClear.h"
#include "resources/ResManager.h"

namespace qov {

namespace {

// A new runtime starts with the gate open and no built-in resources cached.
[[maybe_unused]] const bool kResetRegistered = engine::ResetRegistry::Add(&ResCache::Reset);

constexpr const char* kLoadingSpriteName = "loading_sprite";
constexpr const char* kLoadingTemplatePath = "DefaultRes/loading";

using LoaderPtr = ResCache::LoaderPtr;

// Null is accepted because FailNow runs a handler without any loader.
void GiveBack(const LoaderPtr& loader) {
    if (loader) {
        loader->Release();
    }
}

// The target may be a scene object or a component of one. Either way the reference lands on the
// scene object: in its widget's registry entry if it has a widget, otherwise in a CacheNoClear
// holder. A null or dying target gives the reference back at once, so after this call the handler
// no longer owns it.
template <class Target>
void Bind(Target* target, const LoaderPtr& loader) {
    ReleaseOnDestroy::Register<CacheNoClear>(target, loader);
}

// The cast is checked, so a group result, an unloaded object or an asset of another kind comes out
// as null.
template <class T>
T* As(const LoadResult& result) {
    return dynamic_cast<T*>(result.Get());
}

// Every object of a group result that is a T, in order.
template <class T>
void GroupAs(const LoaderPtr& loader, std::vector<T*>& out) {
    // Cleared before the test, so a load without a group leaves an empty list and not the previous
    // contents. Handles whose object has gone fail the cast and are skipped: five handles with one
    // unloaded object give four pointers.
    out.clear();
    if (!loader || !loader->ResultObject.objects) {
        return;
    }
    for (const auto& h : *loader->ResultObject.objects) {
        if (T* t = dynamic_cast<T*>(h.Get())) {
            out.push_back(t);
        }
    }
}

// A vector of T pointers does not convert to a vector of Object pointers, so the elements are
// converted one by one.
template <class T>
std::vector<engine::Object*> AsObjects(const std::vector<T*>& in) {
    return std::vector<engine::Object*>(in.begin(), in.end());
}

// A group load's report of what it kept.
template <class T>
void ReportGroup(const ResCache::LoadAllDelegate& callback, const std::vector<T*>& kept,
                 const LoaderPtr& loader, const std::string& url) {
    // The flag stays true even when `kept` is empty: it speaks for the load, and the receiver has
    // to look at the list itself.
    if (callback) {
        callback(true, AsObjects(kept), loader, url);
    }
}

void ReportGroupFailure(const ResCache::LoadAllDelegate& callback, const std::string& url) {
    if (callback) {
        callback(false, {}, nullptr, url);
    }
}

// Takes the typed result into `slot` and ties the reference to `owner`'s lifetime.
template <class T, class Owner>
T* Keep(engine::Handle<T>& slot, const LoadResult& result, Owner* owner, const LoaderPtr& loader) {
    // The slot is filled before binding but read after it. If the owner is on its way out, Bind
    // releases the loader, and a result unloaded by that release reads as null through the handle.
    slot = As<T>(result);
    Bind(owner, loader);
    return slot.Get();
}

// A superseded request gives its reference back; a current one applies the asset and ties
// the reference to `owner`'s lifetime.
template <class Owner, class Apply>
void ApplyUnlessDirty(bool superseded, Owner* owner, const LoaderPtr& loader, Apply&& apply) {
    // Both branches use up the handler's reference, so callers must not release it again. Binding
    // may also release it at once when the owner already holds this loader; the earlier reference
    // then keeps the asset loaded.
    if (superseded) {
        GiveBack(loader);
        return;
    }
    apply();
    Bind(owner, loader);
}

// Empties a pooled handler's fields; containers keep their storage for the next use.
template <class... Fields>
void ClearFields(Fields&... fields) {
    const auto clearOne = [](auto& f) {
        // Strings and vectors take the first branch and keep their capacity. Other fields are
        // assigned a fresh value of their type, so a bool becomes false and an int 0, whatever
        // initial value the class declares for the member.
        if constexpr (requires { f.clear(); }) {
            f.clear();
        } else {
            f = std::remove_reference_t<decltype(f)>{};
        }
    };
    (clearOne(fields), ...);
}

// The offset from a widget's pivot to its centre, in whole halves of its size.
engine::Vector2 PivotToCentre(const engine::UIWidget& w) {
    // Integer halves keep the offset on whole units. A 101 by 40 widget with a top-left pivot
    // gives (50, -20), since y grows upwards and the centre lies below the pivot; with a
    // bottom-right pivot it gives (-50, 20), and with a central pivot (0, 0).
    const int hw = w.width() / 2;
    const int hh = w.height() / 2;
    float x = 0.0f;
    float y = 0.0f;
    switch (w.pivot()) {
        case engine::UIPivot::TopLeft:
        case engine::UIPivot::Left:
        case engine::UIPivot::BottomLeft:
            x = static_cast<float>(hw);
            break;
        case engine::UIPivot::TopRight:
        case engine::UIPivot::Right:
        case engine::UIPivot::BottomRight:
            x = static_cast<float>(-hw);
            break;
        default:
            break;
    }
    switch (w.pivot()) {
        case engine::UIPivot::TopLeft:
        case engine::UIPivot::Top:
        case engine::UIPivot::TopRight:
            y = static_cast<float>(-hh);
            break;
        case engine::UIPivot::BottomLeft:
        case engine::UIPivot::Bottom:
        case engine::UIPivot::BottomRight:
            y = static_cast<float>(hh);
            break;
        default:
            break;
    }
    return {x, y};
}

// Fetches a handler for one request. The flag is cleared here as well as in Reset, because Finish
// reads it to decide whether the handler can go back, and a value left from an earlier use would
// return it too soon. Pass autoReturn as false when the caller still has to read a result slot,
// and call Finish afterwards.
template <class H>
std::shared_ptr<H> Take(const std::string& path, bool autoReturn,
                        ResCache::LoadDelegate callback = nullptr) {
    std::shared_ptr<H> h = AbstractLoaded::AutoNew<H>(path, autoReturn, std::move(callback));
    h->completed = false;
    return h;
}

}  // namespace

// ---------------------------------------------------------------- handlers

void ResCache::Loaded::Reset() {
    // Each derived Reset calls this first and then clears its own fields. A field left out would
    // carry its old target or result into the next request that reuses the handler.
    AbstractLoaded::Reset();
    completed = false;
}

void ResCache::Loaded::Report(bool present, engine::Object* result, const LoaderPtr& loader,
                              const std::string& url) const {
    if (callback) {
        callback(present, result, loader, url);
    }
}

// `loader` is the reference to give back, while `reported` is only what the callback gets to see.
// They are separate so that a load which succeeded but could not be used can still name its
// loader, although this handler no longer holds a reference on it.
void ResCache::Loaded::Fail(const LoaderPtr& loader, const std::string& url,
                            const LoaderPtr& reported) const {
    GiveBack(loader);
    Report(false, nullptr, reported, url);
}

template <class T>
void ResCache::Loaded::KeepOn(engine::SceneObject* object, engine::Handle<T>& slot, bool isSuccess,
                              const LoadResult& result, const LoaderPtr& loader,
                              const std::string& url) {
    // A missing owner is handled like a failed load: nothing could hold the reference, so the slot
    // stays untouched and the callback hears of a failure.
    if (!isSuccess || !object) {
        Fail(loader, url);
        return;
    }
    ReportAsset(Keep(slot, result, object, loader), loader, url);
}

void ResCache::UISpriteLoaded::OnLoaded(const std::string& url, bool isSuccess,
                                        const LoadResult& result, const LoaderPtr& loader) {
    Begin();
    engine::UISprite* sprite = uiSprite.Get();
    // The indicator goes on every completion: a failed load would otherwise leave it
    // spinning on the widget for good.
    if (showLoading && sprite) {
        RemoveLoadingSprite(sprite);
    }
    // The widget is held by handle, so one destroyed during the load reads as null here and the
    // load counts as failed.
    if (!isSuccess || !sprite) {
        Fail(loader, url);
        return;
    }
    engine::Object* obj = result.Get();
    auto* tmpl = dynamic_cast<engine::ObjectTemplate*>(obj);
    // A result that is not a template is treated like a superseded request: the widget stays as it
    // is and the reference goes back. The report below is sent in either case, so receiving an
    // object does not prove that the widget shows it.
    ApplyUnlessDirty(isDirty || !tmpl, sprite, loader, [&] {
        sprite->SetAtlas(tmpl->GetComponent<engine::UIAtlas>());
        sprite->SetSpriteName(spriteName);
    });
    ReportAsset(obj, loader, url);
}

void ResCache::UISpriteLoaded::Reset() {
    Loaded::Reset();
    ClearFields(uiSprite, spriteName, showLoading);
}

void ResCache::UITextureLoaded::OnLoaded(const std::string& url, bool isSuccess,
                                         const LoadResult& result, const LoaderPtr& loader) {
    Begin();
    engine::UITexture* widget = uiTexture.Get();
    if (showLoading && widget) {
        RemoveLoadingSprite(widget);
    }
    if (!isSuccess || !widget) {
        Fail(loader, url);
        return;
    }
    engine::Object* obj = result.Get();
    // Once the load has succeeded and the widget exists, being superseded is the one case in which
    // the texture is not set. The callback is still told of the loaded object.
    ApplyUnlessDirty(isDirty, widget, loader,
                     [&] { widget->SetMainTexture(As<engine::Texture>(result)); });
    ReportAsset(obj, loader, url);
}

void ResCache::UITextureLoaded::Reset() {
    Loaded::Reset();
    ClearFields(uiTexture, showLoading);
}

void ResCache::SpriteLoaded::OnLoaded(const std::string& url, bool isSuccess,
                                      const LoadResult& result, const LoaderPtr& loader) {
    Begin();
    engine::SpriteRenderer* r = spriteRenderer.Get();
    if (!isSuccess || !r) {
        Fail(loader, url);
        return;
    }
    auto* tmpl = As<engine::ObjectTemplate>(result);
    MulSpriteAtlas* atlas = tmpl ? tmpl->GetComponent<MulSpriteAtlas>() : nullptr;
    // The sprite slot is not filled on this path, so SetSprite returns null for a superseded
    // request or a template without a MulSpriteAtlas, even though the load itself succeeded.
    if (isDirty || !atlas) {
        GiveBack(loader);
        ReportAsset(result.Get(), loader, url);
        return;
    }
    // The slot is filled for the caller and the report; the renderer is set up by the next call,
    // which looks the name up again. With a name no atlas has, the slot is null, the renderer
    // loses its sprite and material, and the reference is still bound.
    sprite = atlas->GetSprite(name);
    atlas->SetSprite(r, name, static_cast<SpriteOption>(option), sortingOrder, needZOff,
                     needZWrite);
    Bind(r, loader);
    ReportAsset(sprite.Get(), loader, url);
}

void ResCache::SpriteLoaded::Reset() {
    Loaded::Reset();
    // The sorting order goes back to 0, which is above MulSpriteAtlas::kMinSortingOrder and would
    // therefore be applied. Each request has to set it explicitly, as both sprite entry points do.
    ClearFields(spriteRenderer, name, option, sprite, sortingOrder, needZOff, needZWrite);
}

void ResCache::MulSpriteAtlasLoaded::OnLoaded(const std::string& url, bool isSuccess,
                                              const LoadResult& result, const LoaderPtr& loader) {
    Begin();
    engine::SceneObject* object = go.Get();
    auto* tmpl = isSuccess ? As<engine::ObjectTemplate>(result) : nullptr;
    if (!object || !tmpl) {
        // The reference is given back in both cases. After a successful load the callback still
        // sees the loader; after a failed one it sees null.
        Fail(loader, url, isSuccess ? loader : nullptr);
        return;
    }
    // A template without the component leaves the slot null, yet the reference stays bound to the
    // object until that object is destroyed.
    atlas = tmpl->GetComponent<MulSpriteAtlas>();
    Bind(object, loader);
    ReportAsset(atlas.Get(), loader, url);
}

void ResCache::MulSpriteAtlasLoaded::Reset() {
    Loaded::Reset();
    ClearFields(go, atlas);
}

void ResCache::SceneObjectLoaded::OnLoaded(const std::string& url, bool isSuccess,
                                           const LoadResult& result, const LoaderPtr& loader) {
    Begin();
    engine::SceneObject* p = parent.Get();
    auto* tmpl = isSuccess ? As<engine::ObjectTemplate>(result) : nullptr;
    // No template, or no parent to put the instance under: nothing would hold the
    // reference.
    if (!tmpl || (hasParent && !p)) {
        Fail(loader, url, isSuccess ? loader : nullptr);
        return;
    }
    engine::SceneObject* instance = tmpl->Instantiate();
    if (instance) {
        // Gives the instance the template's plain name, whatever Instantiate called it, so lookups
        // by name work.
        instance->SetName(tmpl->name());
    }
    go = instance;
    // AddChild also resets the local transform, takes over the parent's layer and activates the
    // object. An instance without a parent keeps what Instantiate gave it.
    if (hasParent) {
        AddChild(p, instance);
    }
    // This decides how long the template stays loaded. Bound to the parent, it outlives the
    // instance and is ready for the next one; bound to the instance, it is given back when that is
    // destroyed. A null instance gives it back at once.
    if (cacheOnParent) {
        Bind(p, loader);
    } else {
        Bind(instance, loader);
    }
    ReportAsset(instance, loader, url);
}

void ResCache::SceneObjectLoaded::Reset() {
    Loaded::Reset();
    ClearFields(go, parent, hasParent, cacheOnParent);
}

void ResCache::AnimationClipLoaded::OnLoaded(const std::string& url, bool isSuccess,
                                             const LoadResult& result, const LoaderPtr& loader) {
    Begin();
    if (!isSuccess) {
        Fail(loader, url);
        return;
    }
    auto* loadedClip = As<engine::AnimationClip>(result);
    // There are three outcomes for the reference. With a live Animation it is bound to that
    // component; without one, but with ignoreSceneObject set, it stays with the caller; otherwise
    // it is given back and the slot remains null.
    if (engine::Animation* a = anim.Get()) {
        clip = loadedClip;
        if (loadedClip) {
            a->AddClip(loadedClip, loadedClip->name());
        }
        Bind(a, loader);
    } else if (ignoreSceneObject && loadedClip) {
        // The caller keeps the reference (given back through the cached loader).
        clip = loadedClip;
    } else {
        GiveBack(loader);
    }
    ReportAsset(clip.Get(), loader, url);
}

void ResCache::AnimationClipLoaded::Reset() {
    Loaded::Reset();
    ClearFields(anim, clip, ignoreSceneObject);
}

void ResCache::AnimationClipsLoaded::OnLoaded(const std::string& url, bool isSuccess,
                                              const LoadResult& result, const LoaderPtr& loader) {
    (void)result;
    // The single `result` is unused because a group load keeps its objects in the loader's
    // ResultObject, which GroupAs reads.
    Begin();
    if (!isSuccess) {
        GiveBack(loader);
        clips.clear();
        ReportGroupFailure(allCallback, url);
        return;
    }
    // The reference stays with the caller.
    GroupAs(loader, clips);
    ReportGroup(allCallback, clips, loader, url);
}

void ResCache::AnimationClipsLoaded::Reset() {
    Loaded::Reset();
    ClearFields(clips, allCallback);
}

void ResCache::AnimatorControllerLoaded::OnLoaded(const std::string& url, bool isSuccess,
                                                  const LoadResult& result,
                                                  const LoaderPtr& loader) {
    Begin();
    engine::Animator* a = animator.Get();
    if (!isSuccess || !a) {
        Fail(loader, url);
        return;
    }
    auto* controller = As<engine::RuntimeAnimatorController>(result);
    // The slot is filled only when the controller is applied, so SetAnimatorController returns
    // null for a superseded request, while the callback below still receives the loaded object.
    ApplyUnlessDirty(isDirty, a, loader, [&] {
        animatorController = controller;
        a->SetRuntimeAnimatorController(controller);
    });
    ReportAsset(result.Get(), loader, url);
}

void ResCache::AnimatorControllerLoaded::Reset() {
    Loaded::Reset();
    ClearFields(animator, animatorController);
}

void ResCache::PostprocessingLoaded::OnLoaded(const std::string& url, bool isSuccess,
                                              const LoadResult& result, const LoaderPtr& loader) {
    Begin();
    engine::SceneObject* p = parent.Get();
    // The parent must already carry a Volume; none is added here, and without one the load counts
    // as failed. The reference is bound to the parent object and not to the volume.
    engine::Volume* volume = p ? p->GetComponent<engine::Volume>() : nullptr;
    if (!isSuccess || !volume) {
        Fail(loader, url);
        return;
    }
    ApplyUnlessDirty(isDirty, p, loader,
                     [&] { volume->SetSharedProfile(As<engine::VolumeProfile>(result)); });
    ReportAsset(result.Get(), loader, url);
}

void ResCache::PostprocessingLoaded::Reset() {
    Loaded::Reset();
    ClearFields(parent);
}

engine::Object* ResCache::MaterialLoaded::GetOwner() const {
    // The widget comes before the renderer. `go` is not considered, so a request made for a scene
    // object alone has no owner here.
    if (engine::UIWidget* w = uiWidget.Get()) {
        return w;
    }
    return renderer.Get();
}

void ResCache::MaterialLoaded::OnLoaded(const std::string& url, bool isSuccess,
                                        const LoadResult& result, const LoaderPtr& loader) {
    (void)url;
    Begin();
    // Emptied first, so each early exit below leaves null for the method that reads the slot. The
    // handler reports nothing: its requests are immediate and carry no callback.
    material = {};
    engine::SceneObject* object = go.Get();
    engine::UIWidget* widget = uiWidget.Get();
    engine::Renderer* r = renderer.Get();
    auto* source = isSuccess ? As<engine::Material>(result) : nullptr;
    const bool targetExists = object || widget || r;
    // A superseded request only counts for a widget or renderer (the owners).
    if (!source || !targetExists || (!object && isDirty)) {
        GiveBack(loader);
        return;
    }
    // The target gets its own copy, so changing its colour or parameters does not alter the loaded
    // asset or other users of it. The loader reference is still needed and is bound to the target
    // below.
    engine::Material* copy = engine::NewObject<engine::Material>(*source);
    material = copy;
    // A scene object takes precedence and only receives the reference. The copy is not put on
    // anything; LoadInstanceMaterial hands it to its caller to use.
    if (object) {
        Bind(object, loader);
    } else if (widget) {
        widget->SetMaterial(copy);
        Bind(widget, loader);
    } else {
        r->SetMaterial(copy);
        Bind(r, loader);
    }
}

void ResCache::MaterialLoaded::Reset() {
    Loaded::Reset();
    ClearFields(uiWidget, renderer, go, material);
}

void ResCache::SceneDataLoaded::OnLoaded(const std::string& url, bool isSuccess,
                                         const LoadResult& result, const LoaderPtr& loader) {
    (void)url;
    Begin();
    engine::SceneObject* object = go.Get();
    engine::Object* data = isSuccess ? result.Get() : nullptr;
    // SceneDataType and SetupLightmap are both set from elsewhere. If either is missing, or the
    // asset is of another kind, the reference is given back and the scene is left unchanged.
    const bool isSceneData =
        data && SceneDataType && data->GetType().IsAssignableTo(*SceneDataType);
    if (!object || !isSceneData || !SetupLightmap) {
        GiveBack(loader);
        return;
    }
    SetupLightmap(object, data);
    Bind(object, loader);
}

void ResCache::SceneDataLoaded::Reset() {
    Loaded::Reset();
    ClearFields(go);
}

void ResCache::RenderTextureLoaded::OnLoaded(const std::string& url, bool isSuccess,
                                             const LoadResult& result, const LoaderPtr& loader) {
    (void)url;
    Begin();
    engine::SceneObject* object = go.Get();
    if (!isSuccess || !object) {
        GiveBack(loader);
        return;
    }
    // The returned pointer is dropped because LoadRenderTexture reads the slot. As with materials,
    // no callback is run.
    Keep(texture, result, object, loader);
}

void ResCache::RenderTextureLoaded::Reset() {
    Loaded::Reset();
    ClearFields(go, texture);
}

void ResCache::CubemapLoaded::OnLoaded(const std::string& url, bool isSuccess,
                                       const LoadResult& result, const LoaderPtr& loader) {
    Begin();
    engine::SceneObject* object = go.Get();
    if (!isSuccess || !object) {
        Fail(loader, url);
        return;
    }
    auto* cube = As<engine::Cubemap>(result);
    // Being superseded matters only when the cubemap is to become the reflection. A plain
    // LoadCubemap has `set` false, so it keeps its result even if the handler is dirty.
    ApplyUnlessDirty(set && isDirty, object, loader, [&] {
        texture = cube;
        if (set) {
            // Both values are needed: the mode selects the custom source and the handle names it.
            // They are global settings, while the loader reference follows `go`.
            engine::RenderSettings::defaultReflectionMode = engine::DefaultReflectionMode::Custom;
            engine::RenderSettings::customReflection = engine::Handle<engine::Texture>(cube);
        }
    });
    ReportAsset(cube, loader, url);
}

void ResCache::CubemapLoaded::Reset() {
    Loaded::Reset();
    ClearFields(go, texture, set);
}

void ResCache::TextureLoaded::OnLoaded(const std::string& url, bool isSuccess,
                                       const LoadResult& result, const LoaderPtr& loader) {
    Begin();
    KeepOn(go.Get(), texture, isSuccess, result, loader, url);
}

void ResCache::TextureLoaded::Reset() {
    Loaded::Reset();
    ClearFields(go, texture);
}

void ResCache::MeshesLoaded::OnLoaded(const std::string& url, bool isSuccess,
                                      const LoadResult& result, const LoaderPtr& loader) {
    (void)result;
    Begin();
    engine::SceneObject* object = go.Get();
    // Emptied before the test, so LoadMeshes returns an empty list after a failure.
    meshes.clear();
    if (!isSuccess || !object) {
        GiveBack(loader);
        ReportGroupFailure(allCallback, url);
        return;
    }
    GroupAs(loader, meshes);
    Bind(object, loader);
    ReportGroup(allCallback, meshes, loader, url);
}

void ResCache::MeshesLoaded::Reset() {
    Loaded::Reset();
    ClearFields(go, meshes, allCallback);
}

void ResCache::ShaderVariantsLoaded::OnLoaded(const std::string& url, bool isSuccess,
                                              const LoadResult& result, const LoaderPtr& loader) {
    Begin();
    KeepOn(go.Get(), svc, isSuccess, result, loader, url);
}

void ResCache::ShaderVariantsLoaded::Reset() {
    Loaded::Reset();
    ClearFields(go, svc);
}

void ResCache::AudioClipLoaded::OnLoaded(const std::string& url, bool isSuccess,
                                         const LoadResult& result, const LoaderPtr& loader) {
    Begin();
    if (!isSuccess) {
        Fail(loader, url);
        return;
    }
    // The reference stays with the caller.
    audioClip = As<engine::AudioClip>(result);
    ReportAsset(audioClip.Get(), loader, url);
}

void ResCache::AudioClipLoaded::Reset() {
    Loaded::Reset();
    ClearFields(audioClip);
}

// ---------------------------------------------------------------- requests

bool ResCache::IsDownloadEnabled() {
    // With the test switch off the answer is always true, and DownloadEnabled is ignored. It
    // counts only while the switch is on.
    return !DownloadSwitchTest || DownloadEnabled;
}

void ResCache::FailNow(const std::shared_ptr<Loaded>& handler) {
    // A copy, because OnLoaded takes the url by reference and it must not point into the handler,
    // whose path may change during the call.
    const std::string url = handler->path;
    handler->OnLoaded(url, false, {}, nullptr);
    if (handler->autoReturn) {
        AbstractLoaded::ReturnLoaded(handler);
    }
}

void ResCache::Request(const std::shared_ptr<Loaded>& handler, const engine::TypeInfo& type,
                       LoaderMode mode) {
    // A path without a loader (empty) fails the handler at once, like any failed load.
    ResManager::LoadAsset(handler->path, type, handler, mode);
}

void ResCache::RequestAll(const std::shared_ptr<Loaded>& handler, const engine::TypeInfo& type,
                          LoaderMode mode) {
    // Differs from Request in that the handler gets a group, which it reads from the loader and
    // not from the single result.
    ResManager::LoadAllAssets(handler->path, type, handler, true, mode);
}

void ResCache::Finish(const std::shared_ptr<Loaded>& handler) {
    // Nothing to do when the handler already returns itself; a second return would put the same
    // handler in the pool twice.
    if (handler->autoReturn) {
        return;
    }
    if (handler->completed) {
        AbstractLoaded::ReturnLoaded(handler);
    } else {
        // Still in a loader's list: returning it now would let a later request reuse it
        // while that loader still means to call it.
        handler->autoReturn = true;
    }
}

// ---------------------------------------------------------------- UI widgets

void ResCache::SetUISprite(engine::UISprite* uiSprite, const std::string& path,
                           const std::string& spriteName) {
    // No result is read afterwards, so the handler may return itself as soon as it is done. The
    // target fields must be filled before Request, because an immediate load calls OnLoaded inside
    // that call.
    auto h = Take<UISpriteLoaded>(path, true);
    h->uiSprite = uiSprite;
    h->spriteName = spriteName;
    Request(h, engine::ObjectTemplate::StaticType(), LoaderMode::Sync);
}

void ResCache::SetUISpriteAsync(engine::UISprite* uiSprite, const std::string& path,
                                const std::string& spriteName, LoadDelegate callback,
                                bool showLoading, int depth, float offsetX, float offsetY,
                                float scale, bool downloadAsGroup) {
    (void)downloadAsGroup;
    // The indicator is added before the request. Should the handler run inside Request, it finds
    // the indicator and removes it; added afterwards, it would stay on the widget.
    if (showLoading) {
        AddLoadingSprite(uiSprite, depth, offsetX, offsetY, scale);
    }
    auto h = Take<UISpriteLoaded>(path, true, std::move(callback));
    h->uiSprite = uiSprite;
    h->spriteName = spriteName;
    h->showLoading = showLoading;
    Request(h, engine::ObjectTemplate::StaticType(), LoaderMode::Async);
}

void ResCache::SetUITexture(engine::UITexture* uiTexture, const std::string& path) {
    auto h = Take<UITextureLoaded>(path, true);
    h->uiTexture = uiTexture;
    Request(h, engine::Texture::StaticType(), LoaderMode::Sync);
}

void ResCache::SetUITextureAsync(engine::UITexture* uiTexture, const std::string& path,
                                 LoadDelegate callback, bool showLoading, int depth, float offsetX,
                                 float offsetY, float scale, bool downloadAsGroup) {
    (void)downloadAsGroup;
    // Same order as for sprites: the indicator has to exist before the handler can run.
    if (showLoading) {
        AddLoadingSprite(uiTexture, depth, offsetX, offsetY, scale);
    }
    auto h = Take<UITextureLoaded>(path, true, std::move(callback));
    h->uiTexture = uiTexture;
    h->showLoading = showLoading;
    Request(h, engine::Texture::StaticType(), LoaderMode::Async);
}

// ---------------------------------------------------------------- sprites in the world

engine::Sprite* ResCache::SetSprite(engine::SpriteRenderer* spriteRenderer, const std::string& path,
                                    const std::string& name, int option, int sortingOrder,
                                    bool needZOff, bool needZWrite) {
    // Not returned automatically, because the sprite slot is read after the request.
    auto h = Take<SpriteLoaded>(path, false);
    h->spriteRenderer = spriteRenderer;
    h->name = name;
    h->option = option;
    h->sortingOrder = sortingOrder;
    h->needZOff = needZOff;
    h->needZWrite = needZWrite;
    Request(h, engine::ObjectTemplate::StaticType(), LoaderMode::Sync);
    // Read before Finish, which may return the handler and so free its slot for another request.
    // The same order holds in each method here that returns a loaded value.
    engine::Sprite* sprite = h->sprite.Get();
    Finish(h);
    return sprite;
}

void ResCache::SetSpriteAsync(engine::SpriteRenderer* spriteRenderer, const std::string& path,
                              const std::string& name, int option, LoadDelegate callback,
                              bool downloadAsGroup, int sortingOrder, bool needZOff,
                              bool needZWrite) {
    (void)downloadAsGroup;
    auto h = Take<SpriteLoaded>(path, true, std::move(callback));
    h->spriteRenderer = spriteRenderer;
    h->name = name;
    h->option = option;
    h->sortingOrder = sortingOrder;
    h->needZOff = needZOff;
    h->needZWrite = needZWrite;
    Request(h, engine::ObjectTemplate::StaticType(), LoaderMode::Async);
}

MulSpriteAtlas* ResCache::GetMulSpriteAtlas(engine::SceneObject* go, const std::string& path) {
    auto h = Take<MulSpriteAtlasLoaded>(path, false);
    // `go` only holds the reference: the atlas component belongs to the loaded template and stays
    // usable while `go` lives.
    h->go = go;
    Request(h, engine::ObjectTemplate::StaticType(), LoaderMode::Sync);
    MulSpriteAtlas* atlas = h->atlas.Get();
    Finish(h);
    return atlas;
}

void ResCache::GetMulSpriteAtlasAsync(engine::SceneObject* go, const std::string& path,
                                      LoadDelegate callback, bool downloadAsGroup) {
    (void)downloadAsGroup;
    auto h = Take<MulSpriteAtlasLoaded>(path, true, std::move(callback));
    h->go = go;
    Request(h, engine::ObjectTemplate::StaticType(), LoaderMode::Async);
}

// ---------------------------------------------------------------- scene objects

engine::SceneObject* ResCache::LoadInstanceSceneObject(const std::string& path) {
    auto h = Take<SceneObjectLoaded>(path, false);
    // No parent is set, so the instance itself holds the reference and destroying it lets the
    // template go.
    Request(h, engine::ObjectTemplate::StaticType(), LoaderMode::Sync);
    engine::SceneObject* go = h->go.Get();
    Finish(h);
    return go;
}

engine::SceneObject* ResCache::AddSceneObject(engine::SceneObject* parent,
                                              const std::string& path) {
    QOVUtils::StartStopwatch(false);
    auto h = Take<SceneObjectLoaded>(path, false);
    h->parent = parent;
    // Kept apart from the handle, because a parent that was null or has been destroyed reads the
    // same as no parent. With this flag such a load fails and no stray instance is left without a
    // parent.
    h->hasParent = true;
    Request(h, engine::ObjectTemplate::StaticType(), LoaderMode::Sync);
    engine::SceneObject* go = h->go.Get();
    Finish(h);
    QOVUtils::StopStopwatch("goPath:" + path, false);
    return go;
}

void ResCache::AddSceneObjectAsync0(engine::SceneObject* parent, const std::string& path,
                                    LoadDelegate callback) {
    auto h = Take<SceneObjectLoaded>(path, true, std::move(callback));
    h->parent = parent;
    h->hasParent = true;
    Request(h, engine::ObjectTemplate::StaticType(), LoaderMode::Async);
}

engine::SceneObject* ResCache::CacheSceneObject(engine::SceneObject* parent,
                                                const std::string& path) {
    auto h = Take<SceneObjectLoaded>(path, false);
    h->parent = parent;
    h->hasParent = true;
    // The parent holds the template, so children can be destroyed and created again without giving
    // it up. If a later call gets the same loader, its extra reference is dropped, leaving one per
    // parent.
    h->cacheOnParent = true;
    Request(h, engine::ObjectTemplate::StaticType(), LoaderMode::Sync);
    engine::SceneObject* go = h->go.Get();
    Finish(h);
    return go;
}

void ResCache::CacheSceneObjectAsync(engine::SceneObject* parent, const std::string& path,
                                     LoadDelegate callback) {
    auto h = Take<SceneObjectLoaded>(path, true, std::move(callback));
    h->parent = parent;
    h->hasParent = true;
    h->cacheOnParent = true;
    Request(h, engine::ObjectTemplate::StaticType(), LoaderMode::Async);
}

// ---------------------------------------------------------------- animation

engine::AnimationClip* ResCache::AddAnimationClip(engine::Animation* anim,
                                                  const std::string& path) {
    auto h = Take<AnimationClipLoaded>(path, false);
    h->anim = anim;
    Request(h, engine::AnimationClip::StaticType(), LoaderMode::Sync);
    // Null when the load failed or `anim` no longer exists; in both cases the reference has
    // already been given back.
    engine::AnimationClip* clip = h->clip.Get();
    Finish(h);
    return clip;
}

void ResCache::AddAnimationClipAsync0(engine::Animation* anim, const std::string& path,
                                      LoadDelegate callback) {
    auto h = Take<AnimationClipLoaded>(path, true, std::move(callback));
    h->anim = anim;
    Request(h, engine::AnimationClip::StaticType(), LoaderMode::Async);
}

engine::AnimationClip* ResCache::LoadAnimationClip(const std::string& path) {
    auto h = Take<AnimationClipLoaded>(path, false);
    // Without this flag a missing Animation would make the handler give the clip back. With it,
    // the caller owns the reference after a successful load and has to give it back.
    h->ignoreSceneObject = true;
    Request(h, engine::AnimationClip::StaticType(), LoaderMode::Sync);
    engine::AnimationClip* clip = h->clip.Get();
    Finish(h);
    return clip;
}

std::vector<engine::AnimationClip*> ResCache::LoadAnimationClips(const std::string& path) {
    auto h = Take<AnimationClipsLoaded>(path, false);
    RequestAll(h, engine::AnimationClip::StaticType(), LoaderMode::Sync);
    // Copied, not referenced, because Reset empties the handler's list once it is returned. The
    // caller also owns the loader reference, as for a single clip.
    std::vector<engine::AnimationClip*> clips = h->clips;
    Finish(h);
    return clips;
}

void ResCache::LoadAnimationClipsAsync(const std::string& path, LoadAllDelegate callback) {
    auto h = Take<AnimationClipsLoaded>(path, true);
    h->allCallback = std::move(callback);
    RequestAll(h, engine::AnimationClip::StaticType(), LoaderMode::Async);
}

engine::RuntimeAnimatorController* ResCache::SetAnimatorController(engine::Animator* animator,
                                                                   const std::string& path) {
    auto h = Take<AnimatorControllerLoaded>(path, false);
    h->animator = animator;
    Request(h, engine::RuntimeAnimatorController::StaticType(), LoaderMode::Sync);
    engine::RuntimeAnimatorController* c = h->animatorController.Get();
    Finish(h);
    return c;
}

void ResCache::SetAnimatorControllerAsync(engine::Animator* animator, const std::string& path,
                                          LoadDelegate callback) {
    // Immediate mode: the callback runs before this returns.
    auto h = Take<AnimatorControllerLoaded>(path, true, std::move(callback));
    h->animator = animator;
    Request(h, engine::RuntimeAnimatorController::StaticType(), LoaderMode::Sync);
}

// ---------------------------------------------------------------- rendering

void ResCache::AddPostProcessing(engine::SceneObject* parent, const std::string& path) {
    auto h = Take<PostprocessingLoaded>(path, true);
    h->parent = parent;
    Request(h, engine::VolumeProfile::StaticType(), LoaderMode::Sync);
}

void ResCache::AddPostProcessingAsync(engine::SceneObject* parent, const std::string& path,
                                      LoadDelegate callback) {
    auto h = Take<PostprocessingLoaded>(path, true, std::move(callback));
    h->parent = parent;
    Request(h, engine::VolumeProfile::StaticType(), LoaderMode::Async);
}

engine::Material* ResCache::SetMaterial(engine::UIWidget* uiWidget, const std::string& path) {
    auto h = Take<MaterialLoaded>(path, false);
    h->uiWidget = uiWidget;
    Request(h, engine::Material::StaticType(), LoaderMode::Sync);
    // This is the widget's own copy, so it can be changed without touching the loaded material. It
    // is null if the load failed, the widget is gone or the request was superseded.
    engine::Material* m = h->material.Get();
    Finish(h);
    return m;
}

engine::Material* ResCache::SetMaterial(engine::Renderer* renderer, const std::string& path) {
    auto h = Take<MaterialLoaded>(path, false);
    h->renderer = renderer;
    Request(h, engine::Material::StaticType(), LoaderMode::Sync);
    engine::Material* m = h->material.Get();
    Finish(h);
    return m;
}

engine::Material* ResCache::LoadInstanceMaterial(engine::SceneObject* go, const std::string& path) {
    auto h = Take<MaterialLoaded>(path, false);
    // With only a scene object as target, the copy is handed out without being assigned to a
    // renderer, and the reference lives as long as `go`.
    h->go = go;
    Request(h, engine::Material::StaticType(), LoaderMode::Sync);
    engine::Material* m = h->material.Get();
    Finish(h);
    return m;
}

void ResCache::SetSceneData(engine::SceneObject* go, const std::string& path) {
    auto h = Take<SceneDataLoaded>(path, true);
    h->go = go;
    // The type is needed to make the request, so without it there is nothing to load. FailNow runs
    // the handler's normal failure path and returns it, which keeps it from leaking out of the
    // pool.
    if (!SceneDataType) {
        FailNow(h);  // no such asset kind here
        return;
    }
    Request(h, *SceneDataType, LoaderMode::Sync);
}

engine::RenderTexture* ResCache::LoadRenderTexture(engine::SceneObject* go,
                                                   const std::string& path) {
    auto h = Take<RenderTextureLoaded>(path, false);
    h->go = go;
    Request(h, engine::RenderTexture::StaticType(), LoaderMode::Sync);
    engine::RenderTexture* t = h->texture.Get();
    Finish(h);
    return t;
}

engine::Cubemap* ResCache::LoadCubemap(engine::SceneObject* go, const std::string& path) {
    auto h = Take<CubemapLoaded>(path, false);
    h->go = go;
    // `set` stays false, so the global reflection settings are not touched.
    Request(h, engine::Cubemap::StaticType(), LoaderMode::Sync);
    engine::Cubemap* t = h->texture.Get();
    Finish(h);
    return t;
}

void ResCache::SetCubemapAsync(engine::SceneObject* go, const std::string& path,
                               LoadDelegate callback) {
    auto h = Take<CubemapLoaded>(path, true, std::move(callback));
    h->go = go;
    // Makes the handler replace the global reflection when the load ends, unless the request has
    // been superseded by then.
    h->set = true;
    Request(h, engine::Cubemap::StaticType(), LoaderMode::Async);
}

engine::Texture* ResCache::LoadTexture(engine::SceneObject* go, const std::string& path) {
    auto h = Take<TextureLoaded>(path, false);
    h->go = go;
    Request(h, engine::Texture::StaticType(), LoaderMode::Sync);
    engine::Texture* t = h->texture.Get();
    Finish(h);
    return t;
}

void ResCache::LoadTextureAsync(engine::SceneObject* go, const std::string& path,
                                LoadDelegate callback) {
    auto h = Take<TextureLoaded>(path, true, std::move(callback));
    h->go = go;
    Request(h, engine::Texture::StaticType(), LoaderMode::Async);
}

std::vector<engine::Mesh*> ResCache::LoadMeshes(engine::SceneObject* go, const std::string& path) {
    auto h = Take<MeshesLoaded>(path, false);
    h->go = go;
    RequestAll(h, engine::Mesh::StaticType(), LoaderMode::Sync);
    // The pointers are copied out before Finish. They stay good as long as `go` holds the loader,
    // so they should not be kept beyond its life.
    std::vector<engine::Mesh*> meshes = h->meshes;
    Finish(h);
    return meshes;
}

void ResCache::LoadMeshesAsync(engine::SceneObject* go, const std::string& path,
                               LoadAllDelegate callback) {
    // Immediate mode: the callback runs before this returns.
    auto h = Take<MeshesLoaded>(path, true);
    h->go = go;
    h->allCallback = std::move(callback);
    RequestAll(h, engine::Mesh::StaticType(), LoaderMode::Sync);
}

engine::ShaderVariantCollection* ResCache::LoadShaderVariants(engine::SceneObject* go,
                                                              const std::string& path) {
    auto h = Take<ShaderVariantsLoaded>(path, false);
    h->go = go;
    Request(h, engine::ShaderVariantCollection::StaticType(), LoaderMode::Sync);
    engine::ShaderVariantCollection* s = h->svc.Get();
    Finish(h);
    return s;
}

void ResCache::LoadShaderVariantsAsync(engine::SceneObject* go, const std::string& path,
                                       LoadDelegate callback) {
    auto h = Take<ShaderVariantsLoaded>(path, true, std::move(callback));
    h->go = go;
    Request(h, engine::ShaderVariantCollection::StaticType(), LoaderMode::Async);
}

// ---------------------------------------------------------------- audio

engine::AudioClip* ResCache::LoadAudioClip(const std::string& path) {
    // There is no owner object here: after a successful load the reference belongs to the caller,
    // who must give it back.
    auto h = Take<AudioClipLoaded>(path, false);
    Request(h, engine::AudioClip::StaticType(), LoaderMode::Sync);
    engine::AudioClip* c = h->audioClip.Get();
    Finish(h);
    return c;
}

void ResCache::LoadAudioClipAsync(const std::string& path, LoadDelegate callback) {
    auto h = Take<AudioClipLoaded>(path, true, std::move(callback));
    Request(h, engine::AudioClip::StaticType(), LoaderMode::Async);
}

// ---------------------------------------------------------------- without loads

void ResCache::AddLoadingSprite(engine::UIWidget* widget, int depth, float offsetX, float offsetY,
                                float scale) {
    // The search keeps repeated requests from stacking indicators: two asynchronous loads on one
    // widget show one, and the first to finish removes it.
    if (!widget || widget->IsDestroyPending() || FindLoadingSprite(widget)) {
        return;
    }
    // Comes from the built-in resources, so showing it needs no bundle and no loader reference.
    auto* tmpl = LoadDefaultAsset<engine::ObjectTemplate>(kLoadingTemplatePath);
    if (!tmpl) {
        return;
    }
    engine::SceneObject* go = engine::UITools::AddChild(widget->sceneObject(), tmpl);
    if (!go) {
        return;
    }
    go->SetName(kLoadingSpriteName);
    const engine::Vector2 centre = PivotToCentre(*widget);
    const float z = widget->transform()->localPosition().z;
    // The indicator is centred whatever the widget's pivot. For a 100 by 40 widget with a top-left
    // pivot and offsets (5, 0), x and y become 55 and -20.
    go->transform()->SetLocalPosition({centre.x + offsetX, centre.y + offsetY, z});
    go->transform()->SetLocalScale({scale, scale, 1.0f});
    if (auto* sprite = go->GetComponent<engine::UISprite>()) {
        // Zero means just above the widget: with a widget depth of 7 it gives 8, while a passed
        // depth of 3 is used as it is.
        sprite->SetDepth(depth == 0 ? widget->depth() + 1 : depth);
    }
}

engine::SceneObject* ResCache::FindLoadingSprite(engine::UIWidget* widget) {
    engine::SceneObject* so = widget ? widget->sceneObject() : nullptr;
    if (!so || widget->IsDestroyed()) {
        return nullptr;
    }
    for (engine::SceneObject* child : so->children()) {
        // Matched by name among direct children only, so no other child should use this name. One
        // already marked for destruction is skipped, which lets a new indicator be added while the
        // old one is still going away.
        if (!child->IsDestroyPending() && child->name() == kLoadingSpriteName) {
            return child;
        }
    }
    return nullptr;
}

void ResCache::RemoveLoadingSprite(engine::UIWidget* widget) {
    if (engine::SceneObject* indicator = FindLoadingSprite(widget)) {
        engine::Object::Destroy(indicator);
    }
}

engine::SceneObject* ResCache::AddChild(engine::SceneObject* parent, engine::SceneObject* go,
                                        int layer) {
    if (!go || go->IsDestroyed()) {
        return go;
    }
    if (parent && !parent->IsDestroyed()) {
        // -1 copies the parent's layer and 0 to 31 is used directly; other values, such as 40,
        // leave the object's own layer. Without a live parent the layer is not touched at all.
        if (layer == -1) {
            go->layer = parent->layer;
        } else if (layer >= 0 && layer <= 31) {
            go->layer = layer;
        }
        go->SetParent(parent);
    }
    engine::Transform* t = go->transform();
    // Done after parenting, so the zero position and unit scale are relative to the new parent. It
    // also happens when there is no parent.
    t->SetLocalPosition({0.0f, 0.0f, 0.0f});
    t->SetLocalRotation(engine::Quaternion::identity());
    t->SetLocalScale({1.0f, 1.0f, 1.0f});
    go->SetActive(true);
    return go;
}

engine::Object* ResCache::LoadDefaultAsset(const std::string& path, const engine::TypeInfo& type) {
    // Grouped by type first, so one path asked for as two types gives two separate entries.
    auto& byPath = _defaultRes[&type];
    auto it = byPath.find(path);
    if (it == byPath.end()) {
        // Whatever the load returns is stored, null included, so a path that failed is not tried
        // again until Reset empties the cache.
        it = byPath.emplace(path, engine::Assets::LoadBuiltin(path, type)).first;
    }
    return it->second.Get();
}

void ResCache::ClearLightmaps() {
    // The probes are cleared along with the maps, so no lighting of the former scene remains mixed
    // with the next one.
    engine::LightmapSettings::lightmaps.clear();
    engine::LightmapSettings::lightProbes = {};
}

void ResCache::SetLightProbes(engine::LightProbes* lightProbes) {
    engine::LightmapSettings::lightProbes = lightProbes;
}

void ResCache::SetLightBaking(engine::Light* light) {
    if (!light || light->IsDestroyed()) {
        return;
    }
    engine::LightBakingOutput& out = light->bakingOutput;
    // Writes by hand the state of a baked mixed light. Index and channel are fixed at 0, so all
    // lights passed here share the same values.
    out.lightmapBakeType = engine::LightmapBakeType::Mixed;
    out.mixedLightingMode = engine::MixedLightingMode::Shadowmask;
    out.probeOcclusionLightIndex = 0;
    out.occlusionMaskChannel = 0;
    out.isBaked = true;
}

bool ResCache::IsSceneUseShadowmask() {
    for (const engine::LightmapData& data : engine::LightmapSettings::lightmaps) {
        // One map with a shadow mask is enough for the answer to be true; with no maps at all it
        // is false.
        if (data.shadowMask) {
            return true;
        }
    }
    return false;
}

void ResCache::PrintAllLoadeds() {
    struct Row {
        std::type_index type;
        const char* name;
    };
    // The counts are looked up by type, so a new handler class appears in the output only once it
    // has a row here.
    static const Row rows[] = {
        {typeid(UISpriteLoaded), "UISpriteLoaded"},
        {typeid(UITextureLoaded), "UITextureLoaded"},
        {typeid(SpriteLoaded), "SpriteLoaded"},
        {typeid(MulSpriteAtlasLoaded), "MulSpriteAtlasLoaded"},
        {typeid(SceneObjectLoaded), "SceneObjectLoaded"},
        {typeid(AnimationClipLoaded), "AnimationClipLoaded"},
        {typeid(AnimationClipsLoaded), "AnimationClipsLoaded"},
        {typeid(AnimatorControllerLoaded), "AnimatorControllerLoaded"},
        {typeid(PostprocessingLoaded), "PostprocessingLoaded"},
        {typeid(MaterialLoaded), "MaterialLoaded"},
        {typeid(SceneDataLoaded), "SceneDataLoaded"},
        {typeid(RenderTextureLoaded), "RenderTextureLoaded"},
        {typeid(CubemapLoaded), "CubemapLoaded"},
        {typeid(TextureLoaded), "TextureLoaded"},
        {typeid(MeshesLoaded), "MeshesLoaded"},
        {typeid(ShaderVariantsLoaded), "ShaderVariantsLoaded"},
        {typeid(AudioClipLoaded), "AudioClipLoaded"},
    };
    std::string pooled = "all loadeds:";
    std::string made = "all news:";
    // Two figures per class: handlers lying free in the pool, and handlers created so far. If the
    // second keeps growing while the first stays low, handlers are not coming back.
    for (const Row& r : rows) {
        pooled +=
            "\n" + std::string(r.name) + ":" + std::to_string(AbstractLoaded::FreeCount(r.type));
        made +=
            "\n" + std::string(r.name) + ":" + std::to_string(AbstractLoaded::CreatedCount(r.type));
    }
    engine::Logger::Log(pooled);
    engine::Logger::Log(made);
}

void ResCache::InstallToolkitHooks() {
    // Widgets keep their loaders in the static registry, so without this hook their references
    // would remain after the widgets are gone.
    engine::UIHooks::widgetDestroyed = &ReleaseOnDestroy::OnDestroyUIWidget;
    engine::UIHooks::contentSetDirectly = &ResCache::OnContentSetDirectly;
}

void ResCache::OnContentSetDirectly(engine::UIWidget* widget, engine::UIContentKind kind) {
    // Only handlers of the class that sets this kind of content are marked. Setting a sprite name
    // by hand therefore cancels the effect of a pending sprite load, but not of a pending material
    // load on the same widget.
    switch (kind) {
        case engine::UIContentKind::SpriteName:
            AbstractLoader::SetLoadedDirty(widget, typeid(UISpriteLoaded));
            break;
        case engine::UIContentKind::MainTexture:
            AbstractLoader::SetLoadedDirty(widget, typeid(UITextureLoaded));
            break;
        case engine::UIContentKind::Material:
            AbstractLoader::SetLoadedDirty(widget, typeid(MaterialLoaded));
            break;
    }
}

void ResCache::Reset() {
    // Together these make IsDownloadEnabled true again, whatever state the previous run left
    // behind.
    DownloadEnabled = true;
    DownloadSwitchTest = false;
    // Built-in resources belong to the runtime that loaded them.
    _defaultRes.clear();
}

}  // namespace qov
