#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// The code pages that playlists which are not UTF-8 are written in: 8-bit ones, and the
// double-byte ones of East Asian systems (932, 936, 949, 950).

// Reads a name in a code page: writes its units at "out" as 16-bit little-endian UTF-16,
// at most one unit for each byte of "name", and returns the end of what it wrote.
using CodePageDecoder = char* (*)(std::string_view name, char* out);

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
// and every other byte, are the unit of the same value. Works 16 bytes at a time with SSE2 where
// the processor has it (built in text/scan_sse2.cpp; every form is in scan::implementations());
// the plain form below is what it does.
char* decodeWindows1252(std::string_view name, char* out);

namespace codePage {

// The characters of 0x80 to 0x9F in Windows-1252; where it leaves a byte undefined, the byte.
inline constexpr char16_t kWindows1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

namespace plain {
// One byte at a time.
char* decodeWindows1252(std::string_view name, char* out);
}  // namespace plain

}  // namespace codePage
