/*
 * Turns a C++ callable into something a script can call. MakeOverload wraps the callable and its
 * defaults in a LuaOverloadImpl, ThunkFor picks the C function for the name, and at call time that
 * thunk finds the LuaFunctionRecord in upvalue 1. Run then does the work in a fixed order: fetch
 * all arguments into a Storage tuple, call with values or references taken from it, push the
 * return value and then the out parameters. A step that fails fills `failure` and yields
 * kLuaFailed, and the thunk alone turns that into a script error, after the Storage is gone.
 */
#pragma once

#include <lua.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/lua/LuaClass.h"
#include "engine/lua/LuaConversion.h"
#include "engine/lua/LuaSignature.h"
#include "engine/lua/LuaStack.h"
#include "engine/lua/LuaState.h"

// Overload choice and the call of a bound name: argument checks and conversion, the call,
// results and out parameters. A failure carries its reason out to the thunk, which reports
// it as a script error at the caller's position.
namespace engine {
namespace detail {

// One callable of a bound name.
struct LuaOverload {
    virtual ~LuaOverload() = default;
    virtual bool Match(lua_State* L, int argBase, int nargs) const = 0;
    // `self` points at the bound class (null for statics). Returns the number of results, or
    // kLuaFailed with the reason in `failure`.
    virtual int Invoke(lua_State* L, void* self, int argBase, int nargs,
                       LuaConversion& failure) const = 0;
    // Limits on the arguments a script writes; self and out parameters are not counted.
    int minArgs = 0;
    int maxArgs = 0;
    // Not owned. The string must outlive the overload and be set before the first call, since the
    // error paths read it without a null check.
    const std::string* name = nullptr;
};

// How self reaches the callable: not at all, through a member function pointer, or as the first
// parameter of an extension.
enum LuaCallKind { kLuaStatic, kLuaMember, kLuaExtension };

std::string ArgTypeError(lua_State* L, int idx, const std::string& fn, const char* expected);
// Error paths of bound calls, kept out of line so the success path stays small.
[[gnu::cold, gnu::noinline]] LuaConversion ArgTypeFail(lua_State* L, int idx, const std::string& fn,
                                                       const char* expected,
                                                       bool destroyed = false);
[[gnu::cold, gnu::noinline]] LuaConversion ConvertFail(int idx, const std::string& fn,
                                                       const LuaConversion& why);
[[gnu::cold, gnu::noinline]] LuaConversion MissingArgFail(const std::string& fn);
[[gnu::cold, gnu::noinline]] LuaConversion ExceptionFail(const std::string& fn, const char* what);

// An engine object is handed over by address, with const dropped to fit LuaStack<D*>; other types
// go through their own LuaStack. R may be deduced as a reference, so it is stripped before the
// choice is made.
template <class R>
LuaConversion PushReturn(lua_State* L, R&& r) {
    using D = std::remove_cvref_t<R>;
    if constexpr (kLuaIsEngineObject<D>) {
        return LuaStack<D*>::Push(L, const_cast<D*>(&r));
    } else {
        return LuaStack<D>::Push(L, r);
    }
}

template <class T, class F, int Kind, class Defaults, class Params>
class LuaOverloadImpl;

// P lists the parameters that are filled from the script or returned to it. For an extension the
// self parameter has already been removed by LuaOverloadFor.
template <class T, class F, int Kind, class Defaults, class... P>
class LuaOverloadImpl<T, F, Kind, Defaults, LuaTypeList<P...>> final : public LuaOverload {
    using R = typename LuaSigOf<F>::Ret;
    static constexpr size_t N = sizeof...(P);
    static constexpr std::array<bool, N> kOut = {LuaParam<P>::kOut...};
    // Maps a parameter to its place among the script arguments, skipping out parameters. With kOut
    // {false, true, false}, parameter 0 reads argument 0, parameter 2 reads argument 1, and
    // kInCount is 2.
    static constexpr std::array<int, N> kIn = LuaInIndices<N>(kOut);
    static constexpr int kInCount = LuaCountIn<N>(kOut);
    static constexpr int kDefaults = static_cast<int>(std::tuple_size_v<Defaults>);
    static_assert(kDefaults <= kInCount, "more defaults than script parameters");
    using Storage = std::tuple<typename LuaParam<P>::Storage...>;

public:
    // Defaults cover the last input parameters: three inputs with two defaults accept one to three
    // arguments.
    static constexpr int kMinArgs = kInCount - kDefaults;
    static constexpr int kMaxArgs = kInCount;

