// The files of a publication's source folder: which of them are packed,
// under what stored names, and the checks of those names.
//
// A stored name is the file's path relative to the source folder in the
// publication's 8-bit code page, "\" between folders, as the archive holds
// it and the runtime extracts it. Every name the build packs is one the
// runtime's name check accepts, fits in 255 bytes, and cannot land on
// another file's or folder's name on a Windows file system; what cannot be
// packed fails the build before any file is read.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "builder/settings/publication_settings.hpp"

namespace zr {

class CodePage;

// Offsets inside the executable and the archive are signed 32-bit: no file
// of the publication, and not the publication itself, may reach 2 GiB.
inline constexpr std::int64_t kMaxPublicationOffset = 0x7FFFFFFF;

// One file of the source folder.
// A file's name as the Unicode names entry holds it: UTF-8, "\" between
// folders.
std::string UnicodeStoredName(const std::string& relative);

struct SourceFile {
    std::string path;      // full path, UTF-8
    std::string relative;  // relative to the source folder, "/" between folders, UTF-8
    std::string stored;    // 8-bit stored name, "\" between folders
    std::uint64_t size = 0;
};

// A file of the source folder that the build leaves out, and why.
struct LeftOutFile {
    std::string relative;  // relative to the source folder, "/" between folders, UTF-8
    std::string reason;    // "exclude \"*.psd\"", "the splash picture, which no page links to"
};

// Every file of the folder that is packed, sorted by stored name. Names
// starting with "." (files and folders) and the files of `leaveOut` are
// left out, and so are files matching an `exclude` pattern but no
// `include` pattern (listed in `leftOut` when given), unfinished outputs
// ("*.part") and publications an earlier build left in the folder; so are
// links that lead nowhere, links to folders (never followed), what is not
// a file (a FIFO, a device), and a file link that leads out of the folder
// unless `followLinks`. What is left out that way is said through `warn`.
// Raises zr::Error listing every name the code page `cp` cannot hold, the
// runtime's name check refuses or that is longer than 255 bytes; and for
// two names the Windows file system would take as one, or a file of 2 GiB
// or more.
std::vector<SourceFile> CollectSourceFiles(const std::string& sourceDir, const PublicationSettings& s,
                                           const std::vector<std::string>& leaveOut, const CodePage& cp,
                                           const std::function<void(const std::string&)>& warn = {},
                                           bool followLinks = false, std::vector<LeftOutFile>* leftOut = nullptr);

// A file of `files` that the settings name: the picture, the splash, the
// icon, the information document, or a settings file (`settingsFiles`, and
// every *.toml file in the source folder's root). Such files serve the
// publication's windows, not its pages: the build packs them only when a
// page links to them, and a file of `settingsFiles`, which may hold the
// password, never.
struct NamedSourceFile {
    std::size_t index;  // into `files`
    std::string role;   // "the splash picture", "a settings file"
    bool neverPacked;
};
std::vector<NamedSourceFile> FilesTheSettingsName(const std::vector<SourceFile>& files, const std::string& sourceDir,
                                                  const PublicationSettings& s,
                                                  const std::vector<std::string>& settingsFiles);

// The stored form of the start page, as found among `files` (letter case
// as stored); raises zr::Error when it is not one of them, naming the
// nearest files (the same name in another folder, or a name a few letters
// away) when there are any.
std::string FindStartPage(const std::vector<SourceFile>& files, const std::string& startPage, const CodePage& cp);

// Says through `warn`, in one text, which files' paths would pass the 259
// characters Windows allows once extracted into a typical reader's
// temporary folder (in the folder `folderName`, or the runtime's own
// "zrs" and 8 hexadecimal digits when it is empty).
void WarnAboutLongPaths(const std::vector<SourceFile>& files, const std::string& folderName,
                        const std::function<void(const std::string&)>& warn);

// The whole of a file the build packs or puts into the executable. Errors
// name the file and `what` it is for ("cannot read the icon x.ico: No such
// file or directory"); a file of 2 GiB or more is refused.
std::vector<std::uint8_t> ReadFileBytes(const std::string& path, const std::string& what);

} // namespace zr
