#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// The code pages that playlists which are not UTF-8 are written in: 8-bit ones, and the
// double-byte ones of East Asian systems (932, 936, 949, 950).

// Reads a name in an 8-bit code page: writes its units at "units", at most one for each byte of
// "name", and returns how many it wrote.
using CodePageDecoder = std::size_t (*)(std::string_view name, char16_t* units);

// The lead bytes of a double-byte code page: where leadBytes[byte] holds, that byte begins a
// character of two, and the byte after it is the character's second half, whatever its value
// (in code page 932 the second byte of 表 is 0x5C, a backslash). A code page of single
// bytes has no such table: where one is asked for, nullptr.
using LeadBytes = std::array<bool, 256>;

// Windows-1252, in which Western systems write their playlists: a byte 0x80 to 0x9F is the
// character Windows gives it (0x80 the euro sign, 0x96 the en dash); the five it leaves undefined,
// and every other byte, are the unit of the same value.
std::size_t decodeWindows1252(std::string_view name, char16_t* units);
