#include "app/conversion_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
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
