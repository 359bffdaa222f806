/*
 * Exercises the reference counting and pooling of AbstractLoader through FakeLoader, whose results
 * the test supplies. An immediate loader finishes inside Start with what FakeLoader::produce
 * returns; a background one stays in flight until the test calls Finish. Get takes one reference
 * on a key made of url and type, AddLoaded attaches a handler, and a recording handler normally
 * gives that reference back when called and leaves an entry in calls_. The pools and the ledger of
 * counts live outside the single loader, so tests that loop over a table of cases call ReleaseAll
 * before each case.
 */
#include "resources/AbstractLoader.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/assets/Texture2D.h"
#include "engine/runtime/Runtime.h"
#include "tests/resources/LoaderFixture.h"

namespace qov {
namespace {

using test::FakeLoader;
using test::LoadedCall;
using test::RecordingLoaded;
using Pool = AbstractLoader::Pool;

// The ledger key of url a with the type FakeLoader uses by default: the url, an underscore and the
// type name.
constexpr const char* kKey = "a_Engine.TextAsset";

class LoaderTest : public test::LoaderFixture {};

TEST_F(LoaderTest, BackgroundRequestsOfOneKeyShareOneLoaderAndHearTheSameEnd) {
    auto first = FakeLoader::Get("a", qov::LoaderMode::Async);
    first->AddLoaded(Handler("h1"));
    first->Start();
    auto second = FakeLoader::Get("a", qov::LoaderMode::Async);
    second->AddLoaded(Handler("h2"));
    second->Start();
    ASSERT_EQ(first, second);
    // A Get counts even when it returns a loader that exists already, so each request owes one
    // release.
    EXPECT_EQ(Count(kKey), 2);
    EXPECT_TRUE(first->IsLoading);
    EXPECT_TRUE(calls_.empty());

    engine::TextAsset* text = Text("x");
    first->Finish(text);
    ASSERT_EQ(calls_.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(calls_[i].name, i == 0 ? "h1" : "h2");
        EXPECT_TRUE(calls_[i].isSuccess);
        EXPECT_EQ(calls_[i].result, text);
        EXPECT_EQ(calls_[i].loader, first);
    }
    // Finishing moves the loader out of Async into Cache, where later requests of the key find it
    // in either mode.
    EXPECT_EQ(first->pool, Pool::Cache);
    EXPECT_EQ(AbstractLoader::GetCacheLoader<FakeLoader>("a", engine::TextAsset::StaticType()),
              first);
    // The handlers gave their references back: the loader waits unused.
    EXPECT_EQ(Count(kKey), 0);
    EXPECT_TRUE(first->IsUnused());
    EXPECT_EQ(AbstractLoader::UnusedLoaderCount(), 1u);
}

TEST_F(LoaderTest, AHandlerAddedToAFinishedLoaderIsCalledInsideStart) {
    auto l = FakeLoader::Get("a");
    l->Start();
    ASSERT_TRUE(l->IsSuccess());
    auto again = FakeLoader::Get("a", qov::LoaderMode::Async);
    EXPECT_EQ(again, l) << "a finished loader serves both modes";
    // The count is 2 here, one for each Get. The handler's release brings it back to 1, the
    // reference taken for l.
    again->AddLoaded(Handler("late"));
    EXPECT_TRUE(calls_.empty());
    again->Start();
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_TRUE(calls_[0].isSuccess);
    EXPECT_EQ(Count(kKey), 1) << "the immediate request still holds its reference";
}

// An immediate request cannot wait for the load in flight, so it gets a loader of its own under
// the same key. Whichever ends first survives; the other is abandoned: disposed and in no pending
// pool, yet successful to its caller. The count runs 2 after both Gets, 1 after the handler's
// release and 0 after now->Release().
TEST_F(LoaderTest, AnImmediateRequestDuringABackgroundLoadMakesASecondLoader) {
    struct Case {
        const char* name;
        bool backgroundFirst;
    };
    for (const Case& c :
         {Case{"immediate finishes first", false}, Case{"background finishes first", true}}) {
        SCOPED_TRACE(c.name);
        AbstractLoader::ReleaseAll();
        calls_.clear();
        auto bg = FakeLoader::Get("a", qov::LoaderMode::Async);
        bg->AddLoaded(Handler("bg"));
        bg->Start();
        auto now = FakeLoader::Get("a", qov::LoaderMode::Sync);
        ASSERT_NE(now, bg);
        EXPECT_EQ(Count(kKey), 2) << "both requests count on the key";
        engine::TextAsset* bgText = Text("bg");
        if (c.backgroundFirst) {
            bg->Finish(bgText);
        }
        now->Start();
        if (!c.backgroundFirst) {
            bg->Finish(bgText);
        }
        // Names the loaders by order of finishing, so that the checks below serve both cases.
        auto& second = c.backgroundFirst ? now : bg;
        auto& first = c.backgroundFirst ? bg : now;
        EXPECT_TRUE(first->IsTrulySuccess());
        EXPECT_TRUE(second->IsAbandon);
        EXPECT_TRUE(second->IsSuccess()) << "the abandoned one reports success";
        EXPECT_TRUE(second->IsDisposed);
        EXPECT_EQ(second->ownDisposals, 1);
        EXPECT_EQ(
            AbstractLoader::LoaderCount(Pool::Async) + AbstractLoader::LoaderCount(Pool::Sync), 0u);
        // The abandoned one keeps its own result; the handler got the surviving loader.
        if (!c.backgroundFirst) {
            EXPECT_EQ(bg->ResultObject.Get(), bgText);
        }
        ASSERT_EQ(calls_.size(), 1u);
        EXPECT_TRUE(calls_[0].isSuccess);
        EXPECT_EQ(calls_[0].loader, first);
        EXPECT_EQ(Count(kKey), 1);
        // The immediate caller's release reaches the count whichever loader it holds.
        now->Release();
        EXPECT_EQ(Count(kKey), 0);
        EXPECT_TRUE(first->IsUnused());
    }
}

// The number in the message is the count that was found: 0 for a key with nothing left to release,
// -1 for a key without a record. In both cases the loader stays alive and unused.
TEST_F(LoaderTest, ReleasePastZeroOrWithoutARecordChangesNothing) {
    struct Case {
        const char* name;
        bool dropRecord;
        const char* error;
    };
    for (const Case& c : {Case{"past zero", false, "RefCount is Less Than 0:  0"},
                          Case{"no record", true, "RefCount is Less Than 0:  -1"}}) {
        SCOPED_TRACE(c.name);
        AbstractLoader::ReleaseAll();
        auto l = FakeLoader::Get("a");
        l->Start();
        l->Release();
        ASSERT_TRUE(l->IsUnused());
        if (c.dropRecord) {
            Ledger().ClearMemory(kKey);
        }
        ClearLogs();
        l->Release();
        EXPECT_EQ(LogsContaining(c.error).size(), 1u);
        if (c.dropRecord) {
            EXPECT_EQ(LogsContaining("a_Engine.TextAsset不存在RuntimeInfo").size(), 1u)
                << "the ledger's own error first";
        } else {
            EXPECT_EQ(Count(kKey), 0);
        }
        EXPECT_TRUE(l->IsUnused());
        EXPECT_FALSE(l->IsDisposed);
    }
}

TEST_F(LoaderTest, FailedLoadsHandTheFailedLoaderOverAndLeaveTheCountAtZero) {
    struct Case {
        const char* name;
        qov::LoaderMode mode;
    };
    for (const Case& c :
         {Case{"immediate", qov::LoaderMode::Sync}, Case{"background", qov::LoaderMode::Async}}) {
        SCOPED_TRACE(c.name);
        AbstractLoader::ReleaseAll();
        calls_.clear();
        FakeLoader::produce = [](FakeLoader&) -> engine::Object* { return nullptr; };
        auto l = FakeLoader::Get("a", c.mode);
        l->AddLoaded(Handler("h"));
        l->Start();
        // An immediate load has already failed inside Start, from the null that produce returns; a
        // background one needs its null delivered by hand.
        if (c.mode == qov::LoaderMode::Async) {
            l->Finish(nullptr);
        }
        ASSERT_EQ(calls_.size(), 1u);
        EXPECT_FALSE(calls_[0].isSuccess);
        EXPECT_EQ(calls_[0].result, nullptr);
        EXPECT_EQ(calls_[0].loader, l) << "the failed loader, so the handler can balance";
        EXPECT_TRUE(l->IsError);
        EXPECT_TRUE(l->IsDisposed);
        EXPECT_EQ(Count(kKey), 0);
        EXPECT_EQ(AbstractLoader::LoaderCount(Pool::Cache) +
                      AbstractLoader::LoaderCount(Pool::Sync) +
                      AbstractLoader::LoaderCount(Pool::Async),
                  0u);

        // The next request tries again with a new loader, and its release reaches the
        // unused list (the key was not left referenced).
        FakeLoader::produce = [](FakeLoader&) { return Text("ok"); };
        auto retry = FakeLoader::Get("a");
        EXPECT_NE(retry, l);
        EXPECT_GT(retry->UID, l->UID);
        retry->Start();
        // Get made the count 1 and this brings it to 0. A reference left over from the failed load
        // would keep it at 1 and the loader off the unused list.
        retry->Release();
        EXPECT_TRUE(retry->IsUnused());
    }
}

// The count runs 2 after both Gets, 1 when h1 has released, 2 with the nested Get, 1 after the
// nested handler and 0 after h2. A pass that also walked into the handler added meanwhile would
// call it twice and release too often, which would log a RefCount error.
TEST_F(LoaderTest, AHandlersNewRequestDuringThePassIsServedOnceAndTheRestStillRun) {
    auto l = FakeLoader::Get("a", qov::LoaderMode::Async);
    auto h1 = Handler("h1");
    h1->then = [this](RecordingLoaded&, const std::shared_ptr<AbstractLoader>&) {
        // A new request on the same key from inside the pass: joins the finished loader and
        // is called inside its Start.
        auto again = FakeLoader::Get("a", qov::LoaderMode::Async);
        again->AddLoaded(Handler("nested"));
        again->Start();
    };
    l->AddLoaded(h1);
    FakeLoader::Get("a", qov::LoaderMode::Async)->AddLoaded(Handler("h2"));
    l->Start();
    ClearLogs();
    l->Finish(Text("x"));
    EXPECT_TRUE(LogsContaining("RefCount").empty());
    std::vector<std::string> order;
    for (const LoadedCall& c : calls_) {
        order.push_back(c.name);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"h1", "nested", "h2"}));
    EXPECT_EQ(Count(kKey), 0);
}

