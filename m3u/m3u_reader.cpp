#include "m3u/m3u_reader.h"

#include <algorithm>
#include <cstring>

#include "text/scan.h"

namespace {

constexpr char kEndOfText = '\x1A';

const char* findByte(const char* begin, const char* end, char c) {
  return static_cast<const char*>(std::memchr(begin, c, static_cast<std::size_t>(end - begin)));
}

// An unfinished line longer than this is shortened; shortened, it is far shorter.
std::size_t worthShortening(std::size_t nameLimit) { return 12 * nameLimit + 64; }

}  // namespace

M3uReader::M3uReader(ByteSource& in, std::size_t blockSize, std::size_t nameLimit)
    : text_(in), buf_(std::max<std::size_t>(blockSize, 16)), nameLimit_(nameLimit) {}

std::optional<std::string_view> M3uReader::nextEntry() {
  if (!started_) {
    started_ = true;
    skipByteOrderMark();
  }
  for (;;) {
    if (skipping_ && !skipRestOfLine()) {
      if (atEnd_) return std::nullopt;
      readMore();
      continue;
    }
    const char* line = buf_.data() + pos_;
    const char* held = buf_.data() + end_;
    const scan::Line found = scan::scanLine(line, held);
    if (found.end != held) {
      // CR LF is one line end: the empty line between them need not be looked at.
      const bool crLf = *found.end == '\r' && found.end + 1 != held && found.end[1] == '\n';
      pos_ = static_cast<std::size_t>(found.end - buf_.data()) + (crLf ? 2 : 1);
      const std::string_view text(line, static_cast<std::size_t>(found.end - line));
      if (auto entry = lineRules::entryOfScannedLine(text, found.lastSeparator, found.special,
                                                     decoded_, nameLimit_)) {
        return entry;
      }
      continue;
    }
    if (atEnd_) {
      pos_ = end_;
      if (line == held) return std::nullopt;
      const std::string_view text(line, static_cast<std::size_t>(held - line));
      return lineRules::entryOfLine(text, decoded_, nameLimit_);
    }
    if (auto decided = keepPartialLine()) {
      skipping_ = true;
      if (*decided) return *decided;
    }
    readMore();
  }
}

// Passes over the held bytes up to the end of the line; false if the line goes on past them.
bool M3uReader::skipRestOfLine() {
  const char* from = buf_.data() + pos_;
  const char* held = buf_.data() + end_;
  const char* stop = scan::findLineEnd(from, held);
  if (stop == held) {
    pos_ = end_ = 0;
    return false;
  }
  pos_ = static_cast<std::size_t>(stop - buf_.data()) + 1;
  skipping_ = false;
  return true;
}

// Appends what the source gives to the bytes held; the input ends at a byte 0x1A.
void M3uReader::readMore() {
  std::size_t got = text_.read(buf_.data() + end_, buf_.size() - end_);
  if (got == 0) {
    atEnd_ = true;
    return;
  }
  const char* fresh = buf_.data() + end_;
  if (const char* eot = findByte(fresh, fresh + got, kEndOfText)) {
    got = static_cast<std::size_t>(eot - fresh);
    atEnd_ = true;
  }
  end_ += got;
}

void M3uReader::skipByteOrderMark() {
  while (!atEnd_ && end_ < 3) readMore();
  if (end_ >= 3 && std::memcmp(buf_.data(), "\xEF\xBB\xBF", 3) == 0) pos_ = 3;
}

// Moves the unfinished line to the front of the buffer, first shortened if it is long. Returns
// the line's entry (or that it has none) where its start already decides it: then nothing is
// kept, and the rest of the line is to be passed over. Grows the buffer when the kept part
// leaves less than half of it free.
std::optional<std::optional<std::string_view>> M3uReader::keepPartialLine() {
  std::string_view keep(buf_.data() + pos_, end_ - pos_);
  if (keep.size() > worthShortening(nameLimit_)) {
    const lineRules::Partial shortened =
        lineRules::shortenPartial(keep, kept_, decoded_, nameLimit_);
    if (shortened.decided) {
      pos_ = end_ = 0;  // the entry's view into the buffer holds until the next read
      return std::optional<std::optional<std::string_view>>(std::in_place, shortened.entry);
    }
    keep = kept_;
  }
  std::memmove(buf_.data(), keep.data(), keep.size());
  pos_ = 0;
  end_ = keep.size();
  while (end_ > buf_.size() / 2) buf_.resize(buf_.size() * 2);
  return std::nullopt;
}
