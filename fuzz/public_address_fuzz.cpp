// Both public-address pages as the lookup cuts them: whatever the page
// holds, each block keeps at most 31 bytes and its zero, and a text taken
// from the UTF-8 page is whole code page 936 characters.
#include <public_address_lookup.h>
#include <text/codepage.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_check.h"

namespace {

// Exactly the block's size on the heap, so that a write past it is caught.
struct Block {
    std::unique_ptr<char[]> bytes{new char[kPublicAddressBlockSize]()};
    char* get() { return bytes.get(); }
};

std::size_t CheckedLength(const char* block) {
    const void* zero = std::memchr(block, 0, kPublicAddressBlockSize);
    FUZZ_CHECK(zero != nullptr);
    return static_cast<std::size_t>(static_cast<const char*>(zero) - block);
}

bool WholeGbk(const char* text) {
    if (!text[0]) return true;
    return MultiByteToWideChar(CP_GBK, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0) > 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string page(reinterpret_cast<const char*>(data), size);

    Block address1, network1;
    ReadFirstServicePage(page.c_str(), address1.get(), network1.get());
    CheckedLength(address1.get());
    CheckedLength(network1.get());
    // The first page's texts are its own bytes: the address is what follows
    // "<code>", cut.
    if (const std::size_t n = std::strlen(address1.get())) {
        const std::size_t code = page.find("<code>");
        FUZZ_CHECK(code != std::string::npos);
        FUZZ_CHECK(page.compare(code + 6, n, address1.get()) == 0);
    }

    Block address2, network2;
    const int both = ReadSecondServicePage(page.c_str(), address2.get(), network2.get());
    CheckedLength(address2.get());
    CheckedLength(network2.get());
    FUZZ_CHECK(WholeGbk(address2.get()));
    FUZZ_CHECK(WholeGbk(network2.get()));
    if (!both) FUZZ_CHECK(network2.get()[0] == 0);
    return 0;
}
