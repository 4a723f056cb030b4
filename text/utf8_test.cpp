#include "text/utf8.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

utf8::CodePoint decoded(const std::string& bytes) {
  return utf8::decode(bytes.data(), bytes.data() + bytes.size());
}

std::string encoded(char32_t point) {
  char out[utf8::kMaxLength];
  return std::string(out, utf8::encode(out, point));
}

// Each end of each row of the well-formed byte sequences, read and written.
TEST(Utf8Test, EndsOfEachRow) {
  const struct {
    std::string bytes;
    char32_t point;
  } cases[] = {
      {std::string(1, '\0'), 0x0000}, {"\x7F", 0x007F},
      {"\xC2\x80", 0x0080},           {"\xDF\xBF", 0x07FF},
      {"\xE0\xA0\x80", 0x0800},       {"\xE0\xBF\xBF", 0x0FFF},
      {"\xE1\x80\x80", 0x1000},       {"\xEC\xBF\xBF", 0xCFFF},
      {"\xED\x80\x80", 0xD000},       {"\xED\x9F\xBF", 0xD7FF},
      {"\xEE\x80\x80", 0xE000},       {"\xEF\xBF\xBF", 0xFFFF},
      {"\xF0\x90\x80\x80", 0x10000},  {"\xF0\xBF\xBF\xBF", 0x3FFFF},
      {"\xF1\x80\x80\x80", 0x40000},  {"\xF3\xBF\xBF\xBF", 0xFFFFF},
      {"\xF4\x80\x80\x80", 0x100000}, {"\xF4\x8F\xBF\xBF", 0x10FFFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const utf8::CodePoint point = decoded(c.bytes);
    EXPECT_EQ(point.value, c.point);
    EXPECT_EQ(point.length, c.bytes.size());
    EXPECT_EQ(encoded(c.point), c.bytes);
    // Only the first character is read.
    EXPECT_EQ(decoded(c.bytes + "\xC3\xB6").length, c.bytes.size());
  }
}

// Bytes that start no well-formed character: one step past each end of each row, and cut short.
TEST(Utf8Test, IllFormed) {
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"continuation alone, lowest", "\x80"},
      {"continuation alone, highest", "\xBF"},
      {"C0 leads nothing", "\xC0\x80"},
      {"C1 leads nothing", "\xC1\xBF"},
      {"C2, second below 80", "\xC2\x7F"},
      {"DF, second above BF", "\xDF\xC0"},
      {"E0, second below A0: a longer form", "\xE0\x9F\xBF"},
      {"E0, second above BF", "\xE0\xC0\x80"},
      {"E1, second below 80", "\xE1\x7F\x80"},
      {"EC, second above BF", "\xEC\xC0\x80"},
      {"ED, second below 80", "\xED\x7F\x80"},
      {"ED, second above 9F: a surrogate", "\xED\xA0\x80"},
      {"ED, the last surrogate", "\xED\xBF\xBF"},
      {"EE, second below 80", "\xEE\x7F\x80"},
      {"EF, second above BF", "\xEF\xC0\x80"},
      {"F0, second below 90: a longer form", "\xF0\x8F\xBF\xBF"},
      {"F0, second above BF", "\xF0\xC0\x80\x80"},
      {"F1, second below 80", "\xF1\x7F\x80\x80"},
      {"F3, second above BF", "\xF3\xC0\x80\x80"},
      {"F4, second below 80", "\xF4\x7F\x80\x80"},
      {"F4, second above 8F: above U+10FFFF", "\xF4\x90\x80\x80"},
      {"F5 leads nothing", "\xF5\x80\x80\x80"},
      {"FF leads nothing", "\xFF"},
      {"third byte below 80", "\xE1\x80\x7F"},
      {"third byte above BF", "\xE1\x80\xC0"},
      {"fourth byte below 80", "\xF1\x80\x80\x7F"},
      {"fourth byte above BF", "\xF1\x80\x80\xC0"},
      {"2 bytes cut short", "\xC3"},
      {"3 bytes cut short", "\xE2\x82"},
      {"4 bytes cut short", "\xF0\x9F\x8E"},
      {"a new character in place of the last byte", "\xF0\x9F\x8E\xC3\xB6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(decoded(c.bytes).length, 0u);
  }
}

// Every code point but the surrogates is written in a form that reads back as itself.
TEST(Utf8Test, EveryCodePointRoundTrips) {
  for (char32_t point = 0; point <= 0x10FFFF; ++point) {
    if (point == 0xD800) point = 0xE000;
    const std::string bytes = encoded(point);
    const utf8::CodePoint read = decoded(bytes);
    ASSERT_EQ(read.value, point);
    ASSERT_EQ(read.length, bytes.size());
  }
}

