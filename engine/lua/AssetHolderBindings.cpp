/*
 * Declares the script classes for rendering, animation and audio components and for the assets
 * they hold. EngineBindings::Register calls it after the object and asset bindings, which declare
 * the bases named here: Asset, Texture, Component and Behaviour. Within the function, too, a base
 * comes before its derived class, as Renderer does before MeshRenderer, and a new class should
 * keep to that order.
 */
#include "engine/lua/AssetHolderBindings.h"

#include <string>

#include "engine/anim/Animation.h"
#include "engine/anim/Animator.h"
#include "engine/assets/Cubemap.h"
#include "engine/assets/RenderTexture.h"
#include "engine/assets/ShaderVariantCollection.h"
#include "engine/audio/AudioSource.h"
#include "engine/lua/LuaBinder.h"
#include "engine/render/Light.h"
#include "engine/render/LightmapSettings.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/Renderer.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/render/Volume.h"

namespace engine {

void AssetHolderBindings::Register(LuaBinder& b) {
    // Nothing is added beyond the base: width and height are bound on Texture.
    b.BeginClass<RenderTexture, Texture>("RenderTexture").EndClass();
    b.BeginClass<Cubemap, Texture>("Cubemap").EndClass();
    b.BeginClass<ShaderVariantCollection, Asset>("ShaderVariantCollection")
        .Property("variantCount", &ShaderVariantCollection::variantCount)
        .Property("isWarmedUp", &ShaderVariantCollection::isWarmedUp)
        .Method("WarmUp", &ShaderVariantCollection::WarmUp)
        .EndClass();
    b.BeginClass<AnimationClip, Asset>("AnimationClip")
        .Property("length", &AnimationClip::length)
        .Property("frameRate", &AnimationClip::frameRate)
        .Property("legacy", &AnimationClip::legacy)
        .EndClass();
    b.BeginClass<RuntimeAnimatorController, Asset>("RuntimeAnimatorController").EndClass();
    b.BeginClass<VolumeProfile, Asset>("VolumeProfile").EndClass();
    b.BeginClass<LightProbes, Asset>("LightProbes")
        .Property("count", &LightProbes::count)
        .EndClass();

    b.BeginClass<Renderer, Behaviour>("Renderer")
        .Property("sharedMaterial", &Renderer::sharedMaterial, &Renderer::SetSharedMaterial)
        .Property("material", &Renderer::material, &Renderer::SetMaterial)
        .Property("sortingOrder", &Renderer::sortingOrder)
        .EndClass();
    b.BeginClass<MeshRenderer, Renderer>("MeshRenderer").EndClass();
    // Bound as a Behaviour and not as a Renderer, so it declares its own sharedMaterial and
    // sortingOrder.
    b.BeginClass<SpriteRenderer, Behaviour>("SpriteRenderer")
        .Property("sprite", &SpriteRenderer::sprite, &SpriteRenderer::SetSprite)
        .Property("sharedMaterial", &SpriteRenderer::sharedMaterial,
                  &SpriteRenderer::SetSharedMaterial)
        .Property("sortingOrder", &SpriteRenderer::sortingOrder)
        .EndClass();
    // Its base is Component, so the enabled property, bound on Behaviour, is not part of its
    // chain.
    b.BeginClass<MeshFilter, Component>("MeshFilter")
        .Property("sharedMesh", &MeshFilter::sharedMesh, &MeshFilter::SetSharedMesh)
        .EndClass();
    b.BeginClass<Light, Behaviour>("Light").Property("intensity", &Light::intensity).EndClass();
    b.BeginClass<Volume, Behaviour>("Volume")
        .Property("sharedProfile", &Volume::sharedProfile, &Volume::SetSharedProfile)
        .Property("weight", &Volume::weight)
        .EndClass();
    // The lambdas fix the argument as a std::string, and the one for RemoveClip returns nothing to
    // the script.
    b.BeginClass<Animation, Behaviour>("Animation")
        .Method("GetClip", [](const Animation& a, const std::string& n) { return a.GetClip(n); })
        .Method("RemoveClip", [](Animation& a, const std::string& n) { a.RemoveClip(n); })
        .Method("GetClipCount", &Animation::GetClipCount)
        .EndClass();
    b.BeginClass<Animator, Behaviour>("Animator")
        .Property("runtimeAnimatorController", &Animator::runtimeAnimatorController,
                  &Animator::SetRuntimeAnimatorController)
        .Property("speed", &Animator::speed)
        .EndClass();
    // Volume is written through SetVolume, which clamps to 0..1, so a script that writes 1.5 reads
    // back 1. Loop is a plain data member, bound directly without accessors.
    b.BeginClass<AudioSource, Behaviour>("AudioSource")
        .Property("clip", &AudioSource::clip, &AudioSource::SetClip)
        .Property("volume", &AudioSource::volume, &AudioSource::SetVolume)
        .Property("loop", &AudioSource::loop)
        .EndClass();
}

}  // namespace engine