TEST_F(LoaderTest, AFailingHandlerIsLoggedAndTheOthersRun) {
    // Replaces OnLoaded as a whole, so the exception comes straight out of the handler; the loader
    // has to catch it, log it under ClassName and go on with the next one.
    struct Throwing : RecordingLoaded {
        void OnLoaded(const std::string&, bool, const LoadResult&,
                      const std::shared_ptr<AbstractLoader>&) override {
            throw std::runtime_error("boom");
        }
        const char* ClassName() const override { return "Throwing"; }
    };
    auto l = FakeLoader::Get("a", qov::LoaderMode::Async);
    // The true is autoReturn: the handler goes back to its pool after the call without the test
    // returning it.
    auto bad = AbstractLoaded::AutoNew<Throwing>("p", true, nullptr);
    l->AddLoaded(bad);
    l->AddLoaded(Handler("h2"));
    l->Start();
    ClearLogs();
    l->Finish(Text("x"));
    EXPECT_EQ(LogsContaining("OnLoaded of Throwing failed for a: boom").size(), 1u);
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].name, "h2");
    EXPECT_TRUE(bad->IsFree()) << "returned to its pool all the same";
}

TEST_F(LoaderTest, AHandlerThatDisposesTheLoaderMidPassLeavesTheOthersAValidLoader) {
    auto l = FakeLoader::Get("a", qov::LoaderMode::Async);
    FakeLoader* raw = l.get();
    auto h1 = Handler("h1");
    // Its reference given back, the handler takes one more and gives it back with an
    // immediate disposal: the pools drop the loader in the middle of the pass.
    h1->then = [](RecordingLoaded&, const std::shared_ptr<AbstractLoader>& loader) {
        loader->Retain();
        loader->Release(true);
    };
    l->AddLoaded(h1);
    auto h2 = Handler("h2");
    // There was a single Get, and h1 gives that reference back, so h2 has none of its own;
    // releasing as well would push the count below zero.
    h2->releases = false;
    l->AddLoaded(h2);
    l->Start();
    std::weak_ptr<FakeLoader> weak = l;
    // With the test's own pointer gone, the pool's reference is what remains, and h1 makes the
    // pool drop it. Finish runs on the raw pointer, so the pass itself has to keep the loader
    // alive until the last handler is done.
    l.reset();
    raw->Finish(Text("x"));
    ASSERT_EQ(calls_.size(), 2u);
    EXPECT_TRUE(calls_[1].loader->IsDisposed);
    // The recorded calls hold shared pointers too, so they have to go before the weak pointer can
    // show that nothing else keeps the loader.
    calls_.clear();
    EXPECT_TRUE(weak.expired());
}

