/*
 * Turns JSON into the stored fields of engine objects, guided by their FieldType descriptions.
 * ReadObjectFields finds the field for each key, and ReadValue switches on its kind and writes
 * through an untyped address, calling itself for array elements and going through ReadRecord for
 * records. References are handed to the RefResolver. The first failure ends the read, and each
 * level puts its own path step before the message on the way out. Fields written before the
 * failure keep their new values, so a failed read can leave an object partly changed.
 */
#include "engine/object/FieldReader.h"

#include <cfloat>
#include <cmath>

#include <nlohmann/json.hpp>

namespace engine {

namespace {

using nlohmann::json;

// Returns false in every case, so that a caller can set the message and leave in one statement.
bool Fail(std::string& error, std::string what) {
    error = std::move(what);
    return false;
}

// Nested errors start with their path step ("[2]", ".tint"); a plain message does not.
std::string Under(const std::string& step, const std::string& inner) {
    // For a bad colour in the third element of "items", the record gives ".tint: expected...", the
    // array makes it "[2].tint: expected..." and the object "items[2].tint: expected...". Only the
    // innermost step adds the colon.
    if (!inner.empty() && (inner[0] == '[' || inner[0] == '.')) {
        return step + inner;
    }
    return step + ": " + inner;
}

// The array must have exactly n numbers. On failure, out may already hold the first few, so
// callers read into a local array and build the real value only after success.
bool ReadFloats(const json& in, float* out, size_t n, std::string& error, const char* what) {
    if (!in.is_array() || in.size() != n) {
        return Fail(error, std::string("expected ") + what);
    }
    for (size_t i = 0; i < n; ++i) {
        if (!in[i].is_number()) {
            return Fail(error, std::string("expected ") + what);
        }
        const double d = in[i].get<double>();
        // 1e39 is a finite double but lies above FLT_MAX (about 3.4e38), so it is refused before
        // the cast, which would be undefined for it.
        if (!std::isfinite(d) || std::fabs(d) > FLT_MAX) {
            return Fail(error, "number out of range");
        }
        out[i] = static_cast<float>(d);
    }
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    // Zero is a valid digit, so a negative number has to mean "not hexadecimal".
    return -1;
}

bool ReadColor(const json& in, Color& out, std::string& error) {
    const char* what = "a colour ([r, g, b], [r, g, b, a] or \"#RRGGBB[AA]\")";
    if (in.is_string()) {
        const std::string& s = in.get_ref<const std::string&>();
        if ((s.size() != 7 && s.size() != 9) || s[0] != '#') {
            return Fail(error, std::string("expected ") + what);
        }
        // Alpha starts at 1, which makes the six-digit form opaque.
        float ch[4] = {1, 1, 1, 1};
        // Here i counts digits after the '#', two per channel. "#FF8000" runs with i = 0, 2 and 4
        // and gives 255/255 = 1, 128/255 = about 0.502 and 0; a nine-character string adds i = 6
        // for alpha.
        for (size_t i = 0; i + 1 < s.size(); i += 2) {
            const int hi = HexDigit(s[i + 1]);
            const int lo = HexDigit(s[i + 2]);
            if (hi < 0 || lo < 0) {
                return Fail(error, std::string("expected ") + what);
            }
            ch[i / 2] = static_cast<float>(hi * 16 + lo) / 255.0f;
        }
        out = Color{ch[0], ch[1], ch[2], ch[3]};
        return true;
    }
    if (in.is_array() && in.size() == 3) {
        float v[3];
        if (!ReadFloats(in, v, 3, error, what)) {
            return false;
        }
        out = Color{v[0], v[1], v[2], 1.0f};
        return true;
    }
    // Anything else lands here too, such as a number, an object or an array of the wrong length,
    // and gets its error from ReadFloats. Channels given as numbers are not clamped to 0..1.
    float v[4];
    if (!ReadFloats(in, v, 4, error, what)) {
        return false;
    }
    out = Color{v[0], v[1], v[2], v[3]};
    return true;
}

bool ReadInt(const json& in, int64_t lo, int64_t hi, int64_t& out, std::string& error) {
    // The JSON parser stores non-negative integers as unsigned. They are compared in that form,
    // because 9223372036854775808 does not fit int64_t and would turn negative if converted first.
    if (in.is_number_unsigned()) {
        const uint64_t u = in.get<uint64_t>();
        if (u > static_cast<uint64_t>(hi)) {
            return Fail(error, "integer out of range");
        }
        out = static_cast<int64_t>(u);
        return true;
    }
    // A number written as 3.0 is stored as floating point, so it is refused although it is whole.
    if (!in.is_number_integer()) {
        return Fail(error, "expected an integer");
    }
    const int64_t v = in.get<int64_t>();
    if (v < lo || v > hi) {
        return Fail(error, "integer out of range");
    }
    out = v;
    return true;
}

bool ReadRecord(const json& in, const FieldSet& set, void* owner, RefResolver& refs,
                std::string& error) {
    if (!in.is_object()) {
        return Fail(error, "expected an object of fields");
    }
    // Only the keys present are visited, so fields left out keep their values. The JSON library
    // iterates in sorted key order, not in the order the fields are declared.
    for (auto it = in.begin(); it != in.end(); ++it) {
        const FieldInfo* f = set.Find(it.key());
        if (!f) {
            return Fail(error, "." + it.key() + ": no such field");
        }
        std::string inner;
        if (!FieldReader::ReadValue(it.value(), *f->type, f->address(owner), refs, inner)) {
            return Fail(error, Under("." + it.key(), inner));
        }
    }
    // Run once all the fields are in, so the hook sees the complete record; a failed read returns
    // before it.
    set.RunAfterRead(owner);
    return true;
}

}  // namespace

// The address in value must point to storage of the type described, since the casts below are
// unchecked. An array or record that fails midway stays partly filled.
bool FieldReader::ReadValue(const json& in, const FieldType& type, void* value, RefResolver& refs,
                            std::string& error) {
    switch (type.kind) {
        case FieldKind::Bool:
            if (!in.is_boolean()) {
                return Fail(error, "expected a bool");
            }
            *static_cast<bool*>(value) = in.get<bool>();
            return true;
        case FieldKind::Int: {
            int64_t v = 0;
            // The limits come from the field's own type, so setInt gets only values that fit: with
            // an intMax of 255, 300 fails here instead of being cut down.
            if (!ReadInt(in, type.intMin, type.intMax, v, error)) {
                return false;
            }
            type.setInt(value, v);
            return true;
        }
        case FieldKind::Float: {
            if (!in.is_number()) {
                return Fail(error, "expected a number");
            }
            const double d = in.get<double>();
            // Checked before converting: a double a float cannot hold is undefined to convert.
            if (!std::isfinite(d) || std::fabs(d) > type.floatMax) {
                return Fail(error, "number out of range");
            }
            type.setFloat(value, d);
            return true;
        }
        case FieldKind::String:
            if (!in.is_string()) {
                return Fail(error, "expected a string");
            }
            *static_cast<std::string*>(value) = in.get<std::string>();
            return true;
        case FieldKind::Color:
            return ReadColor(in, *static_cast<Color*>(value), error);
        case FieldKind::Vector2: {
            float v[2];
            if (!ReadFloats(in, v, 2, error, "a vector [x, y]")) {
                return false;
            }
            *static_cast<Vector2*>(value) = Vector2(v[0], v[1]);
            return true;
        }
        case FieldKind::Vector3: {
            float v[3];
            if (!ReadFloats(in, v, 3, error, "a vector [x, y, z]")) {
                return false;
            }
            *static_cast<Vector3*>(value) = Vector3(v[0], v[1], v[2]);
            return true;
        }
        case FieldKind::Vector4: {
            float v[4];
            if (!ReadFloats(in, v, 4, error, "a vector [x, y, z, w]")) {
                return false;
            }
            *static_cast<Vector4*>(value) = Vector4(v[0], v[1], v[2], v[3]);
            return true;
        }
        case FieldKind::Quaternion: {
            float v[4];
            if (!ReadFloats(in, v, 4, error, "a quaternion [x, y, z, w]")) {
                return false;
            }
            *static_cast<Quaternion*>(value) = Quaternion(v[0], v[1], v[2], v[3]);
            return true;
        }
        case FieldKind::Rect: {
            float v[4];
            if (!ReadFloats(in, v, 4, error, "a rect [x, y, width, height]")) {
                return false;
            }
            *static_cast<Rect*>(value) = Rect(v[0], v[1], v[2], v[3]);
            return true;
        }
        case FieldKind::Enum: {
            int64_t v = 0;
            // A name must be declared. A number must be in range and, if the type lists its
            // values, must be one of them; a type with an empty list takes any number in range.
            if (in.is_string()) {
                if (!type.EnumValueOf(in.get_ref<const std::string&>(), v)) {
                    return Fail(error, "unknown value \"" + in.get<std::string>() + "\"");
                }
            } else if (!ReadInt(in, type.intMin, type.intMax, v, error)) {
                // Replaces the message from ReadInt, because a name would have been accepted here
                // as well.
                return Fail(error, "expected an enum name or value");
            } else if (!type.enumValues.empty() && type.EnumName(v).empty()) {
                return Fail(error, "undeclared value " + std::to_string(v));
            }
            type.setInt(value, v);
            return true;
        }
        case FieldKind::Ref: {
            if (in.is_null()) {
                type.setRef(value, nullptr);
                return true;
            }
            if (!in.is_object()) {
                return Fail(error, "expected a reference (null or an object)");
            }
            const TypeInfo& wanted = type.refType();
            std::string why;
            Object* target = refs.Resolve(in, wanted, why);
            // Failure is told by the message, not by the pointer: a null target without a message
            // goes on to setRef as an empty reference.
            if (!why.empty()) {
                return Fail(error, why);
            }
            // setRef has the last word on the type, and a refused target fails the read with the
            // name of the wanted class.
            if (!type.setRef(value, target)) {
                return Fail(error, "the reference is not a " + wanted.fullName());
            }
            return true;
        }
        case FieldKind::Array: {
            if (!in.is_array()) {
                return Fail(error, "expected an array");
            }
            // Sized once before the loop, so that each index has an element to read into and no
            // element moves while it is being filled. An empty JSON array gives size 0.
            type.resize(value, in.size());
            for (size_t i = 0; i < in.size(); ++i) {
                std::string inner;
                if (!ReadValue(in[i], *type.element, type.at(value, i), refs, inner)) {
                    return Fail(error, Under("[" + std::to_string(i) + "]", inner));
                }
            }
            return true;
        }
        case FieldKind::Record:
            return ReadRecord(in, *type.record(), value, refs, error);
        case FieldKind::Variant: {
            // The JSON itself picks the argument's type here, as the field declares none. Numbers
            // all become double, so 3 arrives as 3.0 and integers beyond 2^53 can lose digits. An
            // object is resolved as a reference to any Object, and an array is refused.
            auto& arg = *static_cast<DelegateArg*>(value);
            if (in.is_null()) {
                arg = DelegateArg();
            } else if (in.is_boolean()) {
                arg = DelegateArg(in.get<bool>());
            } else if (in.is_number()) {
                arg = DelegateArg(in.get<double>());
            } else if (in.is_string()) {
                arg = DelegateArg(in.get<std::string>());
            } else if (in.is_object()) {
                std::string why;
                Object* target = refs.Resolve(in, Object::StaticType(), why);
                if (!why.empty()) {
                    return Fail(error, why);
                }
                arg = DelegateArg(target);
            } else {
                return Fail(error, "expected null, a bool, a number, a string or a reference");
            }
            return true;
        }
    }
    // Each case above returns, so only a kind without a case gets here.
    return Fail(error, "unsupported field");
}

const FieldInfo* FieldReader::FindField(Object* object, std::string_view name, void** owner) {
    const FieldInfo* found = nullptr;
    // The owner is replaced together with the field, because the address of a field is worked out
    // from the view of the class that declares it. When nothing matches, *owner is left as it was.
    ForEachFieldSet(object, [&](const FieldSet& set, void* o) {
        if (const FieldInfo* f = set.Find(name)) {
            found = f;  // later (more derived) classes win
            *owner = o;
        }
    });
    return found;
}

bool FieldReader::ReadObjectFields(const json& in, Object* object, RefResolver& refs,
                                   std::string& error) {
    if (!in.is_object()) {
        return Fail(error, "\"fields\" must be an object");
    }
    for (auto it = in.begin(); it != in.end(); ++it) {
        // Looked up anew for each key, since the fields of one object can belong to different
        // classes in its chain.
        void* owner = nullptr;
        const FieldInfo* f = FindField(object, it.key(), &owner);
        if (!f) {
            return Fail(error,
                        it.key() + ": " + object->GetType().fullName() + " has no such field");
        }
        std::string inner;
        if (!ReadValue(it.value(), *f->type, f->address(owner), refs, inner)) {
            return Fail(error, Under(it.key(), inner));
        }
    }
    // Only nested records have had their after-read hooks run by now; the object's own hooks wait
    // for a separate call to RunAfterRead.
    return true;
}

}  // namespace engine
