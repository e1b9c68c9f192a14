// Start of a process: the -pxj argument block, the scratch directory, the launcher
// handshake and the socket mesh.
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pxj/layer.h"

namespace korvid::pxjl {

namespace {
// Takes a process from its command line to a connected member of the run. PXJ_Init reads the -pxj
// block into the shared State, works out host names and whether the run is local, takes the secret
// from the environment, then listens, reports its port to the launcher and receives everyone's
// ports. accept_peers collects connections from lower compute ranks before the process connects to
// higher ranks itself. Compute ranks then go on to a first sync, while data servers enter
// server_loop.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t a = 0;
    for (;;) {
        size_t b = s.find(sep, a);
        out.push_back(s.substr(a, b - a));
        if (b == std::string::npos) return out;
        a = b + 1;
    }
}
// Accepts only a string that is a number to its very end: "12" passes, "12x" and "" fail. v is
// left alone on failure.
bool to_int(const std::string& s, int& v) {
    if (s.empty()) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it, so an old value would look like a
    // failure.
    errno = 0;
    long x = std::strtol(s.c_str(), &end, 10);
    if (*end || errno || x < -2147483647L || x > 2147483647L) return false;
    v = int(x);
    return true;
}
void do_chdir(const char* path) {
    if (chdir(path) == 0) return;
    const char* e = errno == EFAULT         ? "errno=EFAULT"
                    : errno == EACCES       ? "errno=EACCES"
                    : errno == ENOTDIR      ? "errno=ENOTDIR"
                    : errno == ENAMETOOLONG ? "errno=ENAMETOOLONG"
                                            : "errno=unknown";
    std::printf("Error: chdir(%s) failed (%s).\n", path, e);
    fatal_error(911);
}
bool is_local_name(const std::string& h) {
    if (h == "localhost" || h.rfind("127.", 0) == 0) return true;
    char me[256] = "";
    gethostname(me, sizeof me - 1);
    return h == me || is_own_address(h);
}
}  // namespace

// Splits for example "n1:cpus=2:netext=-a,-b" into host n1, 2 cpus and the suffixes -a and -b. A
// bad value returns false, but an unknown option ends the process here. k serves only the
// messages.
bool parse_node_arg(const std::string& arg_in, int k, Node& out) {
    std::string arg = arg_in.substr(0, 256);
    out = Node{};
    size_t colon = arg.find(':');
    out.host = arg.substr(0, colon);
    if (out.host.empty()) return false;
    if (colon == std::string::npos) return true;
    // Options: name=value, separated by ':'.
    std::vector<std::string> opts = split(arg.substr(colon + 1), ':');
    for (const std::string& opt : opts) {
        // Doubled or trailing colons produce empty options, which are harmless.
        if (opt.empty()) continue;
        size_t eq = opt.find('=');
        std::string name = opt.substr(0, eq);
        std::string value = eq == std::string::npos ? std::string() : opt.substr(eq + 1);
        if (name == "cpus") {
            int n = 0;
            if (!to_int(value, n)) {
                std::fprintf(stderr, " Parse error: Unable to read the number of cpus for node argument %i.\n", k);
                return false;
            }
            if (n <= 0) {
                std::fprintf(stderr, " Parse Error: Invalid value for cpus=%i in node argument %i.\n", n, k);
                return false;
            }
            out.cpus = n;
        } else if (name == "netext") {
            if (!value.empty())
                for (const std::string& e : split(value, ','))
                    if (out.netext.size() < 16) out.netext.push_back(e);
        } else {
            std::printf(" ERROR: unrecognized option found after hostname, :%s,\n", name.c_str());
            std::printf(" but the only valid options are :cpus and :netext.\n");
            std::fflush(stdout);
            _exit(911);
        }
    }
    return true;
}

namespace {
void invalid_arguments() {
    std::printf(" PXJ: Invalid command-line arguments!\n Are you using the pxjkick program??\n");
    fatal_error(911);
}
}  // namespace

