#pragma once

#include <string>

#include "app/file_system.h"
#include "m3u/m3u_reader.h"
#include "plp/plp_writer.h"

// The playlist being read. Every failure throws ConversionError with the text the user sees.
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
  int fd_;
};

// The playlist being written. Its bytes go to a new file beside "path", which takes the place of
// any old file of that name only in commit(), once it is whole and on the disk; until then the old
// file stays as it was. Where "path" is a symbolic link, the file it points to is replaced, and
// the link stays. Every failure throws ConversionError with the text the user sees.
class OutputFile : public ByteSink {
 public:
  // Creates the new file. "fs" must outlive the file.
  OutputFile(FileSystem& fs, std::string path);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() override;  // removes the new file if commit() was not reached

  void write(const char* data, std::size_t size) override;

  // Makes the new file reach the disk, then puts it in the place of "path".
  void commit();

 private:
  FileSystem& fs_;
  std::string path_;  // the file to replace, links followed
  std::string tempPath_;
  int fd_ = -1;
  long long written_ = 0;
  long long writingFrom_ = 0;  // what lies before this has been handed to startWriting()
  bool committed_ = false;
};
