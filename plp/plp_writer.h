#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "text/code_page.h"

// Makes the elements of a vector uninitialised where it is made or grown without a value, as
// "new T" does; every other way of making them is as std::allocator's.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <typename U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}

  template <typename U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

// A block of output bytes, left uninitialised where it is made or grown: only the bytes
// written to it are read (measured: zeroing the writer's block was a fifth of the instructions
// of a run on a playlist of 1,000 tracks, start to exit).
using OutputBlock = std::vector<char, UninitialisedAllocator<char>>;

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
// Each line is widened straight into a block of output, which goes to the sink when the next
// line does not fit and in finish(). "out" must outlive the writer; the writer never closes it.
class PlpWriter {
 public:
  static constexpr std::size_t kBlockSize = 256 * 1024;

  // "blockSize" is how many bytes the writer gathers before it hands them to "out"; a line longer
  // than that gets a block of its own size. "decodeOther" reads the names that are not UTF-8.
  explicit PlpWriter(ByteSink& out, std::size_t blockSize = kBlockSize,
                     CodePageDecoder decodeOther = decodeWindows1252);
  PlpWriter(const PlpWriter&) = delete;
  PlpWriter& operator=(const PlpWriter&) = delete;

  // Writes the header. Call it once, before any entry.
  void writeHeader();

  // Writes one entry line. A name that is well-formed UTF-8 is written as UTF-16; any other
  // name is read with "decodeOther".
  void writeEntry(std::string_view entryName);

  // Hands every byte still in the block to the sink. Lets through whatever the sink throws.
  void finish() { flushBlock(); }

 private:
  static char* putText(char* out, std::string_view text);

  // Room in the block for "units" more units. Inline, as it is taken for every entry: out of
  // line it was 7% of the instructions of converting a playlist of short names.
  char* reserve(std::size_t units) {
    const std::size_t bytes = 2 * units;
    if (block_.size() - used_ < bytes) makeRoom(bytes);
    return block_.data() + used_;
  }
  // Empties the block, then grows it to "bytes" if it is smaller.
  void makeRoom(std::size_t bytes);
  // Hands the block's bytes to the sink and empties it.
  void flushBlock();

  ByteSink& out_;
  CodePageDecoder decodeOther_;
  OutputBlock block_;
  std::size_t used_ = 0;
};
