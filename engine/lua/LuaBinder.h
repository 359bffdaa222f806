#pragma once

#include <lua.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "engine/lua/LuaClass.h"
#include "engine/lua/LuaOverload.h"
#include "engine/lua/LuaSignature.h"
#include "engine/lua/LuaStack.h"
#include "engine/lua/LuaState.h"

// The template binder. Usage, on the main thread while the state is being set up, inside
// LuaState::Protect (registration allocates in the state):
//
//   LuaBinder b(state);
//   b.BeginModule("GPUParticles")
//       .BeginClass<GPUParticleEmitterMgr, Behaviour>("GPUParticleEmitterMgr")
//           .Method("Play", &GPUParticleEmitterMgr::Play)                 // member function
//           .Method("Load", &T::LoadByName, &T::LoadById)                 // overloads
//           .Method("Fade", LuaDefaults(&T::Fade, 1.0f))                  // trailing default
//           .Method("Ext", &SomeExt::Fn)                                  // free fn, T* / T& first
//           .StaticMethod("Find", &T::Find)
//           .Property("speed", &T::speed)                                 // data member
//           .Property("count", &T::GetCount, &T::SetCount)                // accessors
//           .StaticProperty("Instance", &T::GetInstance)
//           .BeginEnum("Mode").Value("A", T::Mode::A).EndEnum()
//       .EndClass()
//   .EndModule();
//
// Overloads are tried in the order given and chosen by argument count and exact lua_type
// (a numeric string is a string). Non-const lvalue reference parameters of non-object type
// are out parameters: the script passes nothing for them and gets them back as extra results
// after the return value, in parameter order. A base class must be registered before the
// classes derived from it; members added to it later still reach them.
namespace engine {

template <class T>
class LuaClassBinder;

class LuaBinder {
public:
    explicit LuaBinder(LuaState& state);
    ~LuaBinder();
    LuaBinder(const LuaBinder&) = delete;
    LuaBinder& operator=(const LuaBinder&) = delete;

    // False once any registration failed (each failure was reported).
    bool ok() const { return ok_; }
    LuaState& state() const { return state_; }

    // A nested module table below the current scope, made when missing.
    LuaBinder& BeginModule(const char* name);
    LuaBinder& EndModule();

    // A class table in the current module; a dotted name ("Outer.Inner") places a nested
    // class in its outer class's table. Registering a class again reopens it.
    template <class T, class Base = void>
    LuaClassBinder<T> BeginClass(const char* name);

    // An enumeration: a table of its named values.
    LuaBinder& BeginEnum(const char* name);
    template <class E>
    LuaBinder& Value(const char* name, E value);
    LuaBinder& EndEnum();

    // A function of the current table (module or class).
    template <class... F>
    LuaBinder& StaticMethod(const char* name, const F&... fns);
    // A static variable (read/write), or a getter with an optional setter.
    template <class V>
    requires(!std::is_function_v<V>) LuaBinder& StaticProperty(const char* name, V* variable);
    template <class G, class S = std::nullptr_t>
    LuaBinder& StaticProperty(const char* name, G getter, S setter = nullptr);
    // A constant field of the current table.
    template <class V>
    LuaBinder& Constant(const char* name, const V& value);

private:
    template <class T>
    friend class LuaClassBinder;
    enum ScopeKind { kRootScope, kModuleScope, kClassScope, kEnumScope };
    struct Scope {
        ScopeKind kind;
        std::string path;
        LuaClassInfo* cls = nullptr;
        int extra = 0;  // outer tables pushed for a dotted class name
    };

