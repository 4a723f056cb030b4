#include "text/scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// Each form of the scans against the plain twins, on every start and end within inputs that put
// line ends, separators, high bytes, '%' and NULs in each lane of a block and across block edges.
// The bytes before each input, which lastSeparator may read, are separators.
TEST(ScanTest, EveryFormAgreesWithPlain) {
  std::mt19937 random(7);
  const std::string alphabet("ab\r\n\x80\xFF\x7F\0 \\/%?#\t  \t", 18);
  std::vector<std::string> inputs = {
      "", std::string(100, 'a'), std::string(100, '\xC3'),
      "a/b%20c/" + std::string(70, 'x') + "%41\\%" + std::string(20, 'y'), std::string(100, '\0')};
  for (int i = 0; i < 200; ++i) {
    std::string text(1 + random() % 140, 'x');
    for (char& c : text) {
      if (random() % 8 == 0) c = alphabet[random() % alphabet.size()];
    }
    inputs.push_back(text);
  }
  for (const scan::Implementation* form : scan::implementations()) {
    SCOPED_TRACE(form->name);
    for (const std::string& input : inputs) {
      const std::string padded = std::string(64, '/') + input;
      const std::string_view text = std::string_view(padded).substr(64);
      std::string wide(2 * text.size() + 2, '*');
      std::string plainWide = wide;
      for (std::size_t from = 0; from <= text.size(); ++from) {
        for (std::size_t to = from; to <= text.size(); ++to) {
          const char* begin = text.data() + from;
          const char* end = text.data() + to;
          SCOPED_TRACE(testing::PrintToString(std::string(text.substr(from, to - from))));
          ASSERT_EQ(form->findLineEnd(begin, end), scan::plain::findLineEnd(begin, end));
          ASSERT_EQ(form->skipBlanks(begin, end), scan::plain::skipBlanks(begin, end));
          ASSERT_EQ(form->trimBlanks(begin, end), scan::plain::trimBlanks(begin, end));
          // The forms the reader calls.
          ASSERT_EQ(scan::skipBlanks(begin, end), scan::plain::skipBlanks(begin, end));
          ASSERT_EQ(scan::trimBlanks(begin, end), scan::plain::trimBlanks(begin, end));
          ASSERT_EQ(form->lastSeparator(begin, end), scan::plain::lastSeparator(begin, end));
          // The form the reader calls, which hands long searches to the best form.
          ASSERT_EQ(scan::lastSeparator(begin, end), scan::plain::lastSeparator(begin, end));
          ASSERT_EQ(form->lastSeparatorWithin(begin, end), scan::plain::lastSeparator(begin, end));
          ASSERT_EQ(scan::lastSeparatorWithin(begin, end), scan::plain::lastSeparator(begin, end));
          if (to - from <= 64) {
            ASSERT_EQ(form->lastSeparatorShort(begin, end), scan::plain::lastSeparator(begin, end));
            ASSERT_EQ(scan::lastSeparatorShort(begin, end), scan::plain::lastSeparator(begin, end));
          }
          for (const auto marks : {form->lastComponentMarks, &scan::lastComponentMarks}) {
            const scan::ComponentMarks got = marks(begin, end);
            const scan::ComponentMarks plain = scan::plain::lastComponentMarks(begin, end);
            ASSERT_EQ(got.start, plain.start);
            ASSERT_EQ(got.percents, plain.percents);
          }
          const scan::PathMarks path = form->pathMarks(begin, end);
          const scan::PathMarks plainPath = scan::plain::pathMarks(begin, end);
          ASSERT_EQ(path.end, plainPath.end);
          ASSERT_EQ(path.last.start, plainPath.last.start);
          ASSERT_EQ(path.last.percents, plainPath.last.percents);
          // copyToPercent may write past what it gives, but no further than the text's size:
          // the bytes after that stay as they were.
          for (const auto copy : {form->copyToPercent, &scan::copyToPercent}) {
            std::string copied(to - from + 16, '*');
            std::string plainCopied = copied;
            const std::size_t run = copy(&copied[0], begin, end);
            ASSERT_EQ(run, scan::plain::copyToPercent(&plainCopied[0], begin, end));
            ASSERT_EQ(copied.substr(0, run), plainCopied.substr(0, run));
            ASSERT_EQ(copied.substr(to - from), std::string(16, '*'));
          }
          ASSERT_EQ(form->isAscii(begin, end), scan::plain::isAscii(begin, end));
          ASSERT_EQ(form->widen(&wide[0], begin, end) - wide.data(),
                    scan::plain::widen(&plainWide[0], begin, end) - plainWide.data());
          ASSERT_EQ(wide, plainWide);
          // widenIfAscii may write where it gives nullptr: what it wrote is compared otherwise.
          std::string ifAscii(2 * text.size() + 2, '*');
          std::string plainIfAscii = ifAscii;
          char* const wrote = form->widenIfAscii(&ifAscii[0], begin, end);
          char* const plainWrote = scan::plain::widenIfAscii(&plainIfAscii[0], begin, end);
          ASSERT_EQ(wrote == nullptr, plainWrote == nullptr);
          if (wrote != nullptr) {
            ASSERT_EQ(wrote - ifAscii.data(), plainWrote - plainIfAscii.data());
            ASSERT_EQ(ifAscii, plainIfAscii);
          }
          // widenAscii may write past what it gives: only that is compared.
          std::string units(2 * text.size() + 2, '*');
          std::string plainUnits = units;
          const std::size_t ascii = form->widenAscii(&units[0], begin, end);
          ASSERT_EQ(ascii, scan::plain::widenAscii(&plainUnits[0], begin, end));
          ASSERT_EQ(units.substr(0, 2 * ascii), plainUnits.substr(0, 2 * ascii));
          for (bool little : {true, false}) {
            std::string narrow(text.size(), '*');
            std::string plainNarrow = narrow;
            const std::size_t units = (to - from) / 2;
            ASSERT_EQ(form->narrowAscii(begin, units, little, &narrow[0]),
                      scan::plain::narrowAscii(begin, units, little, &plainNarrow[0]));
            ASSERT_EQ(narrow, plainNarrow);
          }
        }
      }
    }
  }
}

