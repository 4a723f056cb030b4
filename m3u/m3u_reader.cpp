#include "m3u/m3u_reader.h"

#include <algorithm>
#include <cstring>

#include "m3u/m3u_reader_lines.h"
#include "m3u/m3u_reader_lines16.h"
#include "text/scan.h"
#include "text/utf16.h"
#include "text/utf8.h"

namespace {

constexpr char kEndOfText = '\x1A';

}  // namespace

// The text's end at its first 0x1A is found by the marks, which look at every byte held in any
// case, rather than by a search of its own over every block read (measured from memory: a playlist
// of 10 KB lines of folders converted in 0.79 of the time, 0.94 of the instructions; one of short
// lines in 0.99 of the instructions).
M3uReader::M3uReader(ByteSource& in, std::size_t blockSize, std::size_t nameLimit,
                     const LeadByteTable* leadBytes)
    : text_(in, InputText::EndOfText::kLeftToCaller),
      block_(std::max<std::size_t>(blockSize, 16)),
      longLine_(nameLimit, leadBytes),
      decodedNames_(new char[kDecodedRoom + lineRules::kLinePadding]),
      nameLimit_(nameLimit),
      leadBytes_(leadBytes),
      quickLines_(quickLinesForm()),
      lines16_(lines16Form()) {}

// The form of the loop over the lines that the marks decide for this processor: built for
// AVX-512 where the best scans are.
readerLines::TakeQuickLines M3uReader::quickLinesForm() {
#if defined(M3U2PLP_AVX512)
  if (std::strncmp(scan::active().name, "avx512", 6) == 0) return readerLines::takeQuickLinesAvx512;
#endif
  return readerLines::takeQuickLines;
}

// The form of the loop over UTF-16 lines for this processor, as quickLinesForm chooses.
readerLines16::TakeLines16 M3uReader::lines16Form() {
#if defined(M3U2PLP_AVX512)
  if (std::strncmp(scan::active().name, "avx512", 6) == 0) return readerLines16::takeLines16Avx512;
#endif
  return readerLines16::takeLines16;
}

std::optional<std::string_view> M3uReader::nextEntry() {
  std::string_view name;
  if (next(&name, 1) == 0) return std::nullopt;
  return name;
}

// Out of line, as writeEntries is: inlined into the caller's loop, the two loops shared one
// function's registers and kept their places in memory (measured: short ASCII names converted in
// 0.95 of the instructions out of line).
[[gnu::noinline]] std::size_t M3uReader::nextEntries(std::string_view* names, std::size_t room) {
  return next(names, room);
}

std::size_t M3uReader::next(std::string_view* names, std::size_t room) {
  if (!started_) {  // the first read tells the form of the text
    started_ = true;
    readMore();
    inUtf16_ = text_.inUtf16Le();
  }
  if (inUtf16_) return next16(names, room);
  for (;;) {
    if (place_.inLongLine) {
      if (!feedLongLine() && !block_.inputEnded()) {
        readMore();
        continue;
      }
      place_.inLongLine = false;  // the line has ended
      if (const auto entry = longLine_.entry()) {
        names[0] = *entry;
        namesAsInText_ = false;
        return 1;
      }
      continue;
    }
    if (const std::size_t count = takeListedLines(names, room)) return count;
    if (ends_.next != ends_.count) continue;  // as many lines as the room named nothing
    if (block_.marked() != block_.end()) {
      markMore();
      continue;
    }
    place_.line = block_.afterLineFeed(place_.line);
    if (block_.inputEnded()) {
      const char* line = block_.held() + place_.line;
      const std::size_t rest = block_.end() - place_.line;
      place_.line = block_.end();
      if (rest == 0) return 0;
      const auto entry =
          lineRules::entryOfLine(std::string_view(line, rest), decoded_, nameLimit_, leadBytes_);
      if (!entry) return 0;
      names[0] = *entry;
      namesAsInText_ = false;
      return 1;
    }
    keepPartialLine();
    readMore();
  }
}

