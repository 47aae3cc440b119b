/*
 * Computes the MD5 digest of a string, or of a file's contents, and stores it as 32 lowercase hex
 * characters. Compute creates a fresh context and Init sets the starting state. Update takes bytes
 * in pieces of any size: it keeps a partial 64-byte block in the buffer and passes whole blocks to
 * Transform. Final pads the message with a 0x80 byte, zeros and the 64-bit bit count, then copies
 * the state out as the digest. A file is opened through its path converted from the ANSI code page
 * to UTF-8 and read in 1 MiB pieces.
 */
#include "md5_digest.h"

#include <kernel/utf8.h>
#include <sys/stat.h>
#include <text/codepage.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

// RFC 1321 context: bit count (low word first), state A B C D, the partial
// input block and the final digest.
struct Md5Context {
    // count holds the message length in bits, with the low word in count[0]. (count[0] >> 3) & 63
    // gives the number of bytes waiting in buffer.
    std::uint32_t count[2];
    std::uint32_t state[4];
    unsigned char buffer[64];
    unsigned char digest[16];
};

namespace {

// Transform copies bytes straight into words, and Final copies count and state out as raw bytes.
// Both give MD5's little-endian layout only on such a host.
static_assert(std::endian::native == std::endian::little,
              "MD5 words are little-endian; this build assumes a little-endian host");

// F takes each bit from y where x is 1 and from z where x is 0. z ^ (x & (y ^ z)) gives the same
// bits as (x & y) | (~x & z) with one fewer operation.
inline std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return z ^ (x & (y ^ z));
}
inline std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
inline std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (x | ~z); }

// The word and the constant are added first: they do not wait for b, the
// value the previous step has only just produced.
#define MD5_STEP(f, a, b, c, d, x, s, ac) \
    a += (x) + (ac);                      \
    a += f(b, c, d);                      \
    a = std::rotl(a, s) + b;

// G(b, c, d) = (b & d) | (c & ~d); the two parts share no bit, so they can be
// added one by one, the part without b first.
#define MD5_STEP_G(a, b, c, d, x, s, ac) \
    a += (x) + (ac) + (c & ~d);          \
    a += b & d;                          \
    a = std::rotl(a, s) + b;

