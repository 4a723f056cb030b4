#pragma once

// What the reader makes of a line of UTF-16LE units where it can tell that without decoding it:
// the lines that lineRules::entryOfLine, given the line decoded into UTF-8, would take as a path
// as it stands (no NUL, no '%', no trailing separator, neither a file URI nor a URL), whose name
// is then the units after the last separator; and the lines that name nothing for sure (empty,
// blank, a comment, a URL). Any other line is left undecided, for the rules to decode and read.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "m3u/line_rules.h"
#include "text/scan.h"

namespace readerLines16 {

// The steps below have internal linkage, as the loop at the end has: m3u_reader_avx512.cpp,
// built for AVX-512, includes them too, and a copy of one built there must not stand in for
// another file's.
namespace {

inline unsigned unitAt(const char* at) {
  return static_cast<unsigned char>(at[0]) | static_cast<unsigned char>(at[1]) << 8;
}

inline bool isBlank(unsigned unit) { return unit == ' ' || unit == '\t'; }
inline bool isSeparator(unsigned unit) { return unit == '\\' || unit == '/'; }
inline bool isLetter(unsigned unit) {
  return unit < 0x80 && lineRules::detail::isLetter(static_cast<char>(unit));
}
inline bool isSchemeChar(unsigned unit) {
  return unit < 0x80 && lineRules::detail::isSchemeChar(static_cast<char>(unit));
}

// Whether the units [begin, end), which begin with a letter, begin with "file:" in any case.
inline bool beginsWithFile(const char* begin, const char* end) {
  if (end - begin < 10 || unitAt(begin + 8) != ':') return false;
  for (int i = 0; i < 4; ++i) {
    if ((unitAt(begin + 2 * i) | 0x20) != static_cast<unsigned>("file"[i])) return false;
  }
  return true;
}

// Whether the units [begin, end) begin with a URL's scheme of two or more characters and "://".
inline bool isUrl(const char* begin, const char* end) {
  if (begin == end || !isLetter(unitAt(begin))) return false;
  const char* at = begin + 2;
  while (at != end && isSchemeChar(unitAt(at))) at += 2;
  return at - begin >= 4 && end - at >= 6 && unitAt(at) == ':' && unitAt(at + 2) == '/' &&
         unitAt(at + 4) == '/';
}

// A line after CR LF begins with the LF, which the marks do not list as a line end (as those of
// bytes do not): where a line begins, then, past an LF that is there. (Measured in instructions,
// the AVX2 form on ASCII names: the loop 0.81 of those of a CR LF listed as two ends, the marks
// 1.21, all in all the same.)
inline std::size_t afterLineFeed(const char* buf, std::size_t line) {
  return unitAt(buf + line) == '\n' ? line + 2 : line;
}

}  // namespace

enum class Verdict { kNothing, kName, kUndecided };

struct Decided {
  Verdict verdict;
  const char* name;  // of kName: the name's units, "size" bytes of them
  std::size_t size;
};

// The special units of a line (a NUL, a '%', a surrogate): their offsets from "base", in order,
// from "first" to "last", as the marks listed them; or, where "unknown", to be sought in the line.
// Listed by the marks, they are looked at only in the lines that hold them (measured from memory
// on names in several scripts, one run each: 0.78 of the time of a search of every line that lay
// in a 64-byte word holding one, which took 0.91 of that of a search of every line in a stretch
// holding one).
struct Specials {
  const char* base;
  const std::uint32_t* first;
  const std::uint32_t* last;
  bool unknown;
};

namespace {

// Whether every surrogate among the units from "start" on, of the line's special units
// "specials", all of them surrogates, is one half of a pair.
[[gnu::always_inline]] inline bool pairedSurrogates(const Specials& specials, const char* start) {
  for (const std::uint32_t* at = specials.first; at != specials.last; ++at) {
    const char* const unit = specials.base + *at;
    if (unit < start) continue;
    // A high half, then, as the next special unit, a low half.
    if (unitAt(unit) >= 0xDC00 || at + 1 == specials.last || at[1] != *at + 2 ||
        unitAt(unit + 2) < 0xDC00) {
      return false;
    }
    ++at;
  }
  return true;
}

}  // namespace

// The search for the last separator among a line's units (scan::lastSeparator16, or a form that
// may read up to 64 bytes before the line).
using LastSeparator16 = const char* (*)(const char* begin, const char* end);

namespace {

// What the line [begin, end) of units names, where it is sure, its special units "specials".
template <LastSeparator16 kLastSeparator>
[[gnu::always_inline]] inline Decided decideLineOf(const char* begin, const char* end,
                                                   const Specials& specials,
                                                   std::size_t nameLimit) {
  constexpr Decided kNothing{Verdict::kNothing, nullptr, 0};
  constexpr Decided kUndecided{Verdict::kUndecided, nullptr, 0};
  if (begin >= end) return kNothing;
  // Spaces and tabs at both ends are dropped; a comment names nothing.
  if (unitAt(begin) <= '#') {
    if (unitAt(begin) == '#') return kNothing;
    while (begin != end && isBlank(unitAt(begin))) begin += 2;
    if (begin == end || unitAt(begin) == '#') return kNothing;
  }
  while (isBlank(unitAt(end - 2))) end -= 2;  // the line holds a unit that is no blank
  bool surrogates = false;
  if (specials.unknown) {
    const unsigned found = scan::specials16(begin, end);
    if ((found & scan::kNulOrPercent) != 0) return kUndecided;
    surrogates = (found & scan::kSurrogate) != 0;
  } else if (specials.first != specials.last) {
    for (const std::uint32_t* at = specials.first; at != specials.last; ++at) {
      const unsigned unit = unitAt(specials.base + *at);
      if (unit == 0 || unit == '%') return kUndecided;
    }
    surrogates = true;
  }
  // A trailing separator names the folder before it, which the rules find.
  if (isSeparator(unitAt(end - 2))) return kUndecided;
  const char* const separator = kLastSeparator(begin, end);
  if (isLetter(unitAt(begin)) && end - begin >= 4 && isSchemeChar(unitAt(begin + 2))) {
    if (beginsWithFile(begin, end)) return kUndecided;
    if (separator != nullptr && isUrl(begin, end)) return kNothing;  // a stream
  }
  const char* const start = separator != nullptr ? separator + 2 : begin;
  // An unpaired surrogate in the name is decoded as U+FFFD, which the rules are left to do; one
  // before it changes nothing of the name.
  if (surrogates && !(specials.unknown ? scan::pairedSurrogates16(start, end)
                                       : pairedSurrogates(specials, start))) {
    return kUndecided;
  }
  // No unit stands for more than 3 bytes (a pair for 4): most names need no count.
  const auto size = static_cast<std::size_t>(end - start);
  if (size / 2 * 3 > nameLimit && scan::utf8Size16(start, end) > nameLimit) return kNothing;
  return {Verdict::kName, start, size};
}

inline Decided decideLine(const char* begin, const char* end, const Specials& specials,
                          std::size_t nameLimit) {
  return decideLineOf<scan::lastSeparator16>(begin, end, specials, nameLimit);
}

}  // namespace

// Where the loop stands: the next line end listed, the first special unit listed that is not
// before the next line, where the next name goes, the start of the next line.
struct Lines16 {
  const std::uint32_t* at;
  const std::uint32_t* special;
  std::string_view* out;
  std::size_t line;
};

// Takes the lines of "buf" whose ends are listed from lines.at to "listed", the special units
// listed up to "lastSpecial", as M3uReader::takeListedLines16 does, those that decideLine decides,
// writing their names at lines.out up to "full"; the first line's special units are sought in it
// where "firstUnknown". Stops at the first line that it leaves undecided, not taken (lines stands
// at it), and returns true; returns false where it took all, or wrote as far as "full". Built for
// each instruction set with a search for the last separator of its own, as m3u_reader_lines.h is.
using TakeLines16 = bool (*)(const char* buf, const std::uint32_t* listed,
                             const std::uint32_t* lastSpecial, std::string_view* full,
                             bool firstUnknown, std::size_t nameLimit, Lines16& lines);

bool takeLines16(const char* buf, const std::uint32_t* listed, const std::uint32_t* lastSpecial,
                 std::string_view* full, bool firstUnknown, std::size_t nameLimit,
                 Lines16& lines);  // m3u_reader.cpp
#if defined(M3U2PLP_AVX512)
bool takeLines16Avx512(const char* buf, const std::uint32_t* listed,
                       const std::uint32_t* lastSpecial, std::string_view* full, bool firstUnknown,
                       std::size_t nameLimit, Lines16& lines);  // m3u_reader_avx512.cpp
#endif

namespace {

// Internal linkage, so that no form built for one instruction set stands in for another's.
template <LastSeparator16 kLastSeparator>
[[gnu::always_inline]] inline bool takeLines16Of(const char* buf, const std::uint32_t* listed,
                                                 const std::uint32_t* lastSpecial,
                                                 std::string_view* full, bool firstUnknown,
                                                 std::size_t nameLimit, Lines16& lines) {
  const std::uint32_t* at = lines.at;
  const std::uint32_t* special = lines.special;
  std::string_view* out = lines.out;
  std::size_t line = lines.line;
  bool unknown = firstUnknown;
  bool undecided = false;
  while (at != listed && out != full) {
    const std::size_t end = *at;
    // The special units of the line: those listed before its end, as those before it are passed.
    const std::uint32_t* const firstSpecial = special;
    while (special != lastSpecial && *special < end) ++special;
    const Decided decided =
        decideLineOf<kLastSeparator>(buf + afterLineFeed(buf, line), buf + end,
                                     Specials{buf, firstSpecial, special, unknown}, nameLimit);
    if (decided.verdict == Verdict::kUndecided) {
      special = firstSpecial;
      undecided = true;
      break;
    }
    unknown = false;
    ++at;
    line = end + 2;
    if (decided.verdict == Verdict::kName) *out++ = std::string_view(decided.name, decided.size);
  }
  lines = {at, special, out, line};
  return undecided;
}

}  // namespace

}  // namespace readerLines16
