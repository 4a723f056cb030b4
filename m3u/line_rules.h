#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/code_page.h"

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
// Both '\' and '/' separate components, and so do their escapes %5C and %2F (any case) where a
// line is decoded; a trailing separator names the folder before it. A decoded NUL ends the name. A
// name that comes out empty, or longer than the name limit, names nothing: no file system holds a
// name of thousands of bytes.
// Where the playlist's code page is a double-byte one, a line that is not well-formed UTF-8 (up
// to its NUL, or a file URI's up to its '?' or '#') is cut as that code page reads it: walked
// from its start, a byte that is the second half of a character (isDoubleByte) separates nothing.
namespace lineRules {

constexpr std::size_t kNameLimit = 4096;

// The bytes past a line that entryOfLine may read, though they are no part of it.
constexpr std::size_t kLinePadding = 16;

// The entry name that the whole line "line" gives, or nothing. A name that had to be decoded is
// built in "storage", which the view then points into; otherwise the view points into "line".
// "leadBytes", where not nullptr, are those of the double-byte code page the playlist is in. The
// kLinePadding bytes after "line" must be readable, as they are where the reader holds its lines
// (its block holds 64 past the bytes read): short runs of a name are copied a block at a time.
std::optional<std::string_view> entryOfLine(std::string_view line, std::string& storage,
                                            std::size_t nameLimit = kNameLimit,
                                            const LeadByteTable* leadBytes = nullptr);

// As above, but a name that has to be decoded is built at "room", which has space for
// line.size() + kLinePadding bytes (no decoded name is longer than its line): so that a caller
// that keeps names together builds each where it keeps it, rather than copying it there.
std::optional<std::string_view> entryOfLine(std::string_view line, char* room,
                                            std::size_t nameLimit = kNameLimit,
                                            const LeadByteTable* leadBytes = nullptr);

// Whether "line" begins with "file:", in any case: a file URI. The four letters are compared at
// once: each of "file" and only it, or its capital, comes out as itself with the bit of 0x20 set.
inline bool beginsWithFile(std::string_view line) {
  if (line.size() < 5 || line[4] != ':') return false;
  std::uint32_t head;
  std::uint32_t file;
  std::memcpy(&head, line.data(), 4);
  std::memcpy(&file, "file", 4);
  return (head | 0x20202020) == file;
}

// The entry name of "line", which begins with "file:" (beginsWithFile), as entryOfLine gives it,
// for a caller that has asked that already: a name that has to be decoded is built at "room", as
// there. Empty where the line names nothing (no name is empty): a view comes back in two
// registers, where an optional one comes back in memory, written by two stores and read back by
// one load, which waits for them to land (measured on a playlist of file: URIs: 0.97 to 0.98 of
// the time in memory, 0.99 of the instructions).
std::string_view fileUriEntry(std::string_view line, char* room, std::size_t nameLimit = kNameLimit,
                              const LeadByteTable* leadBytes = nullptr);

namespace detail {
// The forms of fileUriEntry: the one every processor runs, with the search for the path's marks
// chosen for it (line_rules.cpp), and the one built for AVX-512 (line_rules_avx512.cpp), where it
// is built (M3U2PLP_AVX512), into which that search is inlined.
using FileUriRule = std::string_view (*)(std::string_view line, char* room, std::size_t nameLimit,
                                         const LeadByteTable* leadBytes);
std::string_view fileUriEntryOfAnyProcessor(std::string_view line, char* room,
                                            std::size_t nameLimit, const LeadByteTable* leadBytes);
std::string_view fileUriEntryInLanes(std::string_view line, char* room, std::size_t nameLimit,
                                     const LeadByteTable* leadBytes);

// Every form of fileUriEntry that this processor runs, the one every processor runs first and the
// best last: for the tests and the fuzzer, which hold each equal to the first.
const std::vector<FileUriRule>& fileUriRules();

constexpr bool isBlank(char c) { return c == ' ' || c == '\t'; }

constexpr bool isLetter(char c) {
  const char lower = static_cast<char>(c | 0x20);
  return lower >= 'a' && lower <= 'z';
}

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// What may follow the first letter of a URL's scheme.
constexpr bool isSchemeChar(char c) {
  return isLetter(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
}

// Whether "line", which begins with a letter and a scheme character, is a file URI or a URL
// ("hasSeparator": it holds a '\\' or '/').
bool isFileUriOrUrl(std::string_view line, bool hasSeparator);

// What plainNameStart asks of a byte, a bit for each question, looked up in a table, where the
// tests one after another took a quarter of the reader's instructions on a line of a path
// (measured: short ASCII names converted in memory in 0.97 of the instructions).
enum ByteKind : unsigned char {
  kLetterKind = 1,       // isLetter
  kSchemeCharKind = 2,   // isSchemeChar
  kBadLastByteKind = 4,  // a blank or a separator, which no line the marks decide ends with
};
struct ByteKinds {
  unsigned char of[256];
};
constexpr ByteKinds byteKinds() {
  ByteKinds kinds{};
  for (int c = 0; c < 256; ++c) {
    const char byte = static_cast<char>(c);
    kinds.of[c] = static_cast<unsigned char>(
        (isLetter(byte) ? kLetterKind : 0) | (isSchemeChar(byte) ? kSchemeCharKind : 0) |
        (isBlank(byte) || byte == '\\' || byte == '/' ? kBadLastByteKind : 0));
  }
  return kinds;
}
inline constexpr ByteKinds kByteKinds = byteKinds();
inline unsigned kindOf(char c) { return kByteKinds.of[static_cast<unsigned char>(c)]; }
}  // namespace detail

// Where the name of the nonempty line "line" begins, for a line whose last separator and special
// bytes (NUL, '%') a scan has found already, where these decide it: the name is then all of the
// line from there, unless it is longer than the name limit. Most lines need no more than that.
// Returns nullptr for the lines that need the whole rules (blanks at its end, a special byte, a
// trailing separator, a URL or file URI): entryOfLine decides those. The line must begin with
// neither a blank nor '#', as the caller has found already (measured: asking again was 2% of the
// instructions of converting a playlist of short paths, 5% of one of bare names).
inline const char* plainNameStart(std::string_view line, const char* lastSeparator, bool special) {
  const char* begin = line.data();
  const char* end = begin + line.size();
  // A line that ends with a separator ends with its last one.
  if (special || (detail::kindOf(end[-1]) & detail::kBadLastByteKind) != 0) return nullptr;
  // A file URI or URL begins with a scheme of two or more characters; a drive letter is a scheme
  // of one.
  if ((detail::kindOf(begin[0]) & detail::kLetterKind) != 0 && line.size() > 1 &&
      (detail::kindOf(begin[1]) & detail::kSchemeCharKind) != 0 &&
      detail::isFileUriOrUrl(line, lastSeparator != nullptr)) {
    return nullptr;
  }
  return lastSeparator != nullptr ? lastSeparator + 1 : begin;
}

// Where plainNameStart, asked of the line [begin, end) with no special byte, gives the start of its
// name, where it tells that without a call: most lines, for which it does not ask whether the line
// is a URL. Else nullptr, where plainNameStart may give nullptr or a start: the line is then left
// to it, or to the rules. Reads begin[1] of a line of one byte too: the byte after the line, which
// must be readable and is then its line end, no scheme character. The second byte is asked first,
// as a path that begins with a drive or a server tells there that it is not a URL ("C:\\",
// "\\\\"), and the length of the line need not be (measured from memory, the best of eight
// interleaved rounds on one core: ASCII names converted in 0.97 of the time, short bare names 0.92
// to 0.95, CR-only 1.0).
inline const char* quickNameStart(const char* begin, const char* end, const char* lastSeparator) {
  if ((detail::kindOf(end[-1]) & detail::kBadLastByteKind) != 0) return nullptr;
  if ((detail::kindOf(begin[1]) & detail::kSchemeCharKind) != 0 &&
      (detail::kindOf(begin[0]) & detail::kLetterKind) != 0 &&
      (lastSeparator != nullptr || beginsWithFile(std::string_view(begin, end - begin)))) {
    return nullptr;
  }
  return lastSeparator != nullptr ? lastSeparator + 1 : begin;
}

// Whether the line "line", which holds no NUL and neither begins nor ends with a blank, may be URI
// text, "lastSeparator" being its last separator or nullptr: false where it holds a byte that no
// URI holds, as such a line is a path taken as it stands, whatever its '%'s.
bool mayBeUriText(std::string_view line, const char* lastSeparator);

// A playlist line read a piece at a time, for a line too long to hold whole. Of the line it keeps
// only what can still become its entry name, whatever follows: what kind of line it can still be,
// the flags that tell whether it is URI text, and, for each way of cutting it into components (as
// it stands, and decoded, where escaped separators separate too, and under a double-byte code page
// as that reads it), the last whole component and the one still growing, each held up to the name
// limit. It holds a few times the name limit at most, however long the line.
//
// Fed a line's pieces in order, it gives the entry that entryOfLine gives on the whole line. It
// can also tell early that the start of the line decides it (a comment, a URL, a NUL, a '?' or
// '#' in a file URI): whatever follows then changes nothing.
class LongLine {
 public:
  // "leadBytes" as entryOfLine takes them; they must outlive this object.
  explicit LongLine(std::size_t nameLimit = kNameLimit, const LeadByteTable* leadBytes = nullptr);