TEST_F(LoaderTest, HandlerPoolReusesLastInFirstOutAndRefusesADoubleReturn) {
    auto a = AbstractLoaded::AutoNew<RecordingLoaded>("p1", false, nullptr);
    auto b = AbstractLoaded::AutoNew<RecordingLoaded>("p2", false, nullptr);
    EXPECT_EQ(AbstractLoaded::CreatedCount(typeid(RecordingLoaded)), 2);
    a->isDirty = true;
    EXPECT_TRUE(AbstractLoaded::ReturnLoaded(a));
    EXPECT_TRUE(AbstractLoaded::ReturnLoaded(b));
    ClearLogs();
    // Accepting the second return would put one handler in the pool twice, and two later requests
    // would then share it. The free count therefore stays 2.
    EXPECT_FALSE(AbstractLoaded::ReturnLoaded(b));
    EXPECT_EQ(LogsContaining("ReturnLoaded: the handler is free already").size(), 1u);
    EXPECT_EQ(AbstractLoaded::FreeCount(typeid(RecordingLoaded)), 2u);

    auto again = AbstractLoaded::AutoNew<RecordingLoaded>("p3", true, nullptr);
    EXPECT_EQ(again, b) << "last in, first out";
    EXPECT_EQ(again->path, "p3");
    EXPECT_TRUE(again->autoReturn);
    auto other = AbstractLoaded::AutoNew<RecordingLoaded>("p4", true, nullptr);
    EXPECT_EQ(other, a);
    EXPECT_FALSE(other->isDirty) << "reset when returned";
    EXPECT_EQ(AbstractLoaded::CreatedCount(typeid(RecordingLoaded)), 2);

    ClearLogs();
    AbstractLoaded::ReturnLoaded(other);
    AbstractLoaded::PrintAll();
    // One handler is free, since again is still out, and two were created in all.
    EXPECT_EQ(Logs(), (std::vector<std::string>{"all loadeds:\nRecordingLoaded:1\n",
                                                "all news:\nRecordingLoaded:2\n"}));
}

