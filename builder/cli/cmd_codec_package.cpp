// zrsfx codec package-unpack / package-pack: the runtime package "ENG" of a
// publication executable, for examination and tests.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "builder/cli/command.hpp"
#include "builder/output/output_file.hpp"
#include "builder/package/package_writer.hpp"
#include "builder/package/pe_resources.hpp"
#include "builder/package/version_info.hpp"
#include "common/errors.hpp"
#include "common/stream.hpp"

namespace {

// Adds two subcommands that take a runtime module out of its package and put one in. Parsing fills
// an options struct, and the callback of the chosen subcommand then does the work. Unpacking runs
// from PackageOf through UnpackRuntimePackage to the output file. Packing reads the module and an
// optional tail, builds the package from both, and writes it bare or as a resource of a launcher
// executable.
struct UnpackOptions {
    std::string in, out;
};

struct PackOptions {
    std::string module, tail, launcher, out;
};

// "ENG" of an executable; a file that is not an executable is taken as a
// bare package.
std::vector<std::uint8_t> PackageOf(const std::string& path) {
    std::vector<std::uint8_t> file = zr::ReadWholeFile(path);
    // The size test comes first because the two signature bytes may only be read when they exist.
    // A file of 0 or 1 bytes is therefore returned as it is, and judging it is left to the
    // unpacking step.
    if (file.size() < 2 || file[0] != 'M' || file[1] != 'Z') return file;
    const auto resources = zr::ReadPeResources(file.data(), file.size());
    const zr::PeResource* eng =
        zr::FindPeResource(resources, zr::ResourceId::Number(zr::kRtRcdata), zr::ResourceId::Named("ENG"));
    if (eng == nullptr) throw zr::Error(path + ": no runtime package (resource \"ENG\")");
    return eng->data;
}

void SetupPackage(CLI::App& app) {
    CLI::App& codec = zr::cli::CodecGroup(app);

    // The callback runs after SetupPackage has returned. Holding the options in a shared_ptr
    // captured by value keeps them alive until then; a reference to a local struct would dangle.
    auto unpack = std::make_shared<UnpackOptions>();
    CLI::App* u = codec.add_subcommand(
        "package-unpack", "Recover the runtime module from a publication executable (checks its checksum)");
    u->add_option("EXE", unpack->in, "Publication executable, or a bare runtime package")->required();
    u->add_option("-o,--output", unpack->out, "Runtime module file to write")->required();
    u->callback([unpack] {
        const std::vector<std::uint8_t> eng = PackageOf(unpack->in);
        const zr::RuntimePackage p = zr::UnpackRuntimePackage(eng.data(), eng.size());
        zr::WriteOutputFile(unpack->out, p.ModuleFile());
        std::printf("%s: module of %zu bytes (image %zu, tail %zu), checksum %08X\n", unpack->out.c_str(),
                    p.image.size() + p.tail.size(), p.image.size(), p.tail.size(), static_cast<unsigned>(p.checksum));
    });

    auto pack = std::make_shared<PackOptions>();
    CLI::App* k = codec.add_subcommand("package-pack", "Make a runtime package (\"ENG\") from a runtime module");
    k->add_option("DLL", pack->module, "Runtime module image")->required();
    k->add_option("--tail", pack->tail, "Bytes stored after the image, uncompressed");
    k->add_option("--launcher", pack->launcher,
                  "launcher.exe: write an executable with the package as its resource \"ENG\" instead");
    k->add_option("-o,--output", pack->out, "Package (or executable) to write")->required();
    k->callback([pack] {
        const std::vector<std::uint8_t> image = zr::ReadWholeFile(pack->module);
        // Without --tail an empty vector is passed on, so the package builder gets a tail argument
        // in either case.
        const std::vector<std::uint8_t> tail = pack->tail.empty() ? std::vector<std::uint8_t>{}
                                                                  : zr::ReadWholeFile(pack->tail);
        const std::vector<std::uint8_t> eng = zr::BuildRuntimePackage(image, tail);
        if (pack->launcher.empty()) {
            zr::WriteOutputFile(pack->out, eng);
        } else {
            // The launcher's bytes are read into memory and the result goes to the output path.
            // The version strings are made from an empty argument, as no publication supplies them
            // here.
            zr::PublicationResources r;
            r.package = eng;
            r.version = zr::MakeVersionStrings({});
            zr::WriteOutputFile(pack->out, zr::WritePublicationResources(zr::ReadWholeFile(pack->launcher), r));
        }
        // The first figure is the size of the package itself, also when an executable was written
        // around it.
        std::printf("%s: %zu bytes for a module of %zu bytes\n", pack->out.c_str(), eng.size(),
                    image.size() + tail.size());
    });
}

} // namespace

void zr::cli::AddPackageCommands(CLI::App& app) { SetupPackage(app); }
