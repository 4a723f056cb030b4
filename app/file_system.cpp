/*
 * Starts threads for all platforms, turning what the thread constructor throws into error numbers.
 */
#include "app/file_system.h"

#include <cerrno>
#include <new>
#include <system_error>
#include <utility>

int FileSystem::startThread(std::function<void()> body, std::thread& thread) {
  try {
    thread = std::thread(std::move(body));
  } catch (const std::system_error& e) {
    // A code of 0 would read as success.
    return e.code().value() != 0 ? e.code().value() : EAGAIN;
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  return 0;
}