// Takes up to "room" of the lines whose ends the last marking listed, fewer where a name that the
// rules decoded finds no room to be kept; writes the names they give to "names" and returns how
// many, which may be 0 while lines are still listed.
std::size_t M3uReader::takeListedLines(std::string_view* names, std::size_t room) {
  // The place, and what the loop reads of the reader, are kept in locals while the lines are
  // taken, as few as will do: the names' stores might otherwise be taken to change them, and what
  // does not fit in registers is kept in memory all the same (measured: the block's start and its
  // marks of special bytes kept in locals too, and the search of a line for a special byte made
  // out of line, took 0.98 to 0.99 of the instructions on short lines, 1.02 where every line
  // holds a '%', and no less time that paired runs could tell: 0.98 to 1.04 of it).
  const char* const buf = block_.held();
  const std::uint32_t* at = ends_.at.data() + ends_.next;
  // No line names more than one entry: the lines taken are no more than the room, and the names
  // need no test of their own for it.
  const std::uint32_t* const listed = at + std::min(ends_.count - ends_.next, room);
  std::string_view* out = names;
  std::size_t line = place_.line;
  std::size_t decodedUsed = 0;
  bool byRules = false;
  const std::size_t specialsBefore = block_.specialsBefore();
  const std::size_t nameLimit = nameLimit_;
  // Where the stretch holds no special byte, as in most playlists, the lines that the marks
  // decide are taken by a loop of their own, out of line, that calls nothing and keeps what it
  // needs in registers; the first line it leaves undecided is taken below, and the loop goes on
  // after it. (Measured in memory against the one loop below taking every line, the best of
  // interleaved rounds on one core: built with the SSE2 search, short bare names in 0.91 to 0.93 of
  // the time, multilingual names 0.93 to 1.0, ASCII names with #EXTINF lines 0.97 to 1.02, blanks
  // at both ends 0.98 to 1.03; built for AVX-512, ASCII names 0.96, bare names 0.86 to 0.87,
  // multilingual 0.95 to 0.96, CR-only line ends 0.95 to 0.99, blanks 0.98 to 1.01, Windows-1252
  // 0.94, file URIs 0.98.)
  const bool quick = leadBytes_ == nullptr && specialsBefore <= line;
  for (;;) {
    std::size_t begin = 0;
    std::size_t end = 0;
    if (quick) {
      readerLines::QuickLines lines{at, out, line, 0, 0};
      const bool undecided = quickLines_(buf, listed, specialsBefore, nameLimit, lines);
      at = lines.at;
      out = lines.out;
      line = lines.line;
      if (!undecided) break;
      begin = lines.begin;
      end = lines.end;
    } else {
      if (at == listed) break;
      // As afterLineFeed, without its test for the end of the bytes held: the byte there, while
      // lines are listed, is never an LF (it is the 0 past them, or the 0x1A that ended them).
      begin = buf[line] == '\n' ? line + 1 : line;
      end = *at++;
      line = end + 1;
      if (begin >= end) continue;  // an empty line names nothing
      // A comment names nothing. Spaces and tabs at the ends of a line that begins with one are
      // dropped, so that the marks decide what is left too (measured: a playlist with blanks at
      // both ends of every line is converted in memory in 0.61 of the time). A line with blanks
      // at its end alone is left to the rules, as the test for those would cost every line.
      if (static_cast<unsigned char>(buf[begin]) <= '#') {  // few other bytes are as low
        if (buf[begin] == '#') continue;
        if (lineRules::detail::isBlank(buf[begin])) {
          const Span name = withoutBlanks(buf, begin, end);
          begin = name.begin;
          end = name.end;
          if (begin == end || buf[begin] == '#') continue;
        }
      }
    }
    const char* start = block_.nameStartFromMarks(begin, end);
    // Under a double-byte code page, a line beyond ASCII may not be cut byte by byte: the rules
    // decide it.
    if (start != nullptr && leadBytes_ != nullptr && !scan::isAscii(buf + begin, buf + end)) {
      start = nullptr;
    }
    if (start != nullptr) {
      const auto size = static_cast<std::size_t>(buf + end - start);
      if (size > nameLimit_) continue;
      *out++ = std::string_view(start, size);
      continue;
    }
    // A name that the rules decode is kept apart from what the next line decodes, as the names of
    // a batch stay valid together; it is no longer than its line. Where there is no room left
    // for it, the line is taken again by the next call.
    const std::string_view text(buf + begin, end - begin);
    if (kDecodedRoom - decodedUsed < text.size() && out != names) {
      --at;
      line = begin;  // no LF, as the line is not empty; its first blanks, if any, are dropped
      break;
    }
    // The name is decoded where it is kept, rather than copied there (measured on a playlist of
    // file: URIs: 0.95 of the instructions, 0.83 of the time in memory).
    if (kDecodedRoom - decodedUsed < text.size()) {  // the first of the batch, longer than the room
      if (const auto entry = lineRules::entryOfLine(text, decoded_, nameLimit_, leadBytes_)) {
        byRules = true;
        *out++ = *entry;
        if (entry->data() == decoded_.data()) break;
      }
      continue;
    }
    // A file URI is handed to its own rule, as the line is known to begin with no blank (measured
    // on a playlist of file: URIs: 0.976 of the instructions). A loop of its own over a run of file
    // URIs and comments, built for AVX-512 with the rule inlined, took 0.99 to 1.01 of the time,
    // the best of paired runs from memory: the rule's own work is what costs, not the calls.
    char* const room = decodedNames_.get() + decodedUsed;
    if (lineRules::beginsWithFile(text)) {
      const std::string_view name = lineRules::fileUriEntry(text, room, nameLimit_, leadBytes_);
      if (!name.empty()) {
        byRules = true;
        if (name.data() == room) decodedUsed += name.size();
        *out++ = name;
      }
    } else if (const auto entry = lineRules::entryOfLine(text, room, nameLimit_, leadBytes_)) {
      byRules = true;
      if (entry->data() == room) decodedUsed += entry->size();
      *out++ = *entry;
    }
  }
  ends_.next = static_cast<std::size_t>(at - ends_.at.data());
  place_.line = line;
  namesAsInText_ = !byRules;
  return static_cast<std::size_t>(out - names);
}

