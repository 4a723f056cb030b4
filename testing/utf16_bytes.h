#pragma once

#include <string>
#include <string_view>

// The bytes of UTF-16 text in the given byte order, each unit as it stands: no byte-order mark is
// added. For the tests of what reads UTF-16.
inline std::string utf16Bytes(std::u16string_view text, bool littleEndian) {
  std::string bytes;
  for (char16_t unit : text) {
    const char low = static_cast<char>(unit & 0xFF);
    const char high = static_cast<char>(unit >> 8);
    bytes += littleEndian ? low : high;
    bytes += littleEndian ? high : low;
  }
  return bytes;
}
