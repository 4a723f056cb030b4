#include "app/conversion_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing/test_support.h"

namespace {

// The machine's file system, with a call log, a chosen call that fails, and reads and writes
// that may come short or be interrupted. Its calls may come from several threads.
class FaultyFileSystem : public FileSystem {
 public:
  // The call that fails: the failCount'th of those named failCall; none where failCall is empty.
  std::string failCall;
  int failCount = 1;
  int failWith = EIO;                   // an errno value, kThrow or kNoMemory
  static constexpr int kThrow = -1;     // the call throws an exception of a library's own
  static constexpr int kNoMemory = -2;  // the call throws bad_alloc
  bool interrupt = false;               // every other read and write fails with EINTR first
  std::size_t ioLimit = 0;  // reads and writes move at most this many bytes; 0 for no limit

  // The calls made, in the order they came.
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  // The thread that made the call that failed.
  std::thread::id failedOn() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failedOn_;
  }

  int openForReading(const std::string& path, int& fd) override {
    if (const int error = fail("openForReading")) return error;
    return real_.openForReading(path, fd);
  }
  int followLinks(const std::string& path, std::string& target) override {
    if (const int error = fail("followLinks")) return error;
    return real_.followLinks(path, target);
  }
  int createNew(const std::string& path, int& fd) override {
    if (const int error = fail("createNew")) return error;
    return real_.createNew(path, fd);
  }
  int read(int fd, char* data, std::size_t size, std::size_t& done) override {
    if (const int error = fail("read", true)) return error;
    return real_.read(fd, data, limit(size), done);
  }
  int write(int fd, const char* data, std::size_t size, std::size_t& done) override {
    if (const int error = fail("write", true)) return error;
    return real_.write(fd, data, limit(size), done);
  }
  int sync(int fd) override {
    if (const int error = fail("sync")) return error;
    return real_.sync(fd);
  }
  void startWriting(int fd, long long offset, long long size) override {
    real_.startWriting(fd, offset, size);  // a hint, which cannot fail
  }
  void forgetCached(const std::string& path) override {
    real_.forgetCached(path);  // a hint, which cannot fail
  }
  int close(int fd) override {
    // The descriptor is closed even when the call reports failure, as on Linux.
    const int error = fail("close");
    const int closed = real_.close(fd);
    return error != 0 ? error : closed;
  }
  int rename(const std::string& from, const std::string& to) override {
    if (const int error = fail("rename")) return error;
    return real_.rename(from, to);
  }
  int remove(const std::string& path) override {
    log("remove");  // only ever called on the way out of a failure
    return real_.remove(path);
  }
  int syncFolderOf(const std::string& path) override {
    if (const int error = fail("syncFolderOf")) return error;
    return real_.syncFolderOf(path);
  }
  int startThread(std::function<void()> body, std::thread& thread) override {
    if (const int error = fail("startThread")) return error;
    return real_.startThread(std::move(body), thread);
  }

 private:
  void log(const char* call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
  }
  // Logs the call, and gives the error it is to fail with, or 0; throws where it is to throw.
  // A read or write ("interruptible") may fail with EINTR instead.
  int fail(const char* call, bool interruptible = false) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
    if (call == failCall && ++counts_[call] == failCount) {
      failedOn_ = std::this_thread::get_id();
      if (failWith == kThrow) throw std::runtime_error("a library's own text");
      if (failWith == kNoMemory) throw std::bad_alloc();
      return failWith;
    }
    if (interruptible && interrupt && (toggle_ = !toggle_)) return EINTR;
    return 0;
  }
  std::size_t limit(std::size_t size) const { return ioLimit ? std::min(size, ioLimit) : size; }

  FileSystem& real_ = systemFileSystem();
  std::mutex mutex_;
  std::vector<std::string> calls_;
  std::map<std::string, int> counts_;
  std::thread::id failedOn_;
  bool toggle_ = false;
};

// Answers from a string.
class StringInput : public ConsoleInput {
 public:
  explicit StringInput(std::string answers) : answers_(std::move(answers)) {}
  int peek() override {
    return next_ < answers_.size() ? static_cast<unsigned char>(answers_[next_]) : kEnd;
  }
  int next() override {
    ++next_;
    return peek();
  }

 private:
  std::string answers_;
  std::size_t next_ = 0;
};

