#include "m3u/input_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "testing/chunked_source.h"
#include "testing/utf16_bytes.h"

namespace {

// All the text "bytes" give, read from a source of "chunk" bytes a read, "ask" bytes at a time.
std::string textOf(std::string_view bytes, std::size_t chunk, std::size_t ask) {
  ChunkedSource raw(bytes, chunk);
  InputText text(raw);
  std::string out;
  std::string piece(ask, '\0');
  while (const std::size_t got = text.read(piece.data(), ask)) out.append(piece, 0, got);
  EXPECT_EQ(text.read(piece.data(), ask), 0u);  // and it stays ended
  return out;
}

std::string le(std::u16string_view text) { return "\xFF\xFE" + utf16Bytes(text, true); }
std::string be(std::u16string_view text) { return "\xFE\xFF" + utf16Bytes(text, false); }

const std::string kReplacement = "\xEF\xBF\xBD";

const struct {
  const char* what;
  std::string bytes;
  std::string text;
} kCases[] = {
    {"nothing", "", ""},
    {"bytes as they stand", "a\r\nb\xE9\xC3\xB6\0c", "a\r\nb\xE9\xC3\xB6\0c"},
    // A byte-order mark at the very start is dropped, in each form; a second one is text.
    {"UTF-8 mark", "\xEF\xBB\xBF#EXTM3U\n", "#EXTM3U\n"},
    {"UTF-8 mark alone", "\xEF\xBB\xBF", ""},
    {"UTF-8 mark twice", "\xEF\xBB\xBF\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
    {"UTF-8 mark later", "x\xEF\xBB\xBF", "x\xEF\xBB\xBF"},
    {"half a UTF-8 mark", "\xEF\xBB", "\xEF\xBB"},
    {"one byte", "\xFF", "\xFF"},
    {"UTF-16LE mark", le(u"a\u00F6\u6625\U0001F3B5"), "a\xC3\xB6\xE6\x98\xA5\xF0\x9F\x8E\xB5"},
    {"UTF-16BE mark", be(u"a\u00F6\u6625\U0001F3B5"), "a\xC3\xB6\xE6\x98\xA5\xF0\x9F\x8E\xB5"},
    {"UTF-16LE mark alone", "\xFF\xFE", ""},
    {"UTF-16BE mark alone", "\xFE\xFF", ""},
    {"UTF-16 mark twice", le(u"\uFEFFx"), "\xEF\xBB\xBFx"},
    {"UTF-8 mark in UTF-16", le(u"\u00EF\u00BB\u00BF"), "\xC3\xAF\xC2\xBB\xC2\xBF"},
    // 0x1A ends the text; in UTF-16, U+001A does, and no other unit holding a byte 0x1A.
    {"0x1A",
     "a\nb\x1A"
     "c\n",
     "a\nb"},
    {"0x1A first",
     "\x1A"
     "a",
     ""},
    {"0x1A after the mark",
     "\xEF\xBB\xBF\x1A"
     "a",
     ""},
    {"U+001A in UTF-16LE",
     le(u"a\nb\x1A"
        u"c"),
     "a\nb"},
    {"U+001A in UTF-16BE",
     be(u"a\nb\x1A"
        u"c"),
     "a\nb"},
    {"U+001A first",
     le(u"\x1A"
        u"a"),
     ""},
    {"a 0x1A byte in other units", le(u"\u1A00\u011A") + "\x1A", "\xE1\xA8\x80\xC4\x9A"},
    // An odd last byte is dropped; an unpaired surrogate reads as U+FFFD.
    {"odd last byte", le(u"ab") + "c", "ab"},
    {"odd last byte BE", be(u"ab") + "c", "ab"},
    {"surrogate pair", le(u"\xD83C\xDFB5"), "\xF0\x9F\x8E\xB5"},
    {"unpaired high",
     le(u"a\xD800"
        u"b"),
     "a" + kReplacement + "b"},
    {"unpaired low",
     le(u"a\xDC00"
        u"b"),
     "a" + kReplacement + "b"},
    {"two highs, then a low", le(u"\xD800\xD800\xDC00"), kReplacement + "\xF0\x90\x80\x80"},
    {"high at the end", le(u"a\xD800"), "a" + kReplacement},
    {"high, then an odd byte", le(u"a\xD800") + "x", "a" + kReplacement},
    {"high before U+001A",
     le(u"a\xD800\x1A"
        u"b"),
     "a" + kReplacement},
};

TEST(InputTextTest, BytesToText) {
  for (const auto& c : kCases) {
    for (std::size_t chunk :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{1} << 20}) {
      for (std::size_t ask : {std::size_t{1}, std::size_t{5}, std::size_t{1} << 20}) {
        SCOPED_TRACE(std::string(c.what) + ", chunk " + std::to_string(chunk) + ", ask " +
                     std::to_string(ask));
        EXPECT_EQ(textOf(c.bytes, chunk, ask), c.text);
      }
    }
  }
}

// Long UTF-16 text, read in odd chunks, so that units, pairs and the decoder's own chunks
// straddle reads.
TEST(InputTextTest, LongUtf16) {
  const std::u16string pieces[] = {u"a", u"\u00F6", u"\u6625", u"\U0001F3B5"};
  const std::string utf8Pieces[] = {"a", "\xC3\xB6", "\xE6\x98\xA5", "\xF0\x9F\x8E\xB5"};
  std::u16string text;
  std::string utf8;
  for (int i = 0; i < 100000; ++i) {
    text += pieces[i % 7 % 4];
    utf8 += utf8Pieces[i % 7 % 4];
  }
  for (std::size_t chunk : {std::size_t{4093}, std::size_t{1} << 20}) {
    EXPECT_EQ(textOf(le(text), chunk, 1 << 20), utf8);
    EXPECT_EQ(textOf(be(text), chunk, 4093), utf8);
  }
}

// A caller that finds the end of the text itself is handed the text past U+001A, in either form.
TEST(InputTextTest, EndOfTextLeftToCaller) {
  for (const std::string& bytes : {std::string("a\x1A"
                                               "b"),
                                   le(u"a\x1A"
                                      u"b")}) {
    ChunkedSource raw(bytes);
    InputText text(raw, InputText::EndOfText::kLeftToCaller);
    char data[16];
    ASSERT_EQ(text.read(data, sizeof data), 3u);
    EXPECT_EQ(std::string(data, 3),
              "a\x1A"
              "b");
  }
}

// Once the text has ended, the bytes after it are not asked for.
TEST(InputTextTest, NoReadPastTheEnd) {
  for (const std::string& start : {std::string("a\x1A"), le(u"a\x1A")}) {
    class ThenFails : public ByteSource {
     public:
      explicit ThenFails(std::string bytes) : bytes_(std::move(bytes)) {}
      std::size_t read(char* data, std::size_t size) override {
        if (given_) throw std::runtime_error("read past the end");
        given_ = true;
        std::memcpy(data, bytes_.data(), std::min(size, bytes_.size()));
        return std::min(size, bytes_.size());
      }

     private:
      std::string bytes_;
      bool given_ = false;
    } raw(start);
    InputText text(raw);
    char data[16];
    ASSERT_EQ(text.read(data, sizeof data), 1u);
    EXPECT_EQ(data[0], 'a');
    EXPECT_EQ(text.read(data, sizeof data), 0u);
    EXPECT_EQ(text.read(data, sizeof data), 0u);
  }
}

// Handed on as units, UTF-16LE is its bytes after the mark, whole units only, whatever the reads
// and however much is asked; UTF-16BE, and UTF-16LE nearly all ASCII unless asked even so, are
// decoded as before.
TEST(InputTextTest, Utf16LeUnitsHandedOn) {
  const std::string units = utf16Bytes(
      u"#\x1A\r\n\u00F6\xD800\u6625\U0001F3B5" + std::u16string(3000, u'\u00E9') + u"z", true);
  const struct {
    std::string bytes;
    bool evenIfAscii;
    bool inUnits;
    std::string text;
  } cases[] = {
      {"\xFF\xFE" + units, false, true, units},
      {"\xFF\xFE" + units + "x", false, true, units},  // an odd last byte is dropped
      {"\xFF\xFE", true, true, ""},
      {"\xFF\xFE"
       "a",
       true, true, ""},
      {le(u"a.mp3\n"), true, true, utf16Bytes(u"a.mp3\n", true)},
      {le(u"a.mp3\n"), false, false, "a.mp3\n"},
      {be(u"\u00F6.mp3\n"), true, false, "\xC3\xB6.mp3\n"},
      {"a\xFF\xFE", true, false, "a\xFF\xFE"},
  };
  for (const auto& c : cases) {
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
      for (std::size_t ask : {std::size_t{2}, std::size_t{5}, std::size_t{1} << 18}) {
        SCOPED_TRACE(testing::PrintToString(c.bytes.substr(0, 16)) + " chunk " +
                     std::to_string(chunk) + " ask " + std::to_string(ask));
        ChunkedSource raw(c.bytes, chunk);
        InputText text(raw, InputText::EndOfText::kLeftToCaller);
        text.handOnUtf16Le(c.evenIfAscii);
        std::string out;
        std::string piece(ask, '\0');
        while (const std::size_t got = text.read(piece.data(), ask)) {
          if (text.inUtf16Le()) {
            EXPECT_EQ(got % 2, 0u);
          }
          out.append(piece, 0, got);
        }
        EXPECT_EQ(text.inUtf16Le(), c.inUnits);
        EXPECT_EQ(out, c.text);
      }
    }
  }
}

}  // namespace
