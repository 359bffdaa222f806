#pragma once

#include <string>

namespace qov {

// The open-file record of the desktop dialog, in the order of the system's record. Text
// lists (the filter) hold NUL-separated pairs of a description and a pattern
// ("Images\0*.png;*.jpg\0").
struct OpenFileName {
    int structSize = 0;
    std::string filter;
    std::string customFilter;
    int maxCustFilter = 0;
    int filterIndex = 0;
    std::string file;
    int maxFile = 0;
    std::string fileTitle;
    int maxFileTitle = 0;
    std::string initialDir;
    std::string title;
    int flags = 0;
    int fileOffset = 0;
    int fileExtension = 0;
    std::string defExt;
};

// The desktop's open-file dialog.
class WindowDll {
public:
    // True when the user chose a file: `file` is its full path, `fileTitle` its name, and the
    // offsets point at the name and its extension. A chosen path longer than `maxFile` (when
    // set) fails, as the system's dialog does.
    static bool GetOpenFileName(OpenFileName& ofn);
};

}  // namespace qov