// Processes whole 64-byte blocks. Words are loaded with memcpy (the compiler
// turns it into plain loads) and every round is written out.
void Transform(std::uint32_t state[4], const unsigned char* data, std::size_t blocks) {
    // The state is kept in locals across all blocks and written back once at the end. Passing 0
    // blocks leaves state unchanged.
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (; blocks != 0; --blocks, data += 64) {
        std::uint32_t x[16];
        std::memcpy(x, data, 64);
        // Each block starts from these copies, which are added back after the 64 steps.
        const std::uint32_t aa = a, bb = b, cc = c, dd = d;

        // Each step's word index, shift and constant, and the rotation of the roles a, b, c, d
        // from step to step, make up the algorithm. Reordering or editing any line changes every
        // digest.
        MD5_STEP(F, a, b, c, d, x[0], 7, 0xd76aa478)
        MD5_STEP(F, d, a, b, c, x[1], 12, 0xe8c7b756)
        MD5_STEP(F, c, d, a, b, x[2], 17, 0x242070db)
        MD5_STEP(F, b, c, d, a, x[3], 22, 0xc1bdceee)
        MD5_STEP(F, a, b, c, d, x[4], 7, 0xf57c0faf)
        MD5_STEP(F, d, a, b, c, x[5], 12, 0x4787c62a)
        MD5_STEP(F, c, d, a, b, x[6], 17, 0xa8304613)
        MD5_STEP(F, b, c, d, a, x[7], 22, 0xfd469501)
        MD5_STEP(F, a, b, c, d, x[8], 7, 0x698098d8)
        MD5_STEP(F, d, a, b, c, x[9], 12, 0x8b44f7af)
        MD5_STEP(F, c, d, a, b, x[10], 17, 0xffff5bb1)
        MD5_STEP(F, b, c, d, a, x[11], 22, 0x895cd7be)
        MD5_STEP(F, a, b, c, d, x[12], 7, 0x6b901122)
        MD5_STEP(F, d, a, b, c, x[13], 12, 0xfd987193)
        MD5_STEP(F, c, d, a, b, x[14], 17, 0xa679438e)
        MD5_STEP(F, b, c, d, a, x[15], 22, 0x49b40821)

        MD5_STEP_G(a, b, c, d, x[1], 5, 0xf61e2562)
        MD5_STEP_G(d, a, b, c, x[6], 9, 0xc040b340)
        MD5_STEP_G(c, d, a, b, x[11], 14, 0x265e5a51)
        MD5_STEP_G(b, c, d, a, x[0], 20, 0xe9b6c7aa)
        MD5_STEP_G(a, b, c, d, x[5], 5, 0xd62f105d)
        MD5_STEP_G(d, a, b, c, x[10], 9, 0x02441453)
        MD5_STEP_G(c, d, a, b, x[15], 14, 0xd8a1e681)
        MD5_STEP_G(b, c, d, a, x[4], 20, 0xe7d3fbc8)
        MD5_STEP_G(a, b, c, d, x[9], 5, 0x21e1cde6)
        MD5_STEP_G(d, a, b, c, x[14], 9, 0xc33707d6)
        MD5_STEP_G(c, d, a, b, x[3], 14, 0xf4d50d87)
        MD5_STEP_G(b, c, d, a, x[8], 20, 0x455a14ed)
        MD5_STEP_G(a, b, c, d, x[13], 5, 0xa9e3e905)
        MD5_STEP_G(d, a, b, c, x[2], 9, 0xfcefa3f8)
        MD5_STEP_G(c, d, a, b, x[7], 14, 0x676f02d9)
        MD5_STEP_G(b, c, d, a, x[12], 20, 0x8d2a4c8a)

        MD5_STEP(H, a, b, c, d, x[5], 4, 0xfffa3942)
        MD5_STEP(H, d, a, b, c, x[8], 11, 0x8771f681)
        MD5_STEP(H, c, d, a, b, x[11], 16, 0x6d9d6122)
        MD5_STEP(H, b, c, d, a, x[14], 23, 0xfde5380c)
        MD5_STEP(H, a, b, c, d, x[1], 4, 0xa4beea44)
        MD5_STEP(H, d, a, b, c, x[4], 11, 0x4bdecfa9)
        MD5_STEP(H, c, d, a, b, x[7], 16, 0xf6bb4b60)
        MD5_STEP(H, b, c, d, a, x[10], 23, 0xbebfbc70)
        MD5_STEP(H, a, b, c, d, x[13], 4, 0x289b7ec6)
        MD5_STEP(H, d, a, b, c, x[0], 11, 0xeaa127fa)
        MD5_STEP(H, c, d, a, b, x[3], 16, 0xd4ef3085)
        MD5_STEP(H, b, c, d, a, x[6], 23, 0x04881d05)
        MD5_STEP(H, a, b, c, d, x[9], 4, 0xd9d4d039)
        MD5_STEP(H, d, a, b, c, x[12], 11, 0xe6db99e5)
        MD5_STEP(H, c, d, a, b, x[15], 16, 0x1fa27cf8)
        MD5_STEP(H, b, c, d, a, x[2], 23, 0xc4ac5665)

        MD5_STEP(I, a, b, c, d, x[0], 6, 0xf4292244)
        MD5_STEP(I, d, a, b, c, x[7], 10, 0x432aff97)
        MD5_STEP(I, c, d, a, b, x[14], 15, 0xab9423a7)
        MD5_STEP(I, b, c, d, a, x[5], 21, 0xfc93a039)
        MD5_STEP(I, a, b, c, d, x[12], 6, 0x655b59c3)
        MD5_STEP(I, d, a, b, c, x[3], 10, 0x8f0ccc92)
        MD5_STEP(I, c, d, a, b, x[10], 15, 0xffeff47d)
        MD5_STEP(I, b, c, d, a, x[1], 21, 0x85845dd1)
        MD5_STEP(I, a, b, c, d, x[8], 6, 0x6fa87e4f)
        MD5_STEP(I, d, a, b, c, x[15], 10, 0xfe2ce6e0)
        MD5_STEP(I, c, d, a, b, x[6], 15, 0xa3014314)
        MD5_STEP(I, b, c, d, a, x[13], 21, 0x4e0811a1)
        MD5_STEP(I, a, b, c, d, x[4], 6, 0xf7537e82)
        MD5_STEP(I, d, a, b, c, x[11], 10, 0xbd3af235)
        MD5_STEP(I, c, d, a, b, x[2], 15, 0x2ad7d2bb)
        MD5_STEP(I, b, c, d, a, x[9], 21, 0xeb86d391)

        a += aa;
        b += bb;
        c += cc;
        d += dd;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

#undef MD5_STEP
#undef MD5_STEP_G

// The count and both buffers start at zero and the state at MD5's fixed starting words. A context
// is always Init-ed before its first Update.
void Init(Md5Context& ctx) {
    ctx.count[0] = ctx.count[1] = 0;
    ctx.state[0] = 0x67452301;
    ctx.state[1] = 0xefcdab89;
    ctx.state[2] = 0x98badcfe;
    ctx.state[3] = 0x10325476;
    std::memset(ctx.buffer, 0, sizeof ctx.buffer);
    std::memset(ctx.digest, 0, sizeof ctx.digest);
}

void Update(Md5Context& ctx, const unsigned char* data, std::size_t length) {
    // The bytes waiting are read from the count before it grows: after 70 bytes, 70 & 63 = 6 are
    // in the buffer.
    const std::size_t used = (ctx.count[0] >> 3) & 63;
    // The bit count is added as one 64-bit value, so a carry out of count[0] reaches count[1].
    const std::uint64_t bits = (static_cast<std::uint64_t>(ctx.count[1]) << 32 | ctx.count[0]) +
                               (static_cast<std::uint64_t>(length) << 3);
    ctx.count[0] = static_cast<std::uint32_t>(bits);
    ctx.count[1] = static_cast<std::uint32_t>(bits >> 32);

    std::size_t i = 0;
    if (used != 0) {
        const std::size_t room = 64 - used;
        // When the new bytes do not complete the block, they are only buffered: 6 waiting plus 10
        // new makes 16, and no transform runs.
        if (length < room) {
            std::memcpy(ctx.buffer + used, data, length);
            return;
        }
        // Otherwise the block is filled (58 more bytes in that example) and transformed, and the
        // rest of the input starts at i = room.
        std::memcpy(ctx.buffer + used, data, room);
        Transform(ctx.state, ctx.buffer, 1);
        i = room;
    }
    // Whole blocks are transformed straight from the caller's data without copying. The remaining
    // tail, under 64 bytes, goes to the start of the buffer, which by now holds no waiting bytes.
    const std::size_t blocks = (length - i) / 64;
    Transform(ctx.state, data + i, blocks);
    i += blocks * 64;
    std::memcpy(ctx.buffer, data + i, length - i);
}

void Final(Md5Context& ctx) {
    unsigned char bits[8];
    // The count is captured before padding, because the Update calls below add to it.
    std::memcpy(bits, ctx.count, 8);  // low word first, each little-endian
    const std::size_t used = (ctx.count[0] >> 3) & 63;
    // Padding brings the waiting bytes to 56 mod 64, so the 8-byte count ends a block. 10 waiting
    // pads 46 bytes, and 60 waiting pads 60, since 120 = 56 + 64. At least one byte is always
    // added, the 0x80 from padding.
    const std::size_t padLength = used < 56 ? 56 - used : 120 - used;
    static const unsigned char padding[64] = {0x80};
    Update(ctx, padding, padLength);
    Update(ctx, bits, 8);
    // The four state words, stored in little-endian order, are the 16 digest bytes.
    std::memcpy(ctx.digest, ctx.state, 16);
}

// The path is narrow text in the ANSI code page; the file system here names
// files in UTF-8.
std::string AnsiPathToFileSystem(const std::string& path) {
    // A pure ASCII path is the same in both encodings and passes through unconverted.
    bool ascii = true;
    for (unsigned char ch : path) ascii = ascii && ch < 0x80;
    if (ascii) return path;
    // The first call, with no buffer and length -1, returns the size including the terminator. A
    // result of 0 or less gives an empty path, which Compute then treats as unopenable.
    const int wideLength = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
    if (wideLength <= 0) return {};
    std::wstring wide(wideLength, L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), wideLength);
    // Drops the terminator the conversion wrote, since wideLength counted it.
    wide.resize(std::wcslen(wide.c_str()));
    return utf8::FromWide(wide);
}

}  // namespace

