/*
 * Reads a model's text one line at a time, gathering positions, texture coordinates and normals in
 * lists that faces refer to by number. Each distinct position, coordinate and normal triple of a
 * face corner becomes one output vertex, and faces become triangles over those vertices. Triangles
 * are written while reading, but the vertex arrays only after the last line, when it is known
 * whether a corner named a coordinate or a normal. The first bad line ends the import with its
 * number in `error`.
 */
#include "tools/bundler/ObjImporter.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <tuple>
#include <vector>

namespace qov::bundler {

namespace {

// The whole token has to be a number: the end check rejects "1.5x", and isfinite rejects "nan" and
// values too large for a float, which strtof returns as infinity.
bool ParseFloat(std::string_view s, float& out) {
    // from_chars for floats is missing in some standard libraries; strtof on a copy.
    const std::string copy(s);
    char* end = nullptr;
    out = std::strtof(copy.c_str(), &end);
    return !copy.empty() && end == copy.c_str() + copy.size() && std::isfinite(out);
}

std::vector<std::string_view> Split(std::string_view line) {
    std::vector<std::string_view> parts;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t') {
            ++j;
        }
        if (j > i) {
            parts.push_back(line.substr(i, j - i));
        }
        i = j;
    }
    return parts;
}

// 1-based or negative (from the end) into 0-based; -1 when absent or out of range.
bool Index(std::string_view s, size_t count, long& out) {
    // An absent part counts as success with -1, which is how "a" and "a//c" pass; Import itself
    // insists on the position.
    if (s.empty()) {
        out = -1;
        return true;
    }
    long v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || v == 0) {
        return false;
    }
    const long n = static_cast<long>(count);
    // With a count of 8, "3" gives 2, "-1" gives 7, and "-9" gives -1, which the range check
    // refuses.
    out = v > 0 ? v - 1 : n + v;
    return out >= 0 && out < n;
}

}  // namespace

bool ObjImporter::Import(std::string_view text, engine::MeshData& out, std::string& error) {
    std::vector<engine::Vector3> v;
    std::vector<engine::Vector2> vt;
    std::vector<engine::Vector3> vn;
    std::map<std::tuple<long, long, long>, uint32_t> corners;
    out = engine::MeshData();
    bool anyUv = false;
    bool anyNormal = false;
    struct Corner {
        long v, t, n;
    };
    std::vector<Corner> made;
    size_t lineNo = 0;
    size_t pos = 0;
    // `<=` lets an empty text, or the end after a final newline, pass as one empty line; the last
    // pos is size + 1, which ends the loop.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const auto parts = Split(line);
        if (parts.empty() || parts[0][0] == '#') {
            continue;
        }
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(lineNo) + ": " + why;
            return false;
        };
        const std::string_view kind = parts[0];
        if (kind == "v" || kind == "vn") {
            float x = 0, y = 0, z = 0;
            if (parts.size() < 4 || !ParseFloat(parts[1], x) || !ParseFloat(parts[2], y) ||
                !ParseFloat(parts[3], z)) {
                return fail("expected three numbers");
            }
            (kind == "v" ? v : vn).emplace_back(x, y, z);
        } else if (kind == "vt") {
            float x = 0, y = 0;
            if (parts.size() < 3 || !ParseFloat(parts[1], x) || !ParseFloat(parts[2], y)) {
                return fail("expected two numbers");
            }
            vt.emplace_back(x, y);
        } else if (kind == "f") {
            if (parts.size() < 4) {
                return fail("a face needs three corners");
            }
            std::vector<uint32_t> face;
            for (size_t i = 1; i < parts.size(); ++i) {
                const std::string_view c = parts[i];
                const size_t s1 = c.find('/');
                // For "4//2" s1 is 1 and s2 is 2, so b is empty and n is "2"; for "4/7" s2 is npos
                // and n stays empty.
                const size_t s2 = s1 == std::string_view::npos ? s1 : c.find('/', s1 + 1);
                long iv = -1, it = -1, in = -1;
                const std::string_view a = c.substr(0, s1);
                const std::string_view b =
                    s1 == std::string_view::npos
                        ? std::string_view()
                        : c.substr(s1 + 1, s2 == std::string_view::npos ? std::string_view::npos
                                                                        : s2 - s1 - 1);
                const std::string_view n =
                    s2 == std::string_view::npos ? std::string_view() : c.substr(s2 + 1);
                // Indices are checked against what has been read so far, so a face may refer only
                // to earlier lines, and negative ones count back from this point. This also keeps
                // the lookups after the loop in range.
                if (a.empty() || !Index(a, v.size(), iv) || !Index(b, vt.size(), it) ||
                    !Index(n, vn.size(), in)) {
                    return fail("bad or out-of-range index \"" + std::string(c) + "\"");
                }
                anyUv = anyUv || it >= 0;
                anyNormal = anyNormal || in >= 0;
                auto key = std::make_tuple(iv, it, in);
                auto found = corners.find(key);
                if (found == corners.end()) {
                    found = corners.emplace(key, static_cast<uint32_t>(made.size())).first;
                    made.push_back(Corner{iv, it, in});
                }
                face.push_back(found->second);
            }
            // Corners 0 to 4 give (0,1,2), (0,2,3) and (0,3,4), each keeping the face's winding.
            for (size_t i = 1; i + 1 < face.size(); ++i) {
                out.triangles.insert(out.triangles.end(), {face[0], face[i], face[i + 1]});
            }
        }
    }
    for (const Corner& c : made) {
        out.vertices.push_back(v[static_cast<size_t>(c.v)]);
        // Once one corner has a coordinate, each vertex gets one, a default where it had none, so
        // the array stays parallel to the positions.
        if (anyUv) {
            out.uv.push_back(c.t >= 0 ? vt[static_cast<size_t>(c.t)] : engine::Vector2());
        }
        if (anyNormal) {
            out.normals.push_back(c.n >= 0 ? vn[static_cast<size_t>(c.n)] : engine::Vector3());
        }
    }
    return true;
}

}  // namespace qov::bundler
