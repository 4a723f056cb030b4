#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// Writes one open file's bytes on a thread of its own, so that the conversion goes on while the
// system copies them to the file. What it is given is written in order; a failure shows in the
// next call, and in drain().
class BackgroundWriter {
 public:
  explicit BackgroundWriter(int fd);
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;
  ~BackgroundWriter();  // waits until all that was given is written

  // Takes up to "size" bytes of "data" to write and returns how many it took, or -1 with errno
  // where an earlier write failed. Waits while a few blocks are still to be written.
  long write(const char* data, std::size_t size);

  // Asks the system, once all given before it is written, to start writing that range to the
  // disk (a hint: a failure shows in the file's sync).
  void startWriting(long long offset, long long size);

  // Waits until all that was given is written; false, with errno, where any of it failed.
  bool drain();

 private:
  struct Job {
    std::vector<char> bytes;
    long long offset = 0;  // for a hint: the range to start writing
    long long size = 0;
  };

  static constexpr std::size_t kBlock = 256 * 1024;
  static constexpr std::size_t kQueued = 1;  // blocks waiting at most

  void run();

  const int fd_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> queue_;
  std::vector<std::vector<char>> spare_;
  int error_ = 0;
  bool working_ = false;  // the thread holds a job
  bool stopping_ = false;
  std::thread thread_;
};
