/*
 * Opens bundle files and turns their entries into engine objects, at once or in the background. An
 * open yields a BundleData, which Register wraps in a Bundle on the main thread and lists by name;
 * from then on workers share that data and leave the Bundle itself alone. Synchronous loads go
 * straight to LoadEntry. Background loads go through StartLoad, a worker running DecodeAll, and
 * then Pump, which hands the decoded results to the same LoadEntry. A runtime serial kept with the
 * work lets results that arrive after a change of Runtime be dropped.
 */
#include "engine/assets/Bundle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "engine/app/Logger.h"
#include "engine/app/SystemInfo.h"
#include "engine/assets/Asset.h"
#include "engine/assets/AssetDecoder.h"
#include "engine/assets/Assets.h"
#include "engine/assets/BundleErrors.h"
#include "engine/assets/BundleFormat.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/native/PackageLibrary.h"
#include "engine/runtime/Runtime.h"
#include "engine/runtime/ThreadPool.h"

namespace engine {

namespace bf = bundle_format;

// What an open bundle reads from: immutable after the open, shared with workers.
struct BundleData {
    std::string path;
    // Stays -1 for a bundle held in `memory`; Read picks its source by this.
    int fd = -1;
    std::vector<uint8_t> memory;
    uint64_t fileSize = 0;
    int64_t indexBytes = 0;
    bf::Index index;
    // A multimap because several entries may share a short name; FindEntries sorts out which one
    // is meant.
    std::unordered_multimap<std::string, size_t> byName;  // name and full name

    // Runs when the last holder lets go. A worker task holds the data too, so the descriptor stays
    // open under a running read even if the Bundle is already gone.
    ~BundleData() {
        if (fd >= 0) {
            ::close(fd);
        }
    }

