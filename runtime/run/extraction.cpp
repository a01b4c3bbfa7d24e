#include "runtime/run/extraction.hpp"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "common/errors.hpp"
#include "common/size_text.hpp"
#include "common/system_text.hpp"
#include "runtime/archive/archive_location.hpp"
#include "runtime/archive/archive_reader.hpp"
#include "runtime/archive/name_check.hpp"
#include "runtime/archive/parallel_extraction.hpp"
#include "runtime/codecs/ppmd_decompressor.hpp"
#include "runtime/run/publication_folder.hpp"
#include "runtime/run/ui_steps.hpp"
#include "runtime/run/win32_file.hpp"
#include "runtime/run/worker_threads.hpp"
#include "runtime/ui/progress_window.hpp"
#include "runtime/ui/splash.hpp"
#include "runtime/ui/window_base.hpp"

namespace zr {

namespace {

// The longest time between two moves of the bar while files are written.
constexpr DWORD kProgressIntervalMs = 33;

// The progress window lives from its creation to the end of the loop; an
// error leaves it on screen until the run is over (the entry closes it).
struct ProgressWindowScope {
    ProgressWindow* window = CreateProgressWindow();
    void Close() noexcept {
        if (window) DestroyProgressWindow();
        window = nullptr;
    }
};

// Before the first write: every path fits the system's limit for the
// ANSI calls (counted as the run's code page counts, win::PathLength), and
// the files fit the free space of the folder's volume.
void CheckRoomFor(const std::string& folder, const std::vector<std::string>& names, std::uint64_t needed) {
    const std::size_t folderLength = win::PathLength(folder);
    for (const std::string& name : names) {
        const std::size_t length = folderLength + win::PathLength(name);
        if (length < MAX_PATH) continue;
        throw Error("The publication's files do not fit in the temporary folder \"" + folder + "\": the path of \"" +
                    name + "\" would be " + std::to_string(length) +
                    " characters long, and the system allows " + std::to_string(MAX_PATH - 1) + ".");
    }
    ULARGE_INTEGER free{};
    if (!GetDiskFreeSpaceExW(win::WideText(folder).c_str(), &free, nullptr, nullptr)) return;  // no answer: the writes will tell
    if (free.QuadPart >= needed) return;
    throw Error("There is not enough free space in the temporary folder \"" + folder + "\" for this publication: it needs " +
                SizeText(needed) + ", and " + SizeText(free.QuadPart) + " are free.");
}

} // namespace

bool CheckArchiveLength(Stream& executable, std::int64_t archiveStart, const ExtractionSettings& settings,
                        const std::string& title, CertificateTable certificate) {
    if (!settings.archiveLength) return true;
    if (ArchiveLengthMatches(executable, archiveStart, *settings.archiveLength, certificate)) return true;
    ShowRunMessage(settings.damagedText, title, MB_OK | MB_ICONERROR);
    return false;
}

ExtractionResult ExtractPublication(const ExtractionJob& job) {
    PublicationFolder& folder = *job.folder;
    const std::int32_t start = FindArchiveStart(job.executableImage);

    auto executable = std::make_unique<Win32FileStream>(job.executablePath, Win32FileStream::Mode::Read);
    if (!CheckArchiveLength(*executable, start, job.settings, job.title, FindCertificateTable(job.executableImage)))
        return ExtractionResult::WrongLength;

    auto archive = std::make_unique<ArchiveReader>(*executable, start);
    archive->cipherKey = job.archiveKey;
    const std::int32_t count = archive->FileCount();
    // Every stored name decides where a file is written: all of them are
    // checked before the first byte goes to disk. A publication with its
    // names in Unicode gives one for every entry of the file table.
    const bool unicode = win::TextCodePage() == CP_UTF8;
    if (unicode && job.unicodeNames.size() != static_cast<std::size_t>(count)) throw ECompressDataError("The Unicode file names of this publication do not match its archive; this publication is corrupted");
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        names.push_back(unicode ? job.unicodeNames[static_cast<std::size_t>(i)] : archive->FileName(i));
        CheckStoredName(names.back(), unicode ? kUtf8Names : 0);
    }
    const std::uint64_t total = TotalUnpackedSize(*archive);
    CheckRoomFor(folder.Path(), names, total);
    folder.Prepare(names);
    // The folders come first, so that the workers only make files.
    folder.MakeFolders(names);

    ProgressWindowScope progress;
    ProgressWindow* window = progress.window;
    window->Fill(count, job.progress);
    const bool showProgress = job.settings.showProgress;
    if (showProgress) window->Show();
    PumpMessages();

    const bool splash = job.settings.splash;
    if (splash) {
        LoadSplashPicture(job.splashPicture);
        SetSplashAnchor(showProgress ? window->FormHandle() : nullptr);
        ShowSplash(true, job.title);
        PumpMessages();
        if (showProgress && IsWindowVisible(window->FormHandle())) window->BringToFront();
    }

    // The units (a file, or a group of files decoded once) are decoded,
    // and their files written and closed, on a few workers, each
    // reading the executable through a handle of its own; this thread
    // services the windows meanwhile, moves the bar by the bytes done (at
    // most about 30 times a second: each move is a repaint) and passes a
    // confirmed cancel on, which lets the files being written finish.
    ParallelExtraction work(*archive);
    const std::uint32_t workers = ExtractionWorkerCount(ProcessorCount(), WorkerMemoryBudget(), work.UnitCount(),
                                                        WorkerMemoryBound(*archive));
    const std::int64_t range = std::int64_t{count} * 100;
    std::int64_t shown = -1;
    const auto showProgressOf = [&] {
        window->current = work.FilesDone();
        const std::int64_t position =
            total ? static_cast<std::int64_t>(static_cast<double>(range) * static_cast<double>(work.BytesDone()) /
                                              static_cast<double>(total))
                  : std::int64_t{window->current} * 100;
        if (position == shown) return;
        shown = position;
        window->SetPosition(static_cast<std::int32_t>(position < range ? position : range));
    };
    {
        WorkerThreads threads(workers, [&](std::uint32_t) {
            work.Work([&job] { return std::make_unique<Win32FileStream>(job.executablePath, Win32FileStream::Mode::Read); },
                      [&folder, &names](const ExtractionUnit& unit, ArchiveReader& reader,
                                        const ParallelExtraction::FileDone& done) {
                          UnitDestinations to;
                          to.open = [&](std::int32_t index) -> std::unique_ptr<Stream> {
                              return folder.CreateFile(names[static_cast<std::size_t>(index)]);
                          };
                          to.done = done;  // each file is closed on the worker as it is complete
                          reader.ExtractUnit(unit, to);
                      });
        });
        for (;;) {
            const win::WaitResult waited = win::WaitServicingWindows(threads.Finished(), kProgressIntervalMs);
            if (window->cancelled) work.Cancel();
            if (waited != win::WaitResult::TimedOut) break;
            showProgressOf();
        }
        threads.Join();
    }
    ppmd::ReleaseSpareDecoders();
    work.RethrowError();
    showProgressOf();
    const bool cancelled = window->cancelled;

    if (!cancelled) folder.CheckInPlace();
    progress.Close();
    if (splash) {
        ShowSplash(false, "");
        PumpMessages();
    }
    archive.reset();
    executable.reset();
    return cancelled ? ExtractionResult::Cancelled : ExtractionResult::Done;
}

} // namespace zr
