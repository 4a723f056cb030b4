#include "bench/playlists.h"

#include <cstdint>

namespace {

// Names in several scripts, as UTF-8.
constexpr const char* kWords[] = {
    "Bj\xC3\xB6rk",                                      // Björk
    "\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE",                  // Кино
    "\xCE\x9C\xCE\xAF\xCE\xBA\xCE\xB7\xCF\x82",          // Μίκης
    "\xEB\xB0\xA9\xED\x83\x84\xEC\x86\x8C\xEB\x85\x84",  // 방탄소년
    "\xE5\x9D\x82\xE6\x9C\xAC\xE9\xBE\x8D\xE4\xB8\x80",  // 坂本龍一
    "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86",              // あいう
    "Caf\xC3\xA9 del Mar",
    "\xF0\x9F\x8E\xB5 Night",  // a musical note, then ASCII
};

std::string utf16le(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  out.reserve(2 * ascii.size() + 2);
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

}  // namespace

std::string benchPlaylist(std::string_view shape, std::size_t bytes) {
  const bool utf8 = shape == "utf8";
  if (shape == "utf16le") return utf16le(benchPlaylist("ascii", bytes / 2));
  std::string text;
  text.reserve(bytes + 256);
  if (shape == "bare") {
    for (std::uint64_t i = 0; text.size() < bytes; ++i) {
      text += "Track " + std::to_string(i) + ".mp3\n";
    }
    return text;
  }
  if (shape != "ascii" && !utf8 && shape != "cr-only") return {};
  const std::string end = shape == "cr-only" ? "\r" : "\r\n";
  text += "#EXTM3U" + end;
  for (std::uint64_t i = 0; text.size() < bytes; ++i) {
    const std::string n = std::to_string(i);
    const std::string artist =
        (utf8 ? std::string(kWords[i % 8]) : "Artist") + " " + std::to_string(i % 97);
    const std::string title = utf8 ? std::string(kWords[(i / 8) % 8]) + " " + n : "Title " + n;
    text += "#EXTINF:215," + artist + " - " + title + end;
    if (shape == "cr-only") {
      text += "/Users/me/Music/" + artist + "/Album " + std::to_string(i % 13) + "/" + n + " " +
              title + ".m4a" + end;
    } else {
      text += "C:\\Users\\Music\\" + artist + "\\Album " + std::to_string(i % 13) + "\\" + n + " " +
              title + ".mp3" + end;
    }
  }
  return text;
}