    // Fills `out` with exactly `size` bytes or fails. pread takes its own offset and leaves the
    // file position alone, so the main thread and a worker can read through the same descriptor at
    // the same time.
    bool Read(uint64_t offset, size_t size, uint8_t* out, std::string& error) const {
        // The offset is tested first so that the subtraction cannot wrap. With a file of 100
        // bytes, offset 90 and size 20, 20 > 10 fails the read.
        if (offset > fileSize || size > fileSize - offset) {
            error = "read outside the file";
            return false;
        }
        if (fd < 0) {
            std::memcpy(out, memory.data() + offset, size);
            return true;
        }
        size_t done = 0;
        while (done < size) {
            const ssize_t n =
                ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
            // A signal came before any byte was read; the same range is asked for again.
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // Zero means end of file, though the range lay inside the size taken at the open, so
            // the file must have shrunk since.
            if (n <= 0) {
                error = n < 0 ? std::string("read failed: ") + std::strerror(errno)
                              : std::string("the file got shorter");
                return false;
            }
            // pread may return fewer bytes than asked for; the loop goes on from where it stopped.
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // Reads the bytes as stored and lets Unpack produce `raw` from them; on failure `error` says
    // which of the two went wrong.
    bool ReadPayload(size_t i, std::vector<uint8_t>& raw, std::string& error) const {
        const bf::Entry& e = index.entries[i];
        std::vector<uint8_t> stored(e.storedSize);
        return Read(e.offset, stored.size(), stored.data(), error) &&
               bf::Unpack(e, stored, raw, error);
    }
};

// One background load, shared by the main thread and a worker. The mutex guards workerDone and
// cancelled. The other fields are filled in before the task is posted, belong to the worker until
// it sets workerDone, and to the main thread after that.
struct PendingLoad {
    std::mutex mutex;
    std::condition_variable cv;
    bool workerDone = false;
    bool cancelled = false;          // the bundle went first: the worker drops what it decoded
    std::vector<size_t> wanted;      // entries whose objects are the result, in order
    std::vector<size_t> decodeList;  // entries the worker decodes (grows with local refs)
    // A copy of decodeList as it was when the load began. The worker may lengthen decodeList
    // later, and lowering the counts by that longer list would take off marks that were not set.
    std::vector<size_t> counted;     // entries this load marked as being decoded
    // A snapshot, so the worker need not look at entry states, which belong to the main thread.
    std::vector<bool> skip;          // entries already loaded when the request was made
    std::vector<AssetKind> kinds;
    DecodeLimits limits;
    std::map<size_t, DecodedAsset> decoded;
    // Bytes this load has added to the in-flight total of Assets. Whoever gives them back sets
    // this to zero.
    int64_t inFlight = 0;
};

struct Bundle::Impl {
    struct EntryState {
        // Once this yields null the entry counts as not loaded, and the next request makes a new
        // object.
        Handle<Object> loaded;
        const TypeInfo* type = nullptr;
        AssetKind kind = AssetKind::Unknown;
        // How many pending loads have this entry in their `counted` list; while above zero, new
        // loads leave the decoding to them.
        int beingDecoded = 0;
        // True while LoadEntry is inside Make for this entry, which is how a reference cycle is
        // noticed.
        bool making = false;
    };
    std::shared_ptr<BundleData> data;
    std::vector<EntryState> entries;
    std::unique_ptr<SerialQueue> queue;
    std::deque<std::shared_ptr<BundleLoadRequest>> pending;
    // Decoded results of the load that Pump is completing, for LoadEntry to take from; null
    // outside Pump.
    std::map<size_t, DecodedAsset>* decodedContext = nullptr;
    uint64_t serial = 0;
};

// Shared by the request and the worker. `path` and `serial` are set before the task is posted;
// `done`, `data` and `error` are written under the mutex.
struct BundleOpenRequest::State {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::shared_ptr<BundleData> data;
    std::string error;
    std::string path;
    uint64_t serial = 0;
};

namespace {

// Open bundles of the current Runtime by name.
struct OpenBundles {
    uint64_t serial = 0;
    // std::less<> lets the map be searched with a string_view without building a string.
    std::map<std::string, Handle<Bundle>, std::less<>> byName;
};

// Empties the table when the current Runtime has another serial than at the last call, so bundles
// of an earlier Runtime are not found by name. Main thread, as the table has no lock.
OpenBundles& Open() {
    static OpenBundles open;
    const Runtime* rt = Runtime::Current();
    const uint64_t serial = rt ? rt->serial() : 0;
    if (open.serial != serial) {
        open = OpenBundles();
        open.serial = serial;
    }
    return open;
}

// Zero stands for no current Runtime. Background work keeps the value from its start and compares
// it again on the main thread.
uint64_t CurrentSerial() {
    const Runtime* rt = Runtime::Current();
    return rt ? rt->serial() : 0;
}

// substr stops at the end of `s`, so a string shorter than the prefix simply compares unequal.
bool StartsWith(std::string_view s, std::string_view p) {
    return s.substr(0, p.size()) == p;
}

// "jar:file://<package>!/assets/<name>" reads through the packaged-file library; a plain or
// "file://" path is a file.
std::string ResolvePath(std::string_view path, std::string& error) {
    if (StartsWith(path, "jar:")) {
        path.remove_prefix(4);
    }
    if (StartsWith(path, "file://")) {
        path.remove_prefix(7);
    }
    const size_t inPackage = path.find("!/assets/");
    if (inPackage != std::string_view::npos) {
        const std::string_view name = path.substr(inPackage + 9);
        auto file = PackageLibrary::Resolve(name, false);
        if (!file) {
            error = "not in the application package";
            return {};
        }
        return *file;
    }
    // An empty result is the sign of failure for OpenFile, so it has to come with an error text.
    if (path.empty()) {
        error = "empty path";
    }
    return std::string(path);
}

// Checks go from cheap to costly, and each one covers the next: length, header, checksum, then
// parsing. Works for files and memory alike, since everything goes through Read.
bool ReadIndex(BundleData& d, std::string& error) {
    uint8_t header[bf::kHeaderSize];
    if (d.fileSize < bf::kHeaderSize) {
        error = "not a bundle file (too short)";
        return false;
    }
    if (!d.Read(0, bf::kHeaderSize, header, error)) {
        return false;
    }
    uint32_t indexSize = 0;
    uint32_t indexCrc = 0;
    if (!bf::ParseHeader(header, sizeof header, d.fileSize, indexSize, indexCrc, error)) {
        return false;
    }
    std::vector<uint8_t> index(indexSize);
    if (!d.Read(bf::kHeaderSize, index.size(), index.data(), error)) {
        return false;
    }
    // Comes before ParseIndex so that a damaged index is reported as such and not parsed.
    if (bf::Crc32(index.data(), index.size()) != indexCrc) {
        error = "the index fails its checksum";
        return false;
    }
    if (!bf::ParseIndex(index.data(), index.size(), d.fileSize, d.index, error)) {
        return false;
    }
    d.indexBytes = static_cast<int64_t>(indexSize);
    for (size_t i = 0; i < d.index.entries.size(); ++i) {
        d.byName.emplace(d.index.entries[i].name, i);
        // When both names are equal a second record would make a lookup return the same entry
        // twice.
        if (d.index.entries[i].fullName != d.index.entries[i].name) {
            d.byName.emplace(d.index.entries[i].fullName, i);
        }
    }
    return true;
}

// Touches no Bundle or table, so LoadFromFileAsync can run it on a worker. Null means failure,
// with the reason in `error`.
std::shared_ptr<BundleData> OpenFile(std::string_view path, std::string& error) {
    const std::string file = ResolvePath(path, error);
    if (file.empty()) {
        return nullptr;
    }
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("cannot open the file: ") + std::strerror(errno);
        return nullptr;
    }
    auto d = std::make_shared<BundleData>();
    // From here on the data owns the descriptor, and the early returns below close it through the
    // destructor.
    d->fd = fd;
    d->path = file;
    struct stat st {};
    // A directory can also be opened read-only, so a successful open does not yet mean there is a
    // file with a usable size.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "not a regular file";
        return nullptr;
    }
    d->fileSize = static_cast<uint64_t>(st.st_size);
    if (!ReadIndex(*d, error)) {
        return nullptr;
    }
    return d;
}

// Cuts the extension: "DefaultRes/loading.png" gives "DefaultRes/loading". A dot before the last
// slash belongs to a directory, so "v1.2/loading" stays whole. The result is a view into the
// argument.
std::string_view Stem(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.rfind('.');
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        return path.substr(0, dot);
    }
    return path;
}

std::string_view FileStem(std::string_view path) {
    std::string_view s = Stem(path);
    const size_t slash = s.find_last_of('/');
    return slash == std::string_view::npos ? s : s.substr(slash + 1);
}

// Worker: decodes every listed entry, adding the same-bundle entries that decoded JSON
// payloads refer to.
void DecodeAll(const BundleData& data, PendingLoad& p) {
    // Goes by index because the loop body appends to decodeList, which may move its storage.
    // Entries added here are decoded in later rounds, so references of references are followed
    // too.
    for (size_t k = 0; k < p.decodeList.size(); ++k) {
        const size_t i = p.decodeList[k];
        DecodedAsset d;
        std::vector<uint8_t> raw;
        // A failed read is recorded with its error as well; LoadEntry then takes this result and
        // does not read the payload a second time.
        if (!data.ReadPayload(i, raw, d.error)) {
            p.decoded.emplace(i, std::move(d));
            continue;
        }
        AssetDecoder::Decode(p.kinds[i], std::move(raw), p.limits, d);
        if (d.ok && d.json) {
            std::vector<std::string> names;
            AssetDecoder::CollectLocalRefs(*d.json, names);
            for (const std::string& n : names) {
                // The name may match several entries. The wanted type is not looked at here, so
                // all of them are queued, except those skipped or already listed.
                auto range = data.byName.equal_range(n);
                for (auto it = range.first; it != range.second; ++it) {
                    const size_t j = it->second;
                    if (!p.skip[j] && !p.decoded.count(j) &&
                        std::find(p.decodeList.begin(), p.decodeList.end(), j) ==
                            p.decodeList.end()) {
                        p.decodeList.push_back(j);
                    }
                }
            }
        }
        // The size is counted before the result is moved into the map.
        p.inFlight += d.size;
        Assets::AddInFlight(d.size);
        p.decoded.emplace(i, std::move(d));
    }
}

}  // namespace