    LuaOverloadImpl(F fn, Defaults defaults) : fn_(std::move(fn)), defaults_(std::move(defaults)) {
        minArgs = kMinArgs;
        maxArgs = kMaxArgs;
    }

    // The count is tested first because ArgIs treats an absent argument as a match, which holds
    // only if a default covers it.
    bool Match(lua_State* L, int argBase, int nargs) const override {
        if (nargs < minArgs || nargs > maxArgs)
            return false;
        return MatchAll(L, argBase, nargs, std::index_sequence_for<P...>{});
    }

    // Surplus arguments are not noticed here or in Run, so callers compare nargs with the limits
    // first.
    int Invoke(lua_State* L, void* self, int argBase, int nargs,
               LuaConversion& failure) const override {
        return Run(L, self, argBase, nargs, failure);
    }

    // Invoke without the virtual call, inlined into the single-callable thunks so that a
    // constant argBase folds into every stack index.
    [[gnu::always_inline]] inline int Run(lua_State* L, void* self, int argBase, int nargs,
                                          LuaConversion& failure) const {
        // Stops C++ exceptions here, so none thrown by a conversion or by the bound function
        // travels on through the Lua frames above. The Storage is inside the block, so converted
        // arguments are destroyed before the thunk reports a failure.
        try {
            Storage st{};
            if (!FetchAll(L, argBase, nargs, st, failure, std::index_sequence_for<P...>{}))
                [[unlikely]] {
                return kLuaFailed;
            }
            return CallAndPush(L, self, st, failure, std::index_sequence_for<P...>{});
        } catch (const std::exception& e) {
            failure = ExceptionFail(*name, e.what());
        } catch (...) {
            failure = ExceptionFail(*name, nullptr);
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
            // An explicit nil still counts in nargs, so it is tested by type and does not select
            // the default.
            if (k >= nargs)
                return true;
            using Pi = std::tuple_element_t<I, std::tuple<P...>>;
            using S = typename LuaParam<Pi>::Storage;
            // Tests the class only, not whether the object still exists; a destroyed one can match
            // here and is refused in Fetch with its own message.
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
    [[gnu::always_inline]] inline bool Fetch(lua_State* L, int argBase, int nargs, Storage& st,
                                             LuaConversion& failure) const {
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
                    // The class is checked before the object is looked up, so a null from
                    // BoxObject can only mean a destroyed object, and the message says so.
                    if (!BoxIsA<D>(L, idx)) [[unlikely]] {
                        failure = ArgTypeFail(L, idx, *name, ClassName<D>());
                        return false;
                    }
                    D* p = BoxObject<D>(L, idx);
                    if (!p) [[unlikely]] {
                        failure = ArgTypeFail(L, idx, *name, ClassName<D>(), true);
                        return false;
                    }
                    std::get<I>(st) = p;
                    return true;
                } else {
                    // Needed even though Get can fail: some Gets accept a wrong value quietly, as
                    // LuaStack<LuaMap> does by leaving a null map.
                    if (!LuaStack<S>::Is(L, idx)) [[unlikely]] {
                        failure = ArgTypeFail(L, idx, *name, LuaStack<S>::Name());
                        return false;
                    }
                    LuaConversion c = LuaStack<S>::Get(L, idx, std::get<I>(st));
                    if (!c) [[unlikely]] {
                        failure = ConvertFail(idx, *name, c);
                        return false;
                    }
                    return true;
                }
            } else {
                // With three inputs and two defaults, argument 1 takes default 0 and argument 2
                // takes default 1. The default is copied, as the stored one must serve later
                // calls.
                if constexpr (k >= kInCount - kDefaults) {
                    std::get<I>(st) = S(std::get<k - (kInCount - kDefaults)>(defaults_));
                    return true;
                } else {
                    failure = MissingArgFail(*name);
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
                                                [[maybe_unused]] LuaConversion& failure,
                                                std::index_sequence<I...>) const {
        // Runs left to right and stops at the first failure, so `failure` describes the first bad
        // argument. With no parameters the result is true.
        return (Fetch<I>(L, argBase, nargs, st, failure) && ...);
    }

    // Objects are held as pointers and dereferenced here. By-value parameters are moved out, as
    // each slot is passed once per call. References bind to the slot itself, which is how a write
    // to an out parameter reaches PushOut.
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

    // `self` must already point at a T, since the cast from void* checks nothing; the thunks get
    // it from MethodSelf or ResolveSelf.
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
            // An extension may take its object by pointer or by reference, and the form of its
            // first parameter decides which is passed.
            if constexpr (std::is_pointer_v<First>) {
                return std::invoke(fn_, static_cast<T*>(self), Pass<I>(st)...);
            } else {
                return std::invoke(fn_, *static_cast<T*>(self), Pass<I>(st)...);
            }
        }
    }

