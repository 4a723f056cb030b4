#pragma once

#include <cstddef>
#include <vector>

#include "m3u/byte_source.h"

// Hands on the bytes of "raw", or, when they begin with a UTF-16 byte-order mark (FF FE for
// little-endian, FE FF for big-endian), the same text in UTF-8, the mark included (as EF BB BF).
// An unpaired surrogate becomes U+FFFD; an odd last byte is dropped. Holds a fixed amount of
// memory whatever the input.
class Utf16Decoder : public ByteSource {
 public:
  explicit Utf16Decoder(ByteSource& raw) : raw_(raw) {}

  std::size_t read(char* data, std::size_t size) override;

 private:
  enum class Form { kUnknown, kBytes, kLittleEndian, kBigEndian };

  void start();
  void decodeMore();

  ByteSource& raw_;
  Form form_ = Form::kUnknown;
  std::vector<char> in_;  // UTF-16 bytes read, and the odd byte kept for the next read
  std::size_t inHeld_ = 0;
  std::vector<char> out_;  // UTF-8 not yet handed on
  std::size_t outPos_ = 0;
  std::size_t outEnd_ = 0;
  char16_t highSurrogate_ = 0;  // waiting for its low half
  bool rawEnded_ = false;
};
