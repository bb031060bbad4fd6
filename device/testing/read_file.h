// Test support: the whole of a file, read at once, as text or as bytes; ""
// (or no bytes) when it cannot be read. Every test that compares a file's
// content reads it through here.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace device::testing {

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<unsigned char> read_file_bytes(const std::filesystem::path& path) {
    const std::string text = read_file(path);
    return std::vector<unsigned char>(text.begin(), text.end());
}

}  // namespace device::testing