// ---- requests ----

Bundle* BundleOpenRequest::bundle() {
    Complete();
    return bundle_.Get();
}

// Called from bundle() and from the task posted to the main thread, whichever comes first. It
// waits for the worker if need be, then registers the bundle.
void BundleOpenRequest::Complete() {
    if (isDone() || !state_) {
        return;
    }
    {
        std::unique_lock lock(state_->mutex);
        state_->cv.wait(lock, [&] { return state_->done; });
    }
    // If the Runtime has changed since the request, the data is dropped and the request finishes
    // with a null bundle.
    if (state_->serial == CurrentSerial()) {
        if (state_->data) {
            bundle_ = Handle<Bundle>(Bundle::Register(state_->data, state_->path));
        } else {
            Logger::LogError("Bundle.LoadFromFileAsync: " + state_->path + ": " + state_->error);
        }
    }
    // With the state gone, a later call returns at the check at the top, so the bundle is
    // registered once.
    state_.reset();
    Finish();
}

Object* BundleLoadRequest::asset() {
    if (!isDone()) {
        // Completes the pending loads up to and including this one. If the bundle is already gone
        // there is nothing to pump and the results stay as they are.
        if (Bundle* b = bundle_.Get()) {
            b->Pump(pending_.get());
        }
    }
    for (const auto& h : results_) {
        if (Object* o = h.Get()) {
            return o;
        }
    }
    return nullptr;
}

std::vector<Object*> BundleLoadRequest::allAssets() {
    // Called for its effect: it completes the load so that results_ is filled.
    asset();
    std::vector<Object*> out;
    for (const auto& h : results_) {
        if (Object* o = h.Get()) {
            out.push_back(o);
        }
    }
    return out;
}

// ---- bundle ----

Bundle::Bundle() : impl_(std::make_unique<Impl>()) {}

