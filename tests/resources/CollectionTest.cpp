/*
 * Checks when loaders that nobody references are thrown away. A loader whose last reference is
 * released waits in one of two lists, one for bundles and one for the rest, and a collection pass
 * evicts from them by the strategy named in GCStrategy: by count, by memory, or completely.
 * Strategy and thresholds are class-wide values, so each test sets the ones it depends on before
 * the pass. Evictions are read back from the lists, from IsDisposed and from the ledger that holds
 * reference counts and memory sizes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/base/QOVConf.h"
#include "engine/app/Application.h"
#include "engine/app/SystemInfo.h"
#include "resources/AbstractLoader.h"
#include "tests/resources/LoaderFixture.h"

namespace qov {
namespace {

using test::FakeBundleLoader;
using test::FakeLoader;

class CollectionTest : public test::LoaderFixture {
protected:
    // A finished loader whose only reference was given back: it waits unused.
    std::shared_ptr<AbstractLoader> Unused(const std::string& url, int64_t memory = 0) {
        // The size can be set after the release because a loader waiting unused keeps its ledger
        // entry until it is disposed.
        auto l = FakeLoader::Get(url);
        l->Start();
        l->Release();
        Ledger().SetMemorySize(l->UrlPlusType, memory);
        return l;
    }
    std::shared_ptr<AbstractLoader> UnusedBundle(const std::string& url) {
        auto l = FakeBundleLoader::Get(url);
        l->Start();
        l->Release();
        return l;
    }
    // The order is that of the list itself, longest unused first, so comparing the result also
    // checks which loader would be evicted next.
    static std::vector<std::string> Urls(bool bundles) {
        std::vector<std::string> out;
        for (const auto& l : AbstractLoader::UnusedLoaders(bundles)) {
            out.push_back(l->Url);
        }
        return out;
    }
};

TEST_F(CollectionTest, ThresholdsByDeviceMemory) {
    struct Case {
        int mb;
        bool development;
        int loaders, bundles;
        int64_t bytes;
    };
    constexpr int64_t MiB = 1048576;
    // The rows sit in pairs on both sides of a limit: 511 and 512 MB differ in loaders (60 against
    // 50), 1499 and 1500 in all three values. A size of 0 gets the same values as 1050 MB, not
    // those of the smallest device. A development build sets both counts to 0 but keeps the byte
    // threshold of its memory size, as 3000 MB with 200 MiB shows.
    for (const Case& c : {
             Case{0, false, 100, 10, 80 * MiB},  // unknown
             Case{1, false, 60, 3, 50 * MiB},
             Case{511, false, 60, 3, 50 * MiB},
             Case{512, false, 50, 3, 50 * MiB},
             Case{1049, false, 50, 3, 50 * MiB},
             Case{1050, false, 100, 10, 80 * MiB},
             Case{1499, false, 100, 10, 80 * MiB},
             Case{1500, false, 200, 30, 140 * MiB},
             Case{2999, false, 200, 30, 140 * MiB},
             Case{3000, false, 250, 40, 200 * MiB},
             Case{3999, false, 250, 40, 200 * MiB},
             Case{4000, false, 300, 50, 280 * MiB},
             Case{16384, false, 300, 50, 280 * MiB},
             Case{3000, true, 0, 0, 200 * MiB},
             Case{511, true, 0, 0, 50 * MiB},
         }) {
        SCOPED_TRACE(std::to_string(c.mb) + (c.development ? " development" : ""));
        engine::SystemInfo::SetSystemMemorySize(c.mb);
        engine::Application::SetIsDevelopmentBuild(c.development);
        AbstractLoader::InitDisposeThreshold();
        EXPECT_EQ(AbstractLoader::LoaderDisposeThreshold, c.loaders);
        EXPECT_EQ(AbstractLoader::ABLoaderDisposeThreshold, c.bundles);
        EXPECT_EQ(AbstractLoader::MemoryThreshold, c.bytes);
    }
}

// Each list is trimmed from its old end to its own threshold, independently of the other. With
// thresholds 3 and 2, five loaders lose l0 and l1 and four bundles lose b0 and b1, while a list
// exactly at its threshold loses nothing. The pass returns true when either list gave something
// up.
TEST_F(CollectionTest, StrategyAKeepsItsThresholdsAndEvictsTheOldestAboveThem) {
    struct Case {
        const char* name;
        int loaders, bundles;  // unused ones made
        bool evicted;
        std::vector<std::string> leftLoaders, leftBundles;
    };
    for (const Case& c : std::vector<Case>{
             {"both at their thresholds", 3, 2, false, {"l0", "l1", "l2"}, {"b0", "b1"}},
             {"one loader more", 4, 2, true, {"l1", "l2", "l3"}, {"b0", "b1"}},
             {"one bundle more", 3, 3, true, {"l0", "l1", "l2"}, {"b1", "b2"}},
             {"two more of each", 5, 4, true, {"l2", "l3", "l4"}, {"b2", "b3"}},
         }) {
        SCOPED_TRACE(c.name);
        AbstractLoader::ReleaseAll();
        AbstractLoader::GCStrategy = "A";
        AbstractLoader::LoaderDisposeThreshold = 3;
        AbstractLoader::ABLoaderDisposeThreshold = 2;
        // Holding the pointers keeps evicted loaders alive as objects, so IsDisposed and the key
        // can still be read after the pass.
        std::vector<std::shared_ptr<AbstractLoader>> made;
        for (int i = 0; i < c.loaders; ++i) {
            made.push_back(Unused("l" + std::to_string(i)));
        }
        for (int i = 0; i < c.bundles; ++i) {
            made.push_back(UnusedBundle("b" + std::to_string(i)));
        }
        EXPECT_EQ(AbstractLoader::ForceGCCollect(), c.evicted);
        EXPECT_EQ(Urls(false), c.leftLoaders);
        EXPECT_EQ(Urls(true), c.leftBundles);
        for (const auto& l : made) {
            // Disposal and the ledger entry have to agree: an evicted loader is disposed and its
            // entry is gone, a remaining one has neither happen to it.
            const bool left =
                std::set<std::string>(c.leftLoaders.begin(), c.leftLoaders.end()).count(l->Url) ||
                std::set<std::string>(c.leftBundles.begin(), c.leftBundles.end()).count(l->Url);
            EXPECT_EQ(l->IsDisposed, !left) << l->Url;
            EXPECT_EQ(Ledger().Find(l->UrlPlusType) != nullptr, left) << l->Url;
        }
    }
}

TEST_F(CollectionTest, LowMemoryUnderStrategyALetsAPassRunThatStopsAtTheThresholds) {
    AbstractLoader::LoaderDisposeThreshold = 3;
    for (int i = 0; i < 3; ++i) {
        Unused("l" + std::to_string(i));
    }
    // Low memory does not lower the threshold: three unused loaders against a threshold of 3 are
    // not above it, so the pass evicts nothing and returns false.
    AbstractLoader::IsLowMemory = true;
    EXPECT_FALSE(AbstractLoader::ForceGCCollect());
    EXPECT_EQ(AbstractLoader::UnusedLoaderCount(), 3u);
}

// The sum counts held loaders too, though only unused ones can go: 100 + 200 + 300 + 50 = 650. At
// threshold 649 dropping "a" leaves 550, which is enough; at 350 "b" follows and the pass stops at
// exactly 350. At 10 the lists run empty and the held 50 bytes remain above the threshold.
TEST_F(CollectionTest, StrategyBKeepsTheCountedMemoryUnderItsThreshold) {
    struct Case {
        const char* name;
        int64_t threshold;
        bool evicted;
        std::vector<std::string> left;
    };
    // Three unused loaders of 100, 200 and 300 bytes, oldest first, and one held of 50.
    for (const Case& c : std::vector<Case>{
             {"at the threshold", 650, false, {"a", "b", "c"}},
             {"one byte under", 649, true, {"b", "c"}},
             {"evicts until at or below", 350, true, {"c"}},
             {"empties the lists when it must", 10, true, {}},
         }) {
        SCOPED_TRACE(c.name);
        AbstractLoader::ReleaseAll();
        AbstractLoader::GCStrategy = "B";
        AbstractLoader::MemoryThreshold = c.threshold;
        Unused("a", 100);
        Unused("b", 200);
        Unused("c", 300);
        auto held = FakeLoader::Get("held");
        held->Start();
        Ledger().SetMemorySize(held->UrlPlusType, 50);
        // No loader owns this asset, so whether it is destroyed tells whether the pass also
        // unloaded unreferenced assets.
        engine::TextAsset* stray = Text("nobody holds this");
        EXPECT_EQ(AbstractLoader::ForceGCCollect(), c.evicted);
        EXPECT_EQ(Urls(false), c.left);
        EXPECT_FALSE(held->IsDisposed);
        // The engine's unloading of unreferenced assets runs once when something went.
        EXPECT_EQ(stray->IsDestroyed(), c.evicted);
    }
}

TEST_F(CollectionTest, StrategyCEmptiesBothListsAndOtherNamesCollectNothing) {
    AbstractLoader::GCStrategy = "C";
    Unused("a");
    Unused("b");
    UnusedBundle("x");
    EXPECT_TRUE(AbstractLoader::ForceGCCollect());
    EXPECT_EQ(AbstractLoader::UnusedLoaderCount() + AbstractLoader::UnusedABLoaderCount(), 0u);
    EXPECT_FALSE(AbstractLoader::ForceGCCollect()) << "nothing left to evict";

    // The strategy name is compared as a whole and by case: "a" and "AB" collect no more than an
    // unknown or empty name does.
    for (const char* name : {"D", "", "a", "AB"}) {
        SCOPED_TRACE(name);
        AbstractLoader::GCStrategy = name;
        Unused("a");
        EXPECT_FALSE(AbstractLoader::ForceGCCollect());
        EXPECT_EQ(AbstractLoader::UnusedLoaderCount(), 1u);
        AbstractLoader::ReleaseAll();
    }
}

// The interval is measured from the last check that was due, whether or not that check evicted
// anything. 599 s after the first one is too early; another 1.5 s makes 600.5 s and the next pass
// runs.
TEST_F(CollectionTest, TheTimedCheckRunsAtOnceThenEvery600Seconds) {
    AbstractLoader::GCStrategy = "C";
    Unused("a");
    AbstractLoader::CheckGCCollect();
    EXPECT_EQ(AbstractLoader::UnusedLoaderCount(), 0u) << "the first check collects at once";
    Unused("b");
    Step(1, 599.0f);
    AbstractLoader::CheckGCCollect();
    EXPECT_EQ(AbstractLoader::UnusedLoaderCount(), 1u);
    Step(1, 1.5f);
    AbstractLoader::CheckGCCollect();
    EXPECT_EQ(AbstractLoader::UnusedLoaderCount(), 0u);

    // A strategy that collects nothing still moves the timer on.
    AbstractLoader::GCStrategy = "none";
    // 700 s makes a check due under a strategy that evicts nothing. Had it not restarted the
    // interval, the check 10 s later under "C" would have evicted "c".
    Step(1, 700.0f);
    AbstractLoader::CheckGCCollect();
    AbstractLoader::GCStrategy = "C";
    Unused("c");
    Step(1, 10.0f);
    AbstractLoader::CheckGCCollect();
    EXPECT_EQ(AbstractLoader::UnusedLoaderCount(), 1u);
    // The resource module's frame step runs the check.
    Step(1, 600.0f);
    EXPECT_EQ(AbstractLoader::UnusedLoaderCount(), 0u);
}

// A request for an unused loader returns the same object and takes it off the list. Releasing it
// again appends it at the end, so "b" moves from the middle to last and becomes the last candidate
// for eviction.
TEST_F(CollectionTest, ARequestRevivesAnUnusedLoaderAndTheListKeepsReleaseOrder) {
    auto a = Unused("a");
    auto b = Unused("b");
    auto c = Unused("c");
    EXPECT_EQ(Urls(false), (std::vector<std::string>{"a", "b", "c"}));
    auto again = FakeLoader::Get("b");
    EXPECT_EQ(again, b);
    EXPECT_FALSE(b->IsUnused());
    EXPECT_EQ(Urls(false), (std::vector<std::string>{"a", "c"}));
    again->Release();
    EXPECT_EQ(Urls(false), (std::vector<std::string>{"a", "c", "b"})) << "newest last";
    // A count going 0 -> 1 by dependency counting revives as well.
    Ledger().AddRefCount(a->UrlPlusType);
    EXPECT_EQ(Urls(false), (std::vector<std::string>{"c", "b"}));
}

// A listed bundle does not enter the unused list at count zero, which is why even strategy C,
// which empties that list, leaves it loaded. The unlisted bundle beside it shows that the pass did
// run.
TEST_F(CollectionTest, BundlesListedInCacheAbsStayForTheRun) {
    QOVConf::CacheABs = std::set<std::string>{"kept.bytes"};
    AbstractLoader::GCStrategy = "C";
    auto kept = UnusedBundle("kept.bytes");
    auto other = UnusedBundle("other.bytes");
    EXPECT_FALSE(kept->IsUnused());
    EXPECT_TRUE(AbstractLoader::ForceGCCollect());
    EXPECT_FALSE(kept->IsDisposed);
    EXPECT_TRUE(other->IsDisposed);
    EXPECT_EQ(FakeBundleLoader::Get("kept.bytes"), kept) << "a later request gets it at once";
}

TEST_F(CollectionTest, AnImmediateReleaseDisposesAtZeroOnly) {
    auto l = FakeLoader::Get("a");
    l->Start();
    // The returned pointer is dropped, but the request still counts: the loader now has two
    // references and needs two releases.
    FakeLoader::Get("a");
    l->Release(true);
    EXPECT_FALSE(l->IsDisposed);
    // This takes the count from 1 to 0, and the loader is disposed on the spot instead of waiting
    // in the unused list. The cache lookup below then no longer finds it.
    l->Release(true);
    EXPECT_TRUE(l->IsDisposed);
    EXPECT_FALSE(l->IsUnused());
    EXPECT_EQ(AbstractLoader::GetCacheLoader<FakeLoader>("a", engine::TextAsset::StaticType()),
              nullptr);
}

}  // namespace
}  // namespace qov
