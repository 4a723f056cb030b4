#include "text/scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// The vector scans against their plain twins, on every start and end within inputs that put
// line ends, separators, high bytes, '%' and NULs in each lane of a block and across block edges.
TEST(ScanTest, VectorAgreesWithPlain) {
  std::mt19937 random(7);
  const std::string alphabet("ab\r\n\x80\xFF\x7F\0 \\/%", 12);
  std::vector<std::string> inputs = {"", std::string(100, 'a'), std::string(100, '\xC3'),
                                     std::string(100, '\0')};
  for (int i = 0; i < 200; ++i) {
    std::string text(1 + random() % 80, 'x');
    for (char& c : text) {
      if (random() % 8 == 0) c = alphabet[random() % alphabet.size()];
    }
    inputs.push_back(text);
  }
  for (const std::string& text : inputs) {
    std::string wide(2 * text.size() + 2, '*');
    std::string plainWide = wide;
    for (std::size_t from = 0; from <= text.size(); ++from) {
      for (std::size_t to = from; to <= text.size(); ++to) {
        const char* begin = text.data() + from;
        const char* end = text.data() + to;
        SCOPED_TRACE(testing::PrintToString(text.substr(from, to - from)));
        ASSERT_EQ(scan::findLineEnd(begin, end), scan::plain::findLineEnd(begin, end));
        ASSERT_EQ(scan::isAscii(begin, end), scan::plain::isAscii(begin, end));
        ASSERT_EQ(scan::widen(&wide[0], begin, end) - wide.data(),
                  scan::plain::widen(&plainWide[0], begin, end) - plainWide.data());
        ASSERT_EQ(wide, plainWide);
        ASSERT_EQ(scan::scanLine(begin, end).end, scan::plain::scanLine(begin, end).end);
        ASSERT_EQ(scan::scanLine(begin, end).lastSeparator,
                  scan::plain::scanLine(begin, end).lastSeparator);
        ASSERT_EQ(scan::scanLine(begin, end).special, scan::plain::scanLine(begin, end).special);
        for (bool little : {true, false}) {
          std::string narrow(text.size(), '*');
          std::string plainNarrow = narrow;
          const std::size_t units = (to - from) / 2;
          ASSERT_EQ(scan::narrowAscii(begin, units, little, &narrow[0]),
                    scan::plain::narrowAscii(begin, units, little, &plainNarrow[0]));
          ASSERT_EQ(narrow, plainNarrow);
        }
      }
    }
  }
}

}  // namespace
