#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "engine/object/Fields.h"

namespace engine {

// Resolves the JSON form of a reference ({"ref": ...} inside a hierarchy, {"asset": ...}
// for assets) to an object of (at least) `wanted`. Null with an empty error is a missing
// target that leaves the field empty; a set error fails the read.
class RefResolver {
public:
    virtual ~RefResolver() = default;
    virtual Object* Resolve(const nlohmann::json& ref, const TypeInfo& wanted,
                            std::string& error) = 0;
};

// Reads stored field values from JSON. The JSON forms: bools, numbers and strings as
// themselves (integers must be whole and in range); colours [r, g, b] or [r, g, b, a] or
// "#RRGGBB" / "#RRGGBBAA"; vectors, quaternions [x, y, z, w] and rects [x, y, w, h] as number
// arrays; enums by declared name or integer value; references as null or an object for the
// resolver; arrays as arrays; records as objects by field name. Unknown field names fail.
// Errors name the field path ("items[2].tint: expected a colour").
class FieldReader {
public:
    static bool ReadValue(const nlohmann::json& in, const FieldType& type, void* value,
                          RefResolver& refs, std::string& error);
    // `in` is an object of field name -> value over all declared fields of the object's
    // classes. Fields it leaves out keep their values.
    static bool ReadObjectFields(const nlohmann::json& in, Object* object, RefResolver& refs,
                                 std::string& error);
    // The declared field of the object's classes with this name (most derived first).
    static const FieldInfo* FindField(Object* object, std::string_view name, void** owner);
};

}  // namespace engine