TEST_F(LoaderTest, TheBaseHandlerReleasesThenCallsBack) {
    auto l = FakeLoader::Get("a", qov::LoaderMode::Async);
    // Starts at a value that a proper release does not leave, so the check at the end also fails
    // if the callback never ran.
    int seen = -1;
    std::string path;
    l->AddLoaded(AbstractLoaded::AutoNew<AbstractLoaded>(
        "a", true,
        [&](bool ok, engine::Object* result, const std::shared_ptr<AbstractLoader>& loader,
            const std::string& url) {
            seen = loader->RefCount();
            path = url;
            EXPECT_TRUE(ok);
            EXPECT_NE(result, nullptr);
        }));
    l->Start();
    l->Finish(Text("x"));
    EXPECT_EQ(seen, 0) << "released before the callback";
    EXPECT_EQ(path, "a");
}

// The map keeps one pending handler for an owner and handler type. A newer request marks the older
// one dirty and takes over the entry, so a slow load that ends late can be told from the current
// one. The end of the older load must not remove the entry, which by then belongs to newer.
TEST_F(LoaderTest, OwnerMapMarksSupersededRequestsAndKeepsTheNewestEntry) {
    engine::SceneObject* sprite = engine::SceneObject::Create("sprite");
    auto slow = FakeLoader::Get("slow", qov::LoaderMode::Async);
    auto older = Handler("older", sprite);
    slow->AddLoaded(older);
    slow->Start();
    auto fast = FakeLoader::Get("fast", qov::LoaderMode::Async);
    auto newer = Handler("newer", sprite);
    fast->AddLoaded(newer);
    fast->Start();
    EXPECT_TRUE(older->isDirty);
    EXPECT_FALSE(newer->isDirty);

    // The older load ends first: the newest entry of the owner stays, so a direct change of
    // the widget still marks the pending newer request.
    slow->Finish(Text("old"));
    AbstractLoader::SetLoadedDirty(sprite, typeid(RecordingLoaded));
    EXPECT_TRUE(newer->isDirty);
    fast->Finish(Text("new"));
    EXPECT_EQ(AbstractLoader::PendingOwnerCount(), 0u);

    engine::SceneObject* idle = engine::SceneObject::Create("idle");
    AbstractLoader::SetLoadedDirty(idle, typeid(RecordingLoaded));  // no pending handler
    AbstractLoader::SetLoadedDirty(nullptr, typeid(RecordingLoaded));
}

