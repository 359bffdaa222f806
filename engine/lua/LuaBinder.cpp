/*
 * Builds modules, enumerations and classes inside a Lua state and supplies the metamethods that
 * serve them. The binder keeps a list of open scopes in step with tables on the Lua stack, and the
 * innermost table is on top when something is added. Each class copies its parent's instance
 * members when it is opened, and later additions are propagated down, so an instance lookup needs
 * one raw access. Static members are instead found by climbing the class tables. Records belong to
 * the state, while closures and tables hold raw pointers to them.
 */
#include "engine/lua/LuaBinder.h"

#include <cstdio>
#include <string>

#include "engine/lua/LuaCall.h"

namespace engine {

namespace detail {

namespace {

// Marks closures made by the binder (second upvalue), so a later registration of the same
// name can find the record and add overloads.
const char kRecordSentinel = 0;

// Returns the record behind a closure made by PushClosure, or null for any other value. Upvalue 1
// is read as a record only after upvalue 2 matches the sentinel's address.
LuaFunctionRecord* RecordOf(lua_State* L, int idx) {
    if (!lua_iscfunction(L, idx))
        return nullptr;
    LuaFunctionRecord* rec = nullptr;
    // lua_getupvalue pushes nothing when the upvalue does not exist, so each pop belongs to a
    // successful call.
    if (lua_getupvalue(L, idx, 2)) {
        bool ours = lua_touserdata(L, -1) == &kRecordSentinel;
        lua_pop(L, 1);
        if (ours && lua_getupvalue(L, idx, 1)) {
            rec = static_cast<LuaFunctionRecord*>(lua_touserdata(L, -1));
            lua_pop(L, 1);
        }
    }
    return rec;
}

// The closure does not own the record, which has to outlive it. A record without its own thunk
// uses the general FunctionThunk.
void PushClosure(lua_State* L, LuaFunctionRecord* rec) {
    lua_pushlightuserdata(L, rec);
    lua_pushlightuserdata(L, const_cast<char*>(&kRecordSentinel));
    lua_pushcclosure(L, rec->thunk ? rec->thunk : &FunctionThunk, 2);
}

// Resolves `self` at index 1 for a property record; null with the reason in `failure`.
void* PropertySelf(lua_State* L, const LuaPropertyRecord* rec, LuaConversion& failure) {
    const LuaObjectBox* box = ToBox(L, 1);
    // The quick test comes first. The slower checks run only when it gives null, and they tell a
    // value of the wrong class from an object that no longer exists.
    if (void* self = ExactSelf(box, rec->cls)) [[likely]] {
        return self;
    }
    if (!box || !box->cls->DerivesFrom(rec->cls)) {
        failure = LuaConversion::Fail("'" + rec->name + "' read on bad self");
        return nullptr;
    }
    void* self = BoxPointer(box, rec->cls);
    if (!self)
        failure = LuaConversion::Fail("'" + rec->name + "' used on a destroyed " + box->cls->name);
    return self;
}

int InstanceIndexImpl(lua_State* L, LuaConversion& failure) {
    // One table holds methods (functions) and properties (lightuserdata records); the key
    // on top is replaced by what it names.
    lua_rawget(L, lua_upvalueindex(1));
    // lua_touserdata gives null for functions and for nil, so a method is returned as it is and an
    // unknown name reads as nil. Only a property record goes on to its getter.
    auto* rec = static_cast<const LuaPropertyRecord*>(lua_touserdata(L, -1));
    if (!rec)
        return 1;
    void* self = PropertySelf(L, rec, failure);
    if (!self)
        return kLuaFailed;
    return rec->getter->Invoke(L, self, 3, 0, failure);
}

// __index of objects and class tables: what the key names, or a reported failure.
template <int (*Impl)(lua_State*, LuaConversion&)>
int Index(lua_State* L) {
    const int top = 2;  // (object or class table, key)
    LuaConversion failure;
    int n = Impl(L, failure);
    // The implementations return a count of results, or a negative number with the reason in
    // `failure`.
    if (n >= 0)
        return n;
    return FailedCall(L, top, failure);
}

// Upvalue 1 is the setters table and upvalue 2 the getters table. The key is copied before each
// lookup because rawget replaces it, and the original is still needed for the message.
int InstanceNewIndexImpl(lua_State* L, LuaConversion& failure) {
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (!lua_islightuserdata(L, -1)) {
        lua_pop(L, 1);
        // No setter was found. If the getters table knows the name, the property exists but is
        // read-only; otherwise the class has no such property.
        lua_pushvalue(L, 2);
        lua_rawget(L, lua_upvalueindex(2));
        bool readOnly = lua_islightuserdata(L, -1);
        lua_pop(L, 1);
        const char* key = lua_tostring(L, 2);
        // lua_tostring gives null for a key that is neither string nor number, and the type name
        // is shown instead.
        std::string k = key ? key : luaL_typename(L, 2);
        const char* cls = "object";
        if (const LuaObjectBox* box = ToBox(L, 1))
            cls = box->cls->name.c_str();
        failure =
            LuaConversion::Fail(readOnly ? "property '" + k + "' of " + cls + " is read-only"
                                         : "'" + k + "' is not a field or property of " + cls);
        return kLuaFailed;
    }
    auto* rec = static_cast<const LuaPropertyRecord*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    void* self = PropertySelf(L, rec, failure);
    if (!self)
        return kLuaFailed;
    int n = rec->setter->Invoke(L, self, 3, 1, failure);
    return n < 0 ? n : 0;
}

// __newindex of objects and class tables: the write leaves nothing behind, a failure is
// reported.
template <int (*Impl)(lua_State*, LuaConversion&)>
int NewIndex(lua_State* L) {
    int top = lua_gettop(L);
    LuaConversion failure;
    int n = Impl(L, failure);
    if (n >= 0) {
        lua_settop(L, top);
        return 0;
    }
    return FailedCall(L, top, failure);
}

// Runs when the key is absent from the class table itself. Upvalue 1 holds the static properties
// and upvalue 2 the parent's class table, or nil for a root class.
int StaticIndexImpl(lua_State* L, LuaConversion& failure) {
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (lua_islightuserdata(L, -1)) {
        auto* rec = static_cast<const LuaPropertyRecord*>(lua_touserdata(L, -1));
        lua_pop(L, 1);
        // Static getters have no object, so self is null.
        return rec->getter->Invoke(L, nullptr, 3, 0, failure);
    }
    lua_pop(L, 1);
    // Statics of base classes are reachable through the derived class table.
    if (lua_istable(L, lua_upvalueindex(2))) {
        lua_pushvalue(L, 2);
        // This is not a raw access: it triggers the parent's own __index, which climbs one class
        // further. With C deriving from B and B from A, a static of A read through C is found by
        // way of B. A root class ends the climb with nil.
        lua_gettable(L, lua_upvalueindex(2));
        return 1;
    }
    lua_pushnil(L);
    return 1;
}

int StaticNewIndexImpl(lua_State* L, LuaConversion& failure) {
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (lua_islightuserdata(L, -1)) {
        auto* rec = static_cast<const LuaPropertyRecord*>(lua_touserdata(L, -1));
        lua_pop(L, 1);
        // The static setters table lists read-only properties too, so that a write is refused
        // here. Otherwise the raw write below would store a field that hides the getter.
        if (!rec->setter) {
            failure = LuaConversion::Fail("property '" + rec->name + "' is read-only");
            return kLuaFailed;
        }
        int n = rec->setter->Invoke(L, nullptr, 3, 1, failure);
        return n < 0 ? n : 0;
    }
    lua_pop(L, 1);
    // Scripts may add their own fields to class tables.
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    // A normal assignment would call __newindex again without end, so the write is raw.
    lua_rawset(L, 1);
    return 0;
}

// Finalizer of object boxes. It destroys the box by hand, since Lua only frees the memory, and
// then clears the magic number to mark the block as dead.
int ObjectGc(lua_State* L) {
    LuaObjectBox* box = ToBox(L, 1);
    if (!box)
        return 0;
    LuaState* s = LuaState::From(L);
    if (s)
        s->EnterCall();
    box->~LuaObjectBox();
    box->magic = 0;
    if (s)
        s->LeaveCall();
    return 0;
}

// Prints the class name followed by the instance ID for engine objects, "null" if the object is
// gone, or the address for other types.
int ObjectToString(lua_State* L) {
    const LuaObjectBox* box = ToBox(L, 1);
    if (!box) {
        lua_pushliteral(L, "object");
        return 1;
    }
    char buf[64];
    if (box->cls->engineObject) {
        const Object* o = box->handle.Get();
        if (o) {
            std::snprintf(buf, sizeof buf, ": %d", o->GetInstanceID());
        } else {
            std::snprintf(buf, sizeof buf, ": null");
        }
    } else {
        std::snprintf(buf, sizeof buf, ": %p", box->raw);
    }
    lua_pushstring(L, box->cls->name.c_str());
    lua_pushstring(L, buf);
    lua_concat(L, 2);
    return 1;
}

// Two separate boxes are equal when they refer to the same object. Two engine boxes whose objects
// are both gone also compare equal, since both handles give null. An engine object never equals
// one of another kind.
int ObjectEq(lua_State* L) {
    const LuaObjectBox* a = ToBox(L, 1);
    const LuaObjectBox* b = ToBox(L, 2);
    bool eq = false;
    if (a && b && a->cls->engineObject == b->cls->engineObject) {
        eq = a->cls->engineObject ? a->handle.Get() == b->handle.Get() : a->raw == b->raw;
    }
    lua_pushboolean(L, eq ? 1 : 0);
    return 1;
}

// Adds all entries of one registry table to another, overwriting equal keys.
void CopyTable(lua_State* L, int fromRef, int toRef) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, toRef);
    lua_rawgeti(L, LUA_REGISTRYINDEX, fromRef);
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        // The stack is target, source, key, value. Copying the key under the value lets rawset
        // consume one key while the other stays for lua_next, and puts the target at -5.
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, -5);
    }
    lua_pop(L, 2);
}

