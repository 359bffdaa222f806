/*
 * Registers the UI toolkit's input, button, scrolling, layout and tween classes with a Lua state.
 * Register creates one LuaBinder and passes it through the Bind functions, each of which opens a
 * class, adds its members and closes it before opening the next. Script functions come in as
 * LuaCallback values and are stored in the toolkit's own callback fields, with nil clearing a
 * field. Enums cross as ints, handles as raw pointers, and widgets and panels as Component
 * pointers that are checked when a script hands them back. Bad arguments are refused by throwing
 * std::invalid_argument before anything is changed.
 */
#include "engine/lua/UIInputBindings.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaCallback.h"
#include "engine/lua/LuaState.h"
#include "engine/lua/LuaValueTypes.h"
#include "engine/render/Camera.h"
#include "engine/ui/SpringPanel.h"
#include "engine/ui/TweenAlpha.h"
#include "engine/ui/TweenColor.h"
#include "engine/ui/TweenPosition.h"
#include "engine/ui/TweenRotation.h"
#include "engine/ui/TweenScale.h"
#include "engine/ui/UIButton.h"
#include "engine/ui/UIButtonScale.h"
#include "engine/ui/UICamera.h"
#include "engine/ui/UICollider.h"
#include "engine/ui/UIDelegateList.h"
#include "engine/ui/UIDragScrollView.h"
#include "engine/ui/UIEventListener.h"
#include "engine/ui/UIGrid.h"
#include "engine/ui/UIInput.h"
#include "engine/ui/UIPlaySound.h"
#include "engine/ui/UIScrollView.h"
#include "engine/ui/UISlider.h"
#include "engine/ui/UITable.h"
#include "engine/ui/UIToggle.h"
#include "engine/ui/UIWrapContent.h"

