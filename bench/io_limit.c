/* The I/O a conversion cannot avoid, and nothing else: the benchmark's limit for the whole run.
 *
 *   io_limit INPUT OUTPUT BYTES     reads INPUT in 256 KiB blocks and replaces OUTPUT with a new
 *                                   file of BYTES bytes
 *   io_limit INPUT OUTPUT @FILE     the same, as many bytes as FILE holds (the program's output)
 *
 * It does the program's I/O in the program's order and sizes, but for the first 256 KiB of the
 * output, which the program writes in the writer's smaller blocks and this in one: the new file
 * is created beside OUTPUT, written in 256 KiB blocks as the input is read (the output's share of
 * each input block), with the system asked to start writing each 4 MiB to the disk; from the
 * second write on, a thread has the system drop the pages it keeps of the old OUTPUT, as the
 * program does, so that the rename has fewer to free; then the new file is synced, renamed over
 * OUTPUT, and the folder is synced. It converts nothing. Exits 1 with a message on any failure. */

#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kBlockSize = 256 * 1024, kStartWritingEvery = 4 << 20 };

static char input[kBlockSize];
static char output[kBlockSize];

static int fail(const char* what, const char* path) {
  fprintf(stderr, "io_limit: %s %s: %s\n", what, path, strerror(errno));
  return 1;
}

/* Drops the pages the system keeps of the file "path" names, which is about to be replaced. */
static void* forgetCached(void* path) {
  const int fd = open((const char*)path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
  }
  return NULL;
}

static int writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    data += n;
    size -= (size_t)n;
  }
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: io_limit INPUT OUTPUT BYTES|@FILE\n");
    return 2;
  }
  const char* inPath = argv[1];
  const char* outPath = argv[2];
  long long outSize;
  if (argv[3][0] == '@') {
    struct stat like;
    if (stat(argv[3] + 1, &like) != 0) return fail("cannot stat", argv[3] + 1);
    outSize = like.st_size;
  } else {
    outSize = strtoll(argv[3], NULL, 10);
  }

  const int in = open(inPath, O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail("cannot open", inPath);
  struct stat inInfo;
  if (fstat(in, &inInfo) != 0) return fail("cannot stat", inPath);

  const size_t pathSize = strlen(outPath);
  char* tempPath = malloc(pathSize + 16);
  if (tempPath == NULL) return fail("out of memory for", outPath);
  memcpy(tempPath, outPath, pathSize);
  memcpy(tempPath + pathSize, ".io-limit", sizeof ".io-limit");
  unlink(tempPath);
  const int out = open(tempPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0) return fail("cannot create", tempPath);
  memset(output, 'x', sizeof output);

  /* The output is written as the input is read: after each input block, the output's share of
   * the input read so far, in whole blocks; the rest at the end. */
  long long read_ = 0, written = 0, startedTo = 0, due = 0;
  int writes = 0;
  pthread_t forgetting;
  int forgettingStarted = 0;
  for (;;) {
    const ssize_t n = read(in, input, sizeof input);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("cannot read", inPath);
    read_ += n;
    due = n == 0 || read_ >= inInfo.st_size
              ? outSize
              : (long long)((double)outSize * (double)read_ / (double)inInfo.st_size);
    while (written + kBlockSize <= due || (n == 0 && written < outSize)) {
      const long long size = outSize - written < kBlockSize ? outSize - written : kBlockSize;
      if (!writeAll(out, output, (size_t)size)) return fail("cannot write", tempPath);
      written += size;
      if (++writes == 2) {
        forgettingStarted = pthread_create(&forgetting, NULL, forgetCached, (void*)outPath) == 0;
      }
      if (written - startedTo >= kStartWritingEvery) {
        sync_file_range(out, startedTo, written - startedTo, SYNC_FILE_RANGE_WRITE);
        startedTo = written;
      }
    }
    if (n == 0) break;
  }
  if (forgettingStarted) pthread_join(forgetting, NULL);
  if (fsync(out) != 0) return fail("cannot sync", tempPath);
  if (close(out) != 0) return fail("cannot close", tempPath);
  close(in);
  if (rename(tempPath, outPath) != 0) return fail("cannot rename over", outPath);

  const char* slash = strrchr(outPath, '/');
  char* folder = strdup(slash == NULL ? "." : outPath);
  if (folder == NULL) return fail("out of memory for", outPath);
  if (slash != NULL) folder[slash - outPath + 1] = '\0';
  const int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return fail("cannot open", folder);
  if (fsync(dir) != 0) return fail("cannot sync", folder);
  close(dir);
  free(folder);
  free(tempPath);
  return 0;
}
