/*
 * Writes directly until a block's worth has been given, then gathers bytes in block_ and hands
 * full blocks to a thread through queue_; run() writes them in order and returns the emptied
 * buffers through spare_. The first failure stays in error_ or thrown_ and reaches the caller from
 * a later write() or from finish(). Only finish() gets the last, partly filled block written.
 */
#include "app/write_behind.h"

#include <cerrno>
#include <utility>

#include "app/conversion_error.h"

WriteBehind::WriteBehind(FileSystem& fs, int fd) : fs_(fs), fd_(fd) {}

WriteBehind::~WriteBehind() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Blocks still queued are dropped, as the output is being given up; one already being written
    // is waited for in the join.
    count_ = 0;
  }
  endThread();
}

void WriteBehind::write(const char* data, std::size_t size) {
  asStep(kOutFileNotWritten, [&] {
    if (!toThread()) {
      writeHere(data, size);
      given_ += static_cast<long long>(size);
      return;
    }
    while (size > 0) {
      if (block_.empty()) block_ = waitForRoom();
      // Blocks end at multiples of kBlockSize in the output: if the direct writes ended 100 bytes
      // past the first multiple, the first block takes kBlockSize - 100 bytes.
      const std::size_t room = kBlockSize - static_cast<std::size_t>(given_ % kBlockSize);
      const std::size_t taken = size < room ? size : room;
      block_.insert(block_.end(), data, data + taken);
      data += taken;
      size -= taken;
      given_ += static_cast<long long>(taken);
      if (taken == room) queueBlock();
    }
  });
}

void WriteBehind::finish() {
  asStep(kOutFileNotWritten, [&] {
    if (thread_.joinable()) {
      if (!block_.empty()) queueBlock();
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // Draining lets a single queued block wake the thread, which otherwise sleeps until
        // kWakeAt are there.
        draining_ = true;
        if (threadWaits_) work_.notify_one();
        callerWaits_ = true;
        // An empty queue is not enough: run() lowers count_ before it writes the block it took.
        room_.wait(lock, [this] { return count_ == 0 && !working_; });
        callerWaits_ = false;
      }
      endThread();
    }
    throwIfFailed();
  });
}

bool WriteBehind::toThread() {
  if (where_ == Where::kFirstBlock) {
    if (given_ < static_cast<long long>(kBlockSize)) return false;
    where_ = startThread() ? Where::kThread : Where::kHere;
  }
  return where_ == Where::kThread;
}

void WriteBehind::writeHere(const char* data, std::size_t size) {
  throwIfFailed();
  error_ = writeAll(data, size);
  throwIfFailed();
}

std::vector<char> WriteBehind::waitForRoom() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (count_ == kQueued) {
    callerWaits_ = true;
    room_.wait(lock, [this] { return error_ != 0 || thrown_ || count_ <= kRoomAt; });
    callerWaits_ = false;
  }
  throwIfFailed();
  std::vector<char> block;
  if (!spare_.empty()) {
    block = std::move(spare_.back());
    spare_.pop_back();
    block.clear();
  }
  lock.unlock();
  block.reserve(kBlockSize);
  return block;
}

void WriteBehind::queueBlock() {
  bool wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_[(first_ + count_) % kQueued] = std::move(block_);
    // A moved-from vector has no promised contents, and write() relies on empty() to know that it
    // needs a new block.
    block_.clear();
    ++count_;
    wake = threadWaits_ && count_ >= kWakeAt;
  }
  if (wake) work_.notify_one();
}

int WriteBehind::writeAll(const char* data, std::size_t size) {
  while (size > 0) {
    std::size_t put = 0;
    const int error = fs_.write(fd_, data, size, put);
    if (error == EINTR) continue;
    if (error != 0) return error;
    // Without this, a write that reports success but takes nothing would repeat forever.
    if (put == 0) return EIO;
    data += put;
    size -= put;
    written_ += static_cast<long long>(put);
  }
  // The disk works on what is written while the rest is converted.
  if (written_ - hinted_ >= kWriteAhead) {
    fs_.startWriting(fd_, hinted_, written_ - hinted_);
    hinted_ = written_;
  }
  return 0;
}

bool WriteBehind::startThread() {
  try {
    // A new buffer is made only when none is spare and a queue slot is free, so at most kQueued +
    // 1 exist, counting the caller's and the one being written.
    spare_.reserve(kQueued + 1);  // so that the thread never allocates
    return fs_.startThread([this] { run(); }, thread_) == 0;
  } catch (...) {
    return false;  // no thread: the caller writes
  }
}

void WriteBehind::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (count_ == 0) {
      if (stopping_) return;  // and all written
      // Asleep until enough is queued that the wake-up pays, or every block is wanted written.
      threadWaits_ = true;
      work_.wait(lock, [this] { return stopping_ || count_ >= (draining_ ? 1 : kWakeAt); });
      threadWaits_ = false;
      continue;
    }
    std::vector<char> block = std::move(queue_[first_]);
    first_ = (first_ + 1) % kQueued;
    --count_;
    working_ = true;
    // Later blocks are still taken off the queue after a failure, so that count_ reaches 0 and the
    // wait in finish() ends.
    const bool failed = error_ != 0 || thrown_;
    lock.unlock();
    int error = 0;
    std::exception_ptr thrown;
    if (!failed) {  // after a failure nothing more is written
      try {
        error = writeAll(block.data(), block.size());
      } catch (...) {
        thrown = std::current_exception();
      }
    }
    lock.lock();
    if (error_ == 0 && !thrown_) {
      error_ = error;
      thrown_ = thrown;
    }
    spare_.push_back(std::move(block));
    working_ = false;
    if (callerWaits_ && (count_ <= kRoomAt || error_ != 0 || thrown_)) {
      lock.unlock();
      room_.notify_one();
      lock.lock();
    }
  }
}

void WriteBehind::endThread() {
  {
    // Set under the lock, the flag cannot slip in between the thread's check of it and its falling
    // asleep, which would lose the wake-up.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_.notify_one();
  thread_.join();
}

void WriteBehind::throwIfFailed() {
  if (thrown_) std::rethrow_exception(thrown_);
  if (error_ != 0) throw ConversionError(kOutFileNotWritten);
}
