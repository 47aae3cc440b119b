/*
 * Feeds hand-made pages to the two service readers and checks what lands in the address and
 * network blocks. Cases include pages missing their markers, a short tail after the ';', and a
 * network text longer than a block, whose cut must fall between two-byte characters.
 */
#include "public_address_lookup.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

// Both blocks start zero-filled, as LookupPublicAddress's callers must provide them, so a block
// the reader never touched reads as empty.
struct Blocks {
    char address[kPublicAddressBlockSize] = {};
    char network[kPublicAddressBlockSize] = {};
};

// GBK bytes of the texts the first service uses.
const std::string kFrom = "\xc0\xb4\xd7\xd4\xa3\xba";  // 来自： (six bytes)
const std::string kBeijingUnicom = "\xb1\xb1\xbe\xa9\xca\xd0 \xc1\xaa\xcd\xa8";  // 北京市 联通

TEST(PublicAddressPages, FirstServiceCutsAtItsMarkers) {
    struct Case {
        const char* name;
        std::string page;
        std::string address;
        std::string network;
    };
    // In "no closing tag" there is neither "</code>" nor ';', so both blocks stay empty.
    const std::array<Case, 5> cases{{
        {"whole", "<p><code>203.0.113.45</code>;" + kFrom + kBeijingUnicom + "</p>", "203.0.113.45",
         kBeijingUnicom},
        {"no code marker", "<p>203.0.113.45;" + kFrom + "x<", "", ""},
        {"address only", "<code>203.0.113.45</code></p>", "203.0.113.45", ""},
        // A ";" among the last six bytes leaves the network block untouched.
        {"short tail", "<code>1.2.3.4</code>;abc", "1.2.3.4", ""},
        {"no closing tag", "<code>1.2.3.4", "", ""},
    }};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Blocks b;
        ReadFirstServicePage(c.page.c_str(), b.address, b.network);
        EXPECT_EQ(std::string(b.address), c.address);
        EXPECT_EQ(std::string(b.network), c.network);
    }
}

// The location has a '+' between its parts and a trailing "&nbsp;". Both must be stripped, and the
// UTF-8 text must come back as ANSI bytes without the space.
TEST(PublicAddressPages, SecondServiceCleansTheLocation) {
    Blocks b;
    const char* page =
        "<div>\xe6\x82\xa8\xe7\x9a\x84ip:<b>203.0.113.46</b> <span>\xe6\x9d\xa5\xe8\x87\xaa:"
        "\xe5\x8c\x97\xe4\xba\xac\xe5\xb8\x82+\xe8\x81\x94\xe9\x80\x9a&nbsp;</span></div>";
    EXPECT_EQ(ReadSecondServicePage(page, b.address, b.network), 1);
    EXPECT_STREQ(b.address, "203.0.113.46");
    EXPECT_STREQ(b.network, "\xb1\xb1\xbe\xa9\xca\xd0\xc1\xaa\xcd\xa8");  // 北京市联通, GBK

    // A page without the address marker returns 0 before either block is written.
    Blocks missing;
    EXPECT_EQ(ReadSecondServicePage("<html>nothing here</html>", missing.address, missing.network),
              0);
    EXPECT_STREQ(missing.address, "");
}

TEST(PublicAddressPages, LongTextsAreCutAtACharacterBoundary) {
    Blocks b;
    std::string longNetwork;
    // The network text is twenty two-byte characters. The block takes 31 bytes at most, and a cut
    // at 31 would split the sixteenth character, so 30 bytes remain.
    for (int i = 0; i < 20; ++i) longNetwork += "\xb1\xb1";  // 40 bytes of 北
    ReadFirstServicePage(("<code>203.0.113.45</code>;" + kFrom + longNetwork + "<").c_str(),
                         b.address, b.network);
    EXPECT_EQ(std::string(b.network),
              longNetwork.substr(0, 30));  // 31 bytes would split a character
}

}  // namespace
