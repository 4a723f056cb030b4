#include "m3u/line_rules.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

using Name = std::optional<std::string>;

// "padding": what the bytes after the line that the rules may read hold.
Name nameOf(std::string_view line, std::size_t nameLimit = lineRules::kNameLimit,
            const LeadByteTable* leadBytes = nullptr, char padding = '\xFF') {
  // The line is held with the bytes after it that the rules may read, and no more.
  const std::string held = std::string(line) + std::string(lineRules::kLinePadding, padding);
  std::string storage;
  const auto entry = lineRules::entryOfLine(std::string_view(held.data(), line.size()), storage,
                                            nameLimit, leadBytes);
  // A name built in a room of its own, which holds no more than the line and the padding past it
  // (the sanitizers tell a write past it), is the same name.
  const std::unique_ptr<char[]> room(new char[line.size() + lineRules::kLinePadding]);
  const auto inRoom = lineRules::entryOfLine(std::string_view(held.data(), line.size()), room.get(),
                                             nameLimit, leadBytes);
  EXPECT_EQ(inRoom, entry);
  if (lineRules::beginsWithFile(line)) {
    const std::string_view name = lineRules::fileUriEntry(
        std::string_view(held.data(), line.size()), room.get(), nameLimit, leadBytes);
    EXPECT_EQ(name.empty() ? std::nullopt : std::optional<std::string_view>(name), entry);
    // Every form of the rule that this processor runs names the same.
    for (const lineRules::detail::FileUriRule rule : lineRules::detail::fileUriRules()) {
      const std::string_view named =
          rule(std::string_view(held.data(), line.size()), room.get(), nameLimit, leadBytes);
      EXPECT_EQ(named.empty() ? std::nullopt : std::optional<std::string_view>(named), entry);
    }
  }
  return entry ? Name(std::string(*entry)) : std::nullopt;
}

// What a LongLine gives for "line", fed "piece" bytes at a time.
Name fedInPieces(std::string_view line, std::size_t piece, std::size_t nameLimit,
                 const LeadByteTable* leadBytes = nullptr) {
  lineRules::LongLine longLine(nameLimit, leadBytes);
  for (std::size_t at = 0; at < line.size(); at += piece) longLine.feed(line.substr(at, piece));
  const auto entry = longLine.entry();
  return entry ? Name(std::string(*entry)) : std::nullopt;
}

