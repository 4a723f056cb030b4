#include "m3u/line_rules.h"

#include <array>

namespace lineRules {

using detail::isBlank;
using detail::isDigit;
using detail::isLetter;
using detail::isSchemeChar;

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  const char lower = static_cast<char>(c | 0x20);
  return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// The characters a URI may hold: letters, digits, the unreserved and reserved marks that occur in
// a path, and '%'.
const std::array<bool, 256> kUriChars = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c)
    table[c] = isLetter(static_cast<char>(c)) || isDigit(static_cast<char>(c));
  for (unsigned char c : std::string_view("-._~!$&'()*+,;=:@/%")) table[c] = true;
  return table;
}();

bool isUriChar(char c) { return kUriChars[static_cast<unsigned char>(c)]; }

// Whether the '%' at "at" in "text" starts an escape: two hex digits follow it.
bool escapeAt(std::string_view text, std::size_t at) {
  return at + 2 < text.size() && hexValue(text[at + 1]) >= 0 && hexValue(text[at + 2]) >= 0;
}

char escapedByte(std::string_view text, std::size_t at) {
  return static_cast<char>(hexValue(text[at + 1]) * 16 + hexValue(text[at + 2]));
}

// A decoded NUL ends a name, and so does a decoded line end, as it would have ended the line.
bool endsName(char decoded) { return decoded == '\0' || decoded == '\r' || decoded == '\n'; }

std::string_view trimmed(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

bool beginsWithFile(std::string_view line) {
  return line.size() >= 5 && (line[0] | 0x20) == 'f' && (line[1] | 0x20) == 'i' &&
         (line[2] | 0x20) == 'l' && (line[3] | 0x20) == 'e' && line[4] == ':';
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

bool isUriText(std::string_view line) {
  bool escaped = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (!isUriChar(line[i])) return false;
    if (line[i] == '%') {
      if (!escapeAt(line, i)) return false;
      escaped = true;
    }
  }
  return escaped;
}

bool isEscapedSeparator(char high, char low) {
  const char lower = static_cast<char>(low | 0x20);
  return (high == '2' && lower == 'f') || (high == '5' && lower == 'c');
}

// The size of the separator that ends "text": 1 for one written, 3 for %2F or %5C where
// "escapes" are decoded, else 0. Every '%' and two hex digits is an escape, wherever it begins.
std::size_t separatorEnding(std::string_view text, bool escapes) {
  const std::size_t size = text.size();
  if (size == 0) return 0;
  if (isSeparator(text[size - 1])) return 1;
  if (escapes && size >= 3 && text[size - 3] == '%' &&
      isEscapedSeparator(text[size - 2], text[size - 1])) {
    return 3;
  }
  return 0;
}

// The last component, cut at separators written and, where "escapes" are decoded, escaped; a
// trailing separator names the folder before it.
std::string_view lastComponent(std::string_view path, bool escapes) {
  std::size_t end = path.size();
  while (const std::size_t separator = separatorEnding(path.substr(0, end), escapes)) {
    end -= separator;
  }
  std::size_t start = end;
  while (start > 0 && separatorEnding(path.substr(0, start), escapes) == 0) --start;
  return path.substr(start, end - start);
}

std::string_view decoded(std::string_view raw, std::string& storage) {
  storage.clear();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '%' && escapeAt(raw, i)) {
      c = escapedByte(raw, i);
      i += 2;
      if (endsName(c)) break;
    }
    storage += c;
  }
  return storage;
}

std::optional<std::string_view> named(std::string_view name, std::size_t nameLimit) {
  if (name.empty() || name.size() > nameLimit) return std::nullopt;
  return name;
}

}  // namespace

std::optional<std::string_view> entryOfLine(std::string_view line, std::string& storage,
                                            std::size_t nameLimit) {
  line = trimmed(line.substr(0, line.find('\0')));
  if (line.empty() || line[0] == '#') return std::nullopt;
  if (beginsWithFile(line)) {
    std::string_view path = line.substr(5);
    path = path.substr(0, path.find_first_of("?#"));
    return named(decoded(lastComponent(path, true), storage), nameLimit);
  }
  if (isUrl(line)) return std::nullopt;
  if (line.find('%') != std::string_view::npos && isUriText(line)) {
    return named(decoded(lastComponent(line, true), storage), nameLimit);
  }
  return named(lastComponent(line, false), nameLimit);
}

namespace detail {

// A URL holds "://", and so a separator; a file URI may hold none.
bool isFileUriOrUrl(std::string_view line, bool hasSeparator) {
  return beginsWithFile(line) || (hasSeparator && isUrl(line));
}

}  // namespace detail

LongLine::LongLine(std::size_t nameLimit)
    : nameLimit_(nameLimit), asWritten_(nameLimit), decoded_(nameLimit) {}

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
  entry_.reset();
}

bool LongLine::feed(std::string_view piece) {
  for (const char c : piece) {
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
    asWritten_.separate();
    decoded_.separate();
  } else {
    if (!isUriChar(c)) nonUri_ = true;
    asWritten_.add(c);
    decoded_.add(c);
  }
}

// The blanks held are inside the line after all.
void LongLine::takeBlanks() {
  if (blanks_.empty()) return;
  nonUri_ = true;
  for (const char c : blanks_) {
    asWritten_.add(c);
    decoded_.add(c);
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
  if (isSeparator(byte)) {
    decoded_.separate();
  } else if (endsName(byte)) {
    decoded_.cutName();
  } else {
    decoded_.add(byte);
  }
}

// The '%' held starts no escape: it and the hex digit after it, if any, stand for themselves.
void LongLine::dropPercent() {
  badPercent_ = true;
  for (std::size_t i = 0; i < percentHeld_; ++i) {
    const char c = i == 0 ? '%' : percent_[1];
    asWritten_.add(c);
    decoded_.add(c);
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
  if (kind_ == Kind::kFileUri || (kind_ != Kind::kBlanks && uriText)) {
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

}  // namespace lineRules
