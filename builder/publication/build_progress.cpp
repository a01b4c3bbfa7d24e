/*
 * Adds up finished files and bytes reported by several threads and redraws one stderr line from
 * the totals. FileDone and Advance take the mutex, update the counters and call Draw, which relies
 * on its caller for locking. A disabled bar prints nothing, and Finish, also run by the
 * destructor, blanks the line once.
 */
#include "builder/publication/build_progress.hpp"

#include <cstdio>
#include <string>

#if defined(_WIN32)
#include <io.h>
// The Windows C runtime spells these two functions with a leading underscore.
#define ZR_ISATTY _isatty
#define ZR_FILENO _fileno
#else
#include <unistd.h>
#define ZR_ISATTY isatty
#define ZR_FILENO fileno
#endif

namespace zr {

bool BuildProgress::StderrIsTerminal() { return ZR_ISATTY(ZR_FILENO(stderr)) != 0; }

BuildProgress::BuildProgress(bool enabled, std::uint32_t files, std::uint64_t bytes)
    : enabled_(enabled), totalFiles_(files), totalBytes_(bytes), start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {
    // Forced because lastDraw_ has just been set, so the time limit would suppress this first bar.
    // No lock is needed while no other thread has the object.
    if (enabled_) Draw(true);
}

BuildProgress::~BuildProgress() { Finish(); }

void BuildProgress::FileDone(std::uint64_t bytes) {
    if (!enabled_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    ++doneFiles_;
    doneBytes_ += bytes;
    // The last file forces a draw, so the final count shows even within 100 ms of the previous
    // one.
    Draw(doneFiles_ == totalFiles_);
}

void BuildProgress::Advance(std::uint64_t bytes) {
    if (!enabled_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    doneBytes_ += bytes;
    Draw(false);
}

std::string BuildProgress::TimeLeftText(double secondsSoFar, std::uint64_t done, std::uint64_t total) {
    // Under a second or a hundredth of the work, the rate says little yet.
    if (secondsSoFar < 1.0 || done == 0 || done >= total || done * 100 < total) return {};
    // After 10 s with 25 of 100 bytes done, the rest takes 10 * 75 / 25 = 30 s.
    const double left = secondsSoFar * static_cast<double>(total - done) / static_cast<double>(done);
    // Rounding comes before the unit is chosen, so 59.6 s reads "1 min 0 s left" and not "60 s
    // left".
    const auto whole = static_cast<unsigned long long>(left + 0.5);
    char text[48];
    if (whole < 60)
        std::snprintf(text, sizeof text, "%llu s left", whole);
    else if (whole < 3600)
        std::snprintf(text, sizeof text, "%llu min %llu s left", whole / 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%llu h %llu min left", whole / 3600, whole / 60 % 60);
    return text;
}

void BuildProgress::Finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!enabled_ || finished_) return;
    finished_ = true;
    // Overwrites the line with 99 spaces and returns the cursor to its start for whatever is
    // printed next.
    std::fprintf(stderr, "\r%-99s\r", "");
    std::fflush(stderr);
}

void BuildProgress::Draw(bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double mib = 1024.0 * 1024.0;
    const double rate = seconds > 0 ? static_cast<double>(doneBytes_) / mib / seconds : 0.0;
    const int width = 24;
    // Bytes set the filled part: 50 of 200 gives 6 of 24 marks. With no bytes in total the file
    // counts decide, and with no files either the bar is full. The done count must not exceed its
    // total, or the count of dashes below turns negative.
    const int filled = totalBytes_ ? static_cast<int>(width * static_cast<double>(doneBytes_) /
                                                      static_cast<double>(totalBytes_))
                                   : (totalFiles_ ? width * static_cast<int>(doneFiles_) /
                                                        static_cast<int>(totalFiles_)
                                                  : width);
    const std::string bar = std::string(filled, '#') + std::string(width - filled, '-');
    const std::string left = TimeLeftText(seconds, doneBytes_, totalBytes_);
    std::fprintf(stderr, "\r[%s] %u/%u files, %.1f/%.1f MiB, %.1f MiB/s%s%s ", bar.c_str(), doneFiles_,
                 totalFiles_, static_cast<double>(doneBytes_) / mib, static_cast<double>(totalBytes_) / mib,
                 rate, left.empty() ? "" : ", ", left.c_str());
    std::fflush(stderr);
}

} // namespace zr
