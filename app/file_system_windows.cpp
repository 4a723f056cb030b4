// The file layer on Windows, through the C runtime's descriptors and the narrow ("A") calls, so
// that paths stay the bytes the user typed, read in the console's code page.

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <climits>

#include "app/file_system.h"

namespace {

class WindowsFileSystem : public FileSystem {
 public:
  int openForReading(const std::string& path) override {
    return ::_open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  }

  int createNew(const std::string& path) override {
    return ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                   _S_IREAD | _S_IWRITE);
  }

  long read(int fd, char* data, std::size_t size) override {
    return ::_read(fd, data, static_cast<unsigned>(size < INT_MAX ? size : INT_MAX));
  }

  long write(int fd, const char* data, std::size_t size) override {
    return ::_write(fd, data, static_cast<unsigned>(size < INT_MAX ? size : INT_MAX));
  }

  bool sync(int fd) override { return ::_commit(fd) == 0; }

  void startWriting(int, long long, long long) override {}

  bool close(int fd) override { return ::_close(fd) == 0; }

  // While another program (another run, a virus scanner) has the old file open, replacing it
  // is refused for a moment; it is tried again for about two seconds before it counts as failed.
  bool rename(const std::string& from, const std::string& to) override {
    const DWORD target = ::GetFileAttributesA(to.c_str());
    if (target != INVALID_FILE_ATTRIBUTES && (target & FILE_ATTRIBUTE_DIRECTORY)) {
      errno = EISDIR;
      return false;
    }
    for (int attempt = 0;; ++attempt) {
      if (::MoveFileExA(from.c_str(), to.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
      }
      const DWORD error = ::GetLastError();
      const bool busy = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
                        error == ERROR_LOCK_VIOLATION;
      if (!busy || attempt == 100) {
        errno = EACCES;
        return false;
      }
      ::Sleep(20);
    }
  }

  bool remove(const std::string& path) override { return ::_unlink(path.c_str()) == 0; }

  // MOVEFILE_WRITE_THROUGH has made the rename itself reach the disk.
  bool syncFolderOf(const std::string&) override { return true; }
};

}  // namespace

FileSystem& systemFileSystem() {
  static WindowsFileSystem fileSystem;
  return fileSystem;
}
