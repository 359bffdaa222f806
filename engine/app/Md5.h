#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace engine {

// Streaming MD5 (for content checks against published digests, not for security): feed
// bytes as they arrive, then take the lower-case hexadecimal digest. One object per stream;
// not shared between threads without a lock.
class Md5 {
public:
    Md5();
    ~Md5();
    Md5(Md5&&) noexcept;
    Md5& operator=(Md5&&) noexcept;
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;

    void Update(std::span<const uint8_t> bytes);
    void Update(std::string_view bytes);
    // The digest of everything fed so far; the object starts over afterwards.
    std::string FinishHex();

    static std::string Hex(std::span<const uint8_t> bytes);
    static std::string Hex(std::string_view bytes);
    // The digest of a file's content, read in large blocks; "" when it cannot be read.
    static std::string FileHex(const std::string& path);
    // Digests compare as text, ignoring the case of the hexadecimal letters.
    static bool SameHex(std::string_view a, std::string_view b);

private:
    struct Ctx;
    std::unique_ptr<Ctx> ctx_;
};

}  // namespace engine
