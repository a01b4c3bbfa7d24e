// The progress bar of `zrsfx build` on a terminal: files, bytes and rate,
// redrawn at most ten times a second from whichever thread finishes a file.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

namespace zr {

class BuildProgress {
public:
    BuildProgress(bool enabled, std::uint32_t files, std::uint64_t bytes);
    ~BuildProgress();
    BuildProgress(const BuildProgress&) = delete;
    BuildProgress& operator=(const BuildProgress&) = delete;

    void FileDone(std::uint64_t bytes);
    // Clears the bar's line.
    void Finish();

    // Whether stderr is a terminal.
    static bool StderrIsTerminal();

private:
    void Draw(bool force);

    bool enabled_;
    std::uint32_t totalFiles_;
    std::uint64_t totalBytes_;
    std::uint32_t doneFiles_ = 0;
    std::uint64_t doneBytes_ = 0;
    std::chrono::steady_clock::time_point start_, lastDraw_;
    std::mutex mutex_;
    bool finished_ = false;
};

} // namespace zr
