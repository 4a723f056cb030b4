#pragma once

#include <cstddef>

#include "text/scan.h"

// UTF-8: one code point at a time, as the reader writes it when it turns UTF-16 into UTF-8, and
// whole names, as the writer turns them into UTF-16.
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
struct WellFormedRow {
  unsigned char first, last;  // the lead bytes of the row
  unsigned char length;       // of the character, in bytes
  unsigned char low, high;    // the second byte
};
inline constexpr WellFormedRow kWellFormed[] = {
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
  for (const WellFormedRow& row : kWellFormed) {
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
  const auto left = static_cast<std::size_t>(end - at);
  // Characters of two bytes, the most common, take any second byte: their row is not read.
  static_assert(kWellFormed[0].length == 2 && kWellFormed[0].last == 0xDF &&
                kWellFormed[0].low == 0x80 && kWellFormed[0].high == 0xBF);
  if (lead < 0xE0) {
    if (lead < kWellFormed[0].first || left < 2 || !isContinuation(byte(1))) return {0, 0};
    return {static_cast<char32_t>((lead & 0x1F) << 6 | (byte(1) & 0x3F)), 2};
  }
  // Characters of three bytes, the scripts of Asia among them, have their second byte's range
  // compared without a read of their row, as the table's rows E0, E1-EC, ED and EE-EF give it
  // (measured: the benchmark's names in several scripts took 0.98 of the instructions).
  static_assert(
      kWellFormed[1].first == 0xE0 && kWellFormed[1].low == 0xA0 && kWellFormed[1].high == 0xBF &&
      kWellFormed[2].low == 0x80 && kWellFormed[2].high == 0xBF && kWellFormed[3].first == 0xED &&
      kWellFormed[3].low == 0x80 && kWellFormed[3].high == 0x9F && kWellFormed[4].first == 0xEE &&
      kWellFormed[4].last == 0xEF && kWellFormed[4].low == 0x80 && kWellFormed[4].high == 0xBF);
  if (lead < 0xF0) {
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
    if (left < 3 || byte(1) < low || byte(1) > high || !isContinuation(byte(2))) return {0, 0};
    return {static_cast<char32_t>((lead & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F)),
            3};
  }
  const detail::Lead row = detail::kLeads.of[lead - 0xC0];
  if (row.length == 0 || left < row.length || byte(1) < row.low || byte(1) > row.high ||
      !isContinuation(byte(2))) {
    return {0, 0};
  }
  const char32_t three = (lead & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
  if (!isContinuation(byte(3))) return {0, 0};
  return {(three & 0x7FFF) << 6 | (byte(3) & 0x3F), 4};
}

// Writes the UTF-8 text [begin, end) at "out" as UTF-16, 16-bit little-endian units, a code point
// above U+FFFF as a surrogate pair; returns the end of what it wrote. Returns nullptr, having
// written what it may, where the text is not well-formed. May write past the end it returns, up
// to kToUtf16Slack bytes past out + 2 (end - begin).
//
// A text of kVectorFrom bytes or more is decoded by the form of scan::active(): 16 bytes at a time
// where the processor has AVX2 (text/utf8_generic.h); a shorter one, as most names are, as the
// plain form does, with its runs of ASCII widened in bulk. Measured on names of 40 to 80 bytes, the
// AVX2 form takes 0.83 to 0.93 of the plain form's time on runs of one script (Cyrillic, Greek,
// Hangul, CJK), 0.44 on scripts mixed at random and 0.52 on ASCII mixed with spaces; on the
// benchmark's names of about 25 bytes, with their runs of a few characters, converting took 1.09
// times as long with it as without. A text of kShortVectorFrom to kShortVectorTo bytes is decoded
// in one pass where the processor has AVX-512's byte permutes and 16-bit compress
// (scan::Implementation::utf8ToUtf16Short), else by its length as above.
inline char* toUtf16(char* out, const char* begin, const char* end);
constexpr std::size_t kToUtf16Slack = 32;
constexpr std::ptrdiff_t kVectorFrom = 32;
constexpr std::ptrdiff_t kShortVectorFrom = 1;
constexpr std::ptrdiff_t kShortVectorTo = 64;

namespace plain {
// Widens a run of ASCII, then decodes one code point and writes its one or two units, and so on.
// Writes nothing past the end it returns.
char* toUtf16(char* out, const char* begin, const char* end);
}  // namespace plain

namespace detail {

inline char* putUnit(char* out, char32_t unit) {
  out[0] = static_cast<char>(unit & 0xFF);
  out[1] = static_cast<char>(unit >> 8);
  return out + 2;
}

// The text [begin, end) at "out" as UTF-16, its runs of ASCII widened in bulk and each character
// of another script, which come in runs of their own too, decoded one after another by "step":
// step(out, at, end) writes the units of the character at "at", moves both past it, and returns
// false where it cannot, and the text is then given up (nullptr).
template <typename Step>
[[gnu::always_inline]] inline char* toUtf16ByRuns(char* out, const char* begin, const char* end,
                                                  Step step) {
  const char* at = begin;
  for (;;) {
    const std::size_t run = scan::widenAscii(out, at, end);
    at += run;
    out += 2 * run;
    if (at == end) return out;
    do {
      if (!step(out, at, end)) return nullptr;
    } while (at != end && static_cast<unsigned char>(*at) >= 0x80);
    if (at == end) return out;
  }
}

// toUtf16 of a text shorter than kVectorFrom: the plain form, its runs of ASCII widened in bulk.
inline char* toUtf16Short(char* out, const char* begin, const char* end) {
  // Each length takes a step of its own, so that the next character's place is known without
  // its length (measured: converting the benchmark's names in several scripts took 0.98 of the
  // instructions).
  return toUtf16ByRuns(out, begin, end, [](char*& out, const char*& at, const char* end) {
    const CodePoint point = decode(at, end);
    if (point.length == 2) {
      out = putUnit(out, point.value);
      at += 2;
    } else if (point.length == 3) {
      out = putUnit(out, point.value);
      at += 3;
    } else if (point.length == 4) {  // above U+FFFF: a surrogate pair
      out = putUnit(out, 0xD800 + ((point.value - 0x10000) >> 10));
      out = putUnit(out, 0xDC00 + (point.value & 0x3FF));
      at += 4;
    } else {  // not well-formed (no ASCII reaches here)
      return false;
    }
    return true;
  });
}

// toUtf16 of a text of kVectorFrom bytes or more: the form of scan::active() (the AVX2 form where
// the processor has it, else toUtf16Short). Out of line, so that the choice costs the short texts
// nothing.
char* toUtf16Long(char* out, const char* begin, const char* end);

// The form of scan::active() that "kForm" names, for a text of kShortVectorFrom to
// kShortVectorTo bytes (utf8ToUtf16Short or utf8ToUtf16ShortWellFormed), or nullptr where the
// plain form is the best: asked once.
template <scan::Utf8ToUtf16 scan::Implementation::*kForm>
inline scan::Utf8ToUtf16 shortVectorForm() {
  static const scan::Utf8ToUtf16 form = scan::active().*kForm;
  return form;
}

// The choice by length of toUtf16 and toUtf16WellFormed: the short vector form that "kForm"
// names where there is one, toUtf16Long, or "kPlain" for the shorter texts.
template <scan::Utf8ToUtf16 scan::Implementation::*kForm, scan::Utf8ToUtf16 kPlain>
inline char* toUtf16ByLength(char* out, const char* begin, const char* end) {
  const std::ptrdiff_t size = end - begin;
  if (size >= kShortVectorFrom && size <= kShortVectorTo) {
    if (const scan::Utf8ToUtf16 form = shortVectorForm<kForm>()) return form(out, begin, end);
  }
  if (size >= kVectorFrom) return toUtf16Long(out, begin, end);
  return kPlain(out, begin, end);
}

}  // namespace detail

inline char* toUtf16(char* out, const char* begin, const char* end) {
  return detail::toUtf16ByLength<&scan::Implementation::utf8ToUtf16Short, detail::toUtf16Short>(
      out, begin, end);
}

namespace detail {

// toUtf16Short of a well-formed text (toUtf16WellFormed): each character's length read from its
// lead byte alone, its other bytes taken as they come.
inline char* toUtf16ShortWellFormed(char* out, const char* begin, const char* end) {
  return toUtf16ByRuns(out, begin, end, [](char*& out, const char*& at, const char* end) {
    const auto byte = [](const char* at) { return static_cast<unsigned char>(*at); };
    const unsigned lead = byte(at);
    const auto left = static_cast<std::size_t>(end - at);
    if (lead < 0xE0) {
      if (left < 2) return false;
      out = putUnit(out, (lead & 0x1F) << 6 | (byte(at + 1) & 0x3F));
      at += 2;
    } else if (lead < 0xF0) {
      if (left < 3) return false;
      out = putUnit(out, (lead & 0x0F) << 12 | (byte(at + 1) & 0x3F) << 6 | (byte(at + 2) & 0x3F));
      at += 3;
    } else {
      if (left < 4) return false;
      const char32_t point = (lead & 0x07) << 18 | (byte(at + 1) & 0x3F) << 12 |
                             (byte(at + 2) & 0x3F) << 6 | (byte(at + 3) & 0x3F);
      out = putUnit(out, 0xD800 + ((point - 0x10000) >> 10 & 0x3FF));
      out = putUnit(out, 0xDC00 + (point & 0x3FF));
      at += 4;
    }
    return true;
  });
}

}  // namespace detail

// toUtf16 of a text that is known to be well-formed UTF-8, as what the reader decodes from UTF-16
// is: the same units, without the checks of the shorter texts, which most names are. Given a text
// that is not well-formed, it returns nullptr or units of no meaning, having written no more than
// toUtf16 may.
inline char* toUtf16WellFormed(char* out, const char* begin, const char* end) {
  return detail::toUtf16ByLength<&scan::Implementation::utf8ToUtf16ShortWellFormed,
                                 detail::toUtf16ShortWellFormed>(out, begin, end);
}

}  // namespace utf8
