/*
 * Takes apart the type of a bound callable at compile time, so that binding code can learn its
 * return type, parameters and defaults. LuaSigOf picks the traits for a function pointer, member
 * function pointer or functor; LuaParam then classifies a single parameter, and LuaInIndices maps
 * C++ positions to script argument positions. LuaUnwrap gives callables with and without defaults
 * the same shape.
 */
#pragma once

#include <array>
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "engine/lua/LuaClass.h"

// Signature traits of bound callables: return and parameter types, which parameters the
// script passes and which come back as out parameters, and trailing defaults.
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
// Since C++17 noexcept is part of the function type, so a noexcept function would match nothing
// without its own specialization.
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

// Needs exactly one non-template operator(), since its address is taken. Class is void, as for a
// free function, although operator() is a member.
template <class F>
struct LuaFunctorSig {
    using S = LuaSig<decltype(&F::operator())>;
    using Ret = typename S::Ret;
    using Params = typename S::Params;
    using Class = void;
};

// conditional_t only names both candidates and does not instantiate the rejected one, so a plain
// pointer never reaches F::operator().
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
    // For example int& is an out parameter, while int, const int& and int&& are read from the
    // script.
    static constexpr bool kOut = std::is_lvalue_reference_v<P> &&
                                 !std::is_const_v<std::remove_reference_t<P>> &&
                                 !kLuaIsEngineObject<D>;
    using Storage = std::conditional_t<kObjectRef, D*, D>;
};

// Out parameters get -1 and the others count up from 0: {false, true, false} gives {0, -1, 1}.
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

}  // namespace detail
}  // namespace engine
