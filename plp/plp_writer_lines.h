#pragma once

// What an entry line of the PLP playlist is made of, for the writer (plp_writer.cpp) and for its
// loop over a batch of names built for AVX-512 (plp_writer_avx512.cpp).

#include <cstddef>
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

}  // namespace plpLines
