#include "m3u/input_text.h"

#include <algorithm>
#include <cstring>

#include "text/scan.h"
#include "text/utf16.h"
#include "text/utf8.h"

namespace {

constexpr std::size_t kChunk = 64 * 1024;

// The most that a chunk decodes to: a unit gives at most three bytes (a pair four), and a high
// half left from the chunk before, or at the end, one U+FFFD more; the fast forms may write past.
constexpr std::size_t kDecodedRoom = kChunk / 2 * 3 + 8 + utf16::kOverwrite;

constexpr char kEndOfText = '\x1A';

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

std::size_t InputText::read(char* data, std::size_t size) {
  if (form_ == Form::kUnknown) start();
  for (;;) {
    if (outPos_ != outEnd_) {
      std::size_t n = std::min(size, outEnd_ - outPos_);
      if (form_ == Form::kLittleEndianUnits) n -= n % 2;  // whole units
      std::memcpy(data, out_.data() + outPos_, n);
      outPos_ += n;
      return n;
    }
    if (textEnded_) return 0;
    if (form_ == Form::kLittleEndianUnits) return readUnits(data, size);
    if (form_ != Form::kBytes) {
      // A chunk is decoded straight into the caller's room where it fits, else into out_.
      if (size >= kDecodedRoom) {
        const std::size_t got = decodeMore(0, data);
        if (got != 0 || textEnded_) return got;
        continue;
      }
      outPos_ = 0;
      outEnd_ = decodeMore(0, out_.data());
      continue;
    }
    // Past the first chunk, bytes go straight from "raw" to the caller.
    std::size_t got = raw_.read(data, size);
    if (got == 0) textEnded_ = true;
    endAtEndOfText(data, got);
    return got;
  }
}

// Reads a first chunk, whose first bytes tell the form, and drops its byte-order mark.
void InputText::start() {
  in_.resize(kChunk);
  // Reads until the bytes held can no longer be the start of a mark, or hold a whole one.
  const auto mayStartMark = [this] {
    return inHeld_ < 3 && (std::memcmp(in_.data(), "\xEF\xBB\xBF", inHeld_) == 0 ||
                           (inHeld_ == 1 && (in_[0] == '\xFF' || in_[0] == '\xFE')));
  };
  while (mayStartMark()) {
    const std::size_t got = raw_.read(in_.data() + inHeld_, kChunk - inHeld_);
    if (got == 0) {
      rawEnded_ = true;
      break;
    }
    inHeld_ += got;
  }
  const auto startsWith = [this](const char* mark, std::size_t size) {
    return inHeld_ >= size && std::memcmp(in_.data(), mark, size) == 0;
  };
  // Units beyond ASCII stand for 2 or 3 bytes of UTF-8: at least one in 16 or so, by what they
  // add to the units' size in UTF-8, told of a whole first chunk.
  const auto beyondAscii = [this] {
    while (!rawEnded_ && inHeld_ < kChunk) {
      const std::size_t got = raw_.read(in_.data() + inHeld_, kChunk - inHeld_);
      if (got == 0) rawEnded_ = true;
      inHeld_ += got;
    }
    const std::size_t units = (inHeld_ - 2) / 2;
    const std::size_t beyond = scan::utf8Size16(in_.data() + 2, in_.data() + 2 + 2 * units) - units;
    return beyond != 0 && 16 * beyond >= units;
  };
  if (startsWith("\xFF\xFE", 2) && handsOnUtf16Le_ && (evenIfAscii_ || beyondAscii())) {
    form_ = Form::kLittleEndianUnits;
    out_ = std::move(in_);
    outPos_ = 2;
    outEnd_ = inHeld_ - (inHeld_ - 2) % 2;
    oddHeld_ = outEnd_ != inHeld_ && !rawEnded_;
    if (oddHeld_) oddByte_ = out_[outEnd_];
    textEnded_ = rawEnded_;
    return;
  }
  if (startsWith("\xFF\xFE", 2) || startsWith("\xFE\xFF", 2)) {
    form_ = in_[0] == '\xFF' ? Form::kLittleEndian : Form::kBigEndian;
    out_.resize(kDecodedRoom);
    outEnd_ = decodeMore(2, out_.data());
    return;
  }
  form_ = Form::kBytes;
  outPos_ = startsWith("\xEF\xBB\xBF", 3) ? 3 : 0;
  out_ = std::move(in_);
  std::size_t size = inHeld_ - outPos_;
  textEnded_ = rawEnded_;
  endAtEndOfText(out_.data() + outPos_, size);
  outEnd_ = outPos_ + size;
}

// Decodes the UTF-16 held from "from" on, after reading more where no whole unit is held, at
// "target", which has room for kDecodedRoom bytes; returns how many bytes of text it wrote.
std::size_t InputText::decodeMore(std::size_t from, char* const target) {
  if (!rawEnded_ && inHeld_ < from + 2) {  // the first chunk is decoded as it came
    const std::size_t got = raw_.read(in_.data() + inHeld_, kChunk - inHeld_);
    if (got == 0) rawEnded_ = true;
    inHeld_ += got;
  }
  const std::size_t units = (inHeld_ - from) / 2;
  char* out = utf16::toUtf8Replacing(in_.data() + from, units, form_ == Form::kLittleEndian, target,
                                     highSurrogate_);
  const std::size_t i = from + 2 * units;
  // An odd byte waits for its other half; at the end it is dropped, and a high half still
  // waiting becomes U+FFFD.
  inHeld_ -= i;
  if (inHeld_ != 0) in_[0] = in_[i];
  if (rawEnded_) {
    inHeld_ = 0;
    if (highSurrogate_ != 0) out = utf8::encode(out, kReplacement);
    highSurrogate_ = 0;
    textEnded_ = true;
  }
  // No byte of a character above U+007F is 0x1A, so the first 0x1A is U+001A.
  std::size_t size = static_cast<std::size_t>(out - target);
  endAtEndOfText(target, size);
  return size;
}

// Reads UTF-16LE units straight into the caller's room, a whole unit at a time: an odd byte waits
// for its other half, and is dropped at the end.
std::size_t InputText::readUnits(char* data, std::size_t size) {
  size -= size % 2;
  for (;;) {
    std::size_t held = 0;
    if (oddHeld_) {
      data[0] = oddByte_;
      oddHeld_ = false;
      held = 1;
    }
    const std::size_t got = raw_.read(data + held, size - held);
    if (got == 0) {
      textEnded_ = true;
      return 0;
    }
    std::size_t units = held + got;
    if (units % 2 != 0) {
      oddByte_ = data[--units];
      oddHeld_ = true;
    }
    if (units != 0) return units;
  }
}

// Cuts the "size" bytes of text at "begin" short at a U+001A, which ends the text, unless the
// caller looks for it.
void InputText::endAtEndOfText(const char* begin, std::size_t& size) {
  if (!cutsAtEndOfText_) return;
  if (const void* end = std::memchr(begin, kEndOfText, size)) {
    size = static_cast<std::size_t>(static_cast<const char*>(end) - begin);
    textEnded_ = true;
  }
}
