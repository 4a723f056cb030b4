#pragma once

#include <cstddef>
#include <string_view>

// The 8-bit code pages that playlists which are not UTF-8 are written in.

// Reads a name in an 8-bit code page: writes its units at "units", at most one for each byte of
// "name", and returns how many it wrote.
using CodePageDecoder = std::size_t (*)(std::string_view name, char16_t* units);

// Windows-1252, in which Western systems write their playlists: a byte 0x80 to 0x9F is the
// character Windows gives it (0x80 the euro sign, 0x96 the en dash); the five it leaves undefined,
// and every other byte, are the unit of the same value.
std::size_t decodeWindows1252(std::string_view name, char16_t* units);
