// The line editor's characters for varn-chat, read from the terminal's
// bytes as they come (standard input): a UTF-8 character is that, any other
// byte is read as Windows-1252, as a piped line is (text_input.h). Handed to
// libedit as its character reader before it starts:
//
//   rl_getc_function = TypedCharacters::Read;
//   ... if (TypedCharacters::instance.HasPending()) rl_callback_read_char();
//
// Threads: the main thread (the terminal loop's) only.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// The line editor's characters, from the terminal's bytes as they come:
// a UTF-8 character is that, any other byte is read as Windows-1252, so
// that a typed line is read as a piped one is (text_input::DecodeLine). The
// bytes of one character arrive together; a byte that begins a character
// and is not followed at once by the rest stands for itself.
class TypedCharacters {
public:
    // The next character, waiting for it; -1 at the end of the input.
    int Next();

    // Whether bytes already read wait to be taken.
    bool HasPending() const { return !pending_.empty(); }

    static int Read(FILE*) { return instance.Next(); }
    static TypedCharacters instance;

private:
    static constexpr int kRestOfCharacterMs = 100;

    // Whether the byte at `count` (its last so far) lets a character go on:
    // the first one always does, the next ones are continuation bytes.
    static bool IsContinuation(char byte, std::size_t count);

    // Adds one byte, waiting at most `timeoutMs` (-1: as long as it takes).
    bool ReadByte(int timeoutMs);

    std::string pending_;
};
