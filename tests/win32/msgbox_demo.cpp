// A tiny GUI program for the harness test: shows one message box and ends
// with the exit code 0xFFFFFFFF once its OK button is pressed.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    MessageBoxA(nullptr, "Press OK to finish.", "Zerolith harness", MB_OK | MB_ICONINFORMATION);
    ExitProcess(0xFFFFFFFFu);
}
