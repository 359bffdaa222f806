#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/QOVCore.h"
#include "engine/app/Logger.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        engine::Logger::SetConsoleEcho(false);
        return true;
    }();
    (void)quiet;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    qov::QOVCore::VersionTable table;
    std::optional<std::string> version;
    std::vector<std::string> errors;
    (void)qov::QOVCore::ReadVersionLines(text, table, version, &errors);
    // Every node sits under its own path, and no value is longer than the input.
    for (const auto& [path, node] : table) {
        if (path != node.path || node.res.size() > size || node.md5.size() > size) {
            std::abort();
        }
    }
    // The value reader on the raw input: any answer lies inside it.
    for (std::string_view key : {"\"path\":", "\"size\":", "\"version\":"}) {
        for (bool quoted : {true, false}) {
            std::optional<std::string_view> v =
                qov::QOVCore::GetTargetTypeString(key, text, quoted ? "\"" : "}", quoted);
            if (v && (v->data() < text.data() || v->data() + v->size() > text.data() + size)) {
                std::abort();
            }
        }
    }
    return 0;
}
