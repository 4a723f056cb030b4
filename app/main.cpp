#include <iostream>

#include "app/conversion_run.h"
#include "app/system_text.h"

int main() { return runConversion(consoleInput(), std::cout, std::cerr, systemFileSystem()); }