namespace readerLines16 {

// Built with the search of the SSE2 scans, out of line.
bool takeLines16(const char* buf, const std::uint32_t* listed, const std::uint32_t* lastSpecial,
                 std::string_view* full, bool firstUnknown, std::size_t nameLimit, Lines16& lines) {
  return takeLines16Of<scan::lastSeparator16>(buf, listed, lastSpecial, full, firstUnknown,
                                              nameLimit, lines);
}

}  // namespace readerLines16

namespace readerLines {

// Built with the search of the SSE2 scans, inlined.
[[gnu::flatten]] bool takeQuickLines(const char* buf, const std::uint32_t* listed,
                                     std::size_t specialsBefore, std::size_t nameLimit,
                                     QuickLines& lines) {
  return takeQuickLinesOf<scan::lastSeparatorShort>(buf, listed, specialsBefore, nameLimit, lines);
}

}  // namespace readerLines

// [begin, end) of "buf" without the spaces and tabs at its ends. Inline: out of line, the call
// made the reader's loop keep its place in memory (measured: short bare names 1.6 times as slow).
M3uReader::Span M3uReader::withoutBlanks(const char* buf, std::size_t begin, std::size_t end) {
  const char* const first = scan::skipBlanks(buf + begin, buf + end);
  const char* const last = scan::trimBlanks(first, buf + end);
  return {static_cast<std::size_t>(first - buf), static_cast<std::size_t>(last - buf)};
}

// A line after CR LF begins with the LF, which the marks do not count as a line end; any LF
// at the start of a line is one of those, or ends an empty line.
std::size_t M3uReader::Block::afterLineFeed(std::size_t begin) const {
  return begin != end_ && held()[begin] == '\n' ? begin + 1 : begin;
}

void M3uReader::markMore() {
  ends_.count = block_.markStretch(ends_.at.data());
  ends_.next = 0;
}

// The reader stands at "line" of the block, whose bytes from there on are to be marked anew.
void M3uReader::restartAt(std::size_t line) {
  place_.line = line;
  block_.forgetMarks(line);
  ends_.count = ends_.next = 0;
  ends_.specials = ends_.nextSpecial = 0;
}

