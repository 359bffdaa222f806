#pragma once

#include <string_view>

namespace engine {

class ObjectTemplate;
class SceneObject;
class Transform;

// Helpers for building UI hierarchies from code and scripts.
class UITools {
public:
    // An empty child named "SceneObject" on the parent's layer.
    static SceneObject* AddChild(SceneObject* parent);
    // An instance of the template under `parent`, on its layer, at the parent's origin with
    // no rotation and unit scale, named as the template's root; null (and a log line) without
    // a template.
    static SceneObject* AddChild(SceneObject* parent, const ObjectTemplate* tmpl);
    // The first object named `name` below `root` (depth first, inactive ones too; not `root`
    // itself); null when none.
    static SceneObject* FindInChildren(SceneObject* root, std::string_view name);
    // One more than the highest widget depth below `root` (0 without widgets).
    static int CalculateNextDepth(SceneObject* root);
    // Adds `delta` to the depth of every widget and panel below and at `root`.
    static void AdjustDepth(SceneObject* root, int delta);
    // Makes every widget below and at `root` pixel-perfect.
    static void MakePixelPerfect(SceneObject* root);
    // The topmost object above `so`.
    static SceneObject* GetRoot(SceneObject* so);
    // Rebuilds the panels at and below `root` now, without waiting for the frame.
    static void ImmediatelyCreateDrawCalls(SceneObject* root);
};

}  // namespace engine
