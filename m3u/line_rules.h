#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// What one playlist line names. A line holds no line end; its rules, in order:
// - a NUL ends the line's content; spaces and tabs at both of its ends are dropped;
// - a line that is then empty, or that begins with '#', names nothing;
// - "file:" (any case) begins a file URI: everything from the first '?' or '#' after it is
//   dropped, and the name is the last component, its %XX escapes decoded;
// - any other URL ("http://", "rtsp://": a scheme of two or more characters, then "://") is a
//   stream, not a file, and names nothing;
// - a line written as URI text (only the characters a URI may hold, at least one %XX escape, and
//   every '%' the start of one) is decoded the same way;
// - any other line is a path, taken as it stands.
// Both '\' and '/' separate components; a trailing separator names the folder before it. A
// decoded NUL ends the name. A name that comes out empty, or longer than the name limit, names
// nothing: no file system holds a name of thousands of bytes.
namespace lineRules {

constexpr std::size_t kNameLimit = 4096;

// The entry name that the whole line "line" gives, or nothing. A name that had to be decoded is
// built in "storage", which the view then points into; otherwise the view points into "line".
std::optional<std::string_view> entryOfLine(std::string_view line, std::string& storage,
                                            std::size_t nameLimit = kNameLimit);

namespace detail {
inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

inline bool isLetter(char c) {
  const char lower = static_cast<char>(c | 0x20);
  return lower >= 'a' && lower <= 'z';
}

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// What may follow the first letter of a URL's scheme.
inline bool isSchemeChar(char c) {
  return isLetter(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
}

// Whether "line", which begins with a letter and a scheme character, is a file URI or a URL
// ("hasSeparator": it holds a '\\' or '/').
bool isFileUriOrUrl(std::string_view line, bool hasSeparator);
}  // namespace detail

// Where the name of the nonempty line "line" begins, for a line whose last separator and special
// bytes (NUL, '%') a scan has found already, where these decide it: the name is then all of the
// line from there, unless it is longer than the name limit. Most lines need no more than that.
// Returns nullptr for the lines that need the whole rules (blanks at an end, a special byte, a
// trailing separator, a comment, a URL or file URI): entryOfLine decides those.
inline const char* plainNameStart(std::string_view line, const char* lastSeparator, bool special) {
  const char* begin = line.data();
  const char* end = begin + line.size();
  if (special || detail::isBlank(*begin) || detail::isBlank(end[-1]) || lastSeparator == end - 1 ||
      *begin == '#') {
    return nullptr;
  }
  // A file URI or URL begins with a scheme of two or more characters; a drive letter is a scheme
  // of one.
  if (detail::isLetter(begin[0]) && line.size() > 1 && detail::isSchemeChar(begin[1]) &&
      detail::isFileUriOrUrl(line, lastSeparator != nullptr)) {
    return nullptr;
  }
  return lastSeparator != nullptr ? lastSeparator + 1 : begin;
}

// What can be said of a line of which only the start, "partial", has been read.
struct Partial {
  bool decided = false;                   // whatever follows, the line gives "entry"
  std::optional<std::string_view> entry;  // in "partial" or "storage"
};

// Either decides the line (then "kept" is left empty), or writes to "kept" a short line that,
// followed by any rest of the line, gives the same entry name as "partial" followed by that rest.
// "kept" then holds a few times the name limit at most, however long "partial" is.
Partial shortenPartial(std::string_view partial, std::string& kept, std::string& storage,
                       std::size_t nameLimit = kNameLimit);

}  // namespace lineRules
