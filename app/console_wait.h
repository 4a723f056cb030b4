#pragma once

// After a failed run, keeps its message on screen where it would vanish: on Windows, when the
// program's console holds no other process (it was started from Explorer, and its window closes
// the moment the program ends), waits for Enter. Returns at once where standard input is not a
// console, in a console that another program (a shell) shares, and on every other system.
void holdFailureOnScreen();
