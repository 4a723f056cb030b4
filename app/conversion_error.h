#pragma once

#include <new>
#include <stdexcept>

// The one way a conversion fails. Its text is the message the user sees.
class ConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The messages of the steps that work on files, as the user sees them.
constexpr const char* kInFileNotOpened = "inFile could not be opened";
constexpr const char* kInFileNotRead = "inFile could not be read";
constexpr const char* kOutFileNotOpened = "outFile could not be opened";
constexpr const char* kOutFileNotWritten = "outFile could not be written";

// Runs "step" and gives back what it returns. Any exception it throws that is neither a
// ConversionError nor bad_alloc (which the top reports as running out of memory) becomes the
// ConversionError "message", so that no text but the program's own reaches the user.
template <typename Step>
auto asStep(const char* message, Step&& step) -> decltype(step()) {
  try {
    return step();
  } catch (const ConversionError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    throw ConversionError(message);
  }
}