    bool Expect(ScopeKind kind, const char* what);
    bool ExpectTable(const char* what);
    void Fail(const std::string& message);
    // Pushes scope[name] as a table, creating it when missing; false when taken by a non-table.
    bool PushSubTable(const char* name);
    std::string QualifiedName(const std::string& name) const;
    // Creates or reopens the class; pushes its table and opens its scope (cls null on failure).
    LuaClassInfo* OpenClass(const char* name, std::type_index type, LuaClassInfo* parent,
                            bool engineObject, bool* fresh);
    void AddFunction(const char* name, std::unique_ptr<detail::LuaFunctionRecord> rec);
    void AddMethod(LuaClassInfo* cls, const char* name,
                   std::unique_ptr<detail::LuaFunctionRecord> rec);
    void AddProperty(LuaClassInfo* cls, const char* name,
                     std::unique_ptr<detail::LuaPropertyRecord> rec);
    void AddStaticProperty(const char* name, std::unique_ptr<detail::LuaPropertyRecord> rec);
    // Opens (or creates) the table `name` of the current scope and enters it.
    void OpenTableScope(const char* name, ScopeKind kind);
    void CloseScope(ScopeKind kind, const char* what);

    LuaState& state_;
    lua_State* L_;
    int top_;
    bool ok_ = true;
    std::vector<Scope> scopes_;
};

// Members of one bound class; EndClass returns to the binder.
template <class T>
class LuaClassBinder {
public:
    LuaClassBinder(LuaBinder& binder, LuaClassInfo* cls) : b_(binder), cls_(cls) {}

    // Instance method; several callables make overloads (tried in order). A callable is a
    // member function, or a free function / functor taking T* or T& first.
    template <class... F>
    LuaClassBinder& Method(const char* name, const F&... fns) {
        static_assert(sizeof...(F) > 0, "Method needs a callable");
        if (!cls_)
            return *this;
        auto rec = std::make_unique<detail::LuaFunctionRecord>();
        rec->name = cls_->name + "." + name;
        rec->cls = cls_;
        (rec->overloads.push_back(detail::MakeOverload<T, true>(fns, &rec->name)), ...);
        rec->thunk = detail::ThunkFor<T, true, F...>();
        b_.AddMethod(cls_, name, std::move(rec));
        return *this;
    }

    template <class... F>
    LuaClassBinder& StaticMethod(const char* name, const F&... fns) {
        b_.StaticMethod(name, fns...);
        return *this;
    }

    // A data member (read/write) or a getter (read-only).
    template <class G>
    LuaClassBinder& Property(const char* name, G getter) {
        if constexpr (std::is_member_object_pointer_v<G>) {
            using V = std::remove_cvref_t<decltype(std::declval<T&>().*getter)>;
            return Property(
                name, [getter](T& self) -> const V& { return self.*getter; },
                [getter](T& self, const V& v) { self.*getter = v; });
        } else {
            return Property(name, getter, nullptr);
        }
    }

    template <class G, class S>
    LuaClassBinder& Property(const char* name, G getter, S setter) {
        if (!cls_)
            return *this;
        auto rec = std::make_unique<detail::LuaPropertyRecord>();
        rec->name = cls_->name + "." + name;
        rec->cls = cls_;
        rec->getter = detail::MakeOverload<T, true>(getter, &rec->name);
        if constexpr (!std::is_null_pointer_v<S>) {
            rec->setter = detail::MakeOverload<T, true>(setter, &rec->name);
        }
        b_.AddProperty(cls_, name, std::move(rec));
        return *this;
    }

    template <class V>
    requires(!std::is_function_v<V>) LuaClassBinder& StaticProperty(const char* name, V* variable) {
        b_.StaticProperty(name, variable);
        return *this;
    }
    template <class G, class S = std::nullptr_t>
    LuaClassBinder& StaticProperty(const char* name, G getter, S setter = nullptr) {
        b_.StaticProperty(name, getter, setter);
        return *this;
    }
    template <class V>
    LuaClassBinder& Constant(const char* name, const V& value) {
        b_.Constant(name, value);
        return *this;
    }

    // `Class.New(args...)` for plain classes (shared ownership).
    template <class... A>
    LuaClassBinder& Constructor() {
        static_assert(!kLuaIsEngineObject<T>, "engine objects are made by their factories");
        return StaticMethod(
            "New", +[](A... a) { return std::make_shared<T>(std::move(a)...); });
    }

