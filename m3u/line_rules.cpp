#include "m3u/line_rules.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "m3u/file_uri_rule.h"
#include "text/scan.h"
#include "text/utf8.h"

namespace lineRules {

using detail::isBlank;
using detail::isDigit;
using detail::isLetter;
using detail::isSchemeChar;
using detail::isUtf8;

namespace {

// What each byte is to URI text: a character a URI may hold (letters, digits, the unreserved and
// reserved marks that occur in a path), the '%' of an escape, or neither.
enum class UriByte : unsigned char { kNone, kChar, kPercent };

const std::array<UriByte, 256> kUriBytes = [] {
  std::array<UriByte, 256> table{};
  for (int c = 0; c < 256; ++c) {
    const bool alnum = isLetter(static_cast<char>(c)) || isDigit(static_cast<char>(c));
    table[c] = alnum ? UriByte::kChar : UriByte::kNone;
  }
  for (unsigned char c : std::string_view("-._~!$&'()*+,;=:@/")) table[c] = UriByte::kChar;
  table['%'] = UriByte::kPercent;
  return table;
}();

bool isUriChar(char c) { return kUriBytes[static_cast<unsigned char>(c)] != UriByte::kNone; }

// Whether the '%' at "at" starts an escape: two hex digits follow it before "end".
bool escapeAt(const char* at, const char* end) {
  return end - at > 2 && hexValue(at[1]) >= 0 && hexValue(at[2]) >= 0;
}

// Where "text" ends once the spaces and tabs at its end are dropped.
const char* withoutTrailingBlanks(const char* begin, const char* end) {
  while (end != begin && isBlank(end[-1])) --end;
  return end;
}

// The length of what could be a URL scheme at the start of "line": a letter, then letters,
// digits, '+', '-' and '.'. 0 if "line" does not begin with a letter.
std::size_t schemeLength(std::string_view line) {
  if (line.empty() || !isLetter(line[0])) return 0;
  std::size_t length = 1;
  while (length < line.size() && isSchemeChar(line[length])) ++length;
  return length;
}

// A scheme of one letter is a drive: "C:/" is a path.
bool isUrl(std::string_view line) {
  const std::size_t scheme = schemeLength(line);
  return scheme >= 2 && line.substr(scheme, 3) == "://";
}

// Where the last component of [begin, end), which ends in no written separator, begins: after
// its last written separator.
const char* afterLastSeparator(const char* begin, const char* end) {
  const char* const separator = scan::lastSeparatorWithin(begin, end);
  return separator != nullptr ? separator + 1 : begin;
}

// The last component of [begin, end), cut at written separators; a trailing separator names
// the folder before it.
std::string_view lastComponent(const char* begin, const char* end) {
  while (separatorBefore(begin, end, false) != 0) --end;
  const char* start = afterLastSeparator(begin, end);
  return std::string_view(start, static_cast<std::size_t>(end - start));
}

// Where the first escaped separator in [begin, end) ends, or "end".
const char* afterEscapedSeparator(const char* begin, const char* end) {
  for (const char* at = begin; end - at >= 3; ++at) {
    if (at[0] == '%' && isEscapedSeparator(at[1], at[2])) return at + 3;
  }
  return end;
}

// The last component of [begin, end) as the double-byte code page of "leadBytes" reads it, cut at
// written separators and, where "escapes", escaped ones; a trailing separator names the folder
// before it. The line is walked from its start, as only there is it known which byte is the
// second half of a character: such a byte separates nothing. Escapes are left as they stand.
std::string_view codePageComponent(const char* begin, const char* end, bool escapes,
                                   const LeadByteTable& leadBytes) {
  const char* start = begin;  // the last component found, up to "stop"
  const char* stop = begin;
  const char* component = begin;  // where the one being read begins
  for (const char* at = begin; at != end;) {
    const bool escapedSeparator =
        escapes && *at == '%' && end - at > 2 && isEscapedSeparator(at[1], at[2]);
    if (!escapedSeparator && !isSeparator(*at)) {
      at += end - at > 1 && isDoubleByte(leadBytes, at[0], at[1]) ? 2 : 1;
      continue;
    }
    if (at != component) {
      start = component;
      stop = at;
    }
    at += escapedSeparator ? 3 : 1;
    component = at;
  }
  if (component != end) {
    start = component;
    stop = end;
  }
  return std::string_view(start, static_cast<std::size_t>(stop - start));
}

// The last component of [begin, end) as lastComponent gives it, or where "inCodePage" is not
// nullptr as codePageComponent does, but cut at escaped separators too, and with its escapes
// decoded, up to a decoded NUL or line end; built at "room" where it holds a '%'.
std::string_view decodedLastComponent(const char* begin, const char* end, char* room,
                                      const LeadByteTable* inCodePage = nullptr) {
  if (inCodePage == nullptr) {
    while (const std::size_t separator = separatorBefore(begin, end, true)) end -= separator;
    return decodedComponent(scan::lastComponentMarks(begin, end), end, room);
  }
  const std::string_view component = codePageComponent(begin, end, true, *inCodePage);
  std::uint64_t percents = 0;
  if (component.size() <= 64) {
    for (std::size_t at = 0; at < component.size(); ++at) {
      if (component[at] == '%') percents |= std::uint64_t{1} << at;
    }
  }
  return decodedComponent({component.data(), percents}, component.data() + component.size(), room);
}

std::optional<std::string_view> named(std::string_view name, std::size_t nameLimit) {
  if (name.empty() || name.size() > nameLimit) return std::nullopt;
  return name;
}

// The name of a line, from its first byte that is no blank, that is a path or URI text.
std::optional<std::string_view> pathEntry(const char* begin, const char* end, char* room,
                                          std::size_t nameLimit, const LeadByteTable* leadBytes) {
  // URI text runs to the line's end: past its characters and escapes only blanks, then its end
  // or a NUL, may follow.
  bool escaped = false;
  const char* at = begin;
  for (; at != end; ++at) {
    const UriByte kind = kUriBytes[static_cast<unsigned char>(*at)];
    if (kind == UriByte::kChar) continue;
    if (kind == UriByte::kNone || !escapeAt(at, end)) break;
    escaped = true;
    at += 2;
  }
  const char* after = at;
  while (after != end && isBlank(*after)) ++after;
  if (after == end || *after == '\0') {
    return named(escaped ? decodedLastComponent(begin, at, room) : lastComponent(begin, at),
                 nameLimit);
  }
  // Any other line is taken as it stands.
  if (const void* nul = std::memchr(after, '\0', static_cast<std::size_t>(end - after))) {
    end = static_cast<const char*>(nul);
  }
  end = withoutTrailingBlanks(begin, end);
  if (leadBytes != nullptr && !isUtf8(begin, end)) {
    return named(codePageComponent(begin, end, false, *leadBytes), nameLimit);
  }
  return named(lastComponent(begin, end), nameLimit);
}

}  // namespace

namespace detail {

bool isUtf8(const char* begin, const char* end) {
  while (begin != end) {
    const std::size_t length = utf8::decode(begin, end).length;
    if (length == 0) return false;
    begin += length;
  }
  return true;
}

std::string_view decodedByRuns(const char* in, const char* end, char* room) {
  char* const name = room;
  char* out = name;
  while (in != end) {
    // The runs between escapes are copied in bulk, a vector at a time (measured on a playlist of
    // file: URIs: 0.72 of the instructions here).
    const std::size_t run = scan::copyToPercent(out, in, end);
    in += run;
    out += run;
    if (in == end) break;
    const int high = end - in > 2 ? hexValue(in[1]) : -1;
    const int low = end - in > 2 ? hexValue(in[2]) : -1;
    if ((high | low) < 0) {
      *out++ = *in++;  // a '%' that starts no escape
      continue;
    }
    const char c = static_cast<char>(high * 16 + low);
    in += 3;
    if (endsName(c)) {
      // The name ends here, unless an escaped separator follows: the name is then after it.
      in = afterEscapedSeparator(in, end);
      if (in == end) break;
      out = name;
    } else if (isSeparator(c)) {
      out = name;  // the component that ends here is whole, and a name follows it
    } else {
      *out++ = c;
    }
  }
  return std::string_view(name, static_cast<std::size_t>(out - name));
}

std::string_view uriPathEntryRest(const char* path, const char* stop, const char* end, char* room,
                                  std::size_t nameLimit, const LeadByteTable* leadBytes) {
  if (stop == end || *stop == '\0') stop = withoutTrailingBlanks(path, stop);
  const bool inCodePage = leadBytes != nullptr && !isUtf8(path, stop);
  return within(decodedLastComponent(path, stop, room, inCodePage ? leadBytes : nullptr),
                nameLimit);
}

// The rule as every processor runs it. A NUL ends the line, a '?' or '#' the path. The path is
// searched for its end, then its name for its last separator and its '%'s: one pass from the
// path's end for both, with 16- or 32-byte lanes, was measured slower (a playlist of file: URIs in
// 1.03 to 1.07 of the time). Both searches are one call to the best form, whose lanes are as wide
// as the processor has (measured on a playlist of file: URIs: 0.91 of the time in memory, against
// a search for the path's end and then one for its last separator and one for its '%'s, with
// 16-byte lanes). The best form is asked for once, not at every line (measured on a playlist of
// file: URIs: 0.995 of the instructions).
std::string_view fileUriEntryOfAnyProcessor(std::string_view line, char* room,
                                            std::size_t nameLimit, const LeadByteTable* leadBytes) {
  static const auto pathMarks = scan::active().pathMarks;
  return uriPathEntryOf(line.data() + 5, line.data() + line.size(), room, nameLimit, leadBytes,
                        pathMarks);
}

const std::vector<FileUriRule>& fileUriRules() {
  static const std::vector<FileUriRule> rules = [] {
    std::vector<FileUriRule> forms = {fileUriEntryOfAnyProcessor};
#if defined(M3U2PLP_AVX512)
    if (std::strncmp(scan::active().name, "avx512", 6) == 0) forms.push_back(fileUriEntryInLanes);
#endif
    return forms;
  }();
  return rules;
}

}  // namespace detail

std::optional<std::string_view> entryOfLine(std::string_view text, std::string& storage,
                                            std::size_t nameLimit, const LeadByteTable* leadBytes) {
  if (storage.size() < text.size() + kLinePadding) storage.resize(text.size() + kLinePadding);
  return entryOfLine(text, &storage[0], nameLimit, leadBytes);
}

std::optional<std::string_view> entryOfLine(std::string_view text, char* room,
                                            std::size_t nameLimit, const LeadByteTable* leadBytes) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  while (begin != end && isBlank(*begin)) ++begin;
  if (begin == end || *begin == '\0' || *begin == '#') return std::nullopt;
  const std::string_view line(begin, static_cast<std::size_t>(end - begin));
  if (beginsWithFile(line)) {
    return named(fileUriEntry(line, room, nameLimit, leadBytes), nameLimit);
  }
  if (isUrl(line)) return std::nullopt;
  return pathEntry(begin, end, room, nameLimit, leadBytes);
}

