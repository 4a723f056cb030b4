#include "app/write_behind.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/file_system.h"
#include "testing/test_support.h"

namespace {

// Any number of blocks, of sizes that differ, reaches the file whole and in order, for as long
// as the queue fills and empties: each a little over 256 KiB, so that all but the first go to
// the thread.
TEST(WriteBehindTest, WritesEveryBlockInOrder) {
  TempFolder folder;
  FileSystem& fs = systemFileSystem();
  for (int blocks = 0; blocks <= 11; ++blocks) {
    SCOPED_TRACE(blocks);
    const std::string path = folder.path() + "out" + std::to_string(blocks);
    int fd = -1;
    ASSERT_EQ(fs.createNew(path, fd), 0);
    std::string expected;
    {
      WriteBehind writeBehind(fs, fd);
      std::vector<char> block(256 * 1024 + 1000 + 7 * blocks);
      for (int i = 0; i < blocks; ++i) {
        const std::size_t size = block.size() - static_cast<std::size_t>(i);
        for (std::size_t j = 0; j < size; ++j) block[j] = static_cast<char>('a' + (i + j) % 26);
        expected.append(block.data(), size);
        writeBehind.write(block.data(), size);
      }
      writeBehind.finish();
    }
    ASSERT_EQ(fs.close(fd), 0);
    EXPECT_EQ(readFile(path), expected);
  }
}

// The machine's file system, keeping the size of each write.
class WriteSizes : public FileSystem {
 public:
  std::vector<std::size_t> sizes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sizes_;
  }

  int openForReading(const std::string& path, int& fd) override {
    return real_.openForReading(path, fd);
  }
  int followLinks(const std::string& path, std::string& target) override {
    return real_.followLinks(path, target);
  }
  int createNew(const std::string& path, int& fd) override { return real_.createNew(path, fd); }
  int read(int fd, char* data, std::size_t size, std::size_t& done) override {
    return real_.read(fd, data, size, done);
  }
  int write(int fd, const char* data, std::size_t size, std::size_t& done) override {
    const int error = real_.write(fd, data, size, done);
    std::lock_guard<std::mutex> lock(mutex_);
    if (error == 0) sizes_.push_back(done);
    return error;
  }
  int sync(int fd) override { return real_.sync(fd); }
  void startWriting(int fd, long long offset, long long size) override {
    real_.startWriting(fd, offset, size);
  }
  void forgetCached(const std::string& path) override { real_.forgetCached(path); }
  int close(int fd) override { return real_.close(fd); }
  int rename(const std::string& from, const std::string& to) override {
    return real_.rename(from, to);
  }
  int remove(const std::string& path) override { return real_.remove(path); }
  int syncFolderOf(const std::string& path) override { return real_.syncFolderOf(path); }
  int startThread(std::function<void()> body, std::thread& thread) override {
    return real_.startThread(std::move(body), thread);
  }

 private:
  FileSystem& real_ = systemFileSystem();
  std::mutex mutex_;
  std::vector<std::size_t> sizes_;
};

// After the writes that begin within the first 256 KiB, which are made as they come, the bytes
// are written in blocks that end at multiples of 256 KiB into the file, however they were given:
// in pieces, across the blocks' ends, or more blocks at once than the queue holds; only the last
// block may end elsewhere.
TEST(WriteBehindTest, WritesBlocksThatEndAtMultiplesOfTheirSize) {
  static constexpr std::size_t kBlock = 256 * 1024;
  const struct {
    std::vector<std::size_t> given;
    std::vector<std::size_t> written;
  } kCases[] = {
      {{100, 200}, {100, 200}},
      {{kBlock - 44, kBlock - 44, kBlock - 44}, {kBlock - 44, kBlock - 44, 88, kBlock - 132}},
      // A first block given in pieces, as the writer's blocks are smaller.
      {{kBlock / 4, kBlock / 4, kBlock / 4, kBlock / 4, 3},
       {kBlock / 4, kBlock / 4, kBlock / 4, kBlock / 4, 3}},
      {{kBlock, kBlock, 5}, {kBlock, kBlock, 5}},
      {{kBlock, 10, 3 * kBlock + 7}, {kBlock, kBlock, kBlock, kBlock, 17}},
      {{5 * kBlock + 1, kBlock - 1, 1}, {5 * kBlock + 1, kBlock - 1, 1}},
      // More blocks at once than the queue holds.
      {{kBlock, 1, 12 * kBlock},
       [] {
         std::vector<std::size_t> written{kBlock, kBlock};
         written.insert(written.end(), 11, kBlock);
         written.push_back(1);
         return written;
       }()},
  };
  TempFolder folder;
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.given));
    WriteSizes fs;
    const std::string path = folder.path() + "out";
    int fd = -1;
    ASSERT_EQ(fs.createNew(path, fd), 0);
    std::string expected;
    {
      WriteBehind writeBehind(fs, fd);
      for (std::size_t size : c.given) {
        std::string bytes(size, '\0');
        for (std::size_t j = 0; j < size; ++j) {
          bytes[j] = static_cast<char>('a' + (expected.size() + j) % 23);
        }
        expected += bytes;
        writeBehind.write(bytes.data(), bytes.size());
      }
      writeBehind.finish();
    }
    ASSERT_EQ(fs.close(fd), 0);
    EXPECT_EQ(readFile(path), expected);
    EXPECT_EQ(fs.sizes(), c.written);
    ASSERT_EQ(fs.remove(path), 0);
  }
}

}  // namespace
