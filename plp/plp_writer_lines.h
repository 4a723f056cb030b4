#pragma once

// What an entry line of the PLP playlist is made of, for the writer (plp_writer.cpp) and for its
// loop over a batch of names built for AVX-512 (plp_writer_avx512.cpp).

#include <cstddef>
#include <cstring>
#include <string_view>

#include "text/code_page.h"
#include "text/utf8.h"

namespace plpLines {

inline constexpr std::string_view kFolderPrefix = "HDD, System\\Music\\";

// The folder prefix and the line end, as their units.
inline constexpr char kWidePrefix[] = "H\0D\0D\0,\0 \0S\0y\0s\0t\0e\0m\0\\\0M\0u\0s\0i\0c\0\\\0";
inline constexpr char kWideLineEnd[] = "\r\0\r\0\n\0";
static_assert(sizeof kWidePrefix - 1 == 2 * kFolderPrefix.size());

// The most bytes that the line of an entry name of "size" bytes takes in the block.
constexpr std::size_t lineRoom(std::size_t size) {
  // Every byte of a name gives at most one unit; UTF-8 may be written a little past its units.
  return 2 * (kFolderPrefix.size() + size + 3) + utf8::kToUtf16Slack;
}

// The steps of a line that both files build, each for its own instructions. They have internal
// linkage, so that neither file's build of them can stand in for the other's.
namespace {

// The line of a name at "out": the folder prefix, then the name, which putName(at) writes at "at"
// and returns the end of, then the line end; returns the end of the line.
template <typename PutName>
[[gnu::always_inline]] inline char* putLine(char* out, PutName putName) {
  std::memcpy(out, kWidePrefix, sizeof kWidePrefix - 1);
  out = putName(out + sizeof kWidePrefix - 1);
  std::memcpy(out, kWideLineEnd, sizeof kWideLineEnd - 1);
  return out + sizeof kWideLineEnd - 1;
}

// Copies the "size" bytes at "from" to "out" in moves of "kWidth" bytes, the last over the one
// before it where they overlap, or those of a shorter text in the widest moves that fit, likewise:
// no call, and a few moves for most names. Reads and writes no byte outside the "size" at each.
template <std::size_t kWidth, bool kLoop = true>
[[gnu::always_inline]] inline void copyBytes(char* out, const char* from, std::size_t size) {
  if (size >= kWidth) {
    if constexpr (kLoop) {
      for (std::size_t at = 0; size - at > kWidth; at += kWidth) {
        std::memcpy(out + at, from + at, kWidth);
      }
    } else {
      std::memcpy(out, from, kWidth);  // "size" is less than 2 kWidth
    }
    std::memcpy(out + size - kWidth, from + size - kWidth, kWidth);
  } else if constexpr (kWidth > 1) {
    copyBytes<kWidth / 2, false>(out, from, size);
  }
}

// The most bytes that the line of a name of "size" bytes of UTF-16 takes in the block.
constexpr std::size_t utf16LineRoom(std::size_t size) {
  return sizeof kWidePrefix - 1 + size + sizeof kWideLineEnd - 1;
}

// The line of a name given as its UTF-16LE units, at "out", which has utf16LineRoom() bytes of
// room; returns its end. The units are copied as they stand, in moves of "kWidth" bytes.
template <std::size_t kWidth>
[[gnu::always_inline]] inline char* putUtf16Line(char* out, std::string_view units) {
  return putLine(out, [units](char* at) {
    copyBytes<kWidth>(at, units.data(), units.size());
    return at + units.size();
  });
}

}  // namespace

// Writes the lines of the names from "name" on at "out", moving "out" past them, while the block
// has room before "blockEnd" for the line of the longest name it takes, lineRoom(64); returns the
// first name whose line it left unwritten: at "end", or where that room ran out, or one it does
// not take (an empty name or one over 64 bytes). May write past the lines it writes, within that
// room. A name that is not UTF-8 is read with "decodeOther"; "wellFormed" as
// PlpWriter::writeEntries takes it. Built where the processor may have AVX-512 (M3U2PLP_AVX512);
// to be called only where it has what the 64-byte lane of UTF-8 needs
// (scan::Implementation::utf8ToUtf16Short is not nullptr).
const std::string_view* putLinesInLanes(char*& out, const char* blockEnd,
                                        const std::string_view* name, const std::string_view* end,
                                        bool wellFormed, CodePageDecoder decodeOther);

// Writes the lines of the names given as UTF-16LE units from "name" on at "out", moving "out"
// past them, while each fits before "blockEnd"; returns the first name whose line it left
// unwritten: at "end", or where the room ran out. Built where the processor may have AVX-512
// (M3U2PLP_AVX512); to be called only where it has AVX512BW (scan::active() is one of the
// "avx512" forms).
const std::string_view* putUtf16LinesInLanes(char*& out, const char* blockEnd,
                                             const std::string_view* name,
                                             const std::string_view* end);

}  // namespace plpLines
