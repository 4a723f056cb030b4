#include "app/conversion_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "app/test_support.h"

namespace {

// The machine's file system, with a call log, a chosen call that fails, and reads and writes
// that may come short or be interrupted.
class FaultyFileSystem : public FileSystem {
 public:
  std::vector<std::string> calls;
  std::size_t failAt = 0;  // 1-based index of the call that fails; 0 for none
  int failWith = EIO;
  bool interrupt = false;   // every other read and write fails with EINTR first
  std::size_t ioLimit = 0;  // reads and writes move at most this many bytes; 0 for no limit

  int openForReading(const std::string& path) override {
    return fail("openForReading") ? -1 : real_.openForReading(path);
  }
  bool followLinks(const std::string& path, std::string& target) override {
    return !fail("followLinks") && real_.followLinks(path, target);
  }
  int createNew(const std::string& path) override {
    return fail("createNew") ? -1 : real_.createNew(path);
  }
  long read(int fd, char* data, std::size_t size) override {
    return fail("read") || interrupted() ? -1 : real_.read(fd, data, limit(size));
  }
  long write(int fd, const char* data, std::size_t size) override {
    return fail("write") || interrupted() ? -1 : real_.write(fd, data, limit(size));
  }
  bool sync(int fd) override { return !fail("sync") && real_.sync(fd); }
  void startWriting(int fd, long long offset, long long size) override {
    real_.startWriting(fd, offset, size);  // a hint, which cannot fail
  }
  bool close(int fd) override {
    // The descriptor is closed even when the call reports failure, as on Linux.
    const bool failed = fail("close");
    return real_.close(fd) && !failed;
  }
  bool rename(const std::string& from, const std::string& to) override {
    return !fail("rename") && real_.rename(from, to);
  }
  bool remove(const std::string& path) override {
    calls.push_back("remove");  // only ever called on the way out of a failure
    return real_.remove(path);
  }
  bool syncFolderOf(const std::string& path) override {
    return !fail("syncFolderOf") && real_.syncFolderOf(path);
  }

 private:
  bool fail(const char* call) {
    calls.push_back(call);
    if (calls.size() != failAt) return false;
    errno = failWith;
    return true;
  }
  bool interrupted() {
    if (!interrupt || (toggle_ = !toggle_) == false) return false;
    errno = EINTR;
    return true;
  }
  std::size_t limit(std::size_t size) const { return ioLimit ? std::min(size, ioLimit) : size; }

  FileSystem& real_ = systemFileSystem();
  bool toggle_ = false;
};

const char kDialogue[] =
    "Please enter the path of the playlist directory\n"
    "The path must have a \\ at the end, ie D:\\Playlist\\ \n"
    "Please enter m3u file name(don't include extension) \n";

struct RunResult {
  int status;
  std::string out;
  std::string err;
};

RunResult run(FileSystem& fs, const std::string& answers) {
  std::istringstream console(answers);
  std::ostringstream out, err;
  const int status = runConversion(console, out, err, fs);
  return {status, out.str(), err.str()};
}

// A playlist of a few blocks, so that the run reads and writes more than once.
std::string bigPlaylist(std::vector<std::string>* names) {
  std::string playlist = "#EXTM3U\r\n";
  for (int i = 0; i < 20000; ++i) {
    names->push_back("Track " + std::to_string(i) + ".mp3");
    playlist += "#EXTINF:200,Artist - Track\r\nC:\\Music\\Artist\\" + names->back() + "\r\n";
  }
  return playlist;
}

TEST(ConversionRunTest, ConvertsThroughShortAndInterruptedCalls) {
  TempFolder folder;
  std::vector<std::string> names;
  writeFile(folder.path() + "list.m3u", bigPlaylist(&names));
  FaultyFileSystem fs;
  fs.interrupt = true;
  fs.ioLimit = 4093;
  const RunResult result = run(fs, folder.path() + " list");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kDialogue);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(readFile(folder.path() + "list.plp"), plpFile(names));
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"list.m3u", "list.plp"}));
}

// The new playlist reaches the disk before it takes the old one's place, and its folder after.
TEST(ConversionRunTest, SyncsBeforeAndAfterReplacing) {
  TempFolder folder;
  writeFile(folder.path() + "list.m3u", "a.mp3\n");
  FaultyFileSystem fs;
  ASSERT_EQ(run(fs, folder.path() + " list").status, 0);
  EXPECT_EQ(fs.calls, (std::vector<std::string>{"openForReading", "followLinks", "createNew",
                                                "read", "read", "write", "close", "sync", "close",
                                                "rename", "syncFolderOf"}));
}

