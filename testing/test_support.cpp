/*
 * Starts the program under test in a child process with the limits a test asks for and gathers
 * what it writes, how it ended and, on request, its peak memory; the other helpers make folders,
 * files and the PLP bytes to compare with. The Process constructor forks and keeps the read ends
 * of two pipes, which wait() drains before it reaps the child. Call wait() once at most for a
 * Process, as it closes those pipes; the destructor calls it where the child has not been reaped
 * yet.
 */
#include "testing/test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "m3u2plp-XXXXXX").string();
  // mkdtemp puts the real name over the X's in place, so the path is taken from "pattern"
  // afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern + "/";
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // A test may have taken permissions from the folder, and without them its files could not be
  // listed or removed.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempFolder::names() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file gives this text and an empty one "", so a comparison tells them apart.
  if (!in) return "<missing>";
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing before the check brings out errors in bytes still buffered, which the destructor
  // would swallow.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

std::string wide(std::string_view text) {
  std::string bytes;
  for (char c : text) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

// Written out from the file format's tables, not computed.
const std::string kPlpHeader(
    "\x50\x00\x4C\x00\x50\x00\x20\x00\x50\x00\x4C\x00\x41\x00\x59\x00\x4C\x00\x49\x00"
    "\x53\x00\x54\x00\x0D\x00\x0A\x00\x56\x00\x45\x00\x52\x00\x53\x00\x49\x00\x4F\x00"
    "\x4E\x00\x20\x00\x31\x00\x2E\x00\x32\x00\x30\x00\x0D\x00\x0A\x00\x0D\x00\x0A\x00",
    60);
// The length is given because the zero bytes would otherwise end the string at its first letter.
const std::string kPlpPrefix(
    "\x48\x00\x44\x00\x44\x00\x2C\x00\x20\x00\x53\x00\x79\x00\x73\x00\x74\x00\x65\x00"
    "\x6D\x00\x5C\x00\x4D\x00\x75\x00\x73\x00\x69\x00\x63\x00\x5C\x00",
    36);
const std::string kPlpLineEnd("\x0D\x00\x0D\x00\x0A\x00", 6);

const std::string kDialogue =
    "Please enter the path of the playlist directory\n"
    "The path must have a \\ at the end, ie D:\\Playlist\\ \n"
    "Please enter m3u file name(don't include extension) \n";

std::string plpFile(const std::vector<std::string>& entryNames) {
  std::string bytes = kPlpHeader;
  // A name of n characters adds 36 + 2n + 6 bytes: "Title.mp3" adds 60.
  for (const auto& name : entryNames) bytes += kPlpPrefix + wide(name) + kPlpLineEnd;
  return bytes;
}

std::string envOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  // A variable that is set but empty counts as not set.
  return value && *value ? value : fallback;
}

bool windows() { return envOr("M3U2PLP_WINDOWS", "") == "1"; }

namespace {

constexpr const char* kTime = "/usr/bin/time";

}  // namespace

