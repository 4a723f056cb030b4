#include "m3u/m3u_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "m3u/chunked_source.h"

namespace {

using Names = std::vector<std::string>;

struct Case {
  const char* what;
  std::string playlist;
  Names entries;
};

const Case kCases[] = {
    {"empty input", "", {}},
    {"path to its file name", "D:\\Music\\Artist\\Title.mp3\n", {"Title.mp3"}},
    {"no final LF", "a.mp3\nb.mp3", {"a.mp3", "b.mp3"}},
    {"CR LF is one line end", "a.mp3\r\nb.mp3\r\n", {"a.mp3", "b.mp3"}},
    {"a lone CR stays", "a\rb.mp3\n", {"a\rb.mp3"}},
    {"CR CR LF keeps one CR", "a.mp3\r\r\n", {"a.mp3\r"}},
    {"CR before the end of input stays", "a.mp3\r", {"a.mp3\r"}},
    {"comments yield nothing", "#EXTM3U\n#EXTINF:1,x\nC:\\a.mp3\n", {"a.mp3"}},
    {"only the first character makes a comment", " #a\nb#c\n", {" #a", "b#c"}},
    {"blank lines are skipped", "a.mp3\n\n \t\r\n\r\r\nb.mp3\n", {"a.mp3", "b.mp3"}},
    {"spaces around a name stay", "  a b.mp3 \n", {"  a b.mp3 "}},
    {"0x1A ends the input",
     "a.mp3\nb.m\x1A"
     "c.mp3\n",
     {"a.mp3", "b.m"}},
    {"0x1A at the start",
     "\x1A"
     "a.mp3\n",
     {}},
    {"NUL cuts its line", std::string("a.mp3\0x\\y\nb.mp3\n", 15), {"a.mp3", "b.mp3"}},
    {"a line starting with NUL is blank", std::string("\0a\nb.mp3\n", 9), {"b.mp3"}},
    {"both separators", "Music/Album/x.mp3\nC:\\Music/y.mp3\n", {"x.mp3", "y.mp3"}},
    {"relative path", "..\\song.mp3\n", {"song.mp3"}},
    {"UNC path", "\\\\server\\share\\x.mp3\n", {"x.mp3"}},
    {"trailing separator names the folder", "C:\\Music\\Album\\\n", {"Album"}},
    {"trailing separator before CR LF", "C:\\Music\\Album\\\r\n", {"Album"}},
    {"separators only", "\\\\//\\\nb.mp3\n", {"b.mp3"}},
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

// Lines far longer than the reader's block, in whole and in small reads.
TEST(M3uReaderTest, LinesOfAnyLength) {
  const std::string longName(1'000'000, 'n');
  std::string manyFolders;
  for (int i = 0; i < 200'000; ++i) manyFolders += "folder\\";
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
      {"a name of a megabyte", "C:\\x\\" + longName + "\r\nz\n", {longName, "z"}},
      {"many folders", manyFolders + "x.mp3\n" + manyFolders + "\n", {"x.mp3", "folder"}},
      {"a long comment", "#" + longName + "\nz\n", {"z"}},
      {"a long run after a NUL", "a" + std::string(1, '\0') + longName + "\nz\n", {"a", "z"}},
      {"a megabyte of separators",
       std::string(1'000'000, '\\') + "\n" + std::string(1'000'000, '/') + "x\n",
       {"x"}},
      {"a long blank line", std::string(1'000'000, ' ') + "\nz\n", {"z"}},
  };
  for (const auto& c : cases) {
    for (std::size_t chunk : {std::size_t{4093}, std::size_t{1} << 24}) {
      SCOPED_TRACE(std::string(c.what) + ", chunk " + std::to_string(chunk));
      EXPECT_EQ(entryNamesOf(c.playlist, chunk), c.entries);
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