namespace {
// The best of fileUriRules(), once it is known. Not a function's static, whose guard's test made
// fileUriEntry save and restore six registers at every call, for the call that initializes it
// (measured on a playlist of file: URIs: 5% of the samples of a conversion in memory).
std::atomic<detail::FileUriRule> bestFileUriRule{nullptr};

[[gnu::noinline, gnu::cold]] detail::FileUriRule chooseFileUriRule() {
  const detail::FileUriRule best = detail::fileUriRules().back();
  bestFileUriRule.store(best, std::memory_order_relaxed);
  return best;
}
}  // namespace

// Out of line: inlined into the reader's loop, it made playlists of short bare names and of lines
// with a '%' take 1.05 of the time in memory (one best-of run, interleaved).
[[gnu::noinline]] std::string_view fileUriEntry(std::string_view line, char* room,
                                                std::size_t nameLimit,
                                                const LeadByteTable* leadBytes) {
  detail::FileUriRule best = bestFileUriRule.load(std::memory_order_relaxed);
  if (__builtin_expect(best == nullptr, 0)) best = chooseFileUriRule();
  return best(line, room, nameLimit, leadBytes);
}

bool mayBeUriText(std::string_view line, const char* lastSeparator) {
  if (lastSeparator != nullptr && *lastSeparator == '\\') return false;
  // Most names hold a byte that no URI holds near their end: a space, a byte beyond ASCII.
  for (std::size_t at = line.size(); at != 0; --at) {
    if (!isUriChar(line[at - 1])) return false;
  }
  return true;
}

