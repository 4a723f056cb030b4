#pragma once

#include <cstddef>
#include <string>

// The file operations a conversion makes, one call each, so that a test can fail any one of them.
// Like the system calls they stand for, each reports failure by its return value (-1 or false)
// and sets errno. Paths are the bytes the user typed, passed on unchanged.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens an existing file for reading, in binary. A folder is refused with EISDIR.
  virtual int openForReading(const std::string& path) = 0;

  // Creates a file that must not exist yet (EEXIST if it does), for writing in binary, with the
  // permissions a plain create gives.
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
  // needs that asked for.
  virtual bool syncFolderOf(const std::string& path) = 0;
};

// The machine's own file system.
FileSystem& systemFileSystem();
