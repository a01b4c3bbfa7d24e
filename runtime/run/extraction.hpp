// The extraction step: every file of the publication archive appended to
// the executable goes into the publication folder, decoded, written and
// closed on a few worker threads (runtime/archive/parallel_extraction.hpp),
// while this thread services the progress window (and the splash on
// request) and passes a cancel on: the files begun are finished, no other
// is begun. Windows only.
//
// Workers: one per processor, no more than there are files, and no more
// than half the free physical memory (at most 768 MiB) holds at the
// largest decoder memory the archive's methods can ask for (a 32 MiB LZMA
// dictionary, a 16 MiB PPMd model, both where the archive has both, and
// 8 MiB of state and buffers: 40, 24 or 56 MiB a worker; 1 MiB when every
// file is stored); at least one, at most 16.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/stream.hpp"
#include "runtime/archive/archive_location.hpp"
#include "runtime/run/publication_folder.hpp"
#include "runtime/run/run_settings.hpp"
#include "runtime/ui/progress_window.hpp"

namespace zr {

enum class ExtractionResult {
    Done,
    Cancelled,    // the reader cancelled; the folder holds what was extracted so far
    WrongLength,  // the archive's length is not the one the settings give (the reader was told)
};

// Everything the step works with.
struct ExtractionJob {
    std::string executablePath;               // the publication executable's file
    HINSTANCE executableImage = nullptr;      // its image as the system mapped it
    PublicationFolder* folder = nullptr;      // receives the files
    std::string archiveKey;                   // ArchiveKey(key prefix, password)
    ExtractionSettings settings;
    std::string title;                        // caption of the damaged-archive box and the splash
    ProgressWindowContent progress;           // what the progress window shows
    std::vector<std::uint8_t> splashPicture;  // the store entry "SPLASH", when settings.splash is on
    std::vector<std::string> unicodeNames;    // in a Unicode run: the UTF-8 names by file table index
};

// Extracts the archive into the job's folder: every stored name and the
// free space are checked, and the names recorded, before the first write;
// the folders are made before the files; after the last file the folder is
// checked to be still in its place. Archive and file errors raise: the
// one of the earliest file that failed, after every worker has stopped
// (the files after it are abandoned, none is begun once it is known).
ExtractionResult ExtractPublication(const ExtractionJob& job);

// The archive length check: true when the settings give no length, or
// when the bytes from |archiveStart| to the file's end are that many,
// unless the certificate table of a signed file (the executable's security
// directory) accounts for the rest (ArchiveLengthMatches, which reads the
// padding before it). False after the damaged-archive box otherwise.
bool CheckArchiveLength(Stream& executable, std::int64_t archiveStart, const ExtractionSettings& settings,
                        const std::string& title, CertificateTable certificate = {});

} // namespace zr
