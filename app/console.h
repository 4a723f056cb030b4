#pragma once

#include <string_view>

// The run's dialogue, without C++ streams: their set-up at the program's start (the standard
// streams and the locale they use) made a run on a playlist of 1,000 tracks take 1.05 times as
// long, start to exit.

// The answers that the run reads, a byte at a time, from where it stands in them.
class ConsoleInput {
 public:
  static constexpr int kEnd = -1;  // no byte: the answers have ended

  virtual ~ConsoleInput() = default;

  // The byte at the reading place (0 to 255), or kEnd; the place does not move.
  virtual int peek() = 0;
  // Moves the reading place past the byte that peek() gives, which is not kEnd, and returns the
  // byte after it as peek() would.
  virtual int next() = 0;
};

// Where the run's prompts or its messages go.
class TextOutput {
 public:
  virtual ~TextOutput() = default;

  // Shows "text" at once. What cannot be shown is lost: the run goes on without it.
  virtual void show(std::string_view text) = 0;
};

// The standard output and the standard error, through the C library's streams, so that what
// the program shows is in order with what the library shows there. On Windows their line ends
// are CR LF, as the C library writes text there.
TextOutput& standardOutput();
TextOutput& standardError();
