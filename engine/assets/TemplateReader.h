#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/object/SceneObject.h"

namespace engine {

// Reads a stored hierarchy from its JSON form:
//
//   {"name": "Window", "id": "win", "active": true, "tag": "Untagged", "layer": 5,
//    "components": [
//      {"type": "Engine.Transform", "fields": {"localPosition": [0, 10, 0]}},
//      {"type": "Game.Gauge", "id": "gauge", "enabled": true,
//       "fields": {"needle": {"ref": "needle"}, "icon": {"asset": "ui/icons.png", ...}}}],
//    "children": [{"name": "Needle", "id": "needle"}]}
//
// Every key but "name" is optional. "id"s (of objects and components, one namespace) let
// fields refer inside the hierarchy with {"ref": id}; for a component-typed field an object
// id means the first component of the field's type on it, or {"ref": id, "component":
// "Type.Name"} picks the type. Anything else in a reference object goes to the asset
// resolver. The objects are stored (no callbacks, in no scene); the caller owns the root.
class TemplateReader {
public:
    // Resolves an asset reference (the JSON object) to an object of `wanted`; see
    // RefResolver for the null / error contract.
    using AssetResolver =
        std::function<Object*(const nlohmann::json& ref, const TypeInfo& wanted, std::string&)>;

    static constexpr int kMaxDepth = 256;

    // Null with `error` set (and nothing left behind) when the JSON is not a valid hierarchy.
    static SceneObject* Read(const nlohmann::json& root, const AssetResolver& assets,
                             std::string& error);
    // Several roots sharing one id namespace (a scene). Empty with `error` on failure.
    static std::vector<SceneObject*> ReadRoots(const nlohmann::json& roots,
                                               const AssetResolver& assets, std::string& error);
    // Parses the text first; for the fuzz target and tools.
    static SceneObject* ReadText(std::string_view text, const AssetResolver& assets,
                                 std::string& error);
};

}  // namespace engine
