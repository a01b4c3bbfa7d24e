// zrsfx codec qpack / qunpack: raw "AP32" images, for tests and diagnostics.
// zrsfx codec store-build / store-unpack: a runtime module's resource tail.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "builder/cli/command.hpp"
#include "builder/output/output_file.hpp"
#include "builder/output/utf8_path.hpp"
#include "builder/store/module_tail.hpp"
#include "builder/store/qpacker_packer.hpp"
#include "builder/store/store_writer.hpp"
#include "common/errors.hpp"
#include "common/stream.hpp"
#include "runtime/codecs/qpacker.hpp"

namespace {

// Offers the QPacker codec and the resource store of a runtime module as four subcommands. The two
// codec commands go from file through memory to file. Building a store turns NAME=FILE arguments
// into entries and writes them as a module tail or a plain image. Unpacking a store lists its
// entries and, when a folder is given, writes each one under a name made by SafeFileName, which
// works with a set of names kept for the whole run.
struct Paths {
    std::string in, out;
};

// A file name for an entry: entry names come from the file being read, so
// nothing in them may choose a folder or climb out of the target folder.
std::string SafeFileName(const std::string& name, std::set<std::string>& used) {
    // Each byte outside the permitted characters becomes one underscore, so "a/b" turns into "a_b"
    // and a character of two UTF-8 bytes into two underscores. The loop variable is unsigned so
    // that bytes above 127 do not compare as negative numbers.
    std::string s;
    for (unsigned char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '_' || c == '.';
        s += ok ? static_cast<char>(c) : '_';
    }
    // Names of dots alone, such as "..", have a special meaning as paths, and an empty name is no
    // file name. The prefix turns them into "_.." and "_".
    if (s.empty() || s.find_first_not_of('.') == std::string::npos) s = "_" + s;
    // The set holds lower-case forms, so "README" and "readme" count as the same name, as they
    // would on a file system that ignores case. The name handed back keeps its own case.
    std::string key;
    for (std::string candidate = s;; candidate = s + "_" + std::to_string(used.size())) {
        key.clear();
        for (char c : candidate) key += static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c);
        if (used.insert(key).second) return candidate;
    }
}

void SetupQPack(CLI::App& app) {
    CLI::App& codec = zr::cli::CodecGroup(app);

    auto pack = std::make_shared<Paths>();
    CLI::App* qpack = codec.add_subcommand("qpack", "Pack a file into a QPacker (\"AP32\") image");
    qpack->add_option("IN", pack->in, "File to pack")->required();
    qpack->add_option("OUT", pack->out, "Packed image to write")->required();
    qpack->callback([pack] {
        const auto data = zr::ReadWholeFile(pack->in);
        zr::WriteOutputFile(pack->out, zr::QPackerPack(data));
    });

    auto unpack = std::make_shared<Paths>();
    CLI::App* qunpack = codec.add_subcommand("qunpack", "Unpack a QPacker (\"AP32\") image");
    qunpack->add_option("IN", unpack->in, "Packed image")->required();
    qunpack->add_option("OUT", unpack->out, "File to write")->required();
    qunpack->callback([unpack] {
        zr::MemoryStream source(zr::ReadWholeFile(unpack->in));
        // Unpacking goes to memory first, and the output file is touched after the unpacker has
        // returned.
        zr::MemoryStream dest;
        zr::QPackerUnpackStream(source, dest);
        zr::WriteOutputFile(unpack->out, dest.data());
    });

    struct BuildOptions {
        std::string out;
        std::vector<std::string> entries;
        bool image = false;
    };
    auto build = std::make_shared<BuildOptions>();
    CLI::App* sb = codec.add_subcommand("store-build", "Write a runtime module tail (or a bare store image)");
    sb->add_option("OUT", build->out, "Tail to write")->required();
    sb->add_option("ENTRY", build->entries, "NAME=FILE, one per entry")->required();
    sb->add_flag("--image", build->image, "Write the plain store image instead of the tail");
    sb->callback([build] {
        std::vector<zr::StoreEntry> entries;
        for (const std::string& arg : build->entries) {
            // The first equals sign divides the argument, so "A=b=c" means entry A from file
            // "b=c". A name cannot contain the sign, and an empty name is refused.
            const auto eq = arg.find('=');
            if (eq == std::string::npos || eq == 0) throw zr::Error("Entry must be NAME=FILE: " + arg);
            entries.push_back({arg.substr(0, eq), zr::ReadWholeFile(arg.substr(eq + 1))});
        }
        zr::WriteOutputFile(build->out, build->image ? zr::BuildStoreImage(entries) : zr::BuildModuleTail(entries));
    });

    auto dump = std::make_shared<Paths>();
    CLI::App* su = codec.add_subcommand("store-unpack", "List (and dump) the resource store of a runtime module");
    su->add_option("MODULE", dump->in, "Runtime module file or tail")->required();
    su->add_option("--dump", dump->out, "Folder to write every entry into");
    su->callback([dump] {
        const auto entries = zr::ReadModuleStore(zr::ReadWholeFile(dump->in));
        // One set must serve all entries, since SafeFileName can notice a repeated name only among
        // those recorded here.
        std::set<std::string> used;
        if (!dump->out.empty()) {
            std::error_code ec;
            // The folder is made before the first entry is written. Errors are judged by ec and
            // not by the return value, which is also false when the folder already exists.
            std::filesystem::create_directories(zr::PathFromUtf8(dump->out), ec);
            if (ec) throw zr::Error("cannot create the folder " + dump->out + ": " + ec.message());
        }
        for (const auto& e : entries) {
            std::printf("%10zu  %s\n", e.data.size(), e.name.c_str());
            // Without --dump the command is a plain listing, and no file name is made or recorded.
            if (dump->out.empty()) continue;
            const std::string path = zr::CheckedEntryPath(dump->out, {SafeFileName(e.name, used)});
            zr::WriteEntryFile(path, [&e](zr::FileStream& out) { out.write_exact(e.data.data(), e.data.size()); });
        }
    });
}

} // namespace

void zr::cli::AddQPackCommands(CLI::App& app) { SetupQPack(app); }
