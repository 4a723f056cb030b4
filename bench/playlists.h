#pragma once

#include <string>
#include <string_view>

// The shapes of playlist the benchmarks convert, each as exporters write it:
//   ascii      an #EXTINF line and a Windows path of several folders for each track, CR LF;
//   utf8       the same with names in several scripts (accented Latin, Cyrillic, Greek, Korean,
//              Chinese, Japanese) and emoji;
//   cr-only    #EXTINF lines and macOS paths, each line ended by a lone CR;
//   utf16le    the ascii shape in UTF-16LE, after its byte-order mark;
//   bare       short file names alone, one a line, LF.
// Returns the playlist of "shape" of about "bytes" bytes, or an empty string for an unknown one.
std::string benchPlaylist(std::string_view shape, std::size_t bytes);

// The shapes, in the order the tables list them.
constexpr std::string_view kBenchShapes[] = {"ascii", "utf8", "cr-only", "utf16le", "bare"};
