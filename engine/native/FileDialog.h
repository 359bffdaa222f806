#pragma once

#include <optional>
#include <string>
#include <vector>

namespace engine {

// Stand-in for the desktop's open-file dialog and its shared pictures folder. The dialog
// answers from a configured folder: it "chooses" the first regular file there, by name,
// whose extension is one of those asked for (any file when none are); no folder, or no such
// file, reads as a cancelled dialog. Main thread only.
class FileDialog {
public:
    static void SetAnswerFolder(const std::string& folder);
    // The chosen file's full path, or nullopt when the user cancelled. Extensions are given
    // without the dot and compared without case.
    static std::optional<std::string> ChooseFile(const std::vector<std::string>& extensions);

    // The pictures folder shared by all users; "" when the desktop has none.
    static void SetSharedPicturesFolder(const std::string& folder);
    static std::string SharedPicturesFolder();

    static void Reset();
};

}  // namespace engine
