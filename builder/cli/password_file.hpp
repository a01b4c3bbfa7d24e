// Passwords from a file or standard input, so that they need not stand on
// a command line where other users of the machine can read them.
#pragma once

#include <string>

namespace zr::cli {

// The first line of `path` ("-": standard input) without its line end.
// Raises zr::Error when the file cannot be read or the line is empty.
std::string ReadPasswordFile(const std::string& path);

// The password of a command that takes `--password P` and
// `--password-file F`: "" when neither was given; both given, or an empty
// --password, raise zr::Error (an empty password would quietly mean none).
std::string PasswordFromOptions(bool passwordGiven, const std::string& password, const std::string& passwordFile);

} // namespace zr::cli