// Each form of markLines against the plain one, on every stretch of texts that put line ends
// (CR LF split between words among them), other control bytes, special bytes and 0x1A in each lane;
// the byte before the text is a CR for half of them.
TEST(ScanTest, MarksAgreeWithPlain) {
  std::mt19937 random(11);
  const std::string alphabet("ab\r\n\r\n\0 \\/%\x80\t\x0E\x1A", 14);
  std::vector<std::string> texts = {std::string(130, 'a'), std::string(130, '\n'),
                                    std::string(130, '\r'), std::string(63, 'a') + "\r\n",
                                    "\n" + std::string(70, '%')};
  for (int i = 0; i < 60; ++i) {
    std::string text(1 + random() % 140, 'x');
    for (char& c : text) {
      if (random() % 6 == 0) c = alphabet[random() % alphabet.size()];
    }
    texts.push_back(text);
  }
  for (const scan::Implementation* form : scan::implementations()) {
    SCOPED_TRACE(form->name);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const std::size_t size = texts[i].size();
      // A byte before the text, and the rest of its last word, read but not marked.
      const std::string padded =
          (i % 2 == 0 ? "\r" : "x") + texts[i] + std::string(64, i % 3 == 0 ? '\n' : 'p');
      const char* base = padded.data() + 1;
      for (std::size_t from = 0; from <= size; ++from) {
        for (std::size_t to = from; to <= size; ++to) {
          std::vector<std::uint32_t> ends(to - from + scan::kEndsOverwrite);
          std::vector<std::uint32_t> plainEnds(to - from + scan::kEndsOverwrite);
          const scan::Marked marked = form->markLines(base, from, to, ends.data());
          const scan::Marked plainMarked = scan::plain::markLines(base, from, to, plainEnds.data());
          SCOPED_TRACE(testing::PrintToString(padded.substr(0, size + 1)) + " from " +
                       std::to_string(from) + " to " + std::to_string(to));
          ASSERT_EQ(marked.ends, plainMarked.ends);
          ASSERT_EQ(marked.special, plainMarked.special);
          ASSERT_EQ(marked.endOfText, plainMarked.endOfText);
          ASSERT_EQ(std::vector<std::uint32_t>(ends.begin(), ends.begin() + marked.ends),
                    std::vector<std::uint32_t>(plainEnds.begin(), plainEnds.begin() + marked.ends));
        }
      }
    }
  }
}

