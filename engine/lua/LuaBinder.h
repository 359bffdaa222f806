#pragma once

#include <lua.hpp>

#include <array>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/lua/LuaClass.h"
#include "engine/lua/LuaStack.h"
#include "engine/lua/LuaState.h"

// The template binder. Usage, on the main thread while the state is being set up:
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

template <class F, class... D>
struct LuaWithDefaults {
    F fn;
    std::tuple<D...> defaults;
};

// Binds `fn` with defaults for its last sizeof...(D) script-visible parameters.
template <class F, class... D>
LuaWithDefaults<F, D...> LuaDefaults(F fn, D... defaults) {
    return {fn, std::tuple<D...>(std::move(defaults)...)};
}

namespace detail {

void SetCallError(std::string message);

template <class... T>
struct LuaTypeList {};

template <class F>
struct LuaSig;
template <class R, class... A>
struct LuaSig<R (*)(A...)> {
    using Ret = R;
    using Params = LuaTypeList<A...>;
    using Class = void;
};
template <class R, class... A>
struct LuaSig<R (*)(A...) noexcept> : LuaSig<R (*)(A...)> {};
template <class R, class C, class... A>
struct LuaSig<R (C::*)(A...)> {
    using Ret = R;
    using Params = LuaTypeList<A...>;
    using Class = C;
};
template <class R, class C, class... A>
struct LuaSig<R (C::*)(A...) const> : LuaSig<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct LuaSig<R (C::*)(A...) noexcept> : LuaSig<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct LuaSig<R (C::*)(A...) const noexcept> : LuaSig<R (C::*)(A...)> {};

template <class F>
struct LuaFunctorSig {
    using S = LuaSig<decltype(&F::operator())>;
    using Ret = typename S::Ret;
    using Params = typename S::Params;
    using Class = void;
};

template <class F>
using LuaSigOf = std::conditional_t<std::is_pointer_v<F> || std::is_member_function_pointer_v<F>,
                                    LuaSig<F>, LuaFunctorSig<F>>;

template <class L>
struct LuaListHead;
template <class H, class... T>
struct LuaListHead<LuaTypeList<H, T...>> {
    using Head = H;
    using Tail = LuaTypeList<T...>;
};

template <class P>
struct LuaParam {
    using D = std::remove_cvref_t<P>;
    // T& / const T& of an engine object: read as a pointer that must not be null.
    static constexpr bool kObjectRef = std::is_reference_v<P> && kLuaIsEngineObject<D>;
    static constexpr bool kOut = std::is_lvalue_reference_v<P> &&
                                 !std::is_const_v<std::remove_reference_t<P>> &&
                                 !kLuaIsEngineObject<D>;
    using Storage = std::conditional_t<kObjectRef, D*, D>;
};

template <size_t N>
constexpr std::array<int, N> LuaInIndices(const std::array<bool, N>& out) {
    std::array<int, N> r{};
    int k = 0;
    for (size_t i = 0; i < N; ++i)
        r[i] = out[i] ? -1 : k++;
    return r;
}

template <size_t N>
constexpr int LuaCountIn(const std::array<bool, N>& out) {
    int k = 0;
    for (bool o : out)
        k += o ? 0 : 1;
    return k;
}

// One callable of a bound name.
struct LuaOverload {
    virtual ~LuaOverload() = default;
    virtual bool Match(lua_State* L, int argBase, int nargs) const = 0;
    // `self` points at the bound class (null for statics). Returns the number of results, or
    // kLuaFailed with the text in the call error slot.
    virtual int Invoke(lua_State* L, void* self, int argBase, int nargs) const = 0;
    int minArgs = 0;
    int maxArgs = 0;
    const std::string* name = nullptr;
};

enum LuaCallKind { kLuaStatic, kLuaMember, kLuaExtension };

std::string ArgTypeError(lua_State* L, int idx, const std::string& fn, const char* expected);
// Error paths of bound calls, kept out of line so the success path stays small.
[[gnu::cold, gnu::noinline]] void ArgTypeFail(lua_State* L, int idx, const std::string& fn,
                                              const char* expected, bool destroyed = false);
[[gnu::cold, gnu::noinline]] void ConvertFail(int idx, const std::string& fn);
[[gnu::cold, gnu::noinline]] void MissingArgFail(const std::string& fn);
[[gnu::cold, gnu::noinline]] void ExceptionFail(const std::string& fn, const char* what);
[[gnu::cold, gnu::noinline]] void PushFail();

template <class R>
bool PushReturn(lua_State* L, R&& r) {
    using D = std::remove_cvref_t<R>;
    if constexpr (kLuaIsEngineObject<D>) {
        return LuaStack<D*>::Push(L, const_cast<D*>(&r));
    } else {
        return LuaStack<D>::Push(L, r);
    }
}

template <class T, class F, int Kind, class Defaults, class Params>
class LuaOverloadImpl;

template <class T, class F, int Kind, class Defaults, class... P>
class LuaOverloadImpl<T, F, Kind, Defaults, LuaTypeList<P...>> final : public LuaOverload {
    using R = typename LuaSigOf<F>::Ret;
    static constexpr size_t N = sizeof...(P);
    static constexpr std::array<bool, N> kOut = {LuaParam<P>::kOut...};
    static constexpr std::array<int, N> kIn = LuaInIndices<N>(kOut);
    static constexpr int kInCount = LuaCountIn<N>(kOut);
    static constexpr int kDefaults = static_cast<int>(std::tuple_size_v<Defaults>);
    static_assert(kDefaults <= kInCount, "more defaults than script parameters");
    using Storage = std::tuple<typename LuaParam<P>::Storage...>;

public:
    static constexpr int kMinArgs = kInCount - kDefaults;
    static constexpr int kMaxArgs = kInCount;

