/*
 * Hands blocks of bytes from a caller to one worker thread through a queue guarded by mutex_.
 * write() copies a block into the queue, run() takes it out and writes it with the lock released,
 * and the buffer goes back through spare_ for reuse. The first error stays in error_, where later
 * write() and drain() calls find it.
 */
#include "app/background_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

BackgroundWriter::BackgroundWriter(int fd) : fd_(fd) {
  // Two buffers exist at most: one queued and one held by the thread.
  spare_.reserve(kQueued + 1);  // so that the thread never allocates
  thread_ = std::thread([this] { run(); });
}

BackgroundWriter::~BackgroundWriter() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

long BackgroundWriter::write(const char* data, std::size_t size) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return error_ != 0 || queue_.size() < kQueued; });
  if (error_ != 0) {
    errno = error_;
    return -1;
  }
  Job job;
  if (!spare_.empty()) {
    job.bytes = std::move(spare_.back());
    spare_.pop_back();
  }
  // A call with 600 KiB takes 256 KiB and returns 262144, so the caller must call again for the
  // rest.
  const std::size_t taken = std::min(size, kBlock);
  job.bytes.assign(data, data + taken);
  queue_.push_back(std::move(job));
  changed_.notify_all();
  return static_cast<long>(taken);
}

void BackgroundWriter::startWriting(long long offset, long long size) {
  std::unique_lock<std::mutex> lock(mutex_);
  Job job;
  job.offset = offset;
  job.size = size;
  queue_.push_back(std::move(job));
  changed_.notify_all();
}

bool BackgroundWriter::drain() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return queue_.empty() && !working_; });
  if (error_ == 0) return true;
  errno = error_;
  return false;
}

void BackgroundWriter::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and all written
    Job job = std::move(queue_.front());
    queue_.pop_front();
    working_ = true;
    // Jobs are still taken off the queue after a failure, or drain() and the destructor would wait
    // for ever.
    const bool failed = error_ != 0;
    lock.unlock();
    int error = 0;
    if (failed) {
      // After a failure nothing more is written.
    } else if (job.bytes.empty()) {
#ifdef SYNC_FILE_RANGE_WRITE
      ::sync_file_range(fd_, job.offset, job.size, SYNC_FILE_RANGE_WRITE);
#endif
    } else {
      const char* data = job.bytes.data();
      std::size_t left = job.bytes.size();
      while (left > 0) {
        const ssize_t put = ::write(fd_, data, left);
        if (put > 0) {
          data += put;
          left -= static_cast<std::size_t>(put);
        } else if (put == 0 || errno != EINTR) {
          // EINTR retries the same bytes; a write of 0 sets no errno and could repeat for ever, so
          // it ends as EIO.
          error = put == 0 ? EIO : errno;
          break;
        }
      }
    }
    lock.lock();
    if (error != 0 && error_ == 0) error_ = error;
    if (!job.bytes.empty()) spare_.push_back(std::move(job.bytes));
    working_ = false;
    changed_.notify_all();
  }
}
