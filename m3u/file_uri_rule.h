#pragma once

// The rule for a file URI's path that lineRules::fileUriEntry follows, written once and included
// by line_rules.cpp, built for every processor, and by line_rules_avx512.cpp, built for AVX-512
// (AVX512BW), where the search for the path's marks is inlined into it, rather than called
// through a pointer that the rest waits on. Internal linkage, as the scans' kernels: what each
// file builds of it is its own, so that no code built for AVX-512 stands in for another file's.
// Only what most file URIs need is here; the rest is called out of line (detail below).

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "m3u/line_rules.h"
#include "text/code_page.h"
#include "text/scan.h"

namespace lineRules {

namespace detail {
// In line_rules.cpp, built for every processor.

// decodedComponent (below) of the component [in, end), its escapes decoded one after another.
std::string_view decodedByRuns(const char* in, const char* end, char* room);

// Whether [begin, end) is well-formed UTF-8.
bool isUtf8(const char* begin, const char* end);

// The name of the file URI path [path, end) whose marks end at "stop", where the last component
// before "stop" is not the name as it stands: blanks or a separator end it, or it is not UTF-8
// under the code page of "leadBytes". Empty where it names nothing.
std::string_view uriPathEntryRest(const char* path, const char* stop, const char* end, char* room,
                                  std::size_t nameLimit, const LeadByteTable* leadBytes);
}  // namespace detail

namespace {

constexpr bool isSeparator(char c) { return c == '\\' || c == '/'; }

inline bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

// The value of each hex digit, -1 for any other byte.
constexpr std::array<signed char, 256> kHexValues = [] {
  std::array<signed char, 256> table{};
  for (int c = 0; c < 256; ++c) {
    const char lower = static_cast<char>(c | 0x20);
    table[c] = c >= '0' && c <= '9'           ? static_cast<signed char>(c - '0')
               : lower >= 'a' && lower <= 'f' ? static_cast<signed char>(lower - 'a' + 10)
                                              : -1;
  }
  return table;
}();

inline int hexValue(char c) { return kHexValues[static_cast<unsigned char>(c)]; }

// A decoded NUL ends a name, and so does a decoded line end, as it would have ended the line.
constexpr bool endsName(char decoded) {
  return decoded == '\0' || decoded == '\r' || decoded == '\n';
}

// Whether each byte is a separator or ends a name, looked up at once.
constexpr std::array<bool, 256> kSeparatesOrEndsName = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) {
    const char byte = static_cast<char>(c);
    table[c] = isSeparator(byte) || endsName(byte);
  }
  return table;
}();

inline bool isEscapedSeparator(char high, char low) {
  const char lower = static_cast<char>(low | 0x20);
  return (high == '2' && lower == 'f') || (high == '5' && lower == 'c');
}

// The size of the separator that ends [begin, at): 1 for one written, 3 for %2F or %5C where
// "escapes" are decoded, else 0. Every '%' and two hex digits is an escape, wherever it begins.
inline std::size_t separatorBefore(const char* begin, const char* at, bool escapes) {
  if (at == begin) return 0;
  if (isSeparator(at[-1])) return 1;
  if (escapes && at - begin >= 3 && at[-3] == '%' && isEscapedSeparator(at[-2], at[-1])) return 3;
  return 0;
}

// Copies the "size" bytes at "in" to "out", a word or two at a time for 4 bytes or more, the last
// word over bytes already copied; returns the end of the copy.
inline char* copyRun(char* out, const char* in, std::size_t size) {
  if (size >= 8) {
    for (std::size_t at = 0; at + 8 < size; at += 8) std::memcpy(out + at, in + at, 8);
    std::memcpy(out + size - 8, in + size - 8, 8);
  } else if (size >= 4) {
    std::memcpy(out, in, 4);
    std::memcpy(out + size - 4, in + size - 4, 4);
  } else {
    for (std::size_t at = 0; at < size; ++at) out[at] = in[at];
  }
  return out + size;
}

