/*
 * Turns a list of deck paths and three settings into the lines of a shell script, and does the
 * file work around it: the settings file, the decks' carriage returns, the folders and the script
 * itself. MakeBatchText only builds text from its arguments and touches no file; write_batch later
 * puts that text on disk. The functions that take `error` return false on failure and leave a
 * message there for the caller to show.
 */
#include "tools/jobstacker/batch.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace jobstacker {

namespace {

namespace fs = std::filesystem;

// An empty file succeeds with `bytes` empty, while a file that cannot be opened returns false and
// leaves `bytes` as it was.
bool slurp(const std::string& path, std::string& bytes) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return !f.bad();
}

// errno holds only the latest failure, so the text is fetched right after the failing step, before
// a cleanup such as std::remove can change it.
std::string reason() { return std::strerror(errno); }

}  // namespace

// Expects a bare file name: given "/a.d/deck" it would cut at the folder's dot and return "/a",
// which is why MakeBatchText takes the folder off first.
std::string JobNameOf(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// An empty word must come out as '' because a bare nothing would vanish from the command and shift
// the arguments after it.
std::string shell_word(const std::string& w) {
    if (!w.empty() && w.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_@%+=:,./-") ==
                          std::string::npos)
        return w;
    std::string q = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the word, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    for (char c : w) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::vector<std::string> MakeBatchText(const std::vector<std::string>& paths, const Settings& s, const Stamp& st) {
    const std::string& pf = s.ProgramFolder;
    std::string d = pf;
    // `d` serves only as the run script's folder argument; the other lines join `pf` as typed.
    // "/opt/v/" gives the argument /opt/v but the folder /opt/v/temp.
    if (!d.empty() && (d.back() == '/' || d.back() == '\\')) d.pop_back();
    std::vector<std::string> b;
    b.push_back("set +v");
    b.push_back("echo Korvid runs on " + st.computer + " using 1 CPU");
    for (const std::string& p : paths) {
        const size_t slash = p.rfind('/');
        const std::string n = slash == std::string::npos ? p : p.substr(slash + 1);
        const std::string f = slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
        const std::string j = JobNameOf(n);
        b.push_back("echo Running " + shell_word(n) + " ...");
        b.push_back("cd " + shell_word(pf + "temp"));
        // The .* stays outside the quoted word, since the shell would not expand it inside quotes.
        b.push_back("rm -f " + shell_word(j) + ".*");
        // runscript.csh is named without a path below, so the shell has to stand in the program
        // folder when csh looks for it.
        b.push_back("cd " + shell_word(pf));
        b.push_back("cp " + shell_word(p) + " " + shell_word(pf + "scratch/" + j + ".F05"));
        // The run script gets its values by position, so each one goes through shell_word to stay
        // a single argument. The output lands beside the deck, because `f` is the deck's folder
        // with its slash.
        b.push_back("csh -f runscript.csh " + shell_word(j) + " " + shell_word(s.VersionString) + " 1 " +
                    shell_word(d) + " " + shell_word(st.computer) + " " + shell_word(st.date) + " " +
                    shell_word(st.time) + " > " + shell_word(f + j + ".out"));
        b.push_back("echo Job " + shell_word(n) + " finished.");
    }
    b.push_back("set +v");
    b.push_back("echo All jobs processed.");
    return b;
}

bool FileHasCR(const std::string& path, bool* readable) {
    std::string bytes;
    const bool ok = slurp(path, bytes);
    if (readable) *readable = ok;
    return ok && bytes.find('\r') != std::string::npos;
}

bool AnyFileHasCR(const std::vector<std::string>& paths) {
    for (const std::string& p : paths)
        if (FileHasCR(p)) return true;
    return false;
}

// Works through the list in order and stops at the first failure; decks rewritten before that
// point stay rewritten.
bool RemoveCarriageReturns(const std::vector<std::string>& paths, std::string& error) {
    for (const std::string& p : paths) {
        std::string bytes;
        if (!slurp(p, bytes)) {
            error = "cannot read " + p + ": " + reason();
            return false;
        }
        if (bytes.find('\r') == std::string::npos) continue;
        std::string kept;
        kept.reserve(bytes.size());
        for (char c : bytes)
            if (c != '\r') kept.push_back(c);
        // The new text goes to a file beside the deck first, so a failed write loses nothing; a
        // deck reached through a link is rewritten where it lies.
        std::error_code lec;
        // A rename replaces the very name it is given, so renaming onto a link would put a plain
        // file in the link's place. The resolved path avoids that; when it cannot be had, `p`
        // itself is used.
        const std::string real = fs::canonical(p, lec).string();
        const std::string target = lec ? p : real;
        // Being in the target's own folder keeps the later rename within one file system, which
        // std::rename needs.
        const std::string tmp = target + ".jobstacker-tmp";
        {
            std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
            o << kept;
            // Buffered bytes may fail only when they are pushed out, so the stream is tested after
            // the flush.
            o.flush();
            if (!o) {
                error = "cannot write " + tmp + ": " + reason();
                std::remove(tmp.c_str());
                return false;
            }
        }
        std::error_code ec;
        // The new file starts with default permissions, so the deck's own are copied before it
        // takes the deck's name; a failure here does not stop the rewrite.
        fs::permissions(tmp, fs::status(target, ec).permissions(), ec);
        if (std::rename(tmp.c_str(), target.c_str()) != 0) {
            error = "cannot replace " + p + ": " + reason();
            std::remove(tmp.c_str());
            return false;
        }
    }
    return true;
}

// Blanks at either end of a kept line stay part of the path; only the line end is cut off.
std::vector<std::string> deck_lines(const std::string& memo_text) {
    std::vector<std::string> v;
    std::stringstream s(memo_text);
    std::string l;
    while (std::getline(s, l)) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (l.find_first_not_of(" \t") == std::string::npos) continue;
        v.push_back(l);
    }
    return v;
}

Stamp stamp_now() {
    Stamp st;
    // The zeroed buffer and the size less one leave a final zero even when the host name fills the
    // space.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    st.computer = std::string(host).substr(0, 15);
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char b[128];
    std::strftime(b, sizeof b, "%x", &tm);
    st.date = b;
    std::strftime(b, sizeof b, "%X", &tm);
    st.time = b;
    return st;
}

bool read_settings(const std::string& path, Settings& s, std::string& error) {
    std::string bytes;
    if (!slurp(path, bytes)) {
        error = "Cannot open file \"" + path + "\". " + reason();
        return false;
    }
    std::vector<std::string> lines;
    std::stringstream in(bytes);
    std::string l;
    while (std::getline(in, l)) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
    }
    // Empty lines count towards the three, and lines after the third are ignored. `s` is not
    // touched until this check has passed.
    if (lines.size() < 3) {
        error = "The settings file \"" + path + "\" holds " + std::to_string(lines.size()) + " of its three lines.";
        return false;
    }
    s.VersionString = lines[0];
    s.ProgramFolder = lines[1];
    s.BatchFileName = lines[2];
    return true;
}