    template <size_t I>
    static LuaConversion PushOut(lua_State* L, Storage& st) {
        if constexpr (kOut[I]) {
            using Pi = std::tuple_element_t<I, std::tuple<P...>>;
            return LuaStack<typename LuaParam<Pi>::D>::Push(L, std::get<I>(st));
        } else {
            return {};
        }
    }

    // `failure` must arrive empty: a void function without parameters never assigns it, and the
    // test at the end would read an old reason as a failed push.
    template <size_t... I>
    [[gnu::always_inline]] inline int CallAndPush(lua_State* L, void* self,
                                                  [[maybe_unused]] Storage& st,
                                                  LuaConversion& failure,
                                                  std::index_sequence<I...> seq) const {
        int pushed = 0;
        if constexpr (std::is_void_v<R>) {
            CallFn(self, st, seq);
        } else {
            // decltype(auto) keeps a returned reference as a reference, so PushReturn sees the
            // caller's object and not a copy.
            decltype(auto) r = CallFn(self, st, seq);
            failure = PushReturn(L, r);
            if (!failure) [[unlikely]]
                return kLuaFailed;
            pushed = 1;
        }
        (void)((failure = PushOut<I>(L, st), failure.ok()) && ...);
        if (!failure) [[unlikely]]
            return kLuaFailed;
        // N - kInCount is the number of out parameters. A non-void function with three parameters,
        // one of them out, returns 1 + 3 - 2 = 2 values, the return value first.
        return pushed + static_cast<int>(N) - kInCount;
    }

    F fn_;
    Defaults defaults_;
};

// What a thunk's upvalue points at, so it must live as long as a script can still call the
// function.
struct LuaFunctionRecord : LuaBindingRecord {
    std::string name;
    const LuaClassInfo* cls = nullptr;  // set for methods: the class `self` must be
    // Searched in order by FunctionThunk. SingleThunk takes the front one without looking, so the
    // list must not be empty.
    std::vector<std::unique_ptr<LuaOverload>> overloads;
    // Must suit `overloads`: a SingleThunk casts the front entry to one fixed type, so a record
    // that gains a second overload needs FunctionThunk instead.
    lua_CFunction thunk = nullptr;
};

// The accessors are ordinary LuaOverloads, so conversion, defaults and exceptions are handled for
// them as for functions.
struct LuaPropertyRecord : LuaBindingRecord {
    std::string name;
    const LuaClassInfo* cls = nullptr;  // null for static properties
    std::unique_ptr<LuaOverload> getter;
    std::unique_ptr<LuaOverload> setter;
};

int FunctionThunk(lua_State* L);

// The overload type for `w` bound on class T (void: static) in the given role.
template <class T, bool IsMethod, class W>
struct LuaOverloadFor {
    using U = LuaUnwrap<W>;
    using F = typename U::Fn;
    using Sig = LuaSigOf<F>;
    // A method given as anything other than a member function pointer, such as a lambda or free
    // function, is taken as an extension.
    static constexpr int kKind = !IsMethod                              ? kLuaStatic
                                 : std::is_member_function_pointer_v<F> ? kLuaMember
                                                                        : kLuaExtension;
    template <int K, class = void>
    struct Params {
        using type = typename Sig::Params;
    };
    // Drops the self parameter, which the script does not pass as an argument. The choice sits in
    // a template so that the tail is formed only for extensions.
    template <class V>
    struct Params<kLuaExtension, V> {
        using type = typename LuaListHead<typename Sig::Params>::Tail;
    };
    using Type = LuaOverloadImpl<T, F, kKind, typename U::Defaults, typename Params<kKind>::type>;