// Returns when the expected number of peers has introduced itself; refused connections do not
// count. The slot follows from the rank in the introduction, so peers may arrive in any order.
void accept_peers(int expected) {
    State& s = S();
    int got = 0;
    while (got < expected) {
        pollfd p{s.listen_sock, POLLIN, 0};
        int rc = poll(&p, 1, -1);
        if (rc < 0 && errno == EINTR) continue;
        int fd;
        do fd = accept(s.listen_sock, nullptr, nullptr);
        while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            std::printf(" TCP accept error: return value errno=%d\n", errno);
            fatal_error(911);
        }
        if (s.local_run && !peer_is_loopback(fd)) {
            std::printf("%s: Refused a connection from outside this host.\n", id_text().c_str());
            std::fflush(stdout);
            close(fd);
            continue;
        }
        set_nodelay_owner(fd);
        int r = read_introduction(fd, 10000);
        if (r < 0) {
            // Without the run's secret a connection is not one of ours: drop it and go on.
            // (A peer of the run that dies here is the launcher's to notice.)
            std::printf("%s: Refused a connection without the run secret.\n", id_text().c_str());
            std::fflush(stdout);
            close(fd);
            continue;
        }
        // Must come before sockets[r] is read, as the table has just 2*np slots.
        if (r >= 2 * s.np) {
            std::printf("%s: Improper socket introduction ... abort ...\n", id_text().c_str());
            fatal_error(911);
        }
        // A slot other than -1 is already taken; overwriting it would lose the first peer's
        // connection.
        if (s.sockets[r] != -1) {
            std::printf("%s: Multiple PXJ processes connecting with the same rank.\n", id_text().c_str());
            fatal_error(911);
        }
        // Only lower compute ranks connect to a process.
        if (r >= s.np || r >= s.me) {
            std::printf("%s: Improper socket introduction ... abort ...\n", id_text().c_str());
            fatal_error(911);
        }
        s.sockets[r] = fd;
        ++got;
    }
}

}  // namespace korvid::pxjl

