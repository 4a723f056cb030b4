#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <thread>

// The file operations a conversion makes, one call each, so that a test can fail any one of them.
// Each returns 0, or the error number (an errno value such as ENOENT or ENOSPC; Windows errors are
// given as the nearest of these) where the call failed; what it gives back goes to its
// out-parameters, which are left as they were on failure. Paths are bytes: on POSIX the bytes
// typed, passed on unchanged; on Windows UTF-8, which the Windows side alone turns into the
// system's UTF-16. The calls may come from several threads, one file's from one thread at a time.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens an existing regular file for reading, in binary, without waiting on it. A folder is
  // refused with EISDIR, a FIFO, device or socket with EINVAL; a missing file gives ENOENT.
  virtual int openForReading(const std::string& path, int& fd) = 0;

  // The file that a new file put in the place of "path" must replace: where "path" is a
  // symbolic link, the file it points to, followed to the end (it may not exist yet); else
  // "path" itself. Fails with ELOOP where links go round, with EACCES where the system would
  // not follow a link on the way (fs.protected_symlinks), and where that file is there but not
  // a regular file: EISDIR for a folder, EINVAL for a FIFO, a device or a socket.
  virtual int followLinks(const std::string& path, std::string& target) = 0;

  // Creates a file that must not exist yet (EEXIST if it does), for writing in binary, with the
  // permissions a plain create gives. Should the program be interrupted (Ctrl-C, a signal to
  // end it) before the file is renamed or removed, it is removed first.
  virtual int createNew(const std::string& path, int& fd) = 0;

  // Reads or writes at most "size" bytes; "done" is how many, 0 at the end of a file.
  virtual int read(int fd, char* data, std::size_t size, std::size_t& done) = 0;
  virtual int write(int fd, const char* data, std::size_t size, std::size_t& done) = 0;

  // Makes the file's data reach the disk.
  virtual int sync(int fd) = 0;

  // Asks the system to start writing "size" bytes from "offset" of the file to the disk without
  // waiting for them, so that the later sync() has less to wait for. Only a hint: a failure to
  // write shows in sync().
  virtual void startWriting(int fd, long long offset, long long size) = 0;

  // Asks the system to drop from memory the pages it keeps of the file "path" names, as of a
  // file about to be replaced, so that replacing it has fewer to free. Only a hint, which
  // cannot fail: the file stays as it is, and one that is not there is left alone.
  virtual void forgetCached(const std::string& path) = 0;

  // The descriptor is gone even where this fails.
  virtual int close(int fd) = 0;

  // Puts "from" in the place of "to" in one step, replacing any file "to" names.
  virtual int rename(const std::string& from, const std::string& to) = 0;

  virtual int remove(const std::string& path) = 0;

  // Makes the folder that holds "path" record its latest renames on the disk, where the system
  // needs that asked for. A folder that may be written but not read cannot be synced; that
  // counts as done.
  virtual int syncFolderOf(const std::string& path) = 0;

  // Starts "body" on a thread of its own, as "thread"; EAGAIN (or ENOMEM) where the system
  // cannot start one now, as when the process is at its limit of threads or address space.
  virtual int startThread(std::function<void()> body, std::thread& thread);
};

// The machine's own file system.
FileSystem& systemFileSystem();

// The folder that holds "path", as a prefix: all of it up to and including its last separator
// ('/', and on Windows '\' too), or nothing where it has none (the current folder); on Windows
// "D:" for a name such as "D:party", which lies in the current folder of that drive.
std::string folderOf(const std::string& path);
