/*
 * Answers questions about the user's language, clock and folders from the environment, the C
 * library and the file system, in the device's own number and path forms. Locale text is cut into
 * language and country and looked up in two tables. The documents folder is sought in three places
 * in turn and made before its device path is handed out. The one value kept between calls is a
 * manual time, which GetLocalTime reads and device::local_time sets or clears under the same lock.
 */
#include "device/core/system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "device/core/environment.h"
#include "device/core/files.h"

namespace {

struct LanguageCode {
    std::string_view code;
    WORD primary;
};

// ISO 639-1 codes and the device's primary language numbers.
constexpr LanguageCode kLanguages[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06},
    {"de", 0x07}, {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C},
    {"he", 0x0D}, {"hu", 0x0E}, {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12},
    {"nl", 0x13}, {"nb", 0x14}, {"nn", 0x14}, {"no", 0x14}, {"pl", 0x15}, {"pt", 0x16},
    {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B}, {"sq", 0x1C}, {"sv", 0x1D},
    {"th", 0x1E}, {"tr", 0x1F}, {"id", 0x21}, {"uk", 0x22}, {"be", 0x23}, {"sl", 0x24},
    {"et", 0x25}, {"lv", 0x26}, {"lt", 0x27}, {"vi", 0x2A}, {"eu", 0x2D}, {"af", 0x36},
    {"hi", 0x39}, {"ga", 0x3C}, {"ms", 0x3E},
};

struct CountryVariant {
    std::string_view language;
    std::string_view country;
    WORD sub;
};

// The variants whose number is not the default (1) of their language.
constexpr CountryVariant kVariants[] = {
    {"en", "GB", 2}, {"en", "AU", 3}, {"en", "CA", 4}, {"en", "NZ", 5}, {"en", "IE", 6},
    {"de", "CH", 2}, {"de", "AT", 3}, {"de", "LU", 4}, {"de", "LI", 5},
    {"nl", "BE", 2}, {"fr", "BE", 2}, {"fr", "CA", 3}, {"fr", "CH", 4}, {"fr", "LU", 5},
    {"it", "CH", 2}, {"pt", "PT", 2}, {"es", "MX", 2}, {"sv", "FI", 2},
    {"zh", "CN", 2}, {"zh", "HK", 3}, {"zh", "SG", 4},
};

constexpr LANGID kEnglishUS = MAKELANGID(0x09, 1);

// Cuts off the encoding and modifier, then splits at the underscore: "pt_PT@euro" becomes "pt" and
// "PT", which give primary 0x16 and variant 2, so (2 << 10) | 0x16 = 0x0816.
LANGID lang_id_from_locale(std::string_view locale) {
    if (locale == "C" || locale == "POSIX" || locale.starts_with("C.")) {
        return kEnglishUS;
    }
    // With neither character present this is npos, and substr then keeps the whole text; the
    // underscore search below relies on the same rule.
    const std::size_t end = locale.find_first_of(".@");
    const std::string_view name = locale.substr(0, end);
    const std::size_t underscore = name.find('_');
    const std::string_view language = name.substr(0, underscore);
    const std::string_view country =
        underscore == std::string_view::npos ? std::string_view{} : name.substr(underscore + 1);
    for (const LanguageCode& known : kLanguages) {
        if (known.code != language) {
            continue;
        }
        // Stays 1 for a missing country or one without a row in kVariants: "de" and "de_DE" both
        // give 0x0407.
        WORD sub = 1;
        for (const CountryVariant& variant : kVariants) {
            if (variant.language == language && variant.country == country) {
                sub = variant.sub;
            }
        }
        return MAKELANGID(known.primary, sub);
    }
    return MAKELANGID(0, 0);
}

// Guards g_manual_time; hold it for every read or write of that value.
std::mutex g_time_lock;
std::optional<SYSTEMTIME> g_manual_time;

