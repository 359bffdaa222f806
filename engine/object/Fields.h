#pragma once

// Stored fields: a class declares once the members that templates, data assets and copies
// carry, one line per field, in a static DeclareFields. The template reader, the bundle
// builder's checks and instantiation all work from this list; undeclared members are not
// stored and a copy starts them from their defaults.
//
//   enum class FillMode { Horizontal, Vertical };
//   // Optional: lets templates spell the values by name (else they are plain integers).
//   inline auto EnumNames(FillMode) {
//       return engine::EnumList<FillMode>{{"Horizontal", FillMode::Horizontal},
//                                         {"Vertical", FillMode::Vertical}};
//   }
//
//   class Gauge : public engine::Behaviour {
//       ENGINE_CREATABLE_TYPE(Gauge, Behaviour, "Game.Gauge")
//   public:
//       float value = 0.5f;                        // numbers, bools, strings
//       engine::Color tint;                        // colours, vectors, quaternions, rects
//       FillMode fill = FillMode::Horizontal;      // enums
//       std::vector<engine::Vector2> stops;        // arrays of any field type
//       engine::Handle<engine::Sprite> icon;       // an asset
//       engine::Handle<engine::Transform> needle;  // an object inside the same template
//       engine::EventDelegate onFull;              // calls a method registered by name
//       void Refill(float to);
//
//       static void DeclareFields(engine::Fields<Gauge>& f) {
//           f.Field("value", &Gauge::value);
//           f.Field("tint", &Gauge::tint);
//           f.Field("fill", &Gauge::fill);
//           f.Field("stops", &Gauge::stops);
//           f.Field("icon", &Gauge::icon);
//           f.Field("needle", &Gauge::needle);
//           f.Field("onFull", &Gauge::onFull);
//           f.Method("Refill", &Gauge::Refill);  // callable from delegates
//       }
//   };
//
// A plain struct with its own DeclareFields is a record and may be a field (or an array
// element) of anything. Fields of base classes come first; a class declares only its own.
// The class's header must include this one. A type is findable by name (templates name
// component types) once its StaticType() has run: call it at start-up.

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "engine/object/Color.h"
#include "engine/object/Handle.h"
#include "engine/object/Object.h"
#include "engine/object/Quaternion.h"
#include "engine/object/Rect.h"
#include "engine/object/TypeInfo.h"
#include "engine/object/Vector2.h"
#include "engine/object/Vector3.h"
#include "engine/object/Vector4.h"

namespace engine {

enum class FieldKind {
    Bool,
    Int,
    Float,
    String,
    Color,
    Vector2,
    Vector3,
    Vector4,
    Quaternion,
    Rect,
    Enum,
    Ref,      // Handle<T>: an asset, or an object or component of the same hierarchy
    Array,    // std::vector<T>
    Record,   // a struct with DeclareFields
    Variant,  // DelegateArg: nothing, a bool, a number, a string or a reference
};

struct EnumValue {
    std::string name;
    int64_t value = 0;
};

template <class E>
struct EnumList {
    std::vector<std::pair<const char*, E>> values;
    EnumList(std::initializer_list<std::pair<const char*, E>> list) : values(list) {}
};

// One argument stored in a delegate.
struct DelegateArg {
    std::variant<std::monostate, bool, double, std::string, Handle<Object>> value;

    DelegateArg() = default;
    DelegateArg(bool b) : value(b) {}
    DelegateArg(double d) : value(d) {}
    DelegateArg(std::string s) : value(std::move(s)) {}
    DelegateArg(const char* s) : value(std::string(s)) {}
    DelegateArg(Object* o) : value(Handle<Object>(o)) {}
};

// Describes one C++ value type that a field may have. Values are passed as void* to the
// object of that type; the functions below know its layout.
struct FieldType {
    FieldKind kind = FieldKind::Bool;
    void (*copy)(void* dst, const void* src) = nullptr;
    // Int and Enum.
    int64_t intMin = 0;
    int64_t intMax = 0;
    int64_t (*getInt)(const void*) = nullptr;
    void (*setInt)(void*, int64_t) = nullptr;
    // Float: the largest magnitude the member holds.
    double floatMax = 0;
    double (*getFloat)(const void*) = nullptr;
    void (*setFloat)(void*, double) = nullptr;
    // Enum.
    std::vector<EnumValue> enumValues;  // empty: spelled as integers
    // Ref: the referenced base type, and the handle's target.
    const TypeInfo& (*refType)() = nullptr;
    Object* (*getRef)(const void*) = nullptr;
    // False (and nothing set) when the object is not of the referenced type.
    bool (*setRef)(void*, Object*) = nullptr;
    // Array.
    const FieldType* element = nullptr;
    size_t (*size)(const void*) = nullptr;
    void (*resize)(void*, size_t) = nullptr;
    void* (*at)(void*, size_t) = nullptr;
    // Record.
    const FieldSet* (*record)() = nullptr;

