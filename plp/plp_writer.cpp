#include "plp/plp_writer.h"

#include <cstring>

#include "text/scan.h"

namespace {

constexpr std::string_view kFolderPrefix = "HDD, System\\Music\\";

unsigned char byteAt(std::string_view text, std::size_t i) {
  return static_cast<unsigned char>(text[i]);
}

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The characters of 0x80 to 0x9F; where Windows-1252 leaves a byte undefined, the byte itself.
constexpr char16_t kWindows1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

std::size_t decodeWindows1252(std::string_view name, char16_t* units) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = byteAt(name, i);
    units[i] = c >= 0x80 && c < 0xA0 ? kWindows1252[c - 0x80] : c;
  }
  return name.size();
}

PlpWriter::PlpWriter(ByteSink& out, std::size_t blockSize, CodePageDecoder decodeOther)
    : out_(out), decodeOther_(decodeOther), block_(blockSize) {}

void PlpWriter::writeHeader() {
  constexpr std::string_view kHeader = "PLP PLAYLIST\r\nVERSION 1.20\r\n\r\n";
  used_ = static_cast<std::size_t>(putText(reserve(kHeader.size()), kHeader) - block_.data());
}

void PlpWriter::writeEntry(std::string_view entryName) {
  // The folder prefix and the line end, as their units.
  static constexpr char kWidePrefix[] = "H\0D\0D\0,\0 \0S\0y\0s\0t\0e\0m\0\\\0M\0u\0s\0i\0c\0\\\0";
  static constexpr char kWideLineEnd[] = "\r\0\r\0\n\0";
  static_assert(sizeof kWidePrefix - 1 == 2 * kFolderPrefix.size());
  // Every byte of a name gives at most one unit.
  char* out = reserve(kFolderPrefix.size() + entryName.size() + 3);
  std::memcpy(out, kWidePrefix, sizeof kWidePrefix - 1);
  out += sizeof kWidePrefix - 1;
  const char* name = entryName.data();
  if (scan::isAscii(name, name + entryName.size())) {
    out = scan::widen(out, name, name + entryName.size());
  } else if (char* utf16 = putUtf8(out, entryName)) {
    out = utf16;
  } else {
    units_.resize(entryName.size());
    const std::size_t count = decodeOther_(entryName, units_.data());
    for (std::size_t i = 0; i < count; ++i) out = putWide(out, units_[i]);
  }
  std::memcpy(out, kWideLineEnd, sizeof kWideLineEnd - 1);
  out += sizeof kWideLineEnd - 1;
  used_ = static_cast<std::size_t>(out - block_.data());
}

// Each byte becomes the unit of the same value.
char* PlpWriter::putText(char* out, std::string_view text) {
  return scan::widen(out, text.data(), text.data() + text.size());
}

// Writes "text" as UTF-16, code points above U+FFFF as surrogate pairs, and returns the end of
// what it wrote; returns nullptr, having written what it may, where "text" is not well-formed
// UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF. Runs of ASCII are widened
// in bulk.
char* PlpWriter::putUtf8(char* out, std::string_view text) {
  const char* at = text.data();
  const char* const end = at + text.size();
  for (;;) {
    const std::size_t run = scan::widenAscii(out, at, end);
    at += run;
    out += 2 * run;
    if (at == end) return out;
    // Characters of other scripts come in runs of their own too: decoded one after another.
    do {
      const auto byte = [at](int i) { return static_cast<unsigned char>(at[i]); };
      const unsigned char lead = byte(0);
      const auto left = static_cast<std::size_t>(end - at);
      if (lead < 0xE0) {
        if (lead < 0xC2 || left < 2 || !isContinuation(byte(1))) return nullptr;
        out = putWide(out, static_cast<char16_t>((lead & 0x1F) << 6 | (byte(1) & 0x3F)));
        at += 2;
      } else if (lead < 0xF0) {
        // E0 would give shorter forms below A0; ED surrogates from A0 on.
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        if (left < 3 || byte(1) < low || byte(1) > high || !isContinuation(byte(2))) {
          return nullptr;
        }
        out = putWide(out, static_cast<char16_t>((lead & 0x0F) << 12 | (byte(1) & 0x3F) << 6 |
                                                 (byte(2) & 0x3F)));
        at += 3;
      } else {
        // F0 would give shorter forms below 90; F4 goes above U+10FFFF from 90 on.
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        if (lead > 0xF4 || left < 4 || byte(1) < low || byte(1) > high ||
            !isContinuation(byte(2)) || !isContinuation(byte(3))) {
          return nullptr;
        }
        const char32_t point = ((lead & 0x07) << 18 | (byte(1) & 0x3F) << 12 |
                                (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F)) -
                               0x10000;
        out = putWide(out, static_cast<char16_t>(0xD800 + (point >> 10)));
        out = putWide(out, static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
        at += 4;
      }
    } while (at != end && static_cast<unsigned char>(*at) >= 0x80);
    if (at == end) return out;
  }
}

char* PlpWriter::reserve(std::size_t units) {
  const std::size_t bytes = 2 * units;
  if (block_.size() - used_ < bytes) {
    drain();
    if (block_.size() < bytes) block_.resize(bytes);
  }
  return block_.data() + used_;
}

void PlpWriter::drain() {
  if (used_ == 0) return;
  const std::size_t size = used_;
  used_ = 0;  // the block is spent even if the sink throws
  out_.write(block_.data(), size);
}
