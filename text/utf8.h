#pragma once

#include <cstddef>

// UTF-8, one code point at a time: what the reader writes when it turns UTF-16 into UTF-8, and
// what the writer reads when it turns an entry name into UTF-16.
namespace utf8 {

// The most bytes one code point takes.
constexpr std::size_t kMaxLength = 4;

// Writes "point" (at most U+10FFFF, not a surrogate) at "out" in its shortest form; returns the
// end of what it wrote, at most kMaxLength bytes on.
char* encode(char* out, char32_t point);

// What a character of UTF-8 stands for: its code point, and how many bytes it takes. A length
// of 0 says that the bytes start no well-formed character.
struct CodePoint {
  char32_t value;
  std::size_t length;
};

// Well-formed UTF-8, as the Unicode Standard's table of well-formed byte sequences (Table 3-7)
// gives it: the lead bytes, how long a character each starts, and the range of the byte that
// follows it. Every later byte is 80 to BF. The ranges of the second byte leave out the longer
// forms of shorter characters (after E0 and F0), the surrogates (after ED) and everything above
// U+10FFFF (after F4); C0, C1 and F5 to FF lead nothing.
struct LeadBytes {
  unsigned char first, last;  // the lead bytes of the row
  unsigned char length;       // of the character, in bytes
  unsigned char low, high;    // the second byte
};
inline constexpr LeadBytes kWellFormed[] = {
    {0xC2, 0xDF, 2, 0x80, 0xBF},  // U+0080 to U+07FF
    {0xE0, 0xE0, 3, 0xA0, 0xBF},  // U+0800 to U+0FFF
    {0xE1, 0xEC, 3, 0x80, 0xBF},  // U+1000 to U+CFFF
    {0xED, 0xED, 3, 0x80, 0x9F},  // U+D000 to U+D7FF
    {0xEE, 0xEF, 3, 0x80, 0xBF},  // U+E000 to U+FFFF
    {0xF0, 0xF0, 4, 0x90, 0xBF},  // U+10000 to U+3FFFF
    {0xF1, 0xF3, 4, 0x80, 0xBF},  // U+40000 to U+FFFFF
    {0xF4, 0xF4, 4, 0x80, 0x8F},  // U+100000 to U+10FFFF
};

namespace detail {

// kWellFormed by lead byte, for 0xC0 to 0xFF; a length of 0 where a byte leads nothing.
struct Lead {
  unsigned char length = 0, low = 0, high = 0;
};
struct Leads {
  Lead of[64];
};
constexpr Leads leadsByByte() {
  Leads leads{};
  for (const LeadBytes& row : kWellFormed) {
    for (int lead = row.first; lead <= row.last; ++lead) {
      leads.of[lead - 0xC0] = {row.length, row.low, row.high};
    }
  }
  return leads;
}
inline constexpr Leads kLeads = leadsByByte();

}  // namespace detail

// Reads the character at the start of [at, end), which must not be empty.
inline CodePoint decode(const char* at, const char* end) {
  const auto byte = [at](std::size_t i) { return static_cast<unsigned char>(at[i]); };
  const auto isContinuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  if (lead < 0xC0) return {0, 0};
  const detail::Lead row = detail::kLeads.of[lead - 0xC0];
  if (row.length == 0 || static_cast<std::size_t>(end - at) < row.length || byte(1) < row.low ||
      byte(1) > row.high) {
    return {0, 0};
  }
  const char32_t two = (lead & 0x1F) << 6 | (byte(1) & 0x3F);
  if (row.length == 2) return {two, 2};
  if (!isContinuation(byte(2))) return {0, 0};
  const char32_t three = (two & 0x3FF) << 6 | (byte(2) & 0x3F);
  if (row.length == 3) return {three, 3};
  if (!isContinuation(byte(3))) return {0, 0};
  return {(three & 0x7FFF) << 6 | (byte(3) & 0x3F), 4};
}

}  // namespace utf8
