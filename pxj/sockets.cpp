// TCP sockets, whole-message transfers, the process identity and the fatal end.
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
#include <sys/socket.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pxj/layer.h"

namespace korvid::pxjl {

// Carries the run's TCP traffic and its fatal end on top of one process-wide State, which is built
// on first use and returned here. Sockets are opened by soc_listen and the soc_connect pair, an
// introduction then tells the accepting side which rank is at the other end, and from there
// comm_send and comm_recv turn a rank in a communicator into a world socket and pass through xsend
// and xrecv to send_all and recv_all. Failures that cannot be handed back print a message and end
// in fatal_error, which calls free_smp_arrays and leaves with _exit.
State& S() {
    static State s;
    return s;
}
// World ranks 0 to np-1 compute and np to 2*np-1 serve data: with np = 4, rank 3 gives false and
// rank 4 true. Before start-up has set started the answer is false, because me and np mean nothing
// yet.
bool is_server() { return S().started && S().me >= S().np; }
// The world communicator must stay the first entry of comms. PXJ_Init pushes it, and front() on an
// empty list is undefined, so this cannot be called earlier.
PXJ_Comm& world() { return *S().comms.front(); }
// A miss does not return: die ends the process, which is why no value follows it.
PXJ_Comm& comm_find(int id) {
    for (auto& c : S().comms)
        if (c->id == id) return *c;
    die("Unable to find communicator associated with id %i.", id);
}
PXJ_Comm& scope_comm() { return comm_find(S().scope); }

namespace {
// Small formatter usable inside signal handlers (no locale, no allocation).
struct SafeText {
    // Holds at most 511 characters; longer text is cut without notice. No terminating zero is
    // stored, so readers must use n as the length.
    char buf[512];
    size_t n = 0;
    void add(const char* s) {
        while (*s && n + 1 < sizeof buf) buf[n++] = *s++;
    }
    // Digits come out lowest first and are copied back in reverse: -42 is built as '2', '4', '-'
    // and lands in buf as "-42".
    void add(long v) {
        char t[24];
        int k = 0;
        bool neg = v < 0;
        // Negating in unsigned arithmetic keeps the most negative long defined, where -v would
        // overflow.
        unsigned long u = neg ? 0UL - (unsigned long)v : (unsigned long)v;
        // The do loop runs once even for zero, so 0 prints as "0" and not as nothing.
        do t[k++] = char('0' + u % 10), u /= 10;
        while (u);
        if (neg) t[k++] = '-';
        while (k && n + 1 < sizeof buf) buf[n++] = t[--k];
    }
    // Gives the world rank alone in world scope or before start-up, else the rank in the current
    // scope with the world rank in brackets, as in " PXJ Process 1 (5)".
    void identity() {
        const State& s = S();
        add(" PXJ Process ");
        if (!s.started || s.comms.empty() || s.scope == 0) {
            add(long(s.me));
        } else {
            int me = s.me;
            // Searches the list itself instead of calling comm_find: that one dies on a miss, and
            // die asks for this text again. Without a match the world rank stands in.
            for (auto& c : s.comms)
                if (c->id == s.scope) me = c->me;
            add(long(me));
            add(" (");
            add(long(s.me));
            add(")");
        }
    }
    // Uses write because stdio is not allowed in a signal handler. Short writes go on from where
    // they stopped; an error other than EINTR ends the output, since there is nowhere left to
    // report it.
    void out(int fd) {
        size_t off = 0;
        while (off < n) {
            ssize_t w = write(fd, buf + off, n - off);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            off += size_t(w);
        }
    }
};
// Set by the handlers just before fatal_error and never cleared, as that call does not return. It
// tells fatal_error that it may have interrupted code in the middle of a stdio call.
volatile sig_atomic_t in_handler = 0;

void on_signal(int sig) {
    in_handler = 1;
    fatal_error(sig);
}
// The launcher signals through one out-of-band byte: 1 lets the process run on, any other value
// ends it. When nothing could be read, got is not 1 and the signal is ignored.
void on_urgent(int) {
    int fd = S().launcher_sock;
    if (fd < 0) return;
    // The interrupted code may be about to test errno, so recv must not leave its own value there.
    int saved = errno;
    unsigned char b = 1;
    ssize_t got = recv(fd, &b, 1, MSG_OOB | MSG_DONTWAIT);
    errno = saved;
    if (got == 1 && b != 1) {
        in_handler = 1;
        fatal_error(SIGURG);
    }
}
}  // namespace

// Builds the whole line in one buffer and writes it straight to descriptor 1, past the stdout
// buffer; text still held in stdout can therefore appear after it.
void safe_id_line(const char* text, long value, const char* tail) {
    SafeText t;
    t.identity();
    t.add(text);
    t.add(value);
    t.add(tail);
    t.out(1);
}

std::string id_text() {
    SafeText t;
    t.identity();
    return std::string(t.buf, t.n);
}

// Last stop for signals, die and failed transfers; it does not return. The code picks the message
// and also becomes the exit status.
void fatal_error(int code) {
    // A second stop request must not start another fatal end inside this one, and output to a
    // closed pipe should fail with an error instead of raising SIGPIPE.
    signal(SIGURG, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    // Flushing inside a handler could wait forever on a stdio lock held by the very code the
    // signal interrupted.
    if (!in_handler) {
        std::fflush(stdout);
        std::fflush(stderr);
    }
    SafeText t;
    const char* what = nullptr;
    switch (code) {
        case SIGINT:
            what = ": SIGINT trapped.\n";
            break;
        case SIGQUIT:
            what = ": SIGQUIT trapped.\n";
            break;
        case SIGILL:
            what = ": SIGILL trapped.\n";
            break;
        case SIGFPE:
            what = ": trapped a floating point error (SIGFPE).\n";
            break;
        case SIGSEGV:
            what = ": trapped a segmentation fault (SIGSEGV).\n";
            break;
        case SIGPIPE:
            what = ": SIGPIPE trapped.\n";
            break;
        case SIGTERM:
            what = ": trapped a termination signal (SIGTERM).\n";
            break;
        case SIGURG:
            what = ": terminated upon request.\n";
            break;
        case SIGXCPU:
            what = ": process exceeded CPU time limit (SIGXCPU).\n";
            break;
        default:
            break;
    }
    // A listed signal gives " PXJ Process 3: SIGINT trapped."; any other code, such as 911 from
    // die, gives " A fatal error occurred on PXJ Process 3."
    if (what) {
        t.identity();
        t.add(what);
    } else {
        t.add(" A fatal error occurred on");
        t.identity();
        t.add(".\n");
    }
    t.out(1);
    free_smp_arrays(in_handler != 0);
    // Skips exit handlers and static destructors, which could touch state the signal left half
    // changed. The parent sees only the low eight bits of the status: 911 arrives as 143.
    _exit(code);
}

// Text beyond 399 characters is cut by vsnprintf. The message goes out through printf and relies
// on the flush in fatal_error, because _exit would drop it.
void die(const char* fmt, ...) {
    std::fflush(stdout);
    char msg[400];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    std::printf("%s: %s\n", id_text().c_str(), msg);
    fatal_error(911);
}

void install_handlers() {
    const int sigs[] = {SIGTERM, SIGFPE, SIGABRT, SIGSEGV, SIGINT, SIGILL, SIGQUIT, SIGPIPE, SIGXCPU};
    for (int s : sigs) {
        struct sigaction sa {};
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        sigaction(s, &sa, nullptr);
    }
    struct sigaction sa {};
    sa.sa_handler = on_urgent;
    sigemptyset(&sa.sa_mask);
    // on_urgent may return, so interrupted blocking calls should resume. poll is not restarted
    // even with this flag, hence the EINTR checks around it.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGURG, &sa, nullptr);
}

namespace {
bool lookup(const std::string& host, in_addr& out);
}

// Tries the text as a numeric IPv4 address first, which needs no resolver, then takes the first
// IPv4 result. It prints nothing and does not retry, so it suits tests where failure is an
// ordinary answer.
bool lookup_quiet(const std::string& host, in_addr& out) {
    if (inet_pton(AF_INET, host.c_str(), &out) == 1) return true;
    addrinfo hints{}, *res = nullptr;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0) return false;
    out = ((sockaddr_in*)res->ai_addr)->sin_addr;
    freeaddrinfo(res);
    return true;
}

bool is_own_address(const std::string& host) {
    in_addr a{};
    if (!lookup_quiet(host, a)) return false;
    if ((ntohl(a.s_addr) >> 24) == 127) return true;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool mine = false;
    for (ifaddrs* i = list; i && !mine; i = i->ifa_next)
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET)
            mine = ((sockaddr_in*)i->ifa_addr)->sin_addr.s_addr == a.s_addr;
    freeifaddrs(list);
    return mine;
}

