#include <iostream>

#include "app/system_text.h"

std::istream& consoleInput() { return std::cin; }

std::string pathOfAnswer(std::string answer) { return answer; }

CodePageDecoder playlistCodePage() { return decodeWindows1252; }

const LeadByteTable* playlistLeadBytes() { return nullptr; }
