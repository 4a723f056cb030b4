#include "m3u/m3u_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/chunked_source.h"
#include "testing/utf16_bytes.h"
#include "text/utf16.h"
#include "text/utf8.h"

namespace {

using Names = std::vector<std::string>;

struct Case {
  const char* what;
  std::string playlist;
  Names entries;
};

// A playlist in UTF-16 of the given byte order, its byte-order mark first.
std::string utf16(std::u16string_view text, bool littleEndian = true) {
  return (littleEndian ? "\xFF\xFE" : "\xFE\xFF") + utf16Bytes(text, littleEndian);
}

const Case kCases[] = {
    {"empty input", "", {}},
    {"path to its file name", "D:\\Music\\Artist\\Title.mp3\n", {"Title.mp3"}},
    {"no final LF", "a.mp3\nb.mp3", {"a.mp3", "b.mp3"}},
    // Line ends: LF, CR LF and a lone CR each end a line.
    {"CR LF is one line end", "a.mp3\r\nb.mp3\r\n", {"a.mp3", "b.mp3"}},
    {"a lone CR ends a line", "a\rb.mp3\n", {"a", "b.mp3"}},
    {"CR CR LF", "a.mp3\r\r\n", {"a.mp3"}},
    {"CR before the end of input", "a.mp3\r", {"a.mp3"}},
    {"CR-only export", "#EXTM3U\r#EXTINF:1,x\rC:\\a.mp3\r/m/b.mp3", {"a.mp3", "b.mp3"}},
    // Comments and blanks, judged once spaces and tabs at both ends are dropped.
    {"comments yield nothing", "#EXTM3U\n#EXTINF:1,x\nC:\\a.mp3\n", {"a.mp3"}},
    {"indented comments", "\t\t#EXTINF:-1,Artist - Title\n  #x\nb#c\n", {"b#c"}},
    {"blank lines are skipped", "a.mp3\n\n \t\r\n\r\r\nb.mp3\n", {"a.mp3", "b.mp3"}},
    {"spaces at both ends are dropped", "  a b.mp3 \t\n", {"a b.mp3"}},
    {"spaces inside stay", "C:\\A\\ x.mp3\nC:\\A \\\n", {" x.mp3", "A "}},
    {"0x1A ends the input",
     "a.mp3\nb.m\x1A"
     "c.mp3\n",
     {"a.mp3", "b.m"}},
    {"0x1A at the start",
     "\x1A"
     "a.mp3\n",
     {}},
    {"0x1A past the first marked stretch, a line end after it",
     "a.mp3\n" + std::string(3000, 'x') + "\n" + std::string(3000, 'y') +
         "\nb.mp3\r\nc\x1A"
         "d\n",
     {"a.mp3", std::string(3000, 'x'), std::string(3000, 'y'), "b.mp3", "c"}},
    {"NUL cuts its line", std::string("a.mp3 \0x\\y\nb.mp3\n", 16), {"a.mp3", "b.mp3"}},
    {"a line starting with NUL is blank", std::string("\0a\nb.mp3\n", 9), {"b.mp3"}},
    // Paths.
    {"both separators", "Music/Album/x.mp3\nC:\\Music/y.mp3\n", {"x.mp3", "y.mp3"}},
    {"relative path", "..\\song.mp3\n", {"song.mp3"}},
    {"UNC path", "\\\\server\\share\\x.mp3\n", {"x.mp3"}},
    {"drive letters are no scheme",
     "C:\\x.mp3\nC:/y.mp3\nC:z.mp3\n",
     {"x.mp3", "y.mp3", "C:z.mp3"}},
    {"trailing separator names the folder", "C:\\Music\\Album\\\n", {"Album"}},
    {"trailing separator before blanks", "C:\\Music\\Album\\  \r\n", {"Album"}},
    {"separators only", "\\\\//\\\nb.mp3\n", {"b.mp3"}},
    {"a % in a path stays",
     "50%.mp3\nx y%20.mp3\nD:\\a%20b.mp3\na%20b%zz.mp3\na%2\n",
     {"50%.mp3", "x y%20.mp3", "a%20b.mp3", "a%20b%zz.mp3", "a%2"}},
    {"a % in a line that is no URI text",
     " C:\\a%20\\50% b.mp3\t\nx/%41 y\na/%41\\b%42\n",
     {"50% b.mp3", "%41 y", "b%42"}},
    {"blanks at the ends of lines",
     " \t a/b.mp3 \t\r\n \t#c.mp3\n \t \nd.mp3\t\n  e%20f.mp3 \n",
     {"b.mp3", "d.mp3", "e f.mp3"}},
    // file: URIs and relative URI text are decoded.
    {"file URI", "file:///C:/My%20Music/a%20b.mp3\n", {"a b.mp3"}},
    {"file URI with a host, any case",
     "FILE://nas/share/x.mp3\nFile:/home/y.mp3\n",
     {"x.mp3", "y.mp3"}},
    {"file URI of UTF-8", "file:///home/u/%E6%98%A5.flac\n", {"\xE6\x98\xA5.flac"}},
    {"file URI query and fragment",
     "file:///a/b.mp3?x=1#t\nfile:///a/c.mp3#t\nfile:///d?/e\n",
     {"b.mp3", "c.mp3", "d"}},
    {"file URI escapes of any byte",
     "file:///a/b%23c%3f%2B+.mp3\nfile:///a/50%.mp3\n",
     {"b#c?++.mp3", "50%.mp3"}},
    {"file URI folder", "file:///music/album/\n", {"album"}},
    {"file URI decoded NUL or line end",
     "file:///a/x%00y.mp3\nfile:///a/%00b\nfile:///a/c%0Ad\n",
     {"x", "c"}},
    {"file URI that names nothing", "file:\nfile:///\nfile:?x\n", {}},
    {"relative URI text",
     "Album%20One/01%20Song.mp3\nAimer/%E6%98%A5.flac\n",
     {"01 Song.mp3", "\xE6\x98\xA5.flac"}},
    {"URI text with reserved marks", "a/b!$&'()*+,;=:@~_-.%41\n", {"b!$&'()*+,;=:@~_-.A"}},
    // Streams are not tracks.
    {"streams",
     "http://radio.example/stream?id=1\nrtsp://x/y\nHTTPS://x\nmms://a\nb.mp3\n",
     {"b.mp3"}},
    {"no URL without ://", "ab:/x.mp3\nab:x%20y\n", {"x.mp3", "ab:x y"}},
    // Byte-order marks.
    {"byte-order mark dropped", "\xEF\xBB\xBF#EXTM3U\na.mp3\n", {"a.mp3"}},
    {"byte-order mark before a name",
     "\xEF\xBB\xBF"
     "a.mp3\n",
     {"a.mp3"}},
    {"byte-order mark elsewhere stays",
     "a\n\xEF\xBB\xBF"
     "b\n",
     {"a",
      "\xEF\xBB\xBF"
      "b"}},
    {"half a byte-order mark stays", "\xEF\xBB", {"\xEF\xBB"}},
    {"high bytes pass through", "C:\\M\\Bj\xC3\xB6rk \xE9.mp3\n", {"Bj\xC3\xB6rk \xE9.mp3"}},
    // UTF-16 is read as the same text in UTF-8.
    {"UTF-16LE",
     utf16(u"#EXTM3U\r\n#EXTINF:1,x\r\nC:\\M\\Bj\u00F6rk.mp3\r\n\u6625.flac\r\n"),
     {"Bj\xC3\xB6rk.mp3", "\xE6\x98\xA5.flac"}},
    {"UTF-16BE", utf16(u"a.mp3\n/x/\U0001F3B5.ogg\n", false), {"a.mp3", "\xF0\x9F\x8E\xB5.ogg"}},
    {"UTF-16 CR-only", utf16(u"#EXTM3U\ra.mp3\rb.mp3"), {"a.mp3", "b.mp3"}},
    {"UTF-16 unpaired surrogates",
     utf16(u"a\xD800.mp3\nb\xDC00\n\xD800"),
     {"a\xEF\xBF\xBD.mp3", "b\xEF\xBF\xBD", "\xEF\xBF\xBD"}},
    {"UTF-16 odd last byte", utf16(u"a.mp3\nb") + "c", {"a.mp3", "b"}},
    {"UTF-16 U+001A and U+0000",
     utf16(std::u16string(u"a\0b\nc\x1A"
                          u"d\n",
                          9)),
     {"a", "c"}},
    {"UTF-16 file URI", utf16(u"file:///m/%E6%98%A5.flac\n"), {"\xE6\x98\xA5.flac"}},
    {"FF FE alone", "\xFF\xFE", {}},
    {"one byte", "\xFF", {"\xFF"}},
};

TEST(M3uReaderTest, LinesToEntryNames) {
  for (const Case& c : kCases) {
    for (std::size_t chunk :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{1} << 20}) {
      SCOPED_TRACE(std::string(c.what) + ", chunk " + std::to_string(chunk));
      EXPECT_EQ(entryNamesOf(c.playlist, chunk), c.entries);
      EXPECT_EQ(entryNamesOf(c.playlist, chunk, 16), c.entries);  // lines outgrow the block
    }
  }
}

