/*
 * Splits text into runs of letters, as IsWordLetter judges them, to count words or fetch one by
 * its zero-based position. CountWords and GetWord draw the same word borders, so an index below
 * the count finds a word. RandomNumber separately mixes the tick count into a C library random
 * value.
 */
#include <algorithm>

#include "device/core/crt.h"
#include "device/core/ticks.h"
#include "engine/brain.h"

bool IsWordLetterBeyondAscii(char16_t c) { return _isctype(c, _ALPHA) != 0; }

int RandomNumber() {
    crt::srand(GetTickCount() % 255);
    const DWORD second = GetTickCount();
    const int r = crt::rand();
    return r + static_cast<int>(second % 255);
}

unsigned Cbrain::CountWords(const char16_t* text) const {
    unsigned words = 0;
    bool inWord = false;
    for (const char16_t* p = text; *p; ++p) {
        const bool letter = IsWordLetter(*p);
        if (inWord && !letter) ++words;
        inWord = letter;
    }
    // A word is counted when it closes, so one that runs up to the terminator is added here: "hi
    // you" gives 1 in the loop and 2 in all.
    return inWord ? words + 1 : words;
}

const char16_t* Cbrain::GetWord(const char16_t* text, unsigned n) {
    // Clearing the whole buffer supplies the terminator and the empty result for an n past the
    // last word. The caller gets a pointer into this member, so the next call overwrites the word.
    for (char16_t& c : wordResult_) c = 0;
    if (!*text) return wordResult_;
    bool inWord = false;
    std::size_t start = 0;
    unsigned closed = 0;
    for (std::size_t i = 0;; ++i) {
        const char16_t c = text[i];
        if (c && IsWordLetter(c)) {
            if (!inWord) {
                start = i;
                inWord = true;
            }
        } else if (inWord) {
            if (closed == n) {
                // Texts are at most 255 characters, so a word always fits; the
                // bound only guards against a caller that breaks that rule.
                const std::size_t length = std::min(i - start, kWordCapacity - 1);
                for (std::size_t k = 0; k < length; ++k) wordResult_[k] = text[start + k];
                _wcslwr(wordResult_);
                return wordResult_;
            }
            ++closed;
            inWord = false;
        }
        if (!c) break;
    }
    return wordResult_;
}
