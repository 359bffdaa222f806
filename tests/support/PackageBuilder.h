#pragma once

#include <string>

#include "tests/support/TempDir.h"

namespace qov::test {

// Lays out a small application-package folder: scripts under src/, bundles and the
// configuration under Bundles/<Platform>/.
class PackageBuilder {
public:
    explicit PackageBuilder(const TempDir& root) : root_(root) {}

    PackageBuilder& File(const std::string& relative, const std::string& content);
    PackageBuilder& MainLua(const std::string& source);
    PackageBuilder& Config(const std::string& platformFolder, const std::string& json);
    // A package that boots: a main.lua printing one line and an empty configuration for
    // the usual platform folders.
    PackageBuilder& Minimal();

    const std::string& path() const { return root_.path(); }

private:
    const TempDir& root_;
};

}  // namespace qov::test
