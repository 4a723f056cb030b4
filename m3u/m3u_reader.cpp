#include "m3u/m3u_reader.h"

#include <algorithm>
#include <cstring>

#include "text/mark_words.h"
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
    : text_(in), nameLimit_(nameLimit) {
  resizeBuffer(std::max<std::size_t>(blockSize, 16));
}

void M3uReader::resizeBuffer(std::size_t room) {
  buf_.resize(kLead + room + kSlack);  // the lead byte before the held ones stays 0
  separators_.resize(buf_.size() / 64 + 1);
}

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
    std::size_t size = 0;
    if (const char* name = takeListedLines(size)) return std::string_view(name, size);
    if (marked_ != end_) {
      markMore();
      continue;
    }
    pos_ = afterLineFeed(pos_);
    const char* line = held() + pos_;
    const char* heldEnd = held() + end_;
    if (atEnd_) {
      pos_ = end_;
      if (line == heldEnd) return std::nullopt;
      const std::string_view text(line, static_cast<std::size_t>(heldEnd - line));
      return lineRules::entryOfLine(text, decoded_, nameLimit_);
    }
    if (auto decided = keepPartialLine()) {
      skipping_ = true;
      if (*decided) return *decided;
    }
    readMore();
  }
}

// Takes the lines whose ends the last marking listed, up to the first that names an entry, and
// returns where that entry's name begins, its size in "size"; nullptr once all are taken.
const char* M3uReader::takeListedLines(std::size_t& size) {
  const char* const buf = held();
  std::size_t next = nextEnd_;
  std::size_t pos = pos_;
  while (next != endCount_) {
    const std::size_t begin = afterLineFeed(pos);
    const std::size_t end = ends_[next++];
    pos = end + 1;
    // An empty line and a comment name nothing.
    if (begin >= end || buf[begin] == '#') continue;
    if (const char* name = nameStartFromMarks(begin, end)) {
      size = static_cast<std::size_t>(buf + end - name);
      if (size > nameLimit_) continue;
      nextEnd_ = next;
      pos_ = pos;
      return name;
    }
    nextEnd_ = next;
    pos_ = pos;
    const std::string_view text(buf + begin, end - begin);
    if (const auto entry = lineRules::entryOfLine(text, decoded_, nameLimit_)) {
      size = entry->size();
      return entry->data();
    }
  }
  nextEnd_ = next;
  pos_ = pos;
  return nullptr;
}

// A line after CR LF begins with the LF, which the marks do not count as a line end; any LF
// at the start of a line is one of those, or ends an empty line.
std::size_t M3uReader::afterLineFeed(std::size_t begin) const {
  return begin != end_ && held()[begin] == '\n' ? begin + 1 : begin;
}

void M3uReader::markMore() {
  const std::size_t to = std::min(end_, marked_ + kStretch);
  const scan::Marked marked =
      scan::markLines(held(), marked_, to, separators_.data(), ends_.data());
  endCount_ = marked.ends;
  nextEnd_ = 0;
  if (marked.special) specialsBefore_ = to;
  marked_ = to;
}

// Marks nothing before "from" any more: the bytes from there on are to be marked anew.
void M3uReader::forgetMarks(std::size_t from) {
  marked_ = from;
  endCount_ = nextEnd_ = 0;
  specialsBefore_ = 0;
}

// Where the name of the nonempty line [begin, end) of the buffer begins, if the line's marks of
// its last separator and special bytes decide it (lineRules::plainNameStart).
const char* M3uReader::nameStartFromMarks(std::size_t begin, std::size_t end) const {
  const std::size_t separator = scan::lastMark(separators_.data(), begin, end);
  const char* lastSeparator = separator == end ? nullptr : held() + separator;
  const std::string_view text(held() + begin, end - begin);
  // Where the marking saw a NUL or a '%', the line itself tells whether it holds one.
  const bool special = begin < specialsBefore_ && (std::memchr(text.data(), '%', text.size()) ||
                                                   std::memchr(text.data(), '\0', text.size()));
  return lineRules::plainNameStart(text, lastSeparator, special);
}

// Passes over the held bytes up to the end of the line; false if the line goes on past them.
bool M3uReader::skipRestOfLine() {
  const char* from = held() + pos_;
  const char* heldEnd = held() + end_;
  const char* stop = scan::findLineEnd(from, heldEnd);
  if (stop == heldEnd) {
    pos_ = end_ = 0;
    forgetMarks(0);
    return false;
  }
  pos_ = static_cast<std::size_t>(stop - held()) + 1;
  forgetMarks(pos_);
  skipping_ = false;
  return true;
}

// Appends what the source gives to the bytes held; the input ends at a byte 0x1A.
void M3uReader::readMore() {
  std::size_t got = text_.read(held() + end_, room() - end_);
  if (got == 0) {
    atEnd_ = true;
    return;
  }
  const char* fresh = held() + end_;
  if (const char* eot = findByte(fresh, fresh + got, kEndOfText)) {
    got = static_cast<std::size_t>(eot - fresh);
    atEnd_ = true;
  }
  end_ += got;
}

void M3uReader::skipByteOrderMark() {
  while (!atEnd_ && end_ < 3) readMore();
  if (end_ >= 3 && std::memcmp(held(), "\xEF\xBB\xBF", 3) == 0) pos_ = 3;
}

// Moves the unfinished line to the front of the buffer, first shortened if it is long. Returns
// the line's entry (or that it has none) where its start already decides it: then nothing is
// kept, and the rest of the line is to be passed over. Grows the buffer when the kept part
// leaves less than half of it free.
std::optional<std::optional<std::string_view>> M3uReader::keepPartialLine() {
  std::string_view keep(held() + pos_, end_ - pos_);
  if (keep.size() > worthShortening(nameLimit_)) {
    const lineRules::Partial shortened =
        lineRules::shortenPartial(keep, kept_, decoded_, nameLimit_);
    if (shortened.decided) {
      pos_ = end_ = 0;  // the entry's view into the buffer holds until the next read
      forgetMarks(0);
      return std::optional<std::optional<std::string_view>>(std::in_place, shortened.entry);
    }
    keep = kept_;
  }
  std::memmove(held(), keep.data(), keep.size());
  pos_ = 0;
  end_ = keep.size();
  forgetMarks(0);
  while (end_ > room() / 2) resizeBuffer(room() * 2);
  return std::nullopt;
}