// Defined here because deleting the unique_ptr needs the full type of Impl.
Bundle::~Bundle() = default;

// Makes the Bundle for data that has been read and checked, and enters it in the table. Types are
// registered first because the entries are matched to TypeInfo by name below.
Bundle* Bundle::Register(std::shared_ptr<BundleData> data, std::string_view path) {
    Assets::RegisterTypes();
    OpenBundles& open = Open();
    // This refers into the BundleData object, not the pointer, so it stays valid after `data` is
    // moved into impl.
    const std::string& name = data->index.bundleName;
    // A listed name whose bundle is gone does not block the open; its handle is overwritten below.
    if (auto it = open.byName.find(name); it != open.byName.end() && it->second) {
        Logger::LogError(std::string(kBundleAlreadyLoadedError) + " (" + name + ", " +
                         std::string(path) + ")");
        return nullptr;
    }
    auto* b = NewObject<Bundle>();
    if (!b) {
        return nullptr;
    }
    b->SetName(name);
    Impl& impl = *b->impl_;
    impl.serial = CurrentSerial();
    impl.entries.resize(data->index.entries.size());
    for (size_t i = 0; i < impl.entries.size(); ++i) {
        // Null for a type name that is not registered. Searches pass over such entries; the bundle
        // still opens.
        impl.entries[i].type = TypeInfo::Find(data->index.entries[i].type);
        impl.entries[i].kind = AssetDecoder::KindOf(impl.entries[i].type);
    }
    impl.data = std::move(data);
    impl.queue = std::make_unique<SerialQueue>(ThreadPool::Shared());
    open.byName[name] = Handle<Bundle>(b);
    return b;
}

Bundle* Bundle::LoadFromFile(std::string_view path) {
    std::string error;
    auto data = OpenFile(path, error);
    if (!data) {
        Logger::LogError("Bundle.LoadFromFile: " + std::string(path) + ": " + error);
        return nullptr;
    }
    return Register(std::move(data), path);
}

Bundle* Bundle::LoadFromMemory(std::vector<uint8_t> bytes) {
    auto data = std::make_shared<BundleData>();
    // `fd` keeps its -1, so reads are copies out of this vector, bounded by fileSize.
    data->memory = std::move(bytes);
    data->fileSize = data->memory.size();
    data->path = "<memory>";
    std::string error;
    if (!ReadIndex(*data, error)) {
        Logger::LogError("Bundle.LoadFromMemory: " + error);
        return nullptr;
    }
    return Register(std::move(data), "<memory>");
}

std::shared_ptr<BundleOpenRequest> Bundle::LoadFromFileAsync(std::string_view path) {
    auto req = std::make_shared<BundleOpenRequest>();
    auto state = std::make_shared<BundleOpenRequest::State>();
    state->path = std::string(path);
    state->serial = CurrentSerial();
    req->state_ = state;
    // The task holds the request weakly. If the caller drops it before completion, no bundle is
    // registered, and the file closes when the shared state goes.
    ThreadPool::Shared().Post([state, weak = std::weak_ptr<BundleOpenRequest>(req)] {
        std::string error;
        auto data = OpenFile(state->path, error);
        {
            std::lock_guard lock(state->mutex);
            state->data = std::move(data);
            state->error = std::move(error);
            state->done = true;
        }
        state->cv.notify_all();
        const uint64_t serial = state->serial;
        // Registering creates an engine object and changes the table, so it is left to the main
        // thread.
        Runtime::PostToMain([weak, serial] {
            if (CurrentSerial() != serial) {
                return;
            }
            if (auto r = weak.lock()) {
                r->Complete();
            }
        });
    });
    return req;
}

Bundle* Bundle::Find(std::string_view bundleName) {
    OpenBundles& open = Open();
    auto it = open.byName.find(bundleName);
    return it == open.byName.end() ? nullptr : it->second.Get();
}

std::vector<Bundle*> Bundle::GetAllLoadedBundles() {
    std::vector<Bundle*> out;
    for (const auto& [name, h] : Open().byName) {
        if (Bundle* b = h.Get()) {
            out.push_back(b);
        }
    }
    return out;
}

void Bundle::UnloadAllBundles(bool unloadAllLoadedObjects) {
    // Walks a copied list, since DestroyNow takes the bundle out of the table during the loop.
    for (Bundle* b : GetAllLoadedBundles()) {
        b->Unload(unloadAllLoadedObjects);
    }
}

const std::string& Bundle::bundleName() const {
    static const std::string kNone;
    return impl_->data ? impl_->data->index.bundleName : kNone;
}

const std::vector<std::string>& Bundle::dependencies() const {
    static const std::vector<std::string> kNone;
    return impl_->data ? impl_->data->index.dependencies : kNone;
}