// Under a double-byte code page (Shift-JIS's lead bytes here), a line that is not UTF-8 is cut
// as the code page reads it, short or long: the 5C of 表 (95 5C) is no separator.
TEST(M3uReaderTest, DoubleByteCodePage) {
  LeadByteTable shiftJis{};
  for (int lead = 0x81; lead <= 0xFC; ++lead) shiftJis[lead] = lead <= 0x9F || lead >= 0xE0;
  const std::string folders = std::string(40, 'x') + "\\";
  const std::string playlist =
      "D:\\M\\\x95\x5C.mp3\r\n" + folders + "\x95\x5C\n" + folders + "\xC3\x81\\a.mp3\nb\\\x95\x5C";
  const std::vector<std::string> entries = {"\x95\x5C.mp3", "\x95\x5C", "a.mp3", "\x95\x5C"};
  for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
    SCOPED_TRACE(chunk);
    EXPECT_EQ(entryNamesOf(playlist, chunk, M3uReader::kBlockSize, 4096, &shiftJis), entries);
    EXPECT_EQ(entryNamesOf(playlist, chunk, 16, 4096, &shiftJis), entries);  // long lines
  }
  EXPECT_EQ(entryNamesOf(playlist)[0], ".mp3");  // with no code page of two bytes
}

// Lines far longer than the reader's block, in whole and in small reads.
TEST(M3uReaderTest, LinesOfAnyLength) {
  const std::string longName(1'000'000, 'n');
  const auto repeat = [](const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
  };
  const std::string manyFolders = repeat("folder\\", 200'000);
  const std::string uriFolders = repeat("a%20b/", 100'000);
  const std::string limitName(lineRules::kNameLimit, 'n');
  const struct {
    const char* what;
    std::string playlist;
    Names entries;
  } cases[] = {
      // 255, 256 and 259 characters: no line limit splits or ends the playlist.
      {"around 255",
       std::string(255, 'a') + "\n" + std::string(256, 'b') + "\n" + "C:\\" +
           std::string(256, 'c') + "\nz\n",
       {std::string(255, 'a'), std::string(256, 'b'), std::string(256, 'c'), "z"}},
      {"the longest name", "C:\\x\\" + limitName + "\r\n" + limitName + "n\nz\n", {limitName, "z"}},
      {"a name of a megabyte", "C:\\x\\" + longName + "\r\nz\n", {"z"}},
      {"a megabyte name, then blanks",
       "C:\\x\\" + longName + std::string(100'000, ' ') + "\nz\n",
       {"z"}},
      {"a name, then a megabyte of blanks",
       "C:\\x\\y.mp3" + std::string(1'000'000, ' ') + "\n",
       {"y.mp3"}},
      {"many folders", manyFolders + "x.mp3\n" + manyFolders + "\n", {"x.mp3", "folder"}},
      {"a long comment", "#" + longName + "\nz\n", {"z"}},
      {"a long indented comment", std::string(100'000, ' ') + "#" + longName + "\nz\n", {"z"}},
      {"a long run after a NUL", "a" + std::string(1, '\0') + longName + "\nz\n", {"a", "z"}},
      {"a megabyte of separators",
       std::string(1'000'000, '\\') + "\n" + std::string(1'000'000, '/') + "x\n",
       {"x"}},
      {"a long blank line", std::string(1'000'000, ' ') + "\nz\n", {"z"}},
      {"0x1A deep in a long line",
       std::string(1'000'000, ' ') + "a.mp3\x1A"
                                     "b\nz\n",
       {"a.mp3"}},
      {"a long stream URL", "http://x/" + longName + "\nz\n", {"z"}},
      {"a long scheme", longName + "://x/y.mp3\n" + longName + "/y.mp3\n", {"y.mp3"}},
      {"a long file URI", "file:///" + manyFolders + "a%20b.mp3?" + longName + "\n", {"a b.mp3"}},
      {"long URI text", uriFolders + "c%20d.mp3\n", {"c d.mp3"}},
      {"long URI text, a space far back", "x y/" + uriFolders + "c%20d.mp3\n", {"c%20d.mp3"}},
      {"long URI text, a bad % far back", "x%/" + uriFolders + "c%20d.mp3\n", {"c%20d.mp3"}},
      {"long URI text, the escape far back",
       "x%20/" + repeat("ab/", 300'000) + "c.mp3%\n",
       {"c.mp3%"}},
      {"a decoded NUL early in a long name", "x/a%00" + longName + "%20\n", {"a"}},
      {"many escapes",
       "x/" + repeat("%41", 5000) + "\nx/" + repeat("%41", 1000) + "\n",
       {std::string(1000, 'A')}},
  };
  for (const auto& c : cases) {
    for (std::size_t chunk : {std::size_t{4093}, std::size_t{1} << 24}) {
      SCOPED_TRACE(std::string(c.what) + ", chunk " + std::to_string(chunk));
      EXPECT_EQ(entryNamesOf(c.playlist, chunk), c.entries);
    }
  }
}

// Many lines of every length up to a few words, so that line ends, CR LF pairs and separators
// fall at every place of the reader's 64-byte words and of its marked stretches.
TEST(M3uReaderTest, LinesAtEveryPlace) {
  const char* const lineEnds[] = {"\n", "\r\n", "\r"};
  std::string playlist;
  Names entries;
  for (int i = 0; i < 3000; ++i) {
    const std::string name = std::to_string(i) + std::string(i % 150, 'n');
    const std::string end = lineEnds[i % 3];
    switch (i % 4) {
      case 0:
        playlist += "#EXTINF:1," + name + end;
        break;
      case 1:
        playlist += "C:\\Music\\" + std::string(i % 70, 'f') + "\\" + name + end;
        entries.push_back(name);
        break;
      case 2:
        playlist += "file:///m/a%20" + name + end + end;
        entries.push_back("a " + name);
        break;
      default:
        playlist += "/" + name + "/" + end;
        entries.push_back(name);
    }
  }
  for (std::size_t chunk : {std::size_t{1} << 24, std::size_t{4093}, std::size_t{61}}) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    EXPECT_EQ(entryNamesOf(playlist, chunk), entries);
    EXPECT_EQ(entryNamesOf(playlist, chunk, 1000), entries);
  }
}

// Names decoded one after another, long ones among them, each stay as they were decoded while the
// names after them are.
TEST(M3uReaderTest, DecodedNamesTogether) {
  const std::string longName(8185, 'n');
  const std::string playlist = "z.mp3\nfile:///" + longName + "%20\nx/c%20d.mp3\na/e%20f\n" +
                               "file:///a%20" + std::string(5000, 'b') + "\nx/g%20h.mp3\n" +
                               "file:///" + std::string(9000, 'm') + "%20\nx/i%20j.mp3\n";
  const Names entries = {"z.mp3",
                         longName + " ",
                         "c d.mp3",
                         "e f",
                         "a " + std::string(5000, 'b'),
                         "g h.mp3",
                         std::string(9000, 'm') + " ",
                         "i j.mp3"};
  for (std::size_t chunk : {std::size_t{1} << 20, std::size_t{4093}}) {
    SCOPED_TRACE(chunk);
    EXPECT_EQ(entryNamesOf(playlist, chunk, M3uReader::kBlockSize, 10000), entries);
  }
}

// Names are said to be well-formed only where the text was decoded from UTF-16 and every name of
// the batch is a stretch of its line; a name that the rules decoded may be any bytes.
TEST(M3uReaderTest, NamesWellFormed) {
  const struct {
    const char* what;
    std::string playlist;
    bool wellFormed;
  } cases[] = {
      {"UTF-8 bytes", "a/Bj\xC3\xB6rk.mp3\nb.mp3\n", false},
      {"bytes not UTF-8", "a/Bj\xF6rk.mp3\nb.mp3\n", false},
      {"UTF-16 paths", utf16(u"#EXTM3U\r\na/Bj\u00F6rk.mp3\r\n \t\u6625.flac\t\n"), true},
      {"UTF-16, a name the rules decode", utf16(u"a/b.mp3\nfile:///C:/Caf%E9.mp3\n"), false},
      {"UTF-16, a name the rules cut", utf16(u"a/b.mp3\nc.mp3 \n"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ChunkedSource source(c.playlist);
    M3uReader reader(source);
    std::string_view names[8];
    EXPECT_EQ(reader.nextEntries(names, 8), 2u);
    EXPECT_EQ(reader.namesWellFormed(), c.wellFormed);
  }
}

// What a batch is said to be holds on UTF-16 that is not well-formed, and wherever its lines and
// units fall against the reads, the block and the name limit: each name of it is well-formed UTF-8.
TEST(M3uReaderTest, NamesSaidWellFormedAre) {
  const std::u16string longLine = u"a/" + std::u16string(300, u'\u00F6') + u".mp3\n";
  const std::string playlists[] = {
      // Surrogates of no pair: a high half before a line end, before another high half, at the
      // end of the text; a low half alone; then a pair.
      utf16(u"a/x\xD800\nb/\xD800\xD800y\nc/\xDC00z\nd/\xD83C\xDFB5.mp3\ne/\xDBFF"),
      // An odd last byte, and one after a high half.
      utf16(u"a/\u00F6.mp3\nb/\u6625") + "x",
      utf16(u"a/\u00F6.mp3\nb/\xD800") + "x",
      // A byte-order mark within the text, U+001A, which ends it, in the big-endian order too.
      utf16(u"\uFEFF\u00F6.mp3\r\nb/\uFEFF\n\u00E9\x1A\u00E8.mp3\n", false),
      // Lines longer than half the block, and names of the name limit's length and one more.
      utf16(u"\u00E9.mp3\n" + longLine + longLine + u"\u00F6\u00F6\u00F6\u00F6\u00F6\n" +
            u"x/\u00F6\u00F6\u00F6\u00F6\u00F6\u00F6\n"),
  };
  for (const std::string& playlist : playlists) {
    for (std::size_t chunk : {std::size_t{1} << 20, std::size_t{61}, std::size_t{7}}) {
      for (std::size_t block : {std::size_t{512}, M3uReader::kBlockSize}) {
        SCOPED_TRACE("chunk " + std::to_string(chunk) + ", block " + std::to_string(block));
        ChunkedSource source(playlist, chunk);
        M3uReader reader(source, block, 10);
        std::string_view names[3];
        bool saidWellFormed = false;
        while (const std::size_t count = reader.nextEntries(names, 3)) {
          if (!reader.namesWellFormed()) continue;
          saidWellFormed = true;
          for (std::size_t i = 0; i < count; ++i) {
            std::string units(2 * names[i].size() + utf8::kToUtf16Slack, '\0');
            const char* name = names[i].data();
            EXPECT_NE(utf8::plain::toUtf16(&units[0], name, name + names[i].size()), nullptr)
                << names[i];
          }
        }
        EXPECT_TRUE(saidWellFormed);
      }
    }
  }
}

// The names of the UTF-16LE playlist "bytes" (its mark first), in UTF-8, as the reader gives them
// with names in UTF-16 allowed ("direct") or not: the names given as units converted, each checked
// to be what namesInUtf16 says they are.
Names utf16NamesOf(std::string_view bytes, bool direct, std::size_t chunk, std::size_t block,
                   std::size_t nameLimit = lineRules::kNameLimit,
                   const LeadByteTable* leadBytes = nullptr) {
  ChunkedSource source(bytes, chunk);
  M3uReader reader(source, block, nameLimit, leadBytes);
  if (direct) reader.allowUtf16NamesOfAnyText();
  EXPECT_FALSE(reader.namesInUtf16());
  Names names;
  std::string_view batch[3];
  for (bool oneAtATime = true;; oneAtATime = !oneAtATime) {
    std::size_t count = 0;
    if (oneAtATime) {
      const auto name = reader.nextEntry();
      if (name) batch[count++] = *name;
    } else {
      count = reader.nextEntries(batch, std::size(batch));
    }
    if (count == 0) break;
    EXPECT_TRUE(direct || !reader.namesInUtf16());
    for (std::size_t i = 0; i < count; ++i) {
      if (!reader.namesInUtf16()) {
        names.emplace_back(batch[i]);
        continue;
      }
      const std::string_view units = batch[i];
      EXPECT_EQ(units.size() % 2, 0u);
      std::string text(3 * units.size() + utf16::kOverwrite, '\0');
      const utf16::Converted converted =
          utf16::plain::toUtf8(units.data(), units.size() / 2, true, &text[0]);
      EXPECT_EQ(converted.units, units.size() / 2) << "an unpaired surrogate";
      text.resize(static_cast<std::size_t>(converted.end - text.data()));
      EXPECT_LE(text.size(), nameLimit);
      names.push_back(text);
    }
  }
  return names;
}

// The playlist "text" (UTF-8, any byte that is not being a unit of its own value) as UTF-16LE.
std::u16string utf16Of(std::string_view text) {
  std::u16string units;
  for (std::size_t at = 0; at < text.size();) {
    const utf8::CodePoint decoded = utf8::decode(text.data() + at, text.data() + text.size());
    if (decoded.length == 0) {
      units += static_cast<char16_t>(static_cast<unsigned char>(text[at++]));
      continue;
    }
    at += decoded.length;
    if (decoded.value < 0x10000) {
      units += static_cast<char16_t>(decoded.value);
    } else {
      units += static_cast<char16_t>(0xD800 + ((decoded.value - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((decoded.value - 0x10000) & 0x3FF));
    }
  }
  return units;
}

// Names given as their units, where the reader may, are those it gives decoded, in the same
// order, wherever the reads, the block and the name limit cut the lines: of playlists that reach
// each rule, and of every playlist of the cases above written as UTF-16LE.
TEST(M3uReaderTest, Utf16NamesAsDecoded) {
  const std::u16string longName(700, u'\u00F6');
  std::vector<std::u16string> playlists = {
      u"#EXTM3U\r\n#EXTINF:1,x\r\nC:\\M\\Bj\u00F6rk.mp3\r\n\u6625.flac\r\n",
      u"a\rb\nc\r\n\r\n\n\rd\r",
      u"a.mp3\r",
      u"\x1A"
      u"a.mp3\n",
      u"a.mp3\nb\x1A"
      u"c\nd.mp3\n",
      u"a.mp3\nb\xD800\x1A"
      u"c\n",
      std::u16string(u"a\0b\nc.mp3\n\0d\n e/\0f\n", 19),
      u"50%.mp3\nx/y%20z.mp3\nAlbum/a%20b.mp3\nfile:///C:/a%20b/c.mp3\n",
      u" \t a/b.mp3 \t\r\n \t#c.mp3\n\t\t\n d.mp3\t\n e/ \nf/g\\ \n",
      u"#x\n #y\n\t#\n#",
      u"C:\\x.mp3\nC:/y.mp3\nC:z.mp3\nab:/x.mp3\nab:x\nMusic/a.mp3\nM\\a.mp3\n",
      u"http://radio/x\nrtsp://a/b\nHTTPS://x\nmms://a\nb.mp3\nh+1.x://y/z\na://b\n",
      u"file:///a/b.mp3\nFILE://nas/x.mp3\nFile:/y.mp3\nfile:\nfiles/a.mp3\nfilm:/a\n",
      u"trailing/\nfolder\\\\\n\\\\//\n/\n",
      // Surrogates: pairs, halves alone in the name, before it, at a line's ends, at the end.
      u"a/\U0001F3B5.mp3\nb/x\xD800.mp3\nc/\xDC00y\nd\xD800/e.mp3\n\xDC00/f\n\xD800\ng/h\xD800",
      u"\xDBFF\xDFFF/\U0001F3B5\U0001F3B6\n\xD800\xD800\xDC00\n\xDC00\xDC00/x\n\xD83C\r\xDFB5\n",
      u"\uFEFFa.mp3\nb/\uFEFF\n\u00E9\u0800\u07FF\uFFFF.mp3\n",
      u"x/" + longName + u"\n" + longName + u"/y.mp3\n" + longName + u"\xD800" + longName + u"\n",
      u"x/"
      u"\u00F6\u00F6\u00F6\u00F6\u00F6\n\u6625\u6625\u6625\u6625\n12345678901\n\U0001F3B5\U0001F3B5"
      u"\U0001F3B5",
      // Long lines after CR LF, whose LF falls at the end of a block.
      u"\u6625\u6625\u6625\u6625\u6625\u6625\u6625\u6625\\,Bj\u00F6rk\r\nC:\\M\\Bj\u00F6rk\u0420a."
      u"mp3",
      u"abcdefgh\\ijk\r\nlmnopqrstu\r\nvwxyz0123456789\r\n",
  };
  for (const Case& c : kCases) {
    if (c.playlist.compare(0, 2, "\xFF\xFE") != 0 && c.playlist.compare(0, 2, "\xFE\xFF") != 0) {
      playlists.push_back(utf16Of(c.playlist));
    }
  }
  for (const std::u16string& text : playlists) {
    for (const std::string& bytes : {utf16(text), utf16(text) + "x"}) {
      for (std::size_t nameLimit : {lineRules::kNameLimit, std::size_t{10}}) {
        const Names decoded = utf16NamesOf(bytes, false, 1 << 20, 1 << 20, nameLimit);
        for (std::size_t chunk :
             {std::size_t{1}, std::size_t{3}, std::size_t{64}, std::size_t{1} << 20}) {
          for (std::size_t block : {std::size_t{16}, std::size_t{17}, std::size_t{21},
                                    std::size_t{64}, std::size_t{1} << 20}) {
            SCOPED_TRACE("chunk " + std::to_string(chunk) + ", block " + std::to_string(block) +
                         ", limit " + std::to_string(nameLimit));
            EXPECT_EQ(utf16NamesOf(bytes, true, chunk, block, nameLimit), decoded);
          }
        }
      }
    }
  }
}

TEST(M3uReaderTest, PassesOnReadFailure) {
  class FailingSource : public ByteSource {
   public:
    std::size_t read(char* data, std::size_t) override {
      if (calls_++ == 0) {
        std::memcpy(data, "a.mp3\nb", 7);
        return 7;
      }
      throw std::runtime_error("read failed");
    }

   private:
    int calls_ = 0;
  } source;
  M3uReader reader(source);
  EXPECT_EQ(reader.nextEntry(), std::string_view("a.mp3"));
  EXPECT_THROW(reader.nextEntry(), std::runtime_error);
}

}  // namespace
