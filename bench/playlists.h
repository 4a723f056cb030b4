#pragma once

#include <string>
#include <string_view>

// The shapes of playlist the benchmarks convert, each as exporters write it:
//   ascii          an #EXTINF line and a Windows path of several folders for each track, CR LF;
//   utf8           the same with names in several scripts (accented Latin, Cyrillic, Greek,
//                  Korean, Chinese, Japanese) and emoji;
//   cr-only        #EXTINF lines and macOS paths, each line ended by a lone CR;
//   utf16le        the ascii shape in UTF-16LE, after its byte-order mark;
//   bare           short file names alone, one a line, LF;
//   file-uri       the ascii shape with file:///C:/My%20Music/... URIs, every space escaped;
//   bad-percent    the ascii shape with a '%' that starts no escape in every line ("100% Live");
//   blanks         the ascii shape with spaces and tabs at both ends of every line;
//   cp1252         the ascii shape with Windows-1252 names (accents, an en dash): not UTF-8;
//   utf16le-multi  the utf8 shape in UTF-16LE (the emoji as a surrogate pair);
//   deep           paths of about 10 KB, about 660 folders deep, one a line;
//   long-name      paths of about 10 KB whose file name is 4,000 bytes long;
//   1000-tracks    what people convert: #EXTM3U, then 1,000 tracks of #EXTINF lines and Windows
//                  paths, a few names with accents, about 100 KB whatever size is asked for.
// Returns the playlist of "shape" of about "bytes" bytes, or an empty string for an unknown one.
std::string benchPlaylist(std::string_view shape, std::size_t bytes);

// The shapes, in the order the tables list them.
constexpr std::string_view kBenchShapes[] = {
    "ascii",  "utf8",   "cr-only",       "utf16le", "bare",      "file-uri",   "bad-percent",
    "blanks", "cp1252", "utf16le-multi", "deep",    "long-name", "1000-tracks"};
