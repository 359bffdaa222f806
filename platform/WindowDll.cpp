/*
 * Serves an open-file request through the engine's file dialog. The record's filter text is first
 * reduced to plain extensions for the chooser, and the chosen path is then written back with its
 * name and offsets. The record stays unchanged when the call returns false.
 */
#include "platform/WindowDll.h"

#include <filesystem>
#include <vector>

#include "engine/native/FileDialog.h"

namespace qov {

namespace {

// The extensions of the filter's patterns ("*.png;*.jpg" -> png, jpg); none for "*.*".
std::vector<std::string> Extensions(const std::string& filter) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < filter.size()) {
        size_t end = filter.find('\0', start);
        if (end == std::string::npos) {
            end = filter.size();
        }
        parts.push_back(filter.substr(start, end - start));
        start = end + 1;
    }
    std::vector<std::string> exts;
    // Descriptions sit at even places and patterns at odd ones, so the walk starts at 1 and steps
    // by 2.
    for (size_t i = 1; i < parts.size(); i += 2) {
        std::string patterns = parts[i];
        size_t from = 0;
        while (from <= patterns.size()) {
            size_t semi = patterns.find(';', from);
            std::string p =
                patterns.substr(from, semi == std::string::npos ? std::string::npos : semi - from);
            // One match-all pattern lifts the whole restriction, including extensions already
            // collected.
            if (p == "*.*" || p == "*") {
                return {};
            }
            if (p.rfind("*.", 0) == 0 && p.size() > 2) {
                exts.push_back(p.substr(2));
            }
            if (semi == std::string::npos) {
                break;
            }
            from = semi + 1;
        }
    }
    return exts;
}

}  // namespace

bool WindowDll::GetOpenFileName(OpenFileName& ofn) {
    std::optional<std::string> chosen = engine::FileDialog::ChooseFile(Extensions(ofn.filter));
    if (!chosen) {
        return false;
    }
    // The extra 1 counts the closing NUL: with maxFile 256 the longest accepted path has 255
    // bytes.
    if (ofn.maxFile > 0 && chosen->size() + 1 > static_cast<size_t>(ofn.maxFile)) {
        return false;
    }
    std::filesystem::path p(*chosen);
    ofn.file = *chosen;
    ofn.fileTitle = p.filename().string();
    // For "/a/b.png" the name starts at 3 and the extension at 3 + 1 + 1 = 5. A name without a dot
    // gives extension offset 0.
    ofn.fileOffset = static_cast<int>(chosen->size() - ofn.fileTitle.size());
    size_t dot = ofn.fileTitle.rfind('.');
    ofn.fileExtension = dot == std::string::npos ? 0 : ofn.fileOffset + static_cast<int>(dot) + 1;
    return true;
}

}  // namespace qov
