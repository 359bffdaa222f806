#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/object/Behaviour.h"
#include "engine/object/PublishedInstance.h"
#include "resources/ResInfo.h"

namespace qov {

// The resource system's component in the first scene. The addressing functions are static:
// a resource path maps to the bundle that holds it and the asset name inside it, and a file
// name resolves to the data folder (downloads win) or the application package. Main thread.
class ResModule : public engine::Behaviour, public engine::PublishedInstance<ResModule> {
public:
    // The run step's part: the loaders' collection thresholds from the device's memory.
    static void Run();
    // The resource system's part of the soft restart: stops the module's routines (the
    // background loads), forgets the cached bundle names, drops every download in flight,
    // releases every loader, then aborts every request of the HTTP client.
    static void Reset();

    // The lower-casing of every resource and bundle name; the bundle builder uses it too.
    static std::string LowerInvariant(std::string_view text);
    // "" for an empty path or one that leaves the resource root.
    static std::string GetBundleName(std::string_view url);
    static std::string GetResName(std::string_view url);
    static std::string GetABUrl(std::string_view url, bool isAB);
    // Distinct non-empty results, in first-seen order.
    static std::vector<std::string> GetABUrls(const std::vector<std::string>& urls, bool isAB);
    // The bundle of `url` followed by every bundle it depends on at any level (the table
    // bundle included), each once, in first-seen order.
    static std::vector<std::string> GetAllABUrl(std::string_view url, bool isAB);

    // nullopt when the name is empty, refused, or found in neither place.
    static std::optional<ResInfo> GetResInfo(std::string_view url, bool withFileProtocol,
                                             bool isLua);
    // Invalid when absent.
    static ResInfo GetInDataResInfo(std::string_view url, bool withFileProtocol);
    static ResInfo GetInAppResInfo(std::string_view url, bool withFileProtocol, bool isLua);

    static size_t CachedBundleNameCount() { return _bundleNames.size(); }

protected:
    void OnCreate() override;
    void OnDestroy() override;
    // The per-frame step: the loaders' collection check, then the downloaders' progress
    // poll.
    void OnFrame() override;

private:
    static inline std::map<std::string, std::string, std::less<>> _bundleNames;
};

}  // namespace qov