CMd5Digest::CMd5Digest(const std::string& input, bool isFile)
    : m_strInput(input), m_bFile(isFile) {}

CMd5Digest::~CMd5Digest() = default;

bool CMd5Digest::Compute() {
    // Empty input returns false, whether it is text or a path, and sets no digest.
    if (m_strInput.empty()) return false;
    // Each call starts from a new context, so no state from an earlier call feeds into this
    // digest.
    m_pContext = std::make_unique<Md5Context>();
    Md5Context& ctx = *m_pContext;
    Init(ctx);

    if (m_bFile) {
        const std::string path = AnsiPathToFileSystem(m_strInput);
        FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
        if (!file) return false;
        // A folder opens here but is no file to digest (the original
        // platform refuses to open it).
        struct stat info {};
        if (::fstat(::fileno(file), &info) != 0 || S_ISDIR(info.st_mode)) {
            std::fclose(file);
            return false;
        }
        // Only the digest is observable, so read in large blocks rather than
        // the 1024-byte chunks a small buffer would give.
        std::setvbuf(file, nullptr, _IONBF, 0);
        std::vector<unsigned char> chunk(1 << 20);
        // The loop stops only when fread returns 0, so short reads are fed to Update as they come.
        // With unbuffered streams each fread reads straight into chunk.
        for (;;) {
            const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file);
            if (got == 0) break;
            Update(ctx, chunk.data(), got);
        }
        std::fclose(file);
    } else {
        // Text is hashed as the raw bytes of the string, with no code-page conversion.
        Update(ctx, reinterpret_cast<const unsigned char*>(m_strInput.data()), m_strInput.size());
    }

    Final(ctx);
    // Each byte becomes two lowercase hex digits, high nibble first: 0x3f gives "3f".
    static const char digits[] = "0123456789abcdef";
    for (unsigned char byte : ctx.digest) {
        m_strHex += digits[byte >> 4];
        m_strHex += digits[byte & 15];
    }
    return true;
}
