/*
 * Covers the data rules of textures, meshes, audio clips, sprites and bundle manifests. Valid data
 * is written and read back first, then inputs with one wrong size, count or index are refused.
 * Refusal shows as false, a null object or an invalid hash, depending on the type. Clip and sprite
 * creation also log one line per refusal, so the logs are cleared before those are counted.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/assets/AudioClip.h"
#include "engine/assets/BundleManifest.h"
#include "engine/assets/Mesh.h"
#include "engine/assets/Sprite.h"
#include "engine/assets/Texture2D.h"
#include "tests/support/RuntimeFixture.h"

namespace qov::test {
namespace {

using namespace engine;

class AssetTypesTest : public RuntimeFixture {};

TEST_F(AssetTypesTest, TexturesEncodeAndDecodeTheirPixels) {
    auto* t = NewObject<Texture2D>(5, 3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            // The first column is fully transparent but still has colour, so the raw comparison
            // below would fail if encoding dropped or premultiplied the colour of invisible
            // pixels.
            t->SetPixel(x, y, Color{x / 4.0f, y / 2.0f, 0.2f, x == 0 ? 0.0f : 1.0f});
        }
    }
    const auto png = t->EncodeToPNG();
    ASSERT_FALSE(png.empty());
    auto* back = NewObject<Texture2D>(1, 1);
    ASSERT_TRUE(back->LoadImage(png.data(), png.size()));
    EXPECT_EQ(back->width(), 5);
    EXPECT_EQ(back->height(), 3);
    EXPECT_EQ(back->GetRawTextureData(), t->GetRawTextureData()) << "PNG is lossless, rows kept";

    const auto jpg = t->EncodeToJPG(90);
    ASSERT_FALSE(jpg.empty());
    auto* rgb = NewObject<Texture2D>(1, 1, TextureFormat::RGB24);
    // The final argument leaves the texture non-readable, though its raw bytes can still be
    // fetched: 5 * 3 pixels at 3 bytes each, 45 in all.
    ASSERT_TRUE(rgb->LoadImage(jpg.data(), jpg.size(), true));
    EXPECT_EQ(rgb->width(), 5);
    EXPECT_EQ(rgb->GetRawTextureData().size(), 5u * 3 * 3);
    EXPECT_FALSE(rgb->isReadable());
    EXPECT_NEAR(back->GetPixel(4, 2).r, 1.0f, 0.01f);
}

TEST_F(AssetTypesTest, FormatsLayTheirChannelsOut) {
    struct Case {
        TextureFormat format;
        std::vector<uint8_t> raw;  // of the colour (1, 0.5, 0, 0.25)
        Color back;
    };
    // Channels round to the nearest byte: 0.5 * 255 = 127.5 is stored as 128, and 0.25 * 255 =
    // 63.75 as 64. Channels that a format lacks read back as 1, so Alpha8 gives white and RGB24
    // gives full alpha.
    const std::vector<Case> cases = {
        {TextureFormat::Alpha8, {64}, Color{1, 1, 1, 64 / 255.0f}},
        {TextureFormat::RGB24, {255, 128, 0}, Color{1, 128 / 255.0f, 0, 1}},
        {TextureFormat::RGBA32, {255, 128, 0, 64}, Color{1, 128 / 255.0f, 0, 64 / 255.0f}},
        {TextureFormat::ARGB32, {64, 255, 128, 0}, Color{1, 128 / 255.0f, 0, 64 / 255.0f}},
    };
    for (const Case& c : cases) {
        auto* t = NewObject<Texture2D>(1, 1, c.format);
        t->SetPixel(0, 0, Color{1, 0.5f, 0, 0.25f});
        EXPECT_EQ(t->GetRawTextureData(), c.raw) << static_cast<int>(c.format);
        EXPECT_EQ(t->GetPixel(0, 0), c.back) << static_cast<int>(c.format);
    }
    EXPECT_EQ(Texture2D::ComputeMemorySize(4, 4, TextureFormat::RGBA32, false, false), 64);
    // With mips the size grows by a third, rounded down: 64 + 64 / 3 = 85. Adding up the levels
    // would give (16 + 4 + 1) * 4 = 84, so this is an estimate.
    EXPECT_EQ(Texture2D::ComputeMemorySize(4, 4, TextureFormat::RGBA32, true, false), 85);
    // The last flag doubles the size: 4 * 4 * 3 = 48 bytes become 96.
    EXPECT_EQ(Texture2D::ComputeMemorySize(4, 4, TextureFormat::RGB24, false, true), 96);
    EXPECT_EQ(Texture2D::ComputeMemorySize(0, 4, TextureFormat::RGBA32, false, true), 0);
    auto* t = NewObject<Texture2D>(2, 2);
    EXPECT_FALSE(t->LoadRawTextureData(std::vector<uint8_t>(15)));
    EXPECT_FALSE(t->Reinitialize(0, 5));
}

TEST_F(AssetTypesTest, MeshDataIsCheckedAgainstItsCounts) {
    MeshData quad;
    quad.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    quad.uv = {{0, 0}, {1, 0}, {1, 1}};
    quad.triangles = {0, 1, 2};
    const std::vector<uint8_t> good = quad.Encode();
    MeshData back;
    std::string error;
    ASSERT_TRUE(MeshData::Decode(good.data(), good.size(), back, error)) << error;
    EXPECT_EQ(back.uv.size(), 3u);
    EXPECT_TRUE(back.normals.empty());

    struct Case {
        std::string label;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases = {{"empty", {}},
                               {"cut", std::vector<uint8_t>(good.begin(), good.end() - 1)}};
    std::vector<uint8_t> bigCount = good;
    // Counts are little-endian, so setting the top byte turns 3 vertices into 0x40000003. Decode
    // has to compare the count with the bytes it was given before relying on it.
    bigCount[3] = 0x40;  // a vertex count the bytes cannot hold
    cases.push_back({"count", bigCount});
    std::vector<uint8_t> flags = good;
    flags[8] = 9;
    cases.push_back({"flags", flags});
    std::vector<uint8_t> index = good;
    // Four bytes from the end is the low byte of the last index. It goes from 2 to 3, one past the
    // valid range of 0 to 2 for three vertices.
    index[index.size() - 4] = 3;  // the last index points past the vertices
    cases.push_back({"index", index});
    for (const Case& c : cases) {
        EXPECT_FALSE(MeshData::Decode(c.bytes.data(), c.bytes.size(), back, error)) << c.label;
    }
    auto* mesh = NewObject<Mesh>();
    MeshData bad = quad;
    // An optional attribute is either empty or has one element per vertex; one normal for three
    // vertices is neither.
    bad.normals = {{0, 0, 1}};
    EXPECT_FALSE(mesh->SetData(bad));
    bad = quad;
    bad.triangles = {0, 1, 5};
    EXPECT_FALSE(mesh->SetData(bad));
    EXPECT_TRUE(mesh->SetData(quad));
    // The bounds come from the vertices, taking the largest value on each axis.
    EXPECT_EQ(mesh->boundsMax(), (Vector3(1, 1, 0)));
}

TEST_F(AssetTypesTest, ClipsAndSpritesRefuseWhatCannotBe) {
    DecodedAudio audio;
    std::string error;
    const std::string junk = "RIFF....WAVEjunk";
    EXPECT_FALSE(AudioClip::Decode(reinterpret_cast<const uint8_t*>(junk.data()), junk.size(),
                                   audio, error));
    EXPECT_NE(error.find("does not decode"), std::string::npos) << error;
    ClearLogs();
    EXPECT_EQ(AudioClip::Create("x", 10, 0, 44100), nullptr);
    // 2^27 frames of 8 channels are 2^30 samples, which would take 4 GiB as floats.
    EXPECT_EQ(AudioClip::Create("x", 1 << 27, 8, 44100), nullptr);
    EXPECT_EQ(Logs().size(), 2u);
    auto* clip = AudioClip::Create("tone", 4, 2, 8000);
    ASSERT_NE(clip, nullptr);
    // Offsets count frames, not floats. The clip has 4 frames of 2 channels, 8 floats; offset 2
    // starts at float 4, so the four values fill frames 2 and 3 exactly.
    EXPECT_TRUE(clip->SetData({1, 2, 3, 4}, 2));
    // Offset 3 starts at float 6, and three values would end at 9, beyond the 8 floats.
    EXPECT_FALSE(clip->SetData({1, 2, 3}, 3)) << "past the end";
    std::vector<float> out(2);
    // Frame 3 is floats 6 and 7, where the earlier write left 3 and 4.
    EXPECT_TRUE(clip->GetData(out, 3));
    EXPECT_EQ(out, (std::vector<float>{3, 4}));

    auto* tex = NewObject<Texture2D>(8, 8);
    EXPECT_NE(Sprite::Create(tex, Rect(0, 0, 8, 8)), nullptr);
    ClearLogs();
    // The rectangle runs from x = 4 to 9, past the texture's width of 8.
    EXPECT_EQ(Sprite::Create(tex, Rect(4, 0, 5, 8)), nullptr);
    EXPECT_EQ(Sprite::Create(tex, Rect(0, 0, 8, 8), {0.5f, 0.5f}, 0.0f), nullptr);
    EXPECT_EQ(Sprite::Create(nullptr, Rect(0, 0, 1, 1)), nullptr);
    EXPECT_EQ(Logs().size(), 3u);
}

TEST_F(AssetTypesTest, ManifestDependenciesAndHashes) {
    const Hash128 h = Hash128::Parse("0123456789ABCDEF0011223344556677");
    // Parsing accepts either letter case, and ToString writes lower case.
    EXPECT_EQ(h.ToString(), "0123456789abcdef0011223344556677");
    EXPECT_FALSE(Hash128::Parse("0123").isValid());
    EXPECT_FALSE(Hash128::Parse("0123456789abcdef001122334455667g").isValid());

    auto* m = NewObject<BundleManifest>();
    std::string error;
    ASSERT_TRUE(m->Read(nlohmann::json::parse(R"({"bundles": [
        {"name": "a", "hash": "00000000000000000000000000000001", "deps": ["b", "c"]},
        {"name": "b", "hash": "00000000000000000000000000000002", "deps": ["d"]},
        {"name": "c", "hash": "00000000000000000000000000000003", "deps": ["d", "a"]},
        {"name": "d", "hash": "00000000000000000000000000000004", "deps": []}]})"),
                        error))
        << error;
    EXPECT_EQ(m->GetAllDependencies("a"), (std::vector<std::string>{"b", "c", "d"}))
        << "nearest first, each once, never the bundle itself";
    // The walk is breadth first: c lists d and a, then a adds b. The c among a's dependencies is
    // the starting bundle and is skipped, which also ends the cycle between a and c.
    EXPECT_EQ(m->GetAllDependencies("c"), (std::vector<std::string>{"d", "a", "b"}));
    EXPECT_TRUE(m->GetAllDependencies("zzz").empty());
    EXPECT_EQ(m->GetBundleHash("d").lo, 4u);
    EXPECT_FALSE(m->Read(nlohmann::json::parse(R"({"bundles": [{"name": 1}]})"), error));
    EXPECT_EQ(m->GetAllBundles().size(), 4u) << "a failed read keeps the records";
}

}  // namespace
}  // namespace qov::test
