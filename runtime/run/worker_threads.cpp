#include "runtime/run/worker_threads.hpp"

#include <utility>

#include "common/errors.hpp"
#include "runtime/run/win32_file.hpp"

namespace zr {

WorkerThreads::WorkerThreads(std::uint32_t count, std::function<void(std::uint32_t)> body)
    : body_(std::move(body)), count_(count) {
    finished_.reset(CreateEventA(nullptr, TRUE, count == 0, nullptr));
    if (!finished_) throw win::SystemCallErrorOf(GetLastError());
    threads_.reserve(count);
    running_ = static_cast<LONG>(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        win::UniqueKernelHandle thread(CreateThread(nullptr, 256 * 1024, &WorkerThreads::Run, this,
                                                    STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
        if (!thread) break;
        threads_.push_back(std::move(thread));
    }
    if (threads_.empty() && count) throw win::SystemCallErrorOf(GetLastError());
    // The threads that did start share the bodies; the ones that did not
    // count as done.
    const auto missing = static_cast<LONG>(count - threads_.size());
    if (missing && InterlockedExchangeAdd(&running_, -missing) == missing) SetEvent(finished_.get());
}

WorkerThreads::~WorkerThreads() { Join(); }

void WorkerThreads::Join() noexcept {
    for (const win::UniqueKernelHandle& thread : threads_) WaitForSingleObject(thread.get(), INFINITE);
}

DWORD WINAPI WorkerThreads::Run(void* self) noexcept {
    auto& pool = *static_cast<WorkerThreads*>(self);
    for (;;) {
        const LONG i = InterlockedIncrement(&pool.nextBody_) - 1;
        if (i >= static_cast<LONG>(pool.count_)) break;
        pool.body_(static_cast<std::uint32_t>(i));
    }
    if (InterlockedDecrement(&pool.running_) == 0) SetEvent(pool.finished_.get());
    return 0;
}

std::uint32_t ProcessorCount() noexcept {
    DWORD_PTR process = 0, system = 0;
    std::uint32_t n = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
        for (; process; process &= process - 1) ++n;
    if (n == 0) {
        SYSTEM_INFO info{};
        GetSystemInfo(&info);
        n = info.dwNumberOfProcessors;
    }
    return n ? n : 1;
}

std::uint64_t WorkerMemoryBudget() noexcept {
    constexpr std::uint64_t kAddressSpaceShare = 768ull * 1024 * 1024;
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return 64ull * 1024 * 1024;
    const std::uint64_t half = status.ullAvailPhys / 2;
    return half < kAddressSpaceShare ? half : kAddressSpaceShare;
}

} // namespace zr
