#include "builder/build_progress.hpp"

#include <cstdio>
#include <string>

#if defined(_WIN32)
#include <io.h>
#define ZR_ISATTY _isatty
#define ZR_FILENO _fileno
#else
#include <unistd.h>
#define ZR_ISATTY isatty
#define ZR_FILENO fileno
#endif

namespace zr {

bool BuildProgress::StderrIsTerminal() { return ZR_ISATTY(ZR_FILENO(stderr)) != 0; }

// start_ is declared before lastDraw_, so it is already set when lastDraw_ copies it. The first
// Draw is forced because no 100 ms have passed yet, and it needs no lock: no other thread has the
// object.
BuildProgress::BuildProgress(bool enabled, std::uint32_t files, std::uint64_t bytes)
    : enabled_(enabled), totalFiles_(files), totalBytes_(bytes), start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {
    if (enabled_) Draw(true);
}

BuildProgress::~BuildProgress() { Finish(); }

void BuildProgress::FileDone(std::uint64_t bytes) {
    if (!enabled_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    ++doneFiles_;
    doneBytes_ += bytes;
    // The last file forces a draw, or the throttle could leave the bar short of its end.
    Draw(doneFiles_ == totalFiles_);
}

void BuildProgress::Finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!enabled_ || finished_) return;
    finished_ = true;
    std::fprintf(stderr, "\r%-79s\r", "");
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
    const int filled = totalBytes_ ? static_cast<int>(width * static_cast<double>(doneBytes_) /
                                                      static_cast<double>(totalBytes_))
                                   : (totalFiles_ ? width * static_cast<int>(doneFiles_) /
                                                        static_cast<int>(totalFiles_)
                                                  : width);
    const std::string bar = std::string(filled, '#') + std::string(width - filled, '-');
    std::fprintf(stderr, "\r[%s] %u/%u files, %.1f/%.1f MiB, %.1f MiB/s ", bar.c_str(), doneFiles_,
                 totalFiles_, static_cast<double>(doneBytes_) / mib, static_cast<double>(totalBytes_) / mib,
                 rate);
    std::fflush(stderr);
}

} // namespace zr