// Small messages go out at once instead of waiting to be merged, and F_SETOWN directs SIGURG to
// this process, without which on_urgent would not hear the launcher. The choice of timeouts reads
// local_run, so that must be settled before the first socket is made.
void set_nodelay_owner(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    fcntl(fd, F_SETOWN, getpid());
    // Between hosts a peer can vanish without closing its connection (a host that goes down, a
    // network that drops packets): the kernel then gives up on the connection within about five
    // seconds, idle (keep-alive probes) or with data in flight (the user timeout), and the waiting
    // process ends through its fatal path. A live peer answers both at once, however long it
    // computes without reading. On one host a dead process always closes its sockets, so local
    // runs keep the defaults.
    if (S().started && !S().local_run) {
        setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
        // First probe after 2 idle seconds, then 3 unanswered probes 1 second apart: 2 + 3 * 1 = 5
        // seconds, in step with the 5000 ms user timeout below.
        int idle = 2, interval = 1, count = 3;
        setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
        setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
        setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
        unsigned timeout_ms = 5000;
        setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout_ms, sizeof timeout_ms);
    }
}

// Binds to port 0 so the kernel picks a free one, then reads it back with getsockname and returns
// it through port in host byte order.
int soc_listen(bool loopback_only, int& port, const std::string& host) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) die("Unable to create a socket (errno=%d).", errno);
    set_nodelay_owner(fd);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(loopback_only ? INADDR_LOOPBACK : INADDR_ANY);
    a.sin_port = 0;
    // With other hosts in the run, listen on the address this host is known by to them, not on
    // every interface; a name that is no address of this host leaves every interface.
    bool bound = false;
    in_addr own{};
    // A name that resolves to loopback is passed over here, since other hosts could not reach a
    // listener bound to it.
    if (!loopback_only && !host.empty() && lookup_quiet(host, own) && (ntohl(own.s_addr) >> 24) != 127) {
        sockaddr_in b = a;
        b.sin_addr = own;
        bound = bind(fd, (sockaddr*)&b, sizeof b) == 0;
        if (bound) a = b;
    }
    // Reached with the general address when no own address was found or binding to it failed; only
    // a failure here is fatal.
    if (!bound && bind(fd, (sockaddr*)&a, sizeof a) < 0) die("Unable to bind the listening socket (errno=%d).", errno);
    socklen_t len = sizeof a;
    getsockname(fd, (sockaddr*)&a, &len);
    // Every other process of the run connects here at start-up at about the same moment: with a
    // queue of 5 the kernel dropped the connections beyond it and their senders retried only after
    // TCP's one-second timeout, a second added to every run of more than six processes.
    if (listen(fd, 128) < 0) die("Unable to listen (errno=%d).", errno);
    port = ntohs(a.sin_port);
    return fd;
}

