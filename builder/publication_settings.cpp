// Reading the settings file. This is the builder's only user of toml++,
// which is slow to compile: keep every other TOML-free piece elsewhere.
#include "builder/publication_settings.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <toml++/toml.h>

#include "builder/utf8_path.hpp"
#include "common/errors.hpp"

namespace zr {
namespace {

// Walks a parsed TOML tree and stores each value in the settings member that its SettingKey points
// at. Keys absent from the file leave the member's default alone, and the first bad key or value
// ends the walk with an Error.
class Reader {
public:
    Reader(const std::string& name, PublicationSettings& s) : name_(name), s_(s) {}

    void Table(const toml::table& table, const std::string& prefix) {
        for (const auto& [key, node] : table) {
            const std::string dotted = prefix + std::string(key.str());
            // Known keys are tried before sections, so a key whose value is itself a table, such
            // as the kiosk arguments, goes whole to Value. Otherwise `show` inside [browser] is
            // reached by a second call with the prefix "browser." and looked up as "browser.show".
            const SettingKey* k = FindSettingKey(dotted);
            if (k) {
                Value(*k, node);
            } else if (const toml::table* sub = node.as_table(); sub && IsSection(dotted)) {
                Table(*sub, dotted + ".");
            } else {
                Fail(key.source(), node.source(), "unknown key '" + dotted + "'");
            }
        }
    }

private:
    static bool IsSection(const std::string& dotted) {
        // The added dot makes only whole name parts match: "browser" is a section because of
        // "browser.show", while "brow" is not.
        const std::string start = dotted + ".";
        for (const SettingKey& k : SettingKeys())
            if (std::string(k.key).rfind(start, 0) == 0) return true;
        return false;
    }

    [[noreturn]] void Fail(const toml::source_region& keyAt, const toml::source_region& valueAt,
                           const std::string& what) const {
        const auto line = keyAt.begin.line ? keyAt.begin.line : valueAt.begin.line;
        throw Error(name_ + ":" + std::to_string(line) + ": " + what);
    }
    [[noreturn]] void Fail(const toml::node& node, const std::string& what) const {
        Fail(node.source(), node.source(), what);
    }

    std::string String(const SettingKey& k, const toml::node& node) const {
        const auto* v = node.as_string();
        if (!v) Fail(node, "'" + std::string(k.key) + "' must be a text in quotes");
        return v->get();
    }

