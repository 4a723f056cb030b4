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

// The last component; a trailing separator names the folder before it.
std::string_view lastComponent(std::string_view path) {
  std::size_t end = path.size();
  while (end > 0 && isSeparator(path[end - 1])) --end;
  std::size_t start = end;
  while (start > 0 && !isSeparator(path[start - 1])) --start;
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

// What a shortened line must still show of the characters it leaves out, so that it is URI text
// exactly when the whole line is.
struct LeftOut {
  bool nonUri = false;      // a character a URI cannot hold
  bool escape = false;      // a valid %XX
  bool badPercent = false;  // a '%' that starts no escape

  // Notes [from, to) of "text", each '%' judged by the two bytes after it in "text".
  void note(std::string_view text, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      if (!isUriChar(text[i])) {
        nonUri = true;
      } else if (text[i] == '%') {
        (escapeAt(text, i) ? escape : badPercent) = true;
      }
    }
  }
};

// Beyond this a component is replaced by a stand-in.
std::size_t longComponent(std::size_t nameLimit) { return 3 * nameLimit + 8; }

// Appends a stand-in for the component "raw" that gives the same name as "raw" both as it stands
// and decoded: "raw" itself when short; else, as "raw" is too long as it stands, its start up to
// the decoded NUL or line end that cuts it short, if one does, then too many 'x's to be a name.
void appendStandIn(std::string& kept, std::string_view raw, std::size_t nameLimit) {
  if (raw.size() <= longComponent(nameLimit)) {
    kept += raw;
    return;
  }
  std::size_t length = 0;  // decoded
  for (std::size_t i = 0; i < raw.size() && length <= nameLimit; ++i, ++length) {
    if (raw[i] == '%' && escapeAt(raw, i)) {
      const bool cut = endsName(escapedByte(raw, i));
      i += 2;
      if (cut) {
        kept += raw.substr(0, i + 1);
        break;
      }
    }
  }
  kept.append(nameLimit + 1, 'x');
}

// Appends a short path that, followed by any rest of the line, gives the same name as "path"
// followed by it: of the components only the last whole one and the one still growing can
// become the name; the folders before them are left out, but for what "left" must show.
void appendShortPath(std::string& kept, std::string_view path, bool uriText,
                     std::size_t nameLimit) {
  std::size_t grow = path.size();  // the component still growing
  while (grow > 0 && !isSeparator(path[grow - 1])) --grow;
  std::size_t seps = grow;  // the separators before it
  while (seps > 0 && isSeparator(path[seps - 1])) --seps;
  std::size_t last = seps;  // the last whole component
  while (last > 0 && !isSeparator(path[last - 1])) --last;

  LeftOut left;
  left.note(path, 0, last);
  left.note(path, seps, grow);
  const std::string_view lastWhole = path.substr(last, seps - last);
  if (lastWhole.size() > longComponent(nameLimit)) left.note(path, last, seps);

  // Spaces and tabs at the end of the growing component are dropped if the line ends after
  // them, so they are kept apart from it; so is a '%' whose escape the rest may complete.
  std::string_view growing = path.substr(grow);
  std::size_t blanks = growing.size();
  while (blanks > 0 && isBlank(growing[blanks - 1])) --blanks;
  const std::string_view trailing = growing.substr(blanks);
  growing = growing.substr(0, blanks);
  std::size_t pending = growing.size();
  if (trailing.empty()) {
    if (pending >= 2 && growing[pending - 2] == '%') {
      pending -= 2;
    } else if (pending >= 1 && growing[pending - 1] == '%') {
      pending -= 1;
    }
  }
  if (growing.size() > longComponent(nameLimit)) left.note(path, grow, grow + pending);

  const char separator = uriText && left.nonUri ? '\\' : '/';
  kept += separator;
  if (uriText && (left.escape || left.badPercent)) {
    if (left.escape) kept += "%41";
    if (left.badPercent) kept += '%';
    kept += separator;
  }
  if (!lastWhole.empty()) {
    appendStandIn(kept, lastWhole, nameLimit);
    kept += separator;
  }
  if (growing.size() > longComponent(nameLimit)) {
    appendStandIn(kept, growing.substr(0, pending), nameLimit);
    kept += growing.substr(pending);
  } else {
    kept += growing;
  }
  if (trailing.size() > longComponent(nameLimit)) {
    kept.append(nameLimit + 1, ' ');
  } else {
    kept += trailing;
  }
}

}  // namespace

std::optional<std::string_view> entryOfLine(std::string_view line, std::string& storage,
                                            std::size_t nameLimit) {
  line = trimmed(line.substr(0, line.find('\0')));
  if (line.empty() || line[0] == '#') return std::nullopt;
  if (beginsWithFile(line)) {
    std::string_view path = line.substr(5);
    path = path.substr(0, path.find_first_of("?#"));
    return named(decoded(lastComponent(path), storage), nameLimit);
  }
  if (isUrl(line)) return std::nullopt;
  const std::string_view name = lastComponent(line);
  if (line.find('%') != std::string_view::npos && isUriText(line)) {
    return named(decoded(name, storage), nameLimit);
  }
  return named(name, nameLimit);
}

namespace detail {

// A URL holds "://", and so a separator; a file URI may hold none.
bool isFileUriOrUrl(std::string_view line, bool hasSeparator) {
  return beginsWithFile(line) || (hasSeparator && isUrl(line));
}

}  // namespace detail

Partial shortenPartial(std::string_view partial, std::string& kept, std::string& storage,
                       std::size_t nameLimit) {
  kept.clear();
  const std::size_t nul = partial.find('\0');
  if (nul != std::string_view::npos)
    return {true, entryOfLine(partial.substr(0, nul), storage, nameLimit)};
  std::size_t start = 0;
  while (start < partial.size() && isBlank(partial[start])) ++start;
  const std::string_view line = partial.substr(start);
  if (line.empty()) return {};
  if (line[0] == '#') return {true, std::nullopt};
  if (beginsWithFile(line)) {
    if (line.find_first_of("?#", 5) != std::string_view::npos) {
      return {true, entryOfLine(line, storage, nameLimit)};
    }
    kept = line.substr(0, 5);
    appendShortPath(kept, line.substr(5), false, nameLimit);
    return {};
  }
  if (isUrl(line)) return {true, std::nullopt};
  const std::size_t scheme = schemeLength(line);
  const std::string_view rest = line.substr(scheme);
  if (scheme > 0 && (rest.empty() || (scheme >= 2 && (rest == ":" || rest == ":/")))) {
    // Still the start of a URL as much as of a path.
    if (scheme <= nameLimit + 1) {
      kept = line;
    } else {
      kept.assign(1, line[0]).append(nameLimit + 1, 'a').append(rest);
    }
    return {};
  }
  appendShortPath(kept, line, true, nameLimit);
  return {};
}

}  // namespace lineRules
