// Feeds any bytes, as a playlist, through the reader and the writer in memory, and checks more
// than the absence of a crash:
// - the reader yields the same entry names whatever the size of its reads, and the same as a
//   plain line-by-line model of the playlist rules that holds the whole input at once (the first
//   byte of the input picks the size of the small reads and blocks, the second a small name
//   limit, so that long lines are read on a piece at a time, and whether lines that are not UTF-8
//   are read in a double-byte code page, with Shift-JIS's lead bytes);
// - a line fed to lineRules::LongLine a piece at a time names what entryOfLine names for the
//   whole line, and what the line's start names once the LongLine says it is decided;
// - every form of the scans gives what the plain twins give, from each of the first starts in
//   the input, and every form of the rule for file URIs what the one every processor runs gives;
// - the output is the header, then one whole entry line per entry name, ending in CR CR LF,
//   whose units give back the entry name's bytes (read as UTF-16 when the name is UTF-8), and
//   is the same written as the run writes it, told which names the reader found well-formed;
// - read as UTF-16LE (FF FE first), the names that the reader gives as their units, where it may,
//   are those it gives decoded, and those of the text decoded whole first, whatever the reads and
//   blocks; the scans of UTF-16 units give what their plain twins give.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "m3u/line_rules.h"
#include "m3u/m3u_reader.h"
#include "plp/plp_writer.h"
#include "testing/chunked_source.h"
#include "text/scan.h"
#include "text/utf16.h"
#include "text/utf8.h"

namespace {

class StringSink : public ByteSink {
 public:
  void write(const char* data, std::size_t size) override { bytes.append(data, size); }
  std::string bytes;
};

void check(bool ok) {
  if (!ok) std::abort();
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isAlnum(char c) { return isLetter(c) || (c >= '0' && c <= '9'); }

void appendUtf8(std::string& out, char32_t point);

// UTF-16 text, its byte-order mark included, as UTF-8.
std::string fromUtf16(const std::string& bytes, bool little) {
  std::vector<char16_t> units;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    units.push_back(static_cast<char16_t>(little ? a | b << 8 : a << 8 | b));
  }
  std::string text;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      appendUtf8(text, 0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00));
    } else {
      appendUtf8(text, u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
    }
  }
  return text;
}

// Shift-JIS's lead bytes: 81 to 9F and E0 to FC.
const LeadByteTable kShiftJis = [] {
  LeadByteTable table{};
  for (int c = 0x81; c <= 0xFC; ++c) table[c] = c <= 0x9F || c >= 0xE0;
  return table;
}();

// Whether "text" is well-formed UTF-8, byte by byte as Unicode's table of well-formed sequences
// gives it.
bool isUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    unsigned char low = 0x80, high = 0xBF;  // the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else if (c >= 0x80) {
      return false;
    }
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return false;
    }
    i += length;
  }
  return true;
}

// The components of "path" and the last that is not empty. Where "inCodePage", the path is read
// in Shift-JIS from its start: a lead byte and a byte of 0x40 or above after it are one
// character, whose second byte separates nothing.
std::string lastComponent(const std::string& path, bool inCodePage = false) {
  std::vector<std::string> components(1);
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (isSeparator(path[i])) {
      components.emplace_back();
      continue;
    }
    components.back() += path[i];
    if (inCodePage && kShiftJis[static_cast<unsigned char>(path[i])] && i + 1 < path.size() &&
        static_cast<unsigned char>(path[i + 1]) >= 0x40) {
      components.back() += path[++i];
    }
  }
  while (components.size() > 1 && components.back().empty()) components.pop_back();
  return components.back();
}

bool validEscape(const std::string& s, std::size_t i) {
  return i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0;
}

std::string decode(const std::string& raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '%' && validEscape(raw, i)) {
      const char c = static_cast<char>(hex(raw[i + 1]) * 16 + hex(raw[i + 2]));
      if (c == '\0' || c == '\r' || c == '\n') break;
      out += c;
      i += 2;
    } else {
      out += raw[i];
    }
  }
  return out;
}