namespace engine {
namespace {

using Action = LuaCallback<void()>;

// Scripts reach the toolkit's event lists by component and field name.
struct UIEventDelegates {};

// Returns a reference and throws on a miss, so callers chain straight onto the result. A null
// component is named "nil" in the message; otherwise the message carries the full type name and
// the list name asked for.
UIDelegateList& ListOf(Component* c, std::string_view name) {
    UIDelegateList* list = UIDelegateList::Find(c, name);
    if (!list) {
        throw std::invalid_argument(
            "EventDelegate: " + (c ? c->GetType().fullName() : std::string("nil")) +
            " has no event list \"" + std::string(name) + "\"");
    }
    return *list;
}

// Turns a script callback into the std::function that the toolkit's parameterless events hold. An
// empty callback has to become an empty function: a lambda around it would test as set although
// there is nothing to call. The lambda captures a copy of the callback, so it stays usable after
// the setter's own parameter is gone.
std::function<void()> ToAction(const Action& cb) {
    if (!cb) {
        return {};
    }
    return [cb] { cb(); };
}

// Widgets, panels and rects cross as components (as the class they are once it is bound);
// a wrong kind is the script's error.
template <class T>
Handle<T> Expect(Component* b, const char* what) {
    // Null gives an empty handle instead of an error, which lets a script clear the field by
    // assigning nil.
    if (!b) {
        return Handle<T>();
    }
    // The parameter's static type is just Component, so the real class is tested at run time.
    // Classes derived from T pass as well.
    T* t = dynamic_cast<T*>(b);
    if (!t) {
        // With what = "widget" the text reads "expected a widget, got " followed by the full name
        // of the component's type.
        throw std::invalid_argument(std::string("expected a ") + what + ", got " +
                                    b->GetType().fullName());
    }
    return Handle<T>(t);
}

// Adds a nested table of E's names and int values to the class that is currently open, so it has
// to run between that class's BeginClass and EndClass. C is deduced from the argument; callers
// spell out only E.
template <class E, class C>
void BindEnum(C& cls, const char* name) {
    cls.BeginEnum(name);
    // The E{} argument only selects the EnumNames overload by its type; its value plays no part in
    // the listing.
    for (const auto& [n, v] : EnumNames(E{}).values) {
        cls.Value(n, static_cast<int>(v));
    }
    cls.EndEnum();
}

// Getter result for the callback properties. The stored C++ function is not turned back into a
// script function, so reading such a property gives nil even while a handler is set. A script that
// wants to chain handlers has to keep the old one itself.
LuaRef Nil() {
    return LuaRef();
}

void BindEvents(LuaBinder& b) {
    // The empty tag type gives the binder a C++ type to hang the class on. All its functions are
    // static and find their list again through ListOf on each call, so no list pointer is held
    // between calls.
    b.BeginClass<UIEventDelegates>("EventDelegate")
        .StaticMethod("Add",
                      LuaDefaults(
                          +[](Component* c, const std::string& name, Action fn, bool oneShot) {
                              // The one default belongs to the last parameter: Add(c, name, fn)
                              // runs with oneShot = false. The list's result goes back to the
                              // script.
                              return ListOf(c, name).Add(ToAction(fn), oneShot);
                          },
                          false))
        .StaticMethod(
            "Set",
            +[](Component* c, const std::string& name, Action fn) {
                // The lookup comes first, so an unknown list name throws before anything has been
                // cleared.
                UIDelegateList& list = ListOf(c, name);
                // Clearing before adding makes fn replace the earlier entries instead of joining
                // them. The old entries are gone even when fn is nil.
                list.Clear();
                return list.Add(ToAction(fn));
            })
        .StaticMethod(
            "Remove", +[](Component* c, const std::string& name,
                          int id) { return ListOf(c, name).Remove(id); })
        .StaticMethod(
            "Clear", +[](Component* c, const std::string& name) { ListOf(c, name).Clear(); })
        .StaticMethod(
            "Execute", +[](Component* c, const std::string& name) { ListOf(c, name).Execute(); })
        .EndClass();

    // The class is kept in a variable because BindEnum needs it as an argument while it is still
    // open; the member chain then continues on the same class.
    auto cls = b.BeginClass<UICamera, Behaviour>("UICamera");
    BindEnum<UIControlScheme>(cls, "ControlScheme");
    // Settings are bound straight to the instance's members, while the event state (current,
    // hoveredObject, currentTouchID and the like) is bound as static, so scripts read it from the
    // UICamera class and not from one camera.
    cls.Property("eventReceiverMask", &UICamera::eventReceiverMask)
        .Property("useMouse", &UICamera::useMouse)
        .Property("useTouch", &UICamera::useTouch)
        .Property("allowMultiTouch", &UICamera::allowMultiTouch)
        .Property("useKeyboard", &UICamera::useKeyboard)
        .Property("mouseDragThreshold", &UICamera::mouseDragThreshold)
        .Property("mouseClickThreshold", &UICamera::mouseClickThreshold)
        .Property("touchDragThreshold", &UICamera::touchDragThreshold)
        .Property("touchClickThreshold", &UICamera::touchClickThreshold)
        .Property("doubleClickTime", &UICamera::doubleClickTime)
        .Property("submitKey0", &UICamera::submitKey0)
        .Property("submitKey1", &UICamera::submitKey1)
        .Property("cancelKey0", &UICamera::cancelKey0)
        .Property("cancelKey1", &UICamera::cancelKey1)
        .Property("cachedCamera", &UICamera::cachedCamera)
        .StaticProperty("current", &UICamera::current)
        .StaticProperty("eventHandler", &UICamera::eventHandler)
        .StaticProperty("currentCamera", &UICamera::currentCamera)
        .StaticProperty(
            "currentScheme", +[] { return static_cast<int>(UICamera::currentScheme()); },
            +[](int s) {
                // Scripts pass a plain int, and static_cast would accept any value. Only 0, 1 and
                // 2 go through; 3 or -1 throws and the current scheme stays as it was.
                if (s < 0 || s > 2) {
                    throw std::invalid_argument("UICamera.currentScheme: no scheme " +
                                                std::to_string(s));
                }
                UICamera::SetCurrentScheme(static_cast<UIControlScheme>(s));
            })
        .StaticProperty("currentTouchID", &UICamera::currentTouchID)
        .StaticProperty(
            "currentTouchPosition",
            +[] {
                // There may be no current touch. The last known position is returned then, so
                // scripts get a position in either case and need no nil test.
                const UICamera::MouseOrTouch* t = UICamera::currentTouch();
                return t ? t->pos : UICamera::lastTouchPosition();
            })
        .StaticProperty("lastTouchPosition", &UICamera::lastTouchPosition)
        .StaticProperty(
            "currentKey", +[] { return UICamera::currentKey(); })
        .StaticProperty("hoveredObject", &UICamera::hoveredObject)
        .StaticProperty("selectedObject", &UICamera::selectedObject, &UICamera::SetSelectedObject)
        .StaticProperty("isDragging", &UICamera::isDragging)
        .StaticProperty("inputHasFocus", &UICamera::inputHasFocus)
        .StaticProperty("isOverUI", &UICamera::isOverUI)
        .StaticProperty("touchCount", &UICamera::touchCount)
        .StaticProperty("dragCount", &UICamera::dragCount)
        .StaticProperty("lateFrameCount", &UICamera::lateFrameCount)
        .StaticMethod(
            "IsPressed", +[](SceneObject* so) { return UICamera::IsPressed(so); })
        .StaticMethod(
            "Raycast",
            +[](float x, float y) {
                // Scripts give two numbers, which are braced into the single position argument
                // that Raycast takes.
                return UICamera::Raycast({x, y});
            })
        .EndClass();

    b.BeginClass<UICollider, Behaviour>("UICollider")
        .Property("center", &UICollider::center)
        .Property("size", &UICollider::size)
        .Property("fitWidget", &UICollider::fitWidget)
        .EndClass();

    using L = UIEventListener;
    using Go = SceneObject*;
    // Every on... property here has the same shape: the getter answers nil and the setter replaces
    // the one delegate in that slot, so a second assignment drops the first handler. The signature
    // in LuaCallback fixes which arguments the script function receives.
    b.BeginClass<L, Behaviour>("UIEventListener")
        .StaticMethod("Get", &L::Get)
        .Property(
            "onSubmit", +[](L&) { return Nil(); },
            +[](L& l, LuaCallback<void(Go)> cb) {
                // The callback is tested before it is wrapped, so nil leaves the slot empty
                // instead of holding a delegate around an empty callback. Naming the delegate type
                // also gives both arms of the conditional a common type. The setters below follow
                // the same pattern.
                l.onSubmit = cb ? L::VoidDelegate(cb) : nullptr;
            })
        .Property(
            "onClick", +[](L&) { return Nil(); },
            +[](L& l, LuaCallback<void(Go)> cb) { l.onClick = cb ? L::VoidDelegate(cb) : nullptr; })
        .Property(
            "onDoubleClick", +[](L&) { return Nil(); },
            +[](L& l, LuaCallback<void(Go)> cb) {
                l.onDoubleClick = cb ? L::VoidDelegate(cb) : nullptr;
            })
        .Property(
            "onHover", +[](L&) { return Nil(); },
            +[](L& l, LuaCallback<void(Go, bool)> cb) {
                // For this signature the script function receives the object and a bool, as it
                // does for onPress and onSelect.
                l.onHover = cb ? L::BoolDelegate(cb) : nullptr;
            })
        .Property(
            "onPress", +[](L&) { return Nil(); },
            +[](L& l, LuaCallback<void(Go, bool)> cb) {
                l.onPress = cb ? L::BoolDelegate(cb) : nullptr;
            })
        .Property(
            "onSelect", +[](L&) { return Nil(); },
            +[](L& l, LuaCallback<void(Go, bool)> cb) {
                l.onSelect = cb ? L::BoolDelegate(cb) : nullptr;
            })
        .Property(
            "onScroll", +[](L&) { return Nil(); },
            +[](L& l, LuaCallback<void(Go, float)> cb) {
                l.onScroll = cb ? L::FloatDelegate(cb) : nullptr;
            })
        .Property(
            "onDragStart", +[](L&) { return Nil(); },
            +[](L& l, LuaCallback<void(Go)> cb) {
                l.onDragStart = cb ? L::VoidDelegate(cb) : nullptr;
            })
        .Property(
            "onDrag", +[](L&) { return Nil(); },
            +[](L& l, LuaCallback<void(Go, Vector2)> cb) {
                // The Vector2 crosses as a script table with x and y fields, as LuaStack<Vector2>
                // builds it.
                l.onDrag = cb ? L::VectorDelegate(cb) : nullptr;
            })
        .Property(
            "onDragOver", +[](L&) { return Nil(); },
            +[](L& l, LuaCallback<void(Go, Go)> cb) {
                // Both arguments are scene objects. onDragOver, onDragOut and onDrop share this
                // delegate type, and they hand the two on in the order the toolkit passes them.
                l.onDragOver = cb ? L::ObjectDelegate(cb) : nullptr;
            })
        .Property(
            "onDragOut", +[](L&) { return Nil(); },
            +[](L& l, LuaCallback<void(Go, Go)> cb) {
                l.onDragOut = cb ? L::ObjectDelegate(cb) : nullptr;
            })
        .Property(
            "onDragEnd", +[](L&) { return Nil(); },
            +[](L& l, LuaCallback<void(Go)> cb) {
                l.onDragEnd = cb ? L::VoidDelegate(cb) : nullptr;
            })
        .Property(
            "onDrop", +[](L&) { return Nil(); },
            +[](L& l, LuaCallback<void(Go, Go)> cb) {
                l.onDrop = cb ? L::ObjectDelegate(cb) : nullptr;
            })
        .Property(
            "onKey", +[](L&) { return Nil(); },
            +[](L& l, LuaCallback<void(Go, std::string)> cb) {
                // Nil has to be dealt with before the lambda is made, because a delegate holding a
                // lambda is never empty, whatever the captured callback is.
                if (!cb) {
                    l.onKey = nullptr;
                    return;
                }
                // The key arrives by const reference while the callback is declared with a string
                // by value; the lambda bridges the two signatures and keeps its own copy of the
                // callback.
                l.onKey = [cb](Go so, const std::string& key) { cb(so, key); };
            })
        .EndClass();

    // The Trigger enum has to be added while UIPlaySound is still open, so the binding is split
    // around BindEnum.
    auto sound = b.BeginClass<UIPlaySound, Behaviour>("UIPlaySound");
    BindEnum<UISoundTrigger>(sound, "Trigger");
    // A Handle field crosses as a raw pointer: Get() on reading, a new Handle around the given
    // pointer on writing. The enum field crosses as an int that matches the values in the nested
    // Trigger table.
    sound
        .Property(
            "audioClip", +[](UIPlaySound& s) { return s.audioClip.Get(); },
            +[](UIPlaySound& s, AudioClip* c) { s.audioClip = Handle<AudioClip>(c); })
        .Property(
            "trigger", +[](UIPlaySound& s) { return static_cast<int>(s.trigger); },
            +[](UIPlaySound& s, int t) { s.trigger = static_cast<UISoundTrigger>(t); })
        .Property("volume", &UIPlaySound::volume)
        .Property("pitch", &UIPlaySound::pitch)
        .Method("Play", &UIPlaySound::Play)
        .EndClass();
}

void BindButtons(LuaBinder& b) {
    using C = UIButtonColor;
    // UIButtonColor is registered ahead of UIButton, which names it as its base. Keep a base
    // before its derived classes when adding more.
    auto color = b.BeginClass<C, Behaviour>("UIButtonColor");
    BindEnum<UIButtonState>(color, "State");
    // The state property has a getter only. Scripts change the state through SetState, which also
    // needs to know whether the change is instant.
    color
        .Property(
            "tweenTarget", +[](C& c) { return c.tweenTarget.Get(); },
            +[](C& c, SceneObject* so) { c.tweenTarget = Handle<SceneObject>(so); })
        .Property("hover", &C::hover)
        .Property("pressed", &C::pressed)
        .Property("disabledColor", &C::disabledColor)
        .Property("duration", &C::duration)
        .Property(
            "state", +[](C& c) { return static_cast<int>(c.state()); })
        .Method(
            "SetState",
            +[](C& c, int s, bool instant) {
                // Accepts 0 to 3. SetState(4, true) throws "UIButtonColor.SetState: no state 4"
                // without touching the button.
                if (s < 0 || s > 3) {
                    throw std::invalid_argument("UIButtonColor.SetState: no state " +
                                                std::to_string(s));
                }
                c.SetState(static_cast<UIButtonState>(s), instant);
            })
        .Property("defaultColor", &C::defaultColor, &C::SetDefaultColor)
        .Method("ResetDefaultColor", &C::ResetDefaultColor)
        .Property("isEnabled", &C::isEnabled, &C::SetIsEnabled)
        .EndClass();

    // Only what UIButton adds is listed. Colours, duration, SetState and isEnabled come from the
    // UIButtonColor binding. Assigning normalSprite runs SetNormalSprite, so it goes through code
    // where a plain member such as hoverSprite does not need a separate setter.
    b.BeginClass<UIButton, UIButtonColor>("UIButton")
        .Property("dragHighlight", &UIButton::dragHighlight)
        .Property("hoverSprite", &UIButton::hoverSprite)
        .Property("pressedSprite", &UIButton::pressedSprite)
        .Property("disabledSprite", &UIButton::disabledSprite)
        .Property("pixelSnap", &UIButton::pixelSnap)
        .Property("normalSprite", &UIButton::normalSprite, &UIButton::SetNormalSprite)
        .StaticProperty("current", &UIButton::current)
        .EndClass();

    // tweenTarget takes a Transform here, whereas the property of the same name on UIButtonColor
    // takes a SceneObject.
    b.BeginClass<UIButtonScale, Behaviour>("UIButtonScale")
        .Property(
            "tweenTarget", +[](UIButtonScale& s) { return s.tweenTarget.Get(); },
            +[](UIButtonScale& s, Transform* t) { s.tweenTarget = Handle<Transform>(t); })
        .Property("hover", &UIButtonScale::hover)
        .Property("pressed", &UIButtonScale::pressed)
        .Property("duration", &UIButtonScale::duration)
        .EndClass();

    // activeSprite is declared to the binder as a Component, and Expect narrows it to a UIWidget
    // on assignment; another kind of component throws and the old sprite stays. For Set, a missing
    // last argument counts as true.
    b.BeginClass<UIToggle, Behaviour>("UIToggle")
        .Property("group", &UIToggle::group)
        .Property(
            "activeSprite", +[](UIToggle& t) -> Component* { return t.activeSprite.Get(); },
            +[](UIToggle& t, Component* w) { t.activeSprite = Expect<UIWidget>(w, "widget"); })
        .Property("startsActive", &UIToggle::startsActive)
        .Property("instantTween", &UIToggle::instantTween)
        .Property("optionCanBeNone", &UIToggle::optionCanBeNone)
        .Property("value", &UIToggle::value, &UIToggle::SetValue)
        .Method("Set", LuaDefaults(&UIToggle::Set, true))
        .StaticProperty("current", &UIToggle::current)
        .StaticMethod("GetActiveToggle", &UIToggle::GetActiveToggle)
        .EndClass();

    using P = UIProgressBar;
    // Bound before UISlider, which takes all its members from this class.
    auto bar = b.BeginClass<P, Behaviour>("UIProgressBar");
    BindEnum<UIProgressFillDirection>(bar, "FillDirection");
    // The two widget properties use the Component route with Expect, but thumb is a Transform and
    // needs no run-time check. onDragFinished goes through ToAction, so assigning nil removes the
    // handler.
    bar.Property("value", &P::value, &P::SetValue)
        .Method("Set", LuaDefaults(&P::Set, true))
        .Property(
            "foregroundWidget", +[](P& p) -> Component* { return p.foregroundWidget.Get(); },
            +[](P& p, Component* w) { p.foregroundWidget = Expect<UIWidget>(w, "widget"); })
        .Property(
            "backgroundWidget", +[](P& p) -> Component* { return p.backgroundWidget.Get(); },
            +[](P& p, Component* w) { p.backgroundWidget = Expect<UIWidget>(w, "widget"); })
        .Property(
            "thumb", +[](P& p) { return p.thumb.Get(); },
            +[](P& p, Transform* t) { p.thumb = Handle<Transform>(t); })
        .Property(
            "fillDirection", +[](P& p) { return static_cast<int>(p.fillDirection); },
            +[](P& p, int d) {
                // Accepts 0 to 3. The test precedes the assignment, so 4 throws and leaves the bar
                // with its old direction.
                if (d < 0 || d > 3) {
                    throw std::invalid_argument("UIProgressBar.fillDirection: no direction " +
                                                std::to_string(d));
                }
                p.fillDirection = static_cast<UIProgressFillDirection>(d);
                // Writing the field runs no code of its own, so the update is asked for here. It
                // has to follow the assignment; run earlier, it would still see the old direction.
                p.ForceUpdate();
            })
        .Property("numberOfSteps", &P::numberOfSteps)
        .Method("ForceUpdate", &P::ForceUpdate)
        .Property(
            "onDragFinished", +[](P&) { return Nil(); },
            +[](P& p, Action cb) { p.onDragFinished = ToAction(cb); })
        .StaticProperty("current", &P::current)
        .EndClass();
    // Adds no members. The registration gives scripts the class under its own name, with
    // UIProgressBar as its base.
    b.BeginClass<UISlider, UIProgressBar>("UISlider").EndClass();
}

void BindInput(LuaBinder& b) {
    using I = UIInput;
    // All four enums are nested in the open class before its properties follow, so scripts can
    // write UIInput.InputType and the like.
    auto in = b.BeginClass<I, Behaviour>("UIInput");
    BindEnum<UIInputType>(in, "InputType");
    BindEnum<UIInputValidation>(in, "Validation");
    BindEnum<UIKeyboardType>(in, "KeyboardType");
    // This one table serves two properties: onReturnKey and onPCReturnKey are both of type
    // UIInputReturnKey.
    BindEnum<UIInputReturnKey>(in, "OnReturnKey");
    // Assigning value, defaultText, isSelected, the cursor or the selection ends runs the matching
    // setter function, while label and the enum properties only store a field. The enum properties
    // use the same ints that BindEnum lists. The arrow callbacks take no arguments, and assigning
    // nil removes them.
    in.Property(
          "label", +[](I& i) { return i.label.Get(); },
          +[](I& i, UILabel* l) { i.label = Handle<UILabel>(l); })
        .Property("value", &I::value, &I::SetValue)
        .Method("Set", LuaDefaults(&I::Set, true))
        .Property("defaultText", &I::defaultText, &I::SetDefaultText)
        .Property("isSelected", &I::isSelected, &I::SetSelected)
        .Property("cursorPosition", &I::cursorPosition, &I::SetCursorPosition)
        .Property("selectionStart", &I::selectionStart, &I::SetSelectionStart)
        .Property("selectionEnd", &I::selectionEnd, &I::SetSelectionEnd)
        .Property("selectedText", &I::selectedText)
        .Method("SelectAll", &I::SelectAll)
        .Method("Insert", &I::Insert)
        .Method("Submit", &I::Submit)
        .Method("RemoveFocus", &I::RemoveFocus)
        .Method("Deselect", &I::Deselect)
        .Method(
            "ProcessEvent", +[](I& i, const std::string& key) { return i.ProcessEvent(key); })
        .Method("CheckReturnKey", &I::CheckReturnKey)
        .Property(
            "inputType", +[](I& i) { return static_cast<int>(i.inputType); },
            +[](I& i, int v) { i.inputType = static_cast<UIInputType>(v); })
        .Property(
            "validation", +[](I& i) { return static_cast<int>(i.validation); },
            +[](I& i, int v) { i.validation = static_cast<UIInputValidation>(v); })
        .Property(
            "keyboardType", +[](I& i) { return static_cast<int>(i.keyboardType); },
            +[](I& i, int v) { i.keyboardType = static_cast<UIKeyboardType>(v); })
        .Property(
            "onReturnKey", +[](I& i) { return static_cast<int>(i.onReturnKey); },
            +[](I& i, int v) { i.onReturnKey = static_cast<UIInputReturnKey>(v); })
        .Property(
            "onPCReturnKey", +[](I& i) { return static_cast<int>(i.onPCReturnKey); },
            +[](I& i, int v) { i.onPCReturnKey = static_cast<UIInputReturnKey>(v); })
        .Property("hideInput", &I::hideInput)
        .Property("selectAllTextOnFocus", &I::selectAllTextOnFocus)
        .Property("isSupportArabic", &I::isSupportArabic)
        .Property("notClearWhenClick", &I::notClearWhenClick)
        .Property("characterLimit", &I::characterLimit)
        .Property("activeTextColor", &I::activeTextColor)
        .Property("caretColor", &I::caretColor)
        .Property("selectionColor", &I::selectionColor)
        .Property(
            "onUpArrow", +[](I&) { return Nil(); },
            +[](I& i, Action cb) { i.onUpArrow = ToAction(cb); })
        .Property(
            "onDownArrow", +[](I&) { return Nil(); },
            +[](I& i, Action cb) { i.onDownArrow = ToAction(cb); })
        .StaticProperty("current", &I::current)
        .StaticProperty("selection", &I::selection)
        .EndClass();
}

// Binds the scroll view together with its helpers, the drag forwarder and the panel spring. It
// comes after BindButtons, where UIProgressBar, the type of the two scroll bar properties, is
// registered.
void BindScrolling(LuaBinder& b) {
    using S = UIScrollView;
    auto sv = b.BeginClass<S, Behaviour>("UIScrollView");
    BindEnum<UIScrollMovement>(sv, "Movement");
    BindEnum<UIScrollDragEffect>(sv, "DragEffect");
    // The panel property is not symmetric: reading calls panel(), while writing stores a checked
    // handle in panelRef. The scroll bars are plain handles, so nil detaches them. The four event
    // callbacks go through ToAction and read back as nil.
    sv.Property(
          "movement", +[](S& s) { return static_cast<int>(s.movement); },
          +[](S& s, int v) { s.movement = static_cast<UIScrollMovement>(v); })
        .Property(
            "dragEffect", +[](S& s) { return static_cast<int>(s.dragEffect); },
            +[](S& s, int v) { s.dragEffect = static_cast<UIScrollDragEffect>(v); })
        .Property("restrictWithinPanel", &S::restrictWithinPanel)
        .Property("constrainOnDrag", &S::constrainOnDrag)
        .Property("disableDragIfFits", &S::disableDragIfFits)
        .Property("smoothDragStart", &S::smoothDragStart)
        .Property("iOSDragEmulation", &S::iOSDragEmulation)
        .Property("scrollWheelFactor", &S::scrollWheelFactor)
        .Property("momentumAmount", &S::momentumAmount)
        .Property("dampenStrength", &S::dampenStrength)
        .Property("customMovement", &S::customMovement)
        .Property(
            "contentPivot", +[](S& s) { return static_cast<int>(s.contentPivot); },
            +[](S& s, int v) {
                // Accepts 0 to 8. For 9 the message is "UIScrollView.contentPivot: no pivot 9" and
                // the old pivot stays in place.
                if (v < 0 || v > 8) {
                    throw std::invalid_argument("UIScrollView.contentPivot: no pivot " +
                                                std::to_string(v));
                }
                s.contentPivot = static_cast<UIPivot>(v);
            })
        .Property(
            "horizontalScrollBar", +[](S& s) { return s.horizontalScrollBar.Get(); },
            +[](S& s, UIProgressBar* p) { s.horizontalScrollBar = Handle<UIProgressBar>(p); })
        .Property(
            "verticalScrollBar", +[](S& s) { return s.verticalScrollBar.Get(); },
            +[](S& s, UIProgressBar* p) { s.verticalScrollBar = Handle<UIProgressBar>(p); })
        .Property(
            "panel", +[](S& s) -> Component* { return s.panel(); },
            +[](S& s, Component* p) { s.panelRef = Expect<UIPanel>(p, "panel"); })
        .Property("isDragging", &S::isDragging)
        .Property("shouldMove", &S::shouldMove)
        .Property("shouldMoveHorizontally", &S::shouldMoveHorizontally)
        .Property("shouldMoveVertically", &S::shouldMoveVertically)
        .Property("canMoveHorizontally", &S::canMoveHorizontally)
        .Property("canMoveVertically", &S::canMoveVertically)
        .Property("currentMomentum", &S::currentMomentum, &S::SetCurrentMomentum)
        .Method("ResetPosition", &S::ResetPosition)
        .Method("InvalidateBounds", &S::InvalidateBounds)
        .Method(
            "RestrictWithinBounds",
            +[](S& s, bool instant) { return s.RestrictWithinBounds(instant); },
            +[](S& s, bool instant, bool h, bool v) {
                // The second of two forms under one script name: RestrictWithinBounds(true)
                // reaches the first lambda, RestrictWithinBounds(true, true, false) this one.
                // Separate lambdas spell out each argument list, so the one-argument form leaves
                // the other two to the C++ side.
                return s.RestrictWithinBounds(instant, h, v);
            })
        .Method("DisableSpring", &S::DisableSpring)
        .Method("UpdateScrollbars", LuaDefaults(&S::UpdateScrollbars, true))
        .Method("SetDragAmount", &S::SetDragAmount)
        .Method("UpdatePosition", &S::UpdatePosition)
        .Method("MoveRelative", &S::MoveRelative)
        .Method("MoveAbsolute", &S::MoveAbsolute)
        .Method("Press", &S::Press)
        .Method("Drag", &S::Drag)
        .Method("Scroll", &S::Scroll)
        .Property(
            "onDragStarted", +[](S&) { return Nil(); },
            +[](S& s, Action cb) { s.onDragStarted = ToAction(cb); })
        .Property(
            "onDragFinished", +[](S&) { return Nil(); },
            +[](S& s, Action cb) { s.onDragFinished = ToAction(cb); })
        .Property(
            "onMomentumMove", +[](S&) { return Nil(); },
            +[](S& s, Action cb) { s.onMomentumMove = ToAction(cb); })
        .Property(
            "onStoppedMoving", +[](S&) { return Nil(); },
            +[](S& s, Action cb) { s.onStoppedMoving = ToAction(cb); })
        .EndClass();

    // Reading scrollView returns what target() answers, while writing stores the scrollView field,
    // so a read need not simply echo the last assignment.
    b.BeginClass<UIDragScrollView, Behaviour>("UIDragScrollView")
        .Property(
            "scrollView", +[](UIDragScrollView& d) { return d.target(); },
            +[](UIDragScrollView& d, UIScrollView* s) { d.scrollView = Handle<UIScrollView>(s); })
        .EndClass();

    // Begin and Stop are static, so scripts call them on the class. onFinished is one replaceable
    // callback, cleared with nil.
    b.BeginClass<SpringPanel, Behaviour>("SpringPanel")
        .Property("target", &SpringPanel::target)
        .Property("strength", &SpringPanel::strength)
        .Property(
            "onFinished", +[](SpringPanel&) { return Nil(); },
            +[](SpringPanel& s, Action cb) { s.onFinished = ToAction(cb); })
        .StaticMethod("Begin", &SpringPanel::Begin)
        .StaticMethod("Stop", &SpringPanel::Stop)
        .EndClass();
}

void BindLayout(LuaBinder& b) {
    // Shared by the three pivot properties of UIGrid and UITable. The second argument names the
    // property for the message, giving for example "UITable.pivot: no pivot 9". The setters
    // capture this lambda by value because they run long after BindLayout has returned, when a
    // reference to it would dangle. A capturing lambda does not convert to a function pointer,
    // which is why those setters have no leading plus sign.
    auto pivot = [](int v, const char* where) {
        // Both ends are included, so 0 and 8 pass while -1 and 9 throw. The setters assign the
        // returned value, so a throw leaves the field alone.
        if (v < 0 || v > 8) {
            throw std::invalid_argument(std::string(where) + ": no pivot " + std::to_string(v));
        }
        return static_cast<UIPivot>(v);
    };
    // UIGrid comes with two nested enums, and its arrangement and sorting properties use their
    // ints.
    auto grid = b.BeginClass<UIGrid, Behaviour>("UIGrid");
    BindEnum<UIGridArrangement>(grid, "Arrangement");
    BindEnum<UILayoutSorting>(grid, "Sorting");
    // Only pivot is range-checked, through the shared lambda. GetIndex is wrapped in a lambda that
    // fixes its parameter as a Transform pointer. onReposition is one callback without arguments,
    // cleared by nil.
    grid.Property(
            "arrangement", +[](UIGrid& g) { return static_cast<int>(g.arrangement); },
            +[](UIGrid& g, int v) { g.arrangement = static_cast<UIGridArrangement>(v); })
        .Property(
            "sorting", +[](UIGrid& g) { return static_cast<int>(g.sorting); },
            +[](UIGrid& g, int v) { g.sorting = static_cast<UILayoutSorting>(v); })
        .Property(
            "pivot", +[](UIGrid& g) { return static_cast<int>(g.pivot); },
            [pivot](UIGrid& g, int v) { g.pivot = pivot(v, "UIGrid.pivot"); })
        .Property("maxPerLine", &UIGrid::maxPerLine)
        .Property("cellWidth", &UIGrid::cellWidth)
        .Property("cellHeight", &UIGrid::cellHeight)
        .Property("animateSmoothly", &UIGrid::animateSmoothly)
        .Property("hideInactive", &UIGrid::hideInactive)
        .Property("keepWithinPanel", &UIGrid::keepWithinPanel)
        .Property("repositionNow", &UIGrid::repositionNow)
        .Method("Reposition", &UIGrid::Reposition)
        .Method("ConstrainWithinPanel", &UIGrid::ConstrainWithinPanel)
        .Method("GetChild", &UIGrid::GetChild)
        .Method(
            "GetIndex", +[](UIGrid& g, Transform* t) { return g.GetIndex(t); })
        .Method("AddChild", &UIGrid::AddChild)
        .Method("RemoveChild", &UIGrid::RemoveChild)
        .Property(
            "onReposition", +[](UIGrid&) { return Nil(); },
            +[](UIGrid& g, Action cb) { g.onReposition = ToAction(cb); })
        .EndClass();

    auto table = b.BeginClass<UITable, Behaviour>("UITable");
    BindEnum<UITableDirection>(table, "Direction");
    // The same UILayoutSorting values are listed again because BindEnum nests its table in the
    // open class: UIGrid.Sorting and UITable.Sorting are separate tables with equal contents.
    BindEnum<UILayoutSorting>(table, "Sorting");
    // pivot and cellAlignment are separate fields of the same UIPivot type. Each passes its own
    // property name to the shared check, so the error tells which assignment was wrong.
    table.Property("columns", &UITable::columns)
        .Property(
            "direction", +[](UITable& t) { return static_cast<int>(t.direction); },
            +[](UITable& t, int v) { t.direction = static_cast<UITableDirection>(v); })
        .Property(
            "sorting", +[](UITable& t) { return static_cast<int>(t.sorting); },
            +[](UITable& t, int v) { t.sorting = static_cast<UILayoutSorting>(v); })
        .Property(
            "pivot", +[](UITable& t) { return static_cast<int>(t.pivot); },
            [pivot](UITable& t, int v) { t.pivot = pivot(v, "UITable.pivot"); })
        .Property(
            "cellAlignment", +[](UITable& t) { return static_cast<int>(t.cellAlignment); },
            [pivot](UITable& t, int v) { t.cellAlignment = pivot(v, "UITable.cellAlignment"); })
        .Property("hideInactive", &UITable::hideInactive)
        .Property("keepWithinPanel", &UITable::keepWithinPanel)
        .Property("padding", &UITable::padding)
        .Property("repositionNow", &UITable::repositionNow)
        .Method("Reposition", &UITable::Reposition)
        .Property(
            "onReposition", +[](UITable&) { return Nil(); },
            +[](UITable& t, Action cb) { t.onReposition = ToAction(cb); })
        .EndClass();

    using W = UIWrapContent;
    // Settings and methods are bound directly; only onInitializeItem needs a hand-written setter,
    // because it carries arguments and so cannot go through ToAction.
    b.BeginClass<W, Behaviour>("UIWrapContent")
        .Property("itemSize", &W::itemSize)
        .Property("cullContent", &W::cullContent)
        .Property("minIndex", &W::minIndex)
        .Property("maxIndex", &W::maxIndex)
        .Property("hideInactive", &W::hideInactive)
        .Property("startDo", &W::startDo)
        .Method("SortBasedOnScrollMovement", &W::SortBasedOnScrollMovement)
        .Method("SortAlphabetically", &W::SortAlphabetically)
        .Method("WrapContent", &W::WrapContent)
        .Method("UpdateCurrentItems", &W::UpdateCurrentItems)
        .Property(
            "onInitializeItem", +[](W&) { return Nil(); },
            +[](W& w, LuaCallback<void(SceneObject*, int, int)> cb) {
                // As with onKey, nil is handled first so that the field ends up empty and not
                // filled with a lambda around an empty callback.
                if (!cb) {
                    w.onInitializeItem = nullptr;
                    return;
                }
                // Passes the row object and both indices on in the same order, so the script
                // function is called as fn(row, wrapIndex, realIndex). The callback is captured by
                // value and lives as long as the stored function.
                w.onInitializeItem = [cb](SceneObject* row, int wrapIndex, int realIndex) {
                    cb(row, wrapIndex, realIndex);
                };
            })
        .EndClass();
}

// Binds the common tween class first and then the five concrete tweens, each of which names
// UITweener as its base and adds its end values and a static Begin.
void BindTweens(LuaBinder& b) {
    using T = UITweener;
    auto tw = b.BeginClass<T, Behaviour>("UITweener");
    BindEnum<UITweenMethod>(tw, "Method");
    BindEnum<UITweenStyle>(tw, "Style");
    // Play() without an argument runs as Play(true). tweenFactor is written through
    // SetTweenFactor. method and style cross as ints from the nested Method and Style tables.
    tw.Property(
          "method", +[](T& t) { return static_cast<int>(t.method); },
          +[](T& t, int v) { t.method = static_cast<UITweenMethod>(v); })
        .Property(
            "style", +[](T& t) { return static_cast<int>(t.style); },
            +[](T& t, int v) { t.style = static_cast<UITweenStyle>(v); })
        .Property("ignoreTimeScale", &T::ignoreTimeScale)
        .Property("delay", &T::delay)
        .Property("duration", &T::duration)
        .Property("steeperCurves", &T::steeperCurves)
        .Property("tweenGroup", &T::tweenGroup)
        .Property("tweenFactor", &T::tweenFactor, &T::SetTweenFactor)
        .Property("direction", &T::direction)
        .Property("amountPerDelta", &T::amountPerDelta)
        .Method("Play", LuaDefaults(&T::Play, true))
        .Method("PlayForward", &T::PlayForward)
        .Method("PlayReverse", &T::PlayReverse)
        .Method("Toggle", &T::Toggle)
        .Method("ResetToBeginning", &T::ResetToBeginning)
        .Method("Sample", &T::Sample)
        .Method("SetStartToCurrentValue", &T::SetStartToCurrentValue)
        .Method("SetEndToCurrentValue", &T::SetEndToCurrentValue)
        .StaticProperty("current", &T::current)
        .EndClass();

    // A missing last argument of Begin becomes 0. The value property reads and writes through
    // functions, so assigning it runs SetValue. The tweens below repeat this pattern.
    b.BeginClass<TweenAlpha, UITweener>("TweenAlpha")
        .Property("from", &TweenAlpha::from)
        .Property("to", &TweenAlpha::to)
        .Property("value", &TweenAlpha::value, &TweenAlpha::SetValue)
        .StaticMethod("Begin", LuaDefaults(&TweenAlpha::Begin, 0.0f))
        .EndClass();
    b.BeginClass<TweenColor, UITweener>("TweenColor")
        .Property("from", &TweenColor::from)
        .Property("to", &TweenColor::to)
        .Property("value", &TweenColor::value, &TweenColor::SetValue)
        .StaticMethod("Begin", LuaDefaults(&TweenColor::Begin, 0.0f))
        .EndClass();
    // Two defaults fill the last two parameters in order. Leaving out both gives false and 0;
    // passing only the first of them, say true, gives true and 0.
    b.BeginClass<TweenPosition, UITweener>("TweenPosition")
        .Property("from", &TweenPosition::from)
        .Property("to", &TweenPosition::to)
        .Property("worldSpace", &TweenPosition::worldSpace)
        .Property("value", &TweenPosition::value, &TweenPosition::SetValue)
        .StaticMethod("Begin", LuaDefaults(&TweenPosition::Begin, false, 0.0f))
        .EndClass();
    // Takes a single default for Begin again, plus the quaternionLerp member that the other tweens
    // do not have.
    b.BeginClass<TweenRotation, UITweener>("TweenRotation")
        .Property("from", &TweenRotation::from)
        .Property("to", &TweenRotation::to)
        .Property("quaternionLerp", &TweenRotation::quaternionLerp)
        .Property("value", &TweenRotation::value, &TweenRotation::SetValue)
        .StaticMethod("Begin", LuaDefaults(&TweenRotation::Begin, 0.0f))
        .EndClass();
    // updateTable is the one member beyond the common set; Begin has the single trailing default
    // of 0.
    b.BeginClass<TweenScale, UITweener>("TweenScale")
        .Property("from", &TweenScale::from)
        .Property("to", &TweenScale::to)
        .Property("updateTable", &TweenScale::updateTable)
        .Property("value", &TweenScale::value, &TweenScale::SetValue)
        .StaticMethod("Begin", LuaDefaults(&TweenScale::Begin, 0.0f))
        .EndClass();
}

}  // namespace

// The entry point. It returns nothing, so a caller that needs to know whether the classes were
// registered has to check the state itself.
void UIInputBindings::Register(LuaState& state) {
    // Refuses a state that is closed or belongs to another thread. No class is registered then,
    // not even in part.
    if (!state.usable()) {
        return;
    }
    // One binder serves all the groups. Each group closes every class it opens, so the next starts
    // with none open.
    LuaBinder b(state);
    BindEvents(b);
    BindButtons(b);
    BindInput(b);
    BindScrolling(b);
    BindLayout(b);
    BindTweens(b);
}

}  // namespace engine
