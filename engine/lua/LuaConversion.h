#pragma once

#include <memory>
#include <string>
#include <utility>

namespace engine {

// The outcome of moving one value across the Lua boundary (every LuaStack Get and Push):
// nothing on success, the reason on failure. A failure cannot be dropped unread.
class [[nodiscard]] LuaConversion {
public:
    LuaConversion() noexcept = default;

    [[gnu::cold]] static LuaConversion Fail(std::string message) {
        LuaConversion c;
        c.message_ = std::make_unique<std::string>(std::move(message));
        return c;
    }

    bool ok() const noexcept { return message_ == nullptr; }
    explicit operator bool() const noexcept { return ok(); }
    // Empty on success.
    const std::string& message() const noexcept { return message_ ? *message_ : Empty(); }
    // The same failure with `prefix` in front of its reason.
    [[gnu::cold]] LuaConversion Prefixed(const std::string& prefix) && {
        if (message_)
            message_->insert(0, prefix);
        return std::move(*this);
    }

private:
    static const std::string& Empty() noexcept {
        static const std::string none;
        return none;
    }

    std::unique_ptr<std::string> message_;
};

}  // namespace engine
