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
