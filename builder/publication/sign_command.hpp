// The author's sign command, run by `zrsfx build` on each executable it
// produces: the runtime module before it is packed, and the finished
// publication. The command is one line for the system's shell (sh -c on
// Linux, cmd /c on Windows) with placeholders:
//
//   {in}   the file to sign (quoted for the shell)
//   {out}  where the signed copy goes (quoted); without {out} the command
//          signs {in} in place, as `signtool sign ... {in}` does
//
// e.g. `osslsigncode sign -pkcs12 me.pfx -pass secret -in {in} -out {out}`
// or `signtool sign /fd SHA256 /f me.pfx {in}`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zr {

// Raises zr::Error when the command names no {in}.
void CheckSignCommand(const std::string& command);

// The command with its placeholders replaced by the quoted paths.
std::string SignCommandLine(const std::string& command, const std::string& in, const std::string& out);

// Runs the command on `unsigned` (written to `workPath` + ".unsigned" +
// `extension`, the signed copy read from `workPath` + ".signed" +
// `extension`; both removed afterwards) and returns the signed bytes.
// `what` names the file in errors: a command that fails raises zr::Error
// with its exit status and everything it printed; one that leaves no file
// or an unsigned one raises too.
std::vector<std::uint8_t> SignBytes(const std::string& command, const std::vector<std::uint8_t>& unsignedBytes,
                                    const std::string& workPath, const std::string& extension,
                                    const std::string& what);

// The same over files: signs `in` into `out` (both existing paths chosen by
// the caller; `out` is replaced).
void SignFile(const std::string& command, const std::string& in, const std::string& out, const std::string& what);

} // namespace zr
