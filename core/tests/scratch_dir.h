// A test's own scratch folder: made in /tmp as TAG followed by six random characters (tests
// that check a printed file name expect it there) and removed with everything in it when the
// object goes out of scope, or when the process ends through exit() before that. A process
// that ends in abrt (whose _exit skips all of that), a death test's child among them, or that
// is killed, leaves its folders to a watcher process, which removes each once the process that
// made it is gone. KORVID_KEEP_WORK=1 keeps the folders for a look and names each on stderr.
// Only the process that made a folder removes it, so a forked child that exits leaves its
// parent's files alone.
#pragma once
// The tests that make folders also wait on children and use descriptors: they take these
// small system headers from here.
#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace korvid::testing_util {

// Compiled once, in the test support library (scratch_dir.cpp): the header stays light, since
// some hundred and forty test files include it.
class ScratchDir {
  public:
    explicit ScratchDir(std::string_view tag);
    ScratchDir(ScratchDir&& other) noexcept;
    ScratchDir& operator=(ScratchDir&& other) noexcept;
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir();

    const std::string& path() const { return path_; }
    // The path of NAME inside the folder.
    std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

  private:
    void remove() noexcept;

    std::string path_;
    pid_t owner_ = 0;
    int watch_fd_ = -1;  // the writing side of the watcher's pipe
};

}  // namespace korvid::testing_util
