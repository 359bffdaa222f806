#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/base/QOVLog.h"

namespace qov {

using Bytes = std::vector<uint8_t>;

// The file layer over four roots: downloaded resources (R, "Res"), persistent data (F,
// "File"), the working directory (T, "Root") and the application package (A, "InApp").
// Names given to rooted operations must stay inside their root: an absolute name or one
// with a ".." component is refused with one log line and the failure answer, and so is any
// name or full path that holds a NUL byte (the system would stop reading it there). The
// root itself ("", ".") is never deleted, moved or replaced. Failures are
// logged with the tag "FileUtils" and answered false, nullopt or "". Main thread only.
// Byte reads: nullopt for none; an existing empty data file reads as an empty array.
class FileUtils {
public:
    enum class SearchOption { TopDirectoryOnly, AllDirectories };

    // Path builders (no checks; they join).
    static std::string GetDataResPath(std::string_view p);
    static std::string GetDataResPath2(std::string_view p);
    static std::string GetDataPath(std::string_view p);
    static std::string GetRootPath(std::string_view p);
    static std::string GetRelativeResPath(std::string_view p);
    static std::string GetAppResPath(std::string_view p);
    static std::string GetAppResPath2(std::string_view p);
    static std::string GetAppRawPath(std::string_view p);
    static std::string GetAppPath(std::string_view p);
    static std::string GetCdnResPath(std::string_view res, std::string_view md5);
    static std::string ConcatString(std::initializer_list<std::string_view> parts);
    static std::string GetResRootPath();

    // Relative, without a ".." component (either separator) and without a NUL byte.
    static bool IsRootedName(std::string_view p);

    // Tests.
    static bool IsResInData(std::string_view p);
    static bool IsResInApp(std::string_view p, bool isLua);
    static bool IsResInLocal(std::string_view p, bool isLua);
    static bool IsFileInApp(std::string_view p);
    static bool IsFileInData(std::string_view p);
    static bool IsFileInRoot(std::string_view p);

    // Reads.
    static std::optional<Bytes> ReadResBytesInApp(std::string_view p);
    static std::string ReadResStringInApp(std::string_view p);
    static std::optional<Bytes> ReadFileBytesInApp(std::string_view p);
    static std::string ReadFileStringInApp(std::string_view p);
    static std::optional<Bytes> ReadResBytesInData(std::string_view p);
    static std::string ReadResStringInData(std::string_view p);
    static std::optional<Bytes> ReadFileBytesInData(std::string_view p);
    static std::string ReadFileStringInData(std::string_view p);
    static std::string ReadFileStringInRoot(std::string_view p);
    static std::string ReadResStringInRoot(std::string_view p);
    static std::optional<Bytes> ReadResBytes(std::string_view p);
    static std::string ReadResString(std::string_view p);
    static std::optional<Bytes> ReadShareFileBytesInData(std::string_view p);
    static std::string ReadShareFileStringInData(std::string_view p);
    static std::optional<Bytes> ReadFileBytesByPath(const std::string& path);
    static int64_t GetFileSizeByPath(const std::string& path);
    static std::string ReadVersionStringInApp();
    static void CopyAppVersionToRes();
    static std::string GetLuaStatus();

    // Writes replace the target atomically; the target's folder is created when missing.
    static bool WriteRes(std::string_view p, std::span<const uint8_t> bytes);
    static bool WriteFile(std::string_view p, std::span<const uint8_t> bytes);
    static bool WriteFile2Root(std::string_view p, std::span<const uint8_t> bytes);
    static bool WriteRes(std::string_view p, std::string_view text);
    static bool WriteFile(std::string_view p, std::string_view text);
    static bool WriteFile2Root(std::string_view p, std::string_view text);
    // Disambiguates string literals.
    static bool WriteRes(std::string_view p, const char* text) {
        return WriteRes(p, std::string_view(text));
    }
    static bool WriteFile(std::string_view p, const char* text) {
        return WriteFile(p, std::string_view(text));
    }
    static bool WriteFile2Root(std::string_view p, const char* text) {
        return WriteFile2Root(p, std::string_view(text));
    }

    // false when missing or when the deletion failed.
    static bool DeleteRes(std::string_view p);
    static bool DeleteFile(std::string_view p);
    static bool DeleteResDirectory(std::string_view p);
    static bool DeleteFileDirectory(std::string_view p);
    static bool DeleteFileDirectoryInRoot(std::string_view p);
    static bool CreateResDirectory(std::string_view p);
    static bool CreateFileDirectory(std::string_view p);

    // false when the source is missing or the copy/move failed. Moves rename over the
    // target, so a failed move leaves the old target in place.
    static bool CopyRes(std::string_view s, std::string_view d);
    static bool CopyFile(std::string_view s, std::string_view d);
    static bool CopyRes2File(std::string_view s, std::string_view d);
    static bool CopyFile2Res(std::string_view s, std::string_view d);
    static bool CopyFile2Root(std::string_view s, std::string_view d);
    static bool CopyRootFile2Root(std::string_view s, std::string_view d);
    static bool MoveRes2File(std::string_view s, std::string_view d);
    static bool MoveRootFile2Root(std::string_view s, std::string_view d);

    // Recursive folder copies; false when the source folder is missing or a copy failed.
    static bool CopyResDirectory(std::string_view s, std::string_view d);
    static bool CopyFileDirectory(std::string_view s, std::string_view d);
    static bool CopyRes2FileDirectory(std::string_view s, std::string_view d);
    static bool CopyFile2ResDirectory(std::string_view s, std::string_view d);

    // Listings and folder copies leave writers' temporary files out.
    // JSON array of the top-level file names of the data folder p; "[]" when missing.
    static std::string ListFiles(std::string_view p);
    // `dir` empty means the downloaded-resource root; otherwise it must lie inside it.
    static std::optional<std::vector<std::string>> GetResFullFilePaths(std::string_view dir);
    static std::optional<std::vector<std::string>> GetResTopFilePaths(std::string_view dir);
    static std::optional<std::vector<std::string>> GetResTopDirPaths(std::string_view dir);
    // Files of `path` whose names match `pattern` ('*' and '?'; "*.*" matches every name).
    static std::vector<std::string> GetFiles(const std::string& path, std::string_view pattern,
                                             SearchOption option);

    // Stands in for the system's removal of one file when set: tests make a deletion fail
    // without relying on permissions, which do not bind the superuser. Main thread only.
    static inline std::function<std::error_code(const std::string& path)> RemoveFileHook;

    // The line names `where`: the operation that failed, not this helper.
    static void LogError(std::string_view message, std::string_view path,
                         SourceLocation where = SourceLocation::current());
    static void LogError(std::string_view message, std::string_view source, std::string_view target,
                         SourceLocation where = SourceLocation::current());
};

}  // namespace qov