const struct {
  std::string line;
  Name name;
} kLines[] = {
    {"", std::nullopt},
    {" \t ", std::nullopt},
    {"D:\\Music\\Artist\\Title.mp3", "Title.mp3"},
    {"..\\song.mp3", "song.mp3"},
    {"\\\\server\\share\\x.mp3", "x.mp3"},
    {"Music/Album/x.mp3", "x.mp3"},
    {"song.mp3", "song.mp3"},
    // Blanks at both ends are dropped, inside they stay; a NUL ends the line.
    {"  a b.mp3 \t", "a b.mp3"},
    {"C:\\A\\ x.mp3", " x.mp3"},
    {"C:\\A \\", "A "},
    {std::string("a.mp3 \0x\\y", 10), "a.mp3"},
    {std::string(" \0a", 3), std::nullopt},
    // Comments, trailing separators, lines of separators.
    {"#EXTINF:1,x", std::nullopt},
    {"\t#x", std::nullopt},
    {"b#c", "b#c"},
    {"C:\\Music\\Album\\", "Album"},
    {"C:\\Music\\Album\\  ", "Album"},
    {"\\\\//\\", std::nullopt},
    // Drive letters are no scheme; URLs are streams.
    {"C:\\x.mp3", "x.mp3"},
    {"C:/y.mp3", "y.mp3"},
    {"C:z.mp3", "C:z.mp3"},
    {"http://radio.example/stream?id=1", std::nullopt},
    {"HTTPS://x", std::nullopt},
    {"a+b.c-d://x", std::nullopt},
    {"ab:/x.mp3", "x.mp3"},
    {"ab:x%20y", "ab:x y"},
    {"1ab://x", "x"},
    // A '%' in a path stays, unless the line is URI text.
    {"50%.mp3", "50%.mp3"},
    {"x y%20.mp3", "x y%20.mp3"},
    {"D:\\a%20b.mp3", "a%20b.mp3"},
    {"a%20b%zz.mp3", "a%20b%zz.mp3"},
    {"a%2", "a%2"},
    {"Album%20One/01%20Song.mp3", "01 Song.mp3"},
    {"a/b!$&'()*+,;=:@~_-.%41", "b!$&'()*+,;=:@~_-.A"},
    {"a%20b ", "a b"},
    {"x/a%00b", "a"},
    {"x/%00b", std::nullopt},
    {"x/a%0Db", "a"},
    // Escaped separators separate where a line is decoded, trailing ones included.
    {"Album%20One%2F01%20Song.mp3", "01 Song.mp3"},
    {"Side%5cA.mp3", "A.mp3"},
    {"a%2fb%2F", "b"},
    {"a%2F%2F/%5C", "a"},
    {"%2F", std::nullopt},
    {"a%00b%2Fc", "c"},
    {"%%2Fb", "%%2Fb"},
    {"a%252Fb", "a%2Fb"},
    {"D:\\a%2Fb.mp3", "a%2Fb.mp3"},
    {"x y/a%2Fb", "a%2Fb"},
    // file: URIs.
    {"file:///C:/My%20Music/a%20b.mp3", "a b.mp3"},
    {"FILE://nas/share/x.mp3", "x.mp3"},
    {"  file:/home/y.mp3", "y.mp3"},
    {"file:///home/u/%E6%98%A5.flac", "\xE6\x98\xA5.flac"},
    {"file:///a/b.mp3?x=1#t", "b.mp3"},
    {"file:///a/b.mp3 ?x", "b.mp3 "},
    {"file:///a/b.mp3 ", "b.mp3"},
    {"file:///d?/e", "d"},
    {"file:///a/b%23c%3f%2B+.mp3", "b#c?++.mp3"},
    {"file:///a/50%.mp3", "50%.mp3"},
    {"file:///a/x%2?y", "x%2"},
    {"file:///a b/c d", "c d"},
    {"file:///music/album/", "album"},
    {"file:///music/AC%2FDC%20Live.mp3", "DC Live.mp3"},
    {"file:///music/Side%5CA.mp3", "A.mp3"},
    {"file:///music/album%2f", "album"},
    {"file:///a/50%%2F.mp3", ".mp3"},
    {"file:///a/%00b", std::nullopt},
    {"file:///a/b%0Dc", "b"},
    {"file:///a/x%20y\t", "x y"},
    // Long names with escapes, after folders of many lengths.
    {"file:///" + std::string(20, 'd') + "/" + std::string(55, 'n') + "%41%42%43",
     std::string(55, 'n') + "ABC"},
    {"file:///d/" + std::string(56, 'n') + "%41%42%43", std::string(56, 'n') + "ABC"},
    {"file:///d%2F/%41" + std::string(60, 'n') + "%4", "A" + std::string(60, 'n') + "%4"},
    {"file://" + std::string(33, '/') + "a%25", "a%"},
    {"file:", std::nullopt},
    {"file:?x", std::nullopt},
    {"file", "file"},
    {"fileX:/a", "a"},
};

TEST(LineRulesTest, EntryOfLine) {
  for (const auto& row : kLines) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(nameOf(row.line), row.name);
    for (std::size_t piece : {1, 2, 3, 1000})
      EXPECT_EQ(fedInPieces(row.line, piece, 4096), row.name);
  }
}

