#include "m3u/utf16_decoder.h"

#include <algorithm>
#include <cstring>

#include "text/scan.h"
#include "text/utf8.h"

namespace {

constexpr std::size_t kChunk = 64 * 1024;

char* putUtf8(char* out, char32_t point) { return utf8::encode(out, point); }

constexpr char32_t kReplacement = 0xFFFD;

bool isHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLow(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::size_t Utf16Decoder::read(char* data, std::size_t size) {
  if (form_ == Form::kUnknown) start();
  if (form_ == Form::kBytes && outPos_ == outEnd_) return raw_.read(data, size);
  while (outPos_ == outEnd_ && !(rawEnded_ && form_ != Form::kBytes)) decodeMore();
  const std::size_t n = std::min(size, outEnd_ - outPos_);
  std::memcpy(data, out_.data() + outPos_, n);
  outPos_ += n;
  return n;
}

// Reads a first chunk, whose first two bytes tell the form; plain bytes are then handed on as
// they come.
void Utf16Decoder::start() {
  in_.resize(kChunk);
  while (inHeld_ < 2) {
    const std::size_t got = raw_.read(in_.data() + inHeld_, kChunk - inHeld_);
    if (got == 0) break;
    inHeld_ += got;
  }
  const auto byte = [this](std::size_t i) { return static_cast<unsigned char>(in_[i]); };
  if (inHeld_ >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) {
    form_ = Form::kLittleEndian;
  } else if (inHeld_ >= 2 && byte(0) == 0xFE && byte(1) == 0xFF) {
    form_ = Form::kBigEndian;
  } else {
    form_ = Form::kBytes;
    out_ = std::move(in_);
    outEnd_ = inHeld_;
    return;
  }
  out_.resize(kChunk / 2 * 3 + 8);  // a unit gives at most three bytes; a pair four
}

// Decodes the next chunk of UTF-16 into the UTF-8 waiting to be handed on.
void Utf16Decoder::decodeMore() {
  if (inHeld_ < kChunk) {  // the first chunk may still be whole
    const std::size_t got = raw_.read(in_.data() + inHeld_, kChunk - inHeld_);
    if (got == 0) rawEnded_ = true;
    inHeld_ += got;
  }
  const bool little = form_ == Form::kLittleEndian;
  char* out = out_.data();
  std::size_t i = 0;
  for (; i + 1 < inHeld_; i += 2) {
    if (highSurrogate_ == 0) {  // runs of ASCII in bulk
      const std::size_t run = scan::narrowAscii(in_.data() + i, (inHeld_ - i) / 2, little, out);
      out += run;
      i += 2 * run;
      if (i + 1 >= inHeld_) break;
    }
    const auto first = static_cast<unsigned char>(in_[i]);
    const auto second = static_cast<unsigned char>(in_[i + 1]);
    const auto unit = static_cast<char16_t>(little ? first | second << 8 : first << 8 | second);
    if (highSurrogate_ != 0) {
      const char16_t high = highSurrogate_;
      highSurrogate_ = 0;
      if (isLow(unit)) {
        out = putUtf8(out, 0x10000 + ((char32_t{high} - 0xD800) << 10) + (unit - 0xDC00));
        continue;
      }
      out = putUtf8(out, kReplacement);
    }
    if (isHigh(unit)) {
      highSurrogate_ = unit;
    } else {
      out = putUtf8(out, isLow(unit) ? kReplacement : unit);
    }
  }
  // An odd byte waits for its other half; at the end it is dropped, and a high half still
  // waiting becomes U+FFFD.
  inHeld_ -= i;
  if (inHeld_ != 0) in_[0] = in_[i];
  if (rawEnded_) {
    inHeld_ = 0;
    if (highSurrogate_ != 0) out = putUtf8(out, kReplacement);
    highSurrogate_ = 0;
  }
  outPos_ = 0;
  outEnd_ = static_cast<std::size_t>(out - out_.data());
}