// "raw" with each escaped separator (%2F, %5C, any case) written as '/'.
std::string withSeparatorsWritten(const std::string& raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const std::string next = raw.substr(i, 3);
    if (next == "%2F" || next == "%2f" || next == "%5C" || next == "%5c") {
      out += '/';
      i += 2;
    } else {
      out += raw[i];
    }
  }
  return out;
}

// The name one line gives, or "" for none; "leadBytes" whether a line that is not UTF-8 is read
// in Shift-JIS.
std::string modelName(std::string line, bool leadBytes) {
  line = line.substr(0, line.find('\0'));
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  line = line.substr(first, line.find_last_not_of(" \t") + 1 - first);
  if (line[0] == '#') return "";
  std::string lower = line.substr(0, 5);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "file:") {
    std::string path = line.substr(5);
    path = path.substr(0, path.find_first_of("?#"));
    return decode(lastComponent(withSeparatorsWritten(path), leadBytes && !isUtf8(path)));
  }
  std::size_t scheme = 0;
  while (scheme < line.size() && (isAlnum(line[scheme]) || std::strchr("+-.", line[scheme]))) {
    ++scheme;
  }
  if (scheme >= 2 && isLetter(line[0]) && line.compare(scheme, 3, "://") == 0) return "";
  bool uri = line.find('%') != std::string::npos;
  for (std::size_t i = 0; i < line.size() && uri; ++i) {
    const char c = line[i];
    if (c == '%') {
      uri = validEscape(line, i);
    } else {
      uri = isAlnum(c) || std::strchr("-._~!$&'()*+,;=:@/", c) != nullptr;
    }
  }
  return uri ? decode(lastComponent(withSeparatorsWritten(line)))
             : lastComponent(line, leadBytes && !isUtf8(line));
}

// The playlist rules, applied the plain way.
std::vector<std::string> modelEntries(std::string text, std::size_t nameLimit, bool leadBytes) {
  if (text.compare(0, 2, "\xFF\xFE") == 0)
    text = fromUtf16(text, true);
  else if (text.compare(0, 2, "\xFE\xFF") == 0)
    text = fromUtf16(text, false);
  text = text.substr(0, text.find('\x1A'));
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  std::vector<std::string> entries;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string name = modelName(text.substr(start, end - start), leadBytes);
    if (!name.empty() && name.size() <= nameLimit) entries.push_back(name);
    start = end + 1;
  }
  return entries;
}

std::optional<std::string> owned(std::optional<std::string_view> name) {
  return name ? std::optional<std::string>(std::string(*name)) : std::nullopt;
}

// Every form of the rule for file URIs names what the first, the one every processor runs,
// names for "line", if it is one; the bytes after it are readable, as the reader's are.
void checkFileUriRules(std::string_view line, std::size_t nameLimit,
                       const LeadByteTable* leadBytes) {
  while (!line.empty() && (line[0] == ' ' || line[0] == '\t')) line.remove_prefix(1);
  if (!lineRules::beginsWithFile(line)) return;
  const auto& rules = lineRules::detail::fileUriRules();
  std::string room(line.size() + lineRules::kLinePadding, '\0');
  const std::string first(rules.front()(line, room.data(), nameLimit, leadBytes));
  for (const lineRules::detail::FileUriRule rule : rules) {
    std::string otherRoom(line.size() + lineRules::kLinePadding, '\0');
    check(rule(line, otherRoom.data(), nameLimit, leadBytes) == first);
  }
}

