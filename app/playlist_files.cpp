#include "app/playlist_files.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>

#include "app/conversion_error.h"

namespace {

constexpr const char* kInOpen = "inFile could not be opened";
constexpr const char* kInRead = "inFile could not be read";
constexpr const char* kOutOpen = "outFile could not be opened";
constexpr const char* kOutWrite = "outFile could not be written";
constexpr long long kWriteAhead = 4 << 20;

#ifdef _WIN32
constexpr const char* kSeparators = "\\/";
#else
constexpr const char* kSeparators = "/";
#endif

// A name in the folder of "path" that no other run is likely to pick, of a fixed length so that
// any name the folder can hold converts: ".m3u2plp-" and a random number. createNew() refuses a
// taken name, so a clash only costs another pick.
std::string tempNameFor(const std::string& path) {
  static std::mt19937_64 random(
      std::random_device{}() ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  char name[32];
  std::snprintf(name, sizeof name, ".m3u2plp-%016llx", static_cast<unsigned long long>(random()));
  const std::size_t separator = path.find_last_of(kSeparators);
  return (separator == std::string::npos ? std::string() : path.substr(0, separator + 1)) + name;
}

}  // namespace

InputFile::InputFile(FileSystem& fs, const std::string& path, const std::string& fallback)
    : fs_(fs), fd_(fs.openForReading(path)) {
  if (fd_ < 0 && errno == ENOENT && !fallback.empty()) fd_ = fs.openForReading(fallback);
  if (fd_ < 0) throw ConversionError(kInOpen);
}

InputFile::~InputFile() {
  if (fd_ >= 0) fs_.close(fd_);
}

std::size_t InputFile::read(char* data, std::size_t size) {
  for (;;) {
    const long got = fs_.read(fd_, data, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) throw ConversionError(kInRead);
  }
}

void InputFile::close() {
  const int fd = fd_;
  fd_ = -1;
  // After EINTR the descriptor is gone all the same, and nothing read is lost.
  if (!fs_.close(fd) && errno != EINTR) throw ConversionError(kInRead);
}

OutputFile::OutputFile(FileSystem& fs, std::string path) : fs_(fs) {
  if (!fs_.followLinks(path, path_)) throw ConversionError(kOutOpen);
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    tempPath_ = tempNameFor(path_);
    fd_ = fs_.createNew(tempPath_);
    if (fd_ < 0 && errno != EEXIST && errno != EINTR) break;
  }
  if (fd_ < 0) throw ConversionError(kOutOpen);
}

OutputFile::~OutputFile() {
  if (committed_) return;
  if (fd_ >= 0) fs_.close(fd_);
  fs_.remove(tempPath_);
}

void OutputFile::write(const char* data, std::size_t size) {
  while (size > 0) {
    const long put = fs_.write(fd_, data, size);
    if (put > 0) {
      data += put;
      size -= static_cast<std::size_t>(put);
      written_ += put;
    } else if (put == 0 || errno != EINTR) {
      throw ConversionError(kOutWrite);
    }
  }
  // The disk works on what is written while the rest is converted.
  if (written_ - writingFrom_ >= kWriteAhead) {
    fs_.startWriting(fd_, writingFrom_, written_ - writingFrom_);
    writingFrom_ = written_;
  }
}

void OutputFile::commit() {
  while (!fs_.sync(fd_)) {
    if (errno != EINTR) throw ConversionError(kOutWrite);
  }
  const int fd = fd_;
  fd_ = -1;
  if (!fs_.close(fd) && errno != EINTR) throw ConversionError(kOutWrite);
  if (!fs_.rename(tempPath_, path_)) throw ConversionError(kOutOpen);
  committed_ = true;
  // The new playlist is whole and in place; this makes its name survive a power cut.
  if (!fs_.syncFolderOf(path_)) throw ConversionError(kOutWrite);
}
