#pragma once

#include <cstddef>
#include <string>

// The file operations a conversion makes, one call each, so that a test can fail any one of them.
// Like the system calls they stand for, each reports failure by its return value (-1 or false)
// and sets errno. Paths are bytes: on POSIX the bytes typed, passed on unchanged; on Windows
// UTF-8, which the Windows side alone turns into the system's UTF-16.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens an existing regular file for reading, in binary, without waiting on it. A folder is
  // refused with EISDIR, a FIFO, device or socket with EINVAL; a missing file gives ENOENT.
  virtual int openForReading(const std::string& path) = 0;

  // The file that a new file put in the place of "path" must replace: where "path" is a
  // symbolic link, the file it points to, followed to the end (it may not exist yet); else
  // "path" itself. Fails with ELOOP where links go round, with EACCES where the system would
  // not follow a link on the way (fs.protected_symlinks), and where that file is there but not
  // a regular file: EISDIR for a folder, EINVAL for a FIFO, a device or a socket.
  virtual bool followLinks(const std::string& path, std::string& target) = 0;

  // Creates a file that must not exist yet (EEXIST if it does), for writing in binary, with the
  // permissions a plain create gives. Should the program be interrupted (Ctrl-C, a signal to
  // end it) before the file is renamed or removed, it is removed first.
  virtual int createNew(const std::string& path) = 0;

  // Reads or writes at most "size" bytes; returns how many, 0 at the end of a file, or -1.
  virtual long read(int fd, char* data, std::size_t size) = 0;
  virtual long write(int fd, const char* data, std::size_t size) = 0;

  // Makes the file's data reach the disk.
  virtual bool sync(int fd) = 0;

  // Asks the system to start writing "size" bytes from "offset" of the file to the disk without
  // waiting for them, so that the later sync() has less to wait for. Only a hint: a failure to
  // write shows in sync().
  virtual void startWriting(int fd, long long offset, long long size) = 0;

  virtual bool close(int fd) = 0;

  // Puts "from" in the place of "to" in one step, replacing any file "to" names.
  virtual bool rename(const std::string& from, const std::string& to) = 0;

  virtual bool remove(const std::string& path) = 0;

  // Makes the folder that holds "path" record its latest renames on the disk, where the system
  // needs that asked for. A folder that may be written but not read cannot be synced; that
  // counts as done.
  virtual bool syncFolderOf(const std::string& path) = 0;
};

// The machine's own file system.
FileSystem& systemFileSystem();
