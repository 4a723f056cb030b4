#pragma once

// The reader's loop over the lines that the marks decide, written once over the search for a
// line's last separator and built for each instruction set with a form of that search of its own:
// m3u_reader.cpp builds it with the SSE2 search, which every x86-64 processor runs, and
// m3u_reader_avx512.cpp, compiled for AVX-512 alone, with a search in one 64-byte load. The reader
// chooses one as the scans choose theirs (scan::active()).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "m3u/line_rules.h"
#include "text/scan.h"

namespace readerLines {

// Where the loop stands: the next line end listed, where the next name goes, the start of the
// next line; and the ends of the line it left undecided, its blanks dropped.
struct QuickLines {
  const std::uint32_t* at;
  std::string_view* out;
  std::size_t line, begin, end;
};

// Takes the lines listed from lines.at to "listed" in "buf", as M3uReader::takeListedLines does,
// those that the marks decide: a line of a stretch with no special byte (one that begins at or
// after "specialsBefore"), whose name start quickNameStart tells from the last separator among its
// last 64 bytes; writes their names, those of at most "nameLimit" bytes, at lines.out. Stops at the
// first line that the marks leave undecided, which it has taken off the list: returns true, with
// that line's ends in lines.begin and lines.end. Returns false where it took all. Calls nothing, so
// that what it needs stays in registers.
using TakeQuickLines = bool (*)(const char* buf, const std::uint32_t* listed,
                                std::size_t specialsBefore, std::size_t nameLimit,
                                QuickLines& lines);

bool takeQuickLines(const char* buf, const std::uint32_t* listed, std::size_t specialsBefore,
                    std::size_t nameLimit, QuickLines& lines);  // m3u_reader.cpp
#if defined(M3U2PLP_AVX512)
bool takeQuickLinesAvx512(const char* buf, const std::uint32_t* listed, std::size_t specialsBefore,
                          std::size_t nameLimit,
                          QuickLines& lines);  // m3u_reader_avx512.cpp
#endif

namespace {

// Internal linkage, so that no form built for one instruction set stands in for another's.
// kWholeWord: the search reads the 64 bytes before a line's end in one load, so it is asked of all
// of them, and a separator it finds before the line is dropped here, a compare in place of the
// mask of the line's start (measured from memory with the marks' bit steps of BMI1, against both
// as they were, the best of eight interleaved rounds on one core: ASCII names in 0.95 to 0.97 of
// the time, short bare names 0.95, multilingual names 0.98 to 0.99, the other shapes 0.98 to 1.0).
template <const char* (*kLastSeparatorShort)(const char*, const char*), bool kWholeWord = false>
[[gnu::always_inline]] inline bool takeQuickLinesOf(const char* buf, const std::uint32_t* listed,
                                                    std::size_t specialsBefore,
                                                    std::size_t nameLimit, QuickLines& lines) {
  const std::uint32_t* at = lines.at;
  std::string_view* out = lines.out;
  std::size_t line = lines.line;
  bool undecided = false;
  std::size_t begin = 0;
  std::size_t end = 0;
  while (at != listed) {
    // The start of a line is taken as M3uReader::takeListedLines takes it, written out again here:
    // one inline step for both loops made the compiler place this loop's values worse (measured
    // from memory, the best of five interleaved rounds: blanks at both ends of every line 1.07 of
    // the time, CR-only lines 1.04, bare names 1.03, ASCII names 1.02).
    // As afterLineFeed, without its test for the end of the bytes held: the byte there, while
    // lines are listed, is never an LF (it is the 0 past them, or the 0x1A that ended them).
    begin = buf[line] == '\n' ? line + 1 : line;
    end = *at++;
    line = end + 1;
    if (begin >= end) continue;  // an empty line names nothing
    // A comment names nothing. Spaces and tabs at the ends of a line that begins with one are
    // dropped, so that the marks decide what is left too (measured: a playlist with blanks at
    // both ends of every line is converted in memory in 0.61 of the time). A line with blanks at
    // its end alone is left to the rules, as the test for those would cost every line.
    if (static_cast<unsigned char>(buf[begin]) <= '#') {  // few other bytes are as low
      if (buf[begin] == '#') continue;
      if (lineRules::detail::isBlank(buf[begin])) {
        const char* const first = scan::skipBlanks(buf + begin, buf + end);
        const char* const last = scan::trimBlanks(first, buf + end);
        begin = static_cast<std::size_t>(first - buf);
        end = static_cast<std::size_t>(last - buf);
        if (begin == end || buf[begin] == '#') continue;
      }
    }
    undecided = true;
    if (begin < specialsBefore) break;
    const char* const last = buf + end;
    // A longer line with no separator among its last 64 bytes is left undecided. (Not std::min,
    // a template that other files use too: under link-time optimization its one copy may be this
    // file's, built for AVX-512, and be called from theirs.)
    const char* separator;
    if constexpr (kWholeWord) {
      separator = kLastSeparatorShort(last - 64, last);
      if (separator == nullptr && end - begin > 64) break;
      if (separator != nullptr && separator < buf + begin) separator = nullptr;
    } else {
      const char* const near = last - (end - begin < 64 ? end - begin : 64);
      separator = kLastSeparatorShort(near, last);
      if (separator == nullptr && near != buf + begin) break;
    }
    const char* const start = lineRules::quickNameStart(buf + begin, last, separator);
    if (start == nullptr) break;
    undecided = false;
    const auto size = static_cast<std::size_t>(last - start);
    if (size <= nameLimit) *out++ = std::string_view(start, size);
  }
  lines = {at, out, line, begin, end};
  return undecided;
}

}  // namespace
}  // namespace readerLines
