#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "app/file_system.h"
#include "plp/plp_writer.h"

// Writes one open file's bytes, in the order given, through FileSystem::write, and asks the
// system to start writing them to the disk every few megabytes (FileSystem::startWriting).
// The first block is written at once; from the second on, blocks are written on a thread of
// the write-behind's own, so that the conversion goes on while the system copies them, and
// write() waits only while a block is still queued for it. A file of one block starts no
// thread. Where a thread cannot start, the blocks are written on the caller's thread instead.
//
// The write-behind borrows the file: it never closes it. "fs" and the descriptor must outlive
// it; close the file after finish() or after the write-behind is gone, never before. Every
// failure throws ConversionError ("outFile could not be written"), or bad_alloc.
class WriteBehind : public ByteSink {
 public:
  WriteBehind(FileSystem& fs, int fd);
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;
  // Waits for the block being written, drops any still queued, and ends the thread.
  ~WriteBehind() override;

  // Writes the bytes, or takes a copy of them for the thread. Throws where any write so far
  // failed (one on the thread shows in the next call).
  void write(const char* data, std::size_t size) override;

  // Waits until every byte given is written and ends the thread; throws where any failed.
  void finish();

 private:
  // Where the next block is written: the first here, the second and later on the thread, or
  // here where the thread cannot start.
  enum class Where { kFirstBlock, kSecondBlock, kThread, kHere };

  // Writes all of "data" through the file system, resuming short and interrupted writes, then
  // gives the hint where enough has been written since the last. Returns 0 or the error.
  int writeAll(const char* data, std::size_t size);
  bool startThread();
  void run();  // the thread's loop
  void endThread();
  void throwIfFailed();  // with mutex_ held while the thread runs

  static constexpr std::size_t kQueued = 1;  // blocks waiting for the thread at most
  static constexpr long long kWriteAhead = 4 << 20;

  FileSystem& fs_;
  const int fd_;
  Where where_ = Where::kFirstBlock;
  long long written_ = 0;  // by whichever thread writes
  long long hinted_ = 0;   // what lies before this has been handed to startWriting()

  std::mutex mutex_;  // guards all below while the thread runs
  std::condition_variable changed_;
  std::deque<std::vector<char>> queue_;
  std::vector<std::vector<char>> spare_;  // blocks written, kept for reuse
  int error_ = 0;                         // of the first write that failed
  std::exception_ptr thrown_;             // what a write on the thread threw
  bool working_ = false;                  // the thread holds a block
  bool stopping_ = false;
  std::thread thread_;
};
