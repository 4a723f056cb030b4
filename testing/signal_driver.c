// Runs a program again and again and, the moment its temporary file (".m3u2plp-" and a number)
// shows in a folder holding at least SIZE bytes, sends it two signals back to back: the second
// then comes while the program may still be handling the first. Written in C so that nothing
// slows the watch down.
//
//   signal_driver RUNS FIRST SECOND SIZE FOLDER ANSWERS PROGRAM
//
// FIRST and SECOND are signal numbers; ANSWERS, and a line end, go to the program's standard
// input. Prints a line per run: how it ended (its exit status, or 128 and the signal that ended
// it; "timeout" where no such temporary file showed within ten seconds) and how many temporary
// files it left in FOLDER (removed before the next run). Exits 2 on a usage or system error.

#define _POSIX_C_SOURCE 200809L

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static const char kPrefix[] = ".m3u2plp-";

// Counts the temporary files in "folder" that hold at least "size" bytes; removes every one
// where "remove" is set.
static int temporaryFiles(const char* folder, long long size, int remove) {
  DIR* dir = opendir(folder);
  if (!dir) return -1;
  int count = 0;
  struct dirent* entry;
  while ((entry = readdir(dir)) != NULL) {
    if (strncmp(entry->d_name, kPrefix, sizeof kPrefix - 1) != 0) continue;
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", folder, entry->d_name);
    struct stat info;
    if (size == 0 || (stat(path, &info) == 0 && info.st_size >= size)) ++count;
    if (remove) unlink(path);
  }
  closedir(dir);
  return count;
}

static double now(void) {
  struct timespec time;
  clock_gettime(CLOCK_MONOTONIC, &time);
  return (double)time.tv_sec + (double)time.tv_nsec / 1e9;
}

// Starts "program" with "answers" on its standard input and its output thrown away, its
// signals at their defaults whatever this driver was started with.
static pid_t start(const char* program, const char* answers) {
  int in[2];
  if (pipe(in) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(in[0], 0);
    dup2(null, 1);
    dup2(null, 2);
    close(in[0]);
    close(in[1]);
    close(null);
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, NULL);
    for (size_t i = 0; i < sizeof signals / sizeof signals[0]; ++i) signal(signals[i], SIG_DFL);
    execl(program, program, (char*)NULL);
    _exit(127);
  }
  close(in[0]);
  if (pid > 0) {
    const size_t size = strlen(answers);
    if (write(in[1], answers, size) != (ssize_t)size || write(in[1], "\n", 1) != 1) {
      kill(pid, SIGKILL);
    }
  }
  close(in[1]);
  return pid;
}

int main(int argc, char** argv) {
  if (argc != 8) {
    fprintf(stderr, "usage: %s RUNS FIRST SECOND SIZE FOLDER ANSWERS PROGRAM\n", argv[0]);
    return 2;
  }
  const int runs = atoi(argv[1]);
  const int first = atoi(argv[2]);
  const int second = atoi(argv[3]);
  const long long size = atoll(argv[4]);
  const char* folder = argv[5];
  signal(SIGPIPE, SIG_IGN);
  temporaryFiles(folder, 0, 1);
  for (int run = 0; run < runs; ++run) {
    const pid_t pid = start(argv[7], argv[6]);
    if (pid < 0) return 2;
    const double deadline = now() + 10;
    int seen = 0, status = 0, ended = 0;
    while (!seen && !ended && now() < deadline) {
      seen = temporaryFiles(folder, size, 0) > 0;
      ended = !seen && waitpid(pid, &status, WNOHANG) == pid;
    }
    if (seen) {
      kill(pid, first);
      kill(pid, second);
    } else if (!ended) {
      kill(pid, SIGKILL);
    }
    if (!ended && waitpid(pid, &status, 0) != pid) return 2;
    const int left = temporaryFiles(folder, 0, 1);
    if (!seen && !ended) {
      printf("timeout %d\n", left);
    } else {
      printf("%d %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), left);
    }
  }
  return 0;
}
