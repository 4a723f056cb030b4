#include "text/utf16.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "testing/utf16_bytes.h"
#include "text/scan.h"

namespace {

// What the plain form gives: the UTF-8 of the units before the first surrogate of no pair.
TEST(Utf16Test, PlainToUtf8) {
  const struct {
    std::u16string text;
    std::size_t units;
    std::string utf8;
  } cases[] = {
      {u"", 0, ""},
      {u"a\u007F\u0080\u07FF\u0800\uD7FF\uE000\uFFFF", 8,
       "a\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF"},
      {u"\u00F6\U0001F3B5x", 4, "\xC3\xB6\xF0\x9F\x8E\xB5x"},  // a pair is one character
      // Up to a surrogate of no pair: a low half, a high half before no low half or at the end.
      {u"ab\xDC00"
       u"c",
       2, "ab"},
      {u"a\xD800"
       u"b",
       1, "a"},
      {u"a\xD800\xD800\xDC00", 1, "a"},
      {u"a\xD800", 1, "a"},
  };
  for (const auto& c : cases) {
    for (bool little : {true, false}) {
      const std::string bytes = utf16Bytes(c.text, little);
      std::string out(3 * c.text.size() + utf16::kOverwrite, '*');
      const utf16::Converted got =
          utf16::plain::toUtf8(bytes.data(), c.text.size(), little, out.data());
      EXPECT_EQ(got.units, c.units);
      EXPECT_EQ(std::string(out.data(), got.end), c.utf8);
    }
  }
}

// Every form against the plain one, from every start, on texts that put units of each length,
// surrogates alone and in pairs, and the edges between the lengths in each lane of a block and
// across blocks.
TEST(Utf16Test, EveryFormAgreesWithPlain) {
  const std::u16string kinds[] = {
      u"a",          u"\0",     u"\x7F",   u"\x80",   u"\xFF",   u"\x100",        u"\x7FF",
      u"\x800",      u"\x6625", u"\xD7FF", u"\xE000", u"\xFFFF", u"\xD800\xDC00", u"\xDBFF\xDFFF",
      u"\U0001F3B5",  // pairs: the edges, a musical note
      u"\xD800",     u"\xDBFF", u"\xDC00", u"\xDFFF"};
  constexpr std::size_t kNotAlone = 15;  // the kinds before the surrogates alone
  std::mt19937 random(17);
  std::vector<std::u16string> texts = {std::u16string(70, u'a'), std::u16string(70, 0x6625),
                                       std::u16string(70, 0x3B1)};
  for (int i = 0; i < 300; ++i) {
    const std::size_t size = 1 + random() % 100 + (i % 3 == 0 ? 72 : 0);
    const int mix = 1 + static_cast<int>(random() % 4);  // how often a unit is not ASCII
    // Half the texts hold surrogates only in pairs, as most text does.
    const std::size_t kindCount = i % 2 == 0 ? kNotAlone : std::size(kinds);
    // A third of them begin with a block or more of ASCII, as lines of a playlist do.
    std::u16string text(i % 3 == 0 ? 32 + random() % 40 : 0, u'x');
    while (text.size() < size) {
      text += static_cast<int>(random() % 4) < mix ? kinds[random() % kindCount] : u"x";
    }
    texts.push_back(text);
  }
  std::vector<scan::Utf16ToUtf8> forms = {utf16::toUtf8};
  for (const scan::Implementation* form : scan::implementations()) {
    forms.push_back(form->utf16ToUtf8);
  }
  for (const std::u16string& text : texts) {
    for (bool little : {true, false}) {
      const std::string bytes = utf16Bytes(text, little);
      for (std::size_t from = 0; from <= text.size(); ++from) {
        const std::size_t count = text.size() - from;
        std::string plainOut(3 * count + utf16::kOverwrite, '*');
        const utf16::Converted expected =
            utf16::plain::toUtf8(bytes.data() + 2 * from, count, little, plainOut.data());
        const std::string plainUtf8(plainOut.data(), expected.end);
        for (const scan::Utf16ToUtf8 form : forms) {
          SCOPED_TRACE(testing::PrintToString(bytes.substr(2 * from)) + (little ? " LE" : " BE"));
          // Of the size the form may write, so that the sanitizers see a write past it.
          std::vector<char> out(3 * count + utf16::kOverwrite);
          const utf16::Converted got = form(bytes.data() + 2 * from, count, little, out.data());
          ASSERT_EQ(got.units, expected.units);
          ASSERT_EQ(std::string(out.data(), got.end), plainUtf8);
        }
      }
    }
  }
}

}  // namespace
