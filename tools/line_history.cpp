/*
 * Keeps the typed lines in a text file, one entry per line with the oldest first. Load copies the
 * file into libedit's list, while Add puts new lines both there and in added_, the only entries
 * that Save contributes. Save reads the file afresh, appends added_ and replaces the file in one
 * rename. A failed read in Load clears readable_, which turns every later Save into a no-op, so
 * Load has to come first.
 */
#include "tools/line_history.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <editline/readline.h>

#include "tools/terminal_pipes.h"

std::string LineHistory::DefaultPath() {
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string folder;
    // Only an absolute path counts; an empty or relative value falls back to the home folder.
    if (state != nullptr && state[0] == '/') {
        folder = state;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] == '\0') {
            const passwd* user = ::getpwuid(::getuid());
            home = user != nullptr ? user->pw_dir : "/";
        }
        folder = home;
        if (folder.back() != '/') folder += '/';
        folder += ".local/state";
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder + "/varn-engine/chat_history";
}

void LineHistory::Load() {
    stifle_history(static_cast<int>(kLimit));
    std::deque<std::string> lines;
    std::string problem;
    if (!Read(lines, problem)) {
        readable_ = false;
        Tell("cannot be read", problem, "the chat goes on without it and leaves it as it is");
        return;
    }
    for (const std::string& line : lines) add_history(line.c_str());
}

void LineHistory::Add(const char* line) {
    add_history(line);
    const std::string_view text(line);
    // The file has one entry per line, so an entry with a newline would come back as two, and Read
    // would drop an overlong one. Both still stay in libedit's list for this run.
    if (text.size() <= kLongestEntry && text.find('\n') == std::string_view::npos) added_.emplace_back(text);
}

void LineHistory::Save() {
    if (!readable_ || added_.empty()) return;
    std::deque<std::string> lines;
    std::string problem;
    // The folders come first, since Write needs them for its temporary file; a history file that
    // does not exist yet reads as no lines.
    bool saved = MakeFolders(problem) && Read(lines, problem);
    if (saved) {
        for (const std::string& line : added_) Keep(lines, line);
        saved = Write(lines, problem);
    }
    if (!saved) Tell("cannot be written", problem, "this chat's lines are not kept");
}

void LineHistory::Keep(std::deque<std::string>& lines, std::string line) {
    lines.push_back(std::move(line));
    if (lines.size() > kLimit) lines.pop_front();
}

bool LineHistory::Read(std::deque<std::string>& lines, std::string& problem) const {
    // O_NONBLOCK keeps the open from waiting on a named pipe without a writer; the fstat below
    // then turns it away.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        problem = std::strerror(error);
        return error == ENOENT || error == ENOTDIR;
    }
    struct stat info{};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        problem = S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file";
        ::close(fd);
        return false;
    }
    std::string line, carry;
    char buffer[1 << 16];
    bool tooLong = false;
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            problem = std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        for (const char c : std::string_view(buffer, static_cast<std::size_t>(n))) {
            if (c != '\n') {
                // carry survives from one read to the next, as a line may straddle two buffers. A
                // line of 4096 bytes is kept; one more byte sets tooLong and the whole line is
                // dropped, not cut.
                if (carry.size() < kLongestEntry) carry += c;
                else tooLong = true;
                continue;
            }
            if (!carry.empty() && !tooLong) Keep(lines, std::move(carry));
            carry.clear();
            tooLong = false;
        }
    }
    ::close(fd);
    // The last line may lack its newline.
    if (!carry.empty() && !tooLong) Keep(lines, std::move(carry));
    return true;
}

bool LineHistory::MakeFolders(std::string& problem) const {
    // For "/a/b/file" this makes "/a", then "/a/b"; starting at 1 skips the root.
    for (std::size_t slash = path_.find('/', 1); slash != std::string::npos; slash = path_.find('/', slash + 1)) {
        const std::string folder = path_.substr(0, slash);
        if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) continue;
        problem = folder + ": " + std::strerror(errno);
        // mkdir can fail with another error on a folder that exists, for instance on a read-only
        // file system, so only a missing folder ends the loop.
        struct stat info{};
        if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    }
    return true;
}

bool LineHistory::Write(const std::deque<std::string>& lines, std::string& problem) const {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    // In the same folder, because rename cannot cross file systems.
    std::string temporary = path_ + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // 0600
    if (fd < 0) {
        problem = std::strerror(errno);
        return false;
    }
    bool written = true;
    for (std::string_view rest = text; written && !rest.empty();) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        if (written) rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // The data must reach the disk before the rename, or a crash could leave the name on an
    // incomplete file.
    written = written && ::fsync(fd) == 0;
    // Saved now, as close and unlink may change errno.
    int error = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && ::rename(temporary.c_str(), path_.c_str()) == 0) return true;
    if (written) error = errno;
    ::unlink(temporary.c_str());
    problem = std::strerror(error);
    return false;
}

void LineHistory::Tell(const char* what, const std::string& problem, const char* outcome) {
    if (told_) return;
    told_ = true;
    const std::string line =
        "varn-chat: the line history " + path_ + " " + what + " (" + problem + "); " + outcome + "\n";
    WriteAll(STDERR_FILENO, line);
}