// Each form of the scans of UTF-16LE units against the plain twins, on every stretch of units that
// put line ends, U+001A, NUL, '%', separators, blanks, surrogates paired and alone, and units whose
// high byte is one of those bytes, in each lane and across words.
TEST(ScanTest, Utf16ScansAgreeWithPlain) {
  std::mt19937 random(13);
  const char16_t alphabet[] = {u'a',   u'\r',  u'\n',  0x1A,   0,      u'%',   u'\\',
                               u'/',   u' ',   u'\t',  0x7F,   0x80,   0x7FF,  0x800,
                               0xFFFF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0x0D0A, 0x2500,
                               0x5C00, 0x2F00, 0x00D8, 0x00DC, 0xD8DC, 0x0D00, 0x1A1A};
  std::vector<std::u16string> texts = {std::u16string(70, u'a'), std::u16string(70, 0xD800),
                                       std::u16string(70, 0xDC00), std::u16string(70, u'\n')};
  std::u16string pairs;
  for (int i = 0; i < 35; ++i) pairs += u"\U0001F3B5";
  texts.push_back(pairs);
  texts.push_back(u"x" + pairs);
  for (int i = 0; i < 60; ++i) {
    std::u16string text(1 + random() % 90, u'x');
    for (char16_t& unit : text) {
      if (random() % 5 == 0) unit = alphabet[random() % std::size(alphabet)];
      if (random() % 9 == 0) unit = static_cast<char16_t>(random());
    }
    texts.push_back(text);
  }
  for (const scan::Implementation* form : scan::implementations()) {
    SCOPED_TRACE(form->name);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const std::u16string& text = texts[i];
      // The unit before the text is a CR for half of them; the rest of the last word, read but
      // not marked, is of line ends.
      std::string bytes(i % 2 == 0 ? "\r" : "x");
      bytes += '\0';
      for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
      }
      const std::size_t size = bytes.size() - 2;
      bytes += std::string(64, '\n');
      const char* const base = bytes.data() + 2;
      for (std::size_t from = 0; from <= size; from += 2) {
        for (std::size_t to = from; to <= size; to += 2) {
          SCOPED_TRACE(testing::PrintToString(bytes.substr(0, size + 2)) + " from " +
                       std::to_string(from) + " to " + std::to_string(to));
          std::vector<std::uint32_t> ends(to - from + scan::kEndsOverwrite);
          std::vector<std::uint32_t> plainEnds(to - from + scan::kEndsOverwrite);
          std::vector<std::uint32_t> specials(to - from + scan::kEndsOverwrite);
          std::vector<std::uint32_t> plainSpecials(to - from + scan::kEndsOverwrite);
          const scan::Marked16 marked =
              form->markLines16(base, from, to, ends.data(), specials.data());
          const scan::Marked16 plainMarked =
              scan::plain::markLines16(base, from, to, plainEnds.data(), plainSpecials.data());
          ASSERT_EQ(marked.ends, plainMarked.ends);
          ASSERT_EQ(marked.specials, plainMarked.specials);
          specials.resize(marked.specials);
          plainSpecials.resize(marked.specials);
          ASSERT_EQ(specials, plainSpecials);
          ASSERT_EQ(marked.endOfText, plainMarked.endOfText);
          ASSERT_EQ(std::vector<std::uint32_t>(ends.begin(), ends.begin() + marked.ends),
                    std::vector<std::uint32_t>(plainEnds.begin(), plainEnds.begin() + marked.ends));
          const char* const begin = base + from;
          const char* const end = base + to;
          const char* const plainSeparator = scan::plain::lastSeparator16(begin, end);
          ASSERT_EQ(form->lastSeparator16(begin, end), plainSeparator);
          ASSERT_EQ(scan::lastSeparator16(begin, end), plainSeparator);
          const std::size_t plainSize = scan::plain::utf8Size16(begin, end);
          ASSERT_EQ(form->utf8Size16(begin, end), plainSize);
          ASSERT_EQ(scan::utf8Size16(begin, end), plainSize);
          const unsigned plainKinds = scan::plain::specials16(begin, end);
          ASSERT_EQ(form->specials16(begin, end), plainKinds);
          ASSERT_EQ(scan::specials16(begin, end), plainKinds);
          const bool plainPaired = scan::plain::pairedSurrogates16(begin, end);
          ASSERT_EQ(form->pairedSurrogates16(begin, end), plainPaired);
          ASSERT_EQ(scan::pairedSurrogates16(begin, end), plainPaired);
        }
      }
    }
  }
}

}  // namespace
