#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/QOVConf.h"
#include "core/base/QOVDef.h"
#include "core/base/StreamUtils.h"
#include "engine/app/Application.h"
#include "engine/app/Logger.h"
#include "engine/native/PackageLibrary.h"
#include "engine/runtime/ResetRegistry.h"
#include "tests/core/base/TempDir.h"

namespace qov::test {

// Fresh data and package folders, the roots of an Android build over them (after every
// registered global reset), and the error lines logged meanwhile.
class FilesFixture : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Logger::SetConsoleEcho(false);
        listener_ = engine::Logger::AddLogListener(
            [this](const std::string& condition, const std::string&, engine::LogType type) {
                if (type == engine::LogType::Error) {
                    errors.push_back(condition);
                }
            });
        engine::ResetRegistry::RunAll();
        UsePlatform(engine::Platform::Android);
        engine::PackageLibrary::SetPackageFolder(pkg.path());
    }

    void TearDown() override {
        engine::Logger::RemoveLogListener(listener_);
        engine::Logger::SetConsoleEcho(true);
        engine::ResetRegistry::RunAll();
    }

    // Roots follow the platform: the cached ones are formed again.
    void UsePlatform(engine::Platform platform) {
        engine::Application::SetPlatform(platform);
        engine::Application::SetPersistentDataPath(data.path());
        engine::Application::SetDataPath(pkg / "base.apk");
        engine::Application::SetPackagePath(pkg.path());
        QOVDef::Reset();
        QOVDef::InitResSetting();
    }

    // Downloaded resources and packaged assets of the running platform.
    std::string ResFile(const std::string& name) const {
        return QOVDef::DataResPathNoFileProtocol() + name;
    }
    void PutRes(const std::string& name, const std::string& content) const {
        data.Put("Bundles/" + QOVDef::GetBuildPlatformName() + "/" + name, content);
    }
    void PutPackaged(const std::string& name, const std::string& content) const {
        pkg.Put("Bundles/" + QOVDef::GetBuildPlatformName() + "/" + name, content);
    }

    TempDir data;
    TempDir pkg;
    std::vector<std::string> errors;

private:
    int listener_ = -1;
};

}  // namespace qov::test
