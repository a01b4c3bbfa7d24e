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
#include "runtime/run/run_state.hpp"
#include "runtime/run/settings_contract.hpp"
#include "runtime/run/win32_file.hpp"
#include "runtime/run/ui_steps.hpp"
#include "runtime/archive/resource_store.hpp"

namespace zr {

namespace {

std::string OwnFileName(HINSTANCE module) {
    char buffer[261] = {};
    const DWORD n = GetModuleFileNameA(module, buffer, sizeof buffer);
    if (n == 0) throw win::SystemCallErrorOf(GetLastError());
    return std::string(buffer, n);
}

void LoadSettings(RunState& run) {
    MemoryStream base;
    run.store->GetResource("BASE", base);
    const auto& bytes = base.data();
    run.settings = SplitSettingsText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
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

} // namespace

std::string ErrorMessageOf(const std::exception& e) {
    if (dynamic_cast<const std::bad_alloc*>(&e)) return OutOfMemoryError().what();
    return e.what();
}

void LoadResourceStore(const std::string& moduleFile) {
    std::unique_ptr<MemoryStream> block;
    {
        Win32FileStream file(moduleFile, Win32FileStream::Mode::Read);
        const std::int64_t size = file.size();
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
        LoadSettings(run);
        if (run.SettingLine(kFormatIdLine) != kPublicationFormatId) throw Error("Invalid HTML publication data.");
        run.title = run.SettingLine(kTitleLine);
        result = true;

        HICON shared = static_cast<HICON>(LoadImageA(static_cast<HINSTANCE>(run.exeInstance), "MAINICON", IMAGE_ICON,
                                                     16, 16, LR_SHARED));
        SetAppIcon(shared);
        const RunMessages messages = LoadRunMessages();

        // A named folder is shared by every copy of the publication: while
        // one copy has it, another says so and leaves it alone.
        const std::string& folderName = run.SettingLine(kFolderNameLine);
        if (!folderName.empty()) {
            folderLock = FolderLock::Take(NamedFolderPath(folderName));
            if (!folderLock) {
                MessageBoxA(nullptr, ExpandLineBreaks(messages.alreadyOpen).c_str(), run.title.c_str(),
                            MB_OK | MB_ICONINFORMATION);
                return result;
            }
        }

        if (!IsSettingOff(run.SettingLine(kStartupQuestionLine)) &&
            MessageBoxA(nullptr, ExpandLineBreaks(run.SettingLine(kStartupQuestionLine)).c_str(),
                        run.title.c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES)
            return result;
        if (IsSettingOn(run.SettingLine(kInformationDocumentLine)) && !ShowInformationWindowStep()) return result;
        if (!IsSettingOff(run.SettingLine(kPictureWindowTextLine)) && !ShowPictureWindowStep()) return result;
        if (AsksForPassword(run.SettingLine(kPasswordPromptLine)) && !ShowPasswordDialogStep()) return result;

        const std::optional<std::string> browser = ChooseBrowser();
        if (!browser) return result;

        folder = MakePublicationFolder(folderName);
        if (!folderLock) folderLock = FolderLock::Take(folder);
        const int code = ExtractPublication(folder, IsSettingOn(run.SettingLine(kProgressWindowLine)));
        if (code < 0) throw Error("Error while decompressing files to the temporary folder");
        if (code == kExtractCancelled) {
            RemovePublicationFolder(folder);
            return result;
        }
        if (!FileExists(folder + run.SettingLine(kStartPageLine)))
            throw Error("The default homepage file was not found.");
        const BrowserRun browsing = LaunchBrowser(*browser, folder);
        // A browser that handed the page to a window already open has
        // ended, but the reader is only starting to read.
        if (browsing.lifetimeMs < kHandOffThresholdMs)
            ShowHandOffWindowStep(messages.handOffText, messages.handOffButton);
        RemovePublicationFolder(folder);
        folder.clear();
        if (!IsSettingOff(run.SettingLine(kClosingMessageLine)))
            MessageBoxA(nullptr, ExpandLineBreaks(run.SettingLine(kClosingMessageLine)).c_str(), run.title.c_str(),
                        MB_ICONINFORMATION);
    } catch (const std::exception& e) {
        if (!folder.empty()) RemovePublicationFolder(folder);
        result = false;
        MessageBoxA(GetActiveWindow(), ErrorBoxText(e).c_str(), "Zerolith SFX", MB_OK | MB_ICONERROR);
    } catch (...) {
        if (!folder.empty()) RemovePublicationFolder(folder);
        result = false;
        MessageBoxA(GetActiveWindow(), "Unknown error", "Zerolith SFX", MB_OK | MB_ICONERROR);
    }
    return result;
}

} // namespace zr
