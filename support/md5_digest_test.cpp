/*
 * Checks CMd5Digest against the RFC 1321 suite, against lengths at the padding boundaries, and
 * against files. A file's digest must equal the digest of the same bytes held in memory. A path
 * given in code page 936 bytes must reach the file that the file system names in UTF-8. Empty
 * input, or a path that cannot be opened, must make Compute return false and leave the hex text
 * empty. Most checks go through Digest, which also fails the test whenever Compute reports false.
 */
#include "md5_digest.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "text_conversions.h"

namespace {

// One RFC row: the input text and its expected lowercase hex digest.
struct Vector {
    const char* input;
    const char* digest;
};

// The test suite of RFC 1321 (its non-empty inputs).
constexpr std::array<Vector, 6> kRfcSuite{{
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"1234567890123456789012345678901234567890"
     "1234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
}};

// Builds, computes and returns the hex text in one call, streaming the input to name a failing
// case. When Compute reports false, the failure is recorded and the empty hex text is still
// returned, so the caller's comparison fails as well.
std::string Digest(const std::string& input, bool isFile) {
    CMd5Digest md5(input, isFile);
    EXPECT_TRUE(md5.Compute()) << input;
    return md5.HexDigest();
}

TEST(Md5Digest, RfcSuite) {
    for (const Vector& v : kRfcSuite) EXPECT_EQ(Digest(v.input, false), v.digest) << v.input;
}

// Lengths around the padding boundaries (55, 56, 63, 64, 65 bytes) and a
// length spanning many blocks, checked against splitting-independent values.
TEST(Md5Digest, PaddingBoundaries) {
    // Each row is a run of 'a' bytes and its digest. 55 and 56 straddle the point where the 8-byte
    // length no longer fits into the last 64-byte block; 63, 64 and 65 straddle a whole block.
    constexpr std::array<std::pair<std::size_t, const char*>, 5> rows{{
        {55, "ef1772b6dff9a122358552954ad0df65"},
        {56, "3b0c8ac703f828b04c6c197006d17218"},
        {63, "b06521f39153d618550606be297466d5"},
        {64, "014842d480b571495a4a0363793f7367"},
        {65, "c743a45e0d2e6a95cb859adae0248435"},
    }};
    for (const auto& [length, digest] : rows)
        EXPECT_EQ(Digest(std::string(length, 'a'), false), digest) << length;
}

// An empty text and an empty path are both empty input, so neither kind of CMd5Digest may produce
// a digest.
TEST(Md5Digest, EmptyInputGivesNoDigest) {
    CMd5Digest md5("", false);
    EXPECT_FALSE(md5.Compute());
    EXPECT_EQ(md5.HexDigest(), "");
    CMd5Digest file("", true);
    EXPECT_FALSE(file.Compute());
    EXPECT_EQ(file.HexDigest(), "");
}

TEST(Md5Digest, FileMatchesMemory) {
    // Bytes of every value, long enough to cross the file reader's buffer.
    std::string content;
    // (1 << 20) + 4099 is odd, so the length is no multiple of any power-of-two buffer size and
    // the last read is partial. Because 7 is odd, i * 7 alone runs through all 256 byte values.
    for (std::size_t i = 0; i < (1 << 20) + 4099; ++i)
        content += static_cast<char>((i * 7 + i / 251) & 0xff);
    // The process id in the name keeps parallel test runs from sharing one file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("md5_digest_test_" + std::to_string(::getpid()) + ".bin");
    {
        // The inner scope closes the stream, so every byte is on disk before the digest opens the
        // file.
        std::ofstream out(path, std::ios::binary);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    EXPECT_EQ(Digest(path.string(), true), Digest(content, false));
    std::filesystem::remove(path);

    // A small file gives the RFC digest of its text.
    {
        std::ofstream out(path, std::ios::binary);
        out << "message digest";
    }
    EXPECT_EQ(Digest(path.string(), true), "f96b697d7cb7938d525a2f31aaf161d0");
    std::filesystem::remove(path);
}

// The path is ANSI (code page 936) text, as the program's other narrow texts;
// the file system names the file in UTF-8.
TEST(Md5Digest, FileNamedInTheAnsiCodePage) {
    // The file is created under its UTF-8 name, as the file system stores it.
    const std::string dir = std::filesystem::temp_directory_path().string() + "/";
    const std::string suffix = "_" + std::to_string(::getpid()) + ".txt";
    const std::string utf8Path = dir + "\xe6\x8a\xa5\xe5\x91\x8a" + suffix;  // 报告
    {
        std::ofstream out(utf8Path, std::ios::binary);
        out << "abc";
    }
    // The same name is passed as code page 936 bytes. CMd5Digest must convert it to find the file,
    // and "abc" must then give its RFC digest.
    EXPECT_EQ(Digest(dir + "\xb1\xa8\xb8\xe6" + suffix, true), "900150983cd24fb0d6963f7d28e17f72");
    // A converted path to a file that does not exist must still make Compute fail.
    CMd5Digest missing(WideToAnsi(L"/nonexistent/\u62a5\u544a"), true);
    EXPECT_FALSE(missing.Compute());
    std::remove(utf8Path.c_str());
}

TEST(Md5Digest, UnopenableFileGivesNoDigest) {
    // The root directory exists but is no regular file; the test requires the same false result
    // and empty text as for a missing path.
    for (const char* path : {"/nonexistent/dir/file.bin", "/"}) {
        CMd5Digest md5(path, true);
        EXPECT_FALSE(md5.Compute()) << path;
        EXPECT_EQ(md5.HexDigest(), "") << path;
    }
}

}  // namespace