// XDG_DOCUMENTS_DIR from user-dirs.dirs: a line XDG_DOCUMENTS_DIR="$HOME/Docs"
// or with an absolute path; "" when the file or the line is missing.
std::string documents_from_user_dirs(const std::string& home) {
    std::string config = device::environment::variable("XDG_CONFIG_HOME");
    if (config.empty()) {
        if (home.empty()) {
            return {};
        }
        config = home + "/.config";
    }
    std::ifstream file(config + "/user-dirs.dirs");
    std::string line;
    constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
    while (std::getline(file, line)) {
        if (!line.starts_with(kKey)) {
            continue;
        }
        // Unquotes the value, then puts `home` in place of the five characters "$HOME": with
        // /home/me, "$HOME/Docs" becomes /home/me/Docs. A value that is still not absolute is
        // passed over and the search goes on with the next line.
        std::string value = line.substr(kKey.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        if (value.starts_with("$HOME")) {
            value = home + value.substr(5);
        }
        if (value.starts_with('/')) {
            return value;
        }
    }
    return {};
}

// mkdir -p: every missing folder on the way is made.
bool make_folders(const std::string& path) {
    // The search starts at 1 so that the leading slash does not yield an empty first part.
    // "/home/me/Docs" tries /home, /home/me and then the whole path, where slash is npos and the
    // loop ends.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) {
            break;
        }
    }
    // EEXIST is also what mkdir reports when a plain file has the name, so the last part is
    // checked to be a folder; stat follows a link to one.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

LANGID GetSystemDefaultLangID() {
    // The first variable with a value decides, even when its language is unknown: the later ones
    // are not tried after a neutral result.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const std::string value = device::environment::variable(name);
        if (!value.empty()) {
            return lang_id_from_locale(value);
        }
    }
    return kEnglishUS;
}

void GetLocalTime(SYSTEMTIME* time) {
    if (time == nullptr) {
        return;
    }
    {
        // The block ends the lock before the clock is read, so the real-time path does not hold it
        // during the C library calls.
        std::lock_guard lock(g_time_lock);
        if (g_manual_time) {
            *time = *g_manual_time;
            return;
        }
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    ::localtime_r(&now.tv_sec, &local);
    // The C library counts years from 1900 and months from 0: 109 and 2 become 2009 and 3.
    time->wYear = static_cast<WORD>(local.tm_year + 1900);
    time->wMonth = static_cast<WORD>(local.tm_mon + 1);
    time->wDayOfWeek = static_cast<WORD>(local.tm_wday);
    time->wDay = static_cast<WORD>(local.tm_mday);
    time->wHour = static_cast<WORD>(local.tm_hour);
    time->wMinute = static_cast<WORD>(local.tm_min);
    // A leap second shows as the last second of its minute.
    time->wSecond = static_cast<WORD>(local.tm_sec > 59 ? 59 : local.tm_sec);
    time->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}

BOOL CreateDirectoryW(const char16_t* path, void* securityAttributes) {
    if (path == nullptr || *path == u'\0' || securityAttributes != nullptr) {
        return FALSE;
    }
    return ::mkdir(device::host_write_path(path).c_str(), 0777) == 0 ? TRUE : FALSE;
}

BOOL SHGetSpecialFolderPath(HWND /*owner*/, char16_t* path, int folder, BOOL /*create*/) {
    if (path == nullptr || folder != CSIDL_PERSONAL) {
        return FALSE;
    }
    // From here on a failing return leaves an empty string in the caller's buffer; the refusals
    // above leave it untouched.
    path[0] = u'\0';
    const std::string home = device::environment::home_folder();
    std::string documents = device::environment::variable("XDG_DOCUMENTS_DIR");
    if (documents.empty()) {
        documents = documents_from_user_dirs(home);
    }
    if (documents.empty()) {
        if (home.empty()) {
            return FALSE;
        }
        documents = home + "/Documents";
    }
    // The result must have no closing separator. The size test keeps "/" itself from becoming
    // empty.
    while (documents.size() > 1 && documents.back() == '/') {
        documents.pop_back();
    }
    // A relative XDG_DOCUMENTS_DIR in the environment fails here; it does not fall back to the
    // later sources.
    if (!documents.starts_with('/') || !make_folders(documents)) {
        return FALSE;
    }
    // The limit applies to the device form, not the Linux path, and ">=" leaves room for the
    // terminator. The folder has already been made by this point, even if the path turns out too
    // long.
    const std::u16string device_form = device::device_path(documents);
    if (device_form.size() >= static_cast<std::size_t>(MAX_PATH)) {
        return FALSE;
    }
    // copy() writes no terminator, so it is added by hand.
    device_form.copy(path, device_form.size());
    path[device_form.size()] = u'\0';
    return TRUE;
}

namespace device::local_time {

void set_manual(const SYSTEMTIME& time) {
    std::lock_guard lock(g_time_lock);
    g_manual_time = time;
}

void use_real() {
    std::lock_guard lock(g_time_lock);
    g_manual_time.reset();
}

}  // namespace device::local_time