// Each line of "text" fed to a LongLine "piece" bytes at a time.
void checkLongLines(const std::string& playlist, std::size_t piece, std::size_t nameLimit,
                    const LeadByteTable* leadBytes) {
  // The text is held with the bytes after it that the rules may read.
  const std::string held = playlist + std::string(lineRules::kLinePadding, '\xFF');
  const std::string_view text(held.data(), playlist.size());
  lineRules::LongLine longLine(nameLimit, leadBytes);
  std::string storage;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + start, end - start);
    longLine.clear();
    std::optional<std::string> decided;
    for (std::size_t at = 0; at < line.size(); at += piece) {
      const bool wasDecided = longLine.decided();
      if (longLine.feed(line.substr(at, piece)) && !wasDecided) {
        const std::size_t fed = std::min(line.size(), at + piece);
        decided = owned(lineRules::entryOfLine(line.substr(0, fed), storage, nameLimit, leadBytes));
        check(owned(longLine.entry()) == decided);
      }
    }
    const auto whole = owned(lineRules::entryOfLine(line, storage, nameLimit, leadBytes));
    check(owned(longLine.entry()) == whole);
    checkFileUriRules(line, nameLimit, leadBytes);
    start = end + 1;
  }
}

void appendUtf8(std::string& out, char32_t point) {
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | (point >> 6));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    out += static_cast<char>(0xE0 | (point >> 12));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (point >> 18));
    out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
}

// Whether "units" stand for the entry name: as UTF-16 if the name is UTF-8, else as its bytes
// read in Windows-1252.
bool unitsGiveName(const std::vector<char16_t>& units, const std::string& name) {
  std::string wide(2 * name.size(), '\0');
  wide.resize(static_cast<std::size_t>(decodeWindows1252(name, &wide[0]) - wide.data()));
  std::vector<char16_t> legacy;
  for (std::size_t i = 0; i < wide.size(); i += 2) {
    legacy.push_back(static_cast<char16_t>(static_cast<unsigned char>(wide[i]) |
                                           static_cast<unsigned char>(wide[i + 1]) << 8));
  }
  if (units == legacy) return true;
  std::string utf8;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t point = units[i];
    if (point >= 0xD800 && point <= 0xDBFF && i + 1 < units.size()) {
      point = 0x10000 + ((point - 0xD800) << 10) + (units[++i] - 0xDC00);
    }
    appendUtf8(utf8, point);
  }
  return utf8 == name;
}

void checkOutput(const std::string& out, const std::vector<std::string>& entries) {
  const std::string header = "PLP PLAYLIST\r\nVERSION 1.20\r\n\r\n";
  const std::string prefix = "HDD, System\\Music\\";
  check(out.size() % 2 == 0);
  std::vector<char16_t> units;
  for (std::size_t i = 0; i < out.size(); i += 2) {
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(out[i]) |
                                          (static_cast<unsigned char>(out[i + 1]) << 8)));
  }
  const auto matches = [&units](std::size_t at, const std::string& text) {
    if (units.size() - at < text.size()) return false;
    for (std::size_t k = 0; k < text.size(); ++k) {
      if (units[at + k] != static_cast<unsigned char>(text[k])) return false;
    }
    return true;
  };
  check(matches(0, header));
  std::size_t at = header.size();
  for (const std::string& name : entries) {
    check(matches(at, prefix));
    at += prefix.size();
    // A name never holds LF, so the first LF ends its line.
    const auto lf = std::find(units.begin() + static_cast<std::ptrdiff_t>(at), units.end(), '\n');
    check(lf != units.end());
    const std::size_t end = static_cast<std::size_t>(lf - units.begin());
    check(end - at >= 2 && units[end - 1] == '\r' && units[end - 2] == '\r');
    check(unitsGiveName(std::vector<char16_t>(units.begin() + static_cast<std::ptrdiff_t>(at),
                                              units.begin() + static_cast<std::ptrdiff_t>(end - 2)),
                        name));
    at = end + 1;
  }
  check(at == units.size());
}

