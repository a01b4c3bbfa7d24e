// Two pieces of the C++ runtime, replaced for the runtime module alone:
// linked into DLLStub.dll as an object, they are found before the C++
// library's own, whose versions bring far more than the module uses.
//  - The default terminate handler: the library's names the active
//    exception's type through the demangler (some 46 KB) on a standard error
//    stream that a GUI module does not have. Nothing is meant to reach it
//    (no exception crosses the export, the entry or a window procedure); if
//    something does, the process ends through abort() as it would have.
//  - The guards of function-local statics: the library's are thread-safe
//    through the POSIX thread library. The module runs on the one thread that
//    calls StartPublication (windows, callbacks and waits included) and starts
//    no other, so a first-use flag is all a guard has to be.
#include <cstdlib>
#include <cxxabi.h>
#include <exception>

namespace __gnu_cxx {

void __verbose_terminate_handler() { std::abort(); }

} // namespace __gnu_cxx

namespace __cxxabiv1 {
namespace {

// The guard's first byte says "initialised" (the compiler's inline check
// reads it); the second says "being initialised", to catch a static whose
// initialiser reaches itself again.
unsigned char* GuardBytes(__guard* guard) noexcept { return reinterpret_cast<unsigned char*>(guard); }

} // namespace

extern "C" int __cxa_guard_acquire(__guard* guard) {
    unsigned char* bytes = GuardBytes(guard);
    if (bytes[0]) return 0;
    if (bytes[1]) std::terminate();
    bytes[1] = 1;
    return 1;
}

extern "C" void __cxa_guard_release(__guard* guard) noexcept {
    unsigned char* bytes = GuardBytes(guard);
    bytes[0] = 1;
    bytes[1] = 0;
}

extern "C" void __cxa_guard_abort(__guard* guard) noexcept { GuardBytes(guard)[1] = 0; }

} // namespace __cxxabiv1
