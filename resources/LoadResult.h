#pragma once

#include <memory>
#include <vector>

#include "engine/assets/Asset.h"
#include "engine/object/Handle.h"
#include "engine/object/Object.h"

namespace qov {

// What a load produced: one engine object, a group of them (asset groups), or nothing.
// Objects are held as handles, so an unloaded result reads as gone; assets are also held
// strongly, so the engine's unloading of unreferenced assets leaves what a loader holds.
struct LoadResult {
    using Group = std::vector<engine::Handle<engine::Object>>;
    using Holds = std::vector<engine::AssetRef<engine::Asset>>;

    engine::Handle<engine::Object> object;
    engine::AssetRef<engine::Asset> hold;
    std::shared_ptr<const Group> objects;
    std::shared_ptr<const Holds> holds;

    LoadResult() = default;
    LoadResult(engine::Object* o) : object(o), hold(dynamic_cast<engine::Asset*>(o)) {}
    explicit LoadResult(std::shared_ptr<const Group> group) : objects(std::move(group)) {
        auto h = std::make_shared<Holds>();
        h->reserve(objects->size());
        for (const auto& o : *objects) {
            if (auto* asset = dynamic_cast<engine::Asset*>(o.Get())) {
                h->emplace_back(asset);
            }
        }
        holds = std::move(h);
    }

    bool IsGroup() const { return objects != nullptr; }
    bool IsNone() const { return !objects && !object; }
    // The single object, or null (also for a group).
    engine::Object* Get() const { return object.Get(); }
};

}  // namespace qov