// The names that the reader gives of "bytes", in UTF-8, taken "room" at a time, with names in
// UTF-16 allowed ("direct") or not: those given as UTF-16LE units, each checked to be what
// namesInUtf16 says (whole units, every surrogate paired, no longer than the limit in UTF-8),
// converted.
std::vector<std::string> namesOfUtf16(const std::string& bytes, bool direct, std::size_t chunk,
                                      std::size_t block, std::size_t nameLimit,
                                      const LeadByteTable* leadBytes, std::size_t room) {
  ChunkedSource source(bytes, chunk);
  M3uReader reader(source, block, nameLimit, leadBytes);
  if (direct) reader.allowUtf16NamesOfAnyText();
  std::vector<std::string> names;
  std::string_view batch[4];
  while (const std::size_t count = reader.nextEntries(batch, room)) {
    check(direct || !reader.namesInUtf16());
    for (std::size_t i = 0; i < count; ++i) {
      if (!reader.namesInUtf16()) {
        names.emplace_back(batch[i]);
        continue;
      }
      check(batch[i].size() % 2 == 0);
      std::vector<char> text(3 * batch[i].size() / 2 + utf16::kOverwrite);
      const utf16::Converted run =
          utf16::plain::toUtf8(batch[i].data(), batch[i].size() / 2, true, text.data());
      check(run.units == batch[i].size() / 2);
      const auto size = static_cast<std::size_t>(run.end - text.data());
      check(size != 0 && size <= nameLimit);
      names.emplace_back(text.data(), size);
    }
  }
  return names;
}

