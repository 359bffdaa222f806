#pragma once

#include <string_view>

namespace engine {

// Logged by the bundle reader when a file is opened while a bundle with the same files is
// still loaded. Listeners match the fixed fragment, so the lead-in may carry details.
inline constexpr std::string_view kBundleAlreadyLoadedFragment =
    "a bundle with the same files is loaded";
inline constexpr std::string_view kBundleAlreadyLoadedError =
    "bundle is already open: a bundle with the same files is loaded";

}  // namespace engine