// Keeps what is shown.
struct StringOutput : TextOutput {
  void show(std::string_view text) override { shown += text; }
  std::string shown;
};

struct RunResult {
  int status;
  std::string out;
  std::string err;
};

RunResult run(FileSystem& fs, const std::string& answers) {
  StringInput console(answers);
  StringOutput out, err;
  const int status = runConversion(console, out, err, fs);
  return {status, out.shown, err.shown};
}

// A playlist of a few blocks, so that the run reads and writes more than once.
std::string bigPlaylist(std::vector<std::string>* names, int tracks = 20000) {
  std::string playlist = "#EXTM3U\r\n";
  for (int i = 0; i < tracks; ++i) {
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

// The new playlist reaches the disk before it takes the old one's place, and its folder after. A
// playlist of one block is written with no thread.
TEST(ConversionRunTest, SyncsBeforeAndAfterReplacing) {
  TempFolder folder;
  writeFile(folder.path() + "list.m3u", "a.mp3\n");
  FaultyFileSystem fs;
  ASSERT_EQ(run(fs, folder.path() + " list").status, 0);
  EXPECT_EQ(fs.calls(), (std::vector<std::string>{"openForReading", "followLinks", "createNew",
                                                  "read", "read", "write", "close", "sync", "close",
                                                  "rename", "syncFolderOf"}));
}

// The first 256 KiB of the new playlist are written as they come, however many writes they take,
// on the run's own thread: a playlist of a few thousand tracks starts no thread, neither the
// writing thread nor the one that has the old playlist forgotten.
TEST(ConversionRunTest, ShortPlaylistStartsNoThread) {
  TempFolder folder;
  std::vector<std::string> names;
  writeFile(folder.path() + "list.m3u", bigPlaylist(&names, 2000));
  writeFile(folder.path() + "list.plp", "old playlist");
  FaultyFileSystem fs;
  ASSERT_EQ(run(fs, folder.path() + " list").status, 0);
  const std::string written = plpFile(names);
  ASSERT_LT(written.size(), 256u * 1024);
  EXPECT_EQ(readFile(folder.path() + "list.plp"), written);
  const std::vector<std::string> calls = fs.calls();
  EXPECT_GT(std::count(calls.begin(), calls.end(), "write"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "startThread"), 0);
}

// Fails each call of a conversion in turn, those on the writing thread included, with an error
// and with an exception of a library's own: every failure is reported with its message, and the
// old playlist stays as it was, but for the two calls that fail after the new one is in place or
// that need not succeed.
TEST(ConversionRunTest, EveryFailingCallIsReported) {
  const struct {
    const char* call;  // and, after a space, which of the calls of that name
    const char* message;
  } kCases[] = {
      {"openForReading", "inFile could not be opened\n"},
      {"followLinks", "outFile could not be opened\n"},
      {"createNew", "outFile could not be opened\n"},
      {"read", "inFile could not be read\n"},
      {"write", "outFile could not be written\n"},
      {"startThread", ""},  // no failure: the blocks are written on the run's own thread
      {"close 1", "inFile could not be read\n"},  // the playlist
      {"sync", "outFile could not be written\n"},
      {"close 2", "outFile could not be written\n"},  // the new one
      {"rename", "outFile could not be opened\n"},
      {"syncFolderOf", "outFile could not be written\n"},  // the new playlist is in place
  };
  TempFolder folder;
  std::vector<std::string> names;
  writeFile(folder.path() + "list.m3u", bigPlaylist(&names));
  const std::string oldPlp = "old playlist";
  const std::string newPlp = plpFile(names);

  FaultyFileSystem clean;
  ASSERT_EQ(run(clean, folder.path() + " list").status, 0);
  const std::vector<std::string> calls = clean.calls();
  ASSERT_GT(std::count(calls.begin(), calls.end(), "write"), 2);

  std::map<std::string, int> counts;
  std::set<std::string> seen;
  for (const std::string& call : calls) {
    const int count = ++counts[call];
    std::string row = call;
    if (call == "close") row += " " + std::to_string(count);
    const auto found = std::find_if(std::begin(kCases), std::end(kCases),
                                    [&row](const auto& c) { return row == c.call; });
    ASSERT_NE(found, std::end(kCases)) << row;
    seen.insert(row);
    const std::string message = found->message;
    for (int failWith : {EIO, ENOSPC, FaultyFileSystem::kThrow}) {
      SCOPED_TRACE(call + " " + std::to_string(count) + ", errno " + std::to_string(failWith));
      writeFile(folder.path() + "list.plp", oldPlp);
      FaultyFileSystem fs;
      fs.failCall = call;
      fs.failCount = count;
      fs.failWith = failWith;
      const RunResult result = run(fs, folder.path() + "\nlist\n");
      EXPECT_EQ(result.status, message.empty() ? 0 : 1);
      EXPECT_EQ(result.out, kDialogue);
      EXPECT_EQ(result.err, message);
      const bool placed = message.empty() || call == "syncFolderOf";
      EXPECT_EQ(readFile(folder.path() + "list.plp"), placed ? newPlp : oldPlp);
      EXPECT_EQ(folder.names(), (std::vector<std::string>{"list.m3u", "list.plp"}));
    }
  }
  for (const auto& c : kCases) EXPECT_EQ(seen.count(c.call), 1u) << c.call << " never made";
}

// A sync that a signal interrupts, the file's or the folder's, is made again.
TEST(ConversionRunTest, InterruptedSyncsAreRetried) {
  TempFolder folder;
  writeFile(folder.path() + "list.m3u", "a.mp3\n");
  for (const char* call : {"sync", "syncFolderOf"}) {
    SCOPED_TRACE(call);
    FaultyFileSystem fs;
    fs.failCall = call;
    fs.failWith = EINTR;
    const RunResult result = run(fs, folder.path() + " list");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    const std::vector<std::string> calls = fs.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), call), 2);
    EXPECT_EQ(readFile(folder.path() + "list.plp"), plpFile({"a.mp3"}));
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"list.m3u", "list.plp"}));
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
    StringInput console(c.input);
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
    EXPECT_TRUE(fs.calls().empty());
  }
  StringInput console(longest + " x");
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
  failing.failCall = "openForReading";
  EXPECT_EQ(run(failing, folder.path() + " a").err, "inFile could not be opened\n");
  EXPECT_EQ(failing.calls(), std::vector<std::string>{"openForReading"});
}