    // The kind decides both the TOML type accepted and the member type written. The two must agree
    // in the key's SettingKeys entry, or std::get throws std::bad_variant_access, which is not a
    // zr::Error.
    void Value(const SettingKey& k, const toml::node& node) {
        const std::string key = k.key;
        switch (k.kind) {
        case SettingKind::String:
        case SettingKind::Text: {
            std::string v = String(k, node);
            if (k.kind == SettingKind::String && v.find_first_of("\r\n") != std::string::npos)
                Fail(node, "'" + key + "' must be one line");
            Set(k, v);
            break;
        }
        case SettingKind::OptText:
        case SettingKind::OptString:
        case SettingKind::Path: {
            std::string v = String(k, node);
            if (k.kind != SettingKind::OptText && v.find_first_of("\r\n") != std::string::npos)
                Fail(node, "'" + key + "' must be one line");
            // An empty text is a value of its own for the other optional kinds: the member is then
            // set but empty, which differs from a key left out. A path has no such use for it.
            if (k.kind == SettingKind::Path && v.empty()) Fail(node, "'" + key + "' names no file");
            s_.*std::get<std::optional<std::string> PublicationSettings::*>(k.member) = v;
            break;
        }
        case SettingKind::Bool: {
            const auto* v = node.as_boolean();
            if (!v) Fail(node, "'" + key + "' must be true or false");
            s_.*std::get<bool PublicationSettings::*>(k.member) = v->get();
            break;
        }
        case SettingKind::Codepage: {
            // A number and a text end up in the same form, 1252 as "1252". Whether the code page
            // is known is not checked here.
            if (const auto* i = node.as_integer())
                Set(k, std::to_string(i->get()));
            else if (const auto* t = node.as_string())
                Set(k, t->get());
            else
                Fail(node, "'" + key + "' must be a code page such as 1252");
            break;
        }
        case SettingKind::Show: {
            // Stays -1 for a wrong type, an unknown name or a number out of range, so one message
            // serves them all.
            int value = -1;
            if (const auto* i = node.as_integer()) {
                // The range is tested on the 64-bit value; after the cast 4294967297 could pass as
                // 1.
                if (i->get() >= 0 && i->get() <= 11) value = static_cast<int>(i->get());
            } else if (const auto* t = node.as_string()) {
                if (auto named = ShowValueFromName(t->get())) value = *named;
            }
            if (value < 0)
                Fail(node, "'" + key +
                               "' must be \"normal\", \"maximized\", \"minimized\", \"hidden\" or 0 to 11");
            s_.*std::get<int PublicationSettings::*>(k.member) = value;
            break;
        }
        case SettingKind::Method: {
            std::string v = String(k, node);
            if (v != "auto" && v != "store" && v != "lzma" && v != "ppmd")
                Fail(node, "'" + key + "' must be \"auto\", \"store\", \"lzma\" or \"ppmd\", not \"" + v +
                               "\"");
            Set(k, v);
            break;
        }
        case SettingKind::Patterns: {
            const auto* array = node.as_array();
            if (!array) Fail(node, "'" + key + "' must be a list of patterns in quotes");
            std::vector<std::string> list;
            for (const toml::node& item : *array) {
                const auto* v = item.as_string();
                // The failure is reported at the item, so a list over several lines names the
                // right one. An empty list is accepted, an empty pattern is not.
                if (!v || v->get().empty()) Fail(item, "'" + key + "' must be a list of patterns in quotes");
                list.push_back(v->get());
            }
            s_.*std::get<std::vector<std::string> PublicationSettings::*>(k.member) = std::move(list);
            break;
        }
        case SettingKind::Kiosk: {
            const auto* table = node.as_table();
            if (!table) Fail(node, "'" + key + "' must be a table of program = \"arguments\"");
            // An empty table still sets the member, so it replaces the default list with nothing.
            // toml++ keeps tables sorted by key, so the programs come in name order, not in the
            // order written.
            KioskList list;
            for (const auto& [prog, value] : *table) {
                const auto* v = value.as_string();
                // A program name with a dot needs quotes in TOML: a bare chrome.exe = "..." makes
                // a table "chrome" holding "exe", and fails here.
                if (!v)
                    Fail(prog.source(), value.source(),
                         "'" + key + "." + std::string(prog.str()) + "' must be a text in quotes");
                list.emplace_back(std::string(prog.str()), v->get());
            }
            s_.*std::get<std::optional<KioskList> PublicationSettings::*>(k.member) = std::move(list);
            break;
        }
        }
    }

    void Set(const SettingKey& k, const std::string& v) {
        s_.*std::get<std::string PublicationSettings::*>(k.member) = v;
    }

    // Both are references, so the name and the settings given to the constructor must outlive the
    // reader.
    const std::string& name_;
    PublicationSettings& s_;
};

} // namespace

PublicationSettings ParsePublicationSettings(std::string_view text, const std::string& name,
                                             const std::string& base_dir) {
    PublicationSettings s;
    s.base_dir = base_dir;
    s.source_file = name;
    toml::table root;
    try {
        // Syntax errors, a key given twice among them, surface here, before any setting is stored;
        // they are rewritten into the same "file:line:" form that Fail uses.
        root = toml::parse(text, name);
    } catch (const toml::parse_error& e) {
        throw Error(name + ":" + std::to_string(e.source().begin.line) + ": " +
                    std::string(e.description()));
    }
    Reader(name, s).Table(root, "");
    return s;
}

PublicationSettings LoadPublicationSettings(const std::string& path) {
    // Binary mode hands the bytes to the parser as they are, without line end translation on
    // Windows.
    std::ifstream in(PathFromUtf8(path), std::ios::binary);
    if (!in) throw Error("cannot read the settings file " + path);
    std::ostringstream text;
    text << in.rdbuf();
    // "site/publication.toml" gives "site"; a bare "publication.toml" has no parent, so "." stands
    // for the current folder.
    std::string base = Utf8FromPath(PathFromUtf8(path).parent_path());
    if (base.empty()) base = ".";
    return ParsePublicationSettings(text.str(), path, base);
}

} // namespace zr
