#include "m3u/m3u_reader.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char kEndOfText = '\x1A';

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

const char* findByte(const char* begin, const char* end, char c) {
  return static_cast<const char*>(std::memchr(begin, c, static_cast<std::size_t>(end - begin)));
}

const char* findLastSeparator(const char* begin, const char* end) {
  while (end > begin) {
    --end;
    if (isSeparator(*end)) return end;
  }
  return nullptr;
}

// The entry name of one whole line, "end" being where its LF or the input ended.
std::optional<std::string_view> entryOfLine(const char* begin, const char* end, bool endedByLf) {
  if (begin == end || *begin == '#') return std::nullopt;
  if (endedByLf && end[-1] == '\r') --end;  // CR LF is one line end
  if (const char* nul = findByte(begin, end, '\0')) end = nul;
  const char* p = begin;
  while (p < end && isBlank(*p)) ++p;
  if (p == end) return std::nullopt;
  while (end > begin && isSeparator(end[-1])) --end;  // a trailing folder name is the entry
  if (end == begin) return std::nullopt;
  const char* start = end;
  while (start > begin && !isSeparator(start[-1])) --start;
  return std::string_view(start, static_cast<std::size_t>(end - start));
}

}  // namespace

M3uReader::M3uReader(ByteSource& in, std::size_t blockSize)
    : in_(in), buf_(std::max<std::size_t>(blockSize, 16)) {}

std::optional<std::string_view> M3uReader::nextEntry() {
  if (!started_) {
    started_ = true;
    skipByteOrderMark();
  }
  for (;;) {
    const char* line = buf_.data() + pos_;
    const char* held = buf_.data() + end_;
    if (const char* lf = findByte(line, held, '\n')) {
      pos_ = static_cast<std::size_t>(lf - buf_.data()) + 1;
      if (auto entry = entryOfLine(line, lf, true)) return entry;
      continue;
    }
    if (atEnd_) {
      pos_ = end_;
      return line == held ? std::nullopt : entryOfLine(line, held, false);
    }
    keepPartialLine();
    readMore();
  }
}

// Appends what the source gives to the bytes held; the input ends at a byte 0x1A.
void M3uReader::readMore() {
  std::size_t got = in_.read(buf_.data() + end_, buf_.size() - end_);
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

// Moves the unfinished line to the front of the buffer, shortened to a line that yields the same
// entry name whatever follows: a comment keeps only its '#'; past a NUL nothing counts; of the
// rest, only the last complete component and the one still growing can become the entry name.
// Grows the buffer when the kept part leaves less than half of it free.
void M3uReader::keepPartialLine() {
  const char* begin = buf_.data() + pos_;
  const char* end = buf_.data() + end_;
  scratch_.clear();
  if (begin < end && *begin == '#') {
    scratch_ = "#";
  } else {
    const char* nul = findByte(begin, end, '\0');
    const char* content = nul ? nul : end;
    if (const char* sep = findLastSeparator(begin, content)) {
      const char* last = sep;
      while (last > begin && isSeparator(last[-1])) --last;
      const char* start = last;
      while (start > begin && !isSeparator(start[-1])) --start;
      scratch_ += '\\';
      if (start < last) {
        scratch_.append(start, last);
        scratch_ += '\\';
      }
      scratch_.append(sep + 1, content);
    } else {
      scratch_.append(begin, content);
    }
    if (nul) scratch_ += '\0';
  }
  while (scratch_.size() > buf_.size() / 2) buf_.resize(buf_.size() * 2);
  std::memcpy(buf_.data(), scratch_.data(), scratch_.size());
  pos_ = 0;
  end_ = scratch_.size();
}