bool Bundle::Contains(std::string_view name) const {
    return impl_->data && impl_->data->byName.count(std::string(name)) > 0;
}

std::vector<std::string> Bundle::GetAllAssetNames() const {
    std::vector<std::string> out;
    if (impl_->data) {
        for (const auto& e : impl_->data->index.entries) {
            // A negative parent marks a main asset; sub-assets hold the index of their main entry.
            if (e.parent < 0) {
                out.push_back(e.fullName);
            }
        }
    }
    return out;
}

// Indexes of the entries with that short or full name and a type assignable to `type`; with
// `mainOnly`, sub-assets are left out.
std::vector<size_t> Bundle::FindEntries(std::string_view name, const TypeInfo& type,
                                        bool mainOnly) {
    std::vector<size_t> found;
    if (!impl_->data) {
        return found;
    }
    auto range = impl_->data->byName.equal_range(std::string(name));
    for (auto it = range.first; it != range.second; ++it) {
        const size_t i = it->second;
        const TypeInfo* t = impl_->entries[i].type;
        if (t && t->IsAssignableTo(type) &&
            (!mainOnly || impl_->data->index.entries[i].parent < 0)) {
            found.push_back(i);
        }
    }
    // The hash map gives matches in no set order. Sorting makes the lowest index come first, which
    // callers rely on when they take the front.
    std::sort(found.begin(), found.end());
    return found;
}

// Every load ends here. Returns the live object if there is one, else makes it: parent first, then
// the payload, then Make, which may come back here through the resolver. Null on failure, and
// since nothing is stored then, a later call tries again.
Object* Bundle::LoadEntry(size_t i) {
    Impl& impl = *impl_;
    // Stays valid through the nested calls because `entries` keeps its size after Register.
    Impl::EntryState& st = impl.entries[i];
    if (Object* o = st.loaded.Get()) {
        return o;
    }
    const bf::Entry& e = impl.data->index.entries[i];
    // Reached when A refers to B and B back to A: the second LoadEntry(A) runs inside the first
    // one's Make. Without this check the two would recurse until the stack ran out.
    if (st.making) {
        Logger::LogError("Bundle " + bundleName() + ": \"" + e.path + "\" refers to itself");
        return nullptr;
    }
    Object* parent = nullptr;
    if (e.parent >= 0) {
        parent = LoadEntry(static_cast<size_t>(e.parent));
        if (!parent) {
            return nullptr;
        }
    }
    DecodedAsset d;
    std::map<size_t, DecodedAsset>* ctx = impl.decodedContext;
    // The default iterator is a filler for the case without a context; it is not compared then, as
    // `ctx` is tested first.
    auto found = ctx ? ctx->find(i) : std::map<size_t, DecodedAsset>::iterator();
    if (ctx && found != ctx->end()) {
        // A decoded result is moved out and erased, so it serves once.
        d = std::move(found->second);
        ctx->erase(found);
    } else {
        // Not decoded in advance, so read and decode now on the calling thread. During Pump this
        // happens, for instance, when an entry was skipped as loaded but its object has gone
        // since.
        std::vector<uint8_t> raw;
        DecodeLimits limits;
        limits.maxTextureSize =
            SystemInfo::maxTextureSize() > 0 ? SystemInfo::maxTextureSize() : 16384;
        if (impl.data->ReadPayload(i, raw, d.error)) {
            AssetDecoder::Decode(st.kind, std::move(raw), limits, d);
        }
    }
    const Handle<Bundle> self(this);
    // Turns a reference such as {"bundle": "ui", "asset": "icons", "sub": "ok"} into an object. A
    // malformed one sets `error`; one that merely leads nowhere logs a warning and gives null with
    // `error` untouched.
    TemplateReader::AssetResolver resolver = [this, self, &e](const nlohmann::json& ref,
                                                              const TypeInfo& wanted,
                                                              std::string& error) -> Object* {
        std::string bundle;
        std::string asset;
        std::string sub;
        for (auto it = ref.begin(); it != ref.end(); ++it) {
            const bool str = it.value().is_string();
            if (it.key() == "bundle" && str) {
                bundle = it.value().get<std::string>();
            } else if (it.key() == "asset" && str) {
                asset = it.value().get<std::string>();
            } else if (it.key() == "sub" && str) {
                sub = it.value().get<std::string>();
            } else {
                error = "bad or unknown key \"" + it.key() + "\" in an asset reference";
                return nullptr;
            }
        }
        if (asset.empty()) {
            error = "an asset reference needs an \"asset\"";
            return nullptr;
        }
        // Without a "bundle" key the reference means this bundle. Another bundle is looked up
        // among the open ones and is not opened on demand.
        Bundle* target = bundle.empty() ? self.Get() : Bundle::Find(bundle);
        if (!target) {
            Logger::LogWarning("Bundle " + bundleName() + ": \"" + e.path + "\" refers to " +
                               asset + " of bundle " + bundle + ", which is not open");
            return nullptr;
        }
        Object* found = nullptr;
        if (sub.empty() && wanted.IsAssignableTo(Component::StaticType())) {
            // A component of another template: the first of that type on its root (an
            // atlas in its own template, say).
            if (auto* t = dynamic_cast<ObjectTemplate*>(
                    target->LoadAsset(asset, ObjectTemplate::StaticType()))) {
                if (SceneObject* root = t->root()) {
                    for (Component* c : root->components()) {
                        if (c->GetType().IsAssignableTo(wanted)) {
                            found = c;
                            break;
                        }
                    }
                }
            }
        } else if (sub.empty()) {
            found = target->LoadAsset(asset, wanted);
        } else {
            // Loads the main asset and its sub-assets of the wanted type, and takes the first
            // whose name matches.
            for (Object* o : target->LoadAssetWithSubAssets(asset, wanted)) {
                if (o->name() == sub) {
                    found = o;
                    break;
                }
            }
        }
        if (!found) {
            Logger::LogWarning("Bundle " + bundleName() + ": \"" + e.path + "\" refers to " +
                               asset + (sub.empty() ? "" : ":" + sub) + ", which " +
                               target->bundleName() + " does not hold as " + wanted.fullName());
        }
        return found;
    };
    // A sub-asset keeps its path unchanged as its name; a main asset "ui/big.png" becomes "big".
    const std::string objectName(e.parent >= 0 ? std::string_view(e.path) : FileStem(e.path));
    std::string error;
    // Set just around Make, because the resolver runs inside it, and cleared on failure too, so
    // that a failed entry does not look like a cycle later.
    st.making = true;
    Object* made = st.type ? AssetDecoder::Make(st.kind, *st.type, std::move(d), objectName, parent,
                                                resolver, error)
                           : nullptr;
    if (!st.type) {
        error = "the type " + e.type + " is unknown to this build";
    }
    st.making = false;
    if (!made) {
        Logger::LogError("Bundle " + bundleName() + ": cannot load \"" + e.path + "\": " + error);
        return nullptr;
    }
    if (auto* a = dynamic_cast<Asset*>(made)) {
        a->bundle_ = self;
        if (Assets::builtinBundle() == this) {
            a->dontUnload = true;
        }
    }
    st.loaded = Handle<Object>(made);
    return made;
}