Process::Process(const std::string& answers, const Limits& limits) {
  if (limits.measurePeak && !windows() && access(kTime, X_OK) == 0) {
    char name[] = "/tmp/m3u2plp-peak-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) {
      // mkstemp only reserves the name; GNU time opens the file itself.
      close(fd);
      peakFile_ = name;
    }
  }
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) std::abort();
  pid_ = fork();
  if (pid_ == 0) {
    const int input = limits.input.empty() ? in[0] : open(limits.input.c_str(), O_RDONLY);
    dup2(input, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // Were the child to keep in[1], its standard input would never come to an end.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    // An ignored signal stays ignored across exec, and the limits set below carry over too.
    signal(SIGXFSZ, limits.ignoreFileSizeSignal ? SIG_IGN : SIG_DFL);
    const rlim_t size = limits.fileSize == ~0ULL ? RLIM_INFINITY : limits.fileSize;
    const rlimit fileSize{size, size};
    setrlimit(RLIMIT_FSIZE, &fileSize);
    if (limits.addressSpace != ~0ULL) {
      const rlimit addressSpace{limits.addressSpace, limits.addressSpace};
      setrlimit(RLIMIT_AS, &addressSpace);
    }
    if (limits.processes != -1) {
      const rlimit processes{static_cast<rlim_t>(limits.processes),
                             static_cast<rlim_t>(limits.processes)};
      setrlimit(RLIMIT_NPROC, &processes);
    }
    ::umask(limits.umask);
    ::alarm(limits.alarm);
    // These go in before the envOr calls below, so a setting here can also choose the program or
    // the runner.
    for (const std::string& setting : limits.environment) putenv(strdup(setting.c_str()));
    // The group goes first: once setuid has given up root, setgid would be refused.
    if (limits.user != -1 && (setgid(limits.user) != 0 || setuid(limits.user) != 0)) _exit(126);
    const std::string program = envOr("M3U2PLP_EXE", M3U2PLP_PROGRAM);
    const std::string runner = envOr("M3U2PLP_RUNNER", "");
    // Measuring takes precedence over the runner, which is then not used.
    if (!peakFile_.empty()) {
      // Arguments are ignored.
      execl(kTime, kTime, "-q", "-f", "%M", "-o", peakFile_.c_str(), program.c_str(), "--help", "x",
            static_cast<char*>(nullptr));
    } else if (runner.empty()) {
      execl(program.c_str(), program.c_str(), "--help", "x", static_cast<char*>(nullptr));
    } else {
      execl(runner.c_str(), runner.c_str(), program.c_str(), "--help", "x",
            static_cast<char*>(nullptr));
    }
    // Reached only where exec failed; _exit leaves out the exit handlers and buffered output
    // copied from the parent.
    _exit(127);
  }
  close(in[0]);
  // With the write ends still open here, wait() would never see the end of the output.
  close(out[1]);
  close(err[1]);
  // The answers go in whole before the program ends, or it ends without reading them.
  signal(SIGPIPE, SIG_IGN);
  if (limits.input.empty()) {
    const ssize_t put = write(in[1], answers.data(), answers.size());
    (void)put;
  }
  // The program sees the end of input after the answers.
  close(in[1]);
  out_ = out[0];
  err_ = err[0];
}

// The pid of -1 left behind keeps the destructor of "other" from waiting for the same child.
Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      out_(std::exchange(other.out_, -1)),
      err_(std::exchange(other.err_, -1)),
      peakFile_(std::move(other.peakFile_)) {}

Process::~Process() {
  if (pid_ > 0) wait();
}

Result Process::wait() {
  Result result;
  pollfd fds[] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  std::string* texts[] = {&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    // Both pipes are watched at once: reading one to its end first could hang with the child
    // blocked on the other, full one.
    poll(fds, 2, -1);
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !fds[i].revents) continue;
      char buf[4096];
      const ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        texts[i]->append(buf, static_cast<std::size_t>(got));
      } else {
        close(fds[i].fd);
        // poll skips a negative descriptor, so a finished pipe no longer wakes the loop.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  rusage usage{};
  wait4(pid_, &status, 0, &usage);
  pid_ = -1;
  // A program ended by SIGKILL, signal 9, gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (!peakFile_.empty()) {
    // GNU time passes on the program's exit status, and tells of a signal that ended it.
    std::istringstream report(readFile(peakFile_));
    std::string line;
    while (std::getline(report, line)) {
      if (line.rfind("Command terminated by signal ", 0) == 0) {
        // The text before the number is 29 characters long; signal 15 gives 143.
        result.status = 128 + std::atoi(line.c_str() + 29);
      } else if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) {
        result.peakKib = std::atol(line.c_str());
      }
    }
    std::remove(peakFile_.c_str());
  }
  if (!windows()) return result;
  // Wine may add its own lines; keep only the program's.
  std::string kept;
  std::size_t start = 0;
  while (start < result.err.size()) {
    std::size_t end = result.err.find('\n', start);
    // The end lies past the newline, so a kept line keeps it; a last line without one runs to the
    // end of the text.
    end = end == std::string::npos ? result.err.size() : end + 1;
    const std::string line = result.err.substr(start, end - start);
    if (line.find("wine") == std::string::npos && line.find("fixme:") == std::string::npos) {
      kept += line;
    }
    start = end;
  }
  result.err = kept;
  return result;
}
