/*
 * Picks a file from a configured folder instead of asking a user. The setters keep both folders in
 * one process-wide state without a lock, and ChooseFile scans the answer folder afresh on each
 * call, so files added between calls count.
 */
#include "engine/native/FileDialog.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "engine/runtime/ResetRegistry.h"

namespace engine {

namespace {

namespace fs = std::filesystem;

// A new runtime starts with no answer folder and no shared pictures folder.
[[maybe_unused]] const bool kResetRegistered = ResetRegistry::Add(&FileDialog::Reset);

struct DialogState {
    std::string answerFolder;
    std::string picturesFolder;
};

DialogState& State() {
    static DialogState s;
    return s;
}

std::string Lower(std::string s) {
    // std::tolower needs a value that fits unsigned char; a negative char passed directly would be
    // undefined.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

void FileDialog::SetAnswerFolder(const std::string& folder) {
    State().answerFolder = folder;
}

std::optional<std::string> FileDialog::ChooseFile(const std::vector<std::string>& extensions) {
    const std::string& folder = State().answerFolder;
    if (folder.empty()) {
        return std::nullopt;
    }
    std::error_code ec;
    std::vector<fs::path> files;
    // The error_code forms do not throw: a folder that cannot be opened gives no files and so
    // reads as cancelled.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) {
            continue;
        }
        std::string ext = Lower(it->path().extension().string());
        bool fits = extensions.empty();
        for (const std::string& e : extensions) {
            // "photo.PNG" yields ".png", which fits both "png" and "PNG".
            fits = fits || ext == "." + Lower(e);
        }
        if (fits) {
            files.push_back(it->path());
        }
    }
    if (files.empty()) {
        return std::nullopt;
    }
    // Directory order is unspecified, so sorting is what makes the choice repeatable.
    std::sort(files.begin(), files.end());
    return files.front().string();
}

void FileDialog::SetSharedPicturesFolder(const std::string& folder) {
    State().picturesFolder = folder;
}

std::string FileDialog::SharedPicturesFolder() {
    return State().picturesFolder;
}

void FileDialog::Reset() {
    State() = DialogState{};
}

}  // namespace engine
