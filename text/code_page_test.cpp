#include "text/code_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/scan.h"

namespace {

// Every form of decodeWindows1252 against the plain one, on every stretch of a text that holds
// each byte value in each lane of a window.
TEST(CodePageTest, EveryFormAgreesWithPlain) {
  std::vector<CodePageDecoder> forms = {decodeWindows1252};
  for (const scan::Implementation* form : scan::implementations()) {
    forms.push_back(form->decodeWindows1252);
  }
  std::string text;
  for (int round = 0; round < 3; ++round) {
    for (int byte = 0; byte < 256; ++byte) text += static_cast<char>(byte * (round + 1) + round);
  }
  for (std::size_t from = 0; from < text.size(); from += 7) {
    for (std::size_t to = from; to <= text.size() && to < from + 70; ++to) {
      SCOPED_TRACE(testing::Message() << from << " to " << to);
      const std::string_view name(text.data() + from, to - from);
      std::string plainUnits(2 * name.size(), '*');
      ASSERT_EQ(codePage::plain::decodeWindows1252(name, &plainUnits[0]),
                plainUnits.data() + plainUnits.size());
      for (const CodePageDecoder form : forms) {
        std::string units(2 * name.size(), '*');
        ASSERT_EQ(form(name, &units[0]), units.data() + units.size());
        ASSERT_EQ(units, plainUnits);
      }
    }
  }
}

}  // namespace
