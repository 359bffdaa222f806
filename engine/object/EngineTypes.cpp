/*
 * Calls StaticType on the engine's classes from one function, so that they can be found by name
 * before stored data asks for them. The calls run one after another when the function is called,
 * so registration does not depend on the order in which static objects of separate source files
 * are initialised. The includes serve only to make the class declarations visible. The asset
 * module then adds its own types at the end.
 */
#include "engine/object/EngineTypes.h"

#include "engine/anim/Animation.h"
#include "engine/anim/Animator.h"
#include "engine/assets/Assets.h"
#include "engine/assets/Cubemap.h"
#include "engine/assets/RenderTexture.h"
#include "engine/assets/ShaderVariantCollection.h"
#include "engine/audio/AudioSource.h"
#include "engine/object/Behaviour.h"
#include "engine/object/SceneObject.h"
#include "engine/object/Transform.h"
#include "engine/render/Camera.h"
#include "engine/render/Light.h"
#include "engine/render/LightmapSettings.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/Renderer.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/render/Volume.h"
#include "engine/ui/Font.h"
#include "engine/ui/SpringPanel.h"
#include "engine/ui/TweenAlpha.h"
#include "engine/ui/TweenColor.h"
#include "engine/ui/TweenPosition.h"
#include "engine/ui/TweenRotation.h"
#include "engine/ui/TweenScale.h"
#include "engine/ui/UIAtlas.h"
#include "engine/ui/UIBasicSprite.h"
#include "engine/ui/UIButton.h"
#include "engine/ui/UIButtonScale.h"
#include "engine/ui/UICamera.h"
#include "engine/ui/UICollider.h"
#include "engine/ui/UIDragScrollView.h"
#include "engine/ui/UIDrawCall.h"
#include "engine/ui/UIEventListener.h"
#include "engine/ui/UIGrid.h"
#include "engine/ui/UIInput.h"
#include "engine/ui/UILabel.h"
#include "engine/ui/UIPanel.h"
#include "engine/ui/UIPlaySound.h"
#include "engine/ui/UIRect.h"
#include "engine/ui/UIRoot.h"
#include "engine/ui/UIScrollView.h"
#include "engine/ui/UISlider.h"
#include "engine/ui/UISprite.h"
#include "engine/ui/UISpriteAnimation.h"
#include "engine/ui/UITable.h"
#include "engine/ui/UITexture.h"
#include "engine/ui/UIToggle.h"
#include "engine/ui/UIWidget.h"
#include "engine/ui/UIWrapContent.h"

namespace engine {

// The list is kept by hand: including a header above registers nothing until its class also has a
// call below. One header may bring in several classes, so some names here, such as UIButtonColor,
// UIProgressBar, UITweener and AnimationClip, have no include of the same name. The returned type
// is not needed, and the cast to void marks each result as dropped on purpose.
void RegisterEngineTypes() {
    (void)Object::StaticType();
    (void)SceneObject::StaticType();
    (void)Component::StaticType();
    (void)Behaviour::StaticType();
    (void)Transform::StaticType();
    (void)Camera::StaticType();
    (void)SpriteRenderer::StaticType();
    (void)UIRect::StaticType();
    (void)UIWidget::StaticType();
    (void)UIPanel::StaticType();
    (void)UIRoot::StaticType();
    (void)UIDrawCall::StaticType();
    (void)UIBasicSprite::StaticType();
    (void)UISprite::StaticType();
    (void)UITexture::StaticType();
    (void)UIAtlas::StaticType();
    (void)UISpriteAnimation::StaticType();
    (void)UILabel::StaticType();
    (void)Font::StaticType();
    // The input half of the toolkit.
    (void)UICamera::StaticType();
    (void)UICollider::StaticType();
    (void)UIEventListener::StaticType();
    (void)UIPlaySound::StaticType();
    (void)UIButtonColor::StaticType();
    (void)UIButton::StaticType();
    (void)UIButtonScale::StaticType();
    (void)UIToggle::StaticType();
    (void)UIProgressBar::StaticType();
    (void)UISlider::StaticType();
    (void)UIInput::StaticType();
    (void)UIScrollView::StaticType();
    (void)UIDragScrollView::StaticType();
    (void)UIGrid::StaticType();
    (void)UITable::StaticType();
    (void)UIWrapContent::StaticType();
    (void)UITweener::StaticType();
    (void)TweenAlpha::StaticType();
    (void)TweenColor::StaticType();
    (void)TweenPosition::StaticType();
    (void)TweenRotation::StaticType();
    (void)TweenScale::StaticType();
    (void)SpringPanel::StaticType();
    // What holds rendering, animation and audio assets on an object.
    (void)Renderer::StaticType();
    (void)MeshRenderer::StaticType();
    (void)MeshFilter::StaticType();
    (void)Light::StaticType();
    (void)Volume::StaticType();
    (void)VolumeProfile::StaticType();
    (void)LightProbes::StaticType();
    (void)RenderTexture::StaticType();
    (void)Cubemap::StaticType();
    (void)ShaderVariantCollection::StaticType();
    (void)AnimationClip::StaticType();
    (void)Animation::StaticType();
    (void)RuntimeAnimatorController::StaticType();
    (void)Animator::StaticType();
    (void)AudioSource::StaticType();
    // Assets registers types through a function of its own, so the calls above are not the whole
    // set. A class that seems to be absent from them may be registered there; look in both places
    // before adding a line.
    Assets::RegisterTypes();
}

}  // namespace engine
