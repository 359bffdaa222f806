#pragma once

#include <string>

namespace qov {

enum class PathType { Invalid = 0, InApp = 1, InData = 2 };

// A resolved resource location: a file path or a file address and where it was found.
struct ResInfo {
    std::string Url;
    PathType pathType = PathType::Invalid;

    ResInfo() = default;
    ResInfo(std::string url, PathType type) : Url(std::move(url)), pathType(type) {}

    bool operator==(const ResInfo&) const = default;
};

}  // namespace qov
