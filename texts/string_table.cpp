#include "device/core/crt.h"

#include "texts/string_table.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "device/core/files.h"
#include "device/core/system.h"

StringTableData StringTable;

namespace {

constexpr int kResultSize = 1024;
constexpr int kMarkSize = 1024;
// A string file is a few kilobytes; anything this large is not one.
constexpr long kMaxFileBytes = 64L * 1024 * 1024;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

const char16_t* language_code(LANGID id) {
    switch (id & 0xFF) {
        case 0x09:  // English
        case 0x05:  // Czech reads the English file
            return u"en";
        case 0x07:
            return u"de";
        case 0x13:
            return u"nl";
        default:
            return nullptr;
    }
}

}  // namespace

int ReadTextFile(StringTableData& table, const char16_t* fileName) {
    File file(_wfopen(fileName, u"rb"));
    if (!file) {
        return 0;
    }
    if (std::fseek(file.get(), 0, SEEK_END) != 0) {
        return 0;
    }
    const long size = std::ftell(file.get());
    if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) {
        return 0;
    }

    // The new text is made before the lock is taken, so lookups on other
    // threads wait only for the swap.
    char16_t* text = nullptr;
    if (size <= kMaxFileBytes) {
        // A last odd byte would be half a character: it is not read.
        const std::size_t units = static_cast<std::size_t>(size) / 2;
        text = static_cast<char16_t*>(std::malloc((units + 1) * sizeof(char16_t)));
        if (text != nullptr) {
            const std::size_t got = std::fread(text, sizeof(char16_t), units, file.get());
            text[got] = u'\0';
            if constexpr (std::endian::native == std::endian::big) {
                for (std::size_t i = 0; i < got; ++i) {
                    text[i] = static_cast<char16_t>((text[i] << 8) | (text[i] >> 8));
                }
            }
        }
    }

    std::lock_guard lock(table.lock);
    std::free(table.text);
    table.text = text;
    return text != nullptr ? 1 : 0;
}

int LoadStrings(StringTableData& table, const char16_t* prefix) {
    if (prefix == nullptr) {
        prefix = u"";
    }
    char16_t name[MAX_PATH];
    const char16_t* code = language_code(GetSystemDefaultLangID());
    // A name that had to be cut would name some other file: it is not tried.
    if (code != nullptr && swprintf(name, MAX_PATH, u"%sstrings\\strings.%s.xml", prefix, code) >= 0 &&
        ReadTextFile(table, name) == 1) {
        return 1;
    }
    if (swprintf(name, MAX_PATH, u"%sstrings\\strings.def.xml", prefix) >= 0) {
        return ReadTextFile(table, name);
    }
    return 0;
}

const char16_t* GetString(StringTableData& table, const char16_t* key, int limit) {
    thread_local char16_t result[kResultSize];
    result[0] = u'\0';
    if (key == nullptr) {
        return result;
    }
    std::lock_guard lock(table.lock);
    if (table.text == nullptr) {
        return result;
    }
    // The closing quote and bracket belong to the mark, so "train1" never
    // finds the entry of "train10".
    char16_t mark[kMarkSize];
    if (swprintf(mark, kMarkSize, u"<i n=\"%s\">", key) < 0) {
        return result;
    }
    const char16_t* start = wcsstr(static_cast<const char16_t*>(table.text), mark);
    if (start == nullptr) {
        return result;
    }
    start += wcslen(mark);
    const char16_t* end = wcsstr(start, u"</i>");
    if (end == nullptr) {
        return result;
    }
    std::size_t count = static_cast<std::size_t>(end - start);
    const std::size_t most = limit <= 0 ? 0 : static_cast<std::size_t>(limit < kResultSize ? limit : kResultSize - 1);
    if (count > most) {
        count = most;
    }
    for (std::size_t i = 0; i < count; ++i) {
        result[i] = start[i];
    }
    result[count] = u'\0';
    return result;
}

void FreeStrings(StringTableData& table) {
    std::lock_guard lock(table.lock);
    std::free(table.text);
    table.text = nullptr;
}

std::unique_lock<std::recursive_mutex> LockStrings(StringTableData& table) {
    return std::unique_lock(table.lock);
}