namespace detail {

// A URL holds "://", and so a separator; a file URI may hold none.
bool isFileUriOrUrl(std::string_view line, bool hasSeparator) {
  return beginsWithFile(line) || (hasSeparator && isUrl(line));
}

}  // namespace detail

LongLine::LongLine(std::size_t nameLimit, const LeadByteTable* leadBytes)
    : nameLimit_(nameLimit),
      asWritten_(nameLimit),
      decoded_(nameLimit),
      leadBytes_(leadBytes),
      inCodePage_(nameLimit) {}

void LongLine::clear() {
  kind_ = Kind::kBlanks;
  head_ = 0;
  fileSoFar_ = true;
  afterScheme_ = 0;
  nonUri_ = escaped_ = badPercent_ = false;
  blanks_.clear();
  percentHeld_ = 0;
  asWritten_.clear();
  decoded_.clear();
  inCodePage_.clear();
  utf8_ = Utf8SoFar();
  previous_ = 0;
  secondHalf_ = false;
  entry_.reset();
}

bool LongLine::feed(std::string_view piece) {
  for (const char c : piece) {
    if (leadBytes_ != nullptr) readInCodePage(c);
    switch (kind_) {
      case Kind::kDecided:
        return true;
      case Kind::kBlanks:
        takeFirst(c);
        break;
      case Kind::kScheme:
        takeSchemeChar(c);
        break;
      case Kind::kFileUri:
      case Kind::kPath:
        takePathChar(c);
        break;
    }
  }
  return decided();
}

