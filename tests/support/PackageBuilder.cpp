/*
 * Each call writes one file through the root TempDir, at a path relative to it, and returns the
 * builder so that calls can be chained.
 */
#include "tests/support/PackageBuilder.h"

namespace qov::test {

PackageBuilder& PackageBuilder::File(const std::string& relative, const std::string& content) {
    root_.Write(relative, content);
    return *this;
}

PackageBuilder& PackageBuilder::MainLua(const std::string& source) {
    return File("src/main.lua", source);
}

PackageBuilder& PackageBuilder::Config(const std::string& platformFolder, const std::string& json) {
    return File("Bundles/" + platformFolder + "/config.json", json);
}

PackageBuilder& PackageBuilder::Minimal() {
    MainLua("function main()\n    print(\"test package main\")\nend\n");
    // "iOS", for example, gets Bundles/iOS/config.json holding an empty JSON object.
    for (const char* p : {"Android", "Windows", "OSX", "iOS"}) {
        Config(p, "{}\n");
    }
    return *this;
}

}  // namespace qov::test
