/*
 * Builds each playlist in memory from loop counters and fixed word tables, with no randomness, so
 * the same shape and size give the same bytes on every call. benchPlaylist maps the shape's name
 * to a generator or to its own track loop. Apart from the fixed 1,000 tracks, the loops append
 * whole lines until the text has reached the size asked for, so the last track may run past it.
 * The UTF-16 shapes are made by building a UTF-8 playlist first and converting it whole.
 */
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

// Western names in Windows-1252, as older players export them.
constexpr const char* kWindows1252Words[] = {
    "Bj\xF6rk",
    "Beyonc\xE9",
    "Mot\xF6rhead",
    "Sigur R\xF3s",
    "Caf\xE9 \x96 Bar",
    "Ma\xF1"
    "ana",
    "Cr\xE8me Br\xFBl\xE9"
    "e",
    "Fran\xE7oise",
};

// Artists of the 1,000-track playlist: mostly ASCII, a few accents in UTF-8.
constexpr const char* kArtists[] = {
    "The Beatles",  "Miles Davis",    "Bj\xC3\xB6rk",     "Radiohead",        "Nina Simone",
    "Daft Punk",    "Beyonc\xC3\xA9", "Massive Attack",   "Sigur R\xC3\xB3s", "Aretha Franklin",
    "Portishead",   "Kraftwerk",      "Mot\xC3\xB6rhead", "Joni Mitchell",    "Air",
    "Fleetwood Mac"};

// Expects well-formed UTF-8: the lead byte alone sets how many bytes are read, with no check of
// the continuation bytes or of the text's end. The reserve is an upper bound, since no sequence
// takes more than two output bytes for each input byte.
std::string utf16le(std::string_view utf8) {
  std::string out = "\xFF\xFE";
  out.reserve(2 * utf8.size() + 2);
  auto put = [&out](std::uint32_t unit) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  };
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const int size = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The shifted mask strips the length bits from the lead byte: 0x1F for two bytes, 0x0F for
    // three, 0x07 for four.
    std::uint32_t code = size == 1 ? lead : lead & (0x7F >> size);
    for (int k = 1; k < size; ++k) code = code << 6 | (utf8[i + k] & 0x3F);
    i += size;
    if (code < 0x10000) {
      put(code);
    } else {
      // U+1F3B5, the musical note, leaves 0xF3B5 after the subtraction; its top bits give 0xD83C
      // and its low ten bits 0xDFB5.
      put(0xD800 + ((code - 0x10000) >> 10));
      put(0xDC00 + ((code - 0x10000) & 0x3FF));
    }
  }
  return out;
}

std::string escapeSpaces(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == ' ') {
      out += "%20";
    } else {
      out += c;
    }
  }
  return out;
}

// Paths about 10 KB long: "folders" folders of 15 bytes each, then a file name.
std::string longPaths(std::size_t bytes, int folders, std::size_t nameSize) {
  std::string text;
  // The slack holds the line that passes "bytes", so that the 10 KB lines used here cause no
  // reallocation.
  text.reserve(bytes + 16384);
  for (std::uint64_t i = 0; text.size() < bytes; ++i) {
    text += "C:";
    for (int f = 0; f < folders; ++f) {
      // The sum stays within 1000000 to 9999999, always seven digits, which keeps every folder at
      // 15 bytes: 660 folders take 9,900.
      const std::string n =
          std::to_string(1000000 + (i * 7 + static_cast<std::uint64_t>(f)) % 9000000);
      text += "\\Folder " + n;
    }
    text += '\\';
    const std::string n = std::to_string(i);
    std::string name = n + " Title";
    while (name.size() + 4 < nameSize) name += " and more of " + n;
    // "nameSize" counts the extension. The loop above has made the name at least long enough, so
    // this only cuts: for 20, "0 Title and more of 0" becomes "0 Title and more". The test for
    // less than 4 keeps the unsigned subtraction from wrapping.
    name.resize(nameSize < 4 ? 0 : nameSize - 4);
    text += name + ".mp3\r\n";
  }
  return text;
}