  // Forgets the line read so far: what is fed next begins a new line.
  void clear();

  // Reads the next piece of the line, which holds no line end. Returns decided().
  bool feed(std::string_view piece);

  // Whether the line read so far decides the entry, whatever follows.
  bool decided() const { return kind_ == Kind::kDecided; }

  // Ends the line where it stands, unless it is decided already, and returns its entry name. The
  // view points into this object and stays valid until the next clear().
  std::optional<std::string_view> entry();

 private:
  enum class Kind {
    kBlanks,   // only spaces and tabs so far
    kScheme,   // a letter, then what may still be a URL's scheme: a file URI, a URL or a path
    kFileUri,  // after "file:"
    kPath,     // a path, or URI text
    kDecided,
  };

  // One component of the line as far as it has been read.
  struct Component {
    std::string text;      // up to the name limit
    bool tooLong = false;  // longer than the name limit
    bool cut = false;      // a decoded NUL, CR or LF ended it
    bool present = false;  // it holds a character, at least
  };

  // A line cut into components one way: its last whole component and the one still growing.
  class Components {
   public:
    explicit Components(std::size_t nameLimit) : nameLimit_(nameLimit) {}
    void clear();
    void add(char c);
    void addDecoded(char byte);  // a byte an escape stands for
    void cutName();              // the name ends here; the component goes on
    void separate();             // a separator: the growing component, if any, is whole
    std::optional<std::string_view> name() const;

