#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>

#include "app/background_writer.h"
#include "app/file_system.h"

namespace {

// The temporary file to remove should the program be ended by a signal.
std::atomic<const char*> pendingFile{nullptr};

// Removes the temporary file, then ends the program as the signal would have. Only
// async-signal-safe calls here.
void removeAndEnd(int signal) {
  if (const char* path = pendingFile.load()) ::unlink(path);
  ::raise(signal);  // the default action is back (SA_RESETHAND)
}

void removeOnSignals() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    // A signal the program was started to ignore stays ignored.
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = removeAndEnd;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
}

class PosixFileSystem : public FileSystem {
 public:
  PosixFileSystem() {
    // A write past the file-size limit then fails with EFBIG, which the run reports, instead of
    // ending the program with the temporary file left behind.
    ::signal(SIGXFSZ, SIG_IGN);
    removeOnSignals();
  }

  int openForReading(const std::string& path) override {
    // O_NONBLOCK: a FIFO is not waited on; it is refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info;
    int error = 0;
    if (::fstat(fd, &info) != 0) {
      error = errno;
    } else if (!S_ISREG(info.st_mode)) {
      error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    } else if (::fcntl(fd, F_SETFL, 0) != 0) {
      error = errno;
    }
    if (error == 0) return fd;
    ::close(fd);
    errno = error;
    return -1;
  }

  bool followLinks(const std::string& path, std::string& target) override {
    target = path;
    for (int links = 0; links < 40; ++links) {
      struct stat info;
      if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
      std::string to(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1,
                     '\0');
      const ssize_t size = ::readlink(target.c_str(), to.data(), to.size());
      if (size < 0) return true;  // creating beside it will tell what is wrong
      to.resize(static_cast<std::size_t>(size));
      const std::size_t slash = target.rfind('/');
      const bool absolute = !to.empty() && to.front() == '/';
      target = absolute || slash == std::string::npos ? to : target.substr(0, slash + 1) + to;
    }
    errno = ELOOP;
    return false;
  }

  int createNew(const std::string& path) override {
    setPending(path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      const int error = errno;
      setPending({});
      errno = error;
      return -1;
    }
    // The new file is written on a thread of its own while the conversion goes on.
    writer_.reset();
    writer_ = std::make_unique<BackgroundWriter>(fd);
    writerFd_ = fd;
    return fd;
  }

  long read(int fd, char* data, std::size_t size) override { return ::read(fd, data, size); }

  // A write to the new file returns once its bytes are taken; a failure to write them shows in
  // a later write, or in the sync or close.
  long write(int fd, const char* data, std::size_t size) override {
    return fd == writerFd_ ? writer_->write(data, size) : ::write(fd, data, size);
  }

  bool sync(int fd) override {
    if (fd == writerFd_ && !writer_->drain()) return false;
    return ::fsync(fd) == 0;
  }

  void startWriting(int fd, long long offset, long long size) override {
    if (fd == writerFd_) writer_->startWriting(offset, size);
  }

  bool close(int fd) override {
    bool written = true;
    int error = 0;
    if (fd == writerFd_) {
      written = writer_->drain();
      error = errno;
      writer_.reset();
      writerFd_ = -1;
    }
    const bool closed = ::close(fd) == 0;
    if (!written) errno = error;
    return written && closed;
  }

  bool rename(const std::string& from, const std::string& to) override {
    if (std::rename(from.c_str(), to.c_str()) != 0) return false;
    if (from == pending_) setPending({});
    return true;
  }

  bool remove(const std::string& path) override {
    const bool removed = ::unlink(path.c_str()) == 0;
    const int error = errno;
    if (path == pending_) setPending({});
    errno = error;
    return removed;
  }

  bool syncFolderOf(const std::string& path) override {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno == EACCES || errno == EPERM;
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
  }

 private:
  // The signal handler reads the name only through "pendingFile", which never points at a name
  // being changed.
  void setPending(const std::string& path) {
    pendingFile.store(nullptr);
    pending_ = path;
    if (!pending_.empty()) pendingFile.store(pending_.c_str());
  }

  std::string pending_;
  std::unique_ptr<BackgroundWriter> writer_;
  int writerFd_ = -1;
};

}  // namespace

FileSystem& systemFileSystem() {
  static PosixFileSystem fileSystem;
  return fileSystem;
}
