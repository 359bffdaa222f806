/*
 * Feeds configuration texts and files to QOVConf and checks the static fields they leave behind. A
 * read puts the addresses back to their defaults and then applies the keys that hold a usable
 * value; most other fields keep what an earlier read gave them. The file tests place a downloaded
 * and a packaged config.json through the base fixture, which also collects logged errors, to check
 * which copy wins and how many errors are reported. Because the fields are global, each test
 * relies on the base fixture's resets and on the language hook set here.
 */
#include "core/base/BaseHooks.h"
#include "core/base/QOVConf.h"

#include <gtest/gtest.h>

#include "tests/core/base/FilesFixture.h"

namespace qov {
namespace {

// Picks the first supported language, as the real resolution would from the file's list.
std::string FirstSupportedLang() {
    // Reads the list at the moment of the call, so the answer depends on whether the support list
    // was stored before the hook is asked. Without a list, or with an empty one, it is en_us.
    if (QOVConf::SupportLangs && !QOVConf::SupportLangs->empty()) {
        return *QOVConf::SupportLangs->begin();
    }
    return "en_us";
}

class QOVConfTest : public test::FilesFixture {
protected:
    void SetUp() override {
        // The base set-up runs the registered global resets, so the hook is installed after it and
        // cannot be undone by them. Tear-down goes the other way round.
        FilesFixture::SetUp();
        BaseHooks::GameLang = &FirstSupportedLang;
    }
    void TearDown() override {
        BaseHooks::GameLang = nullptr;
        FilesFixture::TearDown();
    }
};

// Empty text passed directly counts as a configuration without keys: it succeeds and leaves the
// defaults.
TEST_F(QOVConfTest, DefaultsAreSecureAndDerivedFromTheBases) {
    ASSERT_TRUE(QOVConf::InitConfig(""));
    for (const std::string* base :
         {&QOVConf::BackDomain, &QOVConf::ResDomain, &QOVConf::UploadDomain}) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The closing slash matters because the derived addresses are made by plain joining,
        // as in ResDomain + "res/".
        EXPECT_EQ(base->rfind("https://", 0), 0u) << *base;
        EXPECT_EQ(base->back(), '/') << *base;
    }
    EXPECT_EQ(QOVConf::VersionCheckUrl, QOVConf::BackDomain + "api/v1");
    EXPECT_EQ(QOVConf::CdnUrl, QOVConf::ResDomain + "res/");
    EXPECT_EQ(QOVConf::AvatarUrl, QOVConf::ResDomain + "avatars/");
    EXPECT_EQ(QOVConf::ChatResUrl, QOVConf::ResDomain + "chat_res/");
    EXPECT_EQ(QOVConf::UploadUrl, QOVConf::UploadDomain);
    EXPECT_EQ(QOVConf::AccountDesc, "Account");
    EXPECT_FALSE(QOVConf::ABDirs.has_value());
    EXPECT_FALSE(QOVConf::IsTest);
}

// The avatar address is derived from ResDomain and not from the CDN address, so overriding the
// latter alone must not move it.
TEST_F(QOVConfTest, CdnUrlFromFileLeavesAvatarUrlOnTheBuiltInBase) {
    ASSERT_TRUE(QOVConf::InitConfig(R"({"cdn_url":"https://files.example.org/r/"})"));
    EXPECT_EQ(QOVConf::CdnUrl, "https://files.example.org/r/");
    EXPECT_EQ(QOVConf::ResDomain, std::string(QOVConf::Deployment::ResDomain));
    EXPECT_EQ(QOVConf::AvatarUrl, std::string(QOVConf::Deployment::ResDomain) + "avatars/");
}

// Uses one text with every key, including an unknown one that must be ignored. The repeats and
// nulls inside the lists show how each container treats them.
TEST_F(QOVConfTest, ReadsEveryKeyInItsForm) {
    ASSERT_TRUE(QOVConf::InitConfig(R"({
        "close_gcstrategy_ab": true, "force_gcstrategy_ab": "B",
        "ab_dirs": ["UI", null, "UI", "Map"], "cache_abs": ["a.bytes"],
        "preload_abs": ["z", "a", "z"], "shader_dirs": ["s1", "s0"],
        "test": true, "vc_url": "v", "avatar_url": "av", "chat_res_url": "ch", "upload_url": "up",
        "support_langs": ["de_de", "en_us", "de_de"], "special_langs": {"zh_cn": "zh_tw", "x": null},
        "tag": "open", "num": 7, "unknown": 1,
        "account_desc": {"de_de": "Konto"}})"));
    EXPECT_TRUE(QOVConf::CloseGCStrategyAB);
    EXPECT_EQ(QOVConf::ForceGCStrategyAB, "B");
    // The directories form a set: the second UI adds nothing, the null entry is dropped, and the
    // file's order is not kept.
    EXPECT_EQ(*QOVConf::ABDirs, (std::set<std::string>{"Map", "UI"}));
    EXPECT_EQ(*QOVConf::CacheABs, (std::set<std::string>{"a.bytes"}));
    // Unlike the set above, this list keeps both its order and its repeats, so z is listed twice.
    EXPECT_EQ(*QOVConf::PreloadABs, (std::vector<std::string>{"z", "a", "z"})) << "file order";
    EXPECT_EQ(*QOVConf::ShaderDirs, (std::vector<std::string>{"s1", "s0"}));
    EXPECT_TRUE(QOVConf::IsTest);
    EXPECT_EQ(QOVConf::VersionCheckUrl, "v");
    EXPECT_EQ(QOVConf::AvatarUrl, "av");
    EXPECT_EQ(QOVConf::ChatResUrl, "ch");
    EXPECT_EQ(QOVConf::UploadUrl, "up");
    EXPECT_EQ(*QOVConf::SupportLangs, (std::vector<std::string>{"de_de", "en_us"}))
        << "file order; a repeated language counts once";
    // The entry with a null value is left out and does not become a mapping to empty text.
    EXPECT_EQ(*QOVConf::SpecialLangs, (std::map<std::string, std::string>{{"zh_cn", "zh_tw"}}));
    EXPECT_EQ(QOVConf::Tag, "open");
    EXPECT_EQ(QOVConf::Num, 7);
    // The hook answers de_de, the first language in the list, so the list must be stored before
    // the description is looked up.
    EXPECT_EQ(QOVConf::AccountDesc, "Konto") << "the language resolved from the list just read";
}

// The hook answers en_us when no list is set, and the object holds just fr_fr. The fallback is the
// fixed word and not some other language's text.
TEST_F(QOVConfTest, AccountDescWithoutTheGameLanguageIsAccount) {
    ASSERT_TRUE(QOVConf::InitConfig(R"({"account_desc": {"fr_fr": "Compte"}})"));
    EXPECT_EQ(QOVConf::AccountDesc, "Account");
}

// An object where a list belongs, or a list where an object belongs, is passed over without
// failing the read, so the second call still succeeds.
TEST_F(QOVConfTest, ValuesOfAnotherFormAreSkipped) {
    ASSERT_TRUE(QOVConf::InitConfig(R"({"ab_dirs": ["UI"], "special_langs": {"a": "b"}})"));
    ASSERT_TRUE(QOVConf::InitConfig(R"({"ab_dirs": {"UI": 1}, "special_langs": ["a"]})"));
    EXPECT_EQ(*QOVConf::ABDirs, (std::set<std::string>{"UI"})) << "the earlier value stays";
    EXPECT_EQ(QOVConf::SpecialLangs->size(), 1u);
}

// A member whose value is null holds no value: each field keeps what it had (the addresses
// their defaults), as for a value of another form.
TEST_F(QOVConfTest, NullMembersAreSkippedLikeValuesOfAnotherForm) {
    // The first read gives the fields values that differ from their defaults, so the second can
    // show that null leaves them alone.
    ASSERT_TRUE(QOVConf::InitConfig(R"({"close_gcstrategy_ab": true, "force_gcstrategy_ab": "B",
        "test": true, "tag": "t1", "num": 5, "ab_dirs": ["UI"], "special_langs": {"a": "b"},
        "account_desc": {"en_us": "Acc"}})"));
    ASSERT_TRUE(QOVConf::InitConfig(R"({"close_gcstrategy_ab": null, "force_gcstrategy_ab": null,
        "ab_dirs": null, "cache_abs": null, "preload_abs": null, "shader_dirs": null,
        "test": null, "vc_url": null, "cdn_url": null, "avatar_url": null, "chat_res_url": null,
        "upload_url": null, "support_langs": null, "special_langs": null, "tag": null,
        "num": null, "account_desc": {"en_us": null}})"));
    EXPECT_TRUE(QOVConf::CloseGCStrategyAB);
    EXPECT_EQ(QOVConf::ForceGCStrategyAB, "B");
    EXPECT_TRUE(QOVConf::IsTest);
    EXPECT_EQ(QOVConf::Tag, "t1");
    EXPECT_EQ(QOVConf::Num, 5);
    EXPECT_EQ(*QOVConf::ABDirs, (std::set<std::string>{"UI"}));
    // This list was not set by the first read, and null must leave it without a value, not turn it
    // into an empty set.
    EXPECT_FALSE(QOVConf::CacheABs.has_value());
    EXPECT_EQ(QOVConf::SpecialLangs->size(), 1u);
    EXPECT_EQ(QOVConf::VersionCheckUrl, QOVConf::BackDomain + "api/v1");
    EXPECT_EQ(QOVConf::CdnUrl, QOVConf::ResDomain + "res/");
    EXPECT_EQ(QOVConf::AvatarUrl, QOVConf::ResDomain + "avatars/");
    EXPECT_EQ(QOVConf::ChatResUrl, QOVConf::ResDomain + "chat_res/");
    EXPECT_EQ(QOVConf::UploadUrl, QOVConf::UploadDomain);
    // The description does not keep the earlier "Acc": an accepted text with no usable entry for
    // the language sets it back to the fixed word.
    EXPECT_EQ(QOVConf::AccountDesc, "Account");
    ASSERT_TRUE(QOVConf::InitConfig(R"({"account_desc": null})"));
    EXPECT_EQ(QOVConf::AccountDesc, "Account");
}

// Setters change one field each and last until the next read, which rebuilds the addresses from
// the defaults and the text.
TEST_F(QOVConfTest, SettersIgnoreEmptyAndAreUndoneByTheNextRead) {
    const std::string text = R"({"cdn_url":"https://files.example.org/r/"})";
    ASSERT_TRUE(QOVConf::InitConfig(text));
    QOVConf::SetCdnUrl("");
    QOVConf::SetResDomain("");
    EXPECT_EQ(QOVConf::CdnUrl, "https://files.example.org/r/");
    EXPECT_EQ(QOVConf::ResDomain, std::string(QOVConf::Deployment::ResDomain));

    QOVConf::SetCdnUrl("https://other.example.org/");
    QOVConf::SetResDomain("https://other-base.example.org/");
    EXPECT_EQ(QOVConf::CdnUrl, "https://other.example.org/");
    // The avatar address still uses the built-in base even though ResDomain has just been changed.
    EXPECT_EQ(QOVConf::AvatarUrl, std::string(QOVConf::Deployment::ResDomain) + "avatars/")
        << "setters do not derive";

    ASSERT_TRUE(QOVConf::InitConfig(text));
    EXPECT_EQ(QOVConf::CdnUrl, "https://files.example.org/r/");
    EXPECT_EQ(QOVConf::ResDomain, std::string(QOVConf::Deployment::ResDomain));
    // With the key gone as well, the CDN address returns to the built-in base plus "res/", so
    // nothing is left of either the setter or the earlier text.
    ASSERT_TRUE(QOVConf::InitConfig(""));
    EXPECT_EQ(QOVConf::CdnUrl, std::string(QOVConf::Deployment::ResDomain) + "res/");
}

// The samples include valid JSON that is not an object, namely null and a list; these are refused
// just like malformed text.
TEST_F(QOVConfTest, RejectedTextKeepsDefaultsAndEarlierFields) {
    ASSERT_TRUE(
        QOVConf::InitConfig(R"({"tag":"t1","cdn_url":"c","account_desc":{"en_us":"Acc"}})"));
    for (const char* bad : {"{\"tag\":", "null", "[1,2]", "not json"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(QOVConf::InitConfig(bad));
        // The earlier read had set this to "c". The addresses are therefore reset even when the
        // text is then refused, while the tag and the description below stay as they were.
        EXPECT_EQ(QOVConf::CdnUrl, QOVConf::ResDomain + "res/") << "addresses back to defaults";
        EXPECT_EQ(QOVConf::Tag, "t1");
        EXPECT_EQ(QOVConf::AccountDesc, "Acc");
    }
}

// Both copies are valid and differ in their tag, so the result shows which one was read. Choosing
// the downloaded copy logs no error.
TEST_F(QOVConfTest, LoaderPrefersTheDownloadedCopy) {
    PutRes("config.json", R"({"tag":"data"})");
    PutPackaged("config.json", R"({"tag":"pkg"})");
    QOVConf::InitConfigFromFiles();
    EXPECT_EQ(QOVConf::Tag, "data");
    EXPECT_TRUE(errors.empty());
}

// The broken copy costs one logged error, which must name the downloaded file, and loading then
// goes on with the packaged one.
TEST_F(QOVConfTest, RejectedDownloadedCopyFallsBackToThePackagedOneWithOneError) {
    PutRes("config.json", R"({"tag": )");
    PutPackaged("config.json", R"({"tag":"pkg"})");
    QOVConf::InitConfigFromFiles();
    EXPECT_EQ(QOVConf::Tag, "pkg");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(ResFile("config.json")), std::string::npos) << errors[0];
}

// An empty downloaded file is a download cut short, not a configuration without keys.
TEST_F(QOVConfTest, EmptyDownloadedCopyIsRejectedLikeNull) {
    PutPackaged("config.json", R"({"tag":"pkg"})");
    // The three contents are no bytes, a bare byte order mark and a JSON null. Empty text given
    // directly to InitConfig is accepted, so the stricter rule applies to the downloaded file.
    for (const std::string downloaded : {"", "\xEF\xBB\xBF", "null"}) {
        // The size identifies the sample in a failure message (0, 3 or 4), since the first two
        // would print as nothing visible.
        SCOPED_TRACE(downloaded.size());
        // Cleared on each pass, so the count of one below belongs to the current sample and does
        // not add up over the loop.
        errors.clear();
        PutRes("config.json", downloaded);
        QOVConf::InitConfigFromFiles();
        EXPECT_EQ(QOVConf::Tag, "pkg");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(ResFile("config.json")), std::string::npos) << errors[0];
    }
}

// Each broken copy logs its own error, hence two. Neither text is applied, and the address and
// description fields hold their defaults.
TEST_F(QOVConfTest, BothCopiesRejectedOrMissingLeaveTheDefaults) {
    PutRes("config.json", "{");
    PutPackaged("config.json", "}");
    QOVConf::InitConfigFromFiles();
    EXPECT_EQ(errors.size(), 2u);
    EXPECT_EQ(QOVConf::CdnUrl, QOVConf::ResDomain + "res/");
    EXPECT_EQ(QOVConf::AccountDesc, "Account") << "start-up goes on with the defaults";

    errors.clear();
    // Removes the downloaded file and the whole packaged tree, so the second load finds no copy at
    // all. That case must stay silent, unlike a copy that exists but cannot be read as a
    // configuration.
    std::filesystem::remove(ResFile("config.json"));
    std::filesystem::remove_all(pkg / "Bundles");
    QOVConf::InitConfigFromFiles();
    EXPECT_TRUE(errors.empty()) << "missing files are not errors";
    EXPECT_EQ(QOVConf::AccountDesc, "Account");
}

}  // namespace
}  // namespace qov