    // Enum helpers: the declared name of a value ("" when none), a value by name.
    std::string_view EnumName(int64_t value) const;
    bool EnumValueOf(std::string_view name, int64_t& out) const;
};

struct FieldInfo {
    std::string name;
    const FieldType* type = nullptr;
    std::function<void*(void*)> address;  // owner -> member
};

// A method callable by name from delegates. `invoke` converts the stored arguments and
// calls; false with `error` set when they do not fit.
struct MethodInfo {
    std::string name;
    size_t arity = 0;
    std::function<bool(void* self, const std::vector<DelegateArg>& args, std::string& error)>
        invoke;
};

// The fields and methods one class declares itself (not its bases).
class FieldSet {
public:
    const std::vector<FieldInfo>& fields() const { return fields_; }
    const FieldInfo* Find(std::string_view name) const;
    const std::vector<MethodInfo>& methods() const { return methods_; }
    const MethodInfo* FindMethod(std::string_view name) const;
    // For object classes: the object as the declaring class; null for records.
    void* OwnerOf(Object* object) const { return fromObject_ ? fromObject_(object) : nullptr; }
    void RunAfterRead(void* owner) const {
        for (const auto& fn : afterRead_) {
            fn(owner);
        }
    }

private:
    template <class C>
    friend class Fields;
    std::vector<FieldInfo> fields_;
    std::vector<MethodInfo> methods_;
    std::vector<std::function<void(void*)>> afterRead_;
    void* (*fromObject_)(Object*) = nullptr;
};

template <class T>
const FieldType& FieldTypeOf();

namespace detail {

template <class T>
struct IsHandle : std::false_type {};
template <class T>
struct IsHandle<Handle<T>> : std::true_type {
    using element = T;
};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {
    using element = T;
};

template <class T>
concept HasEnumNames = requires(T v) {
    EnumNames(v);
};

template <class T>
concept IsRecord = !std::is_base_of_v<Object, T> && requires(Fields<T> & f) {
    T::DeclareFields(f);
};

template <class T>
void CopyValue(void* dst, const void* src) {
    *static_cast<T*>(dst) = *static_cast<const T*>(src);
}

template <class T>
FieldType MakeFieldType() {
    FieldType t;
    t.copy = &CopyValue<T>;
    if constexpr (std::is_same_v<T, bool>) {
        t.kind = FieldKind::Bool;
    } else if constexpr (std::is_enum_v<T>) {
        using U = std::underlying_type_t<T>;
        t.kind = FieldKind::Enum;
        t.intMin = static_cast<int64_t>(std::numeric_limits<U>::min());
        t.intMax = std::numeric_limits<U>::max() > std::numeric_limits<int64_t>::max()
                       ? std::numeric_limits<int64_t>::max()
                       : static_cast<int64_t>(std::numeric_limits<U>::max());
        t.getInt = [](const void* v) {
            return static_cast<int64_t>(static_cast<U>(*static_cast<const T*>(v)));
        };
        t.setInt = [](void* v, int64_t x) { *static_cast<T*>(v) = static_cast<T>(x); };
        if constexpr (HasEnumNames<T>) {
            for (const auto& [name, value] : EnumNames(T{}).values) {
                t.enumValues.push_back(
                    EnumValue{name, static_cast<int64_t>(static_cast<U>(value))});
            }
        }
    } else if constexpr (std::is_integral_v<T>) {
        t.kind = FieldKind::Int;
        t.intMin = static_cast<int64_t>(std::numeric_limits<T>::min());
        t.intMax = std::numeric_limits<T>::max() > std::numeric_limits<int64_t>::max()
                       ? std::numeric_limits<int64_t>::max()
                       : static_cast<int64_t>(std::numeric_limits<T>::max());
        t.getInt = [](const void* v) { return static_cast<int64_t>(*static_cast<const T*>(v)); };
        t.setInt = [](void* v, int64_t x) { *static_cast<T*>(v) = static_cast<T>(x); };
    } else if constexpr (std::is_floating_point_v<T>) {
        t.kind = FieldKind::Float;
        t.floatMax = static_cast<double>(std::numeric_limits<T>::max());
        t.getFloat = [](const void* v) { return static_cast<double>(*static_cast<const T*>(v)); };
        t.setFloat = [](void* v, double x) { *static_cast<T*>(v) = static_cast<T>(x); };
    } else if constexpr (std::is_same_v<T, std::string>) {
        t.kind = FieldKind::String;
    } else if constexpr (std::is_same_v<T, Color>) {
        t.kind = FieldKind::Color;
    } else if constexpr (std::is_same_v<T, Vector2>) {
        t.kind = FieldKind::Vector2;
    } else if constexpr (std::is_same_v<T, Vector3>) {
        t.kind = FieldKind::Vector3;
    } else if constexpr (std::is_same_v<T, Vector4>) {
        t.kind = FieldKind::Vector4;
    } else if constexpr (std::is_same_v<T, Quaternion>) {
        t.kind = FieldKind::Quaternion;
    } else if constexpr (std::is_same_v<T, Rect>) {
        t.kind = FieldKind::Rect;
    } else if constexpr (std::is_same_v<T, DelegateArg>) {
        t.kind = FieldKind::Variant;
    } else if constexpr (IsHandle<T>::value) {
        using E = typename IsHandle<T>::element;
        static_assert(std::is_base_of_v<Object, E>, "Handle fields refer to engine objects");
        t.kind = FieldKind::Ref;
        t.refType = []() -> const TypeInfo& { return E::StaticType(); };
        t.getRef = [](const void* v) -> Object* { return static_cast<const T*>(v)->Get(); };
        t.setRef = [](void* v, Object* o) {
            if (!o) {
                *static_cast<T*>(v) = T();
                return true;
            }
            E* e = dynamic_cast<E*>(o);
            if (!e) {
                return false;
            }
            *static_cast<T*>(v) = T(e);
            return true;
        };
    } else if constexpr (IsVector<T>::value) {
        using E = typename IsVector<T>::element;
        static_assert(!std::is_same_v<E, bool>, "use std::vector<char> or int for bool arrays");
        t.kind = FieldKind::Array;
        t.element = &FieldTypeOf<E>();
        t.size = [](const void* v) { return static_cast<const T*>(v)->size(); };
        t.resize = [](void* v, size_t n) { static_cast<T*>(v)->resize(n); };
        t.at = [](void* v, size_t i) -> void* { return &(*static_cast<T*>(v))[i]; };
    } else if constexpr (IsRecord<T>) {
        t.kind = FieldKind::Record;
        t.record = &BuildFieldSet<T>;
    } else {
        static_assert(sizeof(T) == 0, "this type cannot be a stored field");
    }
    return t;
}

// Converts one stored delegate argument to a parameter type.
template <class P>
bool ConvertArg(const DelegateArg& arg, P& out, std::string& error) {
    using T = std::remove_cvref_t<P>;
    const auto& v = arg.value;
    if constexpr (std::is_same_v<T, bool>) {
        if (const bool* b = std::get_if<bool>(&v)) {
            out = *b;
            return true;
        }
        error = "expected a bool";
    } else if constexpr (std::is_arithmetic_v<T>) {
        if (const double* d = std::get_if<double>(&v)) {
            if constexpr (std::is_integral_v<T>) {
                // max + 1 is a power of two, exact in a double, so this bound never lets
                // through a value the conversion would overflow.
                if (!std::isfinite(*d) || *d != std::floor(*d) ||
                    *d < static_cast<double>(std::numeric_limits<T>::min()) ||
                    *d >= static_cast<double>(std::numeric_limits<T>::max()) + 1.0) {
                    error = "expected an integer in range";
                    return false;
                }
            } else if (!std::isfinite(*d) ||
                       std::fabs(*d) > static_cast<double>(std::numeric_limits<T>::max())) {
                error = "number out of range";
                return false;
            }
            out = static_cast<T>(*d);
            return true;
        }
        error = "expected a number";
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (const std::string* s = std::get_if<std::string>(&v)) {
            out = *s;
            return true;
        }
        error = "expected a string";
    } else if constexpr (std::is_pointer_v<T> &&
                         std::is_base_of_v<Object, std::remove_cv_t<std::remove_pointer_t<T>>>) {
        using E = std::remove_cv_t<std::remove_pointer_t<T>>;
        if (std::holds_alternative<std::monostate>(v)) {
            out = nullptr;
            return true;
        }
        if (const Handle<Object>* h = std::get_if<Handle<Object>>(&v)) {
            Object* o = h->Get();
            out = o ? dynamic_cast<E*>(o) : nullptr;
            if (o && !out) {
                error = "the object is not a " + E::StaticType().fullName();
                return false;
            }
            return true;
        }
        error = "expected an object";
    } else {
        static_assert(sizeof(T) == 0, "delegate methods take bools, numbers, strings or objects");
    }
    return false;
}

template <class C, class M, class... A, size_t... I>
bool InvokeWith(C* self, M method, const std::vector<DelegateArg>& args, std::string& error,
                std::index_sequence<I...>) {
    std::tuple<std::remove_cvref_t<A>...> values;
    bool ok = true;
    size_t failed = 0;
    ((ok = ok && (ConvertArg(args[I], std::get<I>(values), error) || ((failed = I), false))), ...);
    if (!ok) {
        error = "argument " + std::to_string(failed + 1) + ": " + error;
        return false;
    }
    (self->*method)(std::get<I>(values)...);
    return true;
}

}  // namespace detail

template <class T>
const FieldType& FieldTypeOf() {
    static const FieldType type = detail::MakeFieldType<T>();
    return type;
}

// The builder handed to DeclareFields.
template <class C>
class Fields {
public:
    explicit Fields(FieldSet& set) : set_(set) {
        if constexpr (std::is_base_of_v<Object, C>) {
            set_.fromObject_ = [](Object* o) -> void* { return static_cast<C*>(o); };
        }
    }