Object* Bundle::LoadAsset(std::string_view name, const TypeInfo& type) {
    // If the first match fails to load, the next one gets its chance.
    for (size_t i : FindEntries(name, type, false)) {
        if (Object* o = LoadEntry(i)) {
            return o;
        }
    }
    return nullptr;
}

std::vector<Object*> Bundle::LoadAllAssets(const TypeInfo& type) {
    std::vector<Object*> out;
    if (!impl_->data) {
        return out;
    }
    for (size_t i = 0; i < impl_->entries.size(); ++i) {
        const TypeInfo* t = impl_->entries[i].type;
        if (t && t->IsAssignableTo(type)) {
            if (Object* o = LoadEntry(i)) {
                out.push_back(o);
            }
        }
    }
    return out;
}

std::vector<Object*> Bundle::LoadAssetWithSubAssets(std::string_view name, const TypeInfo& type) {
    std::vector<Object*> out;
    // The main asset is found whatever its type, and `type` filters afterwards. So a request can
    // return sub-assets of the wanted type although the main asset itself is of another.
    const std::vector<size_t> mains = FindEntries(name, Object::StaticType(), true);
    if (mains.empty()) {
        return out;
    }
    const size_t main = mains.front();
    for (size_t i = 0; i < impl_->entries.size(); ++i) {
        const bool belongs =
            i == main || impl_->data->index.entries[i].parent == static_cast<int32_t>(main);
        const TypeInfo* t = impl_->entries[i].type;
        if (belongs && t && t->IsAssignableTo(type)) {
            if (Object* o = LoadEntry(i)) {
                out.push_back(o);
            }
        }
    }
    return out;
}

Object* Bundle::LoadAssetAtPath(std::string_view path, const TypeInfo& type) {
    if (!impl_->data) {
        return nullptr;
    }
    for (size_t i = 0; i < impl_->entries.size(); ++i) {
        const bf::Entry& e = impl_->data->index.entries[i];
        const TypeInfo* t = impl_->entries[i].type;
        if (e.parent < 0 && t && t->IsAssignableTo(type) &&
            (e.path == path || Stem(e.path) == path)) {
            // The first match decides: if it fails to load, later entries with the same path are
            // not tried.
            return LoadEntry(i);
        }
    }
    return nullptr;
}

