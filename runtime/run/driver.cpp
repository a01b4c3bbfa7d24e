#include "runtime/run/driver.hpp"

#include <new>

#include "common/bytes.hpp"
#include "common/errors.hpp"
#include "runtime/run/browser.hpp"
#include "runtime/run/browser_rules.hpp"
#include "runtime/run/extraction.hpp"
#include "runtime/run/folder_name.hpp"
#include "runtime/run/run_state.hpp"
#include "runtime/run/win32_file.hpp"
#include "runtime/run/ui_steps.hpp"
#include "runtime/ui/store.hpp"

namespace zr {

namespace {

std::string OwnFileName(HINSTANCE module) {
    char buffer[261] = {};
    const DWORD n = GetModuleFileNameA(module, buffer, sizeof buffer);
    if (n == 0) throw SystemError(GetLastError());
    return std::string(buffer, n);
}

void LoadSettings(RunState& run) {
    MemoryStream base;
    run.ResourceStore->GetResource("BASE", base);
    const auto& bytes = base.data();
    run.Settings = SplitTextLines(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool IsLink(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

} // namespace

std::string ErrorMessageOf(const std::exception& e) {
    if (dynamic_cast<const std::bad_alloc*>(&e)) return EOutOfMemory().what();
    return e.what();
}

void LoadResourceStore(const std::string& moduleFile) {
    std::unique_ptr<MemoryStream> block;
    {
        Win32FileStream file(moduleFile, Win32FileStream::Mode::Read);
        const std::int64_t size = file.size();
        if (size < 4) throw EReadError();
        std::uint8_t lengthBytes[4];
        file.seek(size - 4);
        file.read_exact(lengthBytes, 4);
        const std::int64_t n = static_cast<std::int32_t>(load_le32(lengthBytes));
        const std::int64_t absN = n < 0 ? -n : n;
        std::int64_t start = size - absN - 4;
        if (start < 0) start = -start;
        // A length that does not fit the file is a read error, before any
        // memory is reserved for it.
        if (absN > size - 4 || start + absN > size) throw EReadError();
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(absN));
        file.seek(start);
        if (!bytes.empty()) file.read_exact(bytes.data(), bytes.size());
        block = std::make_unique<MemoryStream>(std::move(bytes));
    }
    std::unique_ptr<MemoryStream> image = UnpackResourceBlock(*block);
    block.reset();
    Run().ResourceStore->LoadFromStream(*image);
}

std::string MakePublicationFolder(const std::string& name) {
    const std::string temp = TempFolder();
    std::string folder;
    if (name.empty()) {
        char unique[MAX_PATH + 1] = {};
        if (!GetTempFileNameA(temp.c_str(), "zrs", 0, unique)) throw SystemError(GetLastError());
        DeleteFileA(unique);
        folder = unique;
        // Without the file's extension (only in its own name, never in a
        // folder name of the temporary path).
        const std::size_t dot = folder.rfind('.');
        const std::size_t slash = folder.rfind('\\');
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) folder.resize(dot);
    } else {
        // One plain name, with or without its trailing backslash.
        std::string plain = name;
        if (plain.back() == '\\') plain.pop_back();
        if (!IsPlainFolderName(plain)) throw Error("Invalid HTML publication data.");
        folder = temp + plain;
    }
    folder = WithTrailingBackslash(folder);
    ForceDirectories(folder);  // a failure shows up as an extraction error
    return folder;
}

bool RemoveFolder(const std::string& path) {
    bool result = true;
    const std::string dir = WithTrailingBackslash(path);
    std::string self = dir;
    self.pop_back();
    const DWORD selfAttributes = GetFileAttributesA(self.c_str());
    // A link given as the folder is removed itself, never entered.
    if (selfAttributes == INVALID_FILE_ATTRIBUTES || !IsLink(selfAttributes)) {
        WIN32_FIND_DATAA entry{};
        unique_hfind find(FindFirstFileA((dir + "*").c_str(), &entry));
        if (find) {
            do {
                const std::string name = entry.cFileName;
                if (name == "." || name == "..") continue;
                const std::string full = dir + name;
                DWORD attributes = entry.dwFileAttributes;
                if (attributes & FILE_ATTRIBUTE_READONLY) {
                    attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
                    SetFileAttributesA(full.c_str(), attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes);
                }
                if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
                    DeleteFileA(full.c_str());  // a failure does not change the result
                } else if (IsLink(attributes)) {
                    if (!RemoveDirectoryA(full.c_str())) result = false;
                } else if (!RemoveFolder(full)) {
                    result = false;
                }
            } while (FindNextFileA(find.get(), &entry));
        }
    } else if (selfAttributes & FILE_ATTRIBUTE_READONLY) {
        SetFileAttributesA(self.c_str(), selfAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    }
    if (!RemoveDirectoryA(self.c_str())) result = false;
    return result;
}

bool RunPublication(HINSTANCE module) {
    RunState& run = Run();
    bool result = false;
    std::string folder;
    try {
        LoadResourceStore(OwnFileName(module));
        LoadSettings(run);
        if (run.SettingLine(0) != kPublicationFormatLine) throw Error("Invalid HTML publication data.");
        run.Title = run.SettingLine(1);
        result = true;

        HICON shared = static_cast<HICON>(LoadImageA(static_cast<HINSTANCE>(run.ExeInstance), "MAINICON", IMAGE_ICON,
                                                     16, 16, LR_SHARED));
        SetAppIcon(shared);

        if (run.SettingLine(2) != "*" &&
            MessageBoxA(nullptr, ExpandLineBreaks(run.SettingLine(2)).c_str(), run.Title.c_str(),
                        MB_YESNO | MB_ICONQUESTION) != IDYES)
            return result;
        if (run.SettingLine(17) == "1" && !ShowInformationWindowStep()) return result;
        if (run.SettingLine(10) != "*" && !ShowPictureWindowStep()) return result;
        if (run.SettingLine(18) != "*" && !ShowPasswordDialogStep()) return result;

        const std::optional<std::string> browser = ChooseBrowser();
        if (!browser) return result;

        folder = MakePublicationFolder(run.SettingLine(8));
        const int code = ExtractPublication(folder, run.SettingLine(9) == "1");
        if (code < 0) throw Error("Error while decompressing files to the temporary folder");
        if (code == kExtractCancelled) {
            RemoveFolder(folder);
            return result;
        }
        if (!FileExists(folder + run.SettingLine(3))) throw Error("The default homepage file was not found.");
        LaunchBrowser(*browser, folder);
        RemoveFolder(folder);
        folder.clear();
        if (run.SettingLine(22) != "*")
            MessageBoxA(nullptr, ExpandLineBreaks(run.SettingLine(22)).c_str(), run.Title.c_str(), MB_ICONINFORMATION);
    } catch (const std::exception& e) {
        if (!folder.empty()) RemoveFolder(folder);
        result = false;
        MessageBoxA(GetActiveWindow(), ErrorMessageOf(e).c_str(), "Zerolith SFX", MB_OK | MB_ICONERROR);
    } catch (...) {
        if (!folder.empty()) RemoveFolder(folder);
        result = false;
        MessageBoxA(GetActiveWindow(), "Unknown error", "Zerolith SFX", MB_OK | MB_ICONERROR);
    }
    return result;
}

} // namespace zr
