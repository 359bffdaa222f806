#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace engine {

class Object;
class FieldSet;
template <class C>
class Fields;

namespace detail {
// Defined in Fields.h, which every class that declares fields includes.
template <class C>
const FieldSet* BuildFieldSet();
// The fields `C` declares itself, or null when it has no DeclareFields(Fields<C>&).
template <class C>
const FieldSet* OwnFieldsOf() {
    if constexpr (requires(Fields<C> & f) { C::DeclareFields(f); }) {
        return BuildFieldSet<C>();
    } else {
        return nullptr;
    }
}
}  // namespace detail

// A registered engine type: full name ("Engine.Texture2D"), base, optional factory.
// Registered once per process; instances live until the process ends.
class TypeInfo {
public:
    using Factory = std::function<std::unique_ptr<Object>()>;
    using FieldsMaker = const FieldSet* (*)();

    const std::string& fullName() const { return fullName_; }
    const TypeInfo* base() const { return base_; }
    // True for a strict subclass of `other` (not `other` itself).
    bool IsSubclassOf(const TypeInfo& other) const;
    // True for `other` itself or any subclass of it.
    bool IsAssignableTo(const TypeInfo& other) const;
    bool IsExactly(const TypeInfo& other) const { return this == &other; }
    bool hasFactory() const { return static_cast<bool>(factory_); }
    // A new instance, or null when the type has no factory.
    std::unique_ptr<Object> CreateInstance() const;
    // The stored fields this type declares itself (bases not included); null when none.
    const FieldSet* ownFields() const { return fields_ ? fields_() : nullptr; }

    // Registers a type (or returns the existing one of that name, unchanged).
    static const TypeInfo& Register(std::string fullName, const TypeInfo* base,
                                    Factory factory = {}, FieldsMaker fields = nullptr);
    static const TypeInfo* Find(std::string_view fullName);

private:
    TypeInfo(std::string fullName, const TypeInfo* base, Factory factory, FieldsMaker fields);

    std::string fullName_;
    const TypeInfo* base_;
    Factory factory_;
    FieldsMaker fields_;
};

}  // namespace engine

// Gives a class its own TypeInfo. Use inside the class body (it leaves the access private):
//   ENGINE_TYPE(Texture2D, Texture, "Engine.Texture2D")
// The type is registered on the first StaticType() call.
#define ENGINE_TYPE(Class, Base, FullName) \
    ENGINE_TYPE_IMPL(Class, Base, FullName, ::engine::TypeInfo::Factory())

// Same, with a factory so that the type can be created by name (needs a public default
// constructor).
#define ENGINE_CREATABLE_TYPE(Class, Base, FullName)                                    \
    ENGINE_TYPE_IMPL(Class, Base, FullName, []() -> std::unique_ptr<::engine::Object> { \
        return std::make_unique<Class>();                                               \
    })

#define ENGINE_TYPE_IMPL(Class, Base, FullName, MakeFactory)                                    \
public:                                                                                         \
    static const ::engine::TypeInfo& StaticType() {                                             \
        static const ::engine::TypeInfo& t = ::engine::TypeInfo::Register(                      \
            FullName, &Base::StaticType(), MakeFactory, &::engine::detail::OwnFieldsOf<Class>); \
        return t;                                                                               \
    }                                                                                           \
    const ::engine::TypeInfo& GetType() const override {                                        \
        return StaticType();                                                                    \
    }                                                                                           \
                                                                                                \
private:
