#pragma once

#include <string>

namespace qov {

// One download statistics record. Time stamps are milliseconds since 1970-01-01 00:00 UTC
// written as the decimal text of a double.
class DownloadCounterInfo {
public:
    int time = 0;  // milliseconds from the start to the end of the stream
    int versionMajor = 0;
    int versionMinor = 0;
    std::string fileName;
    std::string startTimeStamp;
    std::string realStartTimeStamp;
    std::string endTimeStamp;
    std::string md5;
    std::string url;
    int fileSize = 0;
    std::string errorMsg;
    bool isSuccess = false;
    std::string action;
};

}  // namespace qov