    LuaClassBinder& BeginEnum(const char* name) {
        b_.BeginEnum(name);
        return *this;
    }
    template <class E>
    LuaClassBinder& Value(const char* name, E value) {
        b_.Value(name, value);
        return *this;
    }
    LuaClassBinder& EndEnum() {
        b_.EndEnum();
        return *this;
    }

    LuaBinder& EndClass() {
        b_.CloseScope(LuaBinder::kClassScope, "EndClass");
        return b_;
    }

private:
    LuaBinder& b_;
    LuaClassInfo* cls_;
};

template <class T, class Base>
LuaClassBinder<T> LuaBinder::BeginClass(const char* name) {
    static_assert(std::is_void_v<Base> || std::is_base_of_v<Base, T>, "Base must be a base of T");
    LuaClassInfo* parent = nullptr;
    if constexpr (!std::is_void_v<Base>) {
        parent = state_.FindClass(typeid(Base));
        if (!parent)
            Fail(std::string("base class of ") + name + " is not registered");
    }
    bool fresh = false;
    LuaClassInfo* info = OpenClass(name, typeid(T), parent, kLuaIsEngineObject<T>, &fresh);
    if (info && fresh) {
        if constexpr (kLuaIsEngineObject<T>) {
            info->fromObject = [](Object* o) -> void* { return static_cast<T*>(o); };
        }
        if constexpr (!std::is_void_v<Base>) {
            if (parent) {
                info->toParent = [](void* p) -> void* {
                    return static_cast<Base*>(static_cast<T*>(p));
                };
            }
        }
        detail::LuaTypeName<T>::name = info->name;
    }
    return LuaClassBinder<T>(*this, info);
}

template <class E>
LuaBinder& LuaBinder::Value(const char* name, E value) {
    if (!Expect(kEnumScope, name))
        return *this;
    lua_pushstring(L_, name);
    lua_pushnumber(L_, static_cast<lua_Number>(static_cast<double>(value)));
    lua_rawset(L_, -3);
    return *this;
}

template <class... F>
LuaBinder& LuaBinder::StaticMethod(const char* name, const F&... fns) {
    static_assert(sizeof...(F) > 0, "StaticMethod needs a callable");
    if (!ExpectTable(name))
        return *this;
    auto rec = std::make_unique<detail::LuaFunctionRecord>();
    rec->name = QualifiedName(name);
    (rec->overloads.push_back(detail::MakeOverload<void, false>(fns, &rec->name)), ...);
    rec->thunk = detail::ThunkFor<void, false, F...>();
    AddFunction(name, std::move(rec));
    return *this;
}

template <class V>
requires(!std::is_function_v<V>) LuaBinder& LuaBinder::StaticProperty(const char* name,
                                                                      V* variable) {
    return StaticProperty(
        name, [variable]() -> const V& { return *variable; },
        [variable](const V& v) { *variable = v; });
}

template <class G, class S>
LuaBinder& LuaBinder::StaticProperty(const char* name, G getter, S setter) {
    if (!ExpectTable(name))
        return *this;
    auto rec = std::make_unique<detail::LuaPropertyRecord>();
    rec->name = QualifiedName(name);
    rec->getter = detail::MakeOverload<void, false>(getter, &rec->name);
    if constexpr (!std::is_null_pointer_v<S>) {
        rec->setter = detail::MakeOverload<void, false>(setter, &rec->name);
    }
    AddStaticProperty(name, std::move(rec));
    return *this;
}

template <class V>
LuaBinder& LuaBinder::Constant(const char* name, const V& value) {
    if (!ExpectTable(name))
        return *this;
    int top = lua_gettop(L_);
    lua_pushstring(L_, name);
    if (LuaConversion c = LuaStack<V>::Push(L_, value); !c) {
        lua_settop(L_, top);
        Fail(QualifiedName(name) + ": " + c.message());
        return *this;
    }
    lua_rawset(L_, -3);
    return *this;
}

}  // namespace engine