// Running out of memory is reported, on either thread, and the new file removed; a thread that
// cannot start for want of memory is no failure.
TEST(ConversionRunTest, OutOfMemory) {
  TempFolder folder;
  std::vector<std::string> names;
  writeFile(folder.path() + "list.m3u", bigPlaylist(&names));
  // The first 256 KiB are written on the run's own thread, in the writer's blocks, as they come;
  // the last write, on the writing thread.
  FaultyFileSystem clean;
  ASSERT_EQ(run(clean, folder.path() + " list").status, 0);
  std::remove((folder.path() + "list.plp").c_str());
  const std::vector<std::string> calls = clean.calls();
  const auto writes = static_cast<int>(std::count(calls.begin(), calls.end(), "write"));
  const struct {
    const char* call;
    int count;
    bool written;
  } cases[] = {
      {"read", 1, false},
      {"write", 1, false},
      {"write", writes, false},
      {"startThread", 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call + std::string(" ") + std::to_string(c.count));
    FaultyFileSystem fs;
    fs.failCall = c.call;
    fs.failCount = c.count;
    fs.failWith = FaultyFileSystem::kNoMemory;
    const RunResult result = run(fs, folder.path() + " list");
    if (std::string(c.call) == "write") {  // the first on the run's thread, the last not
      EXPECT_EQ(fs.failedOn() == std::this_thread::get_id(), c.count == 1);
    }
    EXPECT_EQ(result.status, c.written ? 0 : 1);
    EXPECT_EQ(result.err, c.written ? "" : "not enough memory\n");
    EXPECT_EQ(folder.names(), c.written ? (std::vector<std::string>{"list.m3u", "list.plp"})
                                        : std::vector<std::string>{"list.m3u"});
    std::remove((folder.path() + "list.plp").c_str());
  }
}

TEST(ConversionRunTest, NoNameEntered) {
  for (const char* answers : {"", " \n\t", "C:\\Lists\\", "C:\\Lists\\ \n"}) {
    SCOPED_TRACE(answers);
    FaultyFileSystem fs;
    const RunResult result = run(fs, answers);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, kDialogue);
    EXPECT_EQ(result.err, "no m3u file name was entered\n");
    EXPECT_TRUE(fs.calls().empty());
  }
}

}  // namespace
