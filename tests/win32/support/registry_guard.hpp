// A registry value changed for one test and put back as it was found when
// the guard is destroyed, however the test ends (a failed assertion
// returns early; the destructor still runs). Header only: the tests of
// several folders share it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace zr::test {

class RegistryGuard {
public:
    // Saves the value (its type and bytes) or its absence, and which part
    // of the key path did not exist yet. An empty value name is the key's
    // default value.
    RegistryGuard(HKEY root, std::string key, std::string value = "")
        : root_(root), key_(std::move(key)), value_(std::move(value)) {
        for (std::size_t end = 0; end != std::string::npos;) {
            end = key_.find('\\', end + 1);
            const std::string part = key_.substr(0, end);
            HKEY k = nullptr;
            if (RegOpenKeyExA(root_, part.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) {
                createdTop_ = part;
                break;
            }
            RegCloseKey(k);
        }
        HKEY k = nullptr;
        if (createdTop_.empty() && RegOpenKeyExA(root_, key_.c_str(), 0, KEY_READ, &k) == ERROR_SUCCESS) {
            DWORD size = 0;
            if (RegQueryValueExA(k, Name(), nullptr, &type_, nullptr, &size) == ERROR_SUCCESS) {
                old_.resize(size);
                had_ = RegQueryValueExA(k, Name(), nullptr, &type_, old_.data(), &size) == ERROR_SUCCESS;
                old_.resize(size);
            }
            RegCloseKey(k);
        }
    }
    ~RegistryGuard() {
        if (!createdTop_.empty()) {
            RegDeleteTreeA(root_, createdTop_.c_str());
        } else if (had_) {
            Write(type_, old_.data(), static_cast<DWORD>(old_.size()));
        } else {
            Delete();
        }
    }
    RegistryGuard(const RegistryGuard&) = delete;
    RegistryGuard& operator=(const RegistryGuard&) = delete;

    // Sets the value (the key is made when missing); false on failure.
    bool Set(const std::string& data, DWORD type = REG_SZ) {
        return Write(type, reinterpret_cast<const BYTE*>(data.c_str()), static_cast<DWORD>(data.size() + 1));
    }
    bool SetBytes(const std::string& bytes, DWORD type) {
        return Write(type, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
    }
    // Removes the value for the test.
    void Delete() {
        HKEY k = nullptr;
        if (RegOpenKeyExA(root_, key_.c_str(), 0, KEY_SET_VALUE, &k) == ERROR_SUCCESS) {
            RegDeleteValueA(k, Name());
            RegCloseKey(k);
        }
    }

private:
    const char* Name() const { return value_.empty() ? nullptr : value_.c_str(); }
    bool Write(DWORD type, const BYTE* data, DWORD size) {
        HKEY k = nullptr;
        if (RegCreateKeyExA(root_, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr) != ERROR_SUCCESS)
            return false;
        const bool ok = RegSetValueExA(k, Name(), 0, type, data, size) == ERROR_SUCCESS;
        RegCloseKey(k);
        return ok;
    }

    HKEY root_;
    std::string key_, value_;
    std::string createdTop_;  // the first part of the key path that was missing
    bool had_ = false;
    DWORD type_ = REG_NONE;
    std::vector<BYTE> old_;
};

} // namespace zr::test
