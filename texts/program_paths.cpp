#include "device/core/crt.h"

#include "texts/program_paths.h"

#include "device/core/module.h"

char16_t ProgramDir[MAX_PATH];

void ComputeProgramDir() {
    char16_t fileName[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, fileName, MAX_PATH);
    ComputeProgramDirFrom(fileName);
}

void ComputeProgramDirFrom(const char16_t* moduleFileName) {
    ProgramDir[0] = u'\0';
    if (moduleFileName == nullptr) {
        return;
    }
    wcsncpy(ProgramDir, moduleFileName, MAX_PATH - 1);
    ProgramDir[MAX_PATH - 1] = u'\0';
    for (std::size_t i = wcslen(ProgramDir); i > 0; --i) {
        if (ProgramDir[i - 1] == u'\\') {
            ProgramDir[i] = u'\0';
            return;
        }
    }
    ProgramDir[0] = u'\0';
}

namespace {

// Appends as much of `text` as fits, keeping room for the terminator.
void append_cut(char16_t* buffer, std::size_t& length, const char16_t* text) {
    for (; text != nullptr && *text != u'\0' && length < MAX_PATH - 1; ++text) {
        buffer[length++] = *text;
    }
    buffer[length] = u'\0';
}

}  // namespace

const char16_t* MakePath(const char16_t* base, const char16_t* subFolder, const char16_t* fileName) {
    // One result per thread: the loader, the chat worker and the UI thread
    // each use their path while another thread may be making its own.
    thread_local char16_t result[MAX_PATH];
    std::size_t length = 0;
    result[0] = u'\0';
    append_cut(result, length, base);
    append_cut(result, length, subFolder);
    append_cut(result, length, u"\\");
    append_cut(result, length, fileName);
    return result;
}
