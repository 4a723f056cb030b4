#include "plp/plp_writer.h"

#include <cstring>

#include "plp/plp_writer_lines.h"
#include "text/scan.h"
#include "text/utf8.h"

namespace {

using plpLines::kFolderPrefix;
using plpLines::putLine;

// A name of ASCII widened at "out": the end of what it wrote, or nullptr if a byte of the name is
// 0x80 or above, having written no more than its widened size: one pass, where a check and then
// a widening read each byte twice (measured: short ASCII names converted from memory in 0.92 of
// the time). The scan is inlined here, as most names are a few dozen bytes of ASCII: called, it
// and the call of reserve() made converting a playlist of short names take 1.16 times the
// instructions.
[[gnu::flatten]] char* putAscii(char* out, const char* begin, const char* end) {
  return scan::widenIfAscii(out, begin, end);
}

// For a batch whose names no loop of lanes takes: hands every name back to the batch's loop.
struct NoLanes {
  const std::string_view* operator()(char*&, const char*, const std::string_view* name,
                                     const std::string_view*) const {
    return name;
  }
};

}  // namespace

PlpWriter::PlpWriter(ByteSink& out, std::size_t blockSize, CodePageDecoder decodeOther)
    : out_(out), decodeOther_(decodeOther), block_(new char[blockSize]), size_(blockSize) {}

void PlpWriter::writeHeader() {
  constexpr std::string_view kHeader = "PLP PLAYLIST\r\nVERSION 1.20\r\n\r\n";
  used_ = static_cast<std::size_t>(putText(reserve(kHeader.size()), kHeader) - block_.get());
}

std::size_t PlpWriter::lineRoom(std::size_t size) { return plpLines::lineRoom(size); }

void PlpWriter::writeEntry(std::string_view entryName) {
  char* const out = putEntry(reserveBytes(lineRoom(entryName.size())), entryName);
  used_ = static_cast<std::size_t>(out - block_.get());
}

// The lines of a batch are written with the block's place and end in locals, saved once.
template <typename RoomOf, typename InLanes, typename LineOf>
[[gnu::always_inline]] inline void PlpWriter::writeLines(const std::string_view* name,
                                                         const std::string_view* end, RoomOf roomOf,
                                                         InLanes inLanes, LineOf lineOf) {
  char* out = block_.get() + used_;
  char* blockEnd = block_.get() + size_;
  for (; name != end; ++name) {
    name = inLanes(out, blockEnd, name, end);
    if (name == end) break;
    const std::size_t room = roomOf(name->size());
    if (static_cast<std::size_t>(blockEnd - out) < room) {
      used_ = static_cast<std::size_t>(out - block_.get());
      out = reserveBytes(room);
      blockEnd = block_.get() + size_;
    }
    out = lineOf(out, *name);
  }
  used_ = static_cast<std::size_t>(out - block_.get());
}

// Out of line, as M3uReader::nextEntries says why.
[[gnu::noinline]] void PlpWriter::writeEntries(const std::string_view* entryNames,
                                               std::size_t count, bool wellFormed) {
  // Where the processor has the 64-byte lane of UTF-8, the names go to the loop built for it,
  // and those it leaves (a line that does not fit, an empty or a long name) one at a time to the
  // loop of the batch.
#if defined(M3U2PLP_AVX512)
  static const bool inLanes = scan::active().utf8ToUtf16Short != nullptr;
  const bool lanes = inLanes;
  const auto linesInLanes = [&](char*& out, const char* blockEnd, const std::string_view* name,
                                const std::string_view* end) {
    return lanes ? plpLines::putLinesInLanes(out, blockEnd, name, end, wellFormed, decodeOther_)
                 : name;
  };
#else
  constexpr NoLanes linesInLanes{};
#endif
  writeLines(entryNames, entryNames + count, lineRoom, linesInLanes,
             [&](char* out, std::string_view name) { return putEntry(out, name, wellFormed); });
}

// The units are copied in 16-byte moves (measured on the benchmark's names as UTF-16, written from
// memory: moves of 32 bytes, two 16-byte moves each in this build, took 1.12 to 1.21 of the time,
// a call of memcpy 1.10 to 1.19, the best of 40 runs each, interleaved). The names as UTF-16 were
// written in 0.93 of the time that writeEntries takes for the same ASCII names as UTF-8, 0.35 for
// names in several scripts.
[[gnu::noinline]] void PlpWriter::writeUtf16Entries(const std::string_view* entryNames,
                                                    std::size_t count) {
  // Where the processor has AVX-512, the names go to the loop built for it, which leaves them
  // only where the block is full.
#if defined(M3U2PLP_AVX512)
  static const bool inLanes = std::strncmp(scan::active().name, "avx512", 6) == 0;
  const bool lanes = inLanes;
  const auto linesInLanes = [lanes](char*& out, const char* blockEnd, const std::string_view* name,
                                    const std::string_view* end) {
    return lanes ? plpLines::putUtf16LinesInLanes(out, blockEnd, name, end) : name;
  };
#else
  constexpr NoLanes linesInLanes{};
#endif
  writeLines(
      entryNames, entryNames + count, plpLines::utf16LineRoom, linesInLanes,
      [](char* out, std::string_view units) { return plpLines::putUtf16Line<16>(out, units); });
}

char* PlpWriter::putEntry(char* out, std::string_view entryName, bool wellFormed) const {
  return putLine(out, [&](char* at) {
    const char* name = entryName.data();
    if (char* ascii = putAscii(at, name, name + entryName.size())) return ascii;
    return putOtherName(at, entryName, wellFormed);
  });
}

// A name known to be well-formed is not checked again (measured on the benchmark's names in several
// scripts read from UTF-16: converted in memory in 0.92 of the time, the best of ten runs each, and
// 0.97 of the instructions where the processor has AVX2 but not AVX-512; the whole run took 0.97
// of the time, the median of 30 paired runs; since names of up to 64 bytes take the 64-byte lane,
// 0.95 of the time in memory against the same build with the names always checked, the median of
// 20 paired runs).
char* PlpWriter::putOtherName(char* out, std::string_view entryName, bool wellFormed) const {
  const char* name = entryName.data();
  const char* end = name + entryName.size();
  if (char* utf16 =
          wellFormed ? utf8::toUtf16WellFormed(out, name, end) : utf8::toUtf16(out, name, end)) {
    return utf16;
  }
  return decodeOther_(entryName, out);
}

// Each byte becomes the unit of the same value.
char* PlpWriter::putText(char* out, std::string_view text) {
  return scan::widen(out, text.data(), text.data() + text.size());
}

void PlpWriter::makeRoom(std::size_t bytes) {
  flushBlock();
  if (size_ < bytes) {  // nothing in the block is kept
    block_.reset(new char[bytes]);
    size_ = bytes;
  }
}

void PlpWriter::flushBlock() {
  if (used_ == 0) return;
  const std::size_t size = used_;
  used_ = 0;  // the block is spent even if the sink throws
  out_.write(block_.get(), size);
}
