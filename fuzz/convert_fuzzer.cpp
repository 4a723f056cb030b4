// Feeds any bytes, as a playlist, through the reader and the writer in memory, and checks more
// than the absence of a crash:
// - the reader yields the same entry names whatever the size of its reads, and the same as a
//   plain line-by-line model of the playlist rules that holds the whole input at once (the first
//   byte of the input picks the size of the small reads and blocks);
// - the output is the header, then one whole entry line per entry name, ending in CR CR LF,
//   whose units give back the entry name's bytes (read as UTF-16 when the name is UTF-8).

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testing/chunked_source.h"
#include "m3u/m3u_reader.h"
#include "plp/plp_writer.h"

namespace {

class StringSink : public ByteSink {
 public:
  void write(const char* data, std::size_t size) override { bytes.append(data, size); }
  std::string bytes;
};

void check(bool ok) {
  if (!ok) std::abort();
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The playlist rules, applied the plain way.
std::vector<std::string> modelEntries(std::string text) {
  text = text.substr(0, text.find('\x1A'));
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  std::vector<std::string> entries;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    const bool endedByLf = lf != std::string::npos;
    if (!endedByLf) lf = text.size();
    std::string line = text.substr(start, lf - start);
    start = lf + 1;
    if (endedByLf && !line.empty() && line.back() == '\r') line.pop_back();
    line = line.substr(0, line.find('\0'));
    if (line.empty() || line[0] == '#') continue;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    while (!line.empty() && isSeparator(line.back())) line.pop_back();
    if (line.empty()) continue;
    const std::size_t sep = line.find_last_of("\\/");
    entries.push_back(sep == std::string::npos ? line : line.substr(sep + 1));
  }
  return entries;
}

void appendUtf8(std::string& out, char32_t point) {
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | (point >> 6));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    out += static_cast<char>(0xE0 | (point >> 12));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (point >> 18));
    out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
}

// The entry name that "units" stand for: as UTF-16 if any unit is above 0xFF or the bytes they
// give as single bytes are not the name, else byte for byte.
bool unitsGiveName(const std::vector<char16_t>& units, const std::string& name) {
  std::string bytes;
  for (char16_t u : units) {
    if (u > 0xFF) break;
    bytes += static_cast<char>(u);
  }
  if (bytes == name) return true;
  std::string utf8;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t point = units[i];
    if (point >= 0xD800 && point <= 0xDBFF && i + 1 < units.size()) {
      point = 0x10000 + ((point - 0xD800) << 10) + (units[++i] - 0xDC00);
    }
    appendUtf8(utf8, point);
  }
  return utf8 == name;
}

void checkOutput(const std::string& out, const std::vector<std::string>& entries) {
  const std::string header = "PLP PLAYLIST\r\nVERSION 1.20\r\n\r\n";
  const std::string prefix = "HDD, System\\Music\\";
  check(out.size() % 2 == 0);
  std::vector<char16_t> units;
  for (std::size_t i = 0; i < out.size(); i += 2) {
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(out[i]) |
                                          (static_cast<unsigned char>(out[i + 1]) << 8)));
  }
  const auto matches = [&units](std::size_t at, const std::string& text) {
    if (units.size() - at < text.size()) return false;
    for (std::size_t k = 0; k < text.size(); ++k) {
      if (units[at + k] != static_cast<unsigned char>(text[k])) return false;
    }
    return true;
  };
  check(matches(0, header));
  std::size_t at = header.size();
  for (const std::string& name : entries) {
    check(matches(at, prefix));
    at += prefix.size();
    // A name never holds LF, so the first LF ends its line.
    const auto lf = std::find(units.begin() + static_cast<std::ptrdiff_t>(at), units.end(), '\n');
    check(lf != units.end());
    const std::size_t end = static_cast<std::size_t>(lf - units.begin());
    check(end - at >= 2 && units[end - 1] == '\r' && units[end - 2] == '\r');
    check(unitsGiveName(std::vector<char16_t>(units.begin() + static_cast<std::ptrdiff_t>(at),
                                              units.begin() + static_cast<std::ptrdiff_t>(end - 2)),
                        name));
    at = end + 1;
  }
  check(at == units.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // Small reads and small blocks, so that lines straddle reads and outgrow blocks.
  const std::size_t chunk = 1 + data[0] % 64;
  const std::size_t block = 16 + data[0] % 7;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  const std::vector<std::string> entries = modelEntries(text);
  check(entries == entryNamesOf(text, text.size() + 1, text.size() + 16));
  check(entries == entryNamesOf(text, chunk, block));
  for (const std::string& name : entries) {
    check(!name.empty() && name.find_first_of(std::string("\\/\n\0", 4)) == std::string::npos);
  }

  StringSink sink;
  PlpWriter writer(sink, block);
  writer.writeHeader();
  for (const std::string& name : entries) writer.writeEntry(name);
  writer.finish();
  checkOutput(sink.bytes, entries);
  return 0;
}
