/*
 * Passes text to the C library's stdout and stderr, flushing after each piece so that none waits
 * in a buffer.
 */
#include "app/console.h"

#include <cstdio>

namespace {

class StandardStream : public TextOutput {
 public:
  explicit StandardStream(std::FILE* stream) : stream_(stream) {}

  void show(std::string_view text) override {
    std::fwrite(text.data(), 1, text.size(), stream_);
    std::fflush(stream_);
  }

 private:
  std::FILE* stream_;
};

}  // namespace

TextOutput& standardOutput() {
  // Built on the first call and kept until exit, so the reference stays valid.
  static StandardStream out(stdout);
  return out;
}

TextOutput& standardError() {
  static StandardStream err(stderr);
  return err;
}
