#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "text/utf16.h"

// The byte loops that the reader and the writer spend their time in. Each has a plain twin, the
// reference that the tests and the fuzzer hold every other form equal to. The others are written
// once over a vector wrapper (text/scan_generic.h) and built for each instruction set:
// scan_sse2.cpp works 16 bytes at a time with SSE2, which every x86-64 processor has,
// scan_avx2.cpp 32 at a time and scan_avx512.cpp 64, for the processors that have those. The
// line marks below are those of the best form this processor runs, chosen on first use
// (scan.cpp); the scans called for each name and line are the SSE2 forms, called directly (as
// scan_sse2.cpp says why).
namespace scan {

// The first CR or LF in [begin, end), or "end".
const char* findLineEnd(const char* begin, const char* end);

// What marking a stretch of text finds: its line ends, and whether it may hold a special byte.
struct Marked {
  std::size_t ends = 0;    // how many line ends it listed
  bool special = false;    // a NUL or a '%' lies in the 64-byte words that the stretch touches
  bool endOfText = false;  // a 0x1A lies in them
};

// Marks the bytes at [base + from, base + to): writes the offsets from "base" of the line ends
// among them to "ends", in order. A line ends at CR or LF, but an LF right after a CR (the byte
// before it, marked or not) ends nothing: the line after CR LF begins with that LF. Reads the
// whole 64-byte words (from base) the bytes lie in and the byte before each, base[-1] too, which
// counts as the byte before the text. May write up to kEndsOverwrite offsets past those it lists:
// "ends" must have room for to - from + kEndsOverwrite of them.
constexpr std::size_t kEndsOverwrite = 2;
Marked markLines(const char* base, std::size_t from, std::size_t to, std::uint32_t* ends);

// The first byte of [begin, end) that is neither a space nor a tab, or "end".
const char* skipBlanks(const char* begin, const char* end);

// The end of [begin, end) without the spaces and tabs at its end: "begin" if it holds nothing else.
const char* trimBlanks(const char* begin, const char* end);

// The last separator ('\\' or '/') of [begin, end), or nullptr. Reads up to 63 bytes before
// "begin" too, which must be readable.
const char* lastSeparator(const char* begin, const char* end);

// lastSeparator of a text of at most 64 bytes, a search that calls nothing; reads up to 63 bytes
// before "begin" too, as lastSeparator does.
const char* lastSeparatorShort(const char* begin, const char* end);

// The last separator ('\\' or '/') of [begin, end), or nullptr, as lastSeparator finds it, but
// reading no byte outside [begin, end).
const char* lastSeparatorWithin(const char* begin, const char* end);

// The last component of a text: where it begins, and where it holds a '%'.
struct ComponentMarks {
  const char* start;       // after the text's last separator ('\\' or '/'), or its beginning
  std::uint64_t percents;  // bit i set where start[i] is a '%'; 0 if it is over 64 bytes long
};

// The last component of [begin, end) and its '%'s: one search, from the end, for what the last
// separator and then the '%'s after it would take two. Reads no byte outside [begin, end).
ComponentMarks lastComponentMarks(const char* begin, const char* end);

// A file URI's path [begin, end) as far as its name goes: where it ends, at its first NUL, '?' or
// '#' (findPathEnd), and the last component before that (lastComponentMarks). Called through the
// best form (active()), as the path is longer than most names: its 64-byte lanes search it in one
// or two steps where the SSE2 forms take four or five.
struct PathMarks {
  const char* end;
  ComponentMarks last;
};

// Copies the bytes of [begin, end) before its first '%' (all of them if it holds none) to "out";
// returns how many. May write past them, but not past out + (end - begin); "out" must not lie in
// [begin, end).
std::size_t copyToPercent(char* out, const char* begin, const char* end);

// Whether every byte of [begin, end) is below 0x80.
bool isAscii(const char* begin, const char* end);

// Writes each byte of [begin, end) at "out" as the 16-bit little-endian unit of the same value;
// returns the end of what it wrote.
char* widen(char* out, const char* begin, const char* end);

// Widens [begin, end) as widen does if every byte of it is below 0x80, and returns the end of what
// it wrote; else returns nullptr, having written up to 2 (end - begin) bytes at "out" (none, in
// the vector forms, where a byte of 0x80 or above is among the first or the last few). One pass
// where an ASCII check and then a widening would read each byte twice.
char* widenIfAscii(char* out, const char* begin, const char* end);

// Widens the ASCII bytes at the start of [begin, end), those before the first byte of 0x80 or
// above, as widen does; returns how many there are. May write past them, but not past
// out + 2 (end - begin).
std::size_t widenAscii(char* out, const char* begin, const char* end);

// Of the "count" 16-bit units at "units" (low byte first where "littleEndian"), narrows those
// before the first one above 0x7F to one byte each at "out"; returns how many it narrowed.
std::size_t narrowAscii(const char* units, std::size_t count, bool littleEndian, char* out);

// UTF-16LE text, each unit two bytes, low byte first, as the reader takes it where a playlist is
// written so: the scans of its lines, over bytes at even offsets. A surrogate (D800 to DFFF) is a
// special unit, as a NUL and a '%' are: a line that holds one is looked at more closely.

// What markLines16 finds in a stretch of units, of its units alone: how many line ends and special
// units (a NUL, a '%' or a surrogate) it listed, and whether a U+001A lies among them.
struct Marked16 {
  std::size_t ends = 0;
  std::size_t specials = 0;
  bool endOfText = false;
};

// Marks the units at [base + from, base + to) ("from" and "to" even): writes the offsets from
// "base" of the units among them that end a line to "ends", in order, as markLines does of bytes:
// a CR, or an LF not right after a CR (the unit before it, marked or not; base[-2] and base[-1]
// are the unit before the text); and those of its special units to "specials". Reads the whole
// 64-byte words (from base) that the units lie in, and the unit before each. May write up to
// kEndsOverwrite offsets past those it lists: "ends" and "specials" must each have room for (to -
// from) / 2 + kEndsOverwrite of them.
Marked16 markLines16(const char* base, std::size_t from, std::size_t to, std::uint32_t* ends,
                     std::uint32_t* specials);

// The last unit '\\' or '/' of the units [begin, end), or nullptr; reads no byte outside them.
const char* lastSeparator16(const char* begin, const char* end);

// How many bytes of UTF-8 the units [begin, end) stand for, where every surrogate among them is
// one half of a pair: 1 a unit below U+0080, 2 below U+0800, 2 a surrogate (4 a pair), else 3.
std::size_t utf8Size16(const char* begin, const char* end);

// Which special units [begin, end) holds: kNulOrPercent, kSurrogate, or both, or 0.
constexpr unsigned kNulOrPercent = 1;
constexpr unsigned kSurrogate = 2;
unsigned specials16(const char* begin, const char* end);

// Whether every surrogate among the units [begin, end) is one half of a pair of them.
bool pairedSurrogates16(const char* begin, const char* end);

// The forms of the codecs that the table below holds too: utf8::toUtf16, utf16::toUtf8 and
// decodeWindows1252 (text/utf8.h, text/utf16.h, text/code_page.h) say what each does.
using Utf8ToUtf16 = char* (*)(char* out, const char* begin, const char* end);
using Utf16ToUtf8 = utf16::Converted (*)(const char* units, std::size_t count, bool littleEndian,
                                         char* out);
using Windows1252ToUtf16 = char* (*)(std::string_view name, char* out);

// One form of every scan and codec of text/: a table of functions, one for each instruction set.
// Where a kernel needs an operation that an instruction set lacks, that set's entry is the plain
// or a narrower form.
struct Implementation {
  const char* name;  // "plain", "sse2", "avx2", "avx512", "avx512vbmi2"
  const char* (*findLineEnd)(const char* begin, const char* end);
  Marked (*markLines)(const char* base, std::size_t from, std::size_t to, std::uint32_t* ends);
  const char* (*skipBlanks)(const char* begin, const char* end);
  const char* (*trimBlanks)(const char* begin, const char* end);
  const char* (*lastSeparator)(const char* begin, const char* end);
  const char* (*lastSeparatorWithin)(const char* begin, const char* end);
  const char* (*lastSeparatorShort)(const char* begin, const char* end);
  std::size_t (*copyToPercent)(char* out, const char* begin, const char* end);
  ComponentMarks (*lastComponentMarks)(const char* begin, const char* end);
  PathMarks (*pathMarks)(const char* begin, const char* end);
  bool (*isAscii)(const char* begin, const char* end);
  char* (*widen)(char* out, const char* begin, const char* end);
  char* (*widenIfAscii)(char* out, const char* begin, const char* end);
  std::size_t (*widenAscii)(char* out, const char* begin, const char* end);
  std::size_t (*narrowAscii)(const char* units, std::size_t count, bool littleEndian, char* out);
  Utf8ToUtf16 utf8ToUtf16;
  // Of a text of utf8::kShortVectorFrom to utf8::kShortVectorTo bytes, the form that utf8::toUtf16
  // takes in place of the one its length would have it take, where this set has a better one;
  // else nullptr.
  Utf8ToUtf16 utf8ToUtf16Short;
  // The same for a text known to be well-formed (utf8::toUtf16WellFormed), or nullptr.
  Utf8ToUtf16 utf8ToUtf16ShortWellFormed;
  Utf16ToUtf8 utf16ToUtf8;
  Windows1252ToUtf16 decodeWindows1252;
  Marked16 (*markLines16)(const char* base, std::size_t from, std::size_t to, std::uint32_t* ends,
                          std::uint32_t* specials);
  const char* (*lastSeparator16)(const char* begin, const char* end);
  std::size_t (*utf8Size16)(const char* begin, const char* end);
  unsigned (*specials16)(const char* begin, const char* end);
  bool (*pairedSurrogates16)(const char* begin, const char* end);
};

// Every form that this processor runs, the plain one first and the best last: for the tests and
// the fuzzer, which hold each equal to the plain one.
const std::vector<const Implementation*>& implementations();

// The best of implementations(), chosen on first use: the form whose markLines the function above
// calls, to which lastSeparator hands a long search, and whose codecs utf8::toUtf16 (for a long
// text) and utf16::toUtf8 call.
const Implementation& active();

// The plain twins: the reference, and what the tables of the other forms stand for.
namespace plain {
std::size_t narrowAscii(const char* units, std::size_t count, bool littleEndian, char* out);
const char* findLineEnd(const char* begin, const char* end);
const char* findPathEnd(const char* begin, const char* end);
Marked markLines(const char* base, std::size_t from, std::size_t to, std::uint32_t* ends);
const char* skipBlanks(const char* begin, const char* end);
const char* trimBlanks(const char* begin, const char* end);
const char* lastSeparator(const char* begin, const char* end);
const char* lastSeparatorWithin(const char* begin, const char* end);
std::size_t copyToPercent(char* out, const char* begin, const char* end);
ComponentMarks lastComponentMarks(const char* begin, const char* end);
PathMarks pathMarks(const char* begin, const char* end);
bool isAscii(const char* begin, const char* end);
char* widen(char* out, const char* begin, const char* end);
char* widenIfAscii(char* out, const char* begin, const char* end);
std::size_t widenAscii(char* out, const char* begin, const char* end);
Marked16 markLines16(const char* base, std::size_t from, std::size_t to, std::uint32_t* ends,
                     std::uint32_t* specials);
const char* lastSeparator16(const char* begin, const char* end);
std::size_t utf8Size16(const char* begin, const char* end);
unsigned specials16(const char* begin, const char* end);
bool pairedSurrogates16(const char* begin, const char* end);
unsigned unitAt(const char* at);  // the UTF-16LE unit at "at"
}  // namespace plain

}  // namespace scan