// The path of a file URI is searched a lane at a time: its name, its end and its escapes are
// found wherever the lanes fall, in paths of every length around them.
TEST(LineRulesTest, FileUriPathsOfEveryLength) {
  for (std::size_t folder = 1; folder <= 150; ++folder) {
    const std::string path = "file:///" + std::string(folder, 'f') + "/";
    SCOPED_TRACE(folder);
    EXPECT_EQ(nameOf(path + "a%20b.mp3"), "a b.mp3");
    EXPECT_EQ(nameOf(path + "50%.mp3%4"), "50%.mp3%4");
    EXPECT_EQ(nameOf(path + "b%2Fc"), "c");
    EXPECT_EQ(nameOf(path + "b%00c"), "b");
    EXPECT_EQ(nameOf(path + "b.mp3 \t"), "b.mp3");
    EXPECT_EQ(nameOf(path + "b%20"), "b ");
    EXPECT_EQ(nameOf(path + "b/"), "b");
    EXPECT_EQ(nameOf(path), std::string(folder, 'f'));
    EXPECT_EQ(nameOf("file:///a%20b?" + std::string(folder, '/')), "a b");
    EXPECT_EQ(nameOf("file:///x/a%20b#" + std::string(folder, 'f')), "a b");
    EXPECT_EQ(nameOf("file:///" + std::string(folder, 'f') + "%20x"),
              std::string(folder, 'f') + " x");
    EXPECT_EQ(nameOf(path + "%41" + std::string(60, 'g'), 60), std::nullopt);
  }
}

