/*
 * Turns a folder of source assets and a JSON build map into asset bundles, dependency tables, a
 * manifest and a version.json. Build assigns sources to bundles by the map's rules, imports the
 * files on a thread pool, then checks the JSON assets on the calling thread, where references are
 * resolved through a catalog and rewritten. After that it refuses bundle cycles, writes everything
 * into a temporary folder and renames that over the output. Errors travel as Failure exceptions
 * carrying one message, and Build turns them into the result's error text.
 */
#include "tools/bundler/BundleBuilder.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include <openssl/evp.h>
#include <nlohmann/json.hpp>

#include "core/base/QOVConf.h"
#include "engine/assets/AssetDecoder.h"
#include "engine/assets/Assets.h"
#include "engine/assets/AudioClip.h"
#include "engine/assets/BundleManifest.h"
#include "engine/assets/Material.h"
#include "engine/assets/Mesh.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/assets/Shader.h"
#include "engine/assets/Sprite.h"
#include "engine/assets/TextAsset.h"
#include "engine/assets/Texture2D.h"
#include "engine/runtime/Runtime.h"
#include "engine/runtime/ThreadPool.h"
#include "resources/ResModule.h"
#include "tools/bundler/BundleWriter.h"
#include "tools/bundler/DependencyTable.h"
#include "tools/bundler/ObjImporter.h"

namespace qov::bundler {

namespace {

namespace fs = std::filesystem;
namespace bf = engine::bundle_format;
using engine::AssetKind;
using nlohmann::json;

// These numbers go into the "type" field of the version.json records, so the code that reads that
// file depends on them.
constexpr int kTypeBundle = 1;
constexpr int kTypeManifest = 2;
constexpr int kTypeTable = 3;
// Names of the two table bundles. Build refuses sources that are assigned to either, because the
// files would overwrite each other in the output folder.
constexpr const char* kTables = "asset_dependencies.bytes";
constexpr const char* kWebTables = "asset_dependencies_web.bytes";

// A failure of the build: one message naming the file.
struct Failure {
    // Shown to the user as it stands. ImportFile stores it in the asset, CheckJson catches it to
    // put the asset's path in front, and Build ends with it.
    std::string message;
};

[[noreturn]] void Fail(const std::string& file, const std::string& why) {
    throw Failure{file.empty() ? why : file + ": " + why};
}

// A named sprite cut from a texture. It is written as an entry of its own right after its texture
// and points back to it by index.
struct SubAsset {
    std::string name;
    bf::SpritePayload sprite;
};

// One source file on its way through the build. Build fills path, bundle, kind and type; a pool
// task then fills the payload and sizes, or error. For JSON kinds, CheckJson completes raw, memory
// and refs afterwards. A pool task touches just its own object, so no lock is needed.
struct Imported {
    std::string path;
    std::string bundle;
    AssetKind kind = AssetKind::Unknown;
    // Stays null for .asset files until CheckJson has read the type named inside them.
    const engine::TypeInfo* type = nullptr;
    std::vector<uint8_t> raw;
    std::vector<SubAsset> subs;
    std::shared_ptr<json> doc;  // JSON kinds, references rewritten in place
    // Estimated bytes once loaded, not the file size; it ends up in the dependency table.
    int64_t memory = 0;
    uint64_t sourceBytes = 0;
    std::set<std::string> refs;  // resource paths of referenced assets
    std::string error;
};

struct Rule {
    std::string bundle;  // "" : by the addressing
    std::vector<std::string> patterns;
};

// The build map with its defaults; a key missing from the file keeps the value given here.
struct Map {
    std::string platform = "Android";
    std::string version = "0";
    std::string prefix;
    std::string resPrefix;
    bool compress = true;
    std::set<std::string> abDirs;
    std::vector<Rule> rules;
};

// The file name without its extension, as written.
std::string FileStem(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The last dot counts, so "ui/a.b.png" gives "a.b". A name whose only dot is its first
    // character is kept whole.
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

bool EndsWith(std::string_view s, std::string_view t) {
    return s.size() >= t.size() && s.substr(s.size() - t.size()) == t;
}

std::string Extension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: "v1.2/readme" has no extension, while
    // "UI/A.PNG" gives ".png".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return "";
    }
    return ResModule::LowerInvariant(path.substr(dot));
}

// Characters that would break the version file's line layout or leave the folder.
bool SafeName(std::string_view s) {
    // Two dots are refused wherever they stand, so "a..b" fails as well as "../a". The quote and
    // the backslash matter because Build pastes names into version.json without escaping them.
    if (s.empty() || s.front() == '/' || s.find("..") != std::string_view::npos) {
        return false;
    }
    for (unsigned char c : s) {
        if (c < 0x20 || c == '"' || c == '\\' || c == '{' || c == '}' || c == 0x7F) {
            return false;
        }
    }
    return true;
}

bool GlobSegment(std::string_view p, std::string_view s) {
    // Matches one path segment without recursion by remembering the last star and how much text it
    // has taken. With "a*c" against "abbc", the star first takes nothing; c fails on the first b,
    // then on the second, and mark moves on one character at a time until c meets the final c.
    // Going back to the latest star is enough, since an earlier star taking more could not help.
    size_t pi = 0, si = 0, star = std::string_view::npos, mark = 0;
    while (si < s.size()) {
        if (pi < p.size() && (p[pi] == '?' || p[pi] == s[si])) {
            ++pi;
            ++si;
        } else if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = si;
        } else if (star != std::string_view::npos) {
            pi = star + 1;
            si = ++mark;
        } else {
            return false;
        }
    }
    // The text is used up, so what is left of the pattern may only be stars: "a*" matches "a".
    while (pi < p.size() && p[pi] == '*') {
        ++pi;
    }
    return pi == p.size();
}