int NewRefTable(lua_State* L) {
    lua_newtable(L);
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

// Points the instance metatable's __index at the methods table, or at the property-aware
// lookup once the class (or a base) has properties.
void SetIndex(lua_State* L, const LuaClassInfo* info) {
    // Without properties, Lua indexes the methods table directly and no C function is called. The
    // closure is needed once that table may hold property records, which must be run rather than
    // returned.
    lua_rawgeti(L, LUA_REGISTRYINDEX, info->metatableRef);
    lua_pushliteral(L, "__index");
    if (info->hasProperties) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, info->methodsRef);
        lua_pushcclosure(L, &Index<&InstanceIndexImpl>, 1);
    } else {
        lua_rawgeti(L, LUA_REGISTRYINDEX, info->methodsRef);
    }
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

// Each descendant has its own metatable, so the switch has to be made in each one. Classes opened
// later take the flag from their parent.
void MarkProperties(lua_State* L, LuaClassInfo* info) {
    if (!info->hasProperties) {
        info->hasProperties = true;
        SetIndex(L, info);
    }
    for (LuaClassInfo* c : info->children)
        MarkProperties(L, c);
}

// Sets table[name] = value (at valueIdx) in every descendant that does not define `name`.
void Propagate(lua_State* L, const LuaClassInfo* info, int LuaClassInfo::*table, const char* name,
               int valueIdx) {
    // A class that defines the name itself ends the walk on its branch, because its own
    // descendants inherit that definition. If B derives from A, C from B, and B owns "f", adding
    // "f" to A changes neither B nor C. valueIdx must be an absolute index, as the pushes below
    // would shift a relative one.
    for (LuaClassInfo* c : info->children) {
        if (c->ownKeys.count(name))
            continue;
        lua_rawgeti(L, LUA_REGISTRYINDEX, c->*table);
        lua_pushstring(L, name);
        lua_pushvalue(L, valueIdx);
        lua_rawset(L, -3);
        lua_pop(L, 1);
        Propagate(L, c, table, name, valueIdx);
    }
}

}  // namespace

}  // namespace detail

