// The one way a Win32 test waits: for a condition, never for a fixed time.
// Header only, so that tests which do not link the UI driver use it too.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace zr::test {

// Polls `condition` (a callable returning bool) every 20 ms until it holds
// or `timeoutMs` has passed. Success, or a failure that says what was
// waited for and for how long:
//   ASSERT_TRUE(WaitFor([&] { return Browser().ran; }, 30000, "the browser's record"));
// The time-outs are generous: a test that reaches one has failed, however
// busy the machine is.
template <class Condition>
::testing::AssertionResult WaitFor(Condition condition, DWORD timeoutMs, const std::string& what) {
    const DWORD start = GetTickCount();
    for (;;) {
        if (condition()) return ::testing::AssertionSuccess();
        if (GetTickCount() - start > timeoutMs)
            return ::testing::AssertionFailure() << "waited " << timeoutMs << " ms for " << what << ", in vain";
        Sleep(20);
    }
}

} // namespace zr::test
