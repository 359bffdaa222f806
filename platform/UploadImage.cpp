/*
 * Copies pictures both ways between a user's files and the game's folders. Upload reads a chosen
 * file, checks that it decodes and stores its bytes under a fresh name, while Download takes a
 * stored file out to the shared pictures folder. Both write through AtomicFile and report through
 * Answer, which hands a JSON text to the SDK bridge two frames later. A failed Upload only logs
 * and returns false, whereas Download answers the bridge in either case.
 */
#include "platform/UploadImage.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/base/Formatter.h"
#include "core/base/QOVDef.h"
#include "core/base/QOVLog.h"
#include "core/waits/QOVCo.h"
#include "engine/app/AtomicFile.h"
#include "engine/app/SystemInfo.h"
#include "engine/assets/Texture2D.h"
#include "engine/native/FileDialog.h"
#include "platform/QOVSDK.h"

namespace qov {

namespace {

namespace fs = std::filesystem;

constexpr const char* kTag = "UploadImage";
int64_t Now() {
    if (UploadImage::UnixSeconds) {
        return UploadImage::UnixSeconds();
    }
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The size is taken first and the file read in one go, so a file that shrinks in between gives a
// short count and false. An empty file succeeds with no bytes.
bool ReadAll(const std::string& path, std::vector<uint8_t>& out) {
    // Only regular files: reading a folder through a stream throws.
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        return false;
    }
    uintmax_t size = fs::file_size(path, ec);
    std::ifstream in(path, std::ios::binary);
    if (ec || !in) {
        return false;
    }
    out.resize(static_cast<size_t>(size));
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return static_cast<size_t>(in.gcount()) == out.size();
}

// The closure owns the text, since the caller's string is gone when the wait ends. The SDK is
// looked up only then, and without an instance the answer is dropped.
void Answer(const char* wait, std::string json) {
    QOVCo::WaitForFrame(
        2,
        [json = std::move(json)] {
            if (QOVSDK* sdk = QOVSDK::Instance()) {
                sdk->BeCallFunc(json);
            }
        },
        wait);
}

// A file name in the picture folder that no earlier picture of the same second holds.
std::string FreeName(const std::string& folder, int64_t seconds) {
    // The folder is joined without a separator, so it has to end in one. For second 1700000000 the
    // names tried are upload_1700000000.png, then upload_1700000000_1.png, then _2 and so on.
    std::string base = folder + "upload_" + std::to_string(seconds);
    std::string path = base + ".png";
    std::error_code ec;
    for (int n = 1; fs::exists(path, ec); ++n) {
        path = base + "_" + std::to_string(n) + ".png";
    }
    return path;
}

// A relative path that stays below its root: no NUL, no root, no "..".
bool StaysInside(const std::string& relative) {
    if (relative.empty() || relative.find('\0') != std::string::npos) {
        return false;
    }
    // The path class splits at backslashes only on Windows, so a leading backslash and "..\" are
    // looked for in the text itself. For example "a\..\b" is a single part on Linux and is refused
    // only by the last line.
    fs::path p(relative);
    if (p.is_absolute() || p.has_root_name() || p.has_root_directory() ||
        relative.front() == '\\') {
        return false;
    }
    for (const fs::path& part : p) {
        if (part == "..") {
            return false;
        }
    }
    return relative.find("..\\") == std::string::npos && relative != "..";
}

// The length 3 keeps the NUL in the set of refused characters; without it the set would end at the
// backslash.
bool IsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

}  // namespace

bool UploadImage::Upload(const std::string& chosen) {
    std::string path;
    path.reserve(chosen.size());
    // Backslashes become slashes so that such a path also opens where only the slash separates
    // folders. NULs are dropped.
    for (char c : chosen) {
        if (c == '\\') {
            path += '/';
        } else if (c != '\0') {
            path += c;
        }
    }
    std::vector<uint8_t> bytes;
    if (!ReadAll(path, bytes)) {
        QOVLog::Warning(kTag, "Upload: cannot read {0}", path);
        return false;
    }
    // Only the size is announced, so the picture is decoded without making a texture.
    engine::DecodedImage picture;
    std::string why;
    if (!engine::Texture2D::DecodeImage(bytes.data(), bytes.size(),
                                        engine::SystemInfo::maxTextureSize(),
                                        engine::TextureFormat::RGB24, picture, why)) {
        QOVLog::Warning(kTag, "Upload: {0} is no picture: {1}", path, why);
        return false;
    }
    // The original bytes are stored, not an encoding of the decoded picture, which serves only as
    // a check and for its height and width.
    std::string target = FreeName(QOVDef::PicturePath(), Now());
    std::string error;
    if (!engine::AtomicFile::Write(target, bytes, &error)) {
        QOVLog::Warning(kTag, "Upload: cannot write {0}: {1}", target, error);
        return false;
    }
    // Doubled braces stand for single ones in the format text. The path brings its own quotes and
    // escapes, so its placeholder has none.
    Answer(kUploadWait, Format("{{\"opCode\":100002, \"height\":{0}, \"width\":{1}, \"path\":{2}}}",
                               picture.height, picture.width, QOVSDK::EscapeAndAddQuote(target)));
    return true;
}

bool UploadImage::Download(const std::string& path, const std::string& name) {
    bool ok = false;
    std::string folder = engine::FileDialog::SharedPicturesFolder();
    std::vector<uint8_t> bytes;
    std::string source = QOVDef::DataPath() + "/" + path;
    std::string target = folder + "/" + name + ".png";
    std::string error;
    // The first step that fails logs its line and leaves ok false. The names are judged before
    // anything touches the disk. create_directories also returns false for a folder that already
    // exists, so the error code alone decides there.
    if (!StaysInside(path) || !IsPlainName(name)) {
        QOVLog::Warning(kTag, "Download: refused path or name");
    } else if (folder.empty()) {
        QOVLog::Warning(kTag, "Download: no shared pictures folder");
    } else if (std::error_code ec; !fs::create_directories(folder, ec) && ec) {
        QOVLog::Warning(kTag, "Download: cannot create {0}", folder);
    } else if (!ReadAll(source, bytes)) {
        QOVLog::Warning(kTag, "Download: cannot read {0}", source);
    } else if (!engine::AtomicFile::Write(target, bytes, &error)) {
        QOVLog::Warning(kTag, "Download: cannot write {0}: {1}", target, error);
    } else {
        ok = true;
    }
    Answer(kDownloadWait, ok ? "{\"opCode\":103, \"status\":1}" : "{\"opCode\":103, \"status\":0}");
    return ok;
}

}  // namespace qov