// Where the name of the nonempty line [begin, end) of the buffer, which begins with neither a blank
// nor '#', begins, if the line's marks of its last separator and special bytes decide it
// (lineRules::plainNameStart).
const char* M3uReader::Block::nameStartFromMarks(std::size_t begin, std::size_t end) const {
  // The block holds bytes before the first held one, which lastSeparator may read. Sought in the
  // line's bytes: the bits of the separators of each word, listed by the marks and looked up here,
  // measured slower (converted in memory in 1.035 to 1.064 of the time on short lines, 1.036 on
  // multilingual names, 1.056 on 10 KB lines of folders).
  const std::string_view text(held() + begin, end - begin);
  // Where the marking saw a NUL or a '%', as in a playlist of file URIs, most of which hold
  // escapes, a file URI is told before the search for the last separator, which it has no use
  // for (measured on a playlist of file: URIs: 0.98 of the time in memory, 0.94 of the
  // instructions; a '%' on every line, 1.004 of the instructions and no more time that paired
  // runs could tell). Elsewhere the test would cost every line: asked of every line that begins
  // with a letter and a scheme character, before the search, it made a playlist of bare names
  // take 1.08 of the time; the search and the rest of the marks' test written twice, once for
  // each kind of stretch, took 0.99 of the instructions and 1.02 of the time there.
  if (begin < specialsBefore_ && (text[0] | 0x20) == 'f' && lineRules::beginsWithFile(text)) {
    return nullptr;
  }
  const char* lastSeparator = scan::lastSeparator(held() + begin, held() + end);
  const char* const start = lineRules::plainNameStart(text, lastSeparator, false);
  // Where the marking saw a NUL or a '%', the line itself tells whether it holds one: looked for
  // only in a line that the rest of the marks decide. A '%' matters only in a line that may be
  // URI text (measured: a playlist with a '%' that starts no escape on every line is converted in
  // memory in 0.65 to 0.75 of the time); whether it may be is asked before the search for a '%',
  // as most lines tell it at their last separator or their last bytes (that playlist in 0.89 of
  // the time, 0.92 of the instructions).
  if (begin >= specialsBefore_ || start == nullptr) return start;
  const bool special =
      std::memchr(text.data(), '\0', text.size()) ||
      (lineRules::mayBeUriText(text, lastSeparator) && std::memchr(text.data(), '%', text.size()));
  return special ? nullptr : start;
}

// Feeds the held bytes to the long line up to its end; false if the line goes on past them.
bool M3uReader::feedLongLine() {
  block_.endAtEndOfText(place_.line, block_.end());  // these bytes are not marked
  const char* const from = block_.held() + place_.line;
  const char* const heldEnd = block_.held() + block_.end();
  const char* const stop = scan::findLineEnd(from, heldEnd);
  longLine_.feed(std::string_view(from, static_cast<std::size_t>(stop - from)));
  if (stop == heldEnd) {
    block_.keepFrom(block_.end());
    restartAt(0);
    return false;
  }
  restartAt(static_cast<std::size_t>(stop - block_.held()) + 1);
  return true;
}

void M3uReader::Block::readMore(ByteSource& in) {
  const std::size_t got = in.read(held() + end_, room() - end_);
  if (got == 0) inputEnded_ = true;
  end_ += got;
  // The marks read the word past the held bytes: its bytes are given a value, which they keep
  // however the held bytes move.
  std::memset(held() + end_, 0, kSlack);
}

// Keeps the unfinished line for the next read: moved to the front of the block if it fills at
// most half of it, so that the next read has room; a longer line is read on a piece at a time.
void M3uReader::keepPartialLine() {
  const std::size_t size = block_.end() - place_.line;
  const std::size_t longestHeld = block_.room() / 2;
  if (size > longestHeld) {
    longLine_.clear();
    place_.inLongLine = true;
    feedLongLine();
    return;
  }
  block_.keepFrom(place_.line);
  restartAt(0);
}

M3uReader::Block::Block(std::size_t room) : bytes_(new char[kLead + room + kSlack]), room_(room) {
  // The lead bytes stay 0: the byte before the first held one counts as no CR, and a search for
  // a separator that reads before the first held byte finds none there. The word past them is
  // the word past the held bytes while none is held.
  std::memset(bytes_.get(), 0, kLead + kSlack);
}

void M3uReader::Block::keepFrom(std::size_t from) {
  std::memmove(held(), held() + from, end_ - from);
  end_ -= from;
  forgetMarks(0);
}

std::size_t M3uReader::Block::markStretch(std::uint32_t* ends) {
  static_assert(std::tuple_size_v<decltype(ListedEnds::at)> >= kStretch + scan::kEndsOverwrite);
  std::size_t to = std::min(end_, marked_ + kStretch);
  scan::Marked marked = scan::markLines(held(), marked_, to, ends);
  if (marked.endOfText && endAtEndOfText(marked_, to)) {  // marked again up to the end
    to = end_;
    marked = scan::markLines(held(), marked_, to, ends);
  }
  if (marked.special) specialsBefore_ = to;
  marked_ = to;
  return marked.ends;
}

