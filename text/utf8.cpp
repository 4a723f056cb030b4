#include "text/utf8.h"

namespace utf8 {

char* encode(char* out, char32_t point) {
  if (point < 0x80) {
    *out++ = static_cast<char>(point);
  } else if (point < 0x800) {
    *out++ = static_cast<char>(0xC0 | (point >> 6));
    *out++ = static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (point >> 12));
    *out++ = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (point & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (point >> 18));
    *out++ = static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (point & 0x3F));
  }
  return out;
}

namespace plain {

char* toUtf16(char* out, const char* begin, const char* end) {
  const char* at = begin;
  while (at != end) {
    for (; at != end && static_cast<unsigned char>(*at) < 0x80; ++at)
      out = detail::putUnit(out, *at);
    if (at == end) break;
    const CodePoint point = decode(at, end);
    if (point.length == 0) return nullptr;
    at += point.length;
    if (point.value < 0x10000) {
      out = detail::putUnit(out, point.value);
    } else {
      out = detail::putUnit(out, 0xD800 + ((point.value - 0x10000) >> 10));
      out = detail::putUnit(out, 0xDC00 + (point.value & 0x3FF));
    }
  }
  return out;
}

}  // namespace plain

// Without a byte shuffle, as with SSE2 alone, packing the units of a window costs more than the
// plain form saves; so AVX2 is the vector form.
namespace detail {
char* toUtf16Long(char* out, const char* begin, const char* end) {
#if defined(M3U2PLP_AVX2)
  static const bool hasAvx2 = __builtin_cpu_supports("avx2");
  if (hasAvx2) return avx2::toUtf16(out, begin, end);
#endif
  return toUtf16Short(out, begin, end);
}
}  // namespace detail

std::vector<ToUtf16> toUtf16Forms() {
  std::vector<ToUtf16> forms = {plain::toUtf16};
#if defined(M3U2PLP_AVX2)
  if (__builtin_cpu_supports("avx2")) forms.push_back(avx2::toUtf16);
#endif
  // The forms names get: short ones' with runs of ASCII widened in bulk, and the choice of all.
  forms.push_back(detail::toUtf16Short);
  forms.push_back(toUtf16);
  return forms;
}

}  // namespace utf8
