#pragma once

#include <string>

namespace qov::test {

// A fresh folder under the system temp folder, removed with its contents on destruction.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "qov-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // Absolute path of `relative` inside the folder.
    std::string At(const std::string& relative) const;
    // Writes a file (folders created); returns its absolute path.
    std::string Write(const std::string& relative, const std::string& content) const;
    bool Exists(const std::string& relative) const;
    std::string Read(const std::string& relative) const;

private:
    std::string path_;
};

}  // namespace qov::test
