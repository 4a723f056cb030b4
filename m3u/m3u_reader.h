#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "m3u/byte_source.h"
#include "m3u/line_rules.h"
#include "m3u/utf16_decoder.h"

// Reads entry names from an open playlist, one line at a time.
//
// A playlist that begins with a UTF-16 byte-order mark is read as that text in UTF-8. A line
// ends at LF, at CR, or at CR LF. A byte 0x1A ends the input. A UTF-8 byte-order mark at the very
// start is dropped. What each line names is up to lineRules::entryOfLine.
//
// Lines may be of any length: the reader holds one block of input and, of a line longer than
// that, only a short line that names the same as its start would, whatever follows it.
//
// "in" must outlive the reader; the reader never closes it.
class M3uReader {
 public:
  static constexpr std::size_t kBlockSize = 256 * 1024;

  // "blockSize" is how much the reader asks of "in" at a time (at least 16 bytes are asked);
  // "nameLimit" the longest entry name it gives.
  explicit M3uReader(ByteSource& in, std::size_t blockSize = kBlockSize,
                     std::size_t nameLimit = lineRules::kNameLimit);
  M3uReader(const M3uReader&) = delete;
  M3uReader& operator=(const M3uReader&) = delete;

  // Returns the next entry name, or nothing at the end of the playlist. The view stays valid
  // until the next call. Lets through whatever the source throws.
  std::optional<std::string_view> nextEntry();

 private:
  // The held bytes are marked a stretch at a time: each stretch's line ends are listed, the
  // separators of every word held are noted, and where a stretch holds a special byte, so that
  // most lines need no scan.
  static constexpr std::size_t kStretch = 4096;

  void readMore();
  void markMore();
  const char* takeListedLines(std::size_t& size);
  std::size_t afterLineFeed(std::size_t begin) const;
  void forgetMarks(std::size_t from);
  const char* nameStartFromMarks(std::size_t begin, std::size_t end) const;
  std::optional<std::optional<std::string_view>> keepPartialLine();
  bool skipRestOfLine();
  void skipByteOrderMark();
  std::size_t room() const { return buf_.size() - kLead - kSlack; }
  char* held() { return buf_.data() + kLead; }  // the bytes held, from the first
  const char* held() const { return buf_.data() + kLead; }
  void resizeBuffer(std::size_t room);

  // Marking reads whole 64-byte words and the byte before each, so the buffer has a word to
  // spare past its room, and bytes before the first held one.
  static constexpr std::size_t kSlack = 64;
  static constexpr std::size_t kLead = 64;

  Utf16Decoder text_;
  std::vector<char> buf_;
  std::vector<std::uint64_t> separators_;             // a word of marks for each 64 bytes held
  std::array<std::uint32_t, kStretch + 128> ends_{};  // the line ends of the stretch last marked
  std::size_t endCount_ = 0;
  std::size_t nextEnd_ = 0;         // the first of ends_ not yet taken
  std::size_t marked_ = 0;          // the held bytes before this are marked
  std::size_t specialsBefore_ = 0;  // the marked bytes from here on hold no NUL and no '%'
  std::string kept_;                // a partial line being shortened
  std::string decoded_;             // the entry name, where it had to be decoded
  std::size_t nameLimit_;
  std::size_t pos_ = 0;  // start of the line being read
  std::size_t end_ = 0;  // end of the bytes held
  bool atEnd_ = false;   // the input has ended, at its end or at a byte 0x1A
  bool started_ = false;
  bool skipping_ = false;  // the line being read is decided; the rest of it is passed over
};
