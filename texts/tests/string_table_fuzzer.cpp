// GetString over arbitrary string-file bytes: the file is read the way the
// program reads it, then looked up with the keys the program uses and with a
// key taken from the input itself.
#include "device/core/crt.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "device/core/files.h"
#include "texts/string_table.h"

namespace {

// One file for the whole run, removed when the fuzzer exits.
class ScratchFile {
public:
    ScratchFile() {
        path_ = (std::filesystem::temp_directory_path() / "varn-fuzz-strings-XXXXXX").string();
        const int fd = ::mkstemp(path_.data());
        if (fd < 0) {
            std::abort();
        }
        ::close(fd);
    }
    ~ScratchFile() { ::unlink(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

const std::string& scratch_file() {
    static const ScratchFile file;
    return file.path();
}

void check(StringTableData& table, const char16_t* key, int limit) {
    const char16_t* value = GetString(table, key, limit);
    const std::size_t most = limit <= 0 ? 0 : static_cast<std::size_t>(limit > 1023 ? 1023 : limit);
    if (wcslen(value) > most) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = scratch_file();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return 0;
    }
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    StringTableData table;
    const std::u16string device_name = device::device_path(path);
    if (ReadTextFile(table, device_name.c_str()) != 1) {
        std::abort();
    }
    for (const char16_t* key : {u"train1", u"random10", u"greet6", u"", u"\"", u"</i>"}) {
        check(table, key, 255);
    }
    // A key from the input's first units, so the fuzzer can reach real entries.
    std::u16string key;
    for (std::size_t i = 0; i + 1 < size && i < 16; i += 2) {
        key.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
    key = key.substr(0, wcslen(key.c_str()));
    check(table, key.c_str(), 255);
    check(table, key.c_str(), 0);
    check(table, key.c_str(), 5000);
    FreeStrings(table);
    return 0;
}