    LuaOverloadImpl(F fn, Defaults defaults) : fn_(std::move(fn)), defaults_(std::move(defaults)) {
        minArgs = kMinArgs;
        maxArgs = kMaxArgs;
    }

    bool Match(lua_State* L, int argBase, int nargs) const override {
        if (nargs < minArgs || nargs > maxArgs)
            return false;
        return MatchAll(L, argBase, nargs, std::index_sequence_for<P...>{});
    }

    int Invoke(lua_State* L, void* self, int argBase, int nargs) const override {
        return Run(L, self, argBase, nargs);
    }

    // Invoke without the virtual call, inlined into the single-callable thunks so that a
    // constant argBase folds into every stack index.
    [[gnu::always_inline]] inline int Run(lua_State* L, void* self, int argBase, int nargs) const {
        try {
            Storage st{};
            if (!FetchAll(L, argBase, nargs, st, std::index_sequence_for<P...>{})) [[unlikely]] {
                return kLuaFailed;
            }
            return CallAndPush(L, self, st, std::index_sequence_for<P...>{});
        } catch (const std::exception& e) {
            ExceptionFail(*name, e.what());
        } catch (...) {
            ExceptionFail(*name, nullptr);
        }
        return kLuaFailed;
    }

private:
    template <size_t I>
    bool ArgIs(lua_State* L, int argBase, int nargs) const {
        if constexpr (kOut[I]) {
            return true;
        } else {
            constexpr int k = kIn[I];
            if (k >= nargs)
                return true;
            using Pi = std::tuple_element_t<I, std::tuple<P...>>;
            using S = typename LuaParam<Pi>::Storage;
            if constexpr (LuaParam<Pi>::kObjectRef) {
                return BoxIsA<typename LuaParam<Pi>::D>(L, argBase + k);
            } else {
                return LuaStack<S>::Is(L, argBase + k);
            }
        }
    }

    template <size_t... I>
    bool MatchAll([[maybe_unused]] lua_State* L, [[maybe_unused]] int argBase,
                  [[maybe_unused]] int nargs, std::index_sequence<I...>) const {
        return (ArgIs<I>(L, argBase, nargs) && ...);
    }

    template <size_t I>
    [[gnu::always_inline]] inline bool Fetch(lua_State* L, int argBase, int nargs,
                                             Storage& st) const {
        if constexpr (kOut[I]) {
            return true;
        } else {
            constexpr int k = kIn[I];
            using Pi = std::tuple_element_t<I, std::tuple<P...>>;
            using S = typename LuaParam<Pi>::Storage;
            if (k < nargs) {
                int idx = argBase + k;
                if constexpr (LuaParam<Pi>::kObjectRef) {
                    using D = typename LuaParam<Pi>::D;
                    if (!BoxIsA<D>(L, idx)) [[unlikely]] {
                        ArgTypeFail(L, idx, *name, ClassName<D>());
                        return false;
                    }
                    D* p = BoxObject<D>(L, idx);
                    if (!p) [[unlikely]] {
                        ArgTypeFail(L, idx, *name, ClassName<D>(), true);
                        return false;
                    }
                    std::get<I>(st) = p;
                    return true;
                } else {
                    if (!LuaStack<S>::Is(L, idx)) [[unlikely]] {
                        ArgTypeFail(L, idx, *name, LuaStack<S>::Name());
                        return false;
                    }
                    if (!LuaStack<S>::Get(L, idx, std::get<I>(st))) [[unlikely]] {
                        ConvertFail(idx, *name);
                        return false;
                    }
                    return true;
                }
            } else {
                if constexpr (k >= kInCount - kDefaults) {
                    std::get<I>(st) = S(std::get<k - (kInCount - kDefaults)>(defaults_));
                    return true;
                } else {
                    MissingArgFail(*name);
                    return false;
                }
            }
        }
    }

