#include "app/write_behind.h"

#include <cerrno>
#include <utility>

#include "app/conversion_error.h"

WriteBehind::WriteBehind(FileSystem& fs, int fd) : fs_(fs), fd_(fd) {}

WriteBehind::~WriteBehind() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.clear();
  }
  endThread();
}

void WriteBehind::write(const char* data, std::size_t size) {
  asStep(kOutFileNotWritten, [&] {
    if (where_ == Where::kSecondBlock) where_ = startThread() ? Where::kThread : Where::kHere;
    if (where_ != Where::kThread) {
      if (where_ == Where::kFirstBlock) where_ = Where::kSecondBlock;
      throwIfFailed();
      error_ = writeAll(data, size);
      throwIfFailed();
      return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return error_ != 0 || thrown_ || queue_.size() < kQueued; });
    throwIfFailed();
    std::vector<char> block;
    if (!spare_.empty()) {
      block = std::move(spare_.back());
      spare_.pop_back();
    }
    block.assign(data, data + size);
    queue_.push_back(std::move(block));
    changed_.notify_all();
  });
}

void WriteBehind::finish() {
  asStep(kOutFileNotWritten, [&] {
    if (thread_.joinable()) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return queue_.empty() && !working_; });
      }
      endThread();
    }
    throwIfFailed();
  });
}

int WriteBehind::writeAll(const char* data, std::size_t size) {
  while (size > 0) {
    std::size_t put = 0;
    const int error = fs_.write(fd_, data, size, put);
    if (error == EINTR) continue;
    if (error != 0) return error;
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
    spare_.reserve(kQueued + 1);  // so that the thread never allocates
    return fs_.startThread([this] { run(); }, thread_) == 0;
  } catch (...) {
    return false;  // no thread: the caller writes
  }
}

void WriteBehind::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and all written
    std::vector<char> block = std::move(queue_.front());
    queue_.pop_front();
    working_ = true;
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
    changed_.notify_all();
  }
}

void WriteBehind::endThread() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void WriteBehind::throwIfFailed() {
  if (thrown_) std::rethrow_exception(thrown_);
  if (error_ != 0) throw ConversionError(kOutFileNotWritten);
}