std::optional<std::string_view> LongLine::entry() {
  if (!decided()) decide(true);
  return entry_;
}

// Notes what "c" is to the double-byte code page: whether the line is still UTF-8, and whether
// "c" is the second half of a character.
void LongLine::readInCodePage(char c) {
  utf8_.take(c);
  secondHalf_ = !secondHalf_ && isDoubleByte(*leadBytes_, previous_, c);
  previous_ = c;
}

// A separator "c" written in the line; under a double-byte code page, the second half of a
// character separates nothing there.
void LongLine::separate(char c) {
  asWritten_.separate();
  decoded_.separate();
  if (leadBytes_ == nullptr) return;
  if (secondHalf_) {
    inCodePage_.add(c);
  } else {
    inCodePage_.separate();
  }
}

// A character after nothing but blanks.
void LongLine::takeFirst(char c) {
  if (isBlank(c)) return;
  if (c == '#' || c == '\0') {
    kind_ = Kind::kDecided;  // a comment, or an empty line
    return;
  }
  if (isLetter(c)) {
    kind_ = Kind::kScheme;
    takeSchemeChar(c);
  } else {
    kind_ = Kind::kPath;
    takePathChar(c);
  }
}

// A character of a line whose head is still a letter, scheme characters and perhaps ":" or ":/".
// The head is a path as much, so it is taken as one too, but for "file:".
void LongLine::takeSchemeChar(char c) {
  ++head_;
  if (afterScheme_ == 0 && isSchemeChar(c)) {
    fileSoFar_ = fileSoFar_ && head_ <= 4 && (c | 0x20) == "file"[head_ - 1];
  } else if (afterScheme_ == 0 && c == ':' && fileSoFar_ && head_ == 5) {
    kind_ = Kind::kFileUri;  // what follows is the URI's path
    asWritten_.clear();
    decoded_.clear();
    inCodePage_.clear();
    return;
  } else if (afterScheme_ == 0 && c == ':' && head_ > 2) {
    afterScheme_ = 1;  // a scheme of one letter is a drive
  } else if (afterScheme_ != 0 && c == '/') {
    if (afterScheme_ == 2) {
      kind_ = Kind::kDecided;  // a URL
      return;
    }
    afterScheme_ = 2;
  } else {
    kind_ = Kind::kPath;
  }
  takePathChar(c);
}

// A character of a path, of URI text or of a file URI's path.
void LongLine::takePathChar(char c) {
  if (percentHeld_ != 0) {
    if (hexValue(c) >= 0) {
      if (percentHeld_ == 1) {
        percent_[1] = c;
        percentHeld_ = 2;
      } else {
        takeEscape(percent_[1], c);
      }
      return;
    }
    dropPercent();
  }
  if (c == '\0') return decide(true);
  if (kind_ == Kind::kFileUri && (c == '?' || c == '#')) return decide(false);
  if (isBlank(c)) {
    if (blanks_.size() <= nameLimit_) blanks_ += c;
    return;
  }
  takeBlanks();
  if (c == '%') {
    percentHeld_ = 1;
  } else if (isSeparator(c)) {
    if (c == '\\') nonUri_ = true;
    separate(c);
  } else {
    if (!isUriChar(c)) nonUri_ = true;
    asWritten_.add(c);
    decoded_.add(c);
    if (leadBytes_ != nullptr) inCodePage_.add(c);
  }
}

