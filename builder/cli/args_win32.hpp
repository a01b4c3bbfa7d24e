// The command line as UTF-8 on Windows, where main's argv is in the ANSI
// code page: zrsfx keeps every path and text as UTF-8.
#pragma once

#include <string>
#include <vector>

namespace zr::cli {

// The program's arguments (the program's name first) from the wide command
// line, each converted to UTF-8.
std::vector<std::string> Utf8Arguments();

// When stdout or stderr is a console, makes it show UTF-8 text (such a
// stream is then buffered: what is shown at once needs an fflush); the
// console's previous output code page comes back at exit.
void Utf8Console();

} // namespace zr::cli
