#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Where the reader's bytes come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // Reads up to "size" bytes into "data" and returns how many were read. May return fewer than
  // asked for; returns 0 only at the end of the input. Throws if reading fails.
  virtual std::size_t read(char* data, std::size_t size) = 0;
};

// Reads entry names from an open playlist, one line at a time.
//
// A line ends at LF; CR LF reads as one line end, a lone CR stays a character. A byte 0x1A ends
// the input. A UTF-8 byte-order mark at the very start is dropped. A NUL cuts its line. Lines
// that begin with '#' are comments; lines that are empty or hold only spaces, tabs and CRs are
// skipped. Every other line yields the last of its components, '\' and '/' both separating them;
// a line made only of separators yields nothing.
//
// Lines may be of any length: the reader holds one block of input and, of a line longer than
// that, only the parts that can still become its entry name.
//
// "in" must outlive the reader; the reader never closes it.
class M3uReader {
 public:
  static constexpr std::size_t kBlockSize = 256 * 1024;

  // "blockSize" is how much the reader asks of "in" at a time (at least 16 bytes are asked).
  explicit M3uReader(ByteSource& in, std::size_t blockSize = kBlockSize);
  M3uReader(const M3uReader&) = delete;
  M3uReader& operator=(const M3uReader&) = delete;

  // Returns the next entry name, or nothing at the end of the playlist. The view stays valid
  // until the next call. Lets through whatever the source throws.
  std::optional<std::string_view> nextEntry();

 private:
  void readMore();
  void keepPartialLine();
  void skipByteOrderMark();

  ByteSource& in_;
  std::vector<char> buf_;
  std::string scratch_;  // reused while a partial line is shortened
  std::size_t pos_ = 0;  // start of the line being read
  std::size_t end_ = 0;  // end of the bytes held
  bool atEnd_ = false;   // the input has ended, at its end or at a byte 0x1A
  bool started_ = false;
};
