// uidrive: the UI driver for shell scripts (the demo, benchmarks).
//   uidrive wait CAPTION [TIMEOUT_MS]     waits for a window, prints its text
//   uidrive text CAPTION                  prints a message box's text
//   uidrive press CAPTION BUTTON          presses a button of that window
//   uidrive type CAPTION TEXT             sets the text of its first edit
//   uidrive capture CAPTION FILE.bmp      saves a screen capture of it
//   uidrive children CAPTION              lists class and text of its controls
// The caption is taken from the wide command line and compared with the
// window's own text, so a caption in any script finds its window whatever
// the system's code page; `text` and `children` print UTF-8.
// Exit code 0 on success, 1 when the window or control was not found.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/win32/support/ui_driver.hpp"

using namespace zr::test;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: uidrive wait|text|press|type|capture|children CAPTION [ARG]\n");
        return 2;
    }
    const std::string verb = argv[1];
    std::string caption = argv[2];
    int wideCount = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &wideCount)) {
        if (wideCount > 2) {
            const int n = WideCharToMultiByte(CP_UTF8, 0, wide[2], -1, nullptr, 0, nullptr, nullptr);
            caption.assign(static_cast<std::size_t>(n > 0 ? n : 1), '\0');
            if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide[2], -1, caption.data(), n, nullptr, nullptr);
            caption.resize(caption.size() - 1);
        }
        LocalFree(wide);
    }
    const DWORD timeout = (verb == "wait" && argc > 3) ? std::strtoul(argv[3], nullptr, 10) : 15000;
    HWND window = WaitForWindowUtf8(caption, 0, timeout);
    if (!window) {
        std::fprintf(stderr, "uidrive: no window \"%s\"\n", caption.c_str());
        return 1;
    }
    if (verb == "wait" || verb == "text") {
        HWND text = GetDlgItem(window, 0xFFFF);
        std::printf("%s\n", WindowTextUtf8(text ? text : FindChild(window, "Static", "")).c_str());
        return 0;
    }
    if (verb == "press" && argc > 3) return PressButton(window, argv[3]) ? 0 : 1;
    if (verb == "type" && argc > 3) {
        HWND edit = FindChild(window, "Edit", "");
        if (!edit) return 1;
        SetText(edit, argv[3]);
        return 0;
    }
    if (verb == "capture" && argc > 3) return CaptureWindow(window).SaveBmp(argv[3]) ? 0 : 1;
    if (verb == "children") {
        for (HWND child : Children(window))
            std::printf("%s\t%s\n", ClassName(child).c_str(), WindowTextUtf8(child).c_str());
        return 0;
    }
    std::fprintf(stderr, "uidrive: unknown command %s\n", verb.c_str());
    return 2;
}
