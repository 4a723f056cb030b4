/*
 * Runs one conversion on the system's console and files, and exits with its status.
 */
#include "app/console.h"
#include "app/console_wait.h"
#include "app/conversion_run.h"
#include "app/system_text.h"

int main() {
  const int status =
      runConversion(consoleInput(), standardOutput(), standardError(), systemFileSystem());
  if (status != 0) holdFailureOnScreen();
  return status;
}
