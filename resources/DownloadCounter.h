#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "resources/DownloadCounterInfo.h"

namespace qov {

// Hands download statistics records to the scripts' "qov.mgrs.downloadBD" table (its
// "uploadHttp2DownloadInfo" method, one new table per record); nothing happens when the
// scripts have no such table. Main thread.
class DownloadCounter {
public:
    // `name` is not used.
    static void AddStartCounterInfo(const std::string& name,
                                    const std::shared_ptr<DownloadCounterInfo>& info);
    static void AddCounterInfo(const std::string& name,
                               const std::shared_ptr<DownloadCounterInfo>& info);

    // The text of a moment for a record: milliseconds since the epoch as a double.
    static std::string TimeStamp(std::chrono::system_clock::time_point when);
};

}  // namespace qov