// Collects what the worker has to decode, marks it, and queues the work. An empty list is queued
// as well and completes with no results, still in its turn.
std::shared_ptr<BundleLoadRequest> Bundle::StartLoad(std::vector<size_t> wanted) {
    auto req = std::make_shared<BundleLoadRequest>();
    req->bundle_ = Handle<Bundle>(this);
    auto p = std::make_shared<PendingLoad>();
    req->pending_ = p;
    Impl& impl = *impl_;
    const size_t n = impl.entries.size();
    p->skip.resize(n);
    p->kinds.resize(n);
    for (size_t i = 0; i < n; ++i) {
        // Loaded ones, and those an earlier pending load already decodes, are not decoded.
        p->skip[i] = impl.entries[i].loaded || impl.entries[i].beingDecoded > 0;
        p->kinds[i] = impl.entries[i].kind;
    }
    p->limits.maxTextureSize =
        SystemInfo::maxTextureSize() > 0 ? SystemInfo::maxTextureSize() : 16384;
    p->wanted = wanted;
    // Drops duplicates, as two sub-assets bring in the same parent. With entries 1 and 2 under
    // parent 0, wanting {1, 2} gives the decode list 0, 1, 2, or 1, 2 if 0 is already loaded.
    auto add = [&](size_t i) {
        if (!p->skip[i] &&
            std::find(p->decodeList.begin(), p->decodeList.end(), i) == p->decodeList.end()) {
            p->decodeList.push_back(i);
        }
    };
    for (size_t i : wanted) {
        const int32_t parent = impl.data->index.entries[i].parent;
        if (parent >= 0) {
            add(static_cast<size_t>(parent));
        }
        add(i);
    }
    // Must come before the post: once the task is queued the worker may change decodeList.
    for (size_t i : p->decodeList) {
        ++impl.entries[i].beingDecoded;
        p->counted.push_back(i);
    }
    // Joins `pending` in the same order as the serial queue, which Pump depends on.
    impl.pending.push_back(req);
    const uint64_t serial = impl.serial;
    // Holds the data and the PendingLoad but just a handle to the bundle, so the bundle can be
    // destroyed while the read runs.
    impl.queue->Post([data = impl.data, p, self = Handle<Bundle>(this), serial] {
        DecodeAll(*data, *p);
        {
            // Under the same lock as in DestroyNow, so either the worker sees `cancelled` or
            // DestroyNow sees `workerDone`, and the in-flight bytes are given back once.
            std::lock_guard lock(p->mutex);
            p->workerDone = true;
            if (p->cancelled) {
                Assets::AddInFlight(-p->inFlight);
                p->inFlight = 0;
                p->decoded.clear();
            }
        }
        p->cv.notify_all();
        Runtime::PostToMain([self, serial] {
            if (CurrentSerial() != serial) {
                return;
            }
            if (Bundle* b = self.Get()) {
                b->Pump(nullptr);
            }
        });
    });
    return req;
}

// With A, B and C pending, asking for B waits for its read, completes A and B, and leaves C. With
// null it does not wait and completes as many from the front as are ready.
void Bundle::Pump(const PendingLoad* upTo) {
    if (upTo) {
        // Reads run in request order, so once this one is read all before it are.
        for (const auto& r : impl_->pending) {
            if (r->pending_.get() == upTo) {
                std::unique_lock lock(r->pending_->mutex);
                r->pending_->cv.wait(lock, [&] { return r->pending_->workerDone; });
                break;
            }
        }
    }
    while (!impl_->pending.empty() && !IsDestroyed()) {
        // Holds the request, and with it `p`, after it leaves the queue.
        std::shared_ptr<BundleLoadRequest> req = impl_->pending.front();
        PendingLoad& p = *req->pending_;
        {
            std::lock_guard lock(p.mutex);
            // A load that is not ready holds back those behind it, which keeps completion in
            // request order.
            if (!p.workerDone) {
                return;
            }
        }
        // Taken off before any entry is loaded, so that a nested Pump cannot pick the same request
        // again; for the same reason the outer context is saved and restored.
        impl_->pending.pop_front();
        std::map<size_t, DecodedAsset>* outer = impl_->decodedContext;
        impl_->decodedContext = &p.decoded;
        for (size_t i : p.wanted) {
            if (Object* o = LoadEntry(i)) {
                req->results_.emplace_back(o);
            }
        }
        impl_->decodedContext = outer;
        // Lowered after the entries are loaded, so that they are marked either as loaded or as
        // being decoded throughout.
        for (size_t i : p.counted) {
            --impl_->entries[i].beingDecoded;
        }
        Assets::AddInFlight(-p.inFlight);
        p.inFlight = 0;
        // May still hold results nobody asked for, such as referenced entries that were decoded
        // but not used.
        p.decoded.clear();
        const bool last = &p == upTo;
        req->Finish();
        if (last) {
            return;
        }
    }
}

