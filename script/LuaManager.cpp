/*
 * Owns the Lua state and ties its life to the scene object. StartInit creates the state, installs
 * error reporting and the chunk loader, opens native modules, registers bindings, and only then
 * runs the main chunk and its main function, which may rely on all of these. Pause and resize
 * events are passed to global script functions while a state exists. ClearLua and Destroy both end
 * in DisposeState and both refuse during a script call; only Destroy first gives the scripts their
 * OnApplicationQuit call.
 */
#include "script/LuaManager.h"

#include <string>

#include "core/base/FileUtils.h"
#include "core/base/QOVLog.h"
#include "core/diag/QOVReporter.h"
#include "engine/app/Logger.h"
#include "engine/lua/EngineBindings.h"
#include "engine/lua/LuaBeatForwarder.h"
#include "engine/lua/LuaNativeModules.h"
#include "script/LuaConst.h"
#include "script/ManualBinder.h"

namespace qov {

namespace {

constexpr const char* kTag = "LuaManager";
constexpr const char* kBanner =
    "=============================== LUA STATUS ===============================";

// The scripts may replace both handlers.
constexpr const char* kDefaultHandlers = R"(
function __G__TRACKBACK_ERROR__(prefix, message, stackTrace)
    print("----------------------------------------")
    print(tostring(prefix) .. tostring(message) .. "\n" .. tostring(stackTrace) .. "\n")
end
function __G__TRACKBACK_CRASH__(path, stackTrace)
    print("----------------------------------------")
    print("CRASH: " .. tostring(path) .. "\n" .. tostring(stackTrace) .. "\n")
end
)";

}  // namespace

void LuaManager::OnCreate() {
    Publish();
}

// Destroy withdraws by itself after disposing the state. The Withdraw here also covers its early
// returns, when there is no state or a script call is running.
void LuaManager::OnDestroy() {
    Destroy();
    Withdraw();
}

void LuaManager::OnPause(bool paused) {
    // The miss is silent because scripts need not define this function.
    if (state_) {
        CallGlobal<void>("OnApplicationPause", {paused}, kMaxCallArgs, true,
                         engine::LuaMiss::Silent);
    }
}

// When OnDestroy follows, its Destroy finds no state, so OnApplicationQuit is not called a second
// time.
void LuaManager::OnQuit() {
    Destroy();
}

void LuaManager::Run() {
    engine::Logger::Log(kBanner);
    engine::Logger::Log(FileUtils::GetLuaStatus());
    engine::Logger::Log(kBanner);
}

// Libraries behind a macro are opened only in builds that define it, so scripts cannot count on
// them; lpeg and the socket core are opened in every build.
void LuaManager::OpenLibs(engine::LuaState& state) {
#if defined(QOV_HAVE_PB)
    state.OpenLibrary(&luaopen_pb);
#endif
#if defined(QOV_HAVE_SPROTO)
    state.OpenLibrary(&luaopen_sproto_core);
#endif
#if defined(QOV_HAVE_PROTOBUF_C)
    state.OpenLibrary(&luaopen_protobuf_c);
#endif
    state.OpenLibrary(&luaopen_lpeg);
    state.OpenLibrary(&luaopen_socket_core);
#if defined(QOV_HAVE_LSQLITE3)
    state.OpenLibrary(&luaopen_lsqlite3);
#endif
}

void LuaManager::OpenCJson(engine::LuaState& state) {
    state.OpenModule("cjson", &luaopen_cjson);
    state.OpenModule("cjson.safe", &luaopen_cjson_safe);
}

void LuaManager::OpenLuaSocket(engine::LuaState& state) {
    state.BeginPreload();
    state.AddPreload("socket.core", &luaopen_socket_core);
    state.AddPreload("mime.core", &luaopen_mime_core);
    state.EndPreload();
}

namespace {
std::vector<LuaManager::BindingsFn>& BindingsList() {
    // Constructed on first use, so SetBindings also works when called during static
    // initialisation.
    static std::vector<LuaManager::BindingsFn> list;
    return list;
}
}  // namespace

// Replaces the whole list. A state that is already bound keeps its bindings; the new list applies
// from the next Bind.
void LuaManager::SetBindings(std::vector<BindingsFn> bindings) {
    BindingsList() = std::move(bindings);
}

// The order matters to binders that build on others: engine types are there before the listed
// bindings run, and ManualBinder sees both.
void LuaManager::Bind(engine::LuaState& state) {
    engine::EngineBindings::Register(state);
    for (BindingsFn bind : BindingsList()) {
        bind(state);
    }
    ManualBinder::Register(state);
}

const engine::LuaStartGlobals& LuaManager::StartGlobals() {
    static const engine::LuaStartGlobals globals{
        {
            {"ENGINE_2022", true},
            {"ENGINE_EDITOR", false},
            {"ENGINE_EDITOR_WIN", false},
            {"ENGINE_EDITOR_OSX", false},
            {"ENGINE_STANDALONE", false},
            {"ENGINE_STANDALONE_WIN", false},
            {"ENGINE_STANDALONE_OSX", false},
            {"ENGINE_IOS", false},
            {"ENGINE_ANDROID", true},
            {"QOV_DEBUG", false},
            {"QOV_BUNDLE", false},
            {"IS_CLIENT", true},
            {"QOV_TEST", false},
            {"QOV_TESTLANG", false},
            {"QOV_TESTAB", false},
            {"QOV_KO_KR_TEST", false},
        },
        kDefaultHandlers,
    };
    return globals;
}

void LuaManager::AddSearchPath(std::string_view dir) {
    loader_.AddSearchPath(dir);
}