// An escape cut by the end of the line starts none, whatever bytes follow the line in memory.
TEST(LineRulesTest, EscapeCutByTheLineEnd) {
  const struct {
    std::string line;
    std::string name;
  } kRows[] = {
      {"file:///x/ab%4", "ab%4"},
      {"file:///x/ab%", "ab%"},
      {"file:///x/a%20b%4", "a b%4"},
      {"file:///x/a%20b%", "a b%"},
      {"file:///" + std::string(60, 'f') + "/a%20b%4", "a b%4"},
      {"x/a%20b%4", "a%20b%4"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(nameOf(row.line, lineRules::kNameLimit, nullptr, '4'), row.name);
    EXPECT_EQ(nameOf(row.line), row.name);
  }
}

// A short name's escapes are decoded wherever they sit in it, in names of 1 to 64 bytes, the
// last byte a '%' or a digit among them, whether the line reaches 64 bytes before the name's end
// or not: escapes of bytes above 0x7F, whose low seven bits would be a separator or a digit, and
// '%'s that start no escape, among them two of those bytes.
TEST(LineRulesTest, EscapesAtEveryPlaceOfAShortName) {
  const struct {
    std::string escape;
    std::string decoded;
  } kEscapes[] = {
      {"%41", "A"},
      {"%7e", "~"},
      {"%C3%A9", "\xC3\xA9"},
      {"%AF", "\xAF"},
      {"%dc", "\xDC"},
      {"%80", "\x80"},
      {"%8A", "\x8A"},
      {"%", "%"},
      {"%4", "%4"},
      {"%4g", "%4g"},
      {"%g4", "%g4"},
      {"%%41", "%A"},
      {"%\xB1\xC1", "%\xB1\xC1"},
      {"%\xB1"
       "1",
       "%\xB1"
       "1"},
  };
  // Escapes that stand for a separator, which a name follows, or for a byte that ends it.
  const struct {
    std::string escape;
    bool separates;
  } kStops[] = {{"%2F", true},  {"%2f", true},  {"%5C", true}, {"%5c", true},
                {"%00", false}, {"%0A", false}, {"%0d", false}};
  for (const std::size_t folder : {1, 40, 70}) {
    const std::string path = "file:///" + std::string(folder, 'f') + "/";
    for (std::size_t size = 1; size <= 64; ++size) {
      for (std::size_t at = 0; at < size; ++at) {
        SCOPED_TRACE(std::to_string(folder) + " " + std::to_string(size) + " " +
                     std::to_string(at));
        const std::string before(at, 'g');
        for (const auto& row : kEscapes) {
          if (at + row.escape.size() > size) continue;
          const std::string after(size - at - row.escape.size(), 'h');
          EXPECT_EQ(nameOf(path + before + row.escape + after), before + row.decoded + after);
        }
        if (at + 6 <= size) {  // a second escape at the name's end
          const std::string after(size - at - 6, 'h');
          EXPECT_EQ(nameOf(path + before + "%41" + after + "%62"), before + "A" + after + "b");
        }
        for (const auto& row : kStops) {
          if (at + row.escape.size() > size || (at == 0 && !row.separates)) continue;
          const std::string after(size - at - row.escape.size(), 'h');
          const std::string name = path + before + row.escape + after;
          if (!row.separates) {
            EXPECT_EQ(nameOf(name), before);
          } else if (!after.empty()) {
            EXPECT_EQ(nameOf(name), after);
          } else {
            EXPECT_EQ(nameOf(name), at != 0 ? before : std::string(folder, 'f'));
          }
        }
      }
    }
  }
}

TEST(LineRulesTest, NameLimit) {
  EXPECT_EQ(nameOf("C:\\x\\abcd", 4), "abcd");
  EXPECT_EQ(nameOf("C:\\x\\abcde", 4), std::nullopt);
  EXPECT_EQ(nameOf("x/%41%42%43%44", 4), "ABCD");  // the decoded name counts
  EXPECT_EQ(nameOf("x/abcd%00efgh", 4), "abcd");
  EXPECT_EQ(nameOf("x y/%41%42%43%44", 4), std::nullopt);  // not URI text
}

// Under a double-byte code page (Shift-JIS's lead bytes, 81-9F and E0-FC), a line that is not UTF-8
// is cut as the code page reads it: the second byte of 表 (95 5C) separates nothing.
TEST(LineRulesTest, DoubleByteCodePage) {
  LeadByteTable shiftJis{};
  for (int lead = 0x81; lead <= 0xFC; ++lead) shiftJis[lead] = lead <= 0x9F || lead >= 0xE0;
  const struct {
    std::string line;
    Name name;
  } kRows[] = {
      {"D:\\Music\\\x95\x5C\x8E\xA6.mp3", "\x95\x5C\x8E\xA6.mp3"},  // 表示.mp3
      {"D:\\Music\\\x94\x5C\x97\xCD\\", "\x94\x5C\x97\xCD"},        // 能力\, a folder
      {"D:\\\x8F\x5C\\  ", "\x8F\x5C"},                             // 十\ and blanks
      {std::string("a\\\x8F\x5C\0\\b", 7), "\x8F\x5C"},
      // Walked from the start: the second 95 is the second half of a character, and the 5C
      // after it a separator. A lead byte before a byte below 0x40, or at the end, stands alone.
      {"\x95\x95\x5C.mp3", ".mp3"},
      {"a\\\x95/b", "b"},
      {"a\\\x95", "\x95"},
      // A UTF-8 line is cut byte by byte, though the 81 of \xC3\x81 (Á) is a lead byte; one
      // byte that is not UTF-8, at its end, makes the whole line the code page's.
      {"D:\\\xC3\x81\\x.mp3", "x.mp3"},
      {"D:\\\xC3\x81\\x.mp3\x95", "\xC3\x81\\x.mp3\x95"},
      {std::string("\xC3\x81\\b\0\x95", 6), "b"},  // after the NUL, nothing counts
      {"\xED\xA0\x81\\x", "\xED\xA0\x81\\x"},      // ED A0 81 would be a surrogate: no UTF-8
      // file: URIs: escapes decoded, and escaped separators separate; the path ends at '?'.
      {"file:///D:/\x95\x5C\x8E\xA6%20x.mp3", "\x95\x5C\x8E\xA6 x.mp3"},
      {"file:///D:/\x95\x5C%2F\x8E\xA6.mp3", "\x8E\xA6.mp3"},
      {"file:///D:/\x95%5C\x8E\xA6.mp3", "\x8E\xA6.mp3"},
      {"file:///a/\x95\\b?\x95\\c", "\x95\\b"},
      {"file:///a/\xC3\x81\\b?\x95", "b"},
      // Beyond ASCII a line is no URI text.
      {"a/\x95\x5C%20", "\x95\x5C%20"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(nameOf(row.line, lineRules::kNameLimit, &shiftJis), row.name);
    for (std::size_t piece : {1, 2, 3, 1000})
      EXPECT_EQ(fedInPieces(row.line, piece, 4096, &shiftJis), row.name);
  }
  EXPECT_EQ(nameOf("D:\\\x95\x5C.mp3"), ".mp3");  // with no code page of two bytes
}

// A line read a piece at a time, at a small name limit, names what the whole line names: its
// start, however long, shortened to what it can still give.
TEST(LineRulesTest, LongLinesFedInPieces) {
  constexpr std::size_t kLimit = 4;
  const struct {
    std::string start;
    std::string rest;
  } kRows[] = {
      {"abcdefghij", ""},
      {"abcdefghij", "/xy"},
      {"x/abcdefghij", "/"},
      {"x/abcd/", "  "},
      {"x/ab", "cd/  \t"},
      {"x/ab  ", "cd"},
      {"x/a            ", "b"},
      {"          ", "  "},
      {"          ", "#x"},
      {"          ", "x.mp3"},
      {"#abcdefghij", "/x.mp3"},
      // Long schemes: the start of a URL, a file URI or a path.
      {"filefilefile", "://x/y"},
      {"filefilefile", "/y"},
      {"filefilefile", ""},
      {"file", ":///a/b"},
      {"fi", "le:x"},
      {"          file", ":ab"},
      {"\t\t\tFILE", "://x/ab"},
      {"abcdefghij:", "//x/y"},
      {"abcdefghij:/", "/x/y"},
      {"abcdefghij:/", "x/y"},
      {"abcdefghij:", "x%20"},
      {"a:", "//x"},
      // URI text: what far back makes a line no URI text.
      {"x y/abcdefghij/", "c%20d"},
      {"x%/abcdefghij/", "c%20d"},
      {"x%20/abcdefghij/", "cd%"},
      {"x%20/abcdefghij/", "cd"},
      {"x%2", "0/cd"},
      {"x%", "20/cd"},
      {"x/ab%", "zz"},
      {"x/ab%4", "1"},
      {"x/ab%4", "g"},
      {"x/%41%41%41%41", ""},
      {"x/%41%41%41%41", "%41"},
      {"x/%41%41%41%41%41", "/"},
      {"x/a%00bcdefghij", "%20"},
      {"x/a%00bcdefghij", "/"},
      {std::string("x/ab\0cdefghij", 13), "/x"},
      // file: URIs.
      {"file:///abcdefghij/", "a%20b?abcdefghij"},
      {"file:///abcdefghij/x", "y #z"},
      {"file:///abcdefghij/x", "y "},
      {"file:///abcdefghij/x%2", "?"},
      {"file:///abcdefghij/%41%41%41%41", "%41"},
      {"file:///abcdefghij/ab%", "41"},
      {"file:///abcdefghij/ab\\cd", "\\"},
      {"file:///abcdefghij/ab%2", "Fcd"},
      {"file:///abcdefghij/ab%2F", "%2f"},
      {"x%2Fabcdefghij%2", "F"},
      {"x%2Fabcdefghij%5", "Cab"},
  };
  for (const auto& row : kRows) {
    const std::string line = row.start + row.rest;
    SCOPED_TRACE(line);
    const Name whole = nameOf(line, kLimit);
    lineRules::LongLine longLine(kLimit);
    longLine.feed(row.start);
    longLine.feed(row.rest);
    EXPECT_EQ(longLine.entry() ? Name(std::string(*longLine.entry())) : std::nullopt, whole);
    for (std::size_t piece : {1, 2, 3}) EXPECT_EQ(fedInPieces(line, piece, kLimit), whole);
  }
}

// Once the start decides the line, nothing that follows changes its entry.
TEST(LineRulesTest, DecidedEarly) {
  const struct {
    std::string start;
    Name name;
  } kRows[] = {
      {"  #x", std::nullopt}, {"http://", std::nullopt}, {std::string("a/b\0", 4), "b"},
      {"file:///a/b?", "b"},  {"file:///a/b #", "b "},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.start);
    lineRules::LongLine longLine;
    EXPECT_TRUE(longLine.feed(row.start));
    EXPECT_TRUE(longLine.feed("/c d%20"));
    EXPECT_EQ(longLine.entry() ? Name(std::string(*longLine.entry())) : std::nullopt, row.name);
    EXPECT_EQ(nameOf(row.start + "/c d%20"), row.name);
  }
  lineRules::LongLine undecided;
  EXPECT_FALSE(undecided.feed("file:///a/b"));
  EXPECT_FALSE(undecided.feed("x%20y /"));
}

}  // namespace
