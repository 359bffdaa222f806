/*
 * Reads, writes, copies, moves, deletes and lists files below the data, resource and root folders,
 * and reads files inside the application package. In these operations a relative name passes
 * Checked first, then a path builder puts its root in front, and an internal helper ending in At
 * does the disk work. File writes, copies and moves go through AtomicFile, whose temporary files
 * the listings leave out. A failure shows in the return value and in a log line that carries the
 * caller's source location, while a file that is simply missing is not logged. Reads that name no
 * place try the data folder before the package.
 */
#include "core/base/FileUtils.h"

#include "engine/app/Utf8.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/base/ApkUtils.h"
#include "core/base/QOVConf.h"
#include "core/base/QOVDef.h"
#include "core/base/QOVLog.h"
#include "core/base/StreamUtils.h"
#include "engine/app/Application.h"
#include "engine/app/AtomicFile.h"
#include "engine/native/PackageLibrary.h"

namespace qov {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTag = "FileUtils";
constexpr std::string_view kOutsideRoot = "the name leaves its root";
constexpr std::string_view kHoldsNul = "the name holds a NUL byte";
constexpr std::string_view kIsRoot = "the name stands for the root itself";

// Read: the name may stand for the root (listings, reads, folder copies into it).
// Change: the root itself is refused (deleting, moving or replacing it).
enum class Use { Read, Change };

bool HoldsNul(std::string_view p) {
    return p.find('\0') != std::string_view::npos;
}

// "", ".", "./", "./." ...: every component is empty or ".".
bool IsRootName(std::string_view p) {
    size_t start = 0;
    // The bound is inclusive so that the empty part behind a trailing separator is looked at too:
    // "./" gives ".", then "" at start 2, and start 3 ends the loop. An empty name takes one pass
    // and counts as the root.
    while (start <= p.size()) {
        size_t end = p.find_first_of("/\\", start);
        if (end == std::string_view::npos) {
            end = p.size();
        }
        const std::string_view part = p.substr(start, end - start);
        if (!part.empty() && part != ".") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// Why a name may not be used, or empty when it may.
std::string_view Refusal(std::string_view p, Use use) {
    // The NUL test comes first, so the name rules below see only names without one. The root test
    // applies to Change alone: "" and "./" may be listed or read, but not deleted, moved or
    // replaced.
    if (HoldsNul(p)) {
        return kHoldsNul;
    }
    if (!FileUtils::IsRootedName(p)) {
        return kOutsideRoot;
    }
    if (use == Use::Change && IsRootName(p)) {
        return kIsRoot;
    }
    return {};
}

// A name as the log shows it: a NUL byte would cut the line short in most readers.
std::string Printable(std::string_view p) {
    std::string out;
    out.reserve(p.size());
    for (char c : p) {
        if (c == '\0') {
            out += "\\0";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Every name enters through one of these: one log line and false when it is refused.
// Helpers take the place of the public operation that called them, so an error line names
// that operation rather than the helper.
bool Checked(std::string_view p, Use use, SourceLocation where = SourceLocation::current()) {
    // The reason is a view of one of the constants above, so it stays valid after Refusal returns;
    // an empty view means that the name is accepted.
    const std::string_view why = Refusal(p, use);
    if (why.empty()) {
        return true;
    }
    FileUtils::LogError(why, Printable(p), where);
    return false;
}

// The target is judged only when the source passes, so two bad names still give a single log line.
// That line shows both names but only the first reason found.
bool Checked(std::string_view s, Use sourceUse, std::string_view d, Use targetUse,
             SourceLocation where = SourceLocation::current()) {
    std::string_view why = Refusal(s, sourceUse);
    if (why.empty()) {
        why = Refusal(d, targetUse);
    }
    if (why.empty()) {
        return true;
    }
    FileUtils::LogError(why, Printable(s), Printable(d), where);
    return false;
}

// Full paths may be anything but a path the system would cut at a NUL byte.
bool CheckedPath(std::string_view path, SourceLocation where = SourceLocation::current()) {
    if (!HoldsNul(path)) {
        return true;
    }
    FileUtils::LogError(kHoldsNul, Printable(path), where);
    return false;
}

// The error_code overload answers false rather than throwing when the path is missing or cannot be
// examined. A symbolic link counts as what it points to.
bool IsFile(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// A writer's temporary file (see AtomicFile) is never a file of the folder: listings and
// folder copies leave it out, running writer or not.
bool IsWriterTemporary(const fs::path& path) {
    return engine::AtomicFile::IsTemporaryName(path.filename().string());
}

bool IsDir(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// Invalid sequences become U+FFFD, as the platform's decoder does.
std::string DecodeUtf8(const uint8_t* data, size_t size, bool stripBom) {
    // The byte order mark is dropped only when all three bytes are there. Text readers of the data
    // and root folders ask for this, those of the package do not.
    if (stripBom && size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
        data += 3;
        size -= 3;
    }
    return engine::Utf8::Sanitized(std::string_view(reinterpret_cast<const char*>(data), size));
}

// A missing file and an empty one both become "". A caller that must tell them apart in the data
// folder needs the byte readers, where an empty file is an empty vector.
std::string DecodeUtf8(const std::optional<Bytes>& bytes, bool stripBom) {
    return bytes ? DecodeUtf8(bytes->data(), bytes->size(), stripBom) : std::string();
}

// nullopt without a log for a missing file; a failed read is logged.
std::optional<Bytes> ReadAt(const std::string& path,
                            SourceLocation where = SourceLocation::current()) {
    // Testing before the open keeps a missing file, or a folder, out of the log. A file that
    // disappears between the two steps is logged as one that cannot be opened.
    if (!IsFile(path)) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        FileUtils::LogError("cannot open the file", path, where);
        return std::nullopt;
    }
    // The extra parentheses round the first iterator are needed: without them this line would
    // declare a function instead of a vector.
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        FileUtils::LogError("read failed", path, where);
        return std::nullopt;
    }
    return bytes;
}

// Working-directory targets without a folder part need no folder.
bool EnsureParent(const std::string& path, std::string& error) {
    const fs::path parent = fs::path(path).parent_path();
    if (parent.empty()) {
        return true;
    }
    // Every missing level is created, so "a/b/c.txt" makes "a" and "a/b". A folder that is already
    // there is no error.
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    return true;
}

bool WriteAt(const std::string& path, std::span<const uint8_t> bytes,
             SourceLocation where = SourceLocation::current()) {
    std::string error;
    // The order counts: the folder must exist before AtomicFile writes into it. Whichever step
    // fails leaves its text in `error`, and the second is not tried after the first has failed.
    if (!EnsureParent(path, error) || !engine::AtomicFile::Write(path, bytes, &error)) {
        FileUtils::LogError(error, path, where);
        return false;
    }
    return true;
}

bool WriteTextAt(const std::string& path, std::string_view text,
                 SourceLocation where = SourceLocation::current()) {
    return WriteAt(
        path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
        where);
}

bool DeleteAt(const std::string& path, SourceLocation where = SourceLocation::current()) {
    // Nothing to delete is a quiet false, so the return value alone does not tell a missing file
    // from a failed removal; the latter also leaves a log line.
    if (!IsFile(path)) {
        return false;
    }
    std::error_code ec;
    // A set hook takes the place of the real removal, and an empty error code from it counts as
    // removed. fs::remove can answer false without an error when the file vanished after the test
    // above, which is why "not removed" exists as a message of its own.
    const bool removed =
        FileUtils::RemoveFileHook ? !(ec = FileUtils::RemoveFileHook(path)) : fs::remove(path, ec);
    if (!removed || ec) {
        FileUtils::LogError(ec ? ec.message() : std::string("not removed"), path, where);
        return false;
    }
    return true;
}

bool DeleteDirAt(const std::string& path, SourceLocation where = SourceLocation::current()) {
    if (!IsDir(path)) {
        return false;
    }
    std::error_code ec;
    // Removes the folder with everything below it. This is not atomic: when it fails midway,
    // whatever was deleted before the error stays deleted.
    fs::remove_all(path, ec);
    if (ec) {
        FileUtils::LogError(ec.message(), path, where);
        return false;
    }
    return true;
}

bool CreateDirAt(const std::string& path, SourceLocation where = SourceLocation::current()) {
    std::error_code ec;
    // The return value is ignored on purpose: it is false when the folder already exists, which
    // counts as success here. Only the error code decides.
    fs::create_directories(path, ec);
    if (ec) {
        FileUtils::LogError(ec.message(), path, where);
        return false;
    }
    return true;
}

enum class Transfer { Copy, Move };

bool TransferAt(const std::string& source, const std::string& target, Transfer kind,
                SourceLocation where = SourceLocation::current()) {
    if (!IsFile(source)) {
        return false;
    }
    std::string error;
    // Copy and move both need the target's folder. It is created before the transfer and stays
    // behind when the transfer then fails.
    bool ok = EnsureParent(target, error);
    if (ok) {
        ok = kind == Transfer::Copy ? engine::AtomicFile::Copy(source, target, &error)
                                    : engine::AtomicFile::Move(source, target, &error);
    }
    if (!ok) {
        FileUtils::LogError(error, source, target, where);
    }
    return ok;
}

// Copies depth first and merges: files that exist only in the target are left there. The first
// failure ends the whole copy, and what was copied up to then remains. `where` has no default so
// that the recursion passes on the public operation's location instead of its own.
bool CopyTree(const fs::path& source, const fs::path& target, SourceLocation where) {
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec) {
        FileUtils::LogError(ec.message(), source.string(), target.string(), where);
        return false;
    }
    // On an error the iterator becomes the end iterator and the loop stops as if it were finished.
    // The check of `ec` after the loop is what tells a broken walk from a complete one.
    for (fs::directory_iterator it(source, ec), end; it != end; it.increment(ec)) {
        if (ec) {
            break;
        }
        const fs::path to = target / it->path().filename();
        // A code of its own, so that an entry whose type cannot be read is passed over without
        // ending the walk. Entries that are neither folder nor regular file are passed over as
        // well.
        std::error_code typeEc;
        if (it->is_directory(typeEc)) {
            if (!CopyTree(it->path(), to, where)) {
                return false;
            }
        } else if (it->is_regular_file(typeEc) && !IsWriterTemporary(it->path())) {
            std::string error;
            if (!engine::AtomicFile::Copy(it->path().string(), to.string(), &error)) {
                FileUtils::LogError(error, it->path().string(), to.string(), where);
                return false;
            }
        }
    }
    if (ec) {
        FileUtils::LogError(ec.message(), source.string(), target.string(), where);
        return false;
    }
    return true;
}

bool CopyDirAt(const std::string& source, const std::string& target,
               SourceLocation where = SourceLocation::current()) {
    if (!IsDir(source)) {
        return false;
    }
    // A target below the source would be copied into itself again and again.
    std::error_code ec;
    // Absolute, normalised paths let the comparison below work on the names alone. Symbolic links
    // are not resolved.
    const fs::path from = fs::absolute(source, ec).lexically_normal();
    const fs::path to = fs::absolute(target, ec).lexically_normal();
    if (ec) {
        FileUtils::LogError(ec.message(), source, target, where);
        return false;
    }
    // For the source /d/a, the target /d/a/b gives "b" and is refused, /d/c gives "../c" and
    // passes, and /d/a itself gives "." and passes. An empty result means that no relative path
    // exists between the two.
    const fs::path rel = to.lexically_relative(from);
    if (!rel.empty() && rel != "." && *rel.begin() != "..") {
        FileUtils::LogError("the target lies inside the source", source, target, where);
        return false;
    }
    return CopyTree(source, target, where);
}

// Lexical containment of `dir` in `root`, both made absolute.
bool IsInside(const std::string& dir, const std::string& root) {
    std::error_code ec;
    const fs::path d = fs::absolute(dir, ec).lexically_normal();
    const fs::path r = fs::absolute(root, ec).lexically_normal();
    if (ec) {
        return false;
    }
    // Whole components are compared, not characters: with the root /d/res, the folder /d/res2
    // fails because "res2" differs from "res", although the text starts alike. The root itself
    // counts as inside, and a path shorter than the root does not.
    auto di = d.begin();
    for (auto ri = r.begin(); ri != r.end(); ++ri) {
        if (ri->empty()) {
            continue;  // a trailing separator
        }
        if (di == d.end() || *di != *ri) {
            return false;
        }
        ++di;
    }
    return true;
}

enum class Listing { FilesAllLevels, TopFiles, TopDirs };

std::optional<std::vector<std::string>> ListRes(std::string_view dir, Listing kind,
                                                SourceLocation where = SourceLocation::current()) {
    const std::string root = FileUtils::GetResRootPath();
    // Unlike the names elsewhere in this class, `dir` is a path with its root already in front. An
    // empty one stands for the resource root, and a relative one is resolved against the working
    // directory by IsInside.
    const std::string folder = dir.empty() ? root : std::string(dir);
    if (!CheckedPath(dir, where)) {
        return std::nullopt;
    }
    if (!dir.empty() && !IsInside(folder, root)) {
        FileUtils::LogError(kOutsideRoot, folder, where);
        return std::nullopt;
    }
    // nullopt means refused or not a folder; a folder without matching entries gives an empty
    // vector instead.
    if (!IsDir(folder)) {
        return std::nullopt;
    }
    std::vector<std::string> out;
    std::error_code ec;
    if (kind == Listing::FilesAllLevels) {
        // The recursive iterator does not follow links to folders by default, so a link that
        // points back up cannot make the walk endless.
        for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
             it.increment(ec)) {
            std::error_code typeEc;
            if (it->is_regular_file(typeEc) && !IsWriterTemporary(it->path())) {
                out.push_back(it->path().string());
            }
        }
    } else {
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code typeEc;
            const bool wanted = kind == Listing::TopFiles
                                    ? it->is_regular_file(typeEc) && !IsWriterTemporary(it->path())
                                    : it->is_directory(typeEc);
            if (wanted) {
                out.push_back(it->path().string());
            }
        }
    }
    // A walk cut short is logged, yet the paths gathered so far are still returned, so a list may
    // be incomplete.
    if (ec) {
        FileUtils::LogError(ec.message(), folder, where);
    }
    // Folder entries come in no fixed order; sorting makes the result repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

// Matches the whole name, byte by byte and with case counting, so '?' stands for one byte rather
// than for one character of several bytes. Instead of recursing, it remembers the latest star and
// goes back to that one alone.
bool GlobMatch(std::string_view name, std::string_view pattern) {
    size_t n = 0, p = 0, star = std::string_view::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // `star` keeps the place of this star and `mark` the name position up to which it
            // reaches. It starts out covering nothing, so "*a" also fits "a".
            star = p++;
            mark = n;
        } else if (star != std::string_view::npos) {
            // The star takes one more byte and matching resumes right behind it. With "a.b.c" and
            // "*.c", 'a' fails and mark becomes 1; the '.' fits but 'b' is not 'c', so mark
            // becomes 2; 'b' is not '.', so mark becomes 3; then ".c" fits to the end.
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    // The name is used up, so stars left in the pattern match nothing and any other rest is a
    // mismatch: "ab" fits "ab*" but not "ab?".
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

std::string VersionFileName() {
    // The pointer size of the running process picks the table. The two names are the same as
    // VERSION_FILE_32 and VERSION_FILE in QOVCore and have to change together with them.
    return engine::Application::pointerSize() == 4 ? "version_32.json" : "version.json";
}

}  // namespace

// ---- builders

std::string FileUtils::GetDataResPath(std::string_view p) {
    return ConcatString({QOVDef::DataResPath(), p});
}

std::string FileUtils::GetDataResPath2(std::string_view p) {
    // The disk operations below build resource paths with this form, not with GetDataResPath.
    return ConcatString({QOVDef::DataResPathNoFileProtocol(), p});
}

std::string FileUtils::GetDataPath(std::string_view p) {
    // A "/" is added here and in GetAppPath. The other folder builders join root and name
    // directly, so there the separator has to come from the prefix.
    return ConcatString({QOVDef::DataPath(), "/", p});
}

std::string FileUtils::GetRootPath(std::string_view p) {
    return ConcatString({QOVDef::RootPath, p});
}

std::string FileUtils::GetRelativeResPath(std::string_view p) {
    return ConcatString({QOVDef::RelativeResPath(), p});
}

std::string FileUtils::GetAppResPath(std::string_view p) {
    return ConcatString({QOVDef::AppResPath(), p});
}

std::string FileUtils::GetAppResPath2(std::string_view p) {
    return ConcatString({QOVDef::AppResPathNoFileProtocol(), p});
}

std::string FileUtils::GetAppRawPath(std::string_view p) {
    return ConcatString({QOVDef::AppRawPath(), p});
}

std::string FileUtils::GetAppPath(std::string_view p) {
    return ConcatString({QOVDef::AppPath(), "/", p});
}

std::string FileUtils::GetCdnResPath(std::string_view res, std::string_view md5) {
    // The MD5 follows the name behind a dot: "a.png" with "12ab" ends in "a.png.12ab". CdnUrl gets
    // no separator added.
    return ConcatString({QOVConf::CdnUrl, res, ".", md5});
}

std::string FileUtils::ConcatString(std::initializer_list<std::string_view> parts) {
    // The first pass adds up the lengths so that the second appends without growing the string
    // again. The parts are views; temporaries passed by the builders live until the call has
    // ended.
    size_t size = 0;
    for (std::string_view part : parts) {
        size += part.size();
    }
    std::string out;
    out.reserve(size);
    for (std::string_view part : parts) {
        out.append(part);
    }
    return out;
}

std::string FileUtils::GetResRootPath() {
    // Cuts the prefix at its last slash, slash included: "/d/res/" becomes "/d/res". A prefix
    // without a slash is kept whole.
    std::string path = GetDataResPath2("");
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
        path.resize(slash);
    }
    return path;
}

bool FileUtils::IsRootedName(std::string_view p) {
    // The empty name stands for the root and is accepted here; PackageLibrary decides on the
    // others.
    return p.empty() || engine::PackageLibrary::IsContainedName(p);
}

// ---- tests

bool FileUtils::IsResInData(std::string_view p) {
    return Checked(p, Use::Read) && IsFile(GetDataResPath2(p));
}

bool FileUtils::IsResInApp(std::string_view p, bool isLua) {
    if (!Checked(p, Use::Read)) {
        return false;
    }
    // Scripts are looked up by their bare name with the library's Lua flag set, other resources by
    // the name with the relative resource prefix.
    return isLua ? ApkUtils::IsFileExist(p, true)
                 : ApkUtils::IsFileExist(GetRelativeResPath(p), false);
}

bool FileUtils::IsResInLocal(std::string_view p, bool isLua) {
    // The name is checked here although both tests check it again: otherwise a refused name would
    // be logged once by each of them. The package is asked only when the data folder lacks the
    // file.
    return Checked(p, Use::Read) && (IsResInData(p) || IsResInApp(p, isLua));
}

bool FileUtils::IsFileInApp(std::string_view p) {
    // The name goes to the package as it stands, without the resource prefix that IsResInApp adds.
    return Checked(p, Use::Read) && ApkUtils::IsFileExist(p, false);
}

bool FileUtils::IsFileInData(std::string_view p) {
    return Checked(p, Use::Read) && IsFile(GetDataPath(p));
}

bool FileUtils::IsFileInRoot(std::string_view) {
    return false;
}

// ---- reads

std::optional<Bytes> FileUtils::ReadResBytesInApp(std::string_view p) {
    if (!Checked(p, Use::Read)) {
        return std::nullopt;
    }
    // An empty packaged file gives nullopt too, because the package reader takes a size of 0 as
    // missing.
    return ApkUtils::GetFileContent(GetRelativeResPath(p), false);
}

std::string FileUtils::ReadResStringInApp(std::string_view p) {
    return DecodeUtf8(ReadResBytesInApp(p), false);
}

std::optional<Bytes> FileUtils::ReadFileBytesInApp(std::string_view p) {
    if (!Checked(p, Use::Read)) {
        return std::nullopt;
    }
    return ApkUtils::GetFileContent(p, false);
}

std::string FileUtils::ReadFileStringInApp(std::string_view p) {
    return DecodeUtf8(ReadFileBytesInApp(p), false);
}

std::optional<Bytes> FileUtils::ReadResBytesInData(std::string_view p) {
    if (!Checked(p, Use::Read)) {
        return std::nullopt;
    }
    return ReadAt(GetDataResPath2(p));
}

std::string FileUtils::ReadResStringInData(std::string_view p) {
    return DecodeUtf8(ReadResBytesInData(p), true);
}

std::optional<Bytes> FileUtils::ReadFileBytesInData(std::string_view p) {
    if (!Checked(p, Use::Read)) {
        return std::nullopt;
    }
    return ReadAt(GetDataPath(p));
}

std::string FileUtils::ReadFileStringInData(std::string_view p) {
    return DecodeUtf8(ReadFileBytesInData(p), true);
}

std::string FileUtils::ReadFileStringInRoot(std::string_view p) {
    if (!Checked(p, Use::Read)) {
        return {};
    }
    return DecodeUtf8(ReadAt(GetRootPath(p)), true);
}

std::string FileUtils::ReadResStringInRoot(std::string_view) {
    return {};
}

std::optional<Bytes> FileUtils::ReadResBytes(std::string_view p) {
    if (!Checked(p, Use::Read)) {
        return std::nullopt;
    }
    // A copy in the data folder hides the packaged file of the same name. When it exists but its
    // read fails, the answer is nullopt; the package is not tried after that.
    if (IsResInData(p)) {
        return ReadResBytesInData(p);
    }
    if (IsResInApp(p, false)) {
        return ReadResBytesInApp(p);
    }
    return std::nullopt;
}

std::string FileUtils::ReadResString(std::string_view p) {
    if (!Checked(p, Use::Read)) {
        return {};
    }
    // Presence decides, not content: an empty file in the data folder gives "" and the packaged
    // one is not consulted. The place also decides whether a byte order mark is dropped.
    if (IsResInData(p)) {
        return ReadResStringInData(p);
    }
    if (IsResInApp(p, false)) {
        return ReadResStringInApp(p);
    }
    return {};
}

// Other writers (the log file) may hold the file open; reads never lock here.
std::optional<Bytes> FileUtils::ReadShareFileBytesInData(std::string_view p) {
    return ReadFileBytesInData(p);
}

std::string FileUtils::ReadShareFileStringInData(std::string_view p) {
    return ReadFileStringInData(p);
}

std::optional<Bytes> FileUtils::ReadFileBytesByPath(const std::string& path) {
    if (!CheckedPath(path)) {
        return std::nullopt;
    }
    return ReadAt(path);
}

int64_t FileUtils::GetFileSizeByPath(const std::string& path) {
    if (!CheckedPath(path)) {
        return 0;
    }
    std::error_code ec;
    // The answer 0 covers a refused path, a missing file, a folder, a failed query and an empty
    // file alike.
    if (!fs::is_regular_file(path, ec)) {
        return 0;
    }
    const auto size = fs::file_size(path, ec);
    // On an error file_size returns the largest value of its type, which the cast would turn into
    // -1; the code is therefore tested first.
    return ec ? 0 : static_cast<int64_t>(size);
}

std::string FileUtils::ReadVersionStringInApp() {
    StreamUtils::CacheBuffer* handle = StreamUtils::GetFileContentInApk(VersionFileName(), true);
    SharedBytes bytes;
    int length = 0;
    // `length` bounds the text, not the size of the shared buffer. The handle is a plain pointer
    // that is not freed here.
    if (!handle || !handle->Get(bytes, length, false)) {
        return {};
    }
    return DecodeUtf8(bytes->data(), static_cast<size_t>(length), false);
}

void FileUtils::CopyAppVersionToRes() {
    auto bytes = ApkUtils::GetFileContent(VersionFileName(), true);
    if (bytes) {
        // The copy is called version.json whichever table was read, so a 32-bit process stores the
        // content of version_32.json under that name. A missing or empty table leaves the stored
        // copy untouched.
        WriteRes("version.json", std::span<const uint8_t>(*bytes));
    }
}

std::string FileUtils::GetLuaStatus() {
    return ApkUtils::GetLuaStatus();
}

// ---- writes

bool FileUtils::WriteRes(std::string_view p, std::span<const uint8_t> bytes) {
    // Use::Change refuses "" and "./" here, since with them the built path would be the folder
    // itself and not a file.
    return Checked(p, Use::Change) && WriteAt(GetDataResPath2(p), bytes);
}

bool FileUtils::WriteFile(std::string_view p, std::span<const uint8_t> bytes) {
    return Checked(p, Use::Change) && WriteAt(GetDataPath(p), bytes);
}

bool FileUtils::WriteFile2Root(std::string_view p, std::span<const uint8_t> bytes) {
    return Checked(p, Use::Change) && WriteAt(GetRootPath(p), bytes);
}

bool FileUtils::WriteRes(std::string_view p, std::string_view text) {
    return Checked(p, Use::Change) && WriteTextAt(GetDataResPath2(p), text);
}

bool FileUtils::WriteFile(std::string_view p, std::string_view text) {
    return Checked(p, Use::Change) && WriteTextAt(GetDataPath(p), text);
}

bool FileUtils::WriteFile2Root(std::string_view p, std::string_view text) {
    return Checked(p, Use::Change) && WriteTextAt(GetRootPath(p), text);
}

// ---- deletes

bool FileUtils::DeleteRes(std::string_view p) {
    // False stands for a refused name, for a file that is not there and for a failed removal; the
    // log tells the first and the last from the quiet second.
    return Checked(p, Use::Change) && DeleteAt(GetDataResPath2(p));
}

bool FileUtils::DeleteFile(std::string_view p) {
    return Checked(p, Use::Change) && DeleteAt(GetDataPath(p));
}

bool FileUtils::DeleteResDirectory(std::string_view p) {
    // Refusing the root matters most here: an empty name would build the bare resource prefix, and
    // the removal would take everything below it.
    return Checked(p, Use::Change) && DeleteDirAt(GetDataResPath2(p));
}

bool FileUtils::DeleteFileDirectory(std::string_view p) {
    return Checked(p, Use::Change) && DeleteDirAt(GetDataPath(p));
}

bool FileUtils::DeleteFileDirectoryInRoot(std::string_view p) {
    return Checked(p, Use::Change) && DeleteDirAt(GetRootPath(p));
}

bool FileUtils::CreateResDirectory(std::string_view p) {
    // Use::Read lets the root's own name through, since creating the root only makes sure that it
    // exists.
    return Checked(p, Use::Read) && CreateDirAt(GetDataResPath2(p));
}

bool FileUtils::CreateFileDirectory(std::string_view p) {
    return Checked(p, Use::Read) && CreateDirAt(GetDataPath(p));
}

// ---- copies and moves

bool FileUtils::CopyRes(std::string_view s, std::string_view d) {
    // The source stays in place, so it needs only Use::Read; the target may be replaced and needs
    // Use::Change.
    return Checked(s, Use::Read, d, Use::Change) &&
           TransferAt(GetDataResPath2(s), GetDataResPath2(d), Transfer::Copy);
}

bool FileUtils::CopyFile(std::string_view s, std::string_view d) {
    return Checked(s, Use::Read, d, Use::Change) &&
           TransferAt(GetDataPath(s), GetDataPath(d), Transfer::Copy);
}

bool FileUtils::CopyRes2File(std::string_view s, std::string_view d) {
    return Checked(s, Use::Read, d, Use::Change) &&
           TransferAt(GetDataResPath2(s), GetDataPath(d), Transfer::Copy);
}

bool FileUtils::CopyFile2Res(std::string_view s, std::string_view d) {
    return Checked(s, Use::Read, d, Use::Change) &&
           TransferAt(GetDataPath(s), GetDataResPath2(d), Transfer::Copy);
}

bool FileUtils::CopyFile2Root(std::string_view s, std::string_view d) {
    return Checked(s, Use::Read, d, Use::Change) &&
           TransferAt(GetDataPath(s), GetRootPath(d), Transfer::Copy);
}

bool FileUtils::CopyRootFile2Root(std::string_view s, std::string_view d) {
    return Checked(s, Use::Read, d, Use::Change) &&
           TransferAt(GetRootPath(s), GetRootPath(d), Transfer::Copy);
}

bool FileUtils::MoveRes2File(std::string_view s, std::string_view d) {
    // A move takes the source away, so neither end may be the root, unlike in a copy.
    return Checked(s, Use::Change, d, Use::Change) &&
           TransferAt(GetDataResPath2(s), GetDataPath(d), Transfer::Move);
}

bool FileUtils::MoveRootFile2Root(std::string_view s, std::string_view d) {
    return Checked(s, Use::Change, d, Use::Change) &&
           TransferAt(GetRootPath(s), GetRootPath(d), Transfer::Move);
}

bool FileUtils::CopyResDirectory(std::string_view s, std::string_view d) {
    // Folder copies merge into the target, so either end may be the root. Copying the root into a
    // folder below it passes this check and is refused by CopyDirAt.
    return Checked(s, Use::Read, d, Use::Read) && CopyDirAt(GetDataResPath2(s), GetDataResPath2(d));
}

bool FileUtils::CopyFileDirectory(std::string_view s, std::string_view d) {
    return Checked(s, Use::Read, d, Use::Read) && CopyDirAt(GetDataPath(s), GetDataPath(d));
}

bool FileUtils::CopyRes2FileDirectory(std::string_view s, std::string_view d) {
    return Checked(s, Use::Read, d, Use::Read) && CopyDirAt(GetDataResPath2(s), GetDataPath(d));
}

bool FileUtils::CopyFile2ResDirectory(std::string_view s, std::string_view d) {
    return Checked(s, Use::Read, d, Use::Read) && CopyDirAt(GetDataPath(s), GetDataResPath2(d));
}

// ---- listings

std::string FileUtils::ListFiles(std::string_view p) {
    // Each early exit answers an empty JSON array, so the caller can parse the result without
    // testing for failure. A refused name, a missing folder and an empty one look the same.
    if (!Checked(p, Use::Read)) {
        return "[]";
    }
    const std::string folder = GetDataPath(p);
    if (!IsDir(folder)) {
        return "[]";
    }
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        if (it->is_regular_file(typeEc) && !IsWriterTemporary(it->path())) {
            names.push_back(it->path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    // The array is put together by hand, while the JSON library quotes and escapes each name. The
    // files b.txt and a.txt give ["a.txt","b.txt"], without blanks.
    std::string out = "[";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            out.push_back(',');
        }
        // File names need not be UTF-8; bad bytes become U+FFFD rather than break the text.
        out +=
            nlohmann::json(names[i]).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    out.push_back(']');
    return out;
}

std::optional<std::vector<std::string>> FileUtils::GetResFullFilePaths(std::string_view dir) {
    // The location argument is filled in at this call, so errors found by ListRes are logged with
    // this method's place. The two listings below work the same way.
    return ListRes(dir, Listing::FilesAllLevels);
}

std::optional<std::vector<std::string>> FileUtils::GetResTopFilePaths(std::string_view dir) {
    return ListRes(dir, Listing::TopFiles);
}

std::optional<std::vector<std::string>> FileUtils::GetResTopDirPaths(std::string_view dir) {
    return ListRes(dir, Listing::TopDirs);
}

std::vector<std::string> FileUtils::GetFiles(const std::string& path, std::string_view pattern,
                                             SearchOption option) {
    std::vector<std::string> out;
    // Takes any full path and holds it to no root. Unlike the resource listings, it answers an
    // empty vector for a refused path or a missing folder, just as for a folder without matches.
    if (!CheckedPath(path) || !IsDir(path)) {
        return out;
    }
    // Taken literally, "*.*" asks for a dot and would leave out a file named README. It is read as
    // "*" instead, and so is an empty pattern.
    const std::string_view glob = pattern == "*.*" || pattern.empty() ? "*" : pattern;
    std::error_code ec;
    // Both walks share this filter. The pattern is held against the file name alone, while the
    // full path is what gets stored.
    auto take = [&](const fs::directory_entry& entry) {
        std::error_code typeEc;
        if (entry.is_regular_file(typeEc) && !IsWriterTemporary(entry.path()) &&
            GlobMatch(entry.path().filename().string(), glob)) {
            out.push_back(entry.path().string());
        }
    };
    if (option == SearchOption::AllDirectories) {
        for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end;
             it.increment(ec)) {
            take(*it);
        }
    } else {
        for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
            take(*it);
        }
    }
    // As in ListRes, an error is logged and the files found before it are still returned.
    if (ec) {
        LogError(ec.message(), path);
    }
    std::sort(out.begin(), out.end());
    return out;
}

void FileUtils::LogError(std::string_view message, std::string_view path, SourceLocation where) {
    // The message stands on a line of its own below the path. Path and message are passed as
    // arguments, so braces in a file name are not part of the format.
    QOVLog::Error(kTag, QOVLogFormat("path:{0}\n{1}", where), path, message);
}

void FileUtils::LogError(std::string_view message, std::string_view source, std::string_view target,
                         SourceLocation where) {
    // No blanks surround "to": a.txt and b.txt are logged as path:a.txttob.txt, which matters when
    // searching the log for either name.
    QOVLog::Error(kTag, QOVLogFormat("path:{0}to{1}\n{2}", where), source, target, message);
}

}  // namespace qov
