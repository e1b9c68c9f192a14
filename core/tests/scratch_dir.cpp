// The tests' scratch folders (scratch_dir.h): the folder, the list of this process's live
// folders removed at exit, and the watcher that removes a folder its process left behind.
#include "core/tests/scratch_dir.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <utility>

namespace korvid::testing_util {

namespace {

bool keep() {
    const char* keep = std::getenv("KORVID_KEEP_WORK");
    return keep && std::string_view(keep) == "1";
}

void remove_folder(const std::string& path) {
    if (keep()) {
        std::fprintf(stderr, "scratch folder kept: %s\n", path.c_str());
    } else {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
}

// The folders this process made and has not removed yet. Never destroyed, so that a folder held
// by a static object may still leave it while the program ends.
struct Live {
    std::mutex lock;
    std::set<std::string> paths;
    pid_t owner = 0;  // the process the paths belong to
};

Live* live_folders();

void sweep() {
    Live& live = *live_folders();
    std::lock_guard<std::mutex> guard(live.lock);
    if (live.owner != ::getpid()) return;
    for (const std::string& path : live.paths) remove_folder(path);
    live.paths.clear();
}

Live* live_folders() {
    static Live* live = [] {
        auto* l = new Live;
        std::atexit(sweep);
        return l;
    }();
    return live;
}

// Starts the watcher of PATH: a detached shell that reads a pipe to its end and then removes
// PATH. Only this process holds the pipe's writing side (closed on exec, so the programs a test
// starts do not hold it), so the end comes when the returned descriptor is closed or the process
// is gone, however it ends. posix_spawn does not copy the test's address space, and the shell it
// starts leaves the watcher behind and ends at once. Returns -1 when no watcher could be started.
int watch(const std::string& path) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    // The reading side goes to the shell as descriptor 3 (a background list's standard input is
    // /dev/null); here it is moved above 3 first, so that the dup2 onto 3 is a real one.
    const int ours = fcntl(fds[0], F_DUPFD_CLOEXEC, 10);
    close(fds[0]);
    if (ours < 0) {
        close(fds[1]);
        return -1;
    }
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    posix_spawn_file_actions_adddup2(&files, ours, 3);
    posix_spawn_file_actions_addclosefrom_np(&files, 4);
    const char* argv[] = {"sh", "-c", "(cat <&3; exec rm -rf -- \"$0\" 3<&-) &", path.c_str(), nullptr};
    pid_t shell = 0;
    const int started = posix_spawn(&shell, "/bin/sh", &files, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&files);
    close(ours);
    if (started != 0) {
        close(fds[1]);
        return -1;
    }
    while (waitpid(shell, nullptr, 0) < 0 && errno == EINTR) {
    }
    return fds[1];
}

}  // namespace

ScratchDir::ScratchDir(std::string_view tag) {
    std::string tmpl = "/tmp/" + std::string(tag) + "XXXXXX";
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("cannot make the scratch folder " + tmpl + ": " + std::strerror(errno));
    path_ = std::move(tmpl);
    owner_ = ::getpid();
    {
        Live& live = *live_folders();
        std::lock_guard<std::mutex> guard(live.lock);
        if (live.owner != owner_) live.paths.clear();  // a forked child starts its own list
        live.owner = owner_;
        live.paths.insert(path_);
    }
    if (!keep()) watch_fd_ = watch(path_);
}

ScratchDir::ScratchDir(ScratchDir&& other) noexcept
    : path_(std::exchange(other.path_, std::string())),
      owner_(other.owner_),
      watch_fd_(std::exchange(other.watch_fd_, -1)) {}

ScratchDir& ScratchDir::operator=(ScratchDir&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::exchange(other.path_, std::string());
        owner_ = other.owner_;
        watch_fd_ = std::exchange(other.watch_fd_, -1);
    }
    return *this;
}

ScratchDir::~ScratchDir() { remove(); }

void ScratchDir::remove() noexcept {
    if (path_.empty() || ::getpid() != owner_) return;
    {
        Live& live = *live_folders();
        std::lock_guard<std::mutex> guard(live.lock);
        live.paths.erase(path_);
    }
    remove_folder(path_);
    if (watch_fd_ >= 0) close(watch_fd_);  // the watcher finds nothing left and ends
    watch_fd_ = -1;
    path_.clear();
}

}  // namespace korvid::testing_util