TEST_F(LoaderTest, TheOwnerMapIsPrunedAtMostEvery600Seconds) {
    std::vector<std::shared_ptr<FakeLoader>> loaders;
    auto request = [&](const std::string& url, engine::Object* owner) {
        auto l = FakeLoader::Get(url, qov::LoaderMode::Async);
        l->AddLoaded(Handler(url, owner));
        l->Start();
        // Keeps the loaders alive. None of them finishes, so the handlers stay pending and only
        // pruning can lower the number of owners.
        loaders.push_back(l);
    };
    engine::SceneObject* gone = engine::SceneObject::Create("gone");
    engine::SceneObject* kept = engine::SceneObject::Create("kept");
    request("a", gone);  // the first request prunes (nothing yet)
    request("b", kept);
    engine::Object::Destroy(gone);
    Step();
    // This replaces the entry that kept already has, so the count is 2: kept, and gone, which is
    // destroyed but not yet pruned. After 601 more seconds the next request may prune, which
    // leaves 1.
    request("c", kept);  // within 600 s: no pruning
    EXPECT_EQ(AbstractLoader::PendingOwnerCount(), 2u);
    Step(1, 601.0f);
    request("d", kept);  // the destroyed owner's entry goes
    EXPECT_EQ(AbstractLoader::PendingOwnerCount(), 1u);
}

