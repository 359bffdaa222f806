/*
 * Builds an ordered JSON value from the library's parse events. Parse hands a Builder to the
 * library, which calls it for each scalar, key, and start or end of a container; a callback that
 * returns false stops the parse. The Builder keeps a stack of open containers and puts each new
 * value into the innermost one. Every open object has its own MemberIndex, which finds a repeated
 * key without scanning a large object, so members can be appended straight to the underlying
 * vector.
 */
#include "engine/app/OrderedJsonParser.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace engine {

namespace {

using Json = OrderedJsonParser::Json;
using Members = Json::object_t::Container;

// Positions of an object's members by key: a scan while the object is small, an open-
// addressing table of positions once it grows.
class MemberIndex {
public:
    static constexpr size_t kNone = SIZE_MAX;

    // Returns the member's position or kNone. Positions, unlike pointers, stay valid when the
    // member vector reallocates.
    size_t Find(const Members& members, std::string_view key) const {
        if (slots_.empty()) {
            for (size_t i = 0; i < members.size(); ++i) {
                if (members[i].first == key) {
                    return i;
                }
            }
            return kNone;
        }
        // Table sizes are powers of two (64, then doubled), so the mask wraps a probe around the
        // end of the table.
        const size_t mask = slots_.size() - 1;
        for (size_t i = Hash(key) & mask;; i = (i + 1) & mask) {
            const uint32_t slot = slots_[i];
            // An empty slot ends the probe: Insert would have used it for this key. The table is
            // kept at most half full, so there is one to reach.
            if (slot == 0) {
                return kNone;
            }
            if (members[slot - 1].first == key) {
                return slot - 1;
            }
        }
    }

    // The last member was just appended.
    void Added(const Members& members) {
        if (slots_.empty()) {
            // The ninth member creates the first table; up to eight are scanned.
            if (members.size() > kScanLimit) {
                Rebuild(members, 64);
            }
            return;
        }
        // With 64 slots, the 32nd member still fits (64 > 64 is false), while the 33rd doubles the
        // table to 128. Rebuild also enters the member just appended.
        if (members.size() * 2 > slots_.size()) {
            Rebuild(members, slots_.size() * 2);
        } else {
            Insert(members, members.size() - 1);
        }
    }

private:
    static constexpr size_t kScanLimit = 8;

    static size_t Hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

    void Rebuild(const Members& members, size_t size) {
        slots_.assign(size, 0);
        for (size_t i = 0; i < members.size(); ++i) {
            Insert(members, i);
        }
    }

    // Does not look for an equal key, so the caller must have ruled out a duplicate with Find.
    void Insert(const Members& members, size_t position) {
        const size_t mask = slots_.size() - 1;
        size_t i = Hash(members[position].first) & mask;
        while (slots_[i] != 0) {
            i = (i + 1) & mask;
        }
        slots_[i] = static_cast<uint32_t>(position + 1);
    }

    std::vector<uint32_t> slots_;  // position + 1; 0 is empty
};

// The library's event interface, building the value with one index per open object.
class Builder {
public:
    explicit Builder(int maxDepth) : maxDepth_(maxDepth) {}

    bool null() { return Put(Json(nullptr)) != nullptr; }
    bool boolean(bool v) { return Put(Json(v)) != nullptr; }
    bool number_integer(Json::number_integer_t v) { return Put(Json(v)) != nullptr; }
    bool number_unsigned(Json::number_unsigned_t v) { return Put(Json(v)) != nullptr; }
    bool number_float(Json::number_float_t v, const Json::string_t&) {
        return Put(Json(v)) != nullptr;
    }
    bool string(Json::string_t& v) { return Put(Json(std::move(v))) != nullptr; }
    bool binary(Json::binary_t& v) { return Put(Json::binary(std::move(v))) != nullptr; }

    bool start_object(std::size_t) { return Open(Json::object()); }
    bool key(Json::string_t& k) {
        // Kept until the member's value arrives. A nested object may overwrite it, because Put has
        // used it by the time that object opens.
        key_ = std::move(k);
        return true;
    }
    bool end_object() { return Close(); }
    bool start_array(std::size_t) { return Open(Json::array()); }
    bool end_array() { return Close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        error_ = e.what();
        return false;
    }

    Json& root() { return root_; }
    bool tooDeep() const { return tooDeep_; }
    const std::string& error() const { return error_; }

private:
    struct Open_ {
        // Points into root_ or the enclosing container, which owns the value.
        Json* value;
        MemberIndex index;  // objects only
    };

    bool Open(Json&& empty) {
        // Counts containers already open: with maxDepth 2, "[[1]]" passes and the third bracket of
        // "[[[" is refused. Scalars do not count. Returning false ends the parse without a
        // parse_error call, so the message set here stays.
        if (static_cast<int>(open_.size()) >= maxDepth_) {
            tooDeep_ = true;
            error_ = "nesting deeper than " + std::to_string(maxDepth_);
            return false;
        }
        Json* at = Put(std::move(empty));
        open_.push_back({at, MemberIndex()});
        return true;
    }

    bool Close() {
        open_.pop_back();
        return true;
    }

    // Places a value where the parser is; the places of open values do not move while
    // they are open, since only the innermost one grows.
    Json* Put(Json&& v) {
        if (open_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Open_& top = open_.back();
        if (top.value->is_array()) {
            auto& items = top.value->get_ref<Json::array_t&>();
            items.push_back(std::move(v));
            return &items.back();
        }
        // The ordered object derives from this vector; appending through the base skips the
        // library's own search for the key.
        auto& members = static_cast<Members&>(top.value->get_ref<Json::object_t&>());
        if (const size_t at = top.index.Find(members, key_); at != MemberIndex::kNone) {
            // {"a":1,"b":2,"a":3} gives a=3, then b=2. A container that repeats a key replaces the
            // old value and starts empty.
            members[at].second = std::move(v);
            return &members[at].second;
        }
        members.emplace_back(std::move(key_), std::move(v));
        top.index.Added(members);
        return &members.back().second;
    }

    int maxDepth_;
    Json root_;
    std::vector<Open_> open_;
    std::string key_;
    bool tooDeep_ = false;
    std::string error_;
};

}  // namespace

OrderedJsonParser::Result OrderedJsonParser::Parse(std::string_view text, int maxDepth) {
    Builder builder(maxDepth);
    Result result;
    // On failure the partly built root is dropped with the builder, and value stays nullopt.
    if (Json::sax_parse(text.begin(), text.end(), &builder)) {
        result.value = std::move(builder.root());
    } else {
        result.tooDeep = builder.tooDeep();
        result.error = builder.error();
    }
    return result;
}

}  // namespace engine
