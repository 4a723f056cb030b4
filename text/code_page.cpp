/*
 * Turns Windows-1252 bytes into UTF-16LE one at a time, and serves as the general decoder where
 * SSE2 is not available; "out" needs room for two bytes per input byte.
 */
#include "text/code_page.h"

namespace codePage {
namespace plain {

char* decodeWindows1252(std::string_view name, char* out) {
  for (const char byte : name) {
    const auto c = static_cast<unsigned char>(byte);
    // Outside 0x80 to 0x9F the byte is the unit: 0xE9 gives E9 00.
    const char16_t unit = c >= 0x80 && c < 0xA0 ? kWindows1252[c - 0x80] : c;
    *out++ = static_cast<char>(unit & 0xFF);
    *out++ = static_cast<char>(unit >> 8);
  }
  return out;
}

}  // namespace plain
}  // namespace codePage

// With SSE2, the form of scan_sse2.cpp.
#if !defined(__SSE2__)
char* decodeWindows1252(std::string_view name, char* out) {
  return codePage::plain::decodeWindows1252(name, out);
}
#endif