// The stack height is saved before the globals table is pushed as the root scope, so the
// destructor can remove everything the binder left.
LuaBinder::LuaBinder(LuaState& state) : state_(state), L_(state.L()), top_(lua_gettop(state.L())) {
    lua_pushvalue(L_, LUA_GLOBALSINDEX);
    scopes_.push_back({kRootScope, "", nullptr});
}

LuaBinder::~LuaBinder() {
    // More than the root scope means that some Begin was not closed. The stack is restored in
    // either case.
    if (scopes_.size() != 1)
        Fail("unbalanced Begin/End at " + scopes_.back().path);
    lua_settop(L_, top_);
}

// Reports the problem and lets registration go on. The binder's ok_ flag is cleared here, so one
// failure marks the whole run.
void LuaBinder::Fail(const std::string& message) {
    ok_ = false;
    state_.Report(LuaCall::MakeError(L_, "Lua registration failed: " + message));
}

bool LuaBinder::Expect(ScopeKind kind, const char* what) {
    if (scopes_.back().kind == kind)
        return true;
    Fail(std::string(what) + " is out of place");
    return false;
}

bool LuaBinder::ExpectTable(const char* what) {
    if (scopes_.back().kind != kEnumScope)
        return true;
    Fail(std::string(what) + " cannot be placed in an enumeration");
    return false;
}