// Fails each call of a conversion in turn: every failure is reported, and the old playlist stays
// as it was (but for the last call, when the new one is already whole and in place).
TEST(ConversionRunTest, EveryFailingCallIsReported) {
  TempFolder folder;
  std::vector<std::string> names;
  writeFile(folder.path() + "list.m3u", bigPlaylist(&names));
  const std::string oldPlp = "old playlist";
  const std::string newPlp = plpFile(names);

  FaultyFileSystem clean;
  ASSERT_EQ(run(clean, folder.path() + " list").status, 0);
  const std::vector<std::string> calls = clean.calls;
  ASSERT_GT(calls.size(), 8u);

  for (int failWith : {EIO, ENOSPC}) {
    for (std::size_t n = 1; n <= calls.size(); ++n) {
      const std::string& call = calls[n - 1];
      SCOPED_TRACE("call " + std::to_string(n) + ": " + call + ", errno " +
                   std::to_string(failWith));
      writeFile(folder.path() + "list.plp", oldPlp);
      FaultyFileSystem fs;
      fs.failAt = n;
      fs.failWith = failWith;
      const RunResult result = run(fs, folder.path() + "\nlist\n");

      const bool inputCall =
          call == "openForReading" || call == "read" ||
          (call == "close" && std::count(calls.begin(), calls.begin() + n, "close") == 1);
      std::string message = call == "openForReading" ? "inFile could not be opened\n"
                            : inputCall              ? "inFile could not be read\n"
                            : call == "followLinks" || call == "createNew" || call == "rename"
                                ? "outFile could not be opened\n"
                                : "outFile could not be written\n";
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.out, kDialogue);
      EXPECT_EQ(result.err, message);
      EXPECT_EQ(readFile(folder.path() + "list.plp"), call == "syncFolderOf" ? newPlp : oldPlp);
      EXPECT_EQ(folder.names(), (std::vector<std::string>{"list.m3u", "list.plp"}));
    }
  }
}

// Answers are words; a quoted part may hold whitespace, and its quotes are dropped.
TEST(ConversionRunTest, ReadsAnswers) {
  const struct {
    std::string input;
    std::vector<std::string> answers;
  } cases[] = {
      {"D:\\Lists\\ party\n", {"D:\\Lists\\", "party"}},
      {"  \n\t D:\\Lists\\\n\n   party trailing", {"D:\\Lists\\", "party", "trailing"}},
      {"D:\\My Lists\\\n", {"D:\\My", "Lists\\"}},
      {"\"D:\\My Lists\\\" party\n", {"D:\\My Lists\\", "party"}},
      {"\"D:\\My Lists\"\\ party\n", {"D:\\My Lists\\", "party"}},
      {"D:\\\"My Lists\"\\\n\"my party\"\n", {"D:\\My Lists\\", "my party"}},
      {"a\"b c\"d\te", {"ab cd", "e"}},
      {"\"\" party", {"", "party"}},
      {"\"\"\"\"", {""}},
      {"\"an unended\n quote", {"an unended\n quote"}},
      {"\"", {""}},
      {"\xC3\xA9t\xE9\r\n", {"\xC3\xA9t\xE9"}},
      {"", {}},
      {" \r\n\v\f", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    std::istringstream console(c.input);
    std::vector<std::string> answers;
    while (auto answer = readAnswer(console)) answers.push_back(*answer);
    EXPECT_EQ(answers, c.answers);
  }
}

// An answer that can name no file stops the run before anything is opened.
TEST(ConversionRunTest, AnswersThatNameNoFile) {
  const std::string longest(kLongestAnswer, 'a');
  const struct {
    std::string input;
    std::string out;
  } cases[] = {
      {"C:\\Lists\\ " + longest + "a\n", kDialogue},
      {"C:\\Lists\\ \"" + longest + "a\"\n", kDialogue},
      {std::string("C:\\Lists\\ party\0junk\n", 21), kDialogue},
      {std::string("\0\0\0", 3), std::string(kDialogue).substr(0, 100)},
      {"\"C:\\" + longest + "\" party", std::string(kDialogue).substr(0, 100)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 40));
    FaultyFileSystem fs;
    const RunResult result = run(fs, c.input);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "inFile could not be opened\n");
    EXPECT_TRUE(fs.calls.empty());
  }
  std::istringstream console(longest + " x");
  EXPECT_EQ(readAnswer(console), longest);
}

// Where no .m3u exists, the .m3u8 of the same name is read; the .m3u comes first.
TEST(ConversionRunTest, ReadsM3u8) {
  TempFolder folder;
  writeFile(folder.path() + "a.m3u8", "a8.mp3\n");
  writeFile(folder.path() + "b.m3u8", "b8.mp3\n");
  writeFile(folder.path() + "b.m3u", "b.mp3\n");
  FaultyFileSystem fs;
  EXPECT_EQ(run(fs, folder.path() + " a").status, 0);
  EXPECT_EQ(run(fs, folder.path() + " b").status, 0);
  EXPECT_EQ(readFile(folder.path() + "a.plp"), plpFile({"a8.mp3"}));
  EXPECT_EQ(readFile(folder.path() + "b.plp"), plpFile({"b.mp3"}));
  // Only a missing .m3u gives way to the .m3u8.
  FaultyFileSystem failing;
  failing.failAt = 1;
  EXPECT_EQ(run(failing, folder.path() + " a").err, "inFile could not be opened\n");
  EXPECT_EQ(failing.calls, std::vector<std::string>{"openForReading"});
}

// Running out of memory is reported, and the new file removed.
TEST(ConversionRunTest, OutOfMemory) {
  class NoMemory : public FaultyFileSystem {
    long read(int, char*, std::size_t) override { throw std::bad_alloc(); }
  };
  TempFolder folder;
  writeFile(folder.path() + "list.m3u", "a.mp3\n");
  NoMemory fs;
  const RunResult result = run(fs, folder.path() + " list");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "not enough memory\n");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"list.m3u"});
}

TEST(ConversionRunTest, NoNameEntered) {
  for (const char* answers : {"", " \n\t", "C:\\Lists\\", "C:\\Lists\\ \n"}) {
    SCOPED_TRACE(answers);
    FaultyFileSystem fs;
    const RunResult result = run(fs, answers);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, kDialogue);
    EXPECT_EQ(result.err, "no m3u file name was entered\n");
    EXPECT_TRUE(fs.calls.empty());
  }
}

}  // namespace
