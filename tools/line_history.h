// varn-chat's line history: the lines typed into its terminal, kept between
// runs as a shell keeps its history, in a private file under the user's state
// folder. Read into libedit's history when the editing starts, written again
// (atomically, merged with what another chat added meanwhile) at the end:
//
//   LineHistory history(LineHistory::DefaultPath());
//   history.Load();        // before the first prompt
//   history.Add(line);     // each typed line
//   history.Save();        // after the brain is saved
//
// A history that cannot be read or written is said once on standard error.
// Threads: the main thread only (libedit's history is not locked).
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <utility>
#include <vector>

// The typed lines kept between runs, as a shell keeps its history: the
// newest kLimit lines, one a line, in a file only the user may read. A
// history that cannot be read or written is said once on standard error and
// the chat goes on; one that cannot be read is not written over.
class LineHistory {
public:
    static constexpr std::size_t kLimit = 1000;
    static constexpr std::size_t kLongestEntry = 4096;  // bytes; a longer line is not kept

    // $XDG_STATE_HOME/varn-engine/chat_history, else ~/.local/state/...
    static std::string DefaultPath();

    explicit LineHistory(std::string path) : path_(std::move(path)) {}

    // Into the line editor's history.
    void Load();

    // A line typed now.
    void Add(const char* line);

    // Writes the file again: what it holds now (another chat may have added
    // to it) and this run's lines, the newest kLimit of them.
    void Save();

private:
    static void Keep(std::deque<std::string>& lines, std::string line);

    // The file's lines; none when it is missing. False, with the reason,
    // when it cannot be read (a folder or anything else that is not a file
    // too).
    bool Read(std::deque<std::string>& lines, std::string& problem) const;

    // The folders up to the file's, each made private when it is made.
    bool MakeFolders(std::string& problem) const;

    // Into a new private file that then takes the history's name, so that
    // the history is always the old one or the new one.
    bool Write(const std::deque<std::string>& lines, std::string& problem) const;

    void Tell(const char* what, const std::string& problem, const char* outcome);

    std::string path_;
    std::vector<std::string> added_;
    bool readable_ = true;
    bool told_ = false;
};