// Inside scope "A" the name "B" becomes "A.B". In the root scope it stays "B".
std::string LuaBinder::QualifiedName(const std::string& name) const {
    const std::string& path = scopes_.back().path;
    return path.empty() ? name : path + "." + name;
}

// Opens the named table inside the one on top, creating it if the name is free. One table is left
// on the stack in every case, which the scope bookkeeping depends on.
bool LuaBinder::PushSubTable(const char* name) {
    lua_pushstring(L_, name);
    lua_rawget(L_, -2);
    if (lua_istable(L_, -1))
        return true;
    bool free = lua_isnil(L_, -1);
    lua_pop(L_, 1);
    // If the name holds another kind of value, this new table stays detached, so the existing
    // value is not overwritten.
    lua_newtable(L_);
    if (!free) {
        Fail(QualifiedName(name) + " is taken by a value that is not a table");
        return false;
    }
    lua_pushstring(L_, name);
    lua_pushvalue(L_, -2);
    // The stack is parent, new table, name, new table, which puts the parent at -4.
    lua_rawset(L_, -4);
    return true;
}

void LuaBinder::OpenTableScope(const char* name, ScopeKind kind) {
    std::string path = QualifiedName(name);
    if (!ExpectTable(name)) {
        // An enumeration gets no nested table, but the scope still needs one of its own for
        // CloseScope to pop.
        lua_newtable(L_);
    } else {
        PushSubTable(name);
    }
    scopes_.push_back({kind, path, nullptr});
}

LuaBinder& LuaBinder::BeginModule(const char* name) {
    OpenTableScope(name, kModuleScope);
    return *this;
}

LuaBinder& LuaBinder::EndModule() {
    CloseScope(kModuleScope, "EndModule");
    return *this;
}

LuaBinder& LuaBinder::BeginEnum(const char* name) {
    OpenTableScope(name, kEnumScope);
    return *this;
}

LuaBinder& LuaBinder::EndEnum() {
    CloseScope(kEnumScope, "EndEnum");
    return *this;
}

// On a mismatch nothing is popped, so the open scope and its tables stay in step. The root scope
// cannot be closed this way.
void LuaBinder::CloseScope(ScopeKind kind, const char* what) {
    if (scopes_.size() <= 1 || scopes_.back().kind != kind) {
        Fail(std::string(what) + " without its Begin");
        return;
    }
    // Removes the scope's table and the outer tables opened for a dotted class name. A class given
    // as "A.B.C" has an extra of 2, so three tables go.
    lua_settop(L_, lua_gettop(L_) - 1 - scopes_.back().extra);
    scopes_.pop_back();
}

