#pragma once

#include <optional>
#include <string>

#include "app/console.h"
#include "app/file_system.h"

// The longest answer that can name a file: the longest path Windows accepts.
constexpr std::size_t kLongestAnswer = 32767;

// Reads one answer from "console": whitespace (space, tab, line ends, vertical tab, form feed)
// before it is skipped, and it ends at the next whitespace or at the end of the input; a '"'
// starts a quoted part, which runs to the next '"' or to the end of the input and may hold
// whitespace; the quotes themselves are dropped, so "" is an empty answer. Returns nothing when
// the input ends before an answer starts. An answer that holds a NUL byte, or grows past
// kLongestAnswer, names no file: reading stops there and ConversionError is thrown.
std::optional<std::string> readAnswer(ConsoleInput& console);

// Converts the playlist "base" + ".m3u" (or, where that does not exist, "base" + ".m3u8") into
// "base" + ".plp". Throws ConversionError if it cannot; then any old ".plp" is left as it was.
void convertPlaylist(FileSystem& fs, const std::string& base);

// The whole program: asks on "out" for the playlist's folder and name, reads them from
// "console", converts the playlist and returns the exit status: 0 once the new playlist is in
// place, 1 after a failure, whose message goes to "err".
int runConversion(ConsoleInput& console, TextOutput& out, TextOutput& err, FileSystem& fs);
