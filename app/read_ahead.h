#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "app/file_system.h"
#include "m3u/byte_source.h"

// Reads the bytes of "in" ahead of the caller, on a thread of its own, so that the file is read
// while the bytes before are converted. The first read is made at once, on the caller's thread;
// only where it fills all the room it was given does the second start the thread, which from
// then on reads kBlockSize bytes at a time into a ring of blocks, from which the caller's reads
// copy. A playlist that one read holds starts no thread; where a thread cannot start, every read
// is made on the caller's thread instead.
//
// What "in" throws on the thread is thrown to the caller once it has read every byte read before
// the failure. "fs" (which starts the thread) and "in" must outlive the read-ahead; stop() it
// before "in" is closed.
class ReadAhead : public ByteSource {
 public:
  static constexpr std::size_t kBlockSize = 256 * 1024;

  ReadAhead(FileSystem& fs, ByteSource& in);
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead() override { stop(); }

  std::size_t read(char* data, std::size_t size) override;

  // Ends the thread, if one runs, dropping whatever it read that was not taken.
  void stop();

 private:
  // Where the next read is made: here until a block's worth has come in full reads, then on
  // the thread; here to the end where a read came back short or the thread cannot start.
  enum class Where { kFirstReads, kStart, kThread, kHere };

  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;  // bytes read into it
  };

  // Takes up to "size" bytes from the blocks read; waits for the thread while none are there.
  std::size_t take(char* data, std::size_t size);
  bool startThread();
  void run();  // the thread's loop

  // The ring's length, and how many blocks must be free before the thread is woken to read on,
  // or read before a waiting caller is: each wake-up costs system calls on both threads.
  static constexpr std::size_t kBlocks = 4;
  static constexpr std::size_t kWakeAt = 2;

  FileSystem& fs_;
  ByteSource& in_;
  Where where_ = Where::kFirstReads;
  std::size_t readHere_ = 0;  // bytes, before the thread starts
  std::size_t taken_ = 0;     // of the first block read, by the caller alone

  std::mutex mutex_;              // guards all below while the thread runs
  std::condition_variable room_;  // for the thread: blocks taken, or stop
  std::condition_variable read_;  // for the caller: a block read, the end, or a failure
  std::array<Block, kBlocks> blocks_;
  std::size_t first_ = 0;   // the block the caller takes from
  std::size_t filled_ = 0;  // blocks read, from first_ on
  bool ended_ = false;      // the thread read the end of the input, or failed
  std::exception_ptr thrown_;
  bool threadWaits_ = false;
  bool callerWaits_ = false;
  bool stopping_ = false;
  std::thread thread_;
};