    template <size_t... I>
    [[gnu::always_inline]] inline bool FetchAll([[maybe_unused]] lua_State* L,
                                                [[maybe_unused]] int argBase,
                                                [[maybe_unused]] int nargs,
                                                [[maybe_unused]] Storage& st,
                                                std::index_sequence<I...>) const {
        return (Fetch<I>(L, argBase, nargs, st) && ...);
    }

    template <size_t I>
    static decltype(auto) Pass(Storage& st) {
        using Pi = std::tuple_element_t<I, std::tuple<P...>>;
        if constexpr (LuaParam<Pi>::kObjectRef) {
            return static_cast<Pi>(*std::get<I>(st));
        } else if constexpr (!std::is_reference_v<Pi>) {
            return std::move(std::get<I>(st));
        } else {
            return static_cast<Pi>(std::get<I>(st));
        }
    }

    template <size_t... I>
    [[gnu::always_inline]] inline decltype(auto) CallFn([[maybe_unused]] void* self,
                                                        [[maybe_unused]] Storage& st,
                                                        std::index_sequence<I...>) const {
        if constexpr (Kind == kLuaStatic) {
            return std::invoke(fn_, Pass<I>(st)...);
        } else if constexpr (Kind == kLuaMember) {
            return std::invoke(fn_, static_cast<T*>(self), Pass<I>(st)...);
        } else {
            using First = typename LuaListHead<typename LuaSigOf<F>::Params>::Head;
            if constexpr (std::is_pointer_v<First>) {
                return std::invoke(fn_, static_cast<T*>(self), Pass<I>(st)...);
            } else {
                return std::invoke(fn_, *static_cast<T*>(self), Pass<I>(st)...);
            }
        }
    }

    template <size_t I>
    static bool PushOut(lua_State* L, Storage& st) {
        if constexpr (kOut[I]) {
            using Pi = std::tuple_element_t<I, std::tuple<P...>>;
            return LuaStack<typename LuaParam<Pi>::D>::Push(L, std::get<I>(st));
        } else {
            return true;
        }
    }

    template <size_t... I>
    [[gnu::always_inline]] inline int CallAndPush(lua_State* L, void* self,
                                                  [[maybe_unused]] Storage& st,
                                                  std::index_sequence<I...> seq) const {
        int pushed = 0;
        if constexpr (std::is_void_v<R>) {
            CallFn(self, st, seq);
        } else {
            decltype(auto) r = CallFn(self, st, seq);
            if (!PushReturn(L, r)) [[unlikely]] {
                PushFail();
                return kLuaFailed;
            }
            pushed = 1;
        }
        if (!(PushOut<I>(L, st) && ...)) [[unlikely]] {
            PushFail();
            return kLuaFailed;
        }
        return pushed + static_cast<int>(N) - kInCount;
    }

    F fn_;
    Defaults defaults_;
};

struct LuaFunctionRecord : LuaBindingRecord {
    std::string name;
    const LuaClassInfo* cls = nullptr;  // set for methods: the class `self` must be
    std::vector<std::unique_ptr<LuaOverload>> overloads;
    lua_CFunction thunk = nullptr;
};

struct LuaPropertyRecord : LuaBindingRecord {
    std::string name;
    const LuaClassInfo* cls = nullptr;  // null for static properties
    std::unique_ptr<LuaOverload> getter;
    std::unique_ptr<LuaOverload> setter;
};

int FunctionThunk(lua_State* L);

template <class F>
struct LuaUnwrap {
    using Fn = F;
    using Defaults = std::tuple<>;
    static Fn fn(F f) { return f; }
    static Defaults defaults(const F&) { return {}; }
};
template <class F, class... D>
struct LuaUnwrap<LuaWithDefaults<F, D...>> {
    using Fn = F;
    using Defaults = std::tuple<D...>;
    static Fn fn(const LuaWithDefaults<F, D...>& w) { return w.fn; }
    static Defaults defaults(const LuaWithDefaults<F, D...>& w) { return w.defaults; }
};

// The overload type for `w` bound on class T (void: static) in the given role.
template <class T, bool IsMethod, class W>
struct LuaOverloadFor {
    using U = LuaUnwrap<W>;
    using F = typename U::Fn;
    using Sig = LuaSigOf<F>;
    static constexpr int kKind = !IsMethod                              ? kLuaStatic
                                 : std::is_member_function_pointer_v<F> ? kLuaMember
                                                                        : kLuaExtension;
    template <int K, class = void>
    struct Params {
        using type = typename Sig::Params;
    };
    template <class V>
    struct Params<kLuaExtension, V> {
        using type = typename LuaListHead<typename Sig::Params>::Tail;
    };
    using Type = LuaOverloadImpl<T, F, kKind, typename U::Defaults, typename Params<kKind>::type>;

