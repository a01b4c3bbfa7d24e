// Property: any settings file either loads or raises one of the system's
// errors; once loaded and checked, its 32 lines never hold a line break or
// a zero byte, so no text can shift the lines the runtime reads by index,
// and the runtime reads back from "MESSAGES" exactly the texts written.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "builder/archive/codepage.hpp"
#include "builder/settings/publication_settings.hpp"
#include "builder/settings/settings_keys.hpp"
#include "builder/settings/settings_lines.hpp"
#include "common/errors.hpp"
#include "runtime/run/run_messages.hpp"
#include "runtime/run/settings_contract.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    zr::PublicationSettings s;
    try {
        s = zr::ParsePublicationSettings(text, "fuzz.toml", ".");
        if (s.title.empty()) s.title.assign(1, 'T');
        if (s.startPage.empty()) s.startPage.assign("index.html", 10);
        zr::CheckPublicationSettings(s);
    } catch (const zr::Error&) {
        return 0;
    }
    const zr::CodePage& cp = zr::CodePage::Named("1252");
    zr::SettingsLineInputs in;
    in.startPage = "index.html";
    in.archiveLength = 1;
    const zr::TextEncoder encode = [&](const std::string& u, const std::string& what) { return cp.FromUtf8(u, what); };
    try {
        const auto lines = zr::BuildSettingsLines(s, in, encode);
        if (lines.size() != 32) std::abort();
        for (const std::string& line : lines)
            if (line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) std::abort();
        const auto base = zr::JoinSettingsLines(lines);
        if (zr::SplitSettingsText(std::string_view(reinterpret_cast<const char*>(base.data()), base.size())) != lines)
            std::abort();
        const std::string kiosk = zr::KioskEntryText(s.kioskArguments ? *s.kioskArguments : zr::DefaultKioskList());
        std::size_t breaks = 0;
        for (char c : kiosk) breaks += c == '\n';
        if (breaks != (s.kioskArguments ? s.kioskArguments->size() : zr::DefaultKioskList().size())) std::abort();
        const std::string messages = zr::RunMessagesEntryText(s, encode);
        const zr::RunMessages read = zr::ParseRunMessages(messages);
        std::string again;
        for (const zr::RunMessageKey& k : zr::RunMessageKeys())
            again += std::string(k.entryName) + "=" + read.*k.text + "\r\n";
        if (again != messages) std::abort();
    } catch (const zr::Error&) {
    }
    return 0;
}
