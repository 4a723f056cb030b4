#include <iostream>

#include "app/conversion_run.h"

int main() { return runConversion(std::cin, std::cout, std::cerr, systemFileSystem()); }