// Opens a class scope, creating the class on first use of its C++ type. The scope is pushed even
// on failure, with a null class, so that the matching close still works. `fresh` becomes true only
// for a newly created class.
LuaClassInfo* LuaBinder::OpenClass(const char* dotted, std::type_index type, LuaClassInfo* parent,
                                   bool engineObject, bool* fresh) {
    *fresh = false;
    std::string full = dotted;
    int extra = 0;
    bool placeable = ExpectTable(dotted);
    // "Outer.Inner": step into the outer tables first.
    size_t start = 0;
    std::string last = full;
    // For "A.B.C" the loop opens A and then B, counts 2 in extra, and leaves "C" in last.
    for (size_t dot; placeable && (dot = full.find('.', start)) != std::string::npos;
         start = dot + 1) {
        std::string seg = full.substr(start, dot - start);
        PushSubTable(seg.c_str());
        ++extra;
        last = full.substr(dot + 1);
    }
    std::string qualified = QualifiedName(full);
    LuaClassInfo* info = state_.FindClass(type);
    if (info) {
        // The type is already registered, so its existing class table and name are used whatever
        // name was passed this time.
        lua_rawgeti(L_, LUA_REGISTRYINDEX, info->classTableRef);
        scopes_.push_back({kClassScope, info->name, info, extra});
        return info;
    }
    if (!placeable || !PushSubTable(last.c_str())) {
        // The scope's close pops one table: give it a stand-in so nothing below is popped.
        if (!placeable)
            lua_newtable(L_);
        scopes_.push_back({kClassScope, qualified, nullptr, extra});
        return nullptr;
    }
    // Kept as an absolute index, because many values are pushed above the table from here on.
    int classTable = lua_gettop(L_);
    auto owned = std::make_unique<LuaClassInfo>();
    info = owned.get();
    info->name = qualified;
    info->type = type;
    info->parent = parent;
    info->engineObject = engineObject;
    info->hasProperties = parent && parent->hasProperties;
    info->methodsRef = detail::NewRefTable(L_);
    info->gettersRef = detail::NewRefTable(L_);
    info->settersRef = detail::NewRefTable(L_);
    info->staticGettersRef = detail::NewRefTable(L_);
    info->staticSettersRef = detail::NewRefTable(L_);
    if (parent) {
        // Copies what the parent has so far. Joining its children list is what lets Propagate
        // deliver members added to the parent later.
        detail::CopyTable(L_, parent->methodsRef, info->methodsRef);
        detail::CopyTable(L_, parent->gettersRef, info->gettersRef);
        detail::CopyTable(L_, parent->settersRef, info->settersRef);
        parent->children.push_back(info);
    }
    lua_pushvalue(L_, classTable);
    info->classTableRef = luaL_ref(L_, LUA_REGISTRYINDEX);

    // Class table: statics (and base statics) through its metatable.
    lua_createtable(L_, 0, 2);
    lua_pushliteral(L_, "__index");
    // These two upvalues are read by position in StaticIndexImpl. The nil pushed for a root class
    // fills the second place and stops the climb.
    lua_rawgeti(L_, LUA_REGISTRYINDEX, info->staticGettersRef);
    if (parent) {
        lua_rawgeti(L_, LUA_REGISTRYINDEX, parent->classTableRef);
    } else {
        lua_pushnil(L_);
    }
    lua_pushcclosure(L_, &detail::Index<&detail::StaticIndexImpl>, 2);
    lua_rawset(L_, -3);
    lua_pushliteral(L_, "__newindex");
    lua_rawgeti(L_, LUA_REGISTRYINDEX, info->staticSettersRef);
    lua_pushcclosure(L_, &detail::NewIndex<&detail::StaticNewIndexImpl>, 1);
    lua_rawset(L_, -3);
    lua_setmetatable(L_, classTable);

    // Instance metatable.
    lua_createtable(L_, 0, 6);
    lua_pushliteral(L_, "__newindex");
    // The order matters: InstanceNewIndexImpl expects the setters first and the getters second.
    // __index is not set here but by SetIndex, which needs the finished metatable reference.
    lua_rawgeti(L_, LUA_REGISTRYINDEX, info->settersRef);
    lua_rawgeti(L_, LUA_REGISTRYINDEX, info->gettersRef);
    lua_pushcclosure(L_, &detail::NewIndex<&detail::InstanceNewIndexImpl>, 2);
    lua_rawset(L_, -3);
    lua_pushliteral(L_, "__gc");
    lua_pushcfunction(L_, &detail::ObjectGc);
    lua_rawset(L_, -3);
    lua_pushliteral(L_, "__tostring");
    lua_pushcfunction(L_, &detail::ObjectToString);
    lua_rawset(L_, -3);
    lua_pushliteral(L_, "__eq");
    lua_pushcfunction(L_, &detail::ObjectEq);
    lua_rawset(L_, -3);
    lua_pushliteral(L_, "__name");
    lua_pushstring(L_, qualified.c_str());
    lua_rawset(L_, -3);
    info->metatableRef = luaL_ref(L_, LUA_REGISTRYINDEX);

    // Ownership passes to the state, while `info` still points at the same object.
    state_.AddClass(type, std::move(owned));
    detail::SetIndex(L_, info);
    scopes_.push_back({kClassScope, qualified, info, extra});
    *fresh = true;
    return info;
}

