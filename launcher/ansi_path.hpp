// Paths in the system's ANSI code page, for the ANSI functions that the
// launcher and the runtime module call. The ANSI functions hand out a name
// whose characters the code page cannot write with '?' in their place (a
// Cyrillic user name on a Western system), and such a name leads nowhere.
// So names are read in their wide form and converted exactly; when that
// cannot be done, the name's short (8.3) form, which the file system keeps
// in plain characters, is used instead.
#pragma once

#include <windows.h>

namespace zr::launcher {

// Room for any name that the temporary folder and module file functions
// report without being cut off.
inline constexpr int kWidePathBufferSize = MAX_PATH + 1;

// Converts `text` to the ANSI code page into `out`, zero included. False
// when a character has no exact counterpart there (no look-alike is taken
// in its place) or the result needs more than `outSize` bytes.
bool ToAnsi(const wchar_t* text, char* out, int outSize);

// The ANSI name of an existing file or folder: `path` itself when the code
// page can write it, otherwise its short form. False when neither fits in
// `outSize` bytes or the short form has characters the code page lacks.
bool AnsiPathOf(const wchar_t* path, char* out, int outSize);

// The ANSI name of the running executable (see AnsiPathOf); false also
// when the system's answer was cut off.
bool AnsiExecutablePath(char* out, int outSize);

} // namespace zr::launcher
