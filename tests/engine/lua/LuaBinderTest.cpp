/*
 * Registers a handful of small C++ types with LuaBinder, then drives them from Lua snippets and
 * compares the resulting globals and collected errors. The set-up binds everything once per test,
 * so each test starts with the same classes in a new fixture. Unless a test sets raise, a failing
 * bound call is reported to errors and yields nothing while the script goes on. That is why Run()
 * still succeeds in the failure cases and the tests look at errors and at nil results instead.
 */
#include "engine/lua/LuaBinder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/lua/LuaValueTypes.h"
#include "tests/engine/lua/LuaTestFixture.h"

namespace engine {
namespace {

using ::testing::HasSubstr;

// Gives the binder one example of each kind of member: overloads, out parameters, defaults,
// fields, accessors, statics and a throwing method.
struct Counter {
    int value = 0;
    std::string label = "counter";
    int hidden = 7;
    // The two statics outlive a test, so tests that depend on their values assign them first.
    static inline int created = 0;
    static inline float scale = 1.5f;

    int Add(int a, int b) { return a + b + value; }
    std::string PickString(const std::string& s) { return "string:" + s; }
    std::string PickNumber(double d) { return "number:" + std::to_string(static_cast<int>(d)); }
    std::string PickTwo(double a, double b) { return "two:" + std::to_string(int(a + b)); }
    // Returns whether it split; out parameters whole and tenths.
    bool Split(double v, int& whole, int& tenths) const {
        whole = static_cast<int>(v);
        // Rounding matters here: 7.3 - 7 is slightly under 0.3 in binary, so plain truncation of
        // the product could give 2 instead of 3.
        tenths = static_cast<int>(std::lround((v - whole) * 10));
        return true;
    }
    std::string Fade(float to, const std::string& how) { return std::to_string(to) + how; }
    int GetHidden() const { return hidden; }
    // Doubling makes the setter visible: writing 4 must read back as 8, which a direct write to
    // the field would not give.
    void SetHidden(int v) { hidden = v * 2; }
    int Twice() const { return value * 2; }
    void Throw() { throw std::runtime_error("boom"); }
    static int Sum(int a, int b) { return a + b; }
    static int Created() { return created; }
};

// Base and Derived return different constants, so a result tells which class's method was reached.
struct Base {
    virtual ~Base() = default;
    int BaseValue() const { return 10; }
};
struct Derived : Base {
    int DerivedValue() const { return 20; }
};

// The gap before 3 shows that scripts get the enumerator's value and not its position.
enum class RenderType { Normal = 0, Additive = 3 };

struct Blob {
    // The embedded zero bytes would cut the payload to one byte if it were handled as a C string.
    LuaBytes Payload() const { return LuaBytes{'a', 0, 'b', 0, 'c'}; }
    size_t Length(const LuaBytes& b) const { return b.size(); }
    std::string_view Huge() const {
        // Only its length is looked at: the push is refused before any byte is read.
        return std::string_view(&dummy, LuaState::kMaxStringLength);
    }
    std::vector<int> Numbers() const { return {4, 5, 6}; }
    // Hands out the shared pointer itself, so Lua writes reach this vector, whereas Numbers()
    // returns a new vector on each call.
    LuaArray<std::string> Names() const { return names; }
    int SumOf(const std::vector<int>& v) const {
        int s = 0;
        for (int x : v)
            s += x;
        return s;
    }
    char dummy = 0;
    LuaArray<std::string> names =
        std::make_shared<std::vector<std::string>>(std::vector<std::string>{"a", "b"});
};

// Kill() only marks the object as destroyed. Its memory stays valid, so a test can go on using the
// Lua value that refers to it.
struct Widget : Object {
    int Ping() const { return 42; }
    void Kill() { MarkDestroyed(); }
};

class LuaBinderTest : public testing::LuaFixture {
protected:
    void SetUp() override {
        LuaFixture::SetUp();
        // The binder is a local that ends with SetUp, while what it registered stays in the state
        // for the test body.
        LuaBinder b(*state);
        // Pick gets three callables under one name and is resolved per call. Fade's defaults cover
        // both of its parameters, so it can be called with none. The property twice has a getter
        // and no setter, which makes it read-only.
        b.BeginClass<Counter>("Counter")
            .Constructor<>()
            .Method("Add", &Counter::Add)
            .Method("Pick", &Counter::PickString, &Counter::PickNumber, &Counter::PickTwo)
            .Method("Split", &Counter::Split)
            .Method("Fade", LuaDefaults(&Counter::Fade, 1.0f, std::string("linear")))
            .Method("Twice", &Counter::Twice)
            .Method("Throw", &Counter::Throw)
            .Method(
                "Triple", +[](Counter& c) { return c.value * 3; })
            .Property("value", &Counter::value)
            .Property("label", &Counter::label)
            .Property("hidden", &Counter::GetHidden, &Counter::SetHidden)
            .Property("twice", &Counter::Twice)
            .StaticMethod("Sum", &Counter::Sum)
            .StaticProperty("scale", &Counter::scale)
            .StaticProperty("created", &Counter::Created)
            .Constant("MAX", 99)
            .EndClass();
        // Scopes nest, so each Begin is closed by its own End in reverse order: first the class,
        // then the module.
        b.BeginModule("GPUParticles")
            .BeginClass<Blob>("Blob")
            .Constructor<>()
            .Method("Payload", &Blob::Payload)
            .Method("Length", &Blob::Length)
            .Method("Huge", &Blob::Huge)
            .Method("Numbers", &Blob::Numbers)
            .Method("Names", &Blob::Names)
            .Method("SumOf", &Blob::SumOf)
            .EndClass()
            .EndModule();
        // The C++ name and the script name are independent: Base is known to Lua as ParticleLayer,
        // with the enumeration as a table inside it.
        b.BeginClass<Base>("ParticleLayer")
            .Constructor<>()
            .Method("BaseValue", &Base::BaseValue)
            .BeginEnum("RenderType")
            .Value("Normal", RenderType::Normal)
            .Value("Additive", RenderType::Additive)
            .EndEnum()
            .EndClass();
        // The dotted name places Derived inside the ParticleLayer table as Child, and the second
        // template argument links it to the methods of Base.
        b.BeginClass<Derived, Base>("ParticleLayer.Child")
            .Constructor<>()
            .Method("DerivedValue", &Derived::DerivedValue)
            .EndClass();
        // There is no constructor, so scripts cannot create a Widget and get one only when C++
        // pushes it.
        b.BeginClass<Widget>("Widget").Method("Ping", &Widget::Ping).EndClass();
        // Stops here on a failed registration, so that later failures are about calls and not
        // about missing bindings. It also means each test begins with an empty error list.
        ASSERT_TRUE(b.ok());
        ASSERT_TRUE(errors.empty());
    }
};

TEST_F(LuaBinderTest, OverloadsChooseByExactTypeAndCount) {
    struct Case {
        const char* call;
        const char* expected;
    };
    const Case cases[] = {
        {"c:Pick('5')", "string:5"},  // a numeric string stays a string
        {"c:Pick(5)", "number:5"},
        {"c:Pick(2, 3)", "two:5"},
    };
    ASSERT_TRUE(Run("c = Counter.New()"));
    for (const Case& tc : cases) {
        ASSERT_TRUE(Run(std::string("r = ") + tc.call)) << tc.call;
        EXPECT_EQ(String("r"), tc.expected) << tc.call;
    }
    ASSERT_TRUE(errors.empty());
    // The failed call returns nothing, so r is overwritten with nil and does not keep the result
    // of the last good case.
    EXPECT_TRUE(Run("r = c:Pick(true)"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0].message, HasSubstr("no overload of 'Counter.Pick' takes (boolean)"));
    EXPECT_EQ(GlobalType("r"), LUA_TNIL);
}

TEST_F(LuaBinderTest, OutParametersFollowTheReturnValue) {
    // The fourth name catches surplus results: the bool and the two out parameters must be exactly
    // three values.
    ASSERT_TRUE(Run("ok, whole, tenths, extra = Counter.New():Split(7.3)"));
    EXPECT_TRUE(Bool("ok"));
    EXPECT_EQ(Number("whole"), 7);
    EXPECT_EQ(Number("tenths"), 3);
    EXPECT_EQ(GlobalType("extra"), LUA_TNIL);
}

TEST_F(LuaBinderTest, TrailingDefaultsFillMissingArguments) {
    ASSERT_TRUE(Run("c = Counter.New(); a = c:Fade(); b = c:Fade(0.5); d = c:Fade(2, 'ease')"));
    // Both sides format the float with std::to_string, so a is 1.000000linear and the comparison
    // does not depend on how Lua prints numbers.
    EXPECT_EQ(String("a"), std::to_string(1.0f) + "linear");
    EXPECT_EQ(String("b"), std::to_string(0.5f) + "linear");
    EXPECT_EQ(String("d"), std::to_string(2.0f) + "ease");
    // The counts leave out self: three script arguments are reported as 3 against a range of 0 to
    // 2.
    EXPECT_TRUE(Run("c:Fade(1, 'x', 3)"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0].message, HasSubstr("'Counter.Fade' takes 0 to 2 argument(s), got 3"));
}

TEST_F(LuaBinderTest, PropertiesReadAndWriteLikeFields) {
    ASSERT_TRUE(Run(R"(
        c = Counter.New()
        c.value = 5
        c.label = "x" .. c.label
        c.hidden = 4
        v, l, h, t = c.value, c.label, c.hidden, c.twice
        missing = c.nothing
    )"));
    EXPECT_EQ(Number("v"), 5);
    EXPECT_EQ(String("l"), "xcounter");
    EXPECT_EQ(Number("h"), 8);  // the setter doubles
    EXPECT_EQ(Number("t"), 10);
    // Reading an unknown name quietly gives nil, as with a plain table. Writing one is an error,
    // as the cases below show.
    EXPECT_EQ(GlobalType("missing"), LUA_TNIL);
    ASSERT_TRUE(errors.empty());

    struct Bad {
        const char* code;
        const char* text;
    };
    // The value is argument #3 because an assignment reaches the binding as object, key and value.
    const Bad bad[] = {
        {"c.twice = 3", "property 'twice' of Counter is read-only"},
        {"c.nothing = 3", "'nothing' is not a field or property of Counter"},
        {"c.value = 'seven'", "bad argument #3 to 'Counter.value' (number expected, got string)"},
    };
    for (const Bad& tc : bad) {
        errors.clear();
        EXPECT_TRUE(Run(tc.code));
        ASSERT_EQ(errors.size(), 1u) << tc.code;
        EXPECT_THAT(errors[0].message, HasSubstr(tc.text));
    }
    // The refused string write must have left the earlier 5 in place.
    ASSERT_TRUE(Run("v = c.value"));
    EXPECT_EQ(Number("v"), 5);
}

TEST_F(LuaBinderTest, StaticsLiveOnTheClassTable) {
    // This test later writes 4 to the static, so the starting value is set again in case the test
    // is repeated in one process.
    Counter::scale = 1.5f;
    ASSERT_TRUE(
        Run("s = Counter.Sum(2, 3); sc = Counter.scale; Counter.scale = 4; m = Counter.MAX"));
    EXPECT_EQ(Number("s"), 5);
    EXPECT_EQ(Number("sc"), 1.5);
    EXPECT_EQ(Counter::scale, 4.0f);
    EXPECT_EQ(Number("m"), 99);
    // Set after registration, so the 12 read by the script proves that the getter runs on access
    // and its result was not stored at binding time.
    Counter::created = 12;
    ASSERT_TRUE(Run("n = Counter.created"));
    EXPECT_EQ(Number("n"), 12);
    EXPECT_TRUE(Run("Counter.created = 1"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0].message, HasSubstr("read-only"));
    EXPECT_EQ(Counter::created, 12);
}

TEST_F(LuaBinderTest, ModulesNestedClassesAndEnumerations) {
    ASSERT_TRUE(Run(R"(
        blob = GPUParticles.Blob.New()
        n, a = ParticleLayer.RenderType.Normal, ParticleLayer.RenderType.Additive
        child = ParticleLayer.Child.New()
        bv, dv = child:BaseValue(), child:DerivedValue()
    )"));
    EXPECT_EQ(GlobalType("blob"), LUA_TUSERDATA);
    EXPECT_EQ(Number("n"), 0);
    EXPECT_EQ(Number("a"), 3);
    EXPECT_EQ(Number("bv"), 10);  // base method reached on a derived object
    EXPECT_EQ(Number("dv"), 20);
}

TEST_F(LuaBinderTest, MembersAddedToABaseLaterReachDerivedClasses) {
    {
        // A second binder reopens the existing class and adds to it. Child was registered earlier,
        // during SetUp, so it can see Late only if its lookup goes through the base and not
        // through a copy made at registration.
        LuaBinder b(*state);
        b.BeginClass<Base>("ParticleLayer")
            .Method(
                "Late", +[](Base&) { return std::string("late"); })
            .EndClass();
        ASSERT_TRUE(b.ok());
    }
    ASSERT_TRUE(Run("r = ParticleLayer.Child.New():Late()"));
    EXPECT_EQ(String("r"), "late");
}

TEST_F(LuaBinderTest, ByteBuffersAreStringsOfTheSameBytes) {
    ASSERT_TRUE(Run("b = GPUParticles.Blob.New(); p = b:Payload(); n = #p; back = b:Length(p)"));
    // The explicit length is needed because building the string from the literal alone would stop
    // at the first zero byte.
    EXPECT_EQ(String("p"), std::string("a\0b\0c", 5));
    EXPECT_EQ(Number("n"), 5);
    EXPECT_EQ(Number("back"), 5);
}

TEST_F(LuaBinderTest, OverlongStringsAreRefused) {
    // The limit is exclusive: a length equal to kMaxStringLength is already too long, and that is
    // exactly the length Huge() claims.
    EXPECT_TRUE(LuaState::StringLengthFits(LuaState::kMaxStringLength - 1));
    EXPECT_FALSE(LuaState::StringLengthFits(LuaState::kMaxStringLength));
    EXPECT_TRUE(Run("h = GPUParticles.Blob.New():Huge()"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0].message, HasSubstr("string length overflow"));
    EXPECT_EQ(GlobalType("h"), LUA_TNIL);
}

TEST_F(LuaBinderTest, ArraysIndexFromZeroAndCheckBounds) {
    // The bound array counts from 0 but ToTable() gives an ordinary Lua table counting from 1, so
    // a[0] and t[1] are both 4. SumOf takes either form: the table gives 1 + 2 + 3 = 6 and the
    // array 4 + 5 + 6 = 15.
    ASSERT_TRUE(Run(R"(
        b = GPUParticles.Blob.New()
        a = b:Numbers()
        first, len, length = a[0], #a, a.Length
        t = a:ToTable()
        tn, t1, t3 = #t, t[1], t[3]
        s1 = b:SumOf({1, 2, 3})
        s2 = b:SumOf(a)
        names = b:Names()
        names[1] = "z"
    )"));
    EXPECT_EQ(Number("first"), 4);
    EXPECT_EQ(Number("len"), 3);
    EXPECT_EQ(Number("length"), 3);
    EXPECT_EQ(Number("tn"), 3);
    EXPECT_EQ(Number("t1"), 4);
    EXPECT_EQ(Number("t3"), 6);
    EXPECT_EQ(Number("s1"), 6);
    EXPECT_EQ(Number("s2"), 15);
    ASSERT_TRUE(errors.empty());

    struct Bad {
        const char* code;
        const char* text;
    };
    // Array errors give the zero-based index and the half-open range, while a bad entry in a Lua
    // table is named by its position from 1, so 'two' is element #2.
    const Bad bad[] = {
        {"x = a[3]", "array index 3 out of range [0, 3)"},
        {"x = a[-1]", "out of range"},
        {"a[5] = 1", "array index 5 out of range [0, 3)"},
        {"a[0] = 'one'", "number expected, got string"},
        {"x = b:SumOf({1, 'two'})", "element #2"},
    };
    for (const Bad& tc : bad) {
        errors.clear();
        EXPECT_TRUE(Run(tc.code)) << tc.code;
        ASSERT_EQ(errors.size(), 1u) << tc.code;
        EXPECT_THAT(errors[0].message, HasSubstr(tc.text)) << tc.code;
    }
    // A shared array is the C++ vector itself.
    Blob* none = nullptr;
    (void)none;
    ASSERT_TRUE(Run("n1 = names[1]"));
    EXPECT_EQ(String("n1"), "z");
}

// The array metamethods are reachable through getmetatable(): a value of another kind, an
// array of another element type or a second finalizer run is an error, never a bad read.
TEST_F(LuaBinderTest, ArrayMetamethodsCheckTheirSelf) {
    // The metatable comes from the int array. The string array is also userdata but has another
    // element type, so it must be refused as self like a number or a table.
    ASSERT_TRUE(Run(R"(
        b = GPUParticles.Blob.New()
        nums = b:Numbers()
        names = b:Names()
        mt = getmetatable(nums)
    )"));
    ASSERT_TRUE(errors.empty());
    struct Case {
        const char* code;
        const char* text;
    };
    const Case cases[] = {
        {"x = mt.__len(5)", "array expected, got number"},
        {"x = mt.__index({}, 0)", "array expected, got table"},
        {"mt.__newindex(nil, 0, 1)", "array expected, got nil"},
        {"x = mt.__index(names, 0)", "array expected, got userdata"},
        {"mt.__newindex(names, 0, 1)", "array expected, got userdata"},
    };
    for (const Case& tc : cases) {
        errors.clear();
        EXPECT_TRUE(Run(tc.code)) << tc.code;
        ASSERT_EQ(errors.size(), 1u) << tc.code;
        EXPECT_THAT(errors[0].message, HasSubstr(tc.text)) << tc.code;
        EXPECT_EQ(GlobalType("x"), LUA_TNIL) << tc.code;
    }
    errors.clear();
    // A finalizer run by hand frees the array once; the collector's run then frees nothing.
    ASSERT_TRUE(Run("mt.__gc(nums); mt.__gc(nums); mt.__gc(7)"));
    EXPECT_TRUE(errors.empty());
    // After the manual finalizer the value is still userdata but no longer counts as an array, so
    // even taking its length is refused.
    EXPECT_TRUE(Run("x = #nums"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0].message, HasSubstr("array expected"));
    // Lua runs a userdata's finalizer in one collection and frees its memory in a later one, so
    // two collections take the value through its whole end of life.
    ASSERT_TRUE(Run("nums = nil; collectgarbage(); collectgarbage()"));
}

TEST_F(LuaBinderTest, ErrorInBoundCallIsReportedOnceWithTraceback) {
    ASSERT_TRUE(Run(R"(
        function inner() local r = Counter.New():Add(1, "x"); return r end
        function outer() local r = inner(); after = true; return r end
        r = outer()
    )"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0].message,
                HasSubstr("bad argument #3 to 'Counter.Add' (number expected, got string)"));
    EXPECT_THAT(errors[0].message, HasSubstr("test:2:"));  // where the script called it
    EXPECT_THAT(errors[0].traceback, HasSubstr("stack traceback:"));
    EXPECT_THAT(errors[0].traceback, HasSubstr("in function 'inner'"));
    EXPECT_TRUE(Bool("after"));  // swallowed: the call returned nothing and the script went on
    EXPECT_EQ(GlobalType("r"), LUA_TNIL);
}

// Single-callable names take the short call path; each check must hold there too, and the
// stack must be balanced on every failure (the fixture counts violations).
TEST_F(LuaBinderTest, SingleCallablePathKeepsEveryCheck) {
    struct Case {
        const char* code;
        const char* error;  // null: no error
    };
    // Type errors number the arguments as Lua passes them, so a method's first script argument is
    // #2, while a static one's is #1. Count errors leave self out: Add(1, 2, 3) is got 3. The
    // 1e300 case is a number but has no int value, so it is refused and not truncated.
    const Case cases[] = {
        {"r = Counter.Sum(2, 3)", nullptr},
        {"r = Counter.Sum(2)", "'Counter.Sum' takes 2 argument(s), got 1"},
        {"r = Counter.Sum(2, 3, 4)", "'Counter.Sum' takes 2 argument(s), got 3"},
        {"r = Counter.Sum('2', 3)",
         "bad argument #1 to 'Counter.Sum' (number expected, got string)"},
        {"r = Counter.Sum(2, nil)", "bad argument #2 to 'Counter.Sum' (number expected, got nil)"},
        {"r = Counter.Sum(2, 1e300)", "bad argument #2 to 'Counter.Sum' (number has no integer"},
        {"r = Counter.New():Add(1, '2')", "bad argument #3 to 'Counter.Add' (number expected"},
        {"r = Counter.New():Add(1, 2, 3)", "'Counter.Add' takes 2 argument(s), got 3"},
        {"r = Counter.New().Add()", "calling 'Counter.Add' on bad self"},
        // A derived instance calling a base method, and a base property read on it.
        {"r = ParticleLayer.Child.New():BaseValue()", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        errors.clear();
        // Each case assigns r, so a number left by an earlier success cannot hide a failing call
        // that returned something.
        ASSERT_TRUE(Run(c.code));
        if (c.error) {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_THAT(errors[0].message, HasSubstr(c.error));
            EXPECT_THAT(errors[0].traceback, HasSubstr("stack traceback:"));
            EXPECT_EQ(GlobalType("r"), LUA_TNIL);
        } else {
            // The message after the check is evaluated only when the check fails, so errors[0] is
            // not touched while the list is empty.
            EXPECT_TRUE(errors.empty()) << errors[0].message;
            EXPECT_EQ(GlobalType("r"), LUA_TNUMBER);
        }
        EXPECT_EQ(state->GetTop(), 0);
    }
}

TEST_F(LuaBinderTest, RaisedErrorReachesTheScriptAndIsNotReportedAgain) {
    // With raise set, a failed bound call becomes a Lua error that pcall can catch. It is still
    // reported, but only once.
    raise = true;
    ASSERT_TRUE(Run("ok, msg = pcall(function() return Counter.New():Add() end)"));
    EXPECT_FALSE(Bool("ok"));
    EXPECT_THAT(String("msg"), HasSubstr("'Counter.Add' takes 2 argument(s), got 0"));
    ASSERT_EQ(errors.size(), 1u);

    errors.clear();
    // The C++ exception is turned into a Lua error at the call boundary and comes back in the
    // result of DoString, so it does not unwind through the interpreter.
    LuaResult r = state->DoString("Counter.New():Throw()");
    EXPECT_TRUE(r.raised());
    EXPECT_THAT(r.error.message, HasSubstr("C++ exception in 'Counter.Throw': boom"));
    EXPECT_EQ(errors.size(), 1u);  // the enclosing protected call saw it was reported
}

TEST_F(LuaBinderTest, CallsWithBadSelfAreReported) {
    // The dot call passes no object, so the number 1 lands in the place of self.
    ASSERT_TRUE(Run("c = Counter.New(); r = c.Add(1, 2)"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0].message, HasSubstr("calling 'Counter.Add' on bad self"));
    errors.clear();
    // Here self is a bound object, but of an unrelated class, so the check must compare classes
    // and not just ask for userdata.
    ASSERT_TRUE(Run("r = Counter.New().Twice(GPUParticles.Blob.New())"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0].message, HasSubstr("Counter expected, got GPUParticles.Blob"));
}

TEST_F(LuaBinderTest, DestroyedObjectTestsMissingAndRejectsCalls) {
    Widget w;
    ASSERT_TRUE(LuaStack<Widget*>::Push(L, &w));
    lua_setglobal(L, "w");
    // Pushing the same pointer again must give the very same Lua value, so that equality and table
    // keys work by object identity.
    ASSERT_TRUE(LuaStack<Widget*>::Push(L, &w));
    lua_setglobal(L, "w2");
    ASSERT_TRUE(
        Run("same = rawequal(w, w2); alive = not IsNull(w); p = w:Ping(); nilnull = IsNull(nil)"));
    EXPECT_TRUE(Bool("same"));
    EXPECT_TRUE(Bool("alive"));
    EXPECT_EQ(Number("p"), 42);
    EXPECT_TRUE(Bool("nilnull"));

    // The Lua value does not turn into nil when its object is destroyed. Scripts have to ask
    // IsNull(), and a method call on it is reported and skipped while the script goes on.
    w.Kill();
    ASSERT_TRUE(Run("gone = IsNull(w); p = w:Ping(); after = true; s = tostring(w)"));
    EXPECT_TRUE(Bool("gone"));
    EXPECT_TRUE(Bool("after"));
    EXPECT_EQ(GlobalType("p"), LUA_TNIL);
    EXPECT_EQ(String("s"), "Widget: null");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0].message, HasSubstr("calling 'Widget.Ping' on a destroyed Widget"));
}

TEST_F(LuaBinderTest, RegistrationConflictsAreReported) {
    ASSERT_TRUE(Run("Taken = 5"));
    LuaBinder b(*state);
    // The module cannot open over a number, but its EndModule still pairs with the failed Begin
    // and adds no error. The extra EndModule after it is the second error.
    b.BeginModule("Taken").EndModule();
    b.EndModule();  // unbalanced
    EXPECT_FALSE(b.ok());
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_THAT(errors[0].message, HasSubstr("Taken is taken by a value that is not a table"));
    EXPECT_THAT(errors[1].message, HasSubstr("EndModule without its Begin"));
}

// Not bound in SetUp, so the test below controls its first registration.
struct Unplaced {
    int v = 0;
};

// A class opened where it cannot be placed is refused without unbalancing the scopes: the
// tables below it stay where they were.
TEST_F(LuaBinderTest, ClassRefusedInsideAnEnumerationKeepsTheScopes) {
    // Compared again after the binder is gone, to show that the refused class left nothing on the
    // Lua stack.
    const int top = lua_gettop(L);
    {
        LuaBinder b(*state);
        b.BeginModule("Outer").BeginEnum("Kind");
        // The refused class still takes its own EndClass. If that closed the enumeration instead,
        // the value A added next would land in the wrong table.
        b.BeginClass<Unplaced>("Unplaced").EndClass();
        b.Value("A", 1).EndEnum();
        // The same class is accepted once the enumeration is closed, so the refusal did not leave
        // it half registered. ok() nevertheless stays false after the earlier error.
        b.BeginClass<Unplaced>("Unplaced").EndClass();
        b.EndModule();
        EXPECT_FALSE(b.ok());
    }
    EXPECT_EQ(lua_gettop(L), top);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0].message, HasSubstr("cannot be placed in an enumeration"));
    ASSERT_TRUE(Run("a = Outer.Kind.A; c = type(Outer.Unplaced); g = type(Unplaced)"));
    EXPECT_EQ(Number("a"), 1);
    EXPECT_EQ(String("c"), "table");
    // A nil global shows that the refused class did not end up in the global table instead.
    EXPECT_EQ(String("g"), "nil");
}

TEST_F(LuaBinderTest, EngineValueTypesCrossAsLibraryTables) {
    ASSERT_TRUE(state->Start());
    {
        LuaBinder b(*state);
        // With no module or class open, the function becomes a global. For (1, 2, 3) it returns
        // (-1, 4, 3), so a changed sign and a doubled field show that the values crossed both
        // ways.
        b.StaticMethod(
            "Flip", +[](const Vector3& v) {
                return Vector3{-v.x, v.y * 2, v.z};
            });
        ASSERT_TRUE(b.ok());
    }
    // The result must carry the library's own Vector3 metatable, so that scripts can use it like a
    // vector they made themselves.
    ASSERT_TRUE(
        Run("v = Flip(Vector3.New(1, 2, 3)); x, y, m = v.x, v.y, getmetatable(v) == Vector3"));
    EXPECT_EQ(Number("x"), -1);
    EXPECT_EQ(Number("y"), 4);
    EXPECT_TRUE(Bool("m"));
    // A plain table is judged by its fields: x is present, so the missing y is the first one to be
    // reported.
    EXPECT_TRUE(Run("v = Flip({x = 1})"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0].message, HasSubstr("field 'y' is not a number"));
}

}  // namespace
}  // namespace engine