namespace {
// Adds `rec`'s callables to `existing`, which then needs the overload-choosing call path.
void MergeInto(detail::LuaFunctionRecord* existing, detail::LuaFunctionRecord* rec) {
    for (auto& o : rec->overloads) {
        // The overload's name pointer referred to `rec`, which its caller destroys after the
        // merge, so it is redirected to the record that stays.
        o->name = &existing->name;
        existing->overloads.push_back(std::move(o));
    }
    existing->thunk = &detail::FunctionThunk;
}
}  // namespace

void LuaBinder::AddFunction(const char* name, std::unique_ptr<detail::LuaFunctionRecord> rec) {
    // A second registration of the same name adds overloads to the first.
    lua_pushstring(L_, name);
    // A raw read sees only this table. A function inherited through a base class table is
    // therefore hidden by the new one, not extended.
    lua_rawget(L_, -2);
    detail::LuaFunctionRecord* existing = detail::RecordOf(L_, -1);
    lua_pop(L_, 1);
    detail::LuaFunctionRecord* target = rec.get();
    // A record with a class belongs to a method and is not merged with. The new function replaces
    // it under this name.
    if (existing && !existing->cls) {
        MergeInto(existing, rec.get());
        target = existing;
    } else {
        state_.AddRecord(std::move(rec));
    }
    lua_pushstring(L_, name);
    // A new closure is needed even after a merge: the old one was created with the earlier thunk,
    // and a closure's C function cannot be changed.
    detail::PushClosure(L_, target);
    lua_rawset(L_, -3);
}

// Adds a method to a class, or an overload to a method the class already owns, and then updates
// the descendants.
void LuaBinder::AddMethod(LuaClassInfo* cls, const char* name,
                          std::unique_ptr<detail::LuaFunctionRecord> rec) {
    int top = lua_gettop(L_);
    lua_rawgeti(L_, LUA_REGISTRYINDEX, cls->methodsRef);
    detail::LuaFunctionRecord* target = rec.get();
    bool merged = false;
    // The methods table also holds copies from the base class. Asking ownKeys first makes a
    // derived method override such a copy, where merging would change the base class's own record.
    if (cls->ownKeys.count(name)) {
        lua_getfield(L_, -1, name);
        detail::LuaFunctionRecord* existing = detail::RecordOf(L_, -1);
        lua_pop(L_, 1);
        if (existing && existing->cls == cls) {
            MergeInto(existing, rec.get());
            target = existing;
            merged = true;
        }
    }
    if (!merged)
        state_.AddRecord(std::move(rec));
    lua_pushstring(L_, name);
    detail::PushClosure(L_, target);
    int fn = lua_gettop(L_);
    // Name and function are duplicated for the write, so that the function stays at index fn for
    // Propagate.
    lua_pushvalue(L_, -2);
    lua_pushvalue(L_, fn);
    lua_rawset(L_, -5);
    cls->ownKeys.insert(name);
    // Descendants need this after a merge as well, since they still hold the closure with the
    // earlier thunk.
    detail::Propagate(L_, cls, &LuaClassInfo::methodsRef, name, fn);
    lua_settop(L_, top);
}

