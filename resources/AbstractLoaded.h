#pragma once

#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "resources/LoadResult.h"

namespace engine {
class Object;
}

namespace qov {

class AbstractLoader;

// A completion handler of a load: called once when the load ends, then (when `autoReturn`)
// back on the free list of its class. The base gives the request's reference back and calls
// the callback; subclasses apply the result to a target. Handlers are pooled per class so
// that the many small requests of a frame allocate nothing. Main thread only.
class AbstractLoaded : public std::enable_shared_from_this<AbstractLoaded> {
public:
    // (success, result, loader, path): the script facade's completion callback.
    using LoadDelegate =
        std::function<void(bool isSuccess, engine::Object* result,
                           const std::shared_ptr<AbstractLoader>& loader, const std::string& path)>;

    AbstractLoaded() = default;
    virtual ~AbstractLoaded() = default;
    AbstractLoaded(const AbstractLoaded&) = delete;
    AbstractLoaded& operator=(const AbstractLoaded&) = delete;

    std::type_index type = typeid(void);  // the class AutoNew registered it under
    bool isDirty = false;                 // superseded by a newer request or a direct change
    bool autoReturn = true;
    std::string path;
    LoadDelegate callback;

    // `loader` is the key's surviving loader, or the failed one: either way releasing it
    // gives the request's reference back.
    virtual void OnLoaded(const std::string& url, bool isSuccess, const LoadResult& result,
                          const std::shared_ptr<AbstractLoader>& loader);
    // The engine object the result is meant for, or null.
    virtual engine::Object* GetOwner() const { return nullptr; }
    virtual void Reset();
    // The class name for logs and the listing.
    virtual const char* ClassName() const { return "AbstractLoaded"; }

    bool IsFree() const { return free_; }

    // A free handler of class T, or a new one.
    template <class T>
    static std::shared_ptr<T> AutoNew(const std::string& path, bool autoReturn,
                                      LoadDelegate callback);
    // Resets the handler and puts it on the free list of its class. A handler that is free
    // already is refused (false, one error line).
    static bool ReturnLoaded(const std::shared_ptr<AbstractLoaded>& handler);
    // "all loadeds:\n" + "<class>:<free>\n"..., then "all news:\n" + "<class>:<made>\n"...,
    // to the engine's console log.
    static void PrintAll();
    static size_t FreeCount(std::type_index type);
    static int CreatedCount(std::type_index type);
    // Process-start state (a new runtime, tests): the free lists and counters are dropped.
    static void ClearPools();

private:
    struct ClassPool {
        std::type_index type = typeid(void);
        std::string name;
        std::vector<std::shared_ptr<AbstractLoaded>> free;
        int created = 0;
    };
    static ClassPool& PoolOf(std::type_index type);
    // The handler to reuse, or null.
    static std::shared_ptr<AbstractLoaded> TakeFree(ClassPool& pool);

    bool free_ = false;
    static inline std::vector<ClassPool> _loadedPool;
};

template <class T>
std::shared_ptr<T> AbstractLoaded::AutoNew(const std::string& path, bool autoReturn,
                                           LoadDelegate callback) {
    ClassPool& pool = PoolOf(typeid(T));
    std::shared_ptr<T> h = std::static_pointer_cast<T>(TakeFree(pool));
    if (!h) {
        h = std::make_shared<T>();
        ++pool.created;
        if (pool.name.empty()) {
            pool.name = h->ClassName();
        }
    }
    h->type = typeid(T);
    h->path = path;
    h->callback = std::move(callback);
    h->autoReturn = autoReturn;
    return h;
}

}  // namespace qov
