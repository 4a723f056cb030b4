#pragma once

#include <string>
#include <thread>

#include "app/file_system.h"
#include "app/write_behind.h"
#include "m3u/m3u_reader.h"
#include "plp/plp_writer.h"

// The playlist being read. Every failure throws ConversionError with the text the user sees (or
// bad_alloc).
class InputFile : public ByteSource {
 public:
  // Opens "path", or, where no file has that name, "fallback" (if one is given). "fs" must
  // outlive the file.
  InputFile(FileSystem& fs, const std::string& path, const std::string& fallback = {});
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() override;  // closes the file if close() was not reached

  std::size_t read(char* data, std::size_t size) override;
  void close();

 private:
  FileSystem& fs_;
  int fd_ = -1;
};

// The playlist being written. Its bytes go to a new file beside "path", which takes the place of
// any old file of that name only in commit(), once it is whole and on the disk; until then the old
// file stays as it was. Where "path" is a symbolic link, the file it points to is replaced, and
// the link stays. Every failure throws ConversionError with the text the user sees (or bad_alloc);
// whatever fails once the new file exists, it is removed before the exception leaves.
//
// Once the new file takes more than one write, the system is asked, on a thread of its own, to
// drop from memory what it keeps of the old file, which the replacing would otherwise free at
// the end of the run, on the run's own thread (FileSystem::forgetCached). Where that thread
// cannot start, the old file is left as it is.
class OutputFile : public ByteSink {
 public:
  // Creates the new file. "fs" must outlive the file.
  OutputFile(FileSystem& fs, const std::string& path);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Removes the new file if commit() was not reached.
  ~OutputFile() override;

  void write(const char* data, std::size_t size) override;

  // Makes the new file reach the disk, then puts it in the place of "path".
  void commit();

 private:
  // The new file beside the one to replace. Unless it has taken that one's place, it is closed
  // (if still open) and removed when it goes.
  struct NewFile {
    NewFile(FileSystem& fs, const std::string& path);
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile();

    FileSystem& fs;
    std::string target;  // the file to replace, links followed
    std::string path;
    int fd = -1;
    bool placed = false;
  };

  // Starts the thread that has the old file forgotten, on the first write that begins past the
  // new file's first kForgetAfter bytes: a shorter output starts no thread for it.
  void forgetOldFile();
  void endForgetting();

  NewFile file_;
  WriteBehind writeBehind_;  // gone, its thread ended, before the file is closed
  static constexpr long long kForgetAfter = 256 * 1024;  // the write-behind's first block
  long long given_ = 0;                                  // bytes, counted up to kForgetAfter
  bool forgetAsked_ = false;
  std::thread forgetting_;  // ended before the old file is replaced
};