// Texture types are counted under one common type name, so a request for another kind of texture
// finds the same loader, which keeps the type first asked for. The count goes 2, 1, 0, and only
// the last release makes the loader unused.
TEST_F(LoaderTest, TextureKindsOfOnePathShareOneLoaderAndOneCount) {
    const engine::TypeInfo& tex2d = engine::Texture2D::StaticType();
    const engine::TypeInfo& rt = test::TestRenderTexture::StaticType();
    FakeLoader::produce = [](FakeLoader&) { return engine::NewObject<engine::Texture2D>(4, 4); };
    auto a = FakeLoader::Get("UI/a.png", tex2d);
    a->Start();
    auto b = FakeLoader::Get("UI/a.png", rt);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->UrlPlusType, "UI/a.png_Engine.Texture");
    EXPECT_EQ(a->Type, &tex2d) << "as the first request asked";
    EXPECT_EQ(Count("UI/a.png_Engine.Texture"), 2);
    EXPECT_EQ(Ledger().Find("UI/a.png_Engine.Texture")->assetTypeRaw, &tex2d);
    a->Release();
    EXPECT_FALSE(a->IsUnused()) << "the other kind's request still holds it";
    b->Release();
    EXPECT_TRUE(a->IsUnused());
    EXPECT_EQ(AbstractLoader::UnusedLoaderCount(), 1u);
    // Other types of the path are other keys.
    auto text = FakeLoader::Get("UI/a.png", engine::TextAsset::StaticType());
    EXPECT_NE(text, a);
}

TEST_F(LoaderTest, TheMemoryIsMeasuredAfterTheStepAndNotForAGoneLoader) {
    auto l = FakeLoader::Get("a");
    l->Start();
    EXPECT_EQ(Ledger().Find(kKey)->memory, 0) << "not inside the finishing step";
    Step();
    EXPECT_EQ(Ledger().Find(kKey)->memory, 4) << "the text's bytes";

    // A loader gone before its measurement runs: nothing is touched.
    FakeLoader::produce = [](FakeLoader&) { return Text("12345678"); };
    std::weak_ptr<FakeLoader> weak;
    {
        auto gone = FakeLoader::Get("b");
        gone->Start();
        weak = gone;
        // Disposes at once, while the measurement still waits for the next step. The waiting call
        // must not keep the loader alive; the ledger's record remains, with memory 0 and not the 8
        // bytes of the text.
        gone->Release(true);
    }
    EXPECT_TRUE(weak.expired());
    Step();
    EXPECT_EQ(Ledger().Find("b_Engine.TextAsset")->memory, 0);
}

TEST_F(LoaderTest, MemorySizeQueriesThatFindNothingLogAndGiveZero) {
    auto l = FakeLoader::Get("a", qov::LoaderMode::Async);
    ClearLogs();
    EXPECT_EQ(l->GetMemorySize(), 0);
    EXPECT_EQ(LogsContaining("GetMemorySize: ResultObject is null. Url=a, Type=Engine.TextAsset, "
                             "LoaderMode=Async")
                  .size(),
              1u);
    engine::TextAsset* t = Text("x");
    l->Finish(t);
    // The loader had a result, but the engine object behind it is now gone. That is logged
    // differently from a loader without a result, and gives 0 as well.
    engine::Object::DestroyImmediate(t);
    EXPECT_EQ(l->GetMemorySize(), 0);
    EXPECT_EQ(LogsContaining("GetMemorySize: ResultObject destroyed. Url=a").size(), 1u);
}

TEST_F(LoaderTest, UnfinishedLoadersAreNotDisposed) {
    auto l = FakeLoader::Get("a", qov::LoaderMode::Async);
    l->Start();
    // Neither call has an effect on a load in flight, not even the forced one.
    l->Dispose();
    l->ForceDispose();
    EXPECT_FALSE(l->IsDisposed);
    EXPECT_EQ(l->ownDisposals, 0);
    l->Release();
    EXPECT_EQ(Count(kKey), 0) << "the count goes down, nothing enters a list";
    EXPECT_FALSE(l->IsUnused());
}

