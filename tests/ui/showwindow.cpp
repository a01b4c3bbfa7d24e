// Shows one window of a run on its own, filled by the run's own steps from
// a settings file and store entries, so it can be looked at and driven:
//   showwindow WINDOW SETTINGS [NAME=FILE]... [store=IMAGE] [out=FILE]
//              [files=N] [current=N] [percent=N] [splash=1] [seconds=N]
// WINDOW is information, picture, password, handoff, progress or splash. NAME=FILE
// puts a file into the store under NAME (MAINBMP, SPLASH, RICH, ...);
// store=IMAGE loads a whole store image instead. Exit code: 1 when a dialog
// returned true, 0 when it returned false or the window's time ran out,
// 4 when the progress window's cancel was confirmed, 3 on an error, 2 for
// bad arguments. out=FILE receives "<result>\n<password confirmed>\n" or
// "error\n<message>\n". Like a publication's executable, whose manifest
// says so, the program is aware of each display's DPI.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.hpp"
#include "common/errors.hpp"
#include "common/stream.hpp"
#include "runtime/archive/resource_store.hpp"
#include "runtime/run/run_messages.hpp"
#include "runtime/run/run_settings.hpp"
#include "runtime/run/run_state.hpp"
#include "runtime/run/ui_steps.hpp"
#include "runtime/ui/progress_window.hpp"
#include "runtime/ui/splash.hpp"

namespace {

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw zr::Error("cannot read " + path);
    std::uint8_t buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    return bytes;
}

// Lines end at CR LF, a lone CR or a lone LF; a zero byte ends the text.
std::vector<std::string> SplitLines(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t i = 0;
    for (; i < bytes.size() && bytes[i] != 0; ++i) {
        const char c = static_cast<char>(bytes[i]);
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

std::vector<std::uint8_t> StoreImage(const std::map<std::string, std::vector<std::uint8_t>>& entries) {
    std::vector<std::uint8_t> image(zr::kStoreSignature.begin(), zr::kStoreSignature.end());
    zr::append_le32(image, static_cast<std::uint32_t>(entries.size()));
    for (const auto& [name, data] : entries) {
        zr::append_le16(image, static_cast<std::uint16_t>(name.size()));
        image.insert(image.end(), name.begin(), name.end());
        zr::append_le32(image, static_cast<std::uint32_t>(data.size()));
        image.insert(image.end(), data.begin(), data.end());
    }
    return image;
}

// The run's own message loop for `seconds` (the window's lifetime in the
// scenario), or until the progress window was cancelled.
int Loop(int seconds) {
    const DWORD end = GetTickCount() + static_cast<DWORD>(seconds) * 1000;
    while (static_cast<LONG>(end - GetTickCount()) > 0) {
        zr::PumpMessages();
        if (zr::CurrentProgressWindow() && zr::CurrentProgressWindow()->cancelled) return 4;
        Sleep(20);
    }
    return 0;
}

int Main(int argc, char** argv, std::string& password) {
    if (argc < 3) return 2;
    const std::string window = argv[1];
    std::map<std::string, std::string> options;
    std::map<std::string, std::vector<std::uint8_t>> entries;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::size_t eq = arg.find('=');
        if (eq == std::string::npos) return 2;
        const std::string key = arg.substr(0, eq), value = arg.substr(eq + 1);
        if (key == "store" || key == "out" || key == "files" || key == "current" || key == "percent" ||
            key == "splash" || key == "seconds")
            options[key] = value;
        else
            entries[key] = ReadFile(value);
    }
    auto number = [&](const char* key, int fallback) {
        return options.count(key) ? std::atoi(options[key].c_str()) : fallback;
    };

    zr::RunState& run = zr::Run();
    const zr::RunSettings settings = zr::DecodeRunSettings(SplitLines(ReadFile(argv[2])));
    zr::MemoryStream image(options.count("store") ? ReadFile(options["store"]) : StoreImage(entries));
    run.store->LoadFromStream(image);
    zr::SetAppIcon(LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION)));

    const std::vector<std::uint8_t> messageEntry = zr::RunStoreEntry(zr::kRunMessagesEntry);
    const zr::RunMessages messages =
        zr::ParseRunMessages(std::string_view(reinterpret_cast<const char*>(messageEntry.data()), messageEntry.size()));

    int code = 2;
    if (window == "handoff") {
        zr::ShowHandOffWindowStep(settings.title, messages.handOffText, messages.handOffButton);
        code = 1;
    } else if (window == "information") {
        code = zr::ShowInformationWindowStep(settings) ? 1 : 0;
    } else if (window == "picture") {
        code = zr::ShowPictureWindowStep(settings) ? 1 : 0;
    } else if (window == "password") {
        const std::optional<std::string> confirmed = zr::AskPasswordStep(settings, messages);
        code = confirmed ? 1 : 0;
        password = confirmed.value_or(std::string());
    } else if (window == "progress") {
        zr::ProgressWindow* progress = zr::CreateProgressWindow();
        progress->Fill(number("files", 3), zr::ProgressWindowContentOf(settings));
        const bool shown = settings.extraction.showProgress;
        if (shown) progress->Show();
        progress->current = number("current", 0);
        progress->OnFileProgress(number("percent", 0));
        if (number("splash", 0) == 1) {
            zr::LoadSplashPicture(zr::RunStoreEntry("SPLASH"));
            zr::SetSplashAnchor(shown ? progress->FormHandle() : nullptr);
            zr::ShowSplash(true, settings.title);
            if (shown) progress->BringToFront();
        }
        code = Loop(number("seconds", 60));
        zr::ShowSplash(false, "");
        zr::DestroyProgressWindow();
    } else if (window == "splash") {
        zr::LoadSplashPicture(zr::RunStoreEntry("SPLASH"));
        zr::SetSplashAnchor(nullptr);
        zr::ShowSplash(true, settings.title);
        code = Loop(number("seconds", 60));
        zr::ShowSplash(false, "");
    }
    zr::ReleaseAppIcon();
    return code;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Aware of each display's DPI, as the publication's manifest declares:
    // version 2 where the system knows it, else version 1.
    using SetAwareness = BOOL WINAPI(HANDLE);
    if (auto* set = reinterpret_cast<SetAwareness*>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleA("user32.dll"), "SetProcessDpiAwarenessContext"))))
        if (!set(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)))) set(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-3)));
    const int argc = __argc;
    char** argv = __argv;
    std::string out;
    for (int i = 3; i < argc; ++i)
        if (std::string(argv[i]).rfind("out=", 0) == 0) out = argv[i] + 4;
    std::string password, report;
    int code;
    try {
        code = Main(argc, argv, password);
        report = std::to_string(code) + "\n" + password + "\n";
    } catch (const std::exception& e) {
        code = 3;
        report = std::string("error\n") + e.what() + "\n";
    }
    if (!out.empty()) {
        if (FILE* f = std::fopen(out.c_str(), "wb")) {
            std::fwrite(report.data(), 1, report.size(), f);
            std::fclose(f);
        }
    }
    return code;
}
