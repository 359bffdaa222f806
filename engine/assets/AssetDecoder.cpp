/*
 * Turns the raw payload of an asset into an engine object in two steps. KindOf maps a type to a
 * kind, Decode parses the bytes for that kind into a DecodedAsset, and Make consumes that result
 * and builds the object, asking the caller's resolver for referenced assets. Make must get the
 * same kind as Decode, because the kind decides which part of the DecodedAsset is read. Failures
 * come back as ok = false or a null object, with a text that says why. CollectLocalRefs works on a
 * parsed payload and lists assets it refers to.
 */
#include "engine/assets/AssetDecoder.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "engine/assets/BundleManifest.h"
#include "engine/assets/Material.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/assets/Shader.h"
#include "engine/assets/Sprite.h"
#include "engine/assets/TextAsset.h"
#include "engine/object/FieldReader.h"

namespace engine {

namespace {

using nlohmann::json;

// Decode parses all of these the same way, and Make reads d.json for them. A new JSON kind must be
// added here, or Decode reports it as not loadable.
bool IsJsonKind(AssetKind k) {
    return k == AssetKind::Material || k == AssetKind::Shader || k == AssetKind::Template ||
           k == AssetKind::Scene || k == AssetKind::Data || k == AssetKind::Manifest;
}

// Given to FieldReader for plain values such as floats and colors, so a reference it tries to
// resolve there fails with this text.
class NoRefs : public RefResolver {
public:
    Object* Resolve(const json&, const TypeInfo&, std::string& error) override {
        error = "references are not allowed here";
        return nullptr;
    }
};

// Data assets read asset references only.
class AssetsOnly : public RefResolver {
public:
    explicit AssetsOnly(const TemplateReader::AssetResolver& assets) : assets_(assets) {}
    Object* Resolve(const json& ref, const TypeInfo& wanted, std::string& error) override {
        // A data asset has no hierarchy that a "ref" could point into, so it is refused before the
        // asset resolver sees it.
        if (ref.contains("ref")) {
            error = "references inside a hierarchy are not allowed here";
            return nullptr;
        }
        return assets_ ? assets_(ref, wanted, error) : nullptr;
    }

private:
    // Held by reference, so the resolver must outlive this object. MakeDataAsset keeps to that by
    // using it only as a local.
    const TemplateReader::AssetResolver& assets_;
};

// Calls `put` for each entry of the object under `key`, with the property name turned into its id.
// An absent key is accepted and adds nothing. `put` must fill `error` when it returns false; the
// path is then put in front, so a bad entry "x" under "floats" reads "floats.x: ...".
bool ReadNumberMap(const json& in, const char* key, std::string& error,
                   const std::function<bool(int, const json&)>& put) {
    auto it = in.find(key);
    if (it == in.end()) {
        return true;
    }
    if (!it->is_object()) {
        error = std::string("\"") + key + "\" must be an object";
        return false;
    }
    for (auto p = it->begin(); p != it->end(); ++p) {
        if (!put(Shader::PropertyToID(p.key()), p.value())) {
            error = std::string(key) + "." + p.key() + ": " + error;
            return false;
        }
    }
    return true;
}

// Values are keyed by property id. Ints have no map of their own: ReadProps stores them among the
// floats.
struct Props {
    std::map<int, float> floats;
    std::map<int, Color> colors;
    std::map<int, Vector4> vectors;
};

bool ReadProps(const json& in, Props& out, std::string& error) {
    NoRefs none;
    auto floatOf = [&](const json& v, float& f) {
        return FieldReader::ReadValue(v, FieldTypeOf<float>(), &f, none, error);
    };
    // The groups are read in this order and the first bad entry stops the rest. Ints share the map
    // of the floats and come later, so a name in both keeps the int: 0.5 under "floats" and 2
    // under "ints" gives 2.0. On failure `out` may be partly filled, and callers must drop it.
    return ReadNumberMap(in, "floats", error,
                         [&](int id, const json& v) {
                             float f = 0;
                             return floatOf(v, f) && (out.floats[id] = f, true);
                         }) &&
           ReadNumberMap(in, "ints", error,
                         [&](int id, const json& v) {
                             int i = 0;
                             return FieldReader::ReadValue(v, FieldTypeOf<int>(), &i, none,
                                                           error) &&
                                    (out.floats[id] = static_cast<float>(i), true);
                         }) &&
           ReadNumberMap(in, "colors", error,
                         [&](int id, const json& v) {
                             Color c;
                             return FieldReader::ReadValue(v, FieldTypeOf<Color>(), &c, none,
                                                           error) &&
                                    (out.colors[id] = c, true);
                         }) &&
           ReadNumberMap(in, "vectors", error, [&](int id, const json& v) {
               Vector4 x;
               return FieldReader::ReadValue(v, FieldTypeOf<Vector4>(), &x, none, error) &&
                      (out.vectors[id] = x, true);
           });
}

// Appends to `out` in payload order. Words before a bad entry are already in `out` when this
// fails, so the caller must not use it then.
bool ReadKeywords(const json& in, std::vector<std::string>& out, std::string& error) {
    auto it = in.find("keywords");
    if (it == in.end()) {
        return true;
    }
    if (!it->is_array()) {
        error = "\"keywords\" must be an array of strings";
        return false;
    }
    for (const json& k : *it) {
        if (!k.is_string()) {
            error = "\"keywords\" must be an array of strings";
            return false;
        }
        out.push_back(k.get<std::string>());
    }
    return true;
}

// An absent key leaves `queue` untouched, so what the caller put there is the default: 2000 for a
// shader, -1 for a material.
bool ReadQueue(const json& in, int& queue, std::string& error) {
    auto it = in.find("renderQueue");
    if (it == in.end()) {
        return true;
    }
    NoRefs none;
    if (!FieldReader::ReadValue(*it, FieldTypeOf<int>(), &queue, none, error)) {
        error = "renderQueue: " + error;
        return false;
    }
    return true;
}

Object* MakeShader(const json& in, const std::string& name, std::string& error) {
    // A key outside this list fails the load, so a misspelled one is reported instead of being
    // ignored. A newly supported key has to be added here as well.
    static const char* kKeys[] = {"name", "renderQueue", "keywords", "floats",
                                  "ints", "colors",      "vectors"};
    for (auto it = in.begin(); it != in.end(); ++it) {
        if (std::find(std::begin(kKeys), std::end(kKeys), it.key()) == std::end(kKeys)) {
            error = "unknown key \"" + it.key() + "\"";
            return nullptr;
        }
    }
    auto n = in.find("name");
    if (n == in.end() || !n->is_string() || n->get_ref<const std::string&>().empty()) {
        error = "a shader needs a \"name\"";
        return nullptr;
    }
    int queue = 2000;
    std::vector<std::string> keywords;
    Props props;
    // All input is read before NewObject, so a bad payload cannot leave a half-filled shader in
    // the runtime.
    if (!ReadQueue(in, queue, error) || !ReadKeywords(in, keywords, error) ||
        !ReadProps(in, props, error)) {
        return nullptr;
    }
    auto* s = NewObject<Shader>();
    if (!s) {
        error = "no runtime";
        return nullptr;
    }
    // The object is named after the asset, while the payload's "name" becomes the shader name; the
    // two may differ.
    s->SetName(name);
    s->SetShaderName(n->get<std::string>());
    s->renderQueue = queue;
    s->keywords.insert(keywords.begin(), keywords.end());
    s->floatDefaults = std::move(props.floats);
    s->colorDefaults = std::move(props.colors);
    s->vectorDefaults = std::move(props.vectors);
    return s;
}

// Reads the whole payload first and makes the material last, like MakeShader. A failed reference
// is recognized by a text in `error`, not by a null result, so `error` must be empty on entry: a
// text left from an earlier call would make a good reference look failed.
Object* MakeMaterial(const json& in, const std::string& name,
                     const TemplateReader::AssetResolver& assets, std::string& error) {
    static const char* kKeys[] = {"shader", "renderQueue", "keywords", "floats",
                                  "ints",   "colors",      "vectors",  "textures"};
    for (auto it = in.begin(); it != in.end(); ++it) {
        if (std::find(std::begin(kKeys), std::end(kKeys), it.key()) == std::end(kKeys)) {
            error = "unknown key \"" + it.key() + "\"";
            return nullptr;
        }
    }
    Shader* shader = nullptr;
    // A string is looked up by shader name and an object goes to the resolver. Null or an absent
    // key is accepted, and the material is then made with a null shader pointer. An object without
    // a resolver ends in the error below.
    if (auto s = in.find("shader"); s != in.end()) {
        if (s->is_string()) {
            shader = Shader::Find(s->get<std::string>());
        } else if (s->is_object() && assets) {
            shader = dynamic_cast<Shader*>(assets(*s, Shader::StaticType(), error));
            if (!error.empty()) {
                error = "shader: " + error;
                return nullptr;
            }
        } else if (!s->is_null()) {
            error = "\"shader\" must be a shader name or a reference";
            return nullptr;
        }
    }
    int queue = -1;
    std::vector<std::string> keywords;
    Props props;
    if (!ReadQueue(in, queue, error) || !ReadKeywords(in, keywords, error) ||
        !ReadProps(in, props, error)) {
        return nullptr;
    }
    std::vector<std::pair<int, Texture*>> textures;
    if (auto t = in.find("textures"); t != in.end()) {
        if (!t->is_object()) {
            error = "\"textures\" must be an object";
            return nullptr;
        }
        for (auto p = t->begin(); p != t->end(); ++p) {
            // A null entry is valid and reaches SetTexture as a null texture. Anything else must
            // be an object, and needs a resolver.
            Texture* tex = nullptr;
            if (p.value().is_object() && assets) {
                tex = dynamic_cast<Texture*>(assets(p.value(), Texture::StaticType(), error));
            } else if (!p.value().is_null()) {
                error = "must be a reference";
            }
            if (!error.empty()) {
                error = "textures." + p.key() + ": " + error;
                return nullptr;
            }
            textures.emplace_back(Shader::PropertyToID(p.key()), tex);
        }
    }
    auto* m = NewObject<Material>(shader);
    if (!m) {
        error = "no runtime";
        return nullptr;
    }
    m->SetName(name);
    // The payload's values go in after construction with the shader. Floats and ints arrive
    // together through SetFloat, since ReadProps merged them.
    m->SetRenderQueue(queue);
    for (const auto& k : keywords) {
        m->EnableKeyword(k);
    }
    for (const auto& [id, v] : props.floats) {
        m->SetFloat(id, v);
    }
    for (const auto& [id, v] : props.colors) {
        m->SetColor(id, v);
    }
    for (const auto& [id, v] : props.vectors) {
        m->SetVector(id, v);
    }
    for (const auto& [id, t] : textures) {
        m->SetTexture(id, t);
    }
    return m;
}

Object* MakeDataAsset(const TypeInfo& type, const json& in,
                      const TemplateReader::AssetResolver& assets, int64_t size,
                      std::string& error) {
    auto t = in.find("type");
    // The payload must name exactly the type being loaded, so its fields are not read into an
    // object of another class.
    if (t == in.end() || !t->is_string() || *t != type.fullName()) {
        error = "\"type\" must be " + type.fullName();
        return nullptr;
    }
    for (auto it = in.begin(); it != in.end(); ++it) {
        if (it.key() != "type" && it.key() != "fields") {
            error = "unknown key \"" + it.key() + "\"";
            return nullptr;
        }
    }
    // `made` owns the object until the runtime adopts it, so each early return below destroys it.
    // `data` is only a view of the same object, and is null when the type has no instance to give
    // or is not a DataAsset.
    std::unique_ptr<Object> made = type.CreateInstance();
    auto* data = dynamic_cast<DataAsset*>(made.get());
    if (!data) {
        error = type.fullName() + " cannot be created as a data asset";
        return nullptr;
    }
    if (auto f = in.find("fields"); f != in.end()) {
        AssetsOnly refs(assets);
        if (!FieldReader::ReadObjectFields(*f, data, refs, error)) {
            return nullptr;
        }
    }
    // Runs only after the fields were read without error, and before the runtime takes the object
    // over.
    RunAfterRead(data);
    AssetDecoder::SetDataMemory(*data, size);
    if (!detail::AdoptByRuntime(made)) {
        error = "no runtime";
        return nullptr;
    }
    return data;
}

}  // namespace

// Compares the addresses of type descriptions, so the built-in kinds match the exact class only; a
// class derived from Texture2D, for example, does not count as a texture. Null gives Unknown.
AssetKind AssetDecoder::KindOf(const TypeInfo* type) {
    if (!type) {
        return AssetKind::Unknown;
    }
    if (type == &TextAsset::StaticType()) {
        return AssetKind::Text;
    }
    if (type == &Texture2D::StaticType()) {
        return AssetKind::Texture;
    }
    if (type == &Sprite::StaticType()) {
        return AssetKind::Sprite;
    }
    if (type == &AudioClip::StaticType()) {
        return AssetKind::Audio;
    }
    if (type == &Mesh::StaticType()) {
        return AssetKind::Mesh;
    }
    if (type == &Material::StaticType()) {
        return AssetKind::Material;
    }
    if (type == &Shader::StaticType()) {
        return AssetKind::Shader;
    }
    if (type == &ObjectTemplate::StaticType()) {
        return AssetKind::Template;
    }
    if (type == &SceneAsset::StaticType()) {
        return AssetKind::Scene;
    }
    if (type == &BundleManifest::StaticType()) {
        return AssetKind::Manifest;
    }
    // The one test that accepts derived classes. The factory is required because MakeDataAsset
    // creates the object through CreateInstance.
    if (type->IsSubclassOf(DataAsset::StaticType()) && type->hasFactory()) {
        return AssetKind::Data;
    }
    return AssetKind::Unknown;
}

// Fills the part of `out` that belongs to `kind`, and sets ok only as the last step of a success.
// The size is that of the decoded data for texts, textures and audio, the payload's own for meshes
// and an estimate for JSON kinds; a sprite leaves it untouched.
void AssetDecoder::Decode(AssetKind kind, std::vector<uint8_t>&& raw, const DecodeLimits& limits,
                          DecodedAsset& out) {
    out.ok = false;
    switch (kind) {
        case AssetKind::Text:
            out.bytes.assign(raw.begin(), raw.end());
            out.size = static_cast<int64_t>(out.bytes.size());
            out.ok = true;
            return;
        case AssetKind::Texture: {
            // Comes before the header bytes raw[0] and raw[1] are read, and keeps the subtraction
            // below from wrapping for a short payload.
            if (raw.size() < bundle_format::kTextureHeader) {
                out.error = "the texture payload is cut off";
                return;
            }
            const auto format = static_cast<TextureFormat>(raw[0]);
            // Zero bytes per pixel marks a format value that is not supported, so an arbitrary
            // byte cast to the enum stops here.
            if (BytesPerPixel(format) == 0) {
                out.error = "unknown texture format " + std::to_string(raw[0]);
                return;
            }
            if (!Texture2D::DecodeImage(raw.data() + bundle_format::kTextureHeader,
                                        raw.size() - bundle_format::kTextureHeader,
                                        limits.maxTextureSize, format, out.image, out.error)) {
                return;
            }
            // The flags sit in the second header byte, apart from the image data, so they are
            // added once DecodeImage has filled the image.
            out.image.readable = (raw[1] & bundle_format::kTextureReadable) != 0;
            out.image.mipmaps = (raw[1] & bundle_format::kTextureMipmaps) != 0;
            out.size = static_cast<int64_t>(out.image.pixels.size());
            out.ok = true;
            return;
        }
        case AssetKind::Sprite:
            if (!bundle_format::SpritePayload::Decode(raw.data(), raw.size(), out.sprite)) {
                out.error = "the sprite payload is damaged";
                return;
            }
            out.ok = true;
            return;
        case AssetKind::Audio:
            if (!AudioClip::Decode(raw.data(), raw.size(), out.audio, out.error)) {
                return;
            }
            // Counts the decoded samples, not the payload: 1000 samples of 4 bytes make 4000.
            out.size = static_cast<int64_t>(out.audio.samples.size() * sizeof(float));
            out.ok = true;
            return;
        case AssetKind::Mesh:
            if (!MeshData::Decode(raw.data(), raw.size(), out.mesh, out.error)) {
                return;
            }
            out.size = static_cast<int64_t>(raw.size());
            out.ok = true;
            return;
        default:
            break;
    }
    if (IsJsonKind(kind)) {
        // The last argument turns exceptions off, so malformed or empty input gives a discarded
        // value, which the next check catches. An array or a bare number is refused too, because
        // the makers look up keys.
        auto parsed = std::make_shared<json>(json::parse(raw.begin(), raw.end(), nullptr, false));
        if (parsed->is_discarded() || !parsed->is_object()) {
            out.error = "the payload is not a JSON object";
            return;
        }
        out.json = std::move(parsed);
        // Counts the parsed tree as four times its text. Make divides by the same 4 to get the
        // payload size back for data assets, so the two places must change together.
        out.size = static_cast<int64_t>(raw.size()) * 4;
        out.ok = true;
        return;
    }
    out.error = "the asset type cannot be loaded by this build";
}

// Moves the data out of `d`, so a DecodedAsset can be used once. `error` must be empty on entry,
// since several branches take any text in it as a failure. `parent` matters only for sprites and
// `type` only for data assets.
Object* AssetDecoder::Make(AssetKind kind, const TypeInfo& type, DecodedAsset&& d,
                           const std::string& name, Object* parent,
                           const TemplateReader::AssetResolver& assets, std::string& error) {
    if (!d.ok) {
        error = d.error;
        return nullptr;
    }
    Object* made = nullptr;
    switch (kind) {
        case AssetKind::Text:
            made = NewObject<TextAsset>(std::move(d.bytes));
            break;
        case AssetKind::Texture: {
            auto* t = NewObject<Texture2D>();
            // A null from NewObject is passed on to the shared check after the switch, which
            // supplies the message; audio and meshes do the same.
            if (t) {
                t->Adopt(std::move(d.image));
            }
            made = t;
            break;
        }
        case AssetKind::Sprite: {
            // The texture has to be made before its sprite and handed in as `parent`. A null
            // parent or one of another class gives null here and ends in the error.
            auto* tex = dynamic_cast<Texture2D*>(parent);
            if (!tex) {
                error = "the sprite's texture did not load";
                return nullptr;
            }
            made = Sprite::Create(tex, d.sprite.rect, d.sprite.pivot, d.sprite.pixelsPerUnit,
                                  d.sprite.border);
            if (!made) {
                error = "the sprite's rectangle lies outside its texture";
                return nullptr;
            }
            break;
        }
        case AssetKind::Audio: {
            auto* clip = NewObject<AudioClip>();
            if (clip) {
                clip->Adopt(std::move(d.audio));
            }
            made = clip;
            break;
        }
        case AssetKind::Mesh: {
            auto* mesh = NewObject<Mesh>();
            if (mesh && !mesh->SetData(std::move(d.mesh))) {
                // The mesh already exists in the runtime at this point, so returning without
                // destroying it would leave an unusable object behind.
                Object::DestroyImmediate(mesh);
                error = "the mesh data is inconsistent";
                return nullptr;
            }
            made = mesh;
            break;
        }
        case AssetKind::Shader:
            made = MakeShader(*d.json, name, error);
            break;
        case AssetKind::Material:
            made = MakeMaterial(*d.json, name, assets, error);
            break;
        case AssetKind::Template: {
            SceneObject* root = TemplateReader::Read(*d.json, assets, error);
            made = root ? ObjectTemplate::Create(name, root) : nullptr;
            break;
        }
        case AssetKind::Scene: {
            auto roots = d.json->find("roots");
            // "roots" must be present and be the only key, so stray keys are reported here as they
            // are for shaders and materials.
            if (roots == d.json->end() || d.json->size() != 1) {
                error = "a scene is {\"roots\": [...]}";
                return nullptr;
            }
            std::vector<SceneObject*> list = TemplateReader::ReadRoots(*roots, assets, error);
            // The error text decides, not the list, so a scene with an empty list of roots can
            // still be made.
            made = error.empty() ? SceneAsset::Create(name, std::move(list)) : nullptr;
            break;
        }
        case AssetKind::Data:
            // Undoes the factor of 4 from Decode: a payload of 100 bytes has size 400, and the
            // asset is charged 100.
            made = MakeDataAsset(type, *d.json, assets, d.size / 4, error);
            break;
        case AssetKind::Manifest: {
            auto* m = NewObject<BundleManifest>();
            // A manifest that cannot be read is destroyed again, as with meshes; the reason is
            // already in `error`.
            if (m && !m->Read(*d.json, error)) {
                Object::DestroyImmediate(m);
                return nullptr;
            }
            made = m;
            break;
        }
        case AssetKind::Unknown:
            error = "the asset type cannot be loaded by this build";
            return nullptr;
    }
    if (!made) {
        // A maker that failed on its input has left its own text, which is kept. An empty one
        // means that no object could be created.
        if (error.empty()) {
            error = "no runtime to make the asset in";
        }
        return nullptr;
    }
    // Gives every kind the asset's name, including those built above without one, such as texts
    // and textures.
    made->SetName(name);
    return made;
}

// Adds the "asset" name of each object that also has an empty "bundle" string. `names` is not
// cleared and repeats are kept, so the caller has to deal with duplicates. The order is not that
// of the payload, because the value pushed last is visited first.
void AssetDecoder::CollectLocalRefs(const json& in, std::vector<std::string>& names) {
    // Iterative: payloads come from files.
    std::vector<const json*> todo{&in};
    while (!todo.empty()) {
        const json* j = todo.back();
        todo.pop_back();
        if (j->is_object()) {
            auto a = j->find("asset");
            auto b = j->find("bundle");
            if (a != j->end() && a->is_string() && b != j->end() && b->is_string() &&
                b->get_ref<const std::string&>().empty()) {
                names.push_back(a->get<std::string>());
            }
            // Also done for an object that matched, so references nested inside it are found. Only
            // objects and arrays are pushed, as other values cannot contain a reference. The
            // pointers refer into `in`, which must not change during the walk.
            for (const auto& v : *j) {
                if (v.is_structured()) {
                    todo.push_back(&v);
                }
            }
        } else if (j->is_array()) {
            for (const auto& v : *j) {
                if (v.is_structured()) {
                    todo.push_back(&v);
                }
            }
        }
    }
}

}  // namespace engine

namespace engine {

void AssetDecoder::SetDataMemory(DataAsset& asset, int64_t bytes) {
    // A size of zero or less is recorded as 256, so a data asset set through here does not count
    // as free.
    asset.memory_ = bytes > 0 ? bytes : 256;
}

}  // namespace engine