    template <class T>
    Fields& Field(std::string name, T C::*member) {
        set_.fields_.push_back(FieldInfo{
            std::move(name), &FieldTypeOf<T>(),
            [member](void* owner) -> void* { return &(static_cast<C*>(owner)->*member); }});
        return *this;
    }

    template <class R, class... A>
    Fields& Method(std::string name, R (C::*method)(A...)) {
        return AddMethod<decltype(method), A...>(std::move(name), method);
    }
    template <class R, class... A>
    Fields& Method(std::string name, R (C::*method)(A...) const) {
        return AddMethod<decltype(method), A...>(std::move(name), method);
    }

    // Runs after the fields were read or copied (references resolved), base classes first.
    Fields& AfterRead(void (C::*method)()) {
        set_.afterRead_.push_back([method](void* owner) { (static_cast<C*>(owner)->*method)(); });
        return *this;
    }

private:
    template <class M, class... A>
    Fields& AddMethod(std::string name, M method) {
        MethodInfo info;
        info.name = std::move(name);
        info.arity = sizeof...(A);
        info.invoke = [method](void* self, const std::vector<DelegateArg>& args,
                               std::string& error) {
            if (args.size() != sizeof...(A)) {
                error = "takes " + std::to_string(sizeof...(A)) + " arguments, " +
                        std::to_string(args.size()) + " given";
                return false;
            }
            return detail::InvokeWith<C, M, A...>(static_cast<C*>(self), method, args, error,
                                                  std::index_sequence_for<A...>{});
        };
        set_.methods_.push_back(std::move(info));
        return *this;
    }

