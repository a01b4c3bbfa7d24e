#include "runtime/run/driver.hpp"

#include <new>
#include <optional>
#include <string_view>

#include "common/bytes.hpp"
#include "common/errors.hpp"
#include "runtime/run/browser.hpp"
#include "runtime/run/browser_rules.hpp"
#include "runtime/run/extraction.hpp"
#include "runtime/run/message_text.hpp"
#include "runtime/run/publication_folder.hpp"
#include "runtime/run/run_messages.hpp"
#include "runtime/run/run_settings.hpp"
#include "runtime/run/run_state.hpp"
#include "runtime/run/settings_contract.hpp"
#include "runtime/run/win32_file.hpp"
#include "runtime/run/ui_steps.hpp"
#include "runtime/archive/archive_location.hpp"
#include "runtime/archive/resource_store.hpp"
#include "runtime/ui/system.hpp"

namespace zr {

namespace {

std::string OwnFileName(HINSTANCE module) {
    char buffer[261] = {};
    const DWORD n = GetModuleFileNameA(module, buffer, sizeof buffer);
    if (n == 0) throw win::SystemCallErrorOf(GetLastError());
    return std::string(buffer, n);
}

// The settings lines of the store entry "BASE" (none when it is missing).
std::vector<std::string> LoadSettingsLines() {
    MemoryStream base;
    Run().store->GetResource("BASE", base);
    const auto& bytes = base.data();
    return SplitSettingsText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

RunMessages LoadRunMessages() {
    MemoryStream entry;
    Run().store->GetResource(kRunMessagesEntry, entry);
    const auto& bytes = entry.data();
    return ParseRunMessages(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The error box's text: the error's message with line breaks in a long
// path, which the box would otherwise show on one line wider than the
// screen. MessageBoxA shows the text in the ANSI code page, so that page's
// double-byte characters are kept whole.
std::string ErrorBoxText(const std::exception& e) {
    return WithPathBreaks(ErrorMessageOf(e), kMessageWordLimit,
                          [](unsigned char b) { return IsDBCSLeadByte(b) != FALSE; });
}

ExtractionJob ExtractionJobOf(const RunSettings& settings, const std::string& folder, const std::string& password) {
    const RunState& run = Run();
    ExtractionJob job;
    job.executablePath = run.moduleFileName;
    job.executableImage = static_cast<HINSTANCE>(run.exeInstance);
    job.folder = folder;
    job.archiveKey = ArchiveKey(settings.extraction.keyPrefix, password);
    job.settings = settings.extraction;
    job.title = settings.title;
    job.progress = ProgressWindowContentOf(settings);
    if (settings.extraction.splash) job.splashPicture = RunStoreEntry("SPLASH");
    return job;
}

BrowserLaunch BrowserLaunchOf(const RunSettings& settings) {
    BrowserLaunch launch;
    launch.startPage = settings.startPage;
    launch.settings = settings.browser;
    launch.commandArgs = Run().commandArgs;
    if (settings.browser.kiosk) {
        const std::vector<std::uint8_t> kiosk = RunStoreEntry("KIOSK");
        launch.kioskText.assign(kiosk.begin(), kiosk.end());
    }
    return launch;
}

} // namespace

std::string ErrorMessageOf(const std::exception& e) {
    if (dynamic_cast<const std::bad_alloc*>(&e)) return OutOfMemoryError().what();
    return e.what();
}

// The store is the block before the file's last 4 bytes; in a signed
// module, before its certificate table, which the signer appended after it.
void LoadResourceStore(const std::string& moduleFile) {
    std::unique_ptr<MemoryStream> block;
    {
        Win32FileStream file(moduleFile, Win32FileStream::Mode::Read);
        std::int64_t size = file.size();
        CertificateTable certificate;
        try {
            certificate = FindCertificateTableInFile(file);
        } catch (const Error&) {
            // Not a PE file (a bare store in tests): nothing to skip.
        }
        if (certificate.size != 0 && std::int64_t{certificate.offset} + certificate.size == size)
            size = certificate.offset;
        if (size < 4) throw StreamReadError();
        std::uint8_t lengthBytes[4];
        file.seek(size - 4);
        file.read_exact(lengthBytes, 4);
        const std::int64_t n = static_cast<std::int32_t>(load_le32(lengthBytes));
        const std::int64_t absN = n < 0 ? -n : n;
        std::int64_t start = size - absN - 4;
        if (start < 0) start = -start;
        // A length that does not fit the file is a read error, before any
        // memory is reserved for it.
        if (absN > size - 4 || start + absN > size) throw StreamReadError();
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(absN));
        file.seek(start);
        if (!bytes.empty()) file.read_exact(bytes.data(), bytes.size());
        block = std::make_unique<MemoryStream>(std::move(bytes));
    }
    std::unique_ptr<MemoryStream> image = UnpackResourceBlock(*block);
    block.reset();
    Run().store->LoadFromStream(*image);
}

bool RunPublication(HINSTANCE module) {
    RunState& run = Run();
    bool result = false;
    std::string folder;
    // Held from the moment the folder is known until it is gone, so that no
    // other run extracts over it or removes it meanwhile.
    std::optional<FolderLock> folderLock;
    try {
        RemoveRecordedLeftovers();
        LoadResourceStore(OwnFileName(module));
        const RunSettings settings = DecodeRunSettings(LoadSettingsLines());
        result = true;

        {
            // The icon resource's images at the display's small and large
            // icon sizes, not one 16-pixel image stretched for both.
            const auto exe = static_cast<HINSTANCE>(run.exeInstance);
            const win::UniqueIcon small(win::LoadIconAtSize(exe, "MAINICON", false));
            const win::UniqueIcon large(win::LoadIconAtSize(exe, "MAINICON", true));
            SetAppIcon(small.get(), large.get());
        }
        const RunMessages messages = LoadRunMessages();

        // A named folder is shared by every copy of the publication: while
        // one copy has it, another says so and leaves it alone.
        if (!settings.folderName.empty()) {
            folderLock = FolderLock::Take(NamedFolderPath(settings.folderName));
            if (!folderLock) {
                ShowRunMessage(ExpandLineBreaks(messages.alreadyOpen), settings.title, MB_OK | MB_ICONINFORMATION);
                return result;
            }
        }

        if (settings.startupQuestion &&
            ShowRunMessage(*settings.startupQuestion, settings.title, MB_YESNO | MB_ICONQUESTION) != IDYES)
            return result;
        if (settings.informationDocument && !ShowInformationWindowStep(settings)) return result;
        if (settings.pictureText && !ShowPictureWindowStep(settings)) return result;
        std::string password;
        if (settings.passwordPrompt) {
            std::optional<std::string> typed = AskPasswordStep(settings, messages);
            if (!typed) return result;
            password = std::move(*typed);
        }

        const std::optional<std::string> browser =
            ChooseBrowser(settings.browser, settings.startPage, run.commandArgs, settings.title);
        if (!browser) return result;

        folder = MakePublicationFolder(settings.folderName);
        if (!folderLock) folderLock = FolderLock::Take(folder);
        switch (ExtractPublication(ExtractionJobOf(settings, folder, password))) {
        case ExtractionResult::Done: break;
        case ExtractionResult::Cancelled: RemovePublicationFolder(folder); return result;
        case ExtractionResult::WrongLength: throw Error("Error while decompressing files to the temporary folder");
        }
        if (!FileExists(folder + settings.startPage)) throw Error("The default homepage file was not found.");

        const BrowserRun browsing = LaunchBrowser(*browser, folder, BrowserLaunchOf(settings));
        // A browser that handed the page to a window already open has
        // ended, but the reader is only starting to read.
        if (browsing.lifetimeMs < kHandOffThresholdMs)
            ShowHandOffWindowStep(settings.title, messages.handOffText, messages.handOffButton);
        RemovePublicationFolder(folder);
        folder.clear();
        if (settings.closingMessage) ShowRunMessage(*settings.closingMessage, settings.title, MB_ICONINFORMATION);
    } catch (const std::exception& e) {
        if (!folder.empty()) RemovePublicationFolder(folder);
        result = false;
        ShowRunMessage(ErrorBoxText(e), kErrorCaption, MB_OK | MB_ICONERROR, GetActiveWindow());
    } catch (...) {
        if (!folder.empty()) RemovePublicationFolder(folder);
        result = false;
        ShowRunMessage("Unknown error", kErrorCaption, MB_OK | MB_ICONERROR, GetActiveWindow());
    }
    return result;
}

} // namespace zr