// The text ends at its first 0x1A: the bytes held from there on are dropped, and nothing more is
// read.
bool M3uReader::Block::endAtEndOfText(std::size_t from, std::size_t to) {
  const void* const found = std::memchr(held() + from, kEndOfText, to - from);
  if (found == nullptr) return false;
  end_ = static_cast<std::size_t>(static_cast<const char*>(found) - held());
  inputEnded_ = true;
  return true;
}

void M3uReader::Block::forgetMarks(std::size_t from) {
  marked_ = from;
  specialsBefore_ = 0;
}

// UTF-16LE text, held as its units (allowUtf16Names), which UTF-16BE, rarely met, is not: the
// reader gives the names of the lines that it can tell without decoding them as their units (a
// stretch of the block), and decodes each other line alone into UTF-8 for the rules, which a line
// decodes to as it does in the stream, as no line end is a surrogate. A batch of names in units
// ends before a line that the rules name, whose name is given alone by the next call.
std::size_t M3uReader::next16(std::string_view* names, std::size_t room) {
  namesInUtf16_ = false;
  namesAsInText_ = false;
  for (;;) {
    if (place_.inLongLine) {
      if (!feedLongLine16() && !block_.inputEnded()) {
        readMore();
        continue;
      }
      place_.inLongLine = false;                               // the line has ended
      if (longLineHigh_ != 0) longLine_.feed("\xEF\xBF\xBD");  // U+FFFD, for a high half
      longLineHigh_ = 0;
      if (const auto entry = longLine_.entry()) {
        names[0] = *entry;
        return 1;
      }
      continue;
    }
    if (const std::size_t count = takeListedLines16(names, room)) return count;
    if (ends_.next != ends_.count) continue;
    if (block_.marked() != block_.end()) {
      const scan::Marked16 marked = block_.markStretch16(ends_.at.data(), ends_.specialAt.data());
      ends_.count = marked.ends;
      ends_.specials = marked.specials;
      ends_.next = ends_.nextSpecial = 0;
      continue;
    }
    // The rest of the line after CR LF holds no line end: the LF it begins with is passed, as
    // the rest is kept for the next read, or is the last line.
    if (place_.line != block_.end()) {
      place_.line = readerLines16::afterLineFeed(block_.held(), place_.line);
    }
    if (block_.inputEnded()) {  // the last line, which no line end ends
      const char* const begin = block_.held() + place_.line;
      const char* const end = block_.held() + block_.end();
      place_.line = block_.end();
      const readerLines16::Decided decided = readerLines16::decideLine(
          begin, end, readerLines16::Specials{nullptr, nullptr, nullptr, true}, nameLimit_);
      if (decided.verdict == readerLines16::Verdict::kName) {
        names[0] = std::string_view(decided.name, decided.size);
        namesInUtf16_ = true;
        return 1;
      }
      if (decided.verdict == readerLines16::Verdict::kUndecided) {
        if (const auto entry = entryOfUnits(begin, end)) {
          names[0] = *entry;
          return 1;
        }
      }
      return 0;
    }
    keepPartialLine16();
    readMore();
  }
}

std::size_t M3uReader::takeListedLines16(std::string_view* names, std::size_t room) {
  const char* const buf = block_.held();
  const std::uint32_t* const listed = ends_.at.data() + ends_.count;
  const std::uint32_t* const specials = ends_.specialAt.data();
  const std::uint32_t* const lastSpecial = specials + ends_.specials;
  readerLines16::Lines16 lines{ends_.at.data() + ends_.next, specials + ends_.nextSpecial, names,
                               place_.line};
  // The special units of a line that begins before the stretch are not all listed.
  bool firstUnknown = place_.line < block_.stretchFrom();
  std::size_t count = 0;
  for (;;) {
    if (!lines16_(buf, listed, lastSpecial, names + room, firstUnknown, nameLimit_, lines)) break;
    if (lines.out != names) break;  // the line left undecided is taken by the next call
    firstUnknown = false;
    const std::size_t begin = readerLines16::afterLineFeed(buf, lines.line);
    const std::size_t end = *lines.at++;
    lines.line = end + 2;
    while (lines.special != lastSpecial && *lines.special < end) ++lines.special;
    if (const auto entry = entryOfUnits(buf + begin, buf + end)) {
      names[0] = *entry;
      count = 1;
      break;
    }
  }
  ends_.next = static_cast<std::size_t>(lines.at - ends_.at.data());
  ends_.nextSpecial = static_cast<std::size_t>(lines.special - specials);
  place_.line = lines.line;
  if (count == 1) return 1;  // a name of the rules, in UTF-8
  namesInUtf16_ = lines.out != names;
  return static_cast<std::size_t>(lines.out - names);
}