    // `name` is stored as a pointer, not copied, and must stay where it is for the overload's
    // lifetime.
    static std::unique_ptr<Type> Make(const W& w, const std::string* name) {
        if constexpr (!IsMethod) {
            static_assert(!std::is_member_function_pointer_v<F>,
                          "a member function needs Method, not StaticMethod");
        } else if constexpr (kKind == kLuaMember) {
            static_assert(std::is_base_of_v<typename Sig::Class, T>,
                          "member function of an unrelated class");
        } else {
            using First = typename LuaListHead<typename Sig::Params>::Head;
            // Pointer and const are stripped before the test, so const T*, T& and a base class of
            // T are all accepted as the first parameter.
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

// Shared by the call paths (LuaOverload.cpp).
void* ResolveSelf(lua_State* L, const LuaFunctionRecord* rec, LuaConversion& failure);
[[gnu::cold, gnu::noinline]] LuaConversion CountFail(const LuaFunctionRecord* rec,
                                                     const LuaOverload* o, int nargs);
// Reports the failure of a bound call at the caller's position (see LuaCall::FailFromLua).
[[gnu::cold, gnu::noinline]] int FailedCall(lua_State* L, int base, const LuaConversion& failure);

// `self` of a method call: the exact class is met inline, anything else (a derived class, a
// destroyed object, a wrong value) takes the general path, which also words the error.
// The object a box holds when its class is exactly `cls`; null otherwise (including a
// destroyed object), so the caller takes its general path.
inline void* ExactSelf(const LuaObjectBox* box, const LuaClassInfo* cls) {
    if (box && box->cls == cls) [[likely]] {
        // Other classes keep a plain pointer in the box, while engine objects go through a handle
        // that gives null once the object is destroyed.
        if (!box->cls->engineObject) {
            return box->raw;
        }
        // A class without fromObject cannot be converted here, so it too is left to ResolveSelf.
        if (Object* o = box->handle.Get(); o && box->cls->fromObject) {
            return box->cls->fromObject(o);
        }
    }
    return nullptr;
}

inline void* MethodSelf(lua_State* L, const LuaFunctionRecord* rec, LuaConversion& failure) {
    if (void* self = ExactSelf(ToBox(L, 1), rec->cls)) [[likely]] {
        return self;
    }
    return ResolveSelf(L, rec, failure);
}

// The call path of a name with one callable: no overload search, no virtual call, the
// argument count checked against the signature's constants.
template <class Impl, bool IsMethod>
int SingleThunk(lua_State* L) {
    auto* rec = static_cast<const LuaFunctionRecord*>(lua_touserdata(L, lua_upvalueindex(1)));
    const int top = lua_gettop(L);
    constexpr int kBase = IsMethod ? 2 : 1;
    LuaConversion failure;
    void* self = nullptr;
    if constexpr (IsMethod) {
        // Settled before the count is checked, so a call without a proper self is reported as such
        // and not as a wrong number of arguments.
        self = MethodSelf(L, rec, failure);
        if (!self) [[unlikely]]
            return FailedCall(L, top, failure);
    }
    // obj:f(5) has top 2 and kBase 2, giving 1; the static f(5) has top 1 and kBase 1, also giving
    // 1.
    const int nargs = top - kBase + 1;
    const LuaOverload* base = rec->overloads.front().get();
    if (nargs < Impl::kMinArgs || nargs > Impl::kMaxArgs) [[unlikely]] {
        return FailedCall(L, top, CountFail(rec, base, nargs));
    }
    // The cast is unchecked. It holds because ThunkFor names Impl from the same callable type that
    // MakeOverload wraps, provided both get the same T and IsMethod.
    const int n = static_cast<const Impl*>(base)->Run(L, self, kBase, nargs, failure);
    if (n < 0) [[unlikely]]
        return FailedCall(L, top, failure);
    if (LuaState::stackChecks()) [[unlikely]]
        LuaState::CheckStack(L, top + n, rec->name.c_str());
    return n;
}

// The choice is made from the number of callables bound together, at compile time. One callable
// gets a thunk of its own type; otherwise the shared FunctionThunk searches the record on each
// call.
template <class T, bool IsMethod, class... F>
lua_CFunction ThunkFor() {
    if constexpr (sizeof...(F) == 1) {
        return &SingleThunk<typename LuaOverloadFor<T, IsMethod, F...>::Type, IsMethod>;
    } else {
        return &FunctionThunk;
    }
}

}  // namespace detail
}  // namespace engine
