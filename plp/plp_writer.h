#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "text/code_page.h"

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
  // Measured against blocks of 256 KiB, from memory, the fastest of 6 rounds of 5 runs each:
  // 0.96 of the time on short ASCII names and on names in several scripts, 0.92 on those names
  // read from UTF-16, 0.86 on 10 KB lines of folders, 1.01 on bare names; whole runs of 100 MB
  // playlists took 0.97 to 1.02 of the time. (Blocks of 16 and 32 KiB did no better.)
  static constexpr std::size_t kBlockSize = 64 * 1024;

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

  // Writes one entry line for each of the "count" names at "entryNames", as writeEntry does.
  // "wellFormed" says that every name is well-formed UTF-8 (M3uReader::namesWellFormed), which
  // is then read without being checked.
  void writeEntries(const std::string_view* entryNames, std::size_t count, bool wellFormed = false);

  // Writes one entry line for each of the "count" names at "entryNames", each given as its
  // UTF-16LE units (M3uReader::namesInUtf16): two bytes a unit, low byte first, so an even
  // number of bytes. The units are written as they stand: the lines are those that writeEntries
  // writes for the UTF-8 of the same names.
  void writeUtf16Entries(const std::string_view* entryNames, std::size_t count);

  // Hands every byte still in the block to the sink. Lets through whatever the sink throws.
  void finish() { flushBlock(); }

 private:
  static char* putText(char* out, std::string_view text);
  // The most bytes that the line of an entry name of "size" bytes takes in the block.
  static std::size_t lineRoom(std::size_t size);
  // Writes the line of "entryName" at "out", which has lineRoom() bytes of room; returns its end.
  // "wellFormed" as writeEntries takes it.
  char* putEntry(char* out, std::string_view entryName, bool wellFormed = false) const;
  // Writes a name beyond ASCII at "out"; returns the end of what it wrote.
  char* putOtherName(char* out, std::string_view entryName, bool wellFormed) const;
  // The loop of a batch: the line of each name from "name" to "end", of at most roomOf(size)
  // bytes in the block, written by lineOf(out, name), which returns its end. Before each name,
  // inLanes(out, blockEnd, name, end) may write the lines of that name and those after it itself,
  // moving "out", while they fit before "blockEnd"; it returns the first that it left.
  template <typename RoomOf, typename InLanes, typename LineOf>
  void writeLines(const std::string_view* name, const std::string_view* end, RoomOf roomOf,
                  InLanes inLanes, LineOf lineOf);

  // Room in the block for "units" more units. Inline, as it is taken for every entry: out of
  // line it was 7% of the instructions of converting a playlist of short names.
  char* reserve(std::size_t units) { return reserveBytes(2 * units); }
  char* reserveBytes(std::size_t bytes) {
    if (size_ - used_ < bytes) makeRoom(bytes);
    return block_.get() + used_;
  }
  // Empties the block, then grows it to "bytes" if it is smaller.
  void makeRoom(std::size_t bytes);
  // Hands the block's bytes to the sink and empties it.
  void flushBlock();

  ByteSink& out_;
  CodePageDecoder decodeOther_;
  // Left uninitialised: only the bytes written are read (measured: zeroing it was a fifth of the
  // instructions of a run on a playlist of 1,000 tracks, start to exit).
  std::unique_ptr<char[]> block_;
  std::size_t size_;  // of the block
  std::size_t used_ = 0;
};