namespace {
// Host-name lookup with a bounded number of retries on temporary failures.
bool lookup(const std::string& host, in_addr& out) {
    if (inet_pton(AF_INET, host.c_str(), &out) == 1) return true;
    addrinfo hints{}, *res = nullptr;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    // Only EAI_AGAIN is tried again, with 200 ms after each of the five attempts, so about a
    // second of sleep before giving up. Any other resolver error returns at once.
    for (int attempt = 0; attempt < 5; ++attempt) {
        int rc = getaddrinfo(host.c_str(), nullptr, &hints, &res);
        if (rc == 0) {
            out = ((sockaddr_in*)res->ai_addr)->sin_addr;
            freeaddrinfo(res);
            return true;
        }
        if (rc != EAI_AGAIN) {
            std::printf(" Error: Gethostbyname(%s) returned HOST_NOT_FOUND.\n", host.c_str());
            return false;
        }
        std::printf(" Warning: Gethostbyname returned TRY_AGAIN.\n");
        std::fflush(stdout);
        usleep(200000);
    }
    std::printf(" Error: Gethostbyname(%s) returned an unknown error (%s).\n", host.c_str(), id_text().c_str());
    return false;
}
void connect_error(int e) {
    const char* name = nullptr;
    switch (e) {
        case EBADF:
            name = "EBADF";
            break;
        case EFAULT:
            name = "EFAULT";
            break;
        case ENOTSOCK:
            name = "ENOTSOCK";
            break;
        case ECONNREFUSED:
            name = "ECONNREFUSED";
            break;
        case ENETUNREACH:
            name = "ENETUNREACH";
            break;
        case ETIMEDOUT:
            name = "ETIMEDOUT";
            break;
        case EADDRNOTAVAIL:
            name = "EADDRNOTAVAIL";
            break;
    }
    if (name)
        std::printf(" TCP connect error: %s.\n", name);
    else
        std::printf(" TCP connect error: Unknown error message.\n TCP connect error: return value errno=%d\n", e);
}
// With quiet set, a failed lookup or connect gives -1 and the caller decides; otherwise it ends
// the process. lookup still prints its own messages in both modes.
int connect_to(const std::string& host, int port, bool quiet) {
    in_addr addr{};
    if (!lookup(host, addr)) {
        if (quiet) return -1;
        fatal_error(911);
    }
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    set_nodelay_owner(fd);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr = addr;
    a.sin_port = htons(uint16_t(port));
    int rc;
    do rc = connect(fd, (sockaddr*)&a, sizeof a);
    while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        // Saved first because close may overwrite errno.
        int e = errno;
        close(fd);
        if (quiet) return -1;
        connect_error(e);
        char me[256] = "?";
        gethostname(me, sizeof me - 1);
        std::printf(" TCP: Connect failed. %s -> %s:%i.\n", me, host.c_str(), port);
        fatal_error(911);
    }
    return fd;
}
}  // namespace

