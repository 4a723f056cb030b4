#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>
#include <utility>

#include "app/file_system.h"

namespace {

// The temporary file to remove should the program be ended by a signal.
std::atomic<const char*> pendingFile{nullptr};

// The thread that sets "pendingFile", and so the one that handles the ending signals.
pthread_t handlingThread;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Removes the temporary file, then ends the program as the signal would have. The ending
// signals are blocked while it runs, so that a second one waits until it is done. A signal that
// reaches another thread is passed on to the handling thread: there, "pendingFile" never points
// at a name being changed. Only async-signal-safe calls here.
void removeAndEnd(int signal) {
  if (!::pthread_equal(::pthread_self(), handlingThread)) {
    const int error = errno;
    ::pthread_kill(handlingThread, signal);
    errno = error;
    return;
  }
  if (const char* path = pendingFile.load()) ::unlink(path);
  struct sigaction end {};
  end.sa_handler = SIG_DFL;
  sigemptyset(&end.sa_mask);
  ::sigaction(signal, &end, nullptr);
  ::raise(signal);  // blocked until this returns, then it ends the program
}

void removeOnSignals() {
  handlingThread = ::pthread_self();
  struct sigaction action {};
  action.sa_handler = removeAndEnd;
  // A thread that passes a signal on goes on with the call it was in.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal : kEndingSignals) sigaddset(&action.sa_mask, signal);
  for (int signal : kEndingSignals) {
    struct sigaction current {};
    // A signal the program was started to ignore stays ignored.
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
}

// The error of a call that returned "result": 0 where it succeeded.
int errorOf(int result) { return result == 0 ? 0 : errno; }

// The most links followed from one name, as many as the system follows.
constexpr int kMostLinks = 40;

// Reads into "to" the name the link "path" holds, "size" bytes as its lstat() gave it (0 where
// unknown). A result that fills the buffer may be cut short, the link having changed since
// "size" was read, so it is read again with a larger one. Returns 0 or the error number.
int readLink(const std::string& path, std::size_t size, std::string& to) {
  for (size = size > 0 ? size + 1 : PATH_MAX;; size *= 2) {
    to.resize(size);
    const ssize_t got = ::readlink(path.c_str(), to.data(), size);
    if (got < 0) return errno;
    if (static_cast<std::size_t>(got) < size) {
      to.resize(static_cast<std::size_t>(got));
      return 0;
    }
    if (size > (std::size_t{1} << 20)) return ENAMETOOLONG;
  }
}

// Whether a file of this kind may be replaced by the new playlist: only a regular file may. A
// folder, a FIFO, a device or a socket stays as it is. Returns 0 or the error number.
int replaceableKind(mode_t mode) {
  if (S_ISREG(mode)) return 0;
  return S_ISDIR(mode) ? EISDIR : EINVAL;
}

// Follows the links from "path" by hand, so that the new file can be made beside the file they
// end at (see FileSystem::followLinks), but only where the system itself would follow them.
// Returns 0 or the error number.
int followLinksOf(const std::string& path, std::string& target) {
  std::string name = path;
  for (int links = 0; links < kMostLinks; ++links) {
    struct stat info;
    // Nothing there: the new file is made; creating it tells what else is wrong.
    if (::lstat(name.c_str(), &info) != 0) {
      target = std::move(name);
      return 0;
    }
    if (!S_ISLNK(info.st_mode)) {
      const int error = replaceableKind(info.st_mode);
      if (error == 0) target = std::move(name);
      return error;
    }
    // Looked up through its link, a name gives EACCES where the system will not follow that
    // link, as with fs.protected_symlinks for a link that another user planted in a sticky
    // folder all may write; a link to nothing gives ENOENT.
    struct stat through;
    if (::stat(name.c_str(), &through) != 0 && errno != ENOENT) return errno;
    std::string to;
    if (const int error = readLink(name, static_cast<std::size_t>(info.st_size), to)) {
      if (error == EINVAL || error == ENOENT) continue;  // changed since: looked at again
      return error;
    }
    const bool absolute = !to.empty() && to.front() == '/';
    name = absolute ? to : folderOf(name) + to;
  }
  return ELOOP;
}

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
    return followLinksOf(path, target);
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

  void forgetCached(const std::string& path) override {
    // "path" names the file itself, its links followed. Should the name have become something
    // else since, a link is not followed, a FIFO not waited on, a terminal not taken as the
    // program's own, and only a regular file is asked about.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
      ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    }
    ::close(fd);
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