std::string thousandTracks() {
  std::string text = "#EXTM3U\r\n";
  for (int i = 0; i < 1000; ++i) {
    const std::string artist = kArtists[i % 16];
    // Twelve tracks share an album number, and the numbers wrap after nine: track 107 is in Album
    // 9, track 108 in Album 1 again.
    const std::string album = "Album " + std::to_string(i / 12 % 9 + 1);
    const std::string track = (i % 12 < 9 ? "0" : "") + std::to_string(i % 12 + 1);
    const std::string title = (i % 50 == 7 ? "Caf\xC3\xA9 Song " : "Song ") + std::to_string(i);
    text += "#EXTINF:" + std::to_string(150 + i % 200) + "," + artist + " - " + title + "\r\n";
    text += "C:\\Users\\me\\Music\\Collection\\" + artist + "\\" + album + "\\" + track + " " +
            title + ".mp3\r\n";
  }
  return text;
}

}  // namespace

// Besides an unknown shape, a size of 0 also gives an empty string for "bare", "deep" and
// "long-name", whose loops then never run and which have no header line.
std::string benchPlaylist(std::string_view shape, std::size_t bytes) {
  // Half the size is asked for because each ASCII byte becomes two. In the multi-script shape
  // below, a three-byte character also becomes two, so its result can fall short of "bytes".
  if (shape == "utf16le") return utf16le(benchPlaylist("ascii", bytes / 2));
  if (shape == "utf16le-multi") return utf16le(benchPlaylist("utf8", bytes / 2));
  if (shape == "deep") return longPaths(bytes, 660, 20);
  if (shape == "long-name") return longPaths(bytes, 400, 4000);
  if (shape == "1000-tracks") return thousandTracks();
  std::string text;
  text.reserve(bytes + 256);
  if (shape == "bare") {
    for (std::uint64_t i = 0; text.size() < bytes; ++i) {
      text += "Track " + std::to_string(i) + ".mp3\n";
    }
    return text;
  }
  const bool utf8 = shape == "utf8";
  const bool cp1252 = shape == "cp1252";
  const bool crOnly = shape == "cr-only";
  const bool uri = shape == "file-uri";
  const bool percent = shape == "bad-percent";
  const bool blanks = shape == "blanks";
  // A shape handled by the flags above must be listed here too, or it returns empty.
  if (shape != "ascii" && !utf8 && !cp1252 && !crOnly && !uri && !percent && !blanks) return {};
  const std::string start = blanks ? " \t " : "";
  const std::string end = (blanks ? "\t \t" : "") + std::string(crOnly ? "\r" : "\r\n");
  text += "#EXTM3U" + end;
  for (std::uint64_t i = 0; text.size() < bytes; ++i) {
    const std::string n = std::to_string(i);
    const std::string artist = (utf8     ? std::string(kWords[i % 8])
                                : cp1252 ? std::string(kWindows1252Words[i % 8])
                                         : std::string("Artist")) +
                               " " + std::to_string(i % 97);
    // Dividing by 8 moves the title's word on only after the artist's has gone through all eight,
    // so the pairs repeat after 64 tracks: track 10 takes artist word 2 and title word 1.
    const std::string title = utf8      ? std::string(kWords[(i / 8) % 8]) + " " + n
                              : cp1252  ? std::string(kWindows1252Words[(i / 8) % 8]) + " " + n
                              : percent ? "Title " + n + " (100% Live)"
                                        : "Title " + n;
    text += start + "#EXTINF:215," + artist + " - " + title + end;
    if (crOnly) {
      text += "/Users/me/Music/" + artist + "/Album " + std::to_string(i % 13) + "/" + n + " " +
              title + ".m4a" + end;
    } else if (uri) {
      // Only the URI is escaped, not the #EXTINF line; the names in this shape are ASCII, so
      // spaces are all that needs it.
      text += escapeSpaces("file:///C:/My Music/" + artist + "/Album " + std::to_string(i % 13) +
                           "/" + n + " " + title + ".mp3") +
              end;
    } else {
      text += start + "C:\\Users\\Music\\" + artist + "\\Album " + std::to_string(i % 13) + "\\" +
              n + " " + title + ".mp3" + end;
    }
  }
  return text;
}