// The output of the run's loop on "bytes", names in UTF-16 allowed ("direct") or not, written in
// blocks of "block" bytes.
std::string outputOfUtf16(const std::string& bytes, bool direct, std::size_t chunk,
                          std::size_t block, std::size_t nameLimit, const LeadByteTable* leadBytes,
                          std::size_t room) {
  ChunkedSource source(bytes, chunk);
  M3uReader reader(source, block, nameLimit, leadBytes);
  if (direct) reader.allowUtf16NamesOfAnyText();
  StringSink sink;
  PlpWriter writer(sink, block);
  writer.writeHeader();
  std::string_view names[4];
  while (const std::size_t count = reader.nextEntries(names, room)) {
    if (reader.namesInUtf16()) {
      writer.writeUtf16Entries(names, count);
    } else {
      writer.writeEntries(names, count, reader.namesWellFormed());
    }
  }
  writer.finish();
  return sink.bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // Small reads and small blocks, so that lines straddle reads and outgrow blocks, and a small
  // name limit, so that long lines are shortened.
  const std::size_t chunk = 1 + data[0] % 64;
  const std::size_t block = 16 + data[0] % 7;
  const std::size_t nameLimit = 1 + data[1] % 24;
  const bool inCodePage = data[1] >= 0x80;
  const LeadByteTable* leadBytes = inCodePage ? &kShiftJis : nullptr;
  const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);

  check(modelEntries(text, lineRules::kNameLimit, inCodePage) ==
        entryNamesOf(text, text.size() + 1, text.size() + 16, lineRules::kNameLimit, leadBytes));
  const std::vector<std::string> entries = modelEntries(text, nameLimit, inCodePage);
  check(entries == entryNamesOf(text, chunk, block, nameLimit, leadBytes));
  checkLongLines(text, 1 + data[1] % 5, nameLimit, leadBytes);
  for (const std::string& name : entries) {
    check(!name.empty() && name.find_first_of(std::string("\r\n\0", 3)) == std::string::npos);
  }

  // Each vector form of the scans against the plain one (the first form).
  static const std::vector<const scan::Implementation*> vectorScans(
      scan::implementations().begin() + 1, scan::implementations().end());
  const char* begin = text.data();
  const char* const textEnd = begin + text.size();
  std::string wide(2 * text.size(), '\0');
  std::string plainWide(2 * text.size(), '\0');
  for (const char* from = begin; from <= textEnd && from < begin + 48; ++from) {
    // The first start is checked over all of the text, each later one over a window of it: every
    // byte and every alignment are seen, at a cost that grows with the input, not its square.
    const char* const end =
        from == begin ? textEnd : from + std::min<std::ptrdiff_t>(256, textEnd - from);
    const auto window = static_cast<std::size_t>(end - from);
    for (const scan::Implementation* form : vectorScans) {
      check(form->findLineEnd(from, end) == scan::plain::findLineEnd(from, end));
      check(form->skipBlanks(from, end) == scan::plain::skipBlanks(from, end));
      check(form->trimBlanks(from, end) == scan::plain::trimBlanks(from, end));
      check(form->lastSeparatorWithin(from, end) == scan::plain::lastSeparator(from, end));
      const scan::ComponentMarks marks = form->lastComponentMarks(from, end);
      const scan::ComponentMarks plainMarks = scan::plain::lastComponentMarks(from, end);
      check(marks.start == plainMarks.start && marks.percents == plainMarks.percents);
      const scan::PathMarks path = form->pathMarks(from, end);
      const scan::PathMarks plainPath = scan::plain::pathMarks(from, end);
      check(path.end == plainPath.end && path.last.start == plainPath.last.start &&
            path.last.percents == plainPath.last.percents);
      check(form->isAscii(from, end) == scan::plain::isAscii(from, end));
      check(form->widen(wide.data(), from, end) - wide.data() ==
            scan::plain::widen(plainWide.data(), from, end) - plainWide.data());
      check(wide == plainWide);
      // widenIfAscii may write where it gives nullptr: what it wrote is compared otherwise.
      std::string ifAscii(2 * window, '\0');
      std::string plainIfAscii = ifAscii;
      char* const wrote = form->widenIfAscii(ifAscii.data(), from, end);
      char* const plainWrote = scan::plain::widenIfAscii(plainIfAscii.data(), from, end);
      check((wrote == nullptr) == (plainWrote == nullptr));
      check(wrote == nullptr || (wrote - ifAscii.data() == plainWrote - plainIfAscii.data() &&
                                 ifAscii == plainIfAscii));
      // copyToPercent and widenAscii may write past what they give: only that is compared.
      std::string copied(window, '\0');
      std::string plainCopied = copied;
      const std::size_t run = form->copyToPercent(copied.data(), from, end);
      check(run == scan::plain::copyToPercent(plainCopied.data(), from, end));
      check(copied.compare(0, run, plainCopied, 0, run) == 0);
      std::string units(2 * window, '\0');
      std::string plainUnits = units;
      const std::size_t ascii = form->widenAscii(units.data(), from, end);
      check(ascii == scan::plain::widenAscii(plainUnits.data(), from, end));
      check(units.compare(0, 2 * ascii, plainUnits, 0, 2 * ascii) == 0);
      for (bool little : {true, false}) {
        std::string narrow(window, '\0');
        std::string plainNarrow = narrow;
        const std::size_t units = static_cast<std::size_t>(end - from) / 2;
        check(form->narrowAscii(from, units, little, &narrow[0]) ==
              scan::plain::narrowAscii(from, units, little, &plainNarrow[0]));
        check(narrow == plainNarrow);
      }
    }
    // The codecs load their bytes unaligned: a few starts give their runs every length of tail.
    if (from >= begin + 16) continue;
    // UTF-8 may be written a little past its units; only those are compared.
    std::string plainUtf16(2 * window, '\0');
    const char* plainEnd = utf8::plain::toUtf16(&plainUtf16[0], from, end);
    static const std::vector<scan::Utf8ToUtf16> utf8Forms = [] {
      std::vector<scan::Utf8ToUtf16> forms = {utf8::toUtf16};
      for (const scan::Implementation* form : vectorScans) forms.push_back(form->utf8ToUtf16);
      return forms;
    }();
    for (const scan::Utf8ToUtf16 form : utf8Forms) {
      std::string utf16(2 * window + utf8::kToUtf16Slack, '\0');
      const char* formEnd = form(&utf16[0], from, end);
      check((formEnd == nullptr) == (plainEnd == nullptr));
      if (plainEnd == nullptr) continue;
      const auto size = static_cast<std::size_t>(plainEnd - plainUtf16.data());
      check(static_cast<std::size_t>(formEnd - utf16.data()) == size &&
            utf16.compare(0, size, plainUtf16, 0, size) == 0);
    }
    // The forms for well-formed texts, on the texts that are.
    static const std::vector<scan::Utf8ToUtf16> wellFormedForms = [] {
      std::vector<scan::Utf8ToUtf16> forms = {utf8::toUtf16WellFormed,
                                              utf8::detail::toUtf16ShortWellFormed};
      for (const scan::Implementation* form : vectorScans) {
        if (form->utf8ToUtf16ShortWellFormed) forms.push_back(form->utf8ToUtf16ShortWellFormed);
      }
      return forms;
    }();
    const std::ptrdiff_t length = end - from;
    for (std::size_t k = 0; plainEnd != nullptr && k < wellFormedForms.size(); ++k) {
      // Past the first two, the forms are those of texts of 16 to 64 bytes.
      if (k >= 2 && (length < utf8::kShortVectorFrom || length > utf8::kShortVectorTo)) break;
      std::string utf16(2 * window + utf8::kToUtf16Slack, '\0');
      const char* formEnd = wellFormedForms[k](&utf16[0], from, end);
      const auto size = static_cast<std::size_t>(plainEnd - plainUtf16.data());
      check(formEnd != nullptr && static_cast<std::size_t>(formEnd - utf16.data()) == size &&
            utf16.compare(0, size, plainUtf16, 0, size) == 0);
    }
    for (const scan::Implementation* scans : vectorScans) {
      const CodePageDecoder form = scans->decodeWindows1252;
      std::string units(2 * window, '\0');
      std::string plainUnits = units;
      const std::string_view name(from, static_cast<std::size_t>(end - from));
      check(form(name, &units[0]) - units.data() ==
            codePage::plain::decodeWindows1252(name, &plainUnits[0]) - plainUnits.data());
      check(units == plainUnits);
    }
    for (bool little : {true, false}) {
      const std::size_t units = static_cast<std::size_t>(end - from) / 2;
      // UTF-16 into UTF-8: only what a form gives is compared.
      std::vector<char> plainUtf8(3 * units + utf16::kOverwrite);
      const utf16::Converted plainRun = utf16::plain::toUtf8(from, units, little, plainUtf8.data());
      for (const scan::Implementation* scans : vectorScans) {
        const scan::Utf16ToUtf8 form = scans->utf16ToUtf8;
        std::vector<char> utf8(3 * units + utf16::kOverwrite);
        const utf16::Converted run = form(from, units, little, utf8.data());
        check(run.units == plainRun.units &&
              run.end - utf8.data() == plainRun.end - plainUtf8.data() &&
              std::equal(utf8.data(), run.end, plainUtf8.data()));
      }
    }
  }

  // The byte before the text, and the rest of its last word, are read but not marked; the bytes
  // before those, which lastSeparator may read, are separators.
  const std::string padded = std::string(63, '/') + std::string(1, data[0] % 2 == 0 ? '\r' : 'x') +
                             text + std::string(64, '\n');
  const char* base = padded.data() + 64;
  for (std::size_t from = 0; from <= text.size() && from < 48; ++from) {
    const std::size_t to = std::min(text.size(), from + 150);
    std::vector<std::uint32_t> plainEnds(to - from + scan::kEndsOverwrite);
    const scan::Marked plainMarked = scan::plain::markLines(base, from, to, plainEnds.data());
    // The last separator before each end, as the plain search finds it, kept as the end grows
    // rather than sought anew: the forms are what is checked, and this keeps the check fast.
    std::vector<const char*> plainLast(to - from + 1);
    for (std::size_t end = from; end <= to; ++end) {
      plainLast[end - from] = end == from ? nullptr
                              : base[end - 1] == '\\' || base[end - 1] == '/'
                                  ? base + end - 1
                                  : plainLast[end - from - 1];
    }
    check(plainLast.back() == scan::plain::lastSeparator(base + from, base + to));
    for (const scan::Implementation* form : vectorScans) {
      std::vector<std::uint32_t> ends(to - from + scan::kEndsOverwrite);
      const scan::Marked marked = form->markLines(base, from, to, ends.data());
      check(marked.ends == plainMarked.ends && marked.special == plainMarked.special &&
            marked.endOfText == plainMarked.endOfText &&
            std::equal(ends.begin(), ends.begin() + marked.ends, plainEnds.begin()));
      for (std::size_t end = from; end <= to; ++end) {
        check(form->lastSeparator(base + from, base + end) == plainLast[end - from]);
        if (end - from <= 64) {
          check(form->lastSeparatorShort(base + from, base + end) == plainLast[end - from]);
        }
      }
    }
  }

  // The entries written one at a time and in batches of a few, by turns.
  StringSink sink;
  PlpWriter writer(sink, block);
  writer.writeHeader();
  const std::vector<std::string_view> views(entries.begin(), entries.end());
  const std::size_t batch = 1 + data[0] % 5;
  for (std::size_t i = 0; i < views.size();) {
    const std::size_t count = std::min(batch, views.size() - i);
    if (i / batch % 2 == 0) {
      for (std::size_t k = 0; k < count; ++k) writer.writeEntry(views[i + k]);
    } else {
      writer.writeEntries(views.data() + i, count);
    }
    i += count;
  }
  writer.finish();
  checkOutput(sink.bytes, entries);

  // Pieces of the text as names, of 0 to 71 bytes, as one batch into a block of the usual size,
  // which the writer's batch loop for this processor takes (lines of up to 64 bytes in one lane
  // with AVX-512), write what they write one at a time; those said to be well-formed too, where
  // every piece is, and their UTF-16 units written as they stand, in blocks of the run's size.
  std::vector<std::string_view> pieces;
  std::vector<std::string> piecesInUtf16;
  bool piecesWellFormed = true;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t n =
        std::min<std::size_t>(static_cast<unsigned char>(text[at]) % 72, text.size() - at);
    pieces.emplace_back(text.data() + at, n);
    std::string units(2 * n, '\0');
    const char* unitsEnd =
        utf8::plain::toUtf16(units.data(), text.data() + at, text.data() + at + n);
    piecesWellFormed = piecesWellFormed && unitsEnd != nullptr;
    if (piecesWellFormed) {
      units.resize(static_cast<std::size_t>(unitsEnd - units.data()));
      piecesInUtf16.push_back(std::move(units));
    }
    at += n + 1;
  }
  const auto piecesWritten = [&pieces](bool asBatch, bool wellFormed) {
    StringSink out;
    PlpWriter piecesWriter(out);
    piecesWriter.writeHeader();
    if (asBatch) {
      piecesWriter.writeEntries(pieces.data(), pieces.size(), wellFormed);
    } else {
      for (const std::string_view piece : pieces) piecesWriter.writeEntry(piece);
    }
    piecesWriter.finish();
    return out.bytes;
  };
  const std::string piecesOneAtATime = piecesWritten(false, false);
  check(piecesWritten(true, false) == piecesOneAtATime);
  if (piecesWellFormed) {
    check(piecesWritten(true, true) == piecesOneAtATime);
    const std::vector<std::string_view> units(piecesInUtf16.begin(), piecesInUtf16.end());
    StringSink unitsSink;
    PlpWriter unitsWriter(unitsSink, block);
    unitsWriter.writeHeader();
    unitsWriter.writeUtf16Entries(units.data(), units.size());
    unitsWriter.finish();
    check(unitsSink.bytes == piecesOneAtATime);
  }

  // The loop of the run, which tells the writer what the reader says of its names, writes the
  // same: a name said to be well-formed is one.
  ChunkedSource source(text, chunk);
  M3uReader reader(source, block, nameLimit, leadBytes);
  reader.allowUtf16Names();
  StringSink runSink;
  PlpWriter runWriter(runSink, block);
  runWriter.writeHeader();
  std::string_view names[4];
  while (const std::size_t count = reader.nextEntries(names, 1 + data[1] % 4)) {
    if (reader.namesInUtf16()) {
      runWriter.writeUtf16Entries(names, count);
    } else {
      runWriter.writeEntries(names, count, reader.namesWellFormed());
    }
  }
  runWriter.finish();
  check(runSink.bytes == sink.bytes);

  // The input as UTF-16LE (FF FE first): the names that the reader gives as their units, where it
  // may, are those it gives decoded, in the same order, wherever the reads and blocks cut them.
  const std::string units = "\xFF\xFE" + text;
  const std::vector<std::string> decoded =
      namesOfUtf16(units, false, units.size(), units.size() + 16, nameLimit, leadBytes, 4);
  check(namesOfUtf16(units, true, chunk, block, nameLimit, leadBytes, 1 + data[1] % 4) == decoded);
  check(namesOfUtf16(units, true, units.size(), units.size() + 16, nameLimit, leadBytes, 4) ==
        decoded);
  // Both are the names of the text decoded whole first, the plain way; and so are those read as
  // units in small reads into blocks that hold lines of a few dozen units, so that the lines that
  // the marks decide straddle reads and blocks too (in blocks of 16 to 22 bytes, a line of more
  // than a few units is a long line).
  check(decoded == modelEntries(units, nameLimit, inCodePage));
  const std::size_t unitsBlock = 64 + data[size - 1] % 200;
  check(namesOfUtf16(units, true, chunk, unitsBlock, nameLimit, leadBytes, 1 + data[1] % 4) ==
        decoded);
  // And the output written through the run's loop is the same, byte for byte.
  check(outputOfUtf16(units, true, chunk, block, nameLimit, leadBytes, 1 + data[1] % 4) ==
        outputOfUtf16(units, false, units.size(), units.size() + 16, nameLimit, leadBytes, 4));

  // The scans of UTF-16 units, from the first starts, against the plain twins.
  const std::string unitsPadded =
      std::string(data[0] % 2 == 0 ? "\r" : "x") + '\0' + text + std::string(64, '\n');
  const char* const unitsBase = unitsPadded.data() + 2;
  for (std::size_t from = 0; from + 1 < text.size() && from < 48; from += 2) {
    const std::size_t to = from + std::min<std::size_t>(300, (text.size() - from) / 2 * 2);
    std::vector<std::uint32_t> plainEnds((to - from) / 2 + scan::kEndsOverwrite);
    std::vector<std::uint32_t> plainSpecials((to - from) / 2 + scan::kEndsOverwrite);
    const scan::Marked16 plainMarked =
        scan::plain::markLines16(unitsBase, from, to, plainEnds.data(), plainSpecials.data());
    const char* const begin = unitsBase + from;
    for (const scan::Implementation* form : vectorScans) {
      std::vector<std::uint32_t> ends((to - from) / 2 + scan::kEndsOverwrite);
      std::vector<std::uint32_t> specials((to - from) / 2 + scan::kEndsOverwrite);
      const scan::Marked16 marked =
          form->markLines16(unitsBase, from, to, ends.data(), specials.data());
      check(
          marked.ends == plainMarked.ends && marked.specials == plainMarked.specials &&
          marked.endOfText == plainMarked.endOfText &&
          std::equal(ends.begin(), ends.begin() + marked.ends, plainEnds.begin()) &&
          std::equal(specials.begin(), specials.begin() + marked.specials, plainSpecials.begin()));
      for (std::size_t end = from; end <= to; end += 2) {
        const char* const last = unitsBase + end;
        check(form->lastSeparator16(begin, last) == scan::plain::lastSeparator16(begin, last));
        check(form->utf8Size16(begin, last) == scan::plain::utf8Size16(begin, last));
        check(form->specials16(begin, last) == scan::plain::specials16(begin, last));
        check(form->pairedSurrogates16(begin, last) ==
              scan::plain::pairedSurrogates16(begin, last));
      }
    }
  }
  return 0;
}
