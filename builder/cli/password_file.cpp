#include "builder/cli/password_file.hpp"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <vector>

#include "builder/cli/command.hpp"
#include "common/errors.hpp"
#include "common/stream.hpp"

namespace zr::cli {

std::string ReadPasswordFile(const std::string& path) {
    std::string line;
    if (path == "-") {
        std::getline(std::cin, line);
    } else {
        std::vector<std::uint8_t> bytes;
        try {
            bytes = ReadWholeFile(path);
        } catch (const FileError& e) {
            throw Error("cannot read the password file " + path + ": " + e.reason());
        }
        line.assign(bytes.begin(), bytes.end());
        line.erase(std::min(line.size(), line.find('\n')));
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty()) throw Error("the password file " + path + " holds no password");
    return line;
}

std::string PasswordFromOptions(bool passwordGiven, const std::string& password, const std::string& passwordFile) {
    if (passwordGiven && !passwordFile.empty()) throw UsageError("give either --password or --password-file, not both");
    if (passwordGiven && password.empty()) throw Error("--password is empty; leave it out for no password");
    if (!passwordFile.empty()) return ReadPasswordFile(passwordFile);
    return password;
}

} // namespace zr::cli