   private:
    std::size_t nameLimit_;
    Component last_;
    Component growing_;
  };

  // Whether the bytes read so far are well-formed UTF-8, told a byte at a time.
  class Utf8SoFar {
   public:
    void take(char c);
    bool wellFormed() const { return !broken_ && remaining_ == 0; }

   private:
    bool broken_ = false;
    unsigned char remaining_ = 0;       // the bytes still to come of the character begun
    unsigned char low_ = 0, high_ = 0;  // the range of the next of them
  };

  void readInCodePage(char c);
  void separate(char c);
  void takeFirst(char c);
  void takeSchemeChar(char c);
  void takePathChar(char c);
  void takeBlanks();
  void takeEscape(char high, char low);
  void dropPercent();
  void decide(bool dropBlanks);

  std::size_t nameLimit_;
  Kind kind_ = Kind::kBlanks;
  // While the line may begin with a URL scheme: the characters read since the first that is no
  // blank, whether they begin "file:" so far, and how much of "://" follows the scheme.
  std::size_t head_ = 0;
  bool fileSoFar_ = true;
  int afterScheme_ = 0;  // 1 after ':', 2 after ":/"
  // What tells URI text: a character that no URI holds, a %XX, a '%' that starts none.
  bool nonUri_ = false;
  bool escaped_ = false;
  bool badPercent_ = false;
  // What the line ends in, whose meaning the rest decides: spaces and tabs (dropped if the line
  // ends after them; up to one more than the name limit is held), or a '%' and a hex digit after
  // it (an escape, if hex digits follow).
  std::string blanks_;
  char percent_[2] = {};
  std::size_t percentHeld_ = 0;
  Components asWritten_;  // cut at separators, taken as it stands
  Components decoded_;    // cut at separators written and escaped, escapes decoded
  // Under a double-byte code page: the line cut as that reads it (escapes decoded in a file URI,
  // as they stand in a path), for a line that turns out not to be UTF-8; whether it is so far;
  // the byte before, and whether that was the second half of a character.
  const LeadByteTable* leadBytes_;
  Components inCodePage_;
  Utf8SoFar utf8_;
  char previous_ = 0;
  bool secondHalf_ = false;
  std::optional<std::string_view> entry_;
};

}  // namespace lineRules
