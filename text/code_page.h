#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// The code pages that playlists which are not UTF-8 are written in: 8-bit ones, and the
// double-byte ones of East Asian systems (932, 936, 949, 950).

// Reads a name in an 8-bit code page: writes its units at "units", at most one for each byte of
// "name", and returns how many it wrote.
using CodePageDecoder = std::size_t (*)(std::string_view name, char16_t* units);

// The lead bytes of a double-byte code page: where table[byte] holds, that byte begins a
// character of two. A code page of single bytes has no such table: where one is asked for,
// nullptr.
using LeadByteTable = std::array<bool, 256>;

// Whether "first" and "second" are one character of a double-byte code page: a lead byte, then
// a byte that can be the second half of a character. In 932, 936, 949 and 950 every second half
// is 0x40 or above, so it may be a backslash (the second byte of 表 in 932 is 0x5C) but never
// '/', '%', a blank or a NUL: before those a lead byte stands alone.
inline bool isDoubleByte(const LeadByteTable& leadBytes, char first, char second) {
  return leadBytes[static_cast<unsigned char>(first)] && static_cast<unsigned char>(second) >= 0x40;
}

// Windows-1252, in which Western systems write their playlists: a byte 0x80 to 0x9F is the
// character Windows gives it (0x80 the euro sign, 0x96 the en dash); the five it leaves undefined,
// and every other byte, are the unit of the same value.
std::size_t decodeWindows1252(std::string_view name, char16_t* units);
