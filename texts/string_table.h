// The localised texts: one string file, read whole at start, and lookups by
// key.
//
// A string file is UTF-16LE text holding entries <i n="key">value</i>
// anywhere in it; everything else is ignored. A lookup finds the first
// <i n="key"> in the text and takes the characters up to the next "</i>";
// an entry with no "</i>" after it counts as absent.
//
// Lock order: the brain's lock, then a table's lock, then the chat log's.
#pragma once

#include <mutex>

#include "device/core/types.h"

struct StringTableData {
    // The whole file as terminated wide text (malloc'd, owned by the table),
    // or null when no file could be read. Read-only between loading and
    // FreeStrings.
    char16_t* text = nullptr;
    // Held by every function below; recursive so that a caller can hold it
    // (LockStrings) across a lookup and its use of the result.
    std::recursive_mutex lock;
};

// The program's table: loaded by a static initialiser, freed at exit.
extern StringTableData StringTable;

// Reads the file for the device's language into `table`, else the default
// file: `prefix` + "strings\strings.<code>.xml" for English ("en", also used
// for Czech), German ("de") and Dutch ("nl"), then
// `prefix` + "strings\strings.def.xml". An empty language file counts as
// read. Returns 1 when one of the files was read, 0 when the table has no
// text.
int LoadStrings(StringTableData& table, const char16_t* prefix);

// Replaces the table's text with the whole of a file; a file of odd length
// drops its last byte. Returns 1 when read; 0 when it cannot be opened (the
// table keeps its text) or cannot be held in memory (the table has no text).
int ReadTextFile(StringTableData& table, const char16_t* fileName);

// The value of the first entry with `key`, cut to `limit` characters (at most
// 1023); empty text for a missing key, a missing text or an empty value. The
// result lives in a buffer of the calling thread that its next lookup
// overwrites. Callable from any thread.
const char16_t* GetString(StringTableData& table, const char16_t* key, int limit);

// Releases the text; lookups afterwards give empty text.
void FreeStrings(StringTableData& table);

// Holds the table's lock for the lifetime of the returned lock.
std::unique_lock<std::recursive_mutex> LockStrings(StringTableData& table);
