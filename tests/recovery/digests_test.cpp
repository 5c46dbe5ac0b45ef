// The one-pass digests: the published test vectors, the same digests however the bytes are cut
// into blocks (zeros included), only the kinds asked for, and a file read where it lies.

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "recovery/Digests.h"
#include "tests/support/TestFiles.h"

namespace {

using namespace recovery;

// Views the characters as bytes without copying them, so the text must outlive the span; the
// literals used here do.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Digests, PublishedVectors) {
    struct Case {
        std::string_view text, md5, sha1, sha256;
    };
    for (const Case& c : {Case{"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
                               "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
                          Case{"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d",
                               "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}}) {
        // A fresh object for each text: a digest covers all that was added since its construction.
        Digests d(kAllDigests);
        d.add(bytesOf(c.text));
        const DigestTexts t = d.finish();
        EXPECT_EQ(t.md5, c.md5) << c.text;
        EXPECT_EQ(t.sha1, c.sha1) << c.text;
        EXPECT_EQ(t.sha256, c.sha256) << c.text;
        // The shortcut for SHA-256 alone must agree with the one-pass object.
        EXPECT_EQ(sha256Of(bytesOf(c.text)), c.sha256);
    }
}

TEST(Digests, BlocksOfAnySizeAndZerosGiveTheDigestsOfTheWhole) {
    std::vector<std::uint8_t> bytes(10000);
    // The values wrap after 255 back to 0, so the pattern repeats every 256 bytes.
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{7});
    std::vector<std::uint8_t> whole = bytes;
    whole.resize(bytes.size() + 5000, 0);   // a chain shorter than its size: zeros to the end
    Digests once(kAllDigests);
    once.add(whole);
    const DigestTexts expected = once.finish();

    Digests pieces(kAllDigests);
    std::size_t at = 0;
    // These sizes straddle the 64-byte block of the three algorithms: 1 + 63 fills one exactly, 64
    // passes whole, and 65 leaves a byte waiting for the next call. Together they take 2216 bytes.
    for (const std::size_t n : {1u, 63u, 64u, 65u, 511u, 512u, 1000u}) {
        pieces.add(std::span(bytes).subspan(at, n));
        at += n;
    }
    // The other 7784 bytes in one go.
    pieces.add(std::span(bytes).subspan(at));
    // Stands for the 5000 zeros that resize put at the end of the whole, for 15000 bytes on both
    // sides.
    pieces.addZeros(5000);
    const DigestTexts got = pieces.finish();
    EXPECT_EQ(got.md5, expected.md5);
    EXPECT_EQ(got.sha1, expected.sha1);
    EXPECT_EQ(got.sha256, expected.sha256);
}

TEST(Digests, OnlyTheKindsAskedFor) {
    // The kinds combine as bit flags; one left out gives an empty text, not the digest of no
    // bytes.
    Digests d(kSha256 | kMd5);
    d.add(bytesOf("abc"));
    const DigestTexts t = d.finish();
    EXPECT_EQ(t.md5, "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_TRUE(t.sha1.empty());
    EXPECT_EQ(t.sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// A stop request that is true from its first call.
bool alwaysStop() { return true; }

TEST(Digests, FileReadWhereItLies) {
    testsupport::TempDir dir;
    // Larger than one read, so the digests run over several blocks.
    std::vector<std::uint8_t> bytes(200000);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{1});
    const std::string path = dir.file("image.img");
    testsupport::writeFile(path, bytes);

    const auto file = fileDigests(path, kAllDigests);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size, bytes.size());
    Digests d(kAllDigests);
    d.add(bytes);
    const DigestTexts expected = d.finish();
    EXPECT_EQ(file->digests.md5, expected.md5);
    EXPECT_EQ(file->digests.sha1, expected.sha1);
    EXPECT_EQ(file->digests.sha256, expected.sha256);

    // A file that cannot be opened gives no result rather than the digest of nothing.
    EXPECT_FALSE(fileDigests(dir.file("missing.img"), kSha256));
    // A stopped read gives no result either, so a digest of part of a file cannot pass for the
    // whole's.
    EXPECT_FALSE(fileDigests(path, kSha256, alwaysStop));
}

}  // namespace
