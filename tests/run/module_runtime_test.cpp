// The runtime module's replacements of the C++ library's error raising
// (runtime/run/module_runtime.cpp), linked into a program of their own as
// they are into the module: what the library's containers and strings raise
// must still reach the module's handlers, as std::bad_alloc where memory is
// what fails and as a std::exception with the library's text otherwise.
// A plain program, not a GoogleTest one: the replaced guards of
// function-local statics are for one thread only.
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace {

int failures = 0;

void Expect(bool ok, const char* what) {
    if (!ok) {
        std::printf("FAIL: %s\n", what);
        ++failures;
    }
}

// Runs `action`, which must raise; returns what was caught.
enum class Caught { Nothing, BadAlloc, OtherException, Unknown };
Caught Run(const std::function<void()>& action, std::string* text) {
    try {
        action();
    } catch (const std::bad_alloc&) {
        return Caught::BadAlloc;
    } catch (const std::exception& e) {
        *text = e.what();
        return Caught::OtherException;
    } catch (...) {
        return Caught::Unknown;
    }
    return Caught::Nothing;
}

} // namespace

int main() {
    struct Case {
        const char* name;
        std::function<void()> action;
        Caught expected;
        const char* textPart;  // in what(), for the other exceptions
    };
    volatile std::size_t huge = static_cast<std::size_t>(-1) / 2;
    const Case cases[] = {
        {"a vector beyond its max_size", [&] { std::vector<int> v; v.reserve(huge); }, Caught::BadAlloc, nullptr},
        {"a string beyond its max_size", [&] { std::string s; s.reserve(huge); }, Caught::BadAlloc, nullptr},
        {"substr past the end", [] { (void)std::string("abc").substr(5); }, Caught::OtherException,
         "basic_string::substr: __pos (which is 5) > this->size() (which is 3)"},
        {"at() past the end", [] { (void)std::string("abc").at(7); }, Caught::OtherException, "basic_string"},
        {"a string from a null pointer", [] { std::string s(static_cast<const char*>(nullptr)); },
         Caught::OtherException, "null"},
        {"an empty std::function", [] { std::function<void()> f; f(); }, Caught::OtherException, ""},
    };
    for (const Case& c : cases) {
        std::string text;
        const Caught caught = Run(c.action, &text);
        Expect(caught == c.expected, c.name);
        if (caught == Caught::OtherException && c.textPart)
            Expect(text.find(c.textPart) != std::string::npos, c.name);
    }
    // A function-local static is built once, on first use.
    static int built = 0;
    auto once = [] {
        static const int value = ++built;
        return value;
    };
    Expect(once() == 1 && once() == 1 && built == 1, "a function-local static is built once");
    if (failures == 0) std::printf("ok: %zu cases\n", sizeof cases / sizeof cases[0] + 1);
    return failures == 0 ? 0 : 1;
}
