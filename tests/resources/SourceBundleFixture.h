#pragma once

#include <string>

#include <gtest/gtest.h>

#include "resources/AssetBundleLoader.h"
#include "resources/ResourcesTypes.h"
#include "tests/resources/BundleFixture.h"
#include "tests/support/TempDir.h"
#include "tools/bundler/BundleBuilder.h"

namespace qov::test {

// Bundles built by the bundle builder from sources the test writes, in place of the content
// fixture's, with their manifest loaded.
class SourceBundleFixture : public BundleFixture {
protected:
    void SetUp() override {
        BundleFixture::SetUp();
        ResourcesTypes::Register();
    }

    // A source file at `relative` (e.g. "Shaders/Common/Alpha.shader").
    void Source(const std::string& relative, const std::string& content) {
        sources_.Write("src/" + relative, content);
    }
    // Builds the sources with the rules of `bundlesJson` (the map's "bundles" array) into the
    // data folder's bundle folder. False (and a test failure) when the build fails.
    bool BuildBundles(const std::string& bundlesJson) {
        sources_.Write("map.json", R"({"platform": "Android", "ab_dirs": ["UI", "Shaders"],
            "asset_path_prefix": "Assets/HotRes/", "bundles": )" +
                                       bundlesJson + "}");
        bundler::BuildOptions o;
        o.source = sources_.At("src");
        o.map = sources_.At("map.json");
        o.out = DataRes().substr(0, DataRes().size() - 1);
        o.jobs = 1;
        const bundler::BuildResult r = bundler::BundleBuilder::Build(o);
        EXPECT_TRUE(r.ok) << r.error;
        if (!r.ok) {
            return false;
        }
        const bool manifest = AssetBundleLoader::ReloadManifest();
        EXPECT_TRUE(manifest);
        ClearLogs();
        return manifest;
    }

    TempDir sources_{"qov-sources"};
};

}  // namespace qov::test
