/*
 * Fetches a secret from a file or an environment variable, and on failure returns nothing and puts
 * the reason in `problem`. The file is opened first, then judged by its descriptor, read, and cut
 * to its first line; the messages name the path or variable but not the value.
 */
#include "irc/secrets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace irc {

std::optional<std::string> ReadSecretFile(const std::string& path, std::string& problem) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        problem = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // Asks the open descriptor, not the path, so the type and mode belong to the file that is read
    // even if the path is replaced meanwhile.
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        problem = path + ": not a regular file";
        return std::nullopt;
    }
    // One group or other bit is enough to refuse, execute included: 0640 is reported as mode 640.
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        ::close(fd);
        problem = path + ": others may read or change this secret (mode " +
                  std::to_string((st.st_mode >> 6) & 7) + std::to_string((st.st_mode >> 3) & 7) +
                  std::to_string(st.st_mode & 7) + "); make it yours alone with chmod 600";
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    while (text.size() < 65536) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal cut the read short before any data came; try again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            problem = path + ": " + std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    const std::size_t end = text.find('\n');
    if (end != std::string::npos) text.resize(end);
    // Drops the CR of a file with CRLF line ends, which would otherwise become part of the
    // password.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.empty() || text.find('\0') != std::string::npos) {
        problem = path + ": holds no password on its first line";
        return std::nullopt;
    }
    return text;
}

std::optional<std::string> ReadSecretVariable(const std::string& name, std::string& problem) {
    const char* value = std::getenv(name.c_str());
    if (!value || !*value) {
        problem = "the environment variable " + name + " is not set";
        return std::nullopt;
    }
    std::string text(value);
    if (text.find_first_of("\r\n") != std::string::npos) {
        problem = "the environment variable " + name + " holds a line break";
        return std::nullopt;
    }
    return text;
}

}  // namespace irc
