#pragma once

#include <memory>
#include <string>

#include "resources/AbstractDownloader.h"

namespace qov {

// The downloader of resources: bundles the loaders miss, and the scripts' single and grouped
// downloads.
class ResDownloader : public AbstractDownloader {
public:
    ResDownloader() = default;

    // The downloader of (url, filePath); see AbstractDownloader::AutoNew. `serverUrl` is the
    // content server's base address (QOVConf::ResDomain for resources).
    static std::shared_ptr<ResDownloader> Loader(const std::string& url, const std::string& md5,
                                                 const std::string& path,
                                                 const std::string& filePath,
                                                 const std::string& abUrl,
                                                 const std::string& progressKey,
                                                 const std::string& serverUrl, int totalSize);

    void Init(const std::string& url, const std::string& md5, const std::string& path,
              const std::string& filePath, const std::string& abUrl, const std::string& progressKey,
              const std::string& serverUrl, int64_t totalSize) override;
    void DoDispose() override;
    const char* ClassName() const override { return "ResDownloader"; }
};

}  // namespace qov
