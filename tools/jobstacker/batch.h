// jobstacker's work apart from its window: the batch text that runs korvid on a list of decks,
// job names, the carriage-return scan and the settings file beside the program.
#pragma once
#include <string>
#include <vector>

namespace jobstacker {

struct Settings {
    std::string VersionString;  // handed to the run script
    std::string ProgramFolder;  // typed with its trailing separator
    std::string BatchFileName;  // the batch file to write
};

// The run-wide values of a batch file: the computer name, the date and the time texts.
struct Stamp {
    std::string computer, date, time;
};

// The job name of a file name: everything before its last dot (the name itself without one).
std::string JobNameOf(const std::string& name);
// The lines of the batch file (without line ends) for the deck paths, in run order.
std::vector<std::string> MakeBatchText(const std::vector<std::string>& paths, const Settings& s, const Stamp& st);
// A word as the shell must see it: as it is when it holds only plain characters, else quoted.
std::string shell_word(const std::string& w);

// True when the file holds a byte 13. False for a file that cannot be read; `readable` says so.
bool FileHasCR(const std::string& path, bool* readable = nullptr);
bool AnyFileHasCR(const std::vector<std::string>& paths);
// Rewrites each listed file that holds a byte 13 without its bytes 13; false with `error` set
// when a file cannot be rewritten.
bool RemoveCarriageReturns(const std::vector<std::string>& paths, std::string& error);

// The lines of the memo as deck paths: blank lines are no decks.
std::vector<std::string> deck_lines(const std::string& memo_text);

// The computer name (the host name, at most 15 characters), the locale's short date and long time.
Stamp stamp_now();

// The settings file beside the program: three lines. CR LF or LF line ends are read; false
// with `error` set when the file is missing, unreadable or shorter than three lines.
bool read_settings(const std::string& path, Settings& s, std::string& error);
// Writes the three lines, each ended by CR LF.
bool write_settings(const std::string& path, const Settings& s, std::string& error);
// Writes the batch lines, each ended by LF, creating or replacing the file.
bool write_batch(const std::string& path, const std::vector<std::string>& lines, std::string& error);
// Makes a folder with any missing parents.
bool make_folders(const std::string& path, std::string& error);
// The folder that holds the running program, with its trailing separator.
std::string program_dir();

}  // namespace jobstacker
