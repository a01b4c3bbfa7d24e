// Three pieces of the C++ runtime, replaced for the runtime module alone:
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
//  - The functions through which the library's containers and strings raise
//    their errors (std::__throw_length_error and the others, all of one
//    library object): the library's build the standard error classes, whose
//    message is a string of the old copy-on-write kind, and so bring a second
//    std::string implementation (about 90 KB with what it pulls in). Here the
//    classes that carry no message are raised as they are; a container asked
//    to outgrow what it can address raises std::bad_alloc (in a 32-bit
//    module that is memory it cannot have, and the run reports it as such);
//    the other errors, which only a fault of the module's own code raises,
//    are a std::exception that carries the library's text. Every handler of
//    the module catches std::bad_alloc, std::exception or anything, so each
//    still ends the run with its error box. All fifteen are defined, so that
//    the library's object is never linked beside them.
#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>

namespace __gnu_cxx {

void __verbose_terminate_handler() { std::abort(); }

} // namespace __gnu_cxx

namespace {

// A library error raised by a fault of the module's code, with the
// library's own text.
class LibraryFault : public std::exception {
public:
    explicit LibraryFault(std::string text) : text_(std::move(text)) {}
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

// The library's out-of-range texts are printf formats with %s and %zu
// fields ("%s: __pos (which is %zu) > this->size() (which is %zu)"); they
// are filled here, without printf, which the module does not carry. Any
// other field is copied as it stands.
std::string FilledFormat(const char* format, std::va_list fields) {
    std::string text;
    for (const char* p = format; *p; ++p) {
        if (p[0] != '%') {
            text += *p;
        } else if (p[1] == 's') {
            const char* field = va_arg(fields, const char*);
            text += field ? field : "";
            ++p;
        } else if (p[1] == 'z' && p[2] == 'u') {
            text += std::to_string(va_arg(fields, std::size_t));
            p += 2;
        } else if (p[1] == '%') {
            text += '%';
            ++p;
        } else {
            text += *p;
        }
    }
    return text;
}

} // namespace

namespace std {

void __throw_bad_exception() { throw bad_exception(); }
void __throw_bad_alloc() { throw bad_alloc(); }
void __throw_bad_array_new_length() { throw bad_array_new_length(); }
void __throw_bad_cast() { throw bad_cast(); }
void __throw_bad_typeid() { throw bad_typeid(); }
void __throw_length_error(const char*) { throw bad_alloc(); }
void __throw_logic_error(const char* text) { throw LibraryFault(text); }
void __throw_domain_error(const char* text) { throw LibraryFault(text); }
void __throw_invalid_argument(const char* text) { throw LibraryFault(text); }
void __throw_out_of_range(const char* text) { throw LibraryFault(text); }
void __throw_out_of_range_fmt(const char* format, ...) {
    std::va_list fields;
    va_start(fields, format);
    std::string text = FilledFormat(format, fields);
    va_end(fields);
    throw LibraryFault(std::move(text));
}
void __throw_runtime_error(const char* text) { throw LibraryFault(text); }
void __throw_range_error(const char* text) { throw LibraryFault(text); }
void __throw_overflow_error(const char* text) { throw LibraryFault(text); }
void __throw_underflow_error(const char* text) { throw LibraryFault(text); }

} // namespace std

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