std::vector<std::string_view> Segments(std::string_view s) {
    std::vector<std::string_view> out;
    size_t i = 0;
    // The loop runs while i is at most the size, so an empty string gives one empty segment and
    // "a/" gives "a" and "". The views point into the caller's string, which must outlive them.
    while (i <= s.size()) {
        size_t j = s.find('/', i);
        if (j == std::string_view::npos) {
            j = s.size();
        }
        out.push_back(s.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

bool GlobMatch(const std::vector<std::string_view>& p, size_t pi,
               const std::vector<std::string_view>& s, size_t si) {
    if (pi == p.size()) {
        return si == s.size();
    }
    if (p[pi] == "**") {
        for (size_t k = si; k <= s.size(); ++k) {
            if (GlobMatch(p, pi + 1, s, k)) {
                return true;
            }
        }
        return false;
    }
    return si < s.size() && GlobSegment(p[pi], s[si]) && GlobMatch(p, pi + 1, s, si + 1);
}

// Decides how Build treats a pattern: with a star or question mark it is matched against the
// listed sources, otherwise it must name one of them exactly.
bool IsGlob(std::string_view p) {
    return p.find_first_of("*?") != std::string_view::npos;
}

std::string ReadFile(const fs::path& p, const std::string& name) {
    // Binary mode keeps the bytes as they are on disk, which images and sound need. The name
    // parameter serves the error message alone and may be shorter than the real path.
    std::ifstream in(p, std::ios::binary);
    if (!in) {
        Fail(name, "cannot be read");
    }
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

json ParseJson(const std::string& text, const std::string& name) {
    try {
        return json::parse(text);
    } catch (const json::exception& e) {
        Fail(name, std::string("is not valid JSON: ") + e.what());
    }
}

Map ReadMap(const std::string& file, const std::string& platformOverride) {
    const json in = ParseJson(ReadFile(file, file), file);
    if (!in.is_object()) {
        Fail(file, "a build map is a JSON object");
    }
    Map m;
    // The branches test key and value type together, so a misspelt key or a value of the wrong
    // type falls through to the last else and stops the build instead of being ignored.
    for (auto it = in.begin(); it != in.end(); ++it) {
        const std::string& k = it.key();
        const json& v = it.value();
        if (k == "platform" && v.is_string() && SafeName(v.get<std::string>())) {
            m.platform = v.get<std::string>();
        } else if (k == "version" && v.is_string()) {
            m.version = v.get<std::string>();
        } else if (k == "asset_path_prefix" && v.is_string()) {
            m.prefix = v.get<std::string>();
        } else if (k == "res_prefix" && v.is_string() && SafeName(v.get<std::string>() + "x")) {
            // The "x" added in the test lets an empty prefix or one ending in a slash through,
            // while a leading slash, two dots and quotes are still refused.
            m.resPrefix = v.get<std::string>();
        } else if (k == "compress" && v.is_boolean()) {
            m.compress = v.get<bool>();
        } else if (k == "ab_dirs" && v.is_array()) {
            for (const json& d : v) {
                if (!d.is_string()) {
                    Fail(file, "\"ab_dirs\" is a list of folder names");
                }
                m.abDirs.insert(d.get<std::string>());
            }
        } else if (k == "bundles" && v.is_array()) {
            for (const json& r : v) {
                Rule rule;
                if (!r.is_object() || !r.contains("paths") || !r["paths"].is_array()) {
                    Fail(file, "each bundle rule is {\"name\"?: ..., \"paths\": [...]}");
                }
                for (auto f = r.begin(); f != r.end(); ++f) {
                    if (f.key() == "name" && f->is_string() && SafeName(f->get<std::string>())) {
                        // A rule's bundle name is lower-cased and gets its suffix here: "UI/Main"
                        // becomes "ui/main.bytes". An unsafe name fails the condition above and is
                        // reported as a bad key.
                        rule.bundle = ResModule::LowerInvariant(f->get<std::string>());
                        if (!EndsWith(rule.bundle, ".bytes")) {
                            rule.bundle += ".bytes";
                        }
                    } else if (f.key() == "paths") {
                        for (const json& p : *f) {
                            if (!p.is_string() || !SafeName(p.get<std::string>())) {
                                Fail(file,
                                     "a bundle path must be a relative path inside the "
                                     "source folder");
                            }
                            // Kept in the case it was written in, because patterns are compared
                            // with the source paths exactly as listed.
                            rule.patterns.push_back(p.get<std::string>());
                        }
                    } else {
                        Fail(file, "bad or unknown bundle rule key \"" + f.key() + "\"");
                    }
                }
                m.rules.push_back(std::move(rule));
            }
        } else {
            Fail(file, "bad or unknown key \"" + k + "\"");
        }
    }
    if (!platformOverride.empty()) {
        // Stricter than the check on the map's own value: a slash is refused too. An empty
        // override leaves the map's platform in force.
        if (!SafeName(platformOverride) || platformOverride.find('/') != std::string::npos) {
            Fail("", "bad platform name \"" + platformOverride + "\"");
        }
        m.platform = platformOverride;
    }
    return m;
}

// A JSON number a float can hold.
bool FloatOf(const json& v, float& out) {
    if (!v.is_number()) {
        return false;
    }
    const double d = v.get<double>();
    // The range is tested before the cast, as converting a double beyond the float range is
    // undefined. A value such as 1e300 is refused here.
    if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) {
        return false;
    }
    out = static_cast<float>(d);
    return true;
}

// The extension alone decides the kind, and type is set along with it. An unknown extension is
// taken as text, so its bytes are packed unchanged.
AssetKind KindOfPath(const std::string& path, const engine::TypeInfo*& type) {
    const std::string ext = Extension(path);
    using namespace engine;
    if (ext == ".png" || ext == ".jpg" || ext == ".jpeg") {
        type = &Texture2D::StaticType();
        return AssetKind::Texture;
    }
    if (ext == ".wav" || ext == ".ogg" || ext == ".flac") {
        type = &AudioClip::StaticType();
        return AssetKind::Audio;
    }
    if (ext == ".obj") {
        type = &Mesh::StaticType();
        return AssetKind::Mesh;
    }
    if (ext == ".prefab") {
        type = &ObjectTemplate::StaticType();
        return AssetKind::Template;
    }
    if (ext == ".scene") {
        type = &SceneAsset::StaticType();
        return AssetKind::Scene;
    }
    if (ext == ".mat") {
        type = &Material::StaticType();
        return AssetKind::Material;
    }
    if (ext == ".shader") {
        type = &Shader::StaticType();
        return AssetKind::Shader;
    }
    if (ext == ".asset") {
        type = nullptr;  // named inside the file
        return AssetKind::Data;
    }
    type = &TextAsset::StaticType();
    return AssetKind::Text;
}

// The type an asset key names: every texture kind by the texture base type.
std::string KeyType(const engine::TypeInfo* t) {
    if (t && t->IsSubclassOf(engine::Texture::StaticType())) {
        return engine::Texture::StaticType().fullName();
    }
    // A null type gives an empty name rather than a crash.
    return t ? t->fullName() : std::string();
}

void ImportTexture(Imported& a, const fs::path& file, const fs::path& meta) {
    // The payload keeps the file's own compressed bytes. The image is decoded here to prove that
    // it can be, and to learn the size that the sprite checks and the memory figure need.
    const std::string bytes = ReadFile(file, a.path);
    a.sourceBytes = bytes.size();
    // KindOfPath sends just .png, .jpg and .jpeg here, so whatever is not a PNG is a JPEG and has
    // no alpha to keep by default.
    const bool jpeg = Extension(a.path) != ".png";
    engine::TextureFormat format =
        jpeg ? engine::TextureFormat::RGB24 : engine::TextureFormat::RGBA32;
    bool readable = false;
    bool mipmaps = false;
    bool wholeSprite = false;
    float ppu = 100.0f;
    json sprites = json::array();
    if (fs::exists(meta)) {
        const std::string metaName = a.path + ".meta";
        const json m = ParseJson(ReadFile(meta, metaName), metaName);
        if (!m.is_object()) {
            Fail(metaName, "import settings are a JSON object");
        }
        for (auto it = m.begin(); it != m.end(); ++it) {
            const std::string& k = it.key();
            const json& v = it.value();
            if (k == "format" && v.is_string()) {
                const std::string f = v.get<std::string>();
                if (f == "Alpha8") {
                    format = engine::TextureFormat::Alpha8;
                } else if (f == "RGB24") {
                    format = engine::TextureFormat::RGB24;
                } else if (f == "RGBA32") {
                    format = engine::TextureFormat::RGBA32;
                } else if (f == "ARGB32") {
                    format = engine::TextureFormat::ARGB32;
                } else {
                    Fail(metaName, "unknown format \"" + f + "\"");
                }
            } else if (k == "readable" && v.is_boolean()) {
                readable = v.get<bool>();
            } else if (k == "mipmaps" && v.is_boolean()) {
                mipmaps = v.get<bool>();
            } else if (k == "sprite" && v.is_boolean()) {
                wholeSprite = v.get<bool>();
            } else if (k == "pixelsPerUnit") {
                if (!FloatOf(v, ppu) || ppu <= 0) {
                    Fail(metaName, "\"pixelsPerUnit\" must be a positive number");
                }
            } else if (k == "sprites" && v.is_array()) {
                // Held back until the image is decoded, because the rectangles are checked against
                // its width and height.
                sprites = v;
            } else {
                Fail(metaName, "bad or unknown key \"" + k + "\"");
            }
        }
    }
    engine::DecodedImage img;
    std::string error;
    if (!engine::Texture2D::DecodeImage(reinterpret_cast<const uint8_t*>(bytes.data()),
                                        bytes.size(), 16384, format, img, error)) {
        Fail(a.path, error);
    }
    const std::string stem = FileStem(a.path);
    // The whole-image sprite takes the file's stem as its name: "ui/icon.png" gives a sprite
    // "icon".
    if (wholeSprite) {
        SubAsset s;
        s.name = stem;
        s.sprite.rect =
            engine::Rect(0, 0, static_cast<float>(img.width), static_cast<float>(img.height));
        s.sprite.pixelsPerUnit = ppu;
        a.subs.push_back(s);
    }
    std::set<std::string> names;
    for (const json& sp : sprites) {
        SubAsset s;
        s.sprite.pixelsPerUnit = ppu;
        auto num = [&](const json& arr, size_t n, float* out) {
            // The array must have exactly n numbers that fit a float. On failure out may be partly
            // filled, which does no harm because the caller then stops the build.
            if (!arr.is_array() || arr.size() != n) {
                return false;
            }
            for (size_t i = 0; i < n; ++i) {
                if (!FloatOf(arr[i], out[i])) {
                    return false;
                }
            }
            return true;
        };
        if (!sp.is_object() || !sp.contains("name") || !sp["name"].is_string() ||
            !SafeName(sp["name"].get<std::string>())) {
            Fail(a.path + ".meta", "each sprite needs a \"name\"");
        }
        s.name = sp["name"].get<std::string>();
        float r[4] = {0, 0, 0, 0};
        // Pivot and border are optional: without them the pivot is the centre and the border zero.
        // The rectangle has to be given.
        float p[2] = {0.5f, 0.5f};
        float b[4] = {0, 0, 0, 0};
        if (!sp.contains("rect") || !num(sp["rect"], 4, r) ||
            (sp.contains("pivot") && !num(sp["pivot"], 2, p)) ||
            (sp.contains("border") && !num(sp["border"], 4, b))) {
            Fail(a.path + ".meta",
                 "sprite \"" + s.name + "\": rect [x, y, w, h], pivot [x, y], border [l, b, r, t]");
        }
        // Touching the edge is allowed. In an image 64 wide, x 32 with width 32 ends at 64 and
        // passes; x 33 ends at 65 and is refused.
        if (r[0] < 0 || r[1] < 0 || r[2] < 0 || r[3] < 0 || r[0] + r[2] > img.width ||
            r[1] + r[3] > img.height) {
            Fail(a.path + ".meta", "sprite \"" + s.name + "\" lies outside the image");
        }
        // References pick a sprite by name, so two listed sprites with the same name could not be
        // told apart.
        if (!names.insert(s.name).second) {
            Fail(a.path + ".meta", "two sprites are named \"" + s.name + "\"");
        }
        s.sprite.rect = engine::Rect(r[0], r[1], r[2], r[3]);
        s.sprite.pivot = engine::Vector2(p[0], p[1]);
        s.sprite.border = engine::Vector4(b[0], b[1], b[2], b[3]);
        a.subs.push_back(s);
    }
    a.raw.reserve(bytes.size() + bf::kTextureHeader);
    // The payload layout is one byte of format, one byte of flags, then the image file as read.
    // Whatever loads the texture relies on this order.
    a.raw.push_back(static_cast<uint8_t>(format));
    a.raw.push_back(static_cast<uint8_t>((readable ? bf::kTextureReadable : 0) |
                                         (mipmaps ? bf::kTextureMipmaps : 0)));
    a.raw.insert(a.raw.end(), bytes.begin(), bytes.end());
    a.memory =
        engine::Texture2D::ComputeMemorySize(img.width, img.height, format, mipmaps, readable);
}

// Runs on a pool thread: reads and checks what needs no engine objects.
void ImportFile(Imported& a, const fs::path& root) {
    // A Failure becomes text in the asset instead of leaving the pool task. Build looks at these
    // texts once the pool is idle, in path order, so which file is reported does not depend on
    // thread timing.
    try {
        const fs::path file = root / a.path;
        switch (a.kind) {
            case AssetKind::Texture:
                ImportTexture(a, file, root / (a.path + ".meta"));
                break;
            case AssetKind::Audio: {
                const std::string bytes = ReadFile(file, a.path);
                engine::DecodedAudio audio;
                std::string error;
                if (!engine::AudioClip::Decode(reinterpret_cast<const uint8_t*>(bytes.data()),
                                               bytes.size(), audio, error)) {
                    Fail(a.path, error);
                }
                a.sourceBytes = bytes.size();
                // The bundle carries the encoded file; the decoded samples are used for the check
                // and the memory figure and then dropped.
                a.raw.assign(bytes.begin(), bytes.end());
                a.memory = static_cast<int64_t>(audio.samples.size() * sizeof(float));
                break;
            }
            case AssetKind::Mesh: {
                const std::string text = ReadFile(file, a.path);
                engine::MeshData mesh;
                std::string error;
                if (!ObjImporter::Import(text, mesh, error)) {
                    Fail(a.path, error);
                }
                a.sourceBytes = text.size();
                a.raw = mesh.Encode();
                // Counts bytes per element: 12 for a vertex or normal, 8 for a uv, 16 for a colour
                // and 4 for a triangle index. A quad with normals, uvs, no colours and six indices
                // comes to 48 + 48 + 32 + 24 = 152.
                a.memory = static_cast<int64_t>(
                    mesh.vertices.size() * 12 + mesh.normals.size() * 12 + mesh.uv.size() * 8 +
                    mesh.colors.size() * 16 + mesh.triangles.size() * 4);
                break;
            }
            case AssetKind::Text: {
                const std::string bytes = ReadFile(file, a.path);
                a.sourceBytes = bytes.size();
                a.raw.assign(bytes.begin(), bytes.end());
                a.memory = static_cast<int64_t>(bytes.size());
                break;
            }
            // Covers the JSON kinds: templates, scenes, materials, shaders and data assets. They
            // are just parsed here, because the full check creates engine objects and must wait
            // for CheckJson.
            default: {
                const std::string text = ReadFile(file, a.path);
                a.sourceBytes = text.size();
                a.doc = std::make_shared<json>(ParseJson(text, a.path));
                if (!a.doc->is_object()) {
                    Fail(a.path, "must hold a JSON object");
                }
                break;
            }
        }
    } catch (const Failure& f) {
        a.error = f.message;
    }
}

// Looks up sources by their path as written in the source folder. The pointers do not own
// anything: they lead into the list that Build keeps until it returns.
struct Catalog {
    std::map<std::string, Imported*, std::less<>> byPath;
    std::string prefix;

    std::string FullName(const std::string& path) const {
        // The engine-side name, all in lower case: prefix "Assets/" and path "UI/A.png" give
        // "assets/ui/a.png".
        return ResModule::LowerInvariant(prefix + path);
    }
};

// Checks the references of a JSON asset against the sources being built and rewrites
// them into the form the engine reads ({"asset", "bundle", "sub"}). It leaves the fields
// empty: the check only reads the sources.
class CheckingResolver {
public:
    CheckingResolver(const Catalog& catalog, Imported& owner) : catalog_(catalog), owner_(owner) {}

    engine::Object* operator()(const json& cref, const engine::TypeInfo& wanted,
                               std::string& error) {
        std::string path;
        std::string sub;
        // Accepts the source form of a reference alone. A rewritten one holds a "bundle" key and
        // would be refused, so a document can go through this check just once.
        for (auto it = cref.begin(); it != cref.end(); ++it) {
            if (it.key() == "asset" && it->is_string()) {
                path = it->get<std::string>();
            } else if (it.key() == "sub" && it->is_string()) {
                sub = it->get<std::string>();
            } else {
                error = "bad or unknown key \"" + it.key() + "\" in an asset reference";
                return nullptr;
            }
        }
        if (path.empty()) {
            error = "an asset reference needs an \"asset\" path";
            return nullptr;
        }
        // The catalog holds the files that some rule assigned to a bundle. A file that exists in
        // the source folder but is in no bundle is therefore an error as soon as something refers
        // to it.
        auto found = catalog_.byPath.find(path);
        if (found == catalog_.byPath.end()) {
            error = "refers to " + path + ", which no bundle holds";
            return nullptr;
        }
        const Imported& target = *found->second;
        const engine::TypeInfo* type = target.type;
        if (!sub.empty()) {
            auto s = std::find_if(target.subs.begin(), target.subs.end(),
                                  [&](const SubAsset& x) { return x.name == sub; });
            if (s == target.subs.end()) {
                error = path + " has no sprite \"" + sub + "\"";
                return nullptr;
            }
            // With a sub name the reference means the sprite, not its texture, so the sprite type
            // is what must suit the field.
            type = &engine::Sprite::StaticType();
        }
        // A component-typed field may name a template: the component on its root.
        const bool componentOfTemplate =
            sub.empty() && type && type->IsAssignableTo(engine::ObjectTemplate::StaticType()) &&
            wanted.IsAssignableTo(engine::Component::StaticType());
        if (!componentOfTemplate && (!type || !type->IsAssignableTo(wanted))) {
            error = path + (sub.empty() ? "" : ":" + sub) + " is a " +
                    (type ? type->fullName() : std::string("?")) + ", not a " + wanted.fullName();
            return nullptr;
        }
        // Feeds the dependency table and the bundle graph. As a set, it counts an asset once
        // however often the document names it.
        owner_.refs.insert(path);
        json& ref = const_cast<json&>(cref);  // the builder owns the document it checks
        // Built completely before it replaces the reference. An empty bundle means the asset lies
        // in the same bundle as its owner; "sub" is added just when one was given.
        json rewritten = {{"asset", catalog_.FullName(path)},
                          {"bundle", target.bundle == owner_.bundle ? "" : target.bundle}};
        if (!sub.empty()) {
            rewritten["sub"] = sub;
        }
        ref = std::move(rewritten);
        // Null is returned on success as well; a failure is told apart by the text in error.
        return nullptr;
    }

private:
    const Catalog& catalog_;
    Imported& owner_;
};

// Delegates must name a method their target's class registers, with as many arguments.
void CheckDelegates(const engine::FieldType& type, void* value, const std::string& where) {
    using engine::FieldKind;
    // Walks a value by its field type: arrays by element, records by field, extending the where
    // text on the way, as in "clicks[2].target". Delegates are recognised by the address of their
    // field set, so the set of EventDelegate is fetched first for the comparison.
    const engine::FieldSet* delegateSet = engine::FieldTypeOf<engine::EventDelegate>().record();
    if (type.kind == FieldKind::Array) {
        for (size_t i = 0; i < type.size(value); ++i) {
            CheckDelegates(*type.element, type.at(value, i), where + "[" + std::to_string(i) + "]");
        }
    } else if (type.kind == FieldKind::Record) {
        const engine::FieldSet* set = type.record();
        if (set == delegateSet) {
            auto* d = static_cast<engine::EventDelegate*>(value);
            engine::Object* target = d->target.Get();
            // A delegate without a target or a method name is unset and passes.
            if (target && !d->method.empty()) {
                const engine::MethodInfo* m = engine::FindMethod(target->GetType(), d->method);
                if (!m) {
                    throw Failure{where + ": " + target->GetType().fullName() +
                                  " has no method \"" + d->method + "\""};
                }
                if (m->arity != d->args.size()) {
                    throw Failure{where + ": " + d->method + " takes " + std::to_string(m->arity) +
                                  " arguments, " + std::to_string(d->args.size()) + " given"};
                }
            }
            // Stops here so that a delegate's own fields are not walked like those of an ordinary
            // record.
            return;
        }
        for (const engine::FieldInfo& f : set->fields()) {
            CheckDelegates(*f.type, f.address(value), where + "." + f.name);
        }
    }
}

void CheckHierarchy(engine::SceneObject* so) {
    // Checks the components of this object first and then its children, depth first. The first bad
    // delegate throws and ends the walk.
    for (engine::Component* c : so->components()) {
        engine::ForEachFieldSet(c, [&](const engine::FieldSet& set, void* owner) {
            for (const engine::FieldInfo& f : set.fields()) {
                CheckDelegates(*f.type, f.address(owner),
                               so->GetPath() + " " + c->GetType().fullName() + ": " + f.name);
            }
        });
    }
    for (engine::SceneObject* child : so->children()) {
        CheckHierarchy(child);
    }
}

// Main thread: reads a JSON asset with the engine's own reader to check it.
void CheckJson(Imported& a, const Catalog& catalog) {
    // Data assets share one extension, so the class comes from the document. A missing "type"
    // reads as null, and a type of another asset kind is refused too, as it could not be built
    // from data fields.
    if (a.kind == AssetKind::Data) {
        const json& t = (*a.doc)["type"];
        const engine::TypeInfo* type =
            t.is_string() ? engine::TypeInfo::Find(t.get<std::string>()) : nullptr;
        if (!type || engine::AssetDecoder::KindOf(type) != AssetKind::Data) {
            Fail(a.path, "\"type\" must name a registered data asset type");
        }
        a.type = type;
    }
    // The resolver below holds a reference to this object, so it has to live until Make has
    // returned.
    CheckingResolver check(catalog, a);
    engine::TemplateReader::AssetResolver resolver =
        [&check](const json& ref, const engine::TypeInfo& wanted, std::string& error) {
            return check(ref, wanted, error);
        };
    engine::DecodedAsset d;
    d.ok = true;
    // The document is shared, not copied: when the reader resolves references, the rewriting lands
    // in a.doc, which is dumped further down.
    d.json = a.doc;
    std::string error;
    engine::Object* made = engine::AssetDecoder::Make(a.kind, *a.type, std::move(d),
                                                      FileStem(a.path), nullptr, resolver, error);
    if (!made) {
        Fail(a.path, error);
    }
    try {
        // Templates and scenes are the kinds that hold scene objects, so materials, shaders and
        // data assets skip the delegate check.
        if (auto* t = dynamic_cast<engine::ObjectTemplate*>(made); t && t->root()) {
            CheckHierarchy(t->root());
        } else if (auto* s = dynamic_cast<engine::SceneAsset*>(made)) {
            for (const auto& r : s->roots()) {
                if (r) {
                    CheckHierarchy(r.Get());
                }
            }
        }
    } catch (const Failure& f) {
        // The object has to go before the new Failure leaves the function, since nothing else here
        // would destroy it.
        engine::Object::DestroyImmediate(made);
        Fail(a.path, f.message);
    }
    a.memory = engine::Assets::GetRuntimeMemorySize(made);
    engine::Object::DestroyImmediate(made);
    // Dumped after Make, when the references have their rewritten form; an earlier dump would
    // store the source form.
    const std::string text = a.doc->dump();
    a.raw.assign(text.begin(), text.end());
}

std::string Md5Hex(const std::vector<uint8_t>& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_md5(), nullptr);
    static const char* kHex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < n; ++i) {
        // High half first: byte 0xA5 gives "a5". An MD5 digest of 16 bytes becomes 32 characters.
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

engine::Hash128 ContentHash(const std::string& bundle, const std::vector<WriterEntry>& entries) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
    // The size plus one takes in the string's ending zero as a separator, so that "ab" followed by
    // "c" does not hash like "a" followed by "bc". The hash covers uncompressed payloads, so the
    // compress setting does not change it.
    EVP_DigestUpdate(ctx, bundle.data(), bundle.size() + 1);
    for (const WriterEntry& e : entries) {
        EVP_DigestUpdate(ctx, e.fullName.c_str(), e.fullName.size() + 1);
        EVP_DigestUpdate(ctx, e.type.c_str(), e.type.size() + 1);
        EVP_DigestUpdate(ctx, e.raw.data(), e.raw.size());
    }
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx, d, &n);
    EVP_MD_CTX_free(ctx);
    engine::Hash128 h;
    // The digest is read with its first byte as the highest: bytes 0 to 7 form hi, bytes 8 to 15
    // form lo.
    for (int i = 0; i < 8; ++i) {
        h.hi = (h.hi << 8) | d[i];
        h.lo = (h.lo << 8) | d[i + 8];
    }
    return h;
}

// The asset-dependency table of one content bundle, rows in key order.
std::vector<uint8_t> TableOf(const std::vector<const Imported*>& assets, const Catalog& catalog) {
    std::map<std::string, DependencyRow> rows;
    for (const Imported* a : assets) {
        DependencyRow row;
        row.key = a->path + "_" + KeyType(a->type);
        row.memory = a->memory;
        for (const std::string& r : a->refs) {
            // The lookup cannot fail, as CheckingResolver adds a path to refs after finding it in
            // this same catalog.
            row.dependencies.push_back(r + "_" + KeyType(catalog.byPath.at(r)->type));
        }
        // Sorted again because the suffix can change the order: "a.txt" comes before "a.txt2", but
        // "a.txt2_" comes before "a.txt_".
        std::sort(row.dependencies.begin(), row.dependencies.end());
        rows[row.key] = std::move(row);
    }
    std::vector<DependencyRow> list;
    for (auto& [key, row] : rows) {
        list.push_back(std::move(row));
    }
    return DependencyTable::Write(list);
}

std::string TableName(const std::string& bundle) {
    // Turns a bundle name into a flat table name: "ui/main.bytes" becomes "ui_main".
    std::string n = bundle;
    if (EndsWith(n, ".bytes")) {
        n.resize(n.size() - 6);
    }
    std::replace(n.begin(), n.end(), '/', '_');
    return n;
}

void WriteFile(const fs::path& p, const std::vector<uint8_t>& bytes, const std::string& name) {
    std::error_code ec;
    // The error code is not looked at, because a folder that could not be made shows up when the
    // file fails to open.
    fs::create_directories(p.parent_path(), ec);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closed before the test, so that an error while flushing the last bytes is caught too.
    out.close();
    if (!out) {
        Fail(name, "cannot be written");
    }
}

struct Written {
    std::string name;
    int type;
    std::string md5;
    uint64_t size;
};

// Finds a cycle in the bundle graph; names the reference that closes it.
void CheckCycles(const std::map<std::string, std::map<std::string, std::string>>& edges) {
    // A depth-first walk in which a bundle is 0 when unseen, 1 while it is on the current path and
    // 2 when finished. An edge to a bundle in state 1 closes a cycle. For a to b to c and back to
    // a, the visit of c finds a on the path and reports "a -> b -> c -> a".
    std::map<std::string, int> state;  // 1 on the path, 2 done
    std::vector<std::string> path;
    std::function<void(const std::string&)> visit = [&](const std::string& b) {
        state[b] = 1;
        path.push_back(b);
        auto it = edges.find(b);
        if (it != edges.end()) {
            for (const auto& [to, why] : it->second) {
                if (state[to] == 1) {
                    std::string cycle;
                    // Starts at the repeated bundle, so bundles that merely lead into the cycle
                    // are left out of the message.
                    for (auto p = std::find(path.begin(), path.end(), to); p != path.end(); ++p) {
                        cycle += *p + " -> ";
                    }
                    Fail(why, "makes a dependency cycle between bundles: " + cycle + to);
                }
                if (state[to] == 0) {
                    visit(to);
                }
            }
        }
        path.pop_back();
        state[b] = 2;
    };
    for (const auto& [b, to] : edges) {
        if (state[b] == 0) {
            visit(b);
        }
    }
}

}  // namespace

