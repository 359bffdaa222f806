/*
 * Parses the input as JSON and, when that succeeds, visits the nodes depth first with the lenient
 * readers. Their results are ignored: the target looks for crashes, not wrong values.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/base/JsonReader.h"
#include "engine/app/Logger.h"

namespace {

// Walks every node through the lenient readers.
void Visit(const qov::JsonReader::Json& node, int depth) {
    (void)qov::JsonReader::GetText(node);
    (void)qov::JsonReader::GetBool(node, true);
    (void)qov::JsonReader::GetInt(node, -1);
    (void)qov::JsonReader::GetInt64(node, -1);
    (void)qov::JsonReader::GetDouble(node, 0.0);
    if (node.is_object()) {
        // Looks up each key the object really holds, so the member readers are exercised on
        // present members of whatever type.
        for (auto it = node.begin(); it != node.end(); ++it) {
            (void)qov::JsonReader::GetMember(node, it.key());
            (void)qov::JsonReader::GetMemberText(node, it.key());
            Visit(it.value(), depth + 1);
        }
    } else if (node.is_array()) {
        for (const auto& v : node) {
            Visit(v, depth + 1);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A static initialiser runs once per process, so the console echo is switched off before the
    // first parse.
    static const bool quiet = [] {
        engine::Logger::SetConsoleEcho(false);
        return true;
    }();
    (void)quiet;
    auto json = qov::JsonReader::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    // Input that does not parse is an ordinary outcome and simply ends the run.
    if (json) {
        Visit(*json, 0);
    }
    return 0;
}