// The blanks held are inside the line after all.
void LongLine::takeBlanks() {
  if (blanks_.empty()) return;
  nonUri_ = true;
  for (const char c : blanks_) {
    asWritten_.add(c);
    decoded_.add(c);
    if (leadBytes_ != nullptr) inCodePage_.add(c);
  }
  blanks_.clear();
}

void LongLine::takeEscape(char high, char low) {
  percentHeld_ = 0;
  escaped_ = true;
  asWritten_.add('%');
  asWritten_.add(high);
  asWritten_.add(low);
  const char byte = static_cast<char>(hexValue(high) * 16 + hexValue(low));
  decoded_.addDecoded(byte);
  if (leadBytes_ == nullptr) return;
  // A line read in the code page is no URI text: only a file URI's escapes are decoded.
  if (kind_ == Kind::kFileUri) {
    inCodePage_.addDecoded(byte);
  } else {
    for (const char c : {'%', high, low}) inCodePage_.add(c);
  }
}

// The '%' held starts no escape: it and the hex digit after it, if any, stand for themselves.
void LongLine::dropPercent() {
  badPercent_ = true;
  for (std::size_t i = 0; i < percentHeld_; ++i) {
    const char c = i == 0 ? '%' : percent_[1];
    asWritten_.add(c);
    decoded_.add(c);
    if (leadBytes_ != nullptr) inCodePage_.add(c);
  }
  percentHeld_ = 0;
}

// The line is decided where it stands; "dropBlanks" where that is its end, so that the blanks
// held are at its end.
void LongLine::decide(bool dropBlanks) {
  if (percentHeld_ != 0) dropPercent();
  if (dropBlanks) {
    blanks_.clear();
  } else {
    takeBlanks();
  }
  const bool uriText = escaped_ && !badPercent_ && !nonUri_;
  if (kind_ != Kind::kBlanks && leadBytes_ != nullptr && !utf8_.wellFormed()) {
    entry_ = inCodePage_.name();  // a line beyond ASCII, so no URI text
  } else if (kind_ == Kind::kFileUri || (kind_ != Kind::kBlanks && uriText)) {
    entry_ = decoded_.name();
  } else if (kind_ != Kind::kBlanks) {
    entry_ = asWritten_.name();
  }
  kind_ = Kind::kDecided;
}

void LongLine::Components::clear() {
  last_ = Component{std::move(last_.text)};
  last_.text.clear();
  growing_ = Component{std::move(growing_.text)};
  growing_.text.clear();
}

void LongLine::Components::add(char c) {
  growing_.present = true;
  if (growing_.cut) return;
  if (growing_.text.size() < nameLimit_) {
    growing_.text += c;
  } else {
    growing_.tooLong = true;
  }
}

void LongLine::Components::addDecoded(char byte) {
  if (isSeparator(byte)) {
    separate();
  } else if (endsName(byte)) {
    cutName();
  } else {
    add(byte);
  }
}

void LongLine::Components::cutName() {
  growing_.present = true;
  growing_.cut = true;
}

void LongLine::Components::separate() {
  if (!growing_.present) return;
  std::swap(last_, growing_);
  growing_ = Component{std::move(growing_.text)};
  growing_.text.clear();
}

// A trailing separator names the component before it.
std::optional<std::string_view> LongLine::Components::name() const {
  const Component& name = growing_.present ? growing_ : last_;
  if (name.tooLong || name.text.empty()) return std::nullopt;
  return std::string_view(name.text);
}

void LongLine::Utf8SoFar::take(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (remaining_ != 0) {
    broken_ = broken_ || byte < low_ || byte > high_;
    --remaining_;
    low_ = 0x80;
    high_ = 0xBF;
    return;
  }
  if (byte < 0x80) return;
  for (const utf8::WellFormedRow& row : utf8::kWellFormed) {
    if (byte >= row.first && byte <= row.last) {
      remaining_ = static_cast<unsigned char>(row.length - 1);
      low_ = row.low;
      high_ = row.high;
      return;
    }
  }
  broken_ = true;  // a byte that leads nothing
}

}  // namespace lineRules