void LuaManager::StartInit() {
    if (state_) {
        ClearLua();
        // ClearLua refuses while a script call is running. The old state is then still in place,
        // and the restart is given up rather than replacing a state in use.
        if (state_) {
            return;
        }
    }
    // Script errors reach the scripts' handler from the first state on.
    QOVReporter::Init();
    // Kept in a local until it proves valid, so a failed creation leaves state_ null and the other
    // methods treat the manager as not started.
    auto state = std::make_unique<engine::LuaState>();
    if (!state->valid()) {
        QOVLog::Error(kTag, "Lua state could not be created");
        return;
    }
    state_ = std::move(state);
    entryFailure_.clear();
    state_->SetErrorReporter([](const engine::LuaError& e) { return QOVReporter::ERROR(e); });
    // The callback captures this manager and the host is a raw pointer to the state, so
    // DisposeState has to unset both.
    QOVReporter::SetHost(state_.get(), [this] {
        luaCallHasError = true;
        luaCallTranslateHasError = true;
    });
    // Must be installed before the main chunk runs, since that chunk is found through loader_.
    state_->SetChunkLoader([this](const std::string& name, engine::LuaChunkUse use) {
        return loader_.Load(name, use);
    });
    // Interpreted, so the host's interrupt (a second quit signal) reaches a stuck script.
    state_->SetJitEnabled(false);

    OpenLibs(*state_);
    OpenCJson(*state_);
    if (LuaConst::openLuaSocket) {
        OpenLuaSocket(*state_);
    }
    // Drops anything the library openers left on the Lua stack.
    state_->SetTop(0);
    // Registration allocates in the state: it runs protected like any other call.
    state_->Protect([this] { Bind(*state_); });

    // Added on each start because DisposeState clears the loader. The order sets priority:
    // "src/main.lua" is tried before "src/base/main.lua".
    AddSearchPath("src/");
    AddSearchPath("src/base/");

    state_->Start(StartGlobals());
    engine::SceneObject* owner = sceneObject();
    // A forwarder already on the object is reused, so that the state is not driven by two of them.
    // Without an owner there is none, and the scripts still start.
    engine::LuaBeatForwarder* looper =
        owner ? owner->GetComponent<engine::LuaBeatForwarder>() : nullptr;
    if (!looper && owner) {
        looper = owner->AddComponent<engine::LuaBeatForwarder>();
    }
    if (looper) {
        looper->Attach(state_.get());
        looper_ = engine::Handle<engine::LuaBeatForwarder>(looper);
    }

    // An error in the entry chunk is reported and main() still runs.
    engine::LuaChunkResult entry = state_->RunChunk("main");
    // The entry chunk runs script code, so the state is tested again before it is used.
    if (!state_) {
        return;
    }
    // Keeps a non-empty text for a failed load, even when the error has no message, so an empty
    // entryFailure_ means that no load failure was recorded.
    if (!entry.loaded) {
        entryFailure_ =
            entry.error.message.empty() ? "entry chunk main did not load" : entry.error.message;
    }
    engine::LuaRef main = state_->GetFunction("main", true);
    if (!main.empty()) {
        state_->Call(main);
    }
}

void LuaManager::DisposeState() {
    // The forwarder was attached to the raw state pointer, so it is destroyed at once, before the
    // state goes away.
    if (engine::LuaBeatForwarder* looper = looper_.Get()) {
        engine::Object::DestroyImmediate(looper);
    }
    looper_ = {};
    if (state_) {
        state_->Dispose();
        state_.reset();
        QOVReporter::SetHost(nullptr, {});
    }
    // Runs even without a state, so search paths and the last chunk's buffer never carry over into
    // the next start.
    loader_.Clear();
}

// Used for a restart: it resets the per-state records as well, but does not call OnApplicationQuit
// and does not withdraw the manager.
void LuaManager::ClearLua() {
    if (state_ && state_->inCall()) {
        // Closing the state under a running script would free the stack it runs on.
        QOVLog::Error(kTag, "ClearLua refused while a script call is running");
        return;
    }
    DisposeState();
    entryFailure_.clear();
    // Error counts are kept per instance ID and start from zero with the next state.
    instanceID2ErrorTimes.clear();
    // The references belonged to the disposed state: dropping them touches nothing.
    qovLuaTables.clear();
}

void LuaManager::Destroy() {
    if (!state_) {
        return;
    }
    if (state_->inCall()) {
        QOVLog::Error(kTag, "Destroy refused while a script call is running");
        return;
    }
    // Has to come before DisposeState, while the scripts can still run their quit code.
    CallGlobal<void>("OnApplicationQuit", {}, kMaxCallArgs, false, engine::LuaMiss::Silent);
    DisposeState();
    Withdraw();
}

engine::LuaBeatForwarder* LuaManager::GetLuaLooper() const {
    return looper_.Get();
}

// Unlike the engine events above, a missing function is logged here.
bool LuaManager::CallFunction(std::string_view name, const LuaArgs& args) {
    return CallGlobal<void>(name, args, kMaxCallArgs, true, engine::LuaMiss::Log).ok();
}

void LuaManager::OnScreenResize(int deltaW, int deltaH) {
    if (state_) {
        CallGlobal<void>("OnScreenResize", {deltaW, deltaH}, kMaxCallArgs, true,
                         engine::LuaMiss::Silent);
    }
}

void LuaManager::LuaGC() {
    if (state_) {
        state_->FullGC();
    }
}

void LuaManager::RefreshDelegateMap() {
    if (state_) {
        state_->RefreshDelegates();
    }
}

// An ID without a record counts as 0, and looking it up does not add one.
int LuaManager::GetErrorTimes(int instanceID) const {
    auto it = instanceID2ErrorTimes.find(instanceID);
    return it == instanceID2ErrorTimes.end() ? 0 : it->second;
}

}  // namespace qov
