/*
 * Computes MD5 digests through OpenSSL's EVP interface and returns them as lower-case hexadecimal
 * text. Each object owns one digest context, set up on construction; Update feeds it, and
 * FinishHex reads it out and prepares it for the next stream. The static Hex and FileHex helpers
 * run that same sequence on a temporary object, while SameHex only compares texts.
 */
#include "engine/app/Md5.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace engine {

struct Md5::Ctx {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    Ctx() { EVP_DigestInit_ex(md, EVP_md5(), nullptr); }
    ~Ctx() { EVP_MD_CTX_free(md); }
};

Md5::Md5() : ctx_(std::make_unique<Ctx>()) {}
// Defaulted here, where Ctx is complete, since unique_ptr needs the full type to delete it. A
// moved-from object has no context and must be assigned to before it is fed again.
Md5::~Md5() = default;
Md5::Md5(Md5&&) noexcept = default;
Md5& Md5::operator=(Md5&&) noexcept = default;

void Md5::Update(std::span<const uint8_t> bytes) {
    if (!bytes.empty()) {
        EVP_DigestUpdate(ctx_->md, bytes.data(), bytes.size());
    }
}

void Md5::Update(std::string_view bytes) {
    Update(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::string Md5::FinishHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx_->md, digest, &n);
    // Finalizing ends the context, so it is initialized again to accept the next Update.
    EVP_DigestInit_ex(ctx_->md, EVP_md5(), nullptr);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (unsigned int i = 0; i < n; ++i) {
        // High half first: byte 0xA7 becomes "a7".
        out.push_back(kDigits[digest[i] >> 4]);
        out.push_back(kDigits[digest[i] & 0xF]);
    }
    return out;
}

std::string Md5::Hex(std::span<const uint8_t> bytes) {
    Md5 md5;
    md5.Update(bytes);
    return md5.FinishHex();
}

std::string Md5::Hex(std::string_view bytes) {
    Md5 md5;
    md5.Update(bytes);
    return md5.FinishHex();
}

std::string Md5::FileHex(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    Md5 md5;
    std::vector<uint8_t> block(1 << 20);
    for (;;) {
        const ssize_t n = ::read(fd, block.data(), block.size());
        // A signal interrupted the read before any data came, so it is repeated.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ::close(fd);
            return {};
        }
        // End of file. An empty file gets here at once and yields the digest of no bytes, not the
        // "" of a failure.
        if (n == 0) {
            break;
        }
        md5.Update(std::span<const uint8_t>(block.data(), static_cast<size_t>(n)));
    }
    ::close(fd);
    return md5.FinishHex();
}

bool Md5::SameHex(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<char>(y - 'A' + 'a');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

}  // namespace engine
