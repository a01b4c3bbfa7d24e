#include "runtime/run/driver.hpp"

#include <new>
#include <optional>
#include <string_view>

#include "common/bytes.hpp"
#include "common/errors.hpp"
#include "common/system_text.hpp"
#include "runtime/run/browser.hpp"
#include "runtime/run/browser_rules.hpp"
#include "runtime/run/extraction.hpp"
#include "runtime/run/message_text.hpp"
#include "runtime/run/publication_folder.hpp"
#include "runtime/run/run_messages.hpp"
#include "runtime/run/run_records.hpp"
#include "runtime/run/run_settings.hpp"
#include "runtime/run/run_state.hpp"
#include "runtime/run/settings_contract.hpp"
#include "runtime/run/win32_file.hpp"
#include "runtime/run/ui_steps.hpp"
#include "runtime/archive/archive_location.hpp"
#include "runtime/archive/resource_store.hpp"
#include "runtime/ui/session_window.hpp"
#include "runtime/ui/system.hpp"

namespace zr {

namespace {

std::string OwnFileName(HINSTANCE module) {
    char buffer[261] = {};
    const DWORD n = GetModuleFileNameA(module, buffer, sizeof buffer);
    if (n == 0) throw win::SystemCallErrorOf(GetLastError());
    return std::string(buffer, n);
}

std::string StoreEntryText(const char* name) {
    const std::vector<std::uint8_t> bytes = RunStoreEntry(name);
    return std::string(bytes.begin(), bytes.end());
}

bool Unicode() { return win::TextCodePage() == CP_UTF8; }

// A publication that carries its texts in Unicode (settings_contract.hpp)
// is run in UTF-8 from here on: the texts the launcher handed over in the
// ANSI code page are taken into it.
void ChooseTextCodePage() {
    if (RunStoreEntry(kUnicodeSettingsEntry).empty()) return;
    RunState& run = Run();
    win::SetTextCodePage(CP_UTF8);
    run.moduleFileName = win::TextFromAnsi(run.moduleFileName);
    run.commandArgs = win::TextFromAnsi(run.commandArgs);
}

// The settings lines of the store entry "BASE", or of its Unicode form
// (none when it is missing).
std::vector<std::string> LoadSettingsLines() {
    return SplitSettingsText(StoreEntryText(Unicode() ? kUnicodeSettingsEntry : "BASE"));
}

RunMessages LoadRunMessages() {
    return ParseRunMessages(StoreEntryText(Unicode() ? kUnicodeMessagesEntry : kRunMessagesEntry));
}

// The error box's text: the error's message with line breaks in a long
// path, which the box would otherwise show on one line wider than the
// screen. The text is in the run's code page: an ANSI page's double-byte
// characters are kept whole (a UTF-8 text has no lead bytes of that kind).
std::string ErrorBoxText(const std::exception& e) {
    return WithPathBreaks(ErrorMessageOf(e), kMessageWordLimit,
                          [](unsigned char b) { return !Unicode() && IsDBCSLeadByte(b) != FALSE; });
}

ExtractionJob ExtractionJobOf(const RunSettings& settings, PublicationFolder& folder, const std::string& password) {
    const RunState& run = Run();
    ExtractionJob job;
    job.executablePath = run.moduleFileName;
    job.executableImage = static_cast<HINSTANCE>(run.exeInstance);
    job.folder = &folder;
    job.archiveKey = ArchiveKey(settings.extraction.keyPrefix, password);
    job.settings = settings.extraction;
    job.title = settings.title;
    job.progress = ProgressWindowContentOf(settings);
    if (settings.extraction.splash) job.splashPicture = RunStoreEntry("SPLASH");
    if (Unicode()) job.unicodeNames = SplitSettingsText(StoreEntryText(kUnicodeNamesEntry));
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

namespace {

// What the end of the reader's session has to clean up: the folder of the
// run under way, while there is one.
PublicationFolder* g_sessionFolder = nullptr;

// The session ends (log-off, shutdown): the run ends as when the reader
// closes the browser, within the few seconds the system gives, and the
// process goes. The record stays for the runtime module's file, which the
// next run removes: a loaded module cannot delete itself.
void EndWithTheSession() noexcept {
    try {
        if (g_sessionFolder) g_sessionFolder->Remove(2000);
    } catch (...) {
    }
    ExitProcess(0);
}

struct SessionScope {
    SessionScope() { win::SetSessionEndHandler(&EndWithTheSession); }
    ~SessionScope() {
        win::SetSessionEndHandler(nullptr);
        g_sessionFolder = nullptr;
    }
};

} // namespace

bool RunPublication(HINSTANCE module) {
    RunState& run = Run();
    bool result = false;
    // Every top-level window of the run, and this hidden one when no other
    // is up, ends the run with the session.
    SessionScope session;
    std::optional<win::SessionWindow> sessionWindow;
    std::optional<RunRecords> records;
    std::unique_ptr<PublicationFolder> folder;
    // The run's own record goes at its clean end; an end that leaves
    // something behind keeps it for the next run.
    const auto finish = [&](bool clean) {
        g_sessionFolder = nullptr;
        if (clean && records) records->Finish();
    };
    try {
        sessionWindow.emplace();
        const std::string moduleFile = OwnFileName(module);
        records.emplace(moduleFile);
        records->SweepDeadRuns();
        LoadResourceStore(moduleFile);
        ChooseTextCodePage();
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

        // A named folder is claimed first: while a running publication uses
        // it, or a folder inside or around it, this run says so and leaves
        // it alone.
        std::vector<std::string> folderParts;
        if (!settings.folderName.empty()) {
            folderParts = NamedFolderParts(settings.folderName);
            const ClaimRefusal refusal = records->ClaimNamedFolder(folderParts);
            if (refusal != ClaimRefusal::None) {
                const std::string& text = refusal == ClaimRefusal::SameFolder ? messages.alreadyOpen : messages.nestedOpen;
                ShowRunMessage(ExpandLineBreaks(text), settings.title, MB_OK | MB_ICONINFORMATION);
                finish(true);
                return result;
            }
        }

        const auto declined = [&] {
            finish(true);
            return result;
        };
        if (settings.startupQuestion &&
            ShowRunMessage(*settings.startupQuestion, settings.title, MB_YESNO | MB_ICONQUESTION) != IDYES)
            return declined();
        if (settings.informationDocument && !ShowInformationWindowStep(settings)) return declined();
        if (settings.pictureText && !ShowPictureWindowStep(settings)) return declined();
        std::string password;
        if (settings.passwordPrompt) {
            std::optional<std::string> typed = AskPasswordStep(settings, messages);
            if (!typed) return declined();
            password = std::move(*typed);
        }

        const std::optional<std::string> browser =
            ChooseBrowser(settings.browser, settings.startPage, run.commandArgs, settings.title);
        if (!browser) return declined();

        folder = std::make_unique<PublicationFolder>(*records, folderParts);
        g_sessionFolder = folder.get();
        switch (ExtractPublication(ExtractionJobOf(settings, *folder, password))) {
        case ExtractionResult::Done: break;
        case ExtractionResult::Cancelled: finish(folder->Remove()); return result;
        case ExtractionResult::WrongLength: throw Error("Error while decompressing files to the temporary folder");
        }
        if (!FileExists(folder->Path() + settings.startPage)) throw Error("The default homepage file was not found.");

        const BrowserRun browsing = LaunchBrowser(*browser, folder->Path(), BrowserLaunchOf(settings));
        // A browser that handed the page to a window already open has
        // ended, but the reader is only starting to read.
        if (browsing.handedOff)
            ShowHandOffWindowStep(settings.title, messages.handOffText, messages.handOffButton);
        finish(folder->Remove());
        folder.reset();
        if (settings.closingMessage) ShowRunMessage(*settings.closingMessage, settings.title, MB_ICONINFORMATION);
    } catch (const std::exception& e) {
        finish(folder ? folder->Remove() : true);
        result = false;
        ShowRunMessage(ErrorBoxText(e), kErrorCaption, MB_OK | MB_ICONERROR, GetActiveWindow());
    } catch (...) {
        finish(folder ? folder->Remove() : true);
        result = false;
        ShowRunMessage("Unknown error", kErrorCaption, MB_OK | MB_ICONERROR, GetActiveWindow());
    }
    return result;
}

} // namespace zr
