/*
 * Binds the shared download machinery to a concrete type: Loader asks AutoNew for the downloader
 * of its arguments, and the Init and DoDispose overrides pass straight to the base, which keeps
 * the whole state of a download.
 */
#include "resources/ResDownloader.h"

namespace qov {

std::shared_ptr<ResDownloader> ResDownloader::Loader(const std::string& url, const std::string& md5,
                                                     const std::string& path,
                                                     const std::string& filePath,
                                                     const std::string& abUrl,
                                                     const std::string& progressKey,
                                                     const std::string& serverUrl, int totalSize) {
    // May be null, as for an empty address, so test the result before adding callbacks or starting
    // it.
    return AutoNew<ResDownloader>(url, md5, path, filePath, abUrl, progressKey, serverUrl,
                                  totalSize);
}

void ResDownloader::Init(const std::string& url, const std::string& md5, const std::string& path,
                         const std::string& filePath, const std::string& abUrl,
                         const std::string& progressKey, const std::string& serverUrl,
                         int64_t totalSize) {
    // This class has no fields of its own, so without the base call the arguments would be lost.
    AbstractDownloader::Init(url, md5, path, filePath, abUrl, progressKey, serverUrl, totalSize);
}

void ResDownloader::DoDispose() {
    AbstractDownloader::DoDispose();
}

}  // namespace qov
