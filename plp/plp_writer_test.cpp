#include "plp/plp_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "testing/test_support.h"
#include "text/utf8.h"

namespace {

class StringSink : public ByteSink {
 public:
  void write(const char* data, std::size_t size) override {
    bytes.append(data, size);
    ++writes;
  }
  std::string bytes;
  int writes = 0;
};

// The names written one at a time, or all as one batch, said to be well-formed or not.
std::string writtenBy(const std::vector<std::string>& entryNames, bool asBatch,
                      std::size_t blockSize = PlpWriter::kBlockSize, bool wellFormed = false) {
  StringSink sink;
  PlpWriter writer(sink, blockSize);
  writer.writeHeader();
  if (asBatch) {
    const std::vector<std::string_view> views(entryNames.begin(), entryNames.end());
    writer.writeEntries(views.data(), views.size(), wellFormed);
  } else {
    for (const auto& name : entryNames) writer.writeEntry(name);
  }
  writer.finish();
  return sink.bytes;
}

// What the writer writes for the names, one at a time, which a batch of them must match, and a
// batch said to be well-formed too where every name is.
std::string written(const std::vector<std::string>& entryNames) {
  std::string bytes = writtenBy(entryNames, false);
  EXPECT_EQ(writtenBy(entryNames, true), bytes) << "written as a batch";
  const bool wellFormed = std::all_of(entryNames.begin(), entryNames.end(), [](const auto& name) {
    std::string units(2 * name.size(), '\0');
    return utf8::plain::toUtf16(&units[0], name.data(), name.data() + name.size()) != nullptr;
  });
  if (wellFormed) {
    EXPECT_EQ(writtenBy(entryNames, true, PlpWriter::kBlockSize, true), bytes)
        << "written as a well-formed batch";
  }
  return bytes;
}

TEST(PlpWriterTest, HeaderAlone) { EXPECT_EQ(written({}), kPlpHeader); }

TEST(PlpWriterTest, OneEntryLine) {
  const std::string title(
      "\x54\x00\x69\x00\x74\x00\x6C\x00\x65\x00\x2E\x00\x6D\x00\x70\x00\x33\x00", 18);
  EXPECT_EQ(written({"Title.mp3", ""}),
            kPlpHeader + kPlpPrefix + title + kPlpLineEnd + kPlpPrefix + kPlpLineEnd);
  EXPECT_EQ(written({"Title.mp3"}).size(), 120u);
}

// Entry-name bytes to the units that stand for them in the entry line.
TEST(PlpWriterTest, EntryNamesToUnits) {
  const struct {
    const char* what;
    std::string name;
    std::string units;
  } cases[] = {
      {"ASCII, a space, a comma, a slash", "a ,/", std::string("a\0 \0,\0/\0", 8)},
      {"2-byte UTF-8: o with diaeresis", "\xC3\xB6", std::string("\xF6\x00", 2)},
      {"2-byte UTF-8: the highest", "\xDF\xBF", std::string("\xFF\x07", 2)},
      {"3-byte UTF-8: euro sign", "\xE2\x82\xAC", std::string("\xAC\x20", 2)},
      {"3-byte UTF-8: CJK", "\xE6\x97\xA5", std::string("\xE5\x65", 2)},
      {"3-byte UTF-8: last before surrogates", "\xED\x9F\xBF", std::string("\xFF\xD7", 2)},
      {"3-byte UTF-8: U+FFFF", "\xEF\xBF\xBF", std::string("\xFF\xFF", 2)},
      {"4-byte UTF-8: U+1F3B5 as a surrogate pair", "\xF0\x9F\x8E\xB5",
       std::string("\x3C\xD8\xB5\xDF", 4)},
      {"4-byte UTF-8: U+10FFFF", "\xF4\x8F\xBF\xBF", std::string("\xFF\xDB\xFF\xDF", 4)},
      {"mixed",
       "a\xC3\xA9"
       "b",
       std::string("a\0\xE9\0b\0", 6)},
      // Not UTF-8: the name is read as Windows-1252.
      {"Latin-1 e acute", "\xE9", std::string("\xE9\x00", 2)},
      {"Windows-1252 0x80 to 0x9F, undefined ones kept, 0xA0 up unchanged",
       "\x80\x81\x85\x8D\x8F\x90\x92\x96\x99\x9D\x9F\xA0\xFF",
       std::string("\xAC\x20\x81\x00\x26\x20\x8D\x00\x8F\x00\x90\x00\x19\x20\x13\x20\x22\x21"
                   "\x9D\x00\x78\x01\xA0\x00\xFF\x00",
                   26)},
      {"overlong NUL", "\xC0\x80", std::string("\xC0\x00\xAC\x20", 4)},
      {"overlong slash", "\xE0\x80\xAF", std::string("\xE0\x00\xAC\x20\xAF\x00", 6)},
      {"overlong 4-byte", "\xF0\x8F\xBF\xBF", std::string("\xF0\0\x8F\0\xBF\0\xBF\0", 8)},
      {"encoded surrogate", "\xED\xA0\x80", std::string("\xED\x00\xA0\x00\xAC\x20", 6)},
      {"cut short at the end", "a\xE2\x82", std::string("a\0\xE2\0\x1A\x20", 6)},
      {"cut short before ASCII",
       "\xE2\x82"
       "a",
       std::string("\xE2\0\x1A\x20"
                   "a\0",
                   6)},
      {"above U+10FFFF", "\xF4\x90\x80\x80", std::string("\xF4\0\x90\0\xAC\x20\xAC\x20", 8)},
      {"lead F5", "\xF5\x80\x80\x80", std::string("\xF5\0\xAC\x20\xAC\x20\xAC\x20", 8)},
      {"lead FF", "\xFF", std::string("\xFF\x00", 2)},
      {"lone continuation", "\x9C", std::string("\x53\x01", 2)},
      {"one bad byte spoils the whole name", "\xC3\xB6\xE9", std::string("\xC3\0\xB6\0\xE9\0", 6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(written({c.name}), kPlpHeader + kPlpPrefix + c.units + kPlpLineEnd);
  }
}

// A batch of names of every length up to past 64 bytes, ASCII and each length of character at
// each place, well-formed and not, and in blocks that fill at every place: the batch loop of each
// processor (the one built for AVX-512 takes names of up to 64 bytes in one lane and leaves the
// rest to the one at a time) writes what the names one at a time do.
TEST(PlpWriterTest, BatchesOfEveryLength) {
  const std::vector<std::string> pieces = {"\xC3\xB6", "\xE6\x97\xA5", "\xF0\x9F\x8E\xB5"};
  const std::vector<std::string> badPieces = {"\xE9", "\xED\xA0\x80", "\xC3"};
  std::vector<std::string> wellFormed;
  std::vector<std::string> mixed;
  for (std::size_t size = 0; size <= 70; ++size) {
    wellFormed.push_back(std::string(size, 'a'));
    for (std::size_t at = 0; at < size; at += 5) {
      for (const auto& piece : pieces) {
        if (at + piece.size() > size) continue;
        wellFormed.push_back(std::string(at, 'a') + piece +
                             std::string(size - at - piece.size(), 'b'));
      }
      for (const auto& piece : badPieces) {
        if (at + piece.size() > size) continue;
        mixed.push_back(std::string(at, 'a') + piece + std::string(size - at - piece.size(), 'b'));
        mixed.push_back(wellFormed.back());
      }
    }
  }
  written(wellFormed);
  written(mixed);
  for (const std::size_t blockSize : {200, 1000, 4096}) {
    SCOPED_TRACE(blockSize);
    EXPECT_EQ(writtenBy(wellFormed, true, blockSize, true), writtenBy(wellFormed, false));
    EXPECT_EQ(writtenBy(mixed, true, blockSize), writtenBy(mixed, false));
  }
}

// The names given as their UTF-16LE units, as one batch.
std::string writtenInUtf16(const std::vector<std::string>& names, std::size_t blockSize) {
  StringSink sink;
  PlpWriter writer(sink, blockSize);
  writer.writeHeader();
  const std::vector<std::string_view> views(names.begin(), names.end());
  writer.writeUtf16Entries(views.data(), views.size());
  writer.finish();
  return sink.bytes;
}

TEST(PlpWriterTest, Utf16EntryLine) {
  const std::string title(
      "\x54\x00\x69\x00\x74\x00\x6C\x00\x65\x00\x2E\x00\x6D\x00\x70\x00\x33\x00", 18);
  EXPECT_EQ(writtenInUtf16({title, ""}, PlpWriter::kBlockSize),
            kPlpHeader + kPlpPrefix + title + kPlpLineEnd + kPlpPrefix + kPlpLineEnd);
}

// Names of every length from 0 to 70 units and longer ones, in several scripts and with surrogate
// pairs at each place, given as UTF-16LE, in blocks that fill at every place and are shorter than
// the longest lines: the lines are those that the same names give in UTF-8.
TEST(PlpWriterTest, Utf16EntriesAsInUtf8) {
  struct Character {
    std::string utf8, utf16;
  };
  const struct {
    const char* what;
    std::vector<Character> characters;  // taken in turn
  } scripts[] = {
      {"ASCII", {{"a", std::string("a\0", 2)}, {"1", std::string("1\0", 2)}}},
      {"Latin, Cyrillic, Greek",
       {{"\xC3\xA9", std::string("\xE9\x00", 2)},
        {"\xD0\x96", std::string("\x16\x04", 2)},
        {"\xCE\xA9", std::string("\xA9\x03", 2)},
        {" ", std::string(" \0", 2)}}},
      {"Hangul, CJK", {{"\xED\x95\x9C", "\x5C\xD5"}, {"\xE6\x97\xA5", "\xE5\x65"}}},
      {"pairs among ASCII: U+1F3B5, U+10FFFF",
       {{"\xF0\x9F\x8E\xB5", "\x3C\xD8\xB5\xDF"},
        {"x", std::string("x\0", 2)},
        {"\xF4\x8F\xBF\xBF", "\xFF\xDB\xFF\xDF"},
        {"y", std::string("y\0", 2)},
        {"z", std::string("z\0", 2)}}},
  };
  std::vector<std::size_t> sizes;  // in units
  for (std::size_t size = 0; size <= 70; ++size) sizes.push_back(size);
  for (const std::size_t size : {100, 127, 128, 129, 500, 3000}) sizes.push_back(size);
  for (const auto& script : scripts) {
    SCOPED_TRACE(script.what);
    std::vector<std::string> utf8Names, utf16Names;
    for (const std::size_t size : sizes) {
      // Each length starts at each character of the script in turn, so that a pair falls at
      // every place; a pair that would not fit gives way to a unit of ASCII.
      std::string utf8, utf16;
      for (std::size_t k = size; utf16.size() < 2 * size; ++k) {
        Character c = script.characters[k % script.characters.size()];
        if (utf16.size() + c.utf16.size() > 2 * size) c = {"q", std::string("q\0", 2)};
        utf8 += c.utf8;
        utf16 += c.utf16;
      }
      utf8Names.push_back(utf8);
      utf16Names.push_back(utf16);
    }
    const std::string expected = writtenBy(utf8Names, false);
    for (const std::size_t blockSize :
         {PlpWriter::kBlockSize, std::size_t{200}, std::size_t{1000}, std::size_t{4099}}) {
      SCOPED_TRACE(blockSize);
      EXPECT_EQ(writtenInUtf16(utf16Names, blockSize), expected);
    }
  }
}

// A name that is not UTF-8 is read with the decoder the writer is given.
TEST(PlpWriterTest, DecoderForOtherNames) {
  StringSink sink;
  PlpWriter writer(sink, PlpWriter::kBlockSize, [](std::string_view name, char* out) {
    for (std::size_t i = 0; i + 1 < name.size(); ++i) {
      *out++ = '?';
      *out++ = '\0';
    }
    return out;  // a code page of two bytes a character
  });
  writer.writeHeader();
  writer.writeEntry("\xE9\xE9.mp3");
  writer.writeEntry("\xC3\xA9");  // UTF-8, which the decoder never sees
  writer.finish();
  EXPECT_EQ(sink.bytes, kPlpHeader + kPlpPrefix + std::string("?\0?\0?\0?\0?\0", 10) + kPlpLineEnd +
                            kPlpPrefix + std::string("\xE9\0", 2) + kPlpLineEnd);
}

// Output beyond one block reaches the sink whole and in order, from single entries and from a
// batch that fills several blocks; a line longer than the block gets one of its own.
TEST(PlpWriterTest, ManyBlocks) {
  StringSink sink;
  PlpWriter writer(sink);
  writer.writeHeader();
  const std::string name(1000, 'x');
  for (int i = 0; i < 1000; ++i) writer.writeEntry(name);
  writer.finish();
  EXPECT_GT(sink.writes, 2);
  ASSERT_EQ(sink.bytes.size(), 60u + 1000u * 2042u);
  EXPECT_EQ(sink.bytes.substr(sink.bytes.size() - 2042, 36), kPlpPrefix);
  const std::vector<std::string> names(1000, name);
  EXPECT_EQ(writtenBy(names, true), sink.bytes);
  std::vector<std::string> mixed;
  for (int i = 0; i < 300; ++i) mixed.push_back(std::string(i % 7 == 0 ? 200 : i % 40, 'a'));
  EXPECT_EQ(writtenBy(mixed, true, 256), writtenBy(mixed, false, 256));
}

TEST(PlpWriterTest, PassesOnSinkFailure) {
  class FailingSink : public ByteSink {
   public:
    void write(const char*, std::size_t) override { throw std::runtime_error("write failed"); }
  } sink;
  PlpWriter writer(sink);
  writer.writeHeader();
  EXPECT_THROW(writer.finish(), std::runtime_error);
}

// A sink that fails at its Nth write, for every N: the failure passes through, and nothing
// reaches the sink after it, not even when the writer ends.
TEST(PlpWriterTest, PassesOnSinkFailureAtEveryWrite) {
  class FailingSink : public ByteSink {
   public:
    explicit FailingSink(int failAt) : failAt_(failAt) {}
    void write(const char* data, std::size_t size) override {
      ++writes;
      if (writes == failAt_) throw std::runtime_error("write failed");
      bytes.append(data, size);
    }
    std::string bytes;
    int writes = 0;

   private:
    int failAt_;
  };
  // Blocks of 64 bytes: the header fills one, and each entry line of 44 to 60 bytes one more.
  const std::vector<std::string> names = {"Title.mp3", "a", "\xC3\xB6", "\xE9", "track 2.mp3"};
  const std::vector<std::string_view> views(names.begin(), names.end());
  for (const bool asBatch : {false, true}) {
    SCOPED_TRACE(asBatch ? "as a batch" : "one at a time");
    const auto run = [&](ByteSink& sink) {
      PlpWriter writer(sink, 64);
      writer.writeHeader();
      if (asBatch) {
        writer.writeEntries(views.data(), views.size());
      } else {
        for (const auto& name : names) writer.writeEntry(name);
      }
      writer.finish();
    };
    StringSink whole;
    run(whole);
    ASSERT_EQ(whole.bytes, written(names));
    ASSERT_GT(whole.writes, 2);
    for (int n = 1; n <= whole.writes; ++n) {
      SCOPED_TRACE(n);
      FailingSink sink(n);
      EXPECT_THROW(run(sink), std::runtime_error);
      EXPECT_EQ(sink.writes, n);
      EXPECT_EQ(whole.bytes.compare(0, sink.bytes.size(), sink.bytes), 0);
    }
  }
}

}  // namespace
