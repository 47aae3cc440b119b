// MD5 against the reference of the TLS library: the input fed whole, in
// pieces split where the input says, and read back from a file.
#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_check.h"
// The block steps themselves, to feed them pieces of any length.
#include "md5_digest.cpp"

namespace {

std::string g_file;

std::string Hex(const unsigned char* digest) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (int i = 0; i < 16; ++i) {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 15];
    }
    return hex;
}

std::string Reference(const std::uint8_t* data, std::size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    FUZZ_CHECK(EVP_Digest(data, size, digest, &length, EVP_md5(), nullptr) == 1);
    FUZZ_CHECK(length == 16);
    return Hex(digest);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_file = FuzzScratchDirectory("md5") + "/input.bin";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first two bytes choose the pieces' lengths.
    const std::size_t step1 = data[0] % 130 + 1, step2 = data[1] % 70 + 1;
    data += 2;
    size -= 2;
    const std::string expected = Reference(data, size);

    Md5Context ctx;
    Init(ctx);
    std::size_t at = 0;
    for (bool odd = false; at < size; odd = !odd) {
        const std::size_t n = std::min(odd ? step2 : step1, size - at);
        Update(ctx, data + at, n);
        if (odd) Update(ctx, data + at, 0);  // an empty piece changes nothing
        at += n;
    }
    Final(ctx);
    FUZZ_CHECK(Hex(ctx.digest) == expected);

    const std::string bytes(reinterpret_cast<const char*>(data), size);
    CMd5Digest whole(bytes, false);
    FUZZ_CHECK(whole.Compute() == !bytes.empty());
    FUZZ_CHECK(whole.HexDigest() == (bytes.empty() ? std::string() : expected));

    FILE* file = std::fopen(g_file.c_str(), "wb");
    FUZZ_CHECK(file);
    FUZZ_CHECK(std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
    std::fclose(file);
    CMd5Digest fromFile(g_file, true);
    FUZZ_CHECK(fromFile.Compute());
    FUZZ_CHECK(fromFile.HexDigest() == expected);
    return 0;
}
