// The progress bar of `zrsfx build`, `verify` and `extract` on a terminal:
// files, bytes, rate and the time left, redrawn at most ten times a second
// from whichever thread reports.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace zr {

class BuildProgress {
public:
    BuildProgress(bool enabled, std::uint32_t files, std::uint64_t bytes);
    ~BuildProgress();
    BuildProgress(const BuildProgress&) = delete;
    BuildProgress& operator=(const BuildProgress&) = delete;

    // A file finished; `bytes` are those of it not yet given to Advance.
    void FileDone(std::uint64_t bytes);
    // Bytes of the file in hand, for files large enough to take a while.
    void Advance(std::uint64_t bytes);
    // Clears the bar's line.
    void Finish();

    // Whether stderr is a terminal.
    static bool StderrIsTerminal();

    // "12 s left", "3 min 5 s left", or empty while too little is done to
    // tell: the time the rest takes at the rate so far.
    static std::string TimeLeftText(double secondsSoFar, std::uint64_t done, std::uint64_t total);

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