int soc_connect(const std::string& host, int port) { return connect_to(host, port, false); }
int soc_connect_try(const std::string& host, int port) { return connect_to(host, port, true); }

namespace {
// recv of what is there within kLookNs, else a blocking recv.
ssize_t recv_soon(int fd, char* p, size_t bytes) {
    ssize_t got = recv(fd, p, bytes, MSG_DONTWAIT);
    // Data, an orderly close (0) and real errors all go straight back; only "nothing there yet"
    // continues to the timed look.
    if (got >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return got;
    // Data that is just about to arrive is picked up without going to sleep in the kernel. Once
    // the time is over the blocking recv below takes over, so a long wait does not keep the
    // processor busy.
    const int64_t until = now_ns() + kLookNs;
    while (look_yield(until)) {
        got = recv(fd, p, bytes, MSG_DONTWAIT);
        if (got >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return got;
    }
    return recv(fd, p, bytes, 0);
}
}  // namespace

// True means that all bytes arrived; false means the peer closed or reset the connection, possibly
// partway, leaving buf partly filled. Other errors end the process. Zero bytes succeed without
// touching the socket.
bool recv_all(int fd, void* buf, int64_t bytes) {
    char* p = static_cast<char*>(buf);
    while (bytes > 0) {
        ssize_t got = recv_soon(fd, p, size_t(bytes));
        if (got > 0) {
            p += got, bytes -= got;
            continue;
        }
        if (got == 0) return false;
        if (errno == EINTR) continue;
        if (errno == ECONNRESET) return false;
        const char* name = errno == EBADF      ? "EBADF"
                           : errno == EAGAIN   ? "EAGAIN"
                           : errno == EFAULT   ? "EFAULT"
                           : errno == ENOTSOCK ? "ENOTSOCK"
                           : errno == ENOTCONN ? "ENOTCONN"
                                               : nullptr;
        std::printf("%s: TCP Error in Recv.\n", id_text().c_str());
        if (name)
            std::printf(" TCP recv error: %s.\n", name);
        else
            std::printf(" TCP recv error: Unknown.\n TCP recv error: return value errno=%d\n", errno);
        fatal_error(911);
    }
    return true;
}

bool send_all(int fd, const void* buf, int64_t bytes) {
    const char* p = static_cast<const char*>(buf);
    while (bytes > 0) {
        // MSG_NOSIGNAL turns a closed peer into EPIPE. A SIGPIPE would go to on_signal and end the
        // process before false could reach the caller.
        ssize_t put = send(fd, p, size_t(bytes), MSG_NOSIGNAL);
        if (put > 0) {
            p += put, bytes -= put;
            continue;
        }
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && (errno == EPIPE || errno == ECONNRESET)) return false;
        const char* name = errno == EBADF          ? "EBADF"
                           : errno == EFAULT       ? "EFAULT"
                           : errno == ENOTSOCK     ? "ENOTSOCK"
                           : errno == EHOSTUNREACH ? "EHOSTUNREACH"
                           : errno == EMSGSIZE     ? "EMSGSIZE"
                                                   : nullptr;
        if (name)
            std::printf(" TCP send error: %s.\n", name);
        else
            std::printf(" TCP send error: Unknown.\n TCP send error: return value errno=%d\n", errno);
        fatal_error(911);
    }
    return true;
}

// Moves the message in pieces of at most kPiece bytes; two and a half times kPiece takes three
// rounds. No length is sent along, so the receiver must ask for the same total. A lost peer is
// fatal here, unlike in send_all.
void xsend(int fd, const void* buf, int64_t bytes) {
    const char* p = static_cast<const char*>(buf);
    while (bytes > 0) {
        int64_t n = bytes < kPiece ? bytes : kPiece;
        if (!send_all(fd, p, n)) die("Detected a problem on another PXJ process.");
        p += n, bytes -= n;
    }
}
void xrecv(int fd, void* buf, int64_t bytes) {
    char* p = static_cast<char*>(buf);
    while (bytes > 0) {
        int64_t n = bytes < kPiece ? bytes : kPiece;
        if (!recv_all(fd, p, n)) die("Detected a problem on another PXJ process.");
        p += n, bytes -= n;
    }
}

// A slot of -1 means no connection. PXJ_Init leaves a process's own slot that way, so addressing
// oneself dies here too.
int world_socket(int r) {
    const State& s = S();
    if (r < 0 || r >= int(s.sockets.size()) || s.sockets[r] < 0) die("No connection to PXJ Process %i.", r);
    return s.sockets[r];
}
// Ranks below c.np are translated, higher ones are taken as world ranks already, which is how data
// servers are addressed. With np = 2 and global_pid {4, 6}, peer 1 becomes 6 and peer 9 stays 9.
static int peer_rank(int peer, const PXJ_Comm& c) { return peer < c.np ? c.global_pid[peer] : peer; }
void comm_send(const void* buf, int64_t bytes, int peer, const PXJ_Comm& c) {
    // Runs even when the message is empty; a zero-byte send then puts nothing on the wire and does
    // not look up the socket.
    settle_all();
    if (bytes > 0) xsend(world_socket(peer_rank(peer, c)), buf, bytes);
}
void comm_recv(void* buf, int64_t bytes, int peer, const PXJ_Comm& c) {
    if (bytes > 0) xrecv(world_socket(peer_rank(peer, c)), buf, bytes);
}

// Wants exactly two lowercase hex digits for each byte, so "3f" gives 3 * 16 + 15 = 63 while "3F"
// is refused. On false, out may already be partly written.
bool parse_secret(const char* hex, unsigned char* out) {
    if (!hex || std::strlen(hex) != 2 * kSecretBytes) return false;
    for (int i = 0; i < kSecretBytes; ++i) {
        unsigned v = 0;
        for (int k = 0; k < 2; ++k) {
            char ch = hex[2 * i + k];
            int d = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10 : -1;
            if (d < 0) return false;
            v = v * 16 + unsigned(d);
        }
        out[i] = (unsigned char)v;
    }
    return true;
}

// Layout is the secret followed by the rank as four bytes in this machine's byte order, which
// read_introduction takes apart the same way. Change both together.
void write_introduction(int fd, int rank) {
    unsigned char msg[kSecretBytes + 4];
    std::memcpy(msg, S().secret, kSecretBytes);
    int32_t r = rank;
    std::memcpy(msg + kSecretBytes, &r, 4);
    xsend(fd, msg, sizeof msg);
}

// Returns the rank, -1 for a timeout, wrong secret or negative rank, or -2 when the connection
// ended or failed while reading. The upper limit of the rank is the caller's to check.
int read_introduction(int fd, int timeout_ms) {
    unsigned char msg[kSecretBytes + 4];
    size_t have = 0;
    while (have < sizeof msg) {
        pollfd p{fd, POLLIN, 0};
        int rc = poll(&p, 1, timeout_ms);
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) return -1;
        ssize_t got = recv(fd, msg + have, sizeof msg - have, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return -2;
        have += size_t(got);
    }
    // Collects the differences of all bytes before deciding, so the time taken does not show where
    // the first mismatch lies.
    unsigned char diff = 0;
    for (int i = 0; i < kSecretBytes; ++i) diff |= (unsigned char)(msg[i] ^ S().secret[i]);
    if (diff) return -1;
    int32_t r;
    std::memcpy(&r, msg + kSecretBytes, 4);
    return r < 0 ? -1 : r;
}

// If the peer's address cannot be read or is not IPv4, the answer is false, which makes
// accept_peers refuse it in a local run.
bool peer_is_loopback(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getpeername(fd, (sockaddr*)&a, &len) < 0 || a.sin_family != AF_INET) return false;
    return (ntohl(a.sin_addr.s_addr) >> 24) == 127;
}

}  // namespace korvid::pxjl
