#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "app/file_system.h"
#include "plp/plp_writer.h"

// Writes one open file's bytes, in the order given, through FileSystem::write, and asks the
// system to start writing them to the disk every few megabytes (FileSystem::startWriting).
// The writes that begin within the file's first kBlockSize bytes are made at once, as they
// come; the bytes given after them are copied into blocks that end at multiples of kBlockSize
// into the file, written on a thread of the write-behind's own, so that the conversion goes on
// while the system copies them, and a write waits only while the queue is full; the thread is
// woken once a few blocks are queued, and a waiting write once a few are written, not for each
// block. A file of one block starts no thread, in however many writes it comes. Where a thread
// cannot start, the blocks are written on the caller's thread instead, as they are given.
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
  // Where the next write is made: here while it begins within the file's first block, then on
  // the thread, or here where the thread cannot start.
  enum class Where { kFirstBlock, kThread, kHere };

  // Whether the next write goes to the thread: starts it for the first past the first block.
  bool toThread();
  // Writes the block on the caller's thread.
  void writeHere(const char* data, std::size_t size);
  // Waits until the queue has room, and gives a block written before, or a new one, empty.
  std::vector<char> waitForRoom();
  // Queues the block being filled.
  void queueBlock();
  // Writes all of "data" through the file system, resuming short and interrupted writes, then
  // gives the hint where enough has been written since the last. Returns 0 or the error.
  int writeAll(const char* data, std::size_t size);
  bool startThread();
  void run();  // the thread's loop
  void endThread();
  void throwIfFailed();  // with mutex_ held while the thread runs

  // The queue's length, and how far it fills or empties before the other side is woken: a
  // wake-up costs both threads system calls, on virtual processors more than a block's copy.
  // Measured, 100 MB playlists, whole runs against the I/O limit over 101 interleaved rounds:
  // with a queue of one block and a wake-up for each, the futex calls were up to 18% of the
  // converting thread's time on names in several scripts; waking every second block took those
  // runs from 1.29 to 1.24, and ASCII names from 1.13 to 1.07, for about 0.7 MiB more at the peak.
  // Handing the writer's blocks over in place of the copy was slower (1.26 and 1.13; 1.24
  // against 1.09 with blanks around the names): the writer then fills a block that is cold in
  // this thread's cache, where the copy writes it in bulk.
  static constexpr std::size_t kQueued = 4;
  static constexpr std::size_t kWakeAt = 2;  // queued blocks that wake the thread
  static constexpr std::size_t kRoomAt = 2;  // queued blocks that wake the caller
  static constexpr long long kWriteAhead = 4 << 20;
  // The size of a queued block, and what the file offsets of its ends are multiples of: the
  // system keeps the pages of a write that fills whole aligned runs of them in fewer, larger
  // pieces, and works less on them. Measured, 100 MB playlists, whole runs against the I/O
  // limit over 31 interleaved rounds, in place of the writer's blocks as they came (a few
  // dozen bytes short of 256 KiB, so that every write but the first began and ended inside a
  // page): ASCII names 1.10 before, 1.00 after; names in several scripts 1.15 and 1.08;
  // blanks around the names 1.09 and 1.04.
  static constexpr std::size_t kBlockSize = 256 * 1024;

  FileSystem& fs_;
  const int fd_;
  Where where_ = Where::kFirstBlock;
  long long given_ = 0;      // to write()
  long long written_ = 0;    // by whichever thread writes
  std::vector<char> block_;  // being filled for the thread
  long long hinted_ = 0;     // what lies before this has been handed to startWriting()

  std::mutex mutex_;              // guards all below while the thread runs
  std::condition_variable work_;  // for the thread: blocks queued, or the end
  std::condition_variable room_;  // for the caller: room in the queue, all written, or a failure
  std::array<std::vector<char>, kQueued> queue_;
  std::size_t first_ = 0;  // in queue_
  std::size_t count_ = 0;
  std::vector<std::vector<char>> spare_;  // blocks written, kept for reuse
  int error_ = 0;                         // of the first write that failed
  std::exception_ptr thrown_;             // what a write on the thread threw
  bool working_ = false;                  // the thread holds a block
  bool threadWaits_ = false;              // for work_
  bool callerWaits_ = false;              // for room_
  bool draining_ = false;                 // finish() waits: every block counts as enough
  bool stopping_ = false;
  std::thread thread_;
};