// Every form of toUtf16 against the plain one, on every stretch of texts that put characters
// of each length, and bytes that break them, in each lane of a window and across windows: of
// the 16- and 32-byte windows, and of the 64-byte lane and its two halves (texts up to 72 bytes).
TEST(Utf8Test, EveryFormAgreesWithPlain) {
  const std::vector<std::string> pieces = {
      "a", " ", "\xC3\xB6", "\xD0\x9A", "\xDF\xBF", "\xE0\xA0\x80", "\xE6\x97\xA5", "\xED\x9F\xBF",
      "\xEF\xBF\xBF", "\xF0\x9F\x8E\xB5", "\xF4\x8F\xBF\xBF",
      // Bytes that break the text where they stand, and whole characters that are not well-formed:
      // longer forms of two, three and four bytes, a surrogate, a point above U+10FFFF.
      "\x80", "\xBF", "\xC0", "\xC1", "\xE0\x9F", "\xED\xA0", "\xF4\x90", "\xF5", "\xFF",
      "\xC0\x80", "\xC1\xBF", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xF0\x8F\xBF\xBF",
      "\xF4\x90\x80\x80"};
  std::mt19937 random(11);
  std::vector<std::string> texts = {"", std::string(70, 'a'), std::string(70, '\xC3'),
                                    std::string(1, '\0')};
  for (int i = 0; i < 300; ++i) {
    std::string text;
    const int length = 1 + static_cast<int>(random() % 72);
    // Most texts are well-formed, so that their ends are reached.
    const std::size_t choices = i % 3 == 0 ? pieces.size() : 11;
    while (static_cast<int>(text.size()) < length) text += pieces[random() % choices];
    texts.push_back(text);
  }
  // Each piece after 66 bytes of ASCII or of characters of two bytes: its stretches put it, whole
  // and cut after each of its bytes, at every place of a window, at the end of a full lane too.
  for (const std::string& piece : pieces) {
    texts.push_back(std::string(66, 'a') + piece + "aaa");
    std::string twos;
    while (twos.size() < 66) twos += "\xD0\x9A";
    texts.push_back(twos + piece + "aaa");
  }
  // Each implementation's form, and the choice by length that names get.
  std::vector<scan::Utf8ToUtf16> forms = {utf8::toUtf16};
  for (const scan::Implementation* form : scan::implementations()) {
    forms.push_back(form->utf8ToUtf16);
  }
  // The forms for well-formed texts, held to the plain form where it finds the text well-formed,
  // and to the room of toUtf16 where it does not: those of the shorter texts only on texts of
  // their lengths.
  std::vector<scan::Utf8ToUtf16> wellFormedForms = {utf8::toUtf16WellFormed,
                                                    utf8::detail::toUtf16ShortWellFormed};
  std::vector<scan::Utf8ToUtf16> shortWellFormedForms;
  for (const scan::Implementation* form : scan::implementations()) {
    if (form->utf8ToUtf16ShortWellFormed) {
      shortWellFormedForms.push_back(form->utf8ToUtf16ShortWellFormed);
    }
  }
  for (const std::string& text : texts) {
    for (std::size_t from = 0; from <= text.size(); ++from) {
      for (std::size_t to = from; to <= text.size(); ++to) {
        const char* begin = text.data() + from;
        const char* end = text.data() + to;
        SCOPED_TRACE(testing::PrintToString(text.substr(from, to - from)));
        std::string plainUnits(2 * (to - from), '*');
        char* plainEnd = utf8::plain::toUtf16(&plainUnits[0], begin, end);
        for (const scan::Utf8ToUtf16 form : forms) {
          // Only what each gives is compared: both may write more on the way.
          std::string units(2 * (to - from) + utf8::kToUtf16Slack, '*');
          char* formEnd = form(&units[0], begin, end);
          ASSERT_EQ(formEnd == nullptr, plainEnd == nullptr);
          if (plainEnd == nullptr) continue;
          ASSERT_EQ(formEnd - units.data(), plainEnd - plainUnits.data());
          ASSERT_EQ(units.substr(0, static_cast<std::size_t>(formEnd - units.data())),
                    plainUnits.substr(0, static_cast<std::size_t>(plainEnd - plainUnits.data())));
        }
        // Given a text that is not well-formed, they write no further than toUtf16 may, and give
        // no more units than it would: the bytes past that room stay as they were.
        const std::size_t room = 2 * (to - from) + utf8::kToUtf16Slack;
        const bool inShortRange =
            to - from >= utf8::kShortVectorFrom && to - from <= utf8::kShortVectorTo;
        for (const auto* list : {&wellFormedForms, &shortWellFormedForms}) {
          if (list == &shortWellFormedForms && !inShortRange) continue;
          for (const scan::Utf8ToUtf16 form : *list) {
            std::string units(room + 64, '*');
            char* formEnd = form(&units[0], begin, end);
            ASSERT_EQ(units.substr(room), std::string(64, '*'));
            if (plainEnd == nullptr) {
              ASSERT_TRUE(formEnd == nullptr || formEnd - units.data() <= 2 * (end - begin));
              continue;
            }
            const auto plainSize = static_cast<std::size_t>(plainEnd - plainUnits.data());
            ASSERT_NE(formEnd, nullptr);
            ASSERT_EQ(static_cast<std::size_t>(formEnd - units.data()), plainSize);
            ASSERT_EQ(units.substr(0, plainSize), plainUnits.substr(0, plainSize));
          }
        }
      }
    }
  }
}

}  // namespace