// Enters one record in the getters, setters and methods tables of the class and its descendants.
// Reads use the methods table; the other two serve writes and their error messages.
void LuaBinder::AddProperty(LuaClassInfo* cls, const char* name,
                            std::unique_ptr<detail::LuaPropertyRecord> rec) {
    int top = lua_gettop(L_);
    // The pointer and the writable flag are taken before the record is moved into the state.
    detail::LuaPropertyRecord* raw = rec.get();
    bool writable = rec->setter != nullptr;
    state_.AddRecord(std::move(rec));
    cls->ownKeys.insert(name);
    lua_pushlightuserdata(L_, raw);
    int value = lua_gettop(L_);
    lua_rawgeti(L_, LUA_REGISTRYINDEX, cls->gettersRef);
    lua_pushstring(L_, name);
    lua_pushvalue(L_, value);
    lua_rawset(L_, -3);
    detail::Propagate(L_, cls, &LuaClassInfo::gettersRef, name, value);
    lua_rawgeti(L_, LUA_REGISTRYINDEX, cls->settersRef);
    lua_pushstring(L_, name);
    if (writable) {
        lua_pushvalue(L_, value);
    } else {
        // Nil removes a setter copied from the base class, so a read-only property can hide a
        // writable one of the same name.
        lua_pushnil(L_);
    }
    lua_rawset(L_, -3);
    if (writable) {
        detail::Propagate(L_, cls, &LuaClassInfo::settersRef, name, value);
    } else {
        // The missing setter is propagated too, or descendants would keep the base class's setter.
        lua_pushnil(L_);
        detail::Propagate(L_, cls, &LuaClassInfo::settersRef, name, lua_gettop(L_));
    }
    // Instance lookups find properties in the methods table (one lookup per access).
    lua_rawgeti(L_, LUA_REGISTRYINDEX, cls->methodsRef);
    lua_pushstring(L_, name);
    lua_pushvalue(L_, value);
    lua_rawset(L_, -3);
    detail::Propagate(L_, cls, &LuaClassInfo::methodsRef, name, value);
    // From here on the __index of these classes must run getters instead of returning the stored
    // record.
    detail::MarkProperties(L_, cls);
    lua_settop(L_, top);
}

// Registers a property of the class table itself. Descendants get no copy, because their static
// reads climb to this class.
void LuaBinder::AddStaticProperty(const char* name,
                                  std::unique_ptr<detail::LuaPropertyRecord> rec) {
    LuaClassInfo* cls = scopes_.back().cls;
    if (scopes_.back().kind != kClassScope || !cls) {
        Fail(rec->name + ": static properties belong to a class");
        return;
    }
    int top = lua_gettop(L_);
    detail::LuaPropertyRecord* raw = rec.get();
    state_.AddRecord(std::move(rec));
    lua_rawgeti(L_, LUA_REGISTRYINDEX, cls->staticGettersRef);
    lua_pushstring(L_, name);
    lua_pushlightuserdata(L_, raw);
    lua_rawset(L_, -3);
    // The record is stored here even without a setter, which is how StaticNewIndexImpl recognizes
    // a read-only property.
    lua_rawgeti(L_, LUA_REGISTRYINDEX, cls->staticSettersRef);
    lua_pushstring(L_, name);
    lua_pushlightuserdata(L_, raw);
    lua_rawset(L_, -3);
    // The class table must not hold the name itself, or the lookup never reaches the getter.
    lua_rawgeti(L_, LUA_REGISTRYINDEX, cls->classTableRef);
    lua_pushstring(L_, name);
    lua_pushnil(L_);
    lua_rawset(L_, -3);
    lua_settop(L_, top);
}

}  // namespace engine
