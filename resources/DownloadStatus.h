#pragma once

namespace qov {

// What a downloader reports: a progress tick, or its end.
enum class DownloadStatus : int { Progress = 0, Success = 1, Failed = 2 };

}  // namespace qov
