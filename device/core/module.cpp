#include "device/core/module.h"

#include <unistd.h>

#include <string>

#include "device/core/files.h"

DWORD GetModuleFileNameW(HMODULE module, char16_t* fileName, DWORD size) {
    if (module != nullptr || fileName == nullptr || size == 0) {
        return 0;
    }
    // readlink does not say how long the link is; grow until the answer
    // leaves room to spare, which proves it was not cut.
    std::string target(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", target.data(), target.size());
        if (n < 0) {
            fileName[0] = u'\0';
            return 0;
        }
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            break;
        }
        target.resize(target.size() * 2);
    }
    const std::u16string name = device::device_path(target);
    if (name.size() >= size) {
        name.copy(fileName, size - 1);
        fileName[size - 1] = u'\0';
        return size;
    }
    name.copy(fileName, name.size());
    fileName[name.size()] = u'\0';
    return static_cast<DWORD>(name.size());
}
