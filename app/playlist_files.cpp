#include "app/playlist_files.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>

#include "app/conversion_error.h"
#include "app/file_system.h"

namespace {

// A name in the folder of "path" that no other run is likely to pick, of a fixed length so that
// any name the folder can hold converts: ".m3u2plp-" and a random number. createNew() refuses a
// taken name, so a clash only costs another pick.
std::string tempNameFor(const std::string& path) {
  static std::mt19937_64 random(
      std::random_device{}() ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  char name[32];
  std::snprintf(name, sizeof name, ".m3u2plp-%016llx", static_cast<unsigned long long>(random()));
  return folderOf(path) + name;
}

// Makes "call", a file-system call, again for as long as a signal interrupts it (EINTR); returns
// its error.
template <typename Call>
int retryingInterrupted(Call&& call) {
  int error;
  while ((error = call()) == EINTR) {
  }
  return error;
}

// Calls "release", which gives a file back on the way out of a failure, or of a run: it must not
// throw, and what it reports cannot change the outcome.
template <typename Release>
void quietly(Release&& release) noexcept {
  try {
    release();
  } catch (...) {
  }
}

}  // namespace

InputFile::InputFile(FileSystem& fs, const std::string& path, const std::string& fallback)
    : fs_(fs) {
  asStep(kInFileNotOpened, [&] {
    int error = fs.openForReading(path, fd_);
    if (error == ENOENT && !fallback.empty()) error = fs.openForReading(fallback, fd_);
    if (error != 0) throw ConversionError(kInFileNotOpened);
  });
}

InputFile::~InputFile() {
  if (fd_ >= 0) quietly([this] { fs_.close(fd_); });
}

std::size_t InputFile::read(char* data, std::size_t size) {
  return asStep(kInFileNotRead, [&] {
    std::size_t got = 0;
    if (retryingInterrupted([&] { return fs_.read(fd_, data, size, got); }) != 0) {
      throw ConversionError(kInFileNotRead);
    }
    return got;
  });
}

void InputFile::close() {
  const int fd = fd_;
  fd_ = -1;
  asStep(kInFileNotRead, [&] {
    // After EINTR the descriptor is gone all the same, and nothing read is lost.
    const int error = fs_.close(fd);
    if (error != 0 && error != EINTR) throw ConversionError(kInFileNotRead);
  });
}

OutputFile::NewFile::NewFile(FileSystem& fs, const std::string& to) : fs(fs) {
  asStep(kOutFileNotOpened, [&] {
    if (fs.followLinks(to, target) != 0) throw ConversionError(kOutFileNotOpened);
    for (int attempt = 0; attempt < 100; ++attempt) {
      path = tempNameFor(target);
      const int error = fs.createNew(path, fd);
      if (error == 0) return;
      if (error != EEXIST && error != EINTR) break;
    }
    throw ConversionError(kOutFileNotOpened);
  });
}

OutputFile::NewFile::~NewFile() {
  if (placed) return;
  if (fd >= 0) quietly([this] { fs.close(fd); });
  quietly([this] { fs.remove(path); });
}

OutputFile::OutputFile(FileSystem& fs, const std::string& path)
    : file_(fs, path), writeBehind_(fs, file_.fd) {}

OutputFile::~OutputFile() { endForgetting(); }

void OutputFile::write(const char* data, std::size_t size) {
  writeBehind_.write(data, size);
  if (given_ < kForgetAfter) {
    given_ += static_cast<long long>(size);
    return;
  }
  // On the first write that begins past the first block: after the write-behind's thread, which
  // that write started, and which matters more.
  if (!forgetAsked_) {
    forgetAsked_ = true;
    forgetOldFile();
  }
}

void OutputFile::forgetOldFile() {
  // Replacing a file frees the pages the system keeps of it, one by one, on the thread that
  // replaces it. Dropped while the playlist converts, they cost the end of the run nothing
  // (measured, 100 MB playlists replacing their own output, whole runs over 41 interleaved
  // rounds against an I/O limit that still freed them at its rename: ASCII names 1.15 before,
  // 1.08 after; names in several scripts 1.16 and 1.11; blanks around the names 1.18 and 1.08).
  // The I/O limit now drops them on a thread as well, as this is the program's I/O.
  try {
    FileSystem& fs = file_.fs;
    fs.startThread([&fs, target = file_.target] { fs.forgetCached(target); }, forgetting_);
  } catch (...) {
    // no thread: the old file is freed when it is replaced, as it would be
  }
}

void OutputFile::endForgetting() {
  if (forgetting_.joinable()) forgetting_.join();
}

void OutputFile::commit() {
  writeBehind_.finish();
  endForgetting();
  FileSystem& fs = file_.fs;
  asStep(kOutFileNotWritten, [&] {
    if (retryingInterrupted([&] { return fs.sync(file_.fd); }) != 0) {
      throw ConversionError(kOutFileNotWritten);
    }
    const int fd = file_.fd;
    file_.fd = -1;
    const int error = fs.close(fd);
    if (error != 0 && error != EINTR) throw ConversionError(kOutFileNotWritten);
  });
  asStep(kOutFileNotOpened, [&] {
    if (fs.rename(file_.path, file_.target) != 0) throw ConversionError(kOutFileNotOpened);
  });
  file_.placed = true;
  // The new playlist is whole and in place; this makes its name survive a power cut.
  asStep(kOutFileNotWritten, [&] {
    if (retryingInterrupted([&] { return fs.syncFolderOf(file_.target); }) != 0) {
      throw ConversionError(kOutFileNotWritten);
    }
  });
}