// The entry of the line of units [begin, end), decoded alone into UTF-8, by the rules.
std::optional<std::string_view> M3uReader::entryOfUnits(const char* begin, const char* end) {
  const auto units = static_cast<std::size_t>(end - begin) / 2;
  const std::size_t room = 3 * units + 3 + utf16::kOverwrite + lineRules::kLinePadding;
  if (lineText_.size() < room) lineText_.resize(room);
  char16_t high = 0;
  char* text = &lineText_[0];
  char* textEnd = utf16::toUtf8Replacing(begin, units, true, text, high);
  if (high != 0) textEnd = utf8::encode(textEnd, 0xFFFD);
  return lineRules::entryOfLine(std::string_view(text, static_cast<std::size_t>(textEnd - text)),
                                decoded_, nameLimit_, leadBytes_);
}

// As feedLongLine, of units: each piece is decoded for the long line, a high half at its end held
// for the next.
bool M3uReader::feedLongLine16() {
  block_.endAtEndOfText16(place_.line, block_.end());  // these units are not marked
  const char* const from = block_.held() + place_.line;
  const char* const heldEnd = block_.held() + block_.end();
  const char* stop = from;
  while (stop != heldEnd && readerLines16::unitAt(stop) != '\r' &&
         readerLines16::unitAt(stop) != '\n') {
    stop += 2;
  }
  const auto units = static_cast<std::size_t>(stop - from) / 2;
  const std::size_t room = 3 * units + 3 + utf16::kOverwrite;
  if (lineText_.size() < room) lineText_.resize(room);
  char* const text = &lineText_[0];
  const char* const textEnd = utf16::toUtf8Replacing(from, units, true, text, longLineHigh_);
  longLine_.feed(std::string_view(text, static_cast<std::size_t>(textEnd - text)));
  if (stop == heldEnd) {
    block_.keepFrom(block_.end());
    restartAt(0);
    return false;
  }
  if (longLineHigh_ != 0) longLine_.feed("\xEF\xBF\xBD");  // the line ends after a high half
  longLineHigh_ = 0;
  restartAt(static_cast<std::size_t>(stop - block_.held()) + 2);
  return true;
}

void M3uReader::keepPartialLine16() {
  const std::size_t size = block_.end() - place_.line;
  if (size > block_.room() / 2) {
    longLine_.clear();
    longLineHigh_ = 0;
    place_.inLongLine = true;
    feedLongLine16();
    return;
  }
  block_.keepFrom(place_.line);
  restartAt(0);
}

scan::Marked16 M3uReader::Block::markStretch16(std::uint32_t* ends, std::uint32_t* specials) {
  static_assert(std::tuple_size_v<decltype(ListedEnds::at)> >= kStretch / 2 + scan::kEndsOverwrite);
  static_assert(std::tuple_size_v<decltype(ListedEnds::specialAt)> >=
                kStretch / 2 + scan::kEndsOverwrite);
  std::size_t to = std::min(end_, marked_ + kStretch);
  scan::Marked16 marked = scan::markLines16(held(), marked_, to, ends, specials);
  if (marked.endOfText && endAtEndOfText16(marked_, to)) {  // marked again up to the end
    to = end_;
    marked = scan::markLines16(held(), marked_, to, ends, specials);
  }
  stretchFrom_ = marked_;
  marked_ = to;
  return marked;
}

// The text ends at its first U+001A: the units held from there on are dropped, and nothing more is
// read.
bool M3uReader::Block::endAtEndOfText16(std::size_t from, std::size_t to) {
  for (std::size_t at = from; at + 1 < to; at += 2) {
    if (readerLines16::unitAt(held() + at) == 0x1A) {
      end_ = at;
      inputEnded_ = true;
      return true;
    }
  }
  return false;
}
