#pragma once

#include <string>
#include <string_view>
#include <vector>

// A fresh folder under the system's temporary folder, removed with all it holds at the end.
class TempFolder {
 public:
  TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder();

  // The folder's path, ending in '/'.
  const std::string& path() const { return path_; }

  // The names of the files it holds, sorted.
  std::vector<std::string> names() const;

 private:
  std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, std::string_view bytes);

// The bytes a PLP file holds for "text" of plain ASCII: each byte, then 0x00.
std::string wide(std::string_view text);

// The 60-byte header every PLP file begins with, the folder prefix that begins each of its entry
// lines, and the line end that ends them.
extern const std::string kPlpHeader;
extern const std::string kPlpPrefix;
extern const std::string kPlpLineEnd;

// All the program writes on its standard output in a run that reads both answers.
extern const std::string kDialogue;

// A whole PLP file holding the given entry names, each plain ASCII.
std::string plpFile(const std::vector<std::string>& entryNames);

// Runs the program under test as a user would, its answers piped to its standard input. The
// program is the one built beside the tests, or the one M3U2PLP_EXE names, started with the
// program M3U2PLP_RUNNER names (such as Wine) where that is set.

std::string envOr(const char* name, const char* fallback);

// Whether the program under test is a Windows build (M3U2PLP_WINDOWS=1).
bool windows();

struct Limits {
  unsigned long long fileSize = ~0ULL;      // the file-size limit, in bytes
  bool ignoreFileSizeSignal = true;         // SIGXFSZ ignored, so a write past the limit fails
  unsigned long long addressSpace = ~0ULL;  // the address-space limit, in bytes (ulimit -v)
  long processes = -1;                      // the limit of processes and threads, where not -1
  unsigned umask = 022;
  int user = -1;                         // the user id to run as, where not -1
  std::string input;                     // a file for standard input, in place of the answers
  unsigned alarm = 60;                   // seconds before SIGALRM ends a run that hangs
  bool measurePeak = false;              // run under GNU time, to measure the peak resident memory
  std::vector<std::string> environment;  // NAME=value settings added for the run
};

struct Result {
  int status = -1;  // the exit status, or 128 and the signal that ended it
  std::string out;
  std::string err;
  // The program's peak resident memory, where asked for: measured by GNU time, which starts it
  // from a process of its own, so that the memory of this one does not count. -1 where GNU time
  // is not installed.
  long peakKib = -1;
};

class Process {
 public:
  explicit Process(const std::string& answers, const Limits& limits = {});
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  Process(Process&& other) noexcept;
  ~Process();

  int pid() const { return pid_; }

  // Waits for the end, reading all the program writes; with Wine, its own lines are left out.
  Result wait();

 private:
  int pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string peakFile_;  // where GNU time writes the peak
};

inline Result run(const std::string& answers, const Limits& limits = {}) {
  return Process(answers, limits).wait();
}
