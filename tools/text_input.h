// Text files and standard input, line by line, for varn-brain: read errors
// are told apart from the end of the input. The one reading of text from
// outside for varn-brain and varn-chat (piped or typed): a line that is not
// UTF-8 is read as Windows-1252, the usual encoding of older text files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace text_input {

enum class Read { Line, End, Error, TooLong };

class Input {
public:
    // Opens the file `name`, or standard input for "-". Nothing, with the
    // reason in `problem`, when it cannot be opened or is a folder.
    [[nodiscard]] static std::optional<Input> Open(const std::string& name, std::string& problem);

    Input(Input&& other) noexcept;
    Input& operator=(Input&& other) = delete;
    Input(const Input&) = delete;
    ~Input();

    // The next line, without its line feed (a carriage return before it goes
    // too). A last line without a line feed counts; the empty input has none.
    // A line of more than `limit` bytes is not read to its end: TooLong, with
    // the input left inside it.
    Read ReadLine(std::string& line, std::uint64_t limit = UINT64_MAX);

    // "standard input" or the file's name, for messages.
    const std::string& name() const { return name_; }
    // Why the last ReadLine gave Error.
    const std::string& problem() const { return problem_; }
    // The size of a regular file; nothing for a pipe or a terminal.
    std::optional<std::uintmax_t> size() const { return size_; }

private:
    Input(int fd, bool owned, std::string name, std::optional<std::uintmax_t> size)
        : fd_(fd), owned_(owned), name_(std::move(name)), size_(size) {}
    int fd_ = -1;
    bool owned_ = false;
    std::string name_;
    std::optional<std::uintmax_t> size_;
    std::string problem_;
    std::vector<char> buffer_ = std::vector<char>(1 << 16);
    std::size_t start_ = 0, end_ = 0;
    bool atEnd_ = false;
};

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing past U+10FFFF).
bool IsUtf8(std::string_view text);

// The line as the brain learns it: UTF-8 when it is that, else
// Windows-1252 (`legacy` then true); a NUL character becomes a space, so it
// ends a word as any other non-letter does. `cut`: the line is the start of
// a longer one, so the first bytes of a UTF-8 character at its end are the
// cut's, not a sign of another encoding, and are left out.
std::u16string DecodeLine(std::string_view line, bool& legacy, bool cut = false);

}  // namespace text_input