    static std::unique_ptr<Type> Make(const W& w, const std::string* name) {
        if constexpr (!IsMethod) {
            static_assert(!std::is_member_function_pointer_v<F>,
                          "a member function needs Method, not StaticMethod");
        } else if constexpr (kKind == kLuaMember) {
            static_assert(std::is_base_of_v<typename Sig::Class, T>,
                          "member function of an unrelated class");
        } else {
            using First = typename LuaListHead<typename Sig::Params>::Head;
            static_assert(
                std::is_convertible_v<T*, std::remove_cvref_t<std::remove_pointer_t<First>>*>,
                "an extension method takes the bound class as its first parameter");
        }
        auto o = std::make_unique<Type>(U::fn(w), U::defaults(w));
        o->name = name;
        return o;
    }
};

template <class T, bool IsMethod, class W>
std::unique_ptr<LuaOverload> MakeOverload(const W& w, const std::string* name) {
    return LuaOverloadFor<T, IsMethod, W>::Make(w, name);
}

// Shared by the call paths (LuaBinder.cpp).
void* ResolveSelf(lua_State* L, const LuaFunctionRecord* rec);
void SetCountError(const LuaFunctionRecord* rec, const LuaOverload* o, int nargs);
int FailedCall(lua_State* L, int base);

// `self` of a method call: the exact class is met inline, anything else (a derived class, a
// destroyed object, a wrong value) takes the general path, which also words the error.
// The object a box holds when its class is exactly `cls`; null otherwise (including a
// destroyed object), so the caller takes its general path.
inline void* ExactSelf(const LuaObjectBox* box, const LuaClassInfo* cls) {
    if (box && box->cls == cls) [[likely]] {
        if (!box->cls->engineObject) {
            return box->raw;
        }
        if (Object* o = box->handle.Get(); o && box->cls->fromObject) {
            return box->cls->fromObject(o);
        }
    }
    return nullptr;
}

inline void* MethodSelf(lua_State* L, const LuaFunctionRecord* rec) {
    if (void* self = ExactSelf(ToBox(L, 1), rec->cls)) [[likely]] {
        return self;
    }
    return ResolveSelf(L, rec);
}

// The call path of a name with one callable: no overload search, no virtual call, the
// argument count checked against the signature's constants.
template <class Impl, bool IsMethod>
int SingleThunk(lua_State* L) {
    auto* rec = static_cast<const LuaFunctionRecord*>(lua_touserdata(L, lua_upvalueindex(1)));
    const int top = lua_gettop(L);
    constexpr int kBase = IsMethod ? 2 : 1;
    void* self = nullptr;
    if constexpr (IsMethod) {
        self = MethodSelf(L, rec);
        if (!self) [[unlikely]]
            return FailedCall(L, top);
    }
    const int nargs = top - kBase + 1;
    const LuaOverload* base = rec->overloads.front().get();
    if (nargs < Impl::kMinArgs || nargs > Impl::kMaxArgs) [[unlikely]] {
        SetCountError(rec, base, nargs);
        return FailedCall(L, top);
    }
    const int n = static_cast<const Impl*>(base)->Run(L, self, kBase, nargs);
    if (n < 0) [[unlikely]]
        return FailedCall(L, top);
    if (LuaState::stackChecks()) [[unlikely]]
        LuaState::CheckStack(L, top + n, rec->name.c_str());
    return n;
}

template <class T, bool IsMethod, class... F>
lua_CFunction ThunkFor() {
    if constexpr (sizeof...(F) == 1) {
        return &SingleThunk<typename LuaOverloadFor<T, IsMethod, F...>::Type, IsMethod>;
    } else {
        return &FunctionThunk;
    }
}

}  // namespace detail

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
    if (!LuaStack<V>::Push(L_, value)) {
        lua_settop(L_, top);
        Fail(QualifiedName(name) + ": " + detail::TakePushError());
        return *this;
    }
    lua_rawset(L_, -3);
    return *this;
}

}  // namespace engine
