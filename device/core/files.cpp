/*
 * Translates between device paths and Linux paths and opens C streams on the result. A device path
 * is first normalised to single slashes and UTF-8, then program_folder chooses the layer it
 * belongs to. The layers are fetched anew on each call, so a changed XDG_DATA_HOME counts from the
 * next call.
 */
#include "device/core/files.h"

#include <sys/stat.h>

#include <cerrno>

#include "device/core/program_folder.h"
#include "device/core/utf.h"

std::FILE* _wfopen(const char16_t* path, const char16_t* mode) {
    if (path == nullptr || mode == nullptr || *path == u'\0') {
        return nullptr;
    }
    const std::string host_mode = device::utf16_to_utf8(mode);
    // Reading modes read through the program folder's layers; anything that
    // writes goes to the write layer.
    const bool writes = host_mode.find_first_of("wa+") != std::string::npos;
    // "rb" has none of the three letters and reads through the layers; "r+b" has the plus and goes
    // to the write layer.
    const std::string host = writes ? device::host_write_path(path) : device::host_path(path);
    std::FILE* file = std::fopen(host.c_str(), host_mode.c_str());
    // Linux lets a folder be opened for reading; the device does not.
    struct stat info {};
    // Asking the open stream, not the path, tests the very file that was opened.
    if (file != nullptr && ::fstat(::fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(file);
        // Set after fclose, which may change errno itself.
        errno = EISDIR;
        return nullptr;
    }
    return file;
}

namespace device {

namespace {

// Backslashes to slashes, one separator of a run, UTF-8.
std::string plain_path(const char16_t* path) {
    if (path == nullptr) {
        return {};
    }
    std::u16string out;
    bool last_was_separator = false;
    for (const char16_t* p = path; *p != u'\0'; ++p) {
        const bool separator = *p == u'\\' || *p == u'/';
        // program_folder compares folder prefixes character by character: with "/home/me//varn/x"
        // left doubled, the file would not count as inside "/home/me/varn".
        if (separator && last_was_separator) {
            continue;
        }
        out.push_back(separator ? u'/' : *p);
        last_was_separator = separator;
    }
    return utf16_to_utf8(out);
}

}  // namespace

std::string host_path(const char16_t* path) {
    if (path == nullptr) return {};
    return program_folder::read_path(program_folder::current(), plain_path(path));
}

std::string host_write_path(const char16_t* path) {
    if (path == nullptr) return {};
    return program_folder::write_path(program_folder::current(), plain_path(path));
}

std::string host_write_problem(const char16_t* path) {
    if (path == nullptr) return {};
    return program_folder::write_problem(program_folder::current(), plain_path(path));
}

std::u16string device_path(std::string_view linux_path) {
    std::u16string out;
    bool last_was_separator = false;
    for (char16_t c : utf8_to_utf16(linux_path)) {
        const bool separator = c == u'/';
        // "/home//me/" becomes "\home\me\": runs shrink to one, but a trailing separator stays.
        if (separator && last_was_separator) {
            continue;
        }
        out.push_back(separator ? u'\\' : c);
        last_was_separator = separator;
    }
    return out;
}

}  // namespace device
