#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

// Where the writer's bytes go.
class ByteSink {
 public:
  virtual ~ByteSink() = default;

  // Writes all "size" bytes of "data", or throws.
  virtual void write(const char* data, std::size_t size) = 0;
};

// Writes a PLP playlist: 16-bit little-endian text, a fixed header of two lines and an empty
// line, then one line per entry: the folder prefix, the entry name, CR CR LF.
//
// Bytes are gathered in a block and handed to the sink when it is full and by finish(). "out"
// must outlive the writer; the writer never closes it.
class PlpWriter {
 public:
  explicit PlpWriter(ByteSink& out);
  PlpWriter(const PlpWriter&) = delete;
  PlpWriter& operator=(const PlpWriter&) = delete;

  // Writes the header. Call it once, before any entry.
  void writeHeader();

  // Writes one entry line. A name that is well-formed UTF-8 is written as UTF-16; any other
  // name is written a byte to a unit, so that a byte 0xE9 becomes U+00E9.
  void writeEntry(std::string_view entryName);

  // Writes one 16-bit unit, low byte first. Every unit of the file goes through here.
  void putWide(char16_t unit) {
    if (used_ == kBlockSize) drain();
    block_[used_] = static_cast<char>(unit & 0xFF);
    block_[used_ + 1] = static_cast<char>(unit >> 8);
    used_ += 2;
  }

  // Hands every byte still in the block to the sink. Lets through whatever the sink throws.
  void finish() { drain(); }

 private:
  static constexpr std::size_t kBlockSize = 256 * 1024;  // even, so a unit never straddles

  void putText(std::string_view text);
  void putUtf8(std::string_view text);
  void drain();

  ByteSink& out_;
  std::unique_ptr<char[]> block_;
  std::size_t used_ = 0;
};
