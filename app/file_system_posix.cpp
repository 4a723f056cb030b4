#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <utility>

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

// The error of a call that returned "result": 0 where it succeeded.
int errorOf(int result) { return result == 0 ? 0 : errno; }

class PosixFileSystem : public FileSystem {
 public:
  PosixFileSystem() {
    // A write past the file-size limit then fails with EFBIG, which the run reports, instead of
    // ending the program with the temporary file left behind.
    ::signal(SIGXFSZ, SIG_IGN);
    removeOnSignals();
  }

  int openForReading(const std::string& path, int& fd) override {
    // O_NONBLOCK: a FIFO is not waited on; it is refused below.
    const int opened = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (opened < 0) return errno;
    struct stat info;
    int error = errorOf(::fstat(opened, &info));
    if (error == 0 && !S_ISREG(info.st_mode)) error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    if (error == 0) error = errorOf(::fcntl(opened, F_SETFL, 0));
    if (error != 0) {
      ::close(opened);
      return error;
    }
    fd = opened;
    return 0;
  }

  int followLinks(const std::string& path, std::string& target) override {
    std::string name = path;
    for (int links = 0; links < 40; ++links) {
      struct stat info;
      if (::lstat(name.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
        target = std::move(name);
        return 0;
      }
      std::string to(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1,
                     '\0');
      const ssize_t size = ::readlink(name.c_str(), to.data(), to.size());
      if (size < 0) {
        target = std::move(name);
        return 0;  // creating beside it will tell what is wrong
      }
      to.resize(static_cast<std::size_t>(size));
      const bool absolute = !to.empty() && to.front() == '/';
      name = absolute ? to : folderOf(name) + to;
    }
    return ELOOP;
  }

  int createNew(const std::string& path, int& fd) override {
    setPending(path);
    const int created = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (created < 0) {
      const int error = errno;
      setPending({});
      return error;
    }
    fd = created;
    return 0;
  }

  int read(int fd, char* data, std::size_t size, std::size_t& done) override {
    const ssize_t got = ::read(fd, data, size);
    if (got < 0) return errno;
    done = static_cast<std::size_t>(got);
    return 0;
  }

  int write(int fd, const char* data, std::size_t size, std::size_t& done) override {
    const ssize_t put = ::write(fd, data, size);
    if (put < 0) return errno;
    done = static_cast<std::size_t>(put);
    return 0;
  }

  int sync(int fd) override { return errorOf(::fsync(fd)); }

  void startWriting(int fd, long long offset, long long size) override {
#ifdef SYNC_FILE_RANGE_WRITE
    ::sync_file_range(fd, offset, size, SYNC_FILE_RANGE_WRITE);
#else
    (void)fd, (void)offset, (void)size;
#endif
  }

  int close(int fd) override { return errorOf(::close(fd)); }

  int rename(const std::string& from, const std::string& to) override {
    if (std::rename(from.c_str(), to.c_str()) != 0) return errno;
    if (from == pending_) setPending({});
    return 0;
  }

  int remove(const std::string& path) override {
    const int error = errorOf(::unlink(path.c_str()));
    if (path == pending_) setPending({});
    return error;
  }

  int syncFolderOf(const std::string& path) override {
    const std::string folder = folderOf(path);
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno == EACCES || errno == EPERM ? 0 : errno;
    const int error = errorOf(::fsync(fd));
    ::close(fd);
    return error;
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
};

}  // namespace

FileSystem& systemFileSystem() {
  static PosixFileSystem fileSystem;
  return fileSystem;
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
