#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace engine {

namespace detail {
struct HttpFlow;
}

// One piece of a streamed body. While it lives it counts against its request's buffer
// budget: the transfer pauses when the budget is spent and goes on as fragments are
// dropped, on whichever thread drops them. Move-only.
class HttpFragment {
public:
    HttpFragment() = default;
    HttpFragment(std::vector<uint8_t> bytes, std::shared_ptr<detail::HttpFlow> flow);
    ~HttpFragment();
    HttpFragment(HttpFragment&& other) noexcept = default;
    HttpFragment& operator=(HttpFragment&& other) noexcept;
    HttpFragment(const HttpFragment&) = delete;
    HttpFragment& operator=(const HttpFragment&) = delete;

    std::span<const uint8_t> bytes() const { return bytes_; }
    size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }

private:
    void Release();

    std::vector<uint8_t> bytes_;
    std::shared_ptr<detail::HttpFlow> flow_;
};

}  // namespace engine