namespace korvid {
using namespace pxjl;

void PXJ_Init(int argc, char** argv) {
    State& s = S();
    // Comes first so that a signal during the rest of start-up already takes the fatal path.
    install_handlers();
    // Keep whole lines on their way out even if a signal ends the process.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int at = -1;
    for (int i = 0; i < argc; ++i)
        if (argv[i] && std::strcmp(argv[i], "-pxj") == 0) {
            at = i;
            break;
        }
    // Six values follow -pxj: launcher host, port, node, rank, nodes and np; the node arguments
    // come after them. With -pxj at index 1, np is argv[7] and the first node argument argv[8].
    if (at < 0 || at == argc - 1 || at + 6 >= argc) invalid_arguments();
    int port = 0, node = 0, rank = 0, nodes = 0, np = 0;
    if (!to_int(argv[at + 2], port) || !to_int(argv[at + 3], node) || !to_int(argv[at + 4], rank) ||
        !to_int(argv[at + 5], nodes) || !to_int(argv[at + 6], np))
        invalid_arguments();
    s.launcher_host = argv[at + 1];
    s.launcher_port = port;
    s.node_id = node;
    s.me = rank;
    s.nodes = nodes;
    s.np = np;
    // Each compute rank has a data server np above it, so ranks run to 2*np-1 and np may use only
    // half of kMaxProcs. The last test makes sure that all node arguments are present before they
    // are read.
    if (np < 1 || np > kMaxProcs / 2 || nodes < 1 || nodes > kMaxNodes || rank < 0 || rank >= 2 * np || port <= 0 ||
        port > 65535 || at + 6 + nodes >= argc)
        invalid_arguments();
    // Set after me and np, because is_server and the identity text trust those once started is
    // true.
    s.started = true;
    auto w = std::make_unique<PXJ_Comm>();
    w->id = 0, w->nn = nodes, w->np = np, w->my = node, w->me = rank;
    s.comms.push_back(std::move(w));

    for (int k = 0; k < nodes; ++k) {
        Node n;
        if (!parse_node_arg(argv[at + 7 + k], k, n)) {
            std::fprintf(stderr, "%s: Error while parsing node arguments.\n", id_text().c_str());
            fatal_error(911);
        }
        s.node_args.push_back(n);
    }
    const char* scr = nullptr;
    for (int i = 0; i < argc; ++i)
        if (argv[i] && std::strcmp(argv[i], "-scr") == 0) {
            if (i + 1 < argc) scr = argv[i + 1];
            break;
        }
    // The command line wins over the environment. A -scr with nothing after it also falls back to
    // PXJ_SCRATCH.
    if (!scr) scr = std::getenv("PXJ_SCRATCH");
    if (scr) do_chdir(scr);

    // Process records: one process per node.
    s.proc_host.assign(2 * np, "");
    int first = 0;
    // One host that is not local makes the whole run non-local. Decide this before any socket
    // exists: the listening address, the timeouts and the loopback check in accept_peers depend on
    // it.
    s.local_run = true;
    for (int k = 0; k < nodes; ++k) {
        const Node& n = s.node_args[k];
        if (n.cpus > 1 && rank == 0) {
            std::printf(
                "Error: detected :cpus in the pxj argument list, however, PXJ was not compiled using "
                "-DUSE_SYSV.  The program is\n");
            std::printf("confused.  Either recompile PXJ using shared-memory or generate a proper argument list.\n");
            fatal_error(911);
        }
        // Fills the compute slot and the matching server slot together: with np = 2, index 1 sets
        // slots 1 and 3. Suffixes from netext are used in turn and start over when they run out.
        for (int j = 0; j < n.cpus && first + j < np; ++j) {
            std::string h = n.host;
            if (!n.netext.empty()) h += n.netext[size_t(j) % n.netext.size()];
            s.proc_host[first + j] = h;
            s.proc_host[first + j + np] = h;
        }
        first += n.cpus;
        if (!is_local_name(n.host)) s.local_run = false;
    }
    if (nodes != np) invalid_arguments();
    const char* secret = std::getenv("PXJ_SECRET");
    // The bytes are copied into State first, as the environment's text is overwritten and removed
    // right after.
    if (!parse_secret(secret, s.secret)) {
        std::printf("%s: No run secret in the environment; processes must be started by pxjkick.\n", id_text().c_str());
        fatal_error(911);
    }
    // Blanked where it lies too: the environment a process started with stays readable in /proc.
    if (char* v = std::getenv("PXJ_SECRET")) std::memset(v, 'x', std::strlen(v));
    unsetenv("PXJ_SECRET");

    // The -1 marks must be in place before accept_peers, which takes them as free slots.
    s.sockets.assign(2 * np, -1);
    s.ports.assign(2 * np, -1);
    int my_port = 0;
    // Listening starts before the port is reported, so a peer that gets the table can connect at
    // once, even if this process has not reached accept yet.
    s.listen_sock = soc_listen(s.local_run, my_port, s.proc_host[rank]);

    s.launcher_sock = soc_connect(s.launcher_host, s.launcher_port);
    {
        // Sends the secret, then rank and port as two 32-bit values in native byte order. The
        // answer is one port for each of the 2*np ranks, and xrecv waits until it is complete.
        unsigned char hello[kSecretBytes + 8];
        std::memcpy(hello, s.secret, kSecretBytes);
        int32_t v[2] = {rank, my_port};
        std::memcpy(hello + kSecretBytes, v, 8);
        xsend(s.launcher_sock, hello, sizeof hello);
        std::vector<int32_t> table(2 * np);
        xrecv(s.launcher_sock, table.data(), int64_t(table.size()) * 4);
        for (int i = 0; i < 2 * np; ++i) s.ports[i] = table[i];
    }

    // Each pair connects once, from the lower compute rank. With np = 2, rank 0 accepts none and
    // connects to 1, 2 and 3; rank 1 accepts 0 and connects to 2 and 3; servers 2 and 3 accept two
    // each and are not joined to each other. Rank 0 waits for nobody, so the chain cannot lock up.
    accept_peers(rank < np ? rank : np);
    if (rank < np) {
        for (int j = rank + 1; j < 2 * np; ++j) {
            // The own node's data server listens on loopback in a one-host run, on this host's
            // address when other hosts take part.
            const std::string& host = (j % np) == node && s.local_run ? std::string("127.0.0.1") : s.proc_host[j];
            int fd = soc_connect_try(host, s.ports[j]);
            if (fd < 0) {
                std::fprintf(stderr, "%s: Error creating socket connection to PXJ Process %i.\n", id_text().c_str(), j);
                fatal_error(911);
            }
            // Must be the first bytes on the connection, since the accepting side reads them
            // before it stores the socket.
            write_introduction(fd, rank);
            s.sockets[j] = fd;
        }
    }

    PXJ_Comm& wc = world();
    wc.local_nid.resize(np);
    wc.global_pid.resize(np);
    wc.global_nid.resize(np);
    wc.node_master.resize(nodes);
    wc.global_dsid.resize(nodes);
    // With nodes equal to np, checked above, process and node numbers coincide, so every map is
    // the identity and the server of node i is rank i + np.
    for (int i = 0; i < np; ++i) wc.local_nid[i] = wc.global_pid[i] = wc.global_nid[i] = i;
    for (int i = 0; i < nodes; ++i) wc.node_master[i] = i, wc.global_dsid[i] = i + np;
    wc.local_pid.assign(1, rank);

    // Comes after the mesh and the maps are complete, so that a server starts with all its
    // connections in place.
    if (rank >= np) server_loop();
    comm_sync(3061, wc);
}

}  // namespace korvid
