// pxjkick NPROC PROGRAM [ARGS...]: starts NPROC compute processes and NPROC data servers of
// PROGRAM, answers their start-up handshake with the port table, watches them and returns the
// run's status: 0 when every process ended orderly, 128 + the signal's number when SIGINT, SIGTERM
// or SIGHUP stopped it (the signal is passed to every process), 911 otherwise.
//
// Environment:
//   PXJ_HOSTS        blank-separated host names, one per node (cycled); default: this host only.
//                    Processes on other hosts are started through ssh in batch mode.
//   PXJ_EXPORT       names of environment variables that processes on other hosts get too (the
//                    run script's file bindings); the others start with their login environment.
//   PXJ_SSH_CONFIG   an ssh configuration file for those starts (ssh -F).
//   PXJKICK_TIMEOUT  seconds after which the run is ended as failed (default: none).
// Every process gets a fresh random secret in PXJ_SECRET (through ssh on its standard input, never
// on a command line); connections without it are refused. A process on another host is ended
// when its ssh connection goes: it cannot outlive the launcher there either.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kSecretBytes = 16;
constexpr int kExitFailed = 911;
constexpr double kNoticeSeconds = 1.0;  // from a failure to the urgent byte
constexpr double kGraceSeconds = 3.0;   // from the urgent byte to SIGKILL
constexpr double kLostSeconds = 1.0;    // from a closed connection to "lost" while the process lives
constexpr double kHoldSeconds = 0.25;   // an error stop waits this long for a signal death to tell

volatile sig_atomic_t stop_signal = 0;
void on_stop(int sig) { stop_signal = sig; }

// A child's exit wakes the wait below through this pipe: its socket closes a moment before it can
// be reaped, and with nothing else to wait on the launcher slept out the rest of its 50 ms poll
// after every run.
int child_pipe[2] = {-1, -1};
void on_child(int) {
    const int saved = errno;
    const char b = 0;
    if (child_pipe[1] >= 0 && write(child_pipe[1], &b, 1) < 0) {
    }
    errno = saved;
}

double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

struct Proc {
    pid_t pid = -1;
    bool remote = false;
    std::string host;
    int keep_fd = -1;  // a remote process's ssh standard input: it ends when this closes
    bool running = false;
    int status = 0;
    int fd = -1;  // its launcher connection
    int port = -1;
    bool registered = false;
    bool said_goodbye = false;  // sent its rank at the end
    bool done = false;          // completed the end handshake
    double lost_at = 0;         // when its connection closed before the end handshake
    std::vector<unsigned char> in;
};

struct Pending {
    int fd;
    double since;
    std::vector<unsigned char> in;
};

bool resolve(const std::string& h, in_addr& out) {
    if (inet_pton(AF_INET, h.c_str(), &out) == 1) return true;
    addrinfo hints{}, *res = nullptr;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    for (int attempt = 0; attempt < 5; ++attempt) {
        int rc = getaddrinfo(h.c_str(), nullptr, &hints, &res);
        if (rc == 0) {
            out = ((sockaddr_in*)res->ai_addr)->sin_addr;
            freeaddrinfo(res);
            return true;
        }
        if (rc != EAI_AGAIN) return false;
        usleep(200000);
    }
    return false;
}

// An address of one of this host's interfaces (not loopback).
bool own_interface(const in_addr& a) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool mine = false;
    for (ifaddrs* i = list; i && !mine; i = i->ifa_next)
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET)
            mine = ((sockaddr_in*)i->ifa_addr)->sin_addr.s_addr == a.s_addr;
    freeifaddrs(list);
    return mine;
}

bool is_local(const std::string& h) {
    if (h == "localhost" || h.rfind("127.", 0) == 0) return true;
    char me[256] = "";
    gethostname(me, sizeof me - 1);
    if (h == me) return true;
    in_addr a{};
    return inet_pton(AF_INET, h.c_str(), &a) == 1 ? own_interface(a) : (resolve(h, a) && own_interface(a));
}

