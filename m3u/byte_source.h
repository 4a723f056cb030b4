#pragma once

#include <cstddef>

// Where the reader's bytes come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // Reads up to "size" bytes into "data" and returns how many were read. May return fewer than
  // asked for; returns 0 only at the end of the input. Throws if reading fails.
  virtual std::size_t read(char* data, std::size_t size) = 0;
};