TEST_F(LoaderTest, EmptyUrlsAndLookups) {
    ClearLogs();
    EXPECT_EQ(FakeLoader::Get(""), nullptr);
    EXPECT_EQ(LogsContaining("url is null.").size(), 1u);
    EXPECT_EQ(AbstractLoader::GetCacheLoader<FakeLoader>("", engine::TextAsset::StaticType()),
              nullptr);
    auto l = FakeLoader::Get("a", qov::LoaderMode::Async);
    EXPECT_EQ(
        AbstractLoader::GetTmpLoader<FakeLoader>("a", Pool::Async, engine::TextAsset::StaticType()),
        l);
    // A pool holds one loader for a type and url, so adding it again is refused. Removal reports
    // whether something was there: true the first time, false the second.
    EXPECT_FALSE(AbstractLoader::TryAddLoader(Pool::Async, l)) << "the url is taken";
    EXPECT_TRUE(AbstractLoader::TryRemoveLoader(Pool::Async, typeid(FakeLoader),
                                                &engine::TextAsset::StaticType(), "a"));
    EXPECT_FALSE(AbstractLoader::TryRemoveLoader(Pool::Async, typeid(FakeLoader),
                                                 &engine::TextAsset::StaticType(), "a"));
}

// The typed list keeps the positions of the group: a member of another type becomes a null entry
// and is not left out, so indexes still match. A single result is not a group and gives an empty
// list.
TEST_F(LoaderTest, GroupResultsAsTypedObjects) {
    auto l = FakeLoader::Get("a", qov::LoaderMode::Async);
    auto group = std::make_shared<LoadResult::Group>();
    engine::TextAsset* t = Text("x");
    group->emplace_back(t);
    group->emplace_back(engine::NewObject<engine::Texture2D>(1, 1));
    l->OnFinish(LoadResult(group));
    EXPECT_EQ(l->GetResultObjects<engine::TextAsset>(),
              (std::vector<engine::TextAsset*>{t, nullptr}));
    auto single = FakeLoader::Get("b");
    single->Start();
    EXPECT_TRUE(single->GetResultObjects<engine::TextAsset>().empty());
}

TEST_F(LoaderTest, TheSoftRestartRetiresLoadersAndForgetsTheLedger) {
    auto held = FakeLoader::Get("a");
    held->Start();
    Step();
    auto inFlight = FakeLoader::Get("b", qov::LoaderMode::Async);
    inFlight->AddLoaded(Handler("late"));
    inFlight->Start();
    ASSERT_GT(Ledger().currentAssetMemory(), 0);
    const uint32_t lastUid = AbstractLoader::LastUID();

    // The reset does not wait for counts to reach zero: held still has its reference and is
    // disposed all the same. From then on Release, Retain and Finish on a retired loader must
    // leave the ledger alone, or an old holder could lower the count of a new request for the same
    // key.
    ResModule::Reset();
    EXPECT_TRUE(held->IsDisposed);
    EXPECT_TRUE(held->IsRetired());
    EXPECT_EQ(Ledger().RecordCount(), 0u);
    EXPECT_EQ(Ledger().currentAssetMemory(), 0);

    // A holder's later release or retain touches nothing, and a result arriving late is
    // ignored.
    ClearLogs();
    held->Release();
    held->Retain();
    inFlight->Finish(Text("late"));
    EXPECT_FALSE(inFlight->IsCompleted);
    EXPECT_TRUE(Logs().empty());
    EXPECT_EQ(Ledger().RecordCount(), 0u);

    // The new life counts from scratch, and loader ids go on (the run step keeps them).
    AbstractLoader::InitDisposeThreshold();
    auto fresh = FakeLoader::Get("a");
    EXPECT_NE(fresh, held);
    EXPECT_EQ(fresh->UID, lastUid + 1);
    EXPECT_EQ(Count(kKey), 1);
    fresh->Start();
    fresh->Release();
    EXPECT_TRUE(fresh->IsUnused());
}

TEST_F(LoaderTest, StartingARetiredLoaderThatNeverFinishedTellsItsHandlersOfTheFailure) {
    auto l = FakeLoader::Get("a", qov::LoaderMode::Async);
    l->Start();
    // Retires the loader in flight, whose result is then no longer accepted. The later Start
    // therefore calls the waiting handler with a failure at once, so that its caller is not left
    // waiting.
    AbstractLoader::ReleaseAll();
    l->AddLoaded(Handler("h"));
    l->Start();
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_FALSE(calls_[0].isSuccess);
}

}  // namespace
}  // namespace qov