bool write_settings(const std::string& path, const Settings& s, std::string& error) {
    std::ofstream o(path, std::ios::binary | std::ios::trunc);
    o << s.VersionString << "\r\n" << s.ProgramFolder << "\r\n" << s.BatchFileName << "\r\n";
    o.flush();
    if (!o) {
        error = "Cannot create file \"" + path + "\". " + reason();
        return false;
    }
    return true;
}

bool write_batch(const std::string& path, const std::vector<std::string>& lines, std::string& error) {
    std::ofstream o(path, std::ios::binary | std::ios::trunc);
    for (const std::string& l : lines) o << l << '\n';
    o.flush();
    if (!o) {
        error = "Cannot create file \"" + path + "\". " + reason();
        return false;
    }
    return true;
}

bool make_folders(const std::string& path, std::string& error) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) return true;
    fs::create_directories(path, ec);
    // Success is judged by `ec`, not by the return value, which is also false when no new folder
    // had to be made.
    if (ec) {
        error = "Unable to create directory " + path + ". " + ec.message();
        return false;
    }
    return true;
}

std::string program_dir() {
    std::error_code ec;
    // On Linux this link names the running executable. If it cannot be read, the current folder
    // stands in.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return "./";
    std::string d = exe.parent_path().string();
    return d.empty() || d.back() == '/' ? d : d + "/";
}

}  // namespace jobstacker
