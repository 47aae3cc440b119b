// Asks two public-address services under which address this machine reaches
// the internet and how they describe where that address comes from.
#pragma once

// Size of each result block: narrow text in the ANSI code page, at most 31
// bytes and a terminating zero.
constexpr unsigned kPublicAddressBlockSize = 32;

// Fills the address and the network-type block (both zero-filled on entry).
// 1 when a service gave both texts; the blocks keep whatever was found
// either way.
int LookupPublicAddress(char* address, char* network);

// The two services' pages, cut as the lookup cuts them (blocks as above).
// The first service's page (GBK): "<code>", the address, "</code>", then
// after a ";" and six more bytes the network text up to the next "<".
void ReadFirstServicePage(const char* page, char* address, char* network);
// The second service's page (UTF-8): the address in the element after
// "您的ip:", the location after "来自:" up to "</span>" without "&nbsp;" and
// "+". 1 when both were found.
int ReadSecondServicePage(const char* page, char* address, char* network);
