// The code page of the run's texts and names at the system's boundary. A
// run keeps every text it shows and every name it makes as 8-bit strings;
// they become wide only where a wide system call takes them, through the
// one code page chosen when the settings are read: CP_UTF8 for a
// publication that carries its texts in Unicode, the system's ANSI code
// page (the default) for one built before that. Windows only.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace zr::win {

// CP_ACP or CP_UTF8; chosen once, before the first window or file.
void SetTextCodePage(UINT codePage) noexcept;
UINT TextCodePage() noexcept;

// A run text as the wide calls take it, and back. Characters that the
// ANSI code page cannot hold come back as its default character; in UTF-8
// every character converts.
std::wstring WideText(std::string_view text);
std::string TextFromWide(std::wstring_view text);
// The same in a code page given (CP_UTF8 for the run's records).
std::wstring WideText(std::string_view text, UINT codePage);
std::string TextFromWide(std::wstring_view text, UINT codePage);

// A text the system gave in the ANSI code page (the launcher's arguments),
// as a run text.
std::string TextFromAnsi(const std::string& text);

// How long the system counts a run text in a path: its bytes in the ANSI
// code page (as the ANSI calls count), its UTF-16 units in UTF-8.
std::size_t PathLength(std::string_view text);

} // namespace zr::win
