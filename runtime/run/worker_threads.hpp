// A few threads of the system's own for the run's work that goes side by
// side (the extraction, the removal), and the figures their number is
// chosen from. The module uses no C++ library threads. Windows only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "common/win32_handle.hpp"

namespace zr {

// Runs body(i) for i = 0 .. count - 1, each on a thread of its own; the
// body must not raise. Raises the system's error when no thread at all can
// be started; with fewer started than asked, the started ones run the
// bodies of the others too, after their own.
class WorkerThreads {
public:
    WorkerThreads(std::uint32_t count, std::function<void(std::uint32_t)> body);
    // Waits for every thread.
    ~WorkerThreads();
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    // An event set when every body has returned, for a wait that services
    // the thread's windows meanwhile.
    HANDLE Finished() const noexcept { return finished_.get(); }
    // Waits for every thread to end.
    void Join() noexcept;

private:
    static DWORD WINAPI Run(void* self) noexcept;

    std::function<void(std::uint32_t)> body_;
    std::uint32_t count_;
    volatile LONG nextBody_ = 0;
    volatile LONG running_ = 0;
    win::UniqueKernelHandle finished_;
    std::vector<win::UniqueKernelHandle> threads_;
};

// The processors the process may run on (at least 1).
std::uint32_t ProcessorCount() noexcept;
// Memory that the run's workers may take for decoding: half of the
// physical memory that is free, and no more than 768 MiB, since the
// process has 2 GiB of address space.
std::uint64_t WorkerMemoryBudget() noexcept;

} // namespace zr
