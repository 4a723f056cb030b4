/*
 * Passes input on directly at first, then through a ring of blocks: run() fills the free ones on
 * the thread while take() empties the filled ones for read(). The mutex guards the ring's indexes
 * and flags, but bytes are read and copied outside it, because a filled block belongs to the
 * caller and a free one to the thread.
 */
#include "app/read_ahead.h"

#include <algorithm>
#include <cstring>
#include <utility>

ReadAhead::ReadAhead(FileSystem& fs, ByteSource& in) : fs_(fs), in_(in) {}

std::size_t ReadAhead::read(char* data, std::size_t size) {
  if (where_ == Where::kStart) where_ = startThread() ? Where::kThread : Where::kHere;
  if (where_ == Where::kThread) {
    const std::size_t got = take(data, size);
    if (got == 0) stop();
    return got;
  }
  const std::size_t got = in_.read(data, size);
  if (where_ == Where::kFirstReads) {
    // A read of a file comes back short only near its end: no thread is worth starting then.
    readHere_ += got;
    if (got < size) {
      where_ = Where::kHere;
    } else if (readHere_ >= kBlockSize) {
      where_ = Where::kStart;
    }
  }
  return got;
}

void ReadAhead::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  room_.notify_one();
  thread_.join();
}

std::size_t ReadAhead::take(char* data, std::size_t size) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (filled_ == 0 && !ended_) {
    callerWaits_ = true;
    read_.wait(lock, [this] { return filled_ >= kWakeAt || ended_; });
    callerWaits_ = false;
  }
  // Filled blocks are handed out before a failure is looked at, so an error surfaces only once the
  // ring is empty.
  if (filled_ == 0) {
    if (thrown_) std::rethrow_exception(thrown_);
    return 0;
  }
  // The blocks read are the caller's until it gives them back: the thread reads into the others.
  const std::size_t ready = filled_;
  lock.unlock();
  std::size_t got = 0;
  std::size_t done = 0;  // blocks taken whole
  while (got < size && done < ready) {
    const Block& block = blocks_[(first_ + done) % kBlocks];
    // With 200000 bytes of a full 262144-byte block taken, a request for 100000 gets 62144 here
    // and 37856 from the next block, if that is ready.
    const std::size_t n = std::min(size - got, block.size - taken_);
    std::memcpy(data + got, block.bytes.get() + taken_, n);
    got += n;
    taken_ += n;
    if (taken_ == block.size) {
      taken_ = 0;
      ++done;
    }
  }
  if (done == 0) return got;
  lock.lock();
  first_ = (first_ + done) % kBlocks;
  filled_ -= done;
  const bool wake = threadWaits_ && kBlocks - filled_ >= kWakeAt;
  lock.unlock();
  if (wake) room_.notify_one();
  return got;
}

bool ReadAhead::startThread() {
  try {
    for (Block& block : blocks_) block.bytes.reset(new char[kBlockSize]);
    return fs_.startThread([this] { run(); }, thread_) == 0;
  } catch (...) {
    return false;  // no thread: the caller reads
  }
}

void ReadAhead::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (filled_ == kBlocks) {
      threadWaits_ = true;
      room_.wait(lock, [this] { return stopping_ || kBlocks - filled_ >= kWakeAt; });
      threadWaits_ = false;
      continue;
    }
    // Taking blocks adds to first_ what it subtracts from filled_, so this slot stays the same
    // while the lock is off: first_ 3 and filled_ 2 give slot 1, as do 0 and 1 after one is taken.
    Block& block = blocks_[(first_ + filled_) % kBlocks];
    lock.unlock();
    std::size_t got = 0;
    std::exception_ptr thrown;
    try {
      got = in_.read(block.bytes.get(), kBlockSize);
    } catch (...) {
      thrown = std::current_exception();
    }
    lock.lock();
    block.size = got;
    if (got == 0 || thrown) {
      ended_ = true;
      thrown_ = thrown;
    } else {
      ++filled_;
    }
    if (callerWaits_ && (filled_ >= kWakeAt || ended_)) {
      lock.unlock();
      read_.notify_one();
      lock.lock();
    }
    if (ended_) return;
  }
}
