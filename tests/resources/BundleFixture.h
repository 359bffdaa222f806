#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "core/base/QOVConf.h"
#include "core/base/QOVDef.h"
#include "engine/assets/Bundle.h"
#include "engine/assets/BundleErrors.h"
#include "engine/native/PackageLibrary.h"
#include "engine/runtime/ThreadPool.h"
#include "resources/AssetBundleLoader.h"
#include "tests/fixtures/TestTypes.h"
#include "tests/resources/LoaderFixture.h"

namespace qov::test {

// The content fixture bundles (built by `qov bundle` at build time) in the data folder of an
// Android build, with the manifest loaded and a version table the test fills.
class BundleFixture : public LoaderFixture {
protected:
    void SetUp() override {
        LoaderFixture::SetUp();
        engine::PackageLibrary::SetPackageFolder(package_.path());
        QOVDef::Reset();
        QOVDef::InitResSetting();
        QOVConf::ABDirs = std::set<std::string>{"UI", "Shaders"};
        AssetBundleLoader::CheckOutVersionInfo = [this](const std::string& path, std::string& res,
                                                        std::string& md5, int& size) {
            auto it = versions_.find(path);
            if (it == versions_.end()) {
                return false;
            }
            std::tie(res, md5, size) = it->second;
            return true;
        };
        CopyContent(DataRes());
        ASSERT_TRUE(AssetBundleLoader::ReloadManifest());
        ClearLogs();
    }
    void TearDown() override {
        AbstractLoader::ResetAll();
        engine::Bundle::UnloadAllBundles(true);
        AssetBundleLoader::CheckOutVersionInfo = nullptr;
        engine::PackageLibrary::SetPackageFolder("");
        LoaderFixture::TearDown();
    }

    // Where downloaded bundles live, and the package's bundle folder.
    std::string DataRes() const { return data_.path() + "/Bundles/Android/"; }
    std::string AppRes() const { return package_.path() + "/Bundles/Android/"; }

    static void CopyContent(const std::string& to) {
        namespace fs = std::filesystem;
        fs::create_directories(to);
        fs::copy(FixtureBundles("content"), to,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    void RemoveData(const std::string& bundle) const {
        std::filesystem::remove(DataRes() + bundle);
    }
    bool Duplicated() const {
        for (const std::string& line : Logs()) {
            if (line.find(engine::kBundleAlreadyLoadedFragment) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    // Frames that each begin once the engine's background reads are done, so that the frame
    // completes them.
    void SettleStep(int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            engine::ThreadPool::Shared().WaitIdle();
            Step();
        }
    }
    bool SettleUntil(const std::function<bool()>& done, int limit = 200) {
        for (int i = 0; i < limit && !done(); ++i) {
            SettleStep();
        }
        return done();
    }

    std::map<std::string, std::tuple<std::string, std::string, int>> versions_;
};

}  // namespace qov::test