// The address of this host on the way to `remote`, as the other hosts reach it.
std::string address_towards(const std::string& remote) {
    in_addr r{};
    if (!resolve(remote, r)) return "";
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return "";
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr = r;
    a.sin_port = htons(9);
    std::string out;
    if (connect(fd, (sockaddr*)&a, sizeof a) == 0) {
        sockaddr_in l{};
        socklen_t len = sizeof l;
        char text[INET_ADDRSTRLEN] = "";
        if (getsockname(fd, (sockaddr*)&l, &len) == 0 && inet_ntop(AF_INET, &l.sin_addr, text, sizeof text)) out = text;
    }
    close(fd);
    return out;
}

bool env_name(const std::string& n) {
    if (n.empty() || !(std::isalpha(static_cast<unsigned char>(n[0])) || n[0] == '_')) return false;
    for (char c : n)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
}

std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

bool send_all(int fd, const void* buf, size_t n) {
    const char* p = static_cast<const char*>(buf);
    while (n > 0) {
        ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w, n -= size_t(w);
    }
    return true;
}

void set_nonblock(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// The command a process on another host runs under its login shell: into the working folder
// (or /), the scratch folder made, the run's exported variables set, the secret read from the
// first line of standard input, and the program started beside a watchdog that kills it when
// the rest of standard input ends: the launcher holds it open for the process's whole life, so
// the process goes when the launcher or the ssh connection goes.
std::string remote_command(const std::vector<std::string>& args, long blas_threads) {
    char cwd[4096] = "/";
    if (!getcwd(cwd, sizeof cwd)) std::strcpy(cwd, "/");
    std::string cmd = "cd " + shell_quote(cwd) + " 2>/dev/null || cd /; ";
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "-scr") {
            cmd += "mkdir -p " + shell_quote(args[i + 1]) + "; ";
            break;
        }
    std::string names;
    if (const char* ex = std::getenv("PXJ_EXPORT")) {
        std::string all = std::string(ex) + " ", w;
        for (char c : all) {
            if (c != ' ' && c != '\t' && c != ',') {
                w += c;
                continue;
            }
            if (env_name(w) && w != "PXJ_SECRET")
                if (const char* v = std::getenv(w.c_str())) cmd += w + "=" + shell_quote(v) + "; ", names += " " + w;
            w.clear();
        }
    }
    bool user_set = false;
    for (const char* name : {"OPENBLAS_NUM_THREADS", "GOTO_NUM_THREADS", "OMP_NUM_THREADS"})
        if (const char* v = std::getenv(name); v && *v) {
            user_set = true;
            cmd += std::string(name) + "=" + shell_quote(v) + "; ", names += " " + std::string(name);
        }
    if (!user_set)
        cmd += "OPENBLAS_NUM_THREADS=" + std::to_string(blas_threads) + "; ", names += " OPENBLAS_NUM_THREADS";
    if (!names.empty()) cmd += "export" + names + "; ";
    cmd += "exec 3<&0; read -r PXJ_SECRET || exit 1; export PXJ_SECRET; ";
    for (auto& x : args) cmd += shell_quote(x) + " ";
    cmd += "</dev/null & pid=$!; unset PXJ_SECRET; ";
    cmd += "(while read -r _; do :; done; kill -KILL $pid 2>/dev/null) <&3 & w=$!; exec 3<&-; ";
    cmd += "wait $pid; st=$?; kill $w 2>/dev/null; exit $st";
    return cmd;
}