// Decodes the name [in, end), of at most 64 bytes, whose '%'s "percents" marks (bit i for in[i]),
// into "name"; returns the end of what it wrote, or nullptr where an escape stands for a separator
// or a byte that ends a name, which the whole decoding below handles. Each '%' is found from the
// marks, not from the bytes before it, so that the escapes of a name are decoded apart from one
// another rather than one after the other (measured on a playlist of file: URIs: 0.96 of the
// time, in memory, though 1.02 of the instructions). The kLinePadding bytes past "end" may be
// read (entryOfLine's precondition), and "name" has room for as many past the name: a run of up to
// 16 bytes between escapes is copied as one 16-byte block, whatever its length, over the bytes
// after it, which what follows overwrites, in place of the words that copyRun sizes to it
// (measured on a playlist of file: URIs: 0.95 of the time in memory, 0.97 of the instructions).
[[gnu::always_inline]] inline const char* decodeShortName(const char* in, const char* end,
                                                          std::uint64_t percents, char* name) {
  static_assert(kLinePadding >= 16, "a run is copied as 16 bytes");
  const char* const start = in;
  char* out = name;
  const auto copyTo = [&](const char* to) {
    const auto size = static_cast<std::size_t>(to - in);
    std::memcpy(out, in, 16);
    if (__builtin_expect(size > 16, 0)) copyRun(out + 16, in + 16, size - 16);
    return out + size;
  };
  for (; percents != 0; percents &= percents - 1) {
    const char* const at = start + __builtin_ctzll(percents);
    out = copyTo(at);
    // Both digits are read, as the padding allows, before the test of the room left for them, and
    // the decoded byte is tested by one look-up, with the tests' rare outcomes marked so, which
    // lays the loop out straight (measured on a playlist of file: URIs, paired runs from memory:
    // 0.94 to 0.97 of the time; digits looked up already shifted and OR'ed, or the runs of over 16
    // bytes copied 16 at a time, or the test of the room for the digits made once for the name,
    // gained nothing more: 0.98 to 1.03).
    const int high = hexValue(at[1]);
    const int low = hexValue(at[2]);
    if (__builtin_expect(((high | low) < 0) | (end - at <= 2), 0)) {
      *out++ = '%';  // a '%' that starts no escape
      in = at + 1;
      continue;
    }
    const char c = static_cast<char>(high * 16 + low);
    if (__builtin_expect(kSeparatesOrEndsName[static_cast<unsigned char>(c)], 0)) return nullptr;
    *out++ = c;
    in = at + 3;
  }
  return copyTo(end);
}

// The component [marks.start, end), which ends in no separator, written or escaped, with its
// escapes decoded, up to a decoded NUL or line end; built at "room" where it holds a '%'. "room"
// has space for the component and kLinePadding bytes past it. A short name, as most are, is
// decided here, inline, and only a longer one, or one whose escapes stand for a separator or a
// name's end, in a call (measured on a playlist of file: URIs: 0.965 of the instructions).
[[gnu::always_inline]] inline std::string_view decodedComponent(scan::ComponentMarks marks,
                                                                const char* end, char* room) {
  const char* const in = marks.start;
  const auto size = static_cast<std::size_t>(end - in);
  if (marks.percents == 0 && size <= 64) return std::string_view(in, size);
  if (marks.percents != 0) {
    if (const char* out = decodeShortName(in, end, marks.percents, room)) {
      return std::string_view(room, static_cast<std::size_t>(out - room));
    }
  }
  return detail::decodedByRuns(in, end, room);
}

// "name", or an empty view for a name longer than the name limit: nothing, where an empty name
// stands for none.
inline std::string_view within(std::string_view name, std::size_t nameLimit) {
  return name.size() > nameLimit ? std::string_view() : name;
}

// The name of a file URI whose path runs from "path" to "end": up to its first '?' or '#', or up
// to a NUL or its end, less the blanks there; empty where that names nothing. "pathMarks" finds
// the path's marks (scan::PathMarks).
template <typename PathMarksOf>
[[gnu::always_inline]] inline std::string_view uriPathEntryOf(const char* path, const char* end,
                                                              char* room, std::size_t nameLimit,
                                                              const LeadByteTable* leadBytes,
                                                              PathMarksOf pathMarks) {
  const scan::PathMarks marks = pathMarks(path, end);
  const char* const stop = marks.end;
  // Most paths end in a name: neither blanks nor a separator, written or escaped, are to be
  // dropped before it, and the marks found stand.
  if (stop != path && !isSpaceOrTab(stop[-1]) && separatorBefore(path, stop, true) == 0 &&
      (leadBytes == nullptr || detail::isUtf8(path, stop))) {
    return within(decodedComponent(marks.last, stop, room), nameLimit);
  }
  return detail::uriPathEntryRest(path, stop, end, room, nameLimit, leadBytes);
}

}  // namespace
}  // namespace lineRules
