#pragma once

#include <stdexcept>

// The one way a conversion fails. Its text is the message the user sees.
class ConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
