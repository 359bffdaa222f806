/*
 * Ends loads through handlers that are recycled in per-class pools, all kept in one static list.
 * AutoNew takes a handler from TakeFree or makes one and stamps its type. ReturnLoaded later uses
 * that stamp to find the pool it goes back to.
 */
#include "resources/AbstractLoaded.h"

#include "core/base/QOVLog.h"
#include "engine/app/Logger.h"
#include "resources/AbstractLoader.h"

namespace qov {

void AbstractLoaded::OnLoaded(const std::string& url, bool isSuccess, const LoadResult& result,
                              const std::shared_ptr<AbstractLoader>& loader) {
    if (loader) {
        loader->Release();
    }
    if (callback) {
        callback(isSuccess, result.Get(), loader, url);
    }
}

// Clears isDirty, which AutoNew leaves alone, and drops whatever the callback captured, so a
// pooled handler keeps none of it alive.
void AbstractLoaded::Reset() {
    isDirty = false;
    path.clear();
    callback = nullptr;
}

AbstractLoaded::ClassPool& AbstractLoaded::PoolOf(std::type_index type) {
    for (ClassPool& p : _loadedPool) {
        if (p.type == type) {
            return p;
        }
    }
    // Growing the vector can move its entries, so a reference returned earlier may dangle once a
    // new class is added.
    ClassPool& p = _loadedPool.emplace_back();
    p.type = type;
    return p;
}

std::shared_ptr<AbstractLoaded> AbstractLoaded::TakeFree(ClassPool& pool) {
    if (pool.free.empty() || !pool.free.back()) {
        return nullptr;
    }
    std::shared_ptr<AbstractLoaded> h = std::move(pool.free.back());
    pool.free.pop_back();
    h->free_ = false;
    return h;
}

bool AbstractLoaded::ReturnLoaded(const std::shared_ptr<AbstractLoaded>& handler) {
    if (!handler) {
        return false;
    }
    // A handler listed twice would be handed to two requests at once.
    if (handler->free_) {
        QOVLog::Error(handler->ClassName(), "ReturnLoaded: the handler is free already");
        return false;
    }
    handler->Reset();
    handler->free_ = true;
    PoolOf(handler->type).free.push_back(handler);
    return true;
}

void AbstractLoaded::PrintAll() {
    std::string free = "all loadeds:\n";
    std::string made = "all news:\n";
    for (const ClassPool& p : _loadedPool) {
        free += p.name + ":" + std::to_string(p.free.size()) + "\n";
        made += p.name + ":" + std::to_string(p.created) + "\n";
    }
    engine::Logger::Log(free);
    engine::Logger::Log(made);
}

// Searches without PoolOf, so asking about an unknown class adds no entry.
size_t AbstractLoaded::FreeCount(std::type_index type) {
    for (const ClassPool& p : _loadedPool) {
        if (p.type == type) {
            return p.free.size();
        }
    }
    return 0;
}

int AbstractLoaded::CreatedCount(std::type_index type) {
    for (const ClassPool& p : _loadedPool) {
        if (p.type == type) {
            return p.created;
        }
    }
    return 0;
}

// Handlers still in use survive; returning one later opens a fresh entry with created at 0.
void AbstractLoaded::ClearPools() {
    _loadedPool.clear();
}

}  // namespace qov
