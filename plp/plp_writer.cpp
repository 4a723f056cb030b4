#include "plp/plp_writer.h"

namespace {

constexpr std::string_view kFolderPrefix = "HDD, System\\Music\\";

unsigned char byteAt(std::string_view text, std::size_t i) {
  return static_cast<unsigned char>(text[i]);
}

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at "i", or 0 if there is none: shortest forms
// only, no surrogates, nothing above U+10FFFF.
std::size_t sequenceLength(std::string_view text, std::size_t i) {
  const unsigned char lead = byteAt(text, i);
  if (lead < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80;  // bounds of the second byte
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // shorter forms of U+0000..U+07FF
    if (lead == 0xED) high = 0x9F;  // surrogates U+D800..U+DFFF
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // shorter forms of U+0000..U+FFFF
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (text.size() - i < length) return 0;
  const unsigned char second = byteAt(text, i + 1);
  if (second < low || second > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (!isContinuation(byteAt(text, i + k))) return 0;
  }
  return length;
}

bool isUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = sequenceLength(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

}  // namespace

PlpWriter::PlpWriter(ByteSink& out) : out_(out), block_(new char[kBlockSize]) {}

void PlpWriter::writeHeader() { putText("PLP PLAYLIST\r\nVERSION 1.20\r\n\r\n"); }

void PlpWriter::writeEntry(std::string_view entryName) {
  putText(kFolderPrefix);
  if (isUtf8(entryName)) {
    putUtf8(entryName);
  } else {
    putText(entryName);
  }
  putText("\r\r\n");
}

// Each byte becomes the unit of the same value.
void PlpWriter::putText(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) putWide(byteAt(text, i));
}

// "text" is well-formed UTF-8; code points above U+FFFF become surrogate pairs.
void PlpWriter::putUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = byteAt(text, i);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) point = (point << 6) | (byteAt(text, i + k) & 0x3F);
    if (point < 0x10000) {
      putWide(static_cast<char16_t>(point));
    } else {
      point -= 0x10000;
      putWide(static_cast<char16_t>(0xD800 + (point >> 10)));
      putWide(static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
    }
    i += length;
  }
}

void PlpWriter::drain() {
  if (used_ == 0) return;
  const std::size_t size = used_;
  used_ = 0;  // the block is spent even if the sink throws
  out_.write(block_.get(), size);
}
