// A library that loads but lacks StartPublication.
#include <windows.h>

extern "C" __declspec(dllexport) int __stdcall SomethingElse(int x) { return x + 1; }