BuildResult BundleBuilder::Build(const BuildOptions& options, const ProgressFn& progress) {
    const auto started = std::chrono::steady_clock::now();
    BuildResult result;
    // Empty while there is nothing to clean up. Once set, it names the folder that the end of the
    // function removes.
    fs::path temp;
    try {
        if (!engine::Runtime::Current()) {
            Fail("", "the bundle builder needs a runtime");
        }
        engine::Assets::RegisterTypes();
        const Map map = ReadMap(options.map, options.platform);
        std::error_code ec;
        // Both folders are made canonical because the test below compares paths by their text.
        const fs::path source = fs::weakly_canonical(options.source, ec);
        if (ec || !fs::is_directory(source)) {
            Fail(options.source, "is not a folder");
        }
        if (options.out.empty()) {
            Fail("", "no output folder");
        }
        const fs::path out = fs::weakly_canonical(fs::absolute(options.out), ec);
        const auto rel = out.lexically_relative(source);
        // For source /p/src, an output /p/src/out gives "out" and is refused, as is the source
        // itself, which gives "."; /p/out gives "../out" and passes. Inside the source folder, a
        // later build would list the output among its sources.
        if (!rel.empty() && *rel.begin() != "..") {
            Fail(options.out, "the output folder lies inside the source folder");
        }

        // The addressing's bundle names depend on the configuration's folder list.
        QOVConf::ABDirs = map.abDirs;
        ResModule::Reset();

        std::vector<std::string> files;
        for (auto it = fs::recursive_directory_iterator(source, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (!name.empty() && name[0] == '.') {
                if (it->is_directory()) {
                    // Keeps the walk out of hidden folders. Skipping the folder's own entry would
                    // not do, since the files in it need not start with a dot.
                    it.disable_recursion_pending();
                }
                continue;
            }
            // Import settings are not assets; ImportTexture reads them next to their image.
            if (it->is_regular_file() && !EndsWith(name, ".meta")) {
                files.push_back(it->path().lexically_relative(source).generic_string());
            }
        }
        if (ec) {
            Fail(options.source, "cannot be listed: " + ec.message());
        }
        // The binary search below needs sorted paths, and folder listings come in no fixed order.
        std::sort(files.begin(), files.end());

        // Which bundle each source goes to.
        std::map<std::string, std::string> assigned;
        for (const Rule& rule : map.rules) {
            for (const std::string& pattern : rule.patterns) {
                std::vector<std::string> matched;
                if (IsGlob(pattern)) {
                    const auto pat = Segments(pattern);
                    for (const std::string& f : files) {
                        if (GlobMatch(pat, 0, Segments(f), 0)) {
                            matched.push_back(f);
                        }
                    }
                    // An empty match stops the build, so a renamed folder or a mistyped pattern
                    // does not quietly drop assets.
                    if (matched.empty()) {
                        Fail(options.map, "no source matches \"" + pattern + "\"");
                    }
                } else {
                    if (!std::binary_search(files.begin(), files.end(), pattern)) {
                        Fail(pattern, "missing source (listed in " + options.map + ")");
                    }
                    matched.push_back(pattern);
                }
                for (const std::string& f : matched) {
                    if (!SafeName(f)) {
                        Fail(f, "the path holds characters a version file cannot carry");
                    }
                    const std::string bundle =
                        rule.bundle.empty() ? ResModule::GetBundleName(f) : rule.bundle;
                    if (bundle.empty()) {
                        Fail(f, "has no bundle name");
                    }
                    auto [it, fresh] = assigned.emplace(f, bundle);
                    if (!fresh && it->second != bundle) {
                        Fail(f, "is listed in two bundles: " + it->second + " and " + bundle);
                    }
                }
            }
        }
        for (const auto& [path, bundle] : assigned) {
            // The tables and the manifest, which is named after the platform, are written to the
            // same folder, so an equal bundle name would replace them.
            if (bundle == kTables || bundle == kWebTables || bundle == map.platform) {
                Fail(path, "goes to " + bundle + ", a name the build keeps for itself");
            }
        }

        // Import: files in parallel, then the JSON assets on this thread.
        std::vector<std::unique_ptr<Imported>> assets;
        for (const auto& [path, bundle] : assigned) {
            // Allocated one by one so that the addresses stay fixed; the catalog and the bundle
            // lists keep raw pointers to them. The map yields paths in order, which also fixes the
            // order of entries in a bundle.
            auto a = std::make_unique<Imported>();
            a->path = path;
            a->bundle = bundle;
            a->kind = KindOfPath(path, a->type);
            assets.push_back(std::move(a));
        }
        // A ceiling for the progress count: one step per asset, at most one bundle per asset, and
        // three for tables, manifest and version file. Ten assets in four bundles take 17 steps
        // out of 23.
        const int total = static_cast<int>(assets.size()) * 2 + 3;
        std::atomic<int> done{0};
        {
            const int jobs =
                options.jobs > 0
                    ? options.jobs
                    : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
            engine::ThreadPool pool(jobs);
            for (auto& a : assets) {
                // The task refers to an element of the assets vector, so the vector must not
                // change before WaitIdle returns.
                pool.Post([&a, &source] { ImportFile(*a, source); });
            }
            pool.WaitIdle();
        }
        for (auto& a : assets) {
            if (!a->error.empty()) {
                throw Failure{a->error};
            }
            if (progress) {
                progress(++done, total, a->path);
            }
        }
        Catalog catalog;
        catalog.prefix = map.prefix;
        for (auto& a : assets) {
            catalog.byPath[a->path] = a.get();
        }
        // Runs after the catalog is filled, because a document may refer to an asset that comes
        // later in the list.
        for (auto& a : assets) {
            if (a->doc) {
                CheckJson(*a, catalog);
            }
        }
        engine::Runtime::Current()->Step(0.0f);  // frees the objects the checks made

        // Bundles and the references between them.
        std::map<std::string, std::vector<const Imported*>> bundles;
        std::map<std::string, std::map<std::string, std::string>> edges;
        for (const auto& a : assets) {
            bundles[a->bundle].push_back(a.get());
            for (const std::string& r : a->refs) {
                const std::string& to = catalog.byPath.at(r)->bundle;
                if (to != a->bundle) {
                    // References within a bundle make no edge. emplace keeps the first asset that
                    // caused an edge, and CheckCycles names it in its message.
                    edges[a->bundle].emplace(to, a->path);
                }
            }
        }
        CheckCycles(edges);

        // Everything goes to a fresh folder beside the output, renamed over it at the end.
        fs::create_directories(out.parent_path(), ec);
        // Placed beside the output so that the final rename stays within one file system. The
        // process id keeps two builds running at once apart.
        temp = out.parent_path() /
               ("." + out.filename().string() + ".tmp-" + std::to_string(::getpid()));
        fs::remove_all(temp, ec);
        if (!fs::create_directories(temp, ec)) {
            Fail(temp.string(), "cannot be created: " + ec.message());
        }
        std::vector<Written> written;
        // Writes a file and records its checksum and size for version.json, which is itself
        // written without emit because it cannot list its own checksum.
        auto emit = [&](const std::string& name, int type, const std::vector<uint8_t>& bytes) {
            WriteFile(temp / name, bytes, name);
            written.push_back(Written{name, type, Md5Hex(bytes), bytes.size()});
            result.outputBytes += bytes.size();
        };
        json manifest = {{"bundles", json::array()}};
        std::vector<WriterEntry> tables;
        std::vector<WriterEntry> webTables;
        for (const auto& [bundle, list] : bundles) {
            std::vector<WriterEntry> entries;
            for (const Imported* a : list) {
                // An index rather than a reference, because adding sprites may move the vector's
                // elements; the sprites store it as their parent.
                const int32_t main = static_cast<int32_t>(entries.size());
                WriterEntry e;
                e.path = a->path;
                e.name = ResModule::GetResName(a->path);
                e.fullName = catalog.FullName(a->path);
                e.type = a->type->fullName();
                e.raw = a->raw;
                entries.push_back(std::move(e));
                for (const SubAsset& s : a->subs) {
                    WriterEntry se;
                    se.path = s.name;
                    se.name = ResModule::LowerInvariant(s.name);
                    se.fullName = entries[static_cast<size_t>(main)].fullName + "/" + se.name;
                    se.type = engine::Sprite::StaticType().fullName();
                    se.parent = main;
                    se.raw = s.sprite.Encode();
                    entries.push_back(std::move(se));
                }
                result.sourceBytes += a->sourceBytes;
                ++result.assets;
            }
            std::vector<std::string> deps;
            if (auto it = edges.find(bundle); it != edges.end()) {
                for (const auto& [to, why] : it->second) {
                    deps.push_back(to);
                }
            }
            emit(bundle, kTypeBundle, BundleWriter::Write(bundle, deps, entries, map.compress));
            manifest["bundles"].push_back({{"name", bundle},
                                           {"hash", ContentHash(bundle, entries).ToString()},
                                           {"deps", deps}});
            WriterEntry table;
            table.path = table.name = table.fullName = TableName(bundle);
            table.type = engine::TextAsset::StaticType().fullName();
            table.raw = TableOf(list, catalog);
            (bundle.find("_web") != std::string::npos ? webTables : tables).push_back(table);
            ++result.bundles;
            if (progress) {
                progress(++done, total, bundle);
            }
        }
        for (const auto& [name, list] : {std::pair{std::string(kTables), &tables},
                                         std::pair{std::string(kWebTables), &webTables}}) {
            // The main table bundle is written even when it has no rows; the web one is left out
            // if no bundle name contains "_web".
            if (list->empty() && name == kWebTables) {
                continue;
            }
            emit(name, kTypeTable, BundleWriter::Write(name, {}, *list, map.compress));
            manifest["bundles"].push_back({{"name", name},
                                           {"hash", ContentHash(name, *list).ToString()},
                                           {"deps", json::array()}});
        }
        if (progress) {
            progress(++done, total, kTables);
        }
        {
            // Comes after the bundles and tables, since it lists their hashes and dependencies. It
            // has no entry for itself.
            WriterEntry m;
            m.path = m.name = m.fullName = std::string(engine::BundleManifest::kAssetName);
            m.type = engine::BundleManifest::StaticType().fullName();
            const std::string text = manifest.dump();
            m.raw.assign(text.begin(), text.end());
            emit(map.platform, kTypeManifest,
                 BundleWriter::Write(map.platform, {}, {m}, map.compress));
        }
        if (progress) {
            progress(++done, total, map.platform);
        }

        // version.json in the layout its line reader takes: one record per line.
        std::sort(written.begin(), written.end(),
                  [](const Written& a, const Written& b) { return a.name < b.name; });
        // The version may be any string, so the JSON library quotes it; names and the prefix below
        // are pasted in as they are.
        std::string version = "{\"version\":" + json(map.version).dump() + ",\"resources\":[\n";
        for (size_t i = 0; i < written.size(); ++i) {
            const Written& w = written[i];
            version += "{\"path\":\"" + w.name + "\",\"res\":\"" + map.resPrefix + w.name +
                       "\",\"md5\":\"" + w.md5 + "\",\"type\":" + std::to_string(w.type) +
                       ",\"size\":" + std::to_string(w.size) + "}" +
                       (i + 1 < written.size() ? ",\n" : "\n");
        }
        version += "]}\n";
        WriteFile(temp / "version.json", std::vector<uint8_t>(version.begin(), version.end()),
                  "version.json");
        if (progress) {
            progress(++done, total, "version.json");
        }

        // Swap the new folder in: the old one moves aside first, so one of them is always
        // complete under the output name.
        const fs::path old = out.parent_path() /
                             ("." + out.filename().string() + ".old-" + std::to_string(::getpid()));
        fs::remove_all(old, ec);
        const bool hadOut = fs::exists(out);
        if (hadOut) {
            fs::rename(out, old, ec);
            if (ec) {
                Fail(options.out, "cannot be replaced: " + ec.message());
            }
        }
        fs::rename(temp, out, ec);
        if (ec) {
            // A separate error code, so that moving the old folder back does not overwrite the
            // reason reported below.
            std::error_code back;
            if (hadOut) {
                fs::rename(old, out, back);
            }
            Fail(options.out, "cannot be replaced: " + ec.message());
        }
        // The temporary folder has become the output, so the cleanup at the end must not look for
        // it. From here on, failing to remove the old folder does not fail the build.
        temp.clear();
        fs::remove_all(old, ec);
        result.ok = true;
    } catch (const Failure& f) {
        result.error = f.message;
    } catch (const std::exception& e) {
        result.error = e.what();
    }
    // Reached after a failure too: a half-built folder is removed and the previous output stays in
    // place.
    if (!temp.empty()) {
        std::error_code ec;
        fs::remove_all(temp, ec);
    }
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return result;
}

}  // namespace qov::bundler
