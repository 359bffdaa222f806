/*
 * Creates a uniquely named folder and reads and writes files below it by relative path. The
 * constructor sets path_, every other method builds on it, and the destructor deletes the whole
 * tree.
 */
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace qov::test {

namespace fs = std::filesystem;

TempDir::TempDir(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the six X's in place, so it needs a writable, null-terminated copy of the
    // pattern; the finished name is read back from the buffer.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed for " + pattern);
    }
    path_ = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form reports a failed removal through ec instead of throwing out of the
    // destructor.
    fs::remove_all(path_, ec);
}

std::string TempDir::At(const std::string& relative) const {
    return (fs::path(path_) / relative).string();
}

std::string TempDir::Write(const std::string& relative, const std::string& content) const {
    fs::path p = fs::path(path_) / relative;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
    return p.string();
}

bool TempDir::Exists(const std::string& relative) const {
    return fs::exists(fs::path(path_) / relative);
}

std::string TempDir::Read(const std::string& relative) const {
    // A file that cannot be opened reads as an empty string; use Exists to tell it from an empty
    // file.
    std::ifstream in(fs::path(path_) / relative, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace qov::test
