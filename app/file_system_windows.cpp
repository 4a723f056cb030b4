// The file layer on Windows. Paths are UTF-8 inside the program; here alone they become the
// UTF-16 of the wide calls, with the \\?\ prefix that lifts the 260-character limit where a
// name is that long. Files are opened as handles and used through the C runtime's descriptors.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <string>

#include "app/file_system.h"

namespace {

std::wstring widened(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int units = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, &wide[0], units);
  return wide;
}

bool startsWith(const std::wstring& text, const wchar_t* prefix) {
  return text.rfind(prefix, 0) == 0;
}

// The name the wide calls are given for "path": as it is while its full form is short; else
// that full form with the prefix that lets it be long (\\?\UNC\ for \\server\share).
std::wstring systemPath(const std::string& path) {
  const std::wstring wide = widened(path);
  if (startsWith(wide, L"\\\\?\\")) return wide;
  DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return wide;
  std::wstring full(size, L'\0');
  size = ::GetFullPathNameW(wide.c_str(), size, &full[0], nullptr);
  full.resize(size);
  if (full.size() < MAX_PATH - 12) return wide;  // room for the temporary name beside it
  if (startsWith(full, L"\\\\.\\") || startsWith(full, L"\\\\?\\")) return full;
  if (startsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

int errnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return EACCES;
    case ERROR_DISK_FULL:
      return ENOSPC;
    default:
      return EIO;
  }
}

// A descriptor for "handle", which it then owns (and closes where it cannot give one).
int descriptorOf(HANDLE handle, int flags, int& fd) {
  const int opened = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
  if (opened < 0) {
    ::CloseHandle(handle);
    return EMFILE;
  }
  fd = opened;
  return 0;
}

// The error of a C runtime call that returned "result": 0 where it succeeded.
int errorOf(int result) { return result == 0 ? 0 : errno; }

// The temporary file to remove should the console window be closed or Ctrl-C or Ctrl-Break be
// pressed. It is opened for sharing its deletion, so it goes as soon as the program ends.
std::atomic<const wchar_t*> pendingFile{nullptr};

BOOL WINAPI removeAndEnd(DWORD) {
  if (const wchar_t* path = pendingFile.load()) ::DeleteFileW(path);
  return FALSE;  // the program then ends as it would have
}

class WindowsFileSystem : public FileSystem {
 public:
  WindowsFileSystem() { ::SetConsoleCtrlHandler(removeAndEnd, TRUE); }

  int openForReading(const std::string& path, int& fd) override {
    const HANDLE handle = ::CreateFileW(systemPath(path).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return errnoOf(::GetLastError());
    BY_HANDLE_FILE_INFORMATION info;
    int error = 0;
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
      error = EINVAL;  // a console, a pipe, a device
    } else if (!::GetFileInformationByHandle(handle, &info)) {
      error = EIO;
    } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      error = EISDIR;
    }
    if (error != 0) {
      ::CloseHandle(handle);
      return error;
    }
    return descriptorOf(handle, _O_RDONLY, fd);
  }

  int followLinks(const std::string& path, std::string& target) override {
    target = path;
    return 0;
  }

  int createNew(const std::string& path, int& fd) override {
    setPending(systemPath(path));
    const HANDLE handle =
        ::CreateFileW(pending_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      setPending({});
      return errnoOf(error);
    }
    return descriptorOf(handle, _O_WRONLY, fd);
  }

  int read(int fd, char* data, std::size_t size, std::size_t& done) override {
    const int got = ::_read(fd, data, static_cast<unsigned>(size < INT_MAX ? size : INT_MAX));
    if (got < 0) return errno;
    done = static_cast<std::size_t>(got);
    return 0;
  }

  int write(int fd, const char* data, std::size_t size, std::size_t& done) override {
    const int put = ::_write(fd, data, static_cast<unsigned>(size < INT_MAX ? size : INT_MAX));
    if (put < 0) return errno;
    done = static_cast<std::size_t>(put);
    return 0;
  }

  int sync(int fd) override { return errorOf(::_commit(fd)); }

  void startWriting(int, long long, long long) override {}

  void forgetCached(const std::string&) override {}

  int close(int fd) override { return errorOf(::_close(fd)); }

  // While another program (another run, a virus scanner) has the old file open, replacing it
  // is refused for a moment; it is tried again for about two seconds before it counts as failed.
  int rename(const std::string& from, const std::string& to) override {
    const std::wstring source = systemPath(from);
    const std::wstring target = systemPath(to);
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return EISDIR;
    }
    for (int attempt = 0;; ++attempt) {
      if (::MoveFileExW(source.c_str(), target.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        if (source == pending_) setPending({});
        return 0;
      }
      const DWORD error = ::GetLastError();
      const bool busy = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
                        error == ERROR_LOCK_VIOLATION;
      if (!busy || attempt == 100) return errnoOf(error);
      ::Sleep(20);
    }
  }

  int remove(const std::string& path) override {
    const std::wstring name = systemPath(path);
    const int error = ::DeleteFileW(name.c_str()) ? 0 : errnoOf(::GetLastError());
    if (name == pending_) setPending({});
    return error;
  }

  // MOVEFILE_WRITE_THROUGH has made the rename itself reach the disk.
  int syncFolderOf(const std::string&) override { return 0; }

 private:
  // The handler reads the name only through "pendingFile", which never points at a name being
  // changed.
  void setPending(std::wstring path) {
    pendingFile.store(nullptr);
    pending_ = std::move(path);
    if (!pending_.empty()) pendingFile.store(pending_.c_str());
  }

  std::wstring pending_;
};

}  // namespace

FileSystem& systemFileSystem() {
  static WindowsFileSystem fileSystem;
  return fileSystem;
}

std::string folderOf(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/");
  if (separator != std::string::npos) return path.substr(0, separator + 1);
  // "D:party" names a file in the current folder of drive D:, which need not be the program's.
  const bool drive =
      path.size() >= 2 && path[1] == ':' && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z');
  return drive ? path.substr(0, 2) : std::string();
}
