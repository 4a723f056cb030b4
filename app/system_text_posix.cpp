#include <cstdio>

#include "app/system_text.h"

namespace {

// Standard input through the C library's stream. A byte looked at is put back, so that the C
// library, which reads ahead, leaves the input at exit just past what the answers took (where it
// can seek), for a shell's next command to read on from there.
class StandardInput : public ConsoleInput {
 public:
  int peek() override {
    const int c = std::getc(stdin);
    if (c == EOF) return kEnd;
    std::ungetc(c, stdin);
    return c;
  }
  int next() override {
    std::getc(stdin);
    return peek();
  }
};

}  // namespace

ConsoleInput& consoleInput() {
  static StandardInput input;
  return input;
}

std::string pathOfAnswer(std::string answer) { return answer; }

CodePageDecoder playlistCodePage() { return decodeWindows1252; }

const LeadByteTable* playlistLeadBytes() { return nullptr; }
