/*
 * Finds a script by name and hands its bytes to the Lua state. AddSearchPath stores patterns,
 * Candidates expands them in the order they were added, and Load takes the first candidate that
 * ResModule knows, reading it from the package or from a file. The chunk is only a view into the
 * buffer held by last_, so another Load or a Clear can invalidate it. A miss returns the list of
 * paths tried instead.
 */
#include "script/LuaFileLoader.h"

#include <algorithm>

#include "core/base/QOVLog.h"
#include "core/diag/QOVReporter.h"
#include "resources/ResModule.h"

namespace qov {

void LuaFileLoader::AddSearchPath(std::string_view dir) {
    std::string pattern(dir);
    std::replace(pattern.begin(), pattern.end(), '\\', '/');
    // Slashes are normalised before the duplicate check, so "src" and "src/" give one pattern,
    // "src/?.lua". An empty directory becomes "/?.lua".
    if (pattern.empty() || pattern.back() != '/') {
        pattern.push_back('/');
    }
    pattern += "?.lua";
    if (std::find(patterns_.begin(), patterns_.end(), pattern) == patterns_.end()) {
        patterns_.push_back(std::move(pattern));
    }
}

void LuaFileLoader::Clear() {
    patterns_.clear();
    last_.reset();
}

std::string LuaFileLoader::StripExtension(std::string_view name) {
    constexpr std::string_view ext = ".lua";
    // Removes one suffix at most: "main.lua" becomes "main", and "a.lua.lua" becomes "a.lua".
    if (name.size() >= ext.size() && name.substr(name.size() - ext.size()) == ext) {
        name.remove_suffix(ext.size());
    }
    return std::string(name);
}

std::vector<std::string> LuaFileLoader::Candidates(std::string_view name) const {
    const std::string stem = StripExtension(name);
    std::vector<std::string> out;
    out.reserve(patterns_.size());
    for (const std::string& p : patterns_) {
        std::string c;
        // With the pattern "src/?.lua", the name "base/init.lua" gives "src/base/init.lua". Dots
        // in the name are not turned into slashes, and a "?" in the directory part is replaced as
        // well.
        for (char ch : p) {
            if (ch == '?') {
                c += stem;
            } else {
                c.push_back(ch);
            }
        }
        out.push_back(std::move(c));
    }
    return out;
}

std::string LuaFileLoader::NotFoundText(std::string_view name) const {
    std::string text;
    for (const std::string& c : Candidates(name)) {
        text += "\n\tno file '" + c + "'";
    }
    return text;
}

engine::LuaChunk LuaFileLoader::Load(const std::string& name, engine::LuaChunkUse use) {
    engine::LuaChunk chunk;
    // Dropped before the search, so even a miss gives up the previous chunk's bytes.
    last_.reset();
    for (const std::string& candidate : Candidates(name)) {
        std::optional<ResInfo> info = ResModule::GetResInfo(candidate, false, true);
        if (!info) {
            continue;
        }
        StreamUtils::CacheBuffer* buffer = info->pathType == PathType::InApp
                                               ? StreamUtils::GetFileContentInApk(candidate, true)
                                               : StreamUtils::ReadFileWithBuffer(info->Url);
        int length = 0;
        if (buffer) {
            buffer->Get(last_, length, true);
        }
        chunk.found = true;
        // An empty file reads as no bytes: it is an empty chunk, not a missing one.
        if (last_ && length > 0) {
            chunk.bytes = std::string_view(reinterpret_cast<const char*>(last_->data()),
                                           static_cast<size_t>(length));
        }
        return chunk;
    }
    // A Library miss is not logged but still gets the notFound text below.
    if (use == engine::LuaChunkUse::Require) {
        QOVLog::Error(kTag, "Can't find lua file [{0}].", StripExtension(name));
    } else if (use != engine::LuaChunkUse::Library) {
        // The binding layer reports this miss to the scripts' handler as the script error
        // "cannot open ...": the log line must not reach the handler a second time.
        QOVReporter::ReportingScope reported;
        QOVLog::Error(kTag, "Can't find lua file [{0}].", StripExtension(name));
    }
    chunk.notFound = NotFoundText(name);
    return chunk;
}

}  // namespace qov