void Bundle::CompletePending() {
    if (!impl_->pending.empty()) {
        // The queue completes in order, so going through to the last request completes them all.
        Pump(impl_->pending.back()->pending_.get());
    }
}

size_t Bundle::pendingLoads() const {
    return impl_->pending.size();
}

std::shared_ptr<BundleLoadRequest> Bundle::LoadAssetAsync(std::string_view name,
                                                          const TypeInfo& type) {
    std::vector<size_t> found = FindEntries(name, type, false);
    // Just the first match is requested; unlike LoadAsset, there is no fallback to the next one if
    // it fails.
    if (found.size() > 1) {
        found.erase(found.begin() + 1, found.end());
    }
    return StartLoad(std::move(found));
}

std::shared_ptr<BundleLoadRequest> Bundle::LoadAllAssetsAsync(const TypeInfo& type) {
    std::vector<size_t> all;
    for (size_t i = 0; i < impl_->entries.size(); ++i) {
        const TypeInfo* t = impl_->entries[i].type;
        if (t && t->IsAssignableTo(type)) {
            all.push_back(i);
        }
    }
    return StartLoad(std::move(all));
}

std::shared_ptr<BundleLoadRequest> Bundle::LoadAssetWithSubAssetsAsync(std::string_view name,
                                                                       const TypeInfo& type) {
    std::vector<size_t> list;
    const std::vector<size_t> mains = FindEntries(name, Object::StaticType(), true);
    if (!mains.empty()) {
        // Selects by the same rule as LoadAssetWithSubAssets; if the name is not found the request
        // is started with an empty list.
        const size_t main = mains.front();
        for (size_t i = 0; i < impl_->entries.size(); ++i) {
            const bool belongs =
                i == main || impl_->data->index.entries[i].parent == static_cast<int32_t>(main);
            const TypeInfo* t = impl_->entries[i].type;
            if (belongs && t && t->IsAssignableTo(type)) {
                list.push_back(i);
            }
        }
    }
    return StartLoad(std::move(list));
}

void Bundle::Unload(bool unloadAllLoadedObjects) {
    if (IsDestroyed()) {
        return;
    }
    // Done first so that objects from pending loads are in `entries` too and get the same
    // treatment as the rest.
    CompletePending();
    std::vector<Handle<Object>> loaded;
    for (auto& st : impl_->entries) {
        if (st.loaded) {
            loaded.push_back(st.loaded);
        }
    }
    for (const auto& h : loaded) {
        // Looked up again for each one, since an object may have gone when an earlier one was
        // destroyed.
        Object* o = h.Get();
        if (!o) {
            continue;
        }
        if (unloadAllLoadedObjects) {
            Object::DestroyImmediate(o);
        } else if (auto* a = dynamic_cast<Asset*>(o)) {
            a->bundle_.Reset();
        }
    }
    Object::DestroyImmediate(this);
}

void Bundle::DestroyNow() {
    OpenBundles& open = Open();
    // The name may by now be free or belong to another bundle, so the entry is removed if it is
    // this one's.
    if (auto it = open.byName.find(name()); it != open.byName.end() && it->second.Get() == this) {
        open.byName.erase(it);
    }
    // Loads still pending end without results; their reads hold the data, not this object.
    auto pending = std::move(impl_->pending);
    // A moved-from deque is valid but its content is unspecified; clearing makes it surely empty.
    impl_->pending.clear();
    for (auto& req : pending) {
        PendingLoad& p = *req->pending_;
        for (size_t i : p.counted) {
            --impl_->entries[i].beingDecoded;
        }
        {
            std::lock_guard lock(p.mutex);
            // If the read is done, its bytes are given back here. Otherwise the worker still owns
            // the results, and the flag tells it to drop them and give the bytes back itself.
            if (p.workerDone) {
                Assets::AddInFlight(-p.inFlight);
                p.inFlight = 0;
                p.decoded.clear();
            } else {
                p.cancelled = true;
            }
        }
        req->Finish();
    }
    if (Assets::builtinBundle() == this) {
        Assets::MountBuiltinBundle(nullptr);
    }
    // Comes last, as the steps above still use the name and impl_.
    Object::DestroyNow();
}

// The index size as stored plus the entry states. Payload bytes are not included, nor is the
// buffer of a bundle opened from memory.
int64_t Bundle::memorySize() const {
    return impl_->data
               ? impl_->data->indexBytes + static_cast<int64_t>(impl_->entries.size()) *
                                               static_cast<int64_t>(sizeof(Impl::EntryState))
               : 0;
}

}  // namespace engine
