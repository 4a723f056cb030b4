#include <windows.h>

#include "app/console_wait.h"

void holdFailureOnScreen() {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode;
  if (input == INVALID_HANDLE_VALUE || input == nullptr || !::GetConsoleMode(input, &mode)) {
    return;
  }
  DWORD processes[2];
  if (::GetConsoleProcessList(processes, 2) != 1) return;
  // Keys typed ahead are not the Enter that closes the window.
  ::FlushConsoleInputBuffer(input);
  wchar_t units[256];
  DWORD got = 0;
  // In line mode a read returns once Enter is pressed; a longer line comes in several reads.
  // A read fails, and the wait ends, when the console goes or Ctrl-C is pressed.
  while (::ReadConsoleW(input, units, 256, &got, nullptr) && got > 0) {
    if (units[got - 1] == L'\n' || units[got - 1] == L'\r') return;
  }
}