    FieldSet& set_;
};

namespace detail {
template <class C>
const FieldSet* BuildFieldSet() {
    static const FieldSet* set = [] {
        auto* s = new FieldSet();  // lives as long as the type registry
        Fields<C> builder(*s);
        C::DeclareFields(builder);
        return s;
    }();
    return set;
}
}  // namespace detail

// Calls `fn(const FieldSet&, void* owner)` for each class of the object's type chain that
// declares fields, base classes first.
void ForEachFieldSet(Object* object, const std::function<void(const FieldSet&, void* owner)>& fn);
// A method declared by the object's class or a base; null when none.
const MethodInfo* FindMethod(const TypeInfo& type, std::string_view name);
// Visits every reference held in a value of `type` (arrays, records and delegate arguments
// included). `fn` may replace the target through the handle pointer it gets; it is given
// the reference's field type so that a replacement can be type-checked with setRef.
void ForEachRef(const FieldType& type, void* value,
                const std::function<void(const FieldType& refType, void* handle)>& fn);
// Copies every declared field of `from` into `to` (same type).
void CopyFields(Object* from, Object* to);
// After-read hooks of the object's classes, base first.
void RunAfterRead(Object* object);

// A call of a registered method on an object: a target, a method name and the stored
// arguments. Buttons and other widgets keep these as fields.
struct EventDelegate {
    Handle<Object> target;
    std::string method;
    std::vector<DelegateArg> args;

    bool IsValid() const { return target && !method.empty(); }
    // Calls the method; false with one log line when the target is gone, the method is not
    // registered or the arguments do not fit.
    bool Invoke() const;

    static void DeclareFields(Fields<EventDelegate>& f) {
        f.Field("target", &EventDelegate::target);
        f.Field("method", &EventDelegate::method);
        f.Field("args", &EventDelegate::args);
    }
};

}  // namespace engine