int usage() {
    std::fprintf(stderr, "usage: pxjkick NPROC PROGRAM [ARGS...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    char* end = nullptr;
    long np = std::strtol(argv[1], &end, 10);
    if (*end || np < 1 || np > 512) {
        std::fprintf(stderr, "pxjkick: NPROC must be a number from 1 to 512\n");
        return 2;
    }
    const std::string program = argv[2];
    std::vector<std::string> user_args(argv + 3, argv + argc);

    double timeout = 0;
    if (const char* t = std::getenv("PXJKICK_TIMEOUT")) timeout = std::atof(t);

    // Hosts, one per node.
    std::vector<std::string> hosts;
    if (const char* h = std::getenv("PXJ_HOSTS")) {
        std::string all = h, w;
        for (char c : all + " ") {
            if (c == ' ' || c == '\t' || c == ',') {
                if (!w.empty()) hosts.push_back(w), w.clear();
            } else {
                w += c;
            }
        }
    }
    bool local_run = true;
    std::vector<std::string> node_host(static_cast<size_t>(np));
    for (long k = 0; k < np; ++k) {
        node_host[size_t(k)] = hosts.empty() ? "127.0.0.1" : hosts[size_t(k) % hosts.size()];
        if (!is_local(node_host[size_t(k)])) local_run = false;
    }
    // Nodes on this host: loopback when the whole run is here, else the address the others reach
    // this host by: the one PXJ_HOSTS gives for it, or the one on the way to the first other host
    // (the host's own name may stand for a loopback address in its own host table).
    char this_host[256] = "";
    gethostname(this_host, sizeof this_host - 1);
    if (!local_run) {
        std::string own;
        for (auto& h : hosts) {
            in_addr a{};
            if (own.empty() && h.rfind("127.", 0) != 0 && h != "localhost" && resolve(h, a) && own_interface(a))
                own = h;
        }
        for (auto& h : node_host)
            if (own.empty() && !is_local(h)) own = address_towards(h);
        if (own.empty()) own = this_host;
        std::snprintf(this_host, sizeof this_host, "%s", own.c_str());
    }
    for (auto& h : node_host)
        if (is_local(h)) h = local_run ? "127.0.0.1" : this_host;

    // One BLAS thread per compute process. The program's time goes to integral and Fock-build
    // loops that run on one thread; the matrix products between them are too short for a pool of
    // threads to pay for the cores it keeps spinning (a one-process RHF of 190 functions used 7.9 s
    // of CPU for 8.3 s of wall time with eight BLAS threads, 3.6 s for 6.3 s with one).
    const long blas_threads = 1;

    // Per-run secret, handed over through the environment only.
    unsigned char secret[kSecretBytes];
    {
        int rfd = open("/dev/urandom", O_RDONLY);
        if (rfd < 0 || read(rfd, secret, sizeof secret) != ssize_t(sizeof secret)) {
            std::fprintf(stderr, "pxjkick: cannot read /dev/urandom\n");
            return kExitFailed;
        }
        close(rfd);
    }
    char secret_hex[2 * kSecretBytes + 1];
    for (int i = 0; i < kSecretBytes; ++i) std::snprintf(secret_hex + 2 * i, 3, "%02x", secret[i]);

    // Listening socket: loopback only when every node is this host.
    int lfd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(local_run ? INADDR_LOOPBACK : INADDR_ANY);
    // Between hosts: on the address given to the processes, not on every interface.
    if (!local_run) {
        in_addr own{};
        if (resolve(this_host, own) && own_interface(own)) a.sin_addr = own;
    }
    if (lfd < 0 || bind(lfd, (sockaddr*)&a, sizeof a) < 0 || listen(lfd, 128) < 0) {
        std::fprintf(stderr, "pxjkick: cannot listen: %s\n", std::strerror(errno));
        return kExitFailed;
    }
    socklen_t alen = sizeof a;
    getsockname(lfd, (sockaddr*)&a, &alen);
    const int port = ntohs(a.sin_port);
    set_nonblock(lfd);
    const std::string my_host = local_run ? "127.0.0.1" : this_host;

    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    if (pipe2(child_pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        struct sigaction sc {};
        sc.sa_handler = on_child;
        sigemptyset(&sc.sa_mask);
        sc.sa_flags = SA_RESTART | SA_NOCLDSTOP;
        sigaction(SIGCHLD, &sc, nullptr);
    } else {
        child_pipe[0] = child_pipe[1] = -1;
    }

    const int n = int(2 * np);
    std::vector<Proc> procs(static_cast<size_t>(n));
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t launcher = getpid();
    bool start_failed = false;
    for (int r = 0; r < n; ++r) {
        const int node = int(r % np);
        std::vector<std::string> args;
        args.push_back(program);
        for (auto& u : user_args) args.push_back(u);
        args.push_back("-pxj");
        args.push_back(my_host);
        args.push_back(std::to_string(port));
        args.push_back(std::to_string(node));
        args.push_back(std::to_string(r));
        args.push_back(std::to_string(np));
        args.push_back(std::to_string(np));
        for (long k = 0; k < np; ++k) args.push_back(node_host[size_t(k)]);
        const bool remote = !is_local(node_host[size_t(node)]);
        int secret_pipe[2] = {-1, -1};
        if (remote && pipe2(secret_pipe, O_CLOEXEC) < 0) {
            std::fprintf(stderr, "pxjkick: pipe failed\n");
            return kExitFailed;
        }
        pid_t pid = fork();
        if (pid < 0) {
            std::fprintf(stderr, "pxjkick: fork failed: %s\n", std::strerror(errno));
            start_failed = true;
            break;
        }
        if (pid == 0) {
            // A process never outlives its launcher.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != launcher) _exit(kExitFailed);
            close(lfd);
            for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
            signal(SIGPIPE, SIG_DFL);
            std::vector<char*> av;
            if (remote) {
                dup2(secret_pipe[0], 0);
                close(secret_pipe[0]);
                close(secret_pipe[1]);
                static std::vector<std::string> ssh;
                ssh = {"ssh",
                       "-o",
                       "BatchMode=yes",
                       "-o",
                       "ConnectTimeout=10",
                       "-o",
                       "ServerAliveInterval=2",
                       "-o",
                       "ServerAliveCountMax=3"};
                if (const char* cfg = std::getenv("PXJ_SSH_CONFIG"); cfg && *cfg) {
                    ssh.push_back("-F");
                    ssh.push_back(cfg);
                }
                ssh.push_back(node_host[size_t(node)]);
                ssh.push_back(remote_command(args, blas_threads));
                for (auto& x : ssh) av.push_back(x.data());
            } else {
                setenv("PXJ_SECRET", secret_hex, 1);
                // A threaded BLAS reads its thread count when it loads, before the program can set
                // it, and would otherwise start a pool of one thread per core in every process. A
                // count the user set is kept.
                bool user_set = false;
                for (const char* name : {"OPENBLAS_NUM_THREADS", "GOTO_NUM_THREADS", "OMP_NUM_THREADS"})
                    if (const char* v = std::getenv(name); v && *v) user_set = true;
                if (!user_set) setenv("OPENBLAS_NUM_THREADS", std::to_string(blas_threads).c_str(), 1);
                for (auto& x : args) av.push_back(x.data());
            }
            av.push_back(nullptr);
            execvp(av[0], av.data());
            std::fprintf(stderr, "pxjkick: cannot start %s: %s\n", av[0], std::strerror(errno));
            _exit(kExitFailed);
        }
        if (remote) {
            close(secret_pipe[0]);
            std::string line = std::string(secret_hex) + "\n";
            if (write(secret_pipe[1], line.data(), line.size()) < 0) {
            }
            procs[size_t(r)].keep_fd = secret_pipe[1];
        }
        procs[size_t(r)].pid = pid;
        procs[size_t(r)].running = true;
        procs[size_t(r)].remote = remote;
        procs[size_t(r)].host = node_host[size_t(node)];
    }

    std::vector<Pending> pending;
    int registered = 0;
    bool table_sent = false;
    bool failed = start_failed;
    int stopped_by = 0;
    bool urgent_sent = false;
    double urgent_at = now();
    double kill_at = failed ? now() + kGraceSeconds : 0;
    const double start = now();
    double held_at = 0;  // when a process ended on the program's own error stop
    // The first failure is told (line given in full when rank is -2) and ends the run.
    auto fail = [&](const char* why, int rank) {
        if (!failed) {
            if (rank == -2)
                std::fprintf(stderr, "pxjkick: %s\n", why);
            else if (rank >= 0)
                std::fprintf(stderr, "pxjkick: %s (process %i); ending the run.\n", why, rank);
            else
                std::fprintf(stderr, "pxjkick: %s; ending the run.\n", why);
            failed = true;
            urgent_at = now() + kNoticeSeconds;
            kill_at = urgent_at + kGraceSeconds;
        }
    };
    // Urgent byte 0 asks every process to end at once. It waits a moment, so that processes
    // failing on their own at the same step still print their messages.
    auto send_urgent = [&] {
        urgent_sent = true;
        for (auto& p : procs)
            if (p.fd >= 0 && p.running) {
                unsigned char z = 0;
                send(p.fd, &z, 1, MSG_OOB | MSG_NOSIGNAL | MSG_DONTWAIT);
            }
    };

    // End handshake: rank in, one byte out, the same byte back.
    auto service = [&](int r) {
        Proc& p = procs[size_t(r)];
        while (p.fd >= 0) {
            unsigned char buf[16];
            ssize_t got = recv(p.fd, buf, sizeof buf, 0);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && errno == EAGAIN) return;
            if (got <= 0) {
                close(p.fd);
                p.fd = -1;
                // How it ended is told by its exit status, when it comes soon.
                if (!p.done && p.lost_at == 0) p.lost_at = now();
                return;
            }
            p.in.insert(p.in.end(), buf, buf + got);
            if (!p.said_goodbye && p.in.size() >= 4) {
                int32_t rank;
                std::memcpy(&rank, p.in.data(), 4);
                p.in.erase(p.in.begin(), p.in.begin() + 4);
                if (rank != r || !table_sent) {
                    fail("a process sent a wrong end handshake", r);
                    return;
                }
                p.said_goodbye = true;
                unsigned char b = 1;
                send_all(p.fd, &b, 1);
            }
            if (p.said_goodbye && !p.done && !p.in.empty()) p.done = true;
        }
    };

    for (;;) {
        // Reap children. A process killed by a signal is the cause when its peers then stop on the
        // error they see: of the statuses reaped together, the signal deaths are judged first
        // (the kernel hands the exits over in no particular order).
        int st;
        pid_t w;
        std::vector<std::pair<pid_t, int>> reaped;
        while ((w = waitpid(-1, &st, WNOHANG)) > 0) reaped.emplace_back(w, st);
        std::stable_partition(reaped.begin(), reaped.end(),
                              [](const std::pair<pid_t, int>& e) { return WIFSIGNALED(e.second); });
        for (const auto& [wpid, wst] : reaped) {
            w = wpid, st = wst;
            for (int r = 0; r < n; ++r) {
                Proc& p = procs[size_t(r)];
                if (p.pid != w) continue;
                p.running = false;
                p.status = st;
                if (p.keep_fd >= 0) close(p.keep_fd), p.keep_fd = -1;
                service(r);  // its last bytes may still wait in the socket
                bool ok = WIFEXITED(st) && WEXITSTATUS(st) == 0 && p.done;
                if (!ok && !failed) {
                    if (p.remote && !p.registered && WIFEXITED(st) && WEXITSTATUS(st) == 255) {
                        char msg[400];
                        std::snprintf(msg, sizeof msg, "could not start a process on host %s through ssh",
                                      p.host.c_str());
                        fail(msg, r);
                    } else if (WIFSIGNALED(st)) {
                        char msg[96];
                        std::snprintf(msg, sizeof msg, "a process was killed by signal %d", WTERMSIG(st));
                        fail(msg, r);
                    } else if (WIFEXITED(st) && WEXITSTATUS(st) == 0) {
                        fail("a process ended without the end handshake", r);
                    } else if (WIFEXITED(st) && WEXITSTATUS(st) == (kExitFailed & 0xff)) {
                        // The program's own error stop: its message is in the printed output. It is
                        // told a moment late: when a peer is killed by a signal the others stop on
                        // the error they then see, and the kernel can hand over one of their exits
                        // before the killed process's own.
                        if (held_at == 0) held_at = now();
                    } else {
                        fail("a process failed", r);
                    }
                }
            }
        }
        bool any_running = false;
        for (auto& p : procs) any_running |= p.running;
        if (held_at > 0 && !failed && (!any_running || now() - held_at >= kHoldSeconds))
            fail("korvid stopped on an error; the reason is at the end of the output.", -2);
        if (!any_running) break;
        if (stop_signal && !failed) {
            // Every process gets the signal (one on another host the urgent byte, or its ssh the
            // signal), so the run stops within seconds; SIGKILL follows for any that linger.
            const int sig = stop_signal;
            const char* name = sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP";
            std::fprintf(stderr, "pxjkick: the run was stopped by signal %d (%s).\n", sig, name);
            stopped_by = sig;
            failed = true;
            for (auto& p : procs)
                if (p.running) kill(p.pid, sig);
            send_urgent();
            kill_at = now() + kGraceSeconds;
        }
        for (int r = 0; r < n && !failed; ++r) {
            const Proc& p = procs[size_t(r)];
            if (p.running && p.lost_at > 0 && now() - p.lost_at > kLostSeconds) fail("a process lost its connection", r);
        }
        if (timeout > 0 && !failed && now() - start > timeout) fail("the run exceeded its time limit", -1);
        if (failed && !urgent_sent && now() >= urgent_at) send_urgent();
        if (failed && now() >= kill_at) {
            for (auto& p : procs)
                if (p.running) kill(p.pid, SIGKILL);
        }

        std::vector<pollfd> fds;
        fds.push_back({lfd, POLLIN, 0});
        if (child_pipe[0] >= 0) fds.push_back({child_pipe[0], POLLIN, 0});
        for (auto& q : pending) fds.push_back({q.fd, POLLIN, 0});
        for (auto& p : procs)
            if (p.fd >= 0) fds.push_back({p.fd, POLLIN, 0});
        int rc = poll(fds.data(), fds.size(), 50);
        if (rc < 0 && errno != EINTR) break;
        if (child_pipe[0] >= 0) {
            char drain[64];
            while (read(child_pipe[0], drain, sizeof drain) > 0) {
            }
        }

        // New connections wait in `pending` until they have shown the secret, rank and port.
        for (;;) {
            int fd = accept(lfd, nullptr, nullptr);
            if (fd < 0) break;
            set_nonblock(fd);
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            sockaddr_in peer{};
            socklen_t plen = sizeof peer;
            getpeername(fd, (sockaddr*)&peer, &plen);
            if (local_run && (ntohl(peer.sin_addr.s_addr) >> 24) != 127) {
                std::fprintf(stderr, "pxjkick: refused a connection from outside this host.\n");
                close(fd);
                continue;
            }
            pending.push_back({fd, now(), {}});
        }
        for (size_t i = 0; i < pending.size();) {
            Pending& q = pending[i];
            unsigned char buf[64];
            ssize_t got = recv(q.fd, buf, sizeof buf, 0);
            bool drop = false;
            const char* why = nullptr;
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) drop = true, why = "closed early";
            if (got > 0) q.in.insert(q.in.end(), buf, buf + got);
            if (!drop && q.in.size() >= size_t(kSecretBytes)) {
                if (std::memcmp(q.in.data(), secret, kSecretBytes) != 0) drop = true, why = "without the run secret";
            }
            if (!drop && q.in.size() > size_t(kSecretBytes + 8)) drop = true, why = "with a malformed greeting";
            if (!drop && now() - q.since > 10.0) drop = true, why = "that stayed silent";
            if (drop) {
                std::fprintf(stderr, "pxjkick: refused a connection %s.\n", why);
                close(q.fd);
                pending.erase(pending.begin() + long(i));
                continue;
            }
            if (q.in.size() == size_t(kSecretBytes + 8)) {
                int32_t v[2];
                std::memcpy(v, q.in.data() + kSecretBytes, 8);
                if (v[0] < 0 || v[0] >= n || procs[size_t(v[0])].registered || v[1] <= 0 || v[1] > 65535) {
                    std::fprintf(stderr, "pxjkick: refused a connection with a bad rank or port.\n");
                    close(q.fd);
                } else {
                    Proc& p = procs[size_t(v[0])];
                    p.fd = q.fd, p.port = v[1], p.registered = true;
                    ++registered;
                }
                pending.erase(pending.begin() + long(i));
                continue;
            }
            ++i;
        }
        if (!table_sent && registered == n && !failed) {
            std::vector<int32_t> table(static_cast<size_t>(n));
            for (int r = 0; r < n; ++r) table[size_t(r)] = procs[size_t(r)].port;
            for (auto& p : procs) {
                int fl = fcntl(p.fd, F_GETFL);
                fcntl(p.fd, F_SETFL, fl & ~O_NONBLOCK);
                if (!send_all(p.fd, table.data(), table.size() * 4)) fail("a process went away during start-up", -1);
                fcntl(p.fd, F_SETFL, fl);
            }
            table_sent = true;
        }
        for (int r = 0; r < n; ++r) service(r);
    }
    for (auto& q : pending) close(q.fd);
    for (auto& p : procs) {
        if (p.fd >= 0) close(p.fd);
        if (p.keep_fd >= 0) close(p.keep_fd);
    }
    close(lfd);
    if (stopped_by) return 128 + stopped_by;
    if (failed) return kExitFailed;
    for (auto& p : procs)
        if (!(WIFEXITED(p.status) && WEXITSTATUS(p.status) == 0 && p.done)) return kExitFailed;
    return 0;
}
