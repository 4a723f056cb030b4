#include "app/console_wait.h"

// A terminal outlives the programs run in it.
void holdFailureOnScreen() {}
