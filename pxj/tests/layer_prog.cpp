// A program over the layer, started by pxjkick from the run tests. The first argument names
// the case. Compute processes print "FAIL ..." for every broken expectation and "DONE <rank>"
// when a case finished; the run test reads these lines, the messages and the exit status.
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <arpa/inet.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pxj/dlbahead.h"
#include "pxj/getlist.h"
#include "pxj/layer.h"
#include "pxj/pxj.h"
#include "pxj/window.h"

using namespace korvid;

namespace {
int np = 1, me = 0;

void check(bool ok, const char* what) {
    if (!ok) std::printf("FAIL rank %d: %s\n", me, what);
}

// Every value 0 .. n-1 handed out once across the processes.
void check_once(const std::vector<int64_t>& mine, int n, const char* what) {
    std::vector<int32_t> seen(static_cast<size_t>(n), 0);
    for (int64_t v : mine) {
        if (v < 0 || v >= n)
            check(false, what);
        else
            seen[size_t(v)]++;
    }
    pxj_gsumi(0, seen.data(), n);
    for (int k = 0; k < n; ++k) check(seen[size_t(k)] == 1, what);
}

void collectives() {
    int32_t r = me;
    pxj_gsumi(0, &r, 1);
    std::printf("RANKSUM %d %d\n", me, r);
    check(r == np * (np - 1) / 2, "sum of ranks");

    // Two chunks of the sum scratch; integer-valued data sums exactly in any order.
    const int64_t n = 1310721;
    std::vector<double> a(static_cast<size_t>(n)), b(static_cast<size_t>(n));
    for (int64_t k = 0; k < n; ++k) {
        a[size_t(k)] = double(k % 1024) * (me + 1);
        b[size_t(k)] = 1.0 / (1.0 + double(k) + 0.37 * me);
    }
    pxj_gsumf(0, a.data(), n);
    pxj_gsumf(0, b.data(), n);
    bool exact = true, close = true;
    for (int64_t k = 0; k < n; ++k) {
        exact &= a[size_t(k)] == double(k % 1024) * np * (np + 1) / 2;
        double s = 0;
        for (int q = 0; q < np; ++q) s += 1.0 / (1.0 + double(k) + 0.37 * q);
        close &= std::fabs(b[size_t(k)] - s) <= 1e-14 * s;
    }
    check(exact, "global sum of integer-valued reals");
    check(close, "global sum of reals against the serial sum");
    std::vector<double> c = b;
    pxj_bcast(0, 'F', c.data(), n, 0);
    check(std::memcmp(b.data(), c.data(), size_t(n) * 8) == 0, "global sum bit-identical on every process");

    const int root = np > 2 ? 2 : np - 1;
    std::vector<int32_t> v(1000, -1);
    if (me == root)
        for (int k = 0; k < 1000; ++k) v[size_t(k)] = 7 * k + root;
    pxj_bcast(0, 'I', v.data(), 1000, root);
    bool ok = true;
    for (int k = 0; k < 1000; ++k) ok &= v[size_t(k)] == 7 * k + root;
    check(ok, "broadcast from rank 2");
    std::printf("BCAST %d root %d\n", me, root);

    if (np > 1) {
        int64_t out[3] = {me * 10 + 1, me, -me}, in[3] = {0, 0, 0};
        int rq_in, rq_out;
        pxj_irecv(in, sizeof in, (me + np - 1) % np, rq_in);
        pxj_isend(out, sizeof out, (me + 1) % np, rq_out);
        pxj_wait(rq_out);
        pxj_wait(rq_in);
        int from = (me + np - 1) % np;
        check(in[0] == from * 10 + 1 && in[1] == from && in[2] == -from, "ring exchange with isend/irecv");
    }

    pxj_dlbreset();
    std::vector<int64_t> got(2);
    pxj_dlbnext(got[0]);
    pxj_dlbnext(got[1]);
    std::printf("DLB %d %lld %lld\n", me, (long long)got[0], (long long)got[1]);
    check_once(got, 2 * np, "task counter hands out each number once");

    // An operation code the server does not know is acknowledged and ignored.
    if (me == 0) {
        pxjl::PXJ_Request odd;
        odd.oper = 13;
        int node = 0;
        pxjl::send_request(odd, node, pxjl::world());
    }
    pxj_dlbreset();
    pxj_dlbnext(got[0]);
    check_once({got[0]}, np, "server goes on after an unknown operation code");
}

void arrays() {
    int h;
    pxj_create(5, 10, h);
    std::printf("HANDLE %d %d\n", me, h);
    for (int p = 0; p < np; ++p) {
        int ilo, ihi, jlo, jhi;
        pxj_distrib(h, p, ilo, ihi, jlo, jhi);
        int q = 10 / np, rem = 10 % np;
        int first = p * q + (p < rem ? p : rem);
        int width = q + (p < rem ? 1 : 0);
        check(ilo == 1 && ihi == 5 && jlo == first + 1 && jhi == first + width, "column split of 10 columns");
        if (me == 0) std::printf("DISTRIB %d %d %d\n", p, jlo, jhi);
    }
    std::vector<double> m(50, -1.0);
    pxj_get(h, 1, 5, 1, 10, m.data());
    bool zero = true;
    for (double x : m) zero &= x == 0.0;
    check(zero, "new array reads back as zeros");
    pxj_sync(11);
    if (me == 0) {
        for (int j = 1; j <= 10; ++j)
            for (int i = 1; i <= 5; ++i) m[size_t((j - 1) * 5 + i - 1)] = i + 100.0 * j;
        pxj_put(h, 1, 5, 1, 10, m.data());
    }
    pxj_sync(12);
    std::vector<double> part(6);
    pxj_get(h, 2, 4, 3, 4, part.data());  // rows 2..4 of columns 3..4
    bool ok = true;
    for (int j = 3; j <= 4; ++j)
        for (int i = 2; i <= 4; ++i) ok &= part[size_t((j - 3) * 3 + i - 2)] == i + 100.0 * j;
    check(ok, "put then get of an inner patch");
    pxj_sync(13);
    std::vector<double> ones(50, 1.0);
    pxj_acc(h, 1, 5, 1, 10, ones.data());
    pxj_sync(14);
    pxj_get(h, 1, 5, 1, 10, m.data());
    ok = true;
    for (int j = 1; j <= 10; ++j)
        for (int i = 1; i <= 5; ++i) ok &= m[size_t((j - 1) * 5 + i - 1)] == i + 100.0 * j + np;
    check(ok, "accumulate from every process lands");
    pxj_sync(15);
    double one = 1.0;
    pxj_getacc(h, 1, 1, 1, 1, &one);
    std::vector<int64_t> prev = {int64_t(one - (101.0 + np))};
    check_once(prev, np, "get-accumulate returns each previous value once");
    pxj_sync(16);

    int counters;
    pxj_procdlb_create(counters);
    pxj_procdlb_reset(counters);
    int64_t t;
    pxj_procdlb_next(counters, np - 1, t);
    check_once({t}, np, "per-process counter of the last process");
    pxj_procdlb_destroy(counters);

    // Large enough to cross the transfer room on every owner.
    int big;
    pxj_create(1000, 9000, big);
    std::vector<double> x(9000000);
    if (me == np - 1) {
        for (int64_t k = 0; k < 9000000; ++k) x[size_t(k)] = double(k % 1000) + 1000.0 * double(k / 1000);
        pxj_put(big, 1, 1000, 1, 9000, x.data());
    }
    pxj_sync(17);
    if (me == 0) {
        std::fill(x.begin(), x.end(), 0.5);
        pxj_acc(big, 1, 1000, 1, 9000, x.data());
    }
    pxj_sync(18);
    if (me == 0) {
        pxj_get(big, 1, 1000, 1, 9000, x.data());
        ok = true;
        for (int64_t k = 0; k < 9000000; ++k) ok &= x[size_t(k)] == double(k % 1000) + 1000.0 * double(k / 1000) + 0.5;
        check(ok, "1000 x 9000 put, accumulate and get");
        std::vector<double> col(1000);
        pxj_get(big, 1, 1000, 4500, 4500, col.data());
        ok = true;
        for (int i = 0; i < 1000; ++i) ok &= col[size_t(i)] == i + 1000.0 * 4499 + 0.5;
        check(ok, "one column of the large array");
    }
    pxj_sync(19);
    pxj_destroy(big);
    pxj_destroy(h);
    int again;
    pxj_create(2, 2, again);
    check(again == h, "a destroyed handle is given out again");
    pxj_destroy(again);
}

// Every process moves large patches across every data server at the same time, each starting
// its requests at a different server: puts of its own rows, accumulates, get-accumulates and
// gets of the whole array. Pieces are larger than the socket buffers and the transfer room, so a
// process that waited on one server while another server's data to it stood unread would hang
// the run (the launcher's time limit ends it).
// Task loops that ask for the next number while the current task runs: between the request and
// its use the task stores into and reads from every server (the counter's too, first of all),
// and once a barrier falls in between. Every number is handed out once, each task's stores are
// where they belong, and after a reset the counter starts again from zero.
void ahead() {
    const int ntask = 60, rows = 30;
    // Asked with nothing else said to any server, then a barrier and a reset: the request must be
    // answered before the barrier, so the reset comes after it and the counter starts from zero.
    pxj_dlbreset();
    pxj_dlbahead();
    pxj_sync(60);
    pxj_dlbreset();
    std::vector<int64_t> first(1);
    pxj_dlbnext(first[0]);
    check_once(first, np, "a reset after an unused number asked ahead starts from zero");
    int h;
    pxj_create(rows, ntask + 1, h);
    std::vector<int64_t> mine;
    std::vector<double> col(static_cast<size_t>(rows)), back(col.size()), row(static_cast<size_t>(ntask) + 1);
    bool stores_ok = true;
    for (int pass = 0; pass < 2; ++pass) {
        pxj_dlbreset();
        mine.clear();
        int64_t next = 0;
        pxj_dlbnext(next);
        while (next < ntask) {
            const int t = int(next);
            mine.push_back(t);
            pxj_dlbahead();
            pxj_dlbahead();  // a second ask while one is out changes nothing
            for (int i = 0; i < rows; ++i) col[size_t(i)] = 100.0 * t + i + pass;
            // Column 1, which every task adds to, lives on the counter's server; the task's own
            // column t + 2 wherever the split puts it.
            pxj_acc(h, 1, rows, 1, 1, col.data());
            pxj_put(h, 1, rows, t + 2, t + 2, col.data());
            pxj_get(h, 1, rows, t + 2, t + 2, back.data());
            stores_ok &= back == col;
            pxj_get(h, 2, 2, 1, ntask + 1, row.data());
            pxj_dlbnext(next);
        }
        mine.push_back(next);
        // Asked, then a barrier before the number is used: the number is kept, not lost.
        pxj_dlbahead();
        pxj_sync(61);
        int64_t late = -1;
        pxj_dlbnext(late);
        mine.push_back(late);
        check_once(mine, ntask + 2 * np, "every task number handed out once with the next one asked ahead");
    }
    check(stores_ok, "stores and reads of a task between asking and using the next number");
    pxj_sync(62);
    std::vector<double> all(size_t(rows) * (ntask + 1));
    pxj_get(h, 1, rows, 1, ntask + 1, all.data());
    for (int t = 0; t < ntask; ++t)
        for (int i = 0; i < rows; ++i)
            check(all[size_t(t + 1) * rows + size_t(i)] == 100.0 * t + i + 1, "last pass's columns");
    for (int i = 0; i < rows; ++i) {
        // Column 1 holds the sum of every task's values over both passes.
        const double want = 2 * (100.0 * ntask * (ntask - 1) / 2 + double(ntask) * i) + ntask;
        check(all[size_t(i)] == want, "the counter server's column holds every task's addition");
    }
    pxj_destroy(h);
}

// Lists of reads against single reads: short runs of rows in every column (many per server),
// strips across every server, a patch too large for one transfer, with a number of the task
// counter asked ahead and a one-piece store still unacknowledged before the list.
void getlist() {
    const int rows = 700, cols = 9 * np + 4;
    int h;
    pxj_create(rows, cols, h);
    auto value = [](int i, int j) { return 1000.0 * j + i; };
    int ilo, ihi, j1, j2;
    pxj_distrib(h, me, ilo, ihi, j1, j2);
    if (j2 >= j1) {
        std::vector<double> mine(size_t(rows) * size_t(j2 - j1 + 1));
        for (int j = j1; j <= j2; ++j)
            for (int i = 1; i <= rows; ++i) mine[size_t(j - j1) * rows + size_t(i - 1)] = value(i, j);
        pxj_put(h, 1, rows, j1, j2, mine.data());
    }
    pxj_sync(71);
    int scratch;
    pxj_create(2, np, scratch);
    std::vector<double> two = {1.0, 2.0};
    for (int round = 0; round < 3; ++round) {
        pxj_dlbreset();
        pxj_dlbahead();
        pxj_put(scratch, 1, 2, me + 1, me + 1, two.data());
        std::vector<PxjPatch> list;
        std::vector<std::vector<double>> bufs;
        auto add = [&](int a, int b, int c, int d) {
            bufs.emplace_back(size_t(b - a + 1) * size_t(d - c + 1), -1.0);
            list.push_back({a, b, c, d, nullptr});
        };
        for (int j = 1; j <= cols; ++j) add(3 + round + j % 5, 9 + round + j % 7, j, j);
        add(1, rows, 1, cols);          // every server, one piece each
        add(rows / 2, rows / 2, 1, cols);
        for (size_t k = 0; k < list.size(); ++k) list[k].buf = bufs[k].data();
        pxj_get_list(h, list.data(), int(list.size()));
        bool ok = true;
        for (size_t k = 0; k < list.size(); ++k) {
            const PxjPatch& p = list[k];
            std::vector<double> single(bufs[k].size());
            pxj_get(h, p.ilo, p.ihi, p.jlo, p.jhi, single.data());
            size_t at = 0;
            for (int j = p.jlo; j <= p.jhi; ++j)
                for (int i = p.ilo; i <= p.ihi; ++i, ++at)
                    ok &= bufs[k][at] == value(i, j) && single[at] == value(i, j);
        }
        check(ok, "a list of reads gives every patch as single reads do");
        int64_t next = -1;
        pxj_dlbnext(next);
        check_once({next}, np, "the number asked ahead of a list of reads");
    }
    // A list left outstanding while the process talks to the servers in other ways: its replies
    // are read first (by the single read, the counter, the store, or the global sum).
    for (int other = 0; other < 4; ++other) {
        std::vector<double> strip(static_cast<size_t>(cols)), cells(size_t(3) * cols), one(4);
        const int row = 20 + other;
        const PxjPatch list[2] = {{row, row, 1, cols, strip.data()}, {row + 1, row + 3, 1, cols, cells.data()}};
        pxj_get_list_start(h, list, 2);
        int64_t next = -1;
        switch (other) {
            case 0: pxj_get(h, 5, 8, cols, cols, one.data()); break;
            case 1: pxj_dlbnext(next); break;
            case 2: pxj_put(scratch, 1, 2, me + 1, me + 1, two.data()); break;
            default: {
                double x = 1.0;
                pxj_gsumf(73, &x, 1);
                one[0] = x;
            }
        }
        pxj_get_list_wait();
        bool ok = true;
        for (int j = 1; j <= cols; ++j) {
            ok &= strip[size_t(j - 1)] == value(row, j);
            for (int i = 0; i < 3; ++i) ok &= cells[size_t(j - 1) * 3 + size_t(i)] == value(row + 1 + i, j);
        }
        if (other == 0)
            for (int i = 0; i < 4; ++i) ok &= one[size_t(i)] == value(5 + i, cols);
        if (other == 3) ok &= one[0] == double(np);
        check(ok, "a list left outstanding is read before other traffic");
        if (other == 1) check_once({next}, np, "counter numbers taken while a list is outstanding");
        if (other == 0) pxj_dlbreset();
    }
    // Reads of both kinds left outstanding together and waited for in another order: a list, a
    // get ahead over the same servers, a second list; the last wait fills every buffer.
    {
        std::vector<double> strips(size_t(2) * cols, -1.0), whole(size_t(rows) * cols, -1.0), cells(size_t(4) * 3, -1.0);
        const PxjPatch first[1] = {{40, 41, 1, cols, strips.data()}};
        pxj_get_list_start(h, first, 1);
        int ra = -1;
        pxj_get_ahead(h, 1, rows, 1, cols, whole.data(), ra);
        const PxjPatch second[3] = {{7, 10, 1, 1, cells.data()},
                                    {7, 10, cols / 2, cols / 2, cells.data() + 4},
                                    {7, 10, cols, cols, cells.data() + 8}};
        pxj_get_list_start(h, second, 3);
        pxj_get_wait(ra);
        bool ok = true;
        for (int j = 1; j <= cols; ++j)
            for (int i = 1; i <= rows; ++i) ok &= whole[size_t(j - 1) * rows + size_t(i - 1)] == value(i, j);
        check(ok, "a get ahead between two lists left outstanding");
        pxj_get_list_wait();
        for (int j = 1; j <= cols; ++j)
            for (int i = 0; i < 2; ++i) ok &= strips[size_t(j - 1) * 2 + size_t(i)] == value(40 + i, j);
        const int at[3] = {1, cols / 2, cols};
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 4; ++i) ok &= cells[size_t(k) * 4 + size_t(i)] == value(7 + i, at[k]);
        check(ok, "two lists left outstanding, read by the last wait");
    }
    pxj_destroy(scratch);
    // One patch larger than a server's transfer room (two columns of 600000 words on each
    // server) in a list with a short one.
    const int tall = 600000;
    int big;
    pxj_create(tall, 2 * np, big);
    std::vector<double> col(static_cast<size_t>(tall));
    for (int j = 1; j <= 2 * np; ++j) {
        if ((j - 1) / 2 != me) continue;
        for (int i = 1; i <= tall; ++i) col[size_t(i - 1)] = value(i, j);
        pxj_put(big, 1, tall, j, j, col.data());
    }
    pxj_sync(72);
    std::vector<double> all(size_t(tall) * 2 * np), one(5);
    std::vector<PxjPatch> mixed = {{1, tall, 1, 2 * np, all.data()}, {10, 14, 2 * np, 2 * np, one.data()}};
    pxj_get_list(big, mixed.data(), 2);
    bool ok = true;
    for (int j = 1; j <= 2 * np; ++j)
        for (int i = 1; i <= tall; ++i) ok &= all[size_t(j - 1) * tall + size_t(i - 1)] == value(i, j);
    for (int i = 10; i <= 14; ++i) ok &= one[size_t(i - 10)] == value(i, 2 * np);
    check(ok, "a list with a patch larger than one transfer");
    // A list whose share on every server is several times what the layer leaves in a socket (its
    // first replies are read while it starts), left outstanding while every process reads the
    // columns of the next process's server alone.
    const int run = 20000, runs = 30;
    std::vector<double> many(size_t(run) * runs * 2 * np, -1.0), next(size_t(2) * 1000, -1.0);
    std::vector<PxjPatch> bulk;
    for (int k = 0; k < runs; ++k)
        bulk.push_back({k * run + 1, (k + 1) * run, 1, 2 * np, many.data() + size_t(k) * run * 2 * np});
    for (int round = 0; round < 2; ++round) {
        pxj_get_list_start(big, bulk.data(), runs);
        const int owner = (me + 1) % np;
        pxj_get(big, 1, 1000, 2 * owner + 1, 2 * owner + 2, next.data());
        pxj_get_list_wait();
        ok = true;
        for (int k = 0; k < runs; ++k)
            for (int j = 1; j <= 2 * np; ++j)
                for (int i = 1; i <= run; ++i)
                    ok &= many[size_t(k) * run * 2 * np + size_t(j - 1) * run + size_t(i - 1)] == value(k * run + i, j);
        for (int j = 0; j < 2; ++j)
            for (int i = 1; i <= 1000; ++i) ok &= next[size_t(j) * 1000 + size_t(i - 1)] == value(i, 2 * owner + 1 + j);
        check(ok, "a list larger than the sockets hold, left outstanding beside single reads");
        pxj_sync(74);
    }
    pxj_destroy(big);
    pxj_destroy(h);
}

void crossed() {
    const int rows = 1200, cols = 4000;
    int h;
    pxj_create(rows, cols, h);
    const int r0 = me * rows / np + 1, r1 = (me + 1) * rows / np;
    const int nr = r1 - r0 + 1;
    auto value = [](int round, int i, int j) { return 1.0e6 * round + 1000.0 * i + j; };
    std::vector<double> mine(size_t(nr) * cols), all(size_t(rows) * cols);
    std::vector<double> strip(static_cast<size_t>(cols));
    for (int round = 0; round < 3; ++round) {
        for (int j = 1; j <= cols; ++j)
            for (int i = r0; i <= r1; ++i) mine[size_t(j - 1) * nr + size_t(i - r0)] = value(round, i, j);
        pxj_put(h, r0, r1, 1, cols, mine.data());
        std::vector<double> back(mine.size(), -1.0);
        pxj_get(h, r0, r1, 1, cols, back.data());
        check(back == mine, "own rows read back across every server");
        pxj_sync(41);
        std::fill(all.begin(), all.end(), 1.0);
        pxj_acc(h, 1, rows, 1, cols, all.data());
        pxj_sync(42);
        // One row across every server, from every process at once.
        std::fill(strip.begin(), strip.end(), 0.25);
        pxj_getacc(h, 7, 7, 1, cols, strip.data());
        bool old_ok = true;
        for (int j = 1; j <= cols; ++j) {
            const double q = (strip[size_t(j - 1)] - value(round, 7, j) - np) / 0.25;
            old_ok &= q >= 0 && q <= np - 1 && q == std::floor(q);
        }
        check(old_ok, "get-accumulate across every server returns values before this process's share");
        pxj_sync(43);
        pxj_get(h, 1, rows, 1, cols, all.data());
        bool ok = true;
        for (int j = 1; j <= cols; ++j)
            for (int i = 1; i <= rows; ++i)
                ok &= all[size_t(j - 1) * rows + size_t(i - 1)] == value(round, i, j) + np + (i == 7 ? 0.25 * np : 0.0);
        check(ok, "whole array after crossing accumulates");
        pxj_sync(44);
    }
    pxj_destroy(h);
}

// Small puts and accumulates (one piece per server) return before the servers acknowledge
// them; whatever another process reads after a barrier or a message must still hold them.
void stores_then_reads() {
    const int rows = 50, cols = 40 * np;
    int h;
    pxj_create(rows, cols, h);
    std::vector<double> ones(size_t(rows) * cols, 1.0), all(size_t(rows) * cols), mine(size_t(rows) * cols);
    bool acc_ok = true, put_ok = true, msg_ok = true;
    for (int round = 1; round <= 200; ++round) {
        pxj_acc(h, 1, rows, 1, cols, ones.data());
        pxj_sync(51);
        pxj_get(h, 1, rows, 1, cols, all.data());
        for (double x : all) acc_ok &= x == double(round * np);
        pxj_sync(52);
    }
    for (int round = 0; round < 200; ++round) {
        const int writer = round % np;
        if (me == writer) {
            for (size_t k = 0; k < mine.size(); ++k) mine[k] = 1000.0 * round + double(k);
            pxj_put(h, 1, rows, 1, cols, mine.data());
        }
        pxj_sync(53);
        pxj_get(h, 1, rows, 1, cols, all.data());
        for (size_t k = 0; k < all.size(); ++k) put_ok &= all[k] == 1000.0 * round + double(k);
        pxj_sync(54);
    }
    if (np > 1) {
        // A put then a message to the next process, which reads the patch at once.
        for (int round = 0; round < 100; ++round) {
            int32_t token = round;
            if (me == 0) {
                for (size_t k = 0; k < mine.size(); ++k) mine[k] = -1.0 * round - double(k);
                pxj_put(h, 1, rows, 1, cols, mine.data());
                pxj_send(&token, 4, 1);
            } else if (me == 1) {
                pxj_recv(&token, 4, 0);
                pxj_get(h, 1, rows, 1, cols, all.data());
                for (size_t k = 0; k < all.size(); ++k) msg_ok &= all[k] == -1.0 * round - double(k);
            }
            pxj_sync(55);
        }
    }
    // No barriers: each process mixes stores to one server, stores to every server and reads
    // from every server, so that servers owe it acknowledgements while it starts requests
    // elsewhere. Each process writes only its own rows.
    {
        const int r0 = me * (rows / np) + 1, nr = rows / np;
        std::vector<double> strip(size_t(nr) * cols), back(strip.size());
        bool mixed_ok = true;
        for (int round = 0; round < 300; ++round) {
            const int col = 1 + (round * 7 + me) % cols;
            std::vector<double> one(static_cast<size_t>(nr), double(round));
            pxj_put(h, r0, r0 + nr - 1, col, col, one.data());
            for (size_t k = 0; k < strip.size(); ++k) strip[k] = double(round) + 0.5 * double(k % 7);
            pxj_put(h, r0, r0 + nr - 1, 1, cols, strip.data());
            pxj_acc(h, r0, r0 + nr - 1, 1, cols, strip.data());
            pxj_get(h, r0, r0 + nr - 1, 1, cols, back.data());
            for (size_t k = 0; k < back.size(); ++k) mixed_ok &= back[k] == 2 * strip[k];
        }
        check(mixed_ok, "own rows after stores to one and to every server");
        pxj_sync(56);
    }
    // Runs of small stores to another process's server with no reply read in between (each
    // process its own two rows of that server's columns): every store lands in order, a get
    // deferred before the run is answered with the data before it, a get after the run sees all.
    {
        const int target = (me + 1) % np, prow = me + 1, arow = me + 1 + np;
        int ilo, ihi, jlo, jhi;
        pxj_distrib(h, target, ilo, ihi, jlo, jhi);
        const int ncol = jhi - jlo + 1;
        std::vector<double> minus(static_cast<size_t>(ncol), -1.0), zero(static_cast<size_t>(ncol), 0.0);
        pxj_put(h, prow, prow, jlo, jhi, minus.data());
        pxj_put(h, arow, arow, jlo, jhi, zero.data());
        std::vector<double> before(static_cast<size_t>(ncol), 0.0), after(before), sums(before);
        int ahead = -1;
        pxj_get_ahead(h, prow, prow, jlo, jhi, before.data(), ahead);
        const double one = 1.0;
        for (int round = 0; round < 300; ++round)
            for (int j = jlo; j <= jhi; ++j) {
                const double v = 1000.0 * round + j;
                pxj_put(h, prow, prow, j, j, &v);
                pxj_acc(h, arow, arow, j, j, &one);
            }
        pxj_get(h, prow, prow, jlo, jhi, after.data());
        pxj_get(h, arow, arow, jlo, jhi, sums.data());
        pxj_get_wait(ahead);
        bool run_ok = true;
        for (int j = jlo; j <= jhi; ++j) {
            const size_t k = size_t(j - jlo);
            run_ok &= before[k] == -1.0 && after[k] == 1000.0 * 299 + j && sums[k] == 300.0;
        }
        check(run_ok, "runs of small stores to one server, a deferred get before them");
        pxj_sync(57);
    }
    check(acc_ok, "accumulates of every process seen after the barrier");
    check(put_ok, "a put seen by every process after the barrier");
    check(msg_ok, "a put seen by the process its message went to");
    pxj_destroy(h);
}

void groups() {
    int parent, group, masters;
    pxj_group_create(2, parent, group, masters);
    if (me == 0) std::printf("\n");
    std::printf("GROUPS %d %d %d %d\n", me, parent, group, masters);
    pxj_scope(group);
    int gnp, gme, ng, mg;
    pxj_nproc(gnp, gme);
    pxj_ngroup(ng, mg);
    int half = np / 2;
    check(gnp == (me < half ? half : np - half) && ng == 2 && mg == (me < half ? 0 : 1), "group layout");
    int32_t w = me;
    pxj_gsumi(0, &w, 1);
    int32_t expect = 0;
    for (int r = 0; r < np; ++r) expect += (r < half) == (me < half) ? r : 0;
    check(w == expect, "sum of world ranks inside the group");
    int h;
    pxj_create(1, gnp, h);
    if (gme == 0) {
        std::vector<double> v(static_cast<size_t>(gnp));
        for (int k = 0; k < gnp; ++k) v[size_t(k)] = 10.0 * mg + k;
        pxj_put(h, 1, 1, 1, gnp, v.data());
    }
    pxj_sync(21);
    std::vector<double> v(static_cast<size_t>(gnp));
    pxj_get(h, 1, 1, 1, gnp, v.data());
    bool ok = true;
    for (int k = 0; k < gnp; ++k) ok &= v[size_t(k)] == 10.0 * mg + k;
    check(ok, "array inside a group");
    pxj_destroy(h);
    std::printf("GROUPSCOPE %d %d %d\n", me, gnp, gme);
    pxj_scope(masters);
    pxj_nproc(gnp, gme);
    pxj_ngroup(ng, mg);
    std::printf("MASTERS %d %d %d %d\n", me, gnp, gme, mg);
    pxj_scope(0);
    pxj_nproc(gnp, gme);
    check(gnp == np && gme == me, "back in the world scope");
    if (me == 0) pxj_comm_print(masters);
}

void foreign_connection(int argc, char** argv) {
    // Connect to the launcher like a stranger would: no secret.
    for (int i = 0; i + 2 < argc; ++i)
        if (std::strcmp(argv[i], "-pxj") == 0) {
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(uint16_t(std::atoi(argv[i + 2])));
            inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
            if (connect(fd, (sockaddr*)&a, sizeof a) == 0) {
                char junk[24];
                std::memset(junk, 'x', sizeof junk);
                if (send(fd, junk, sizeof junk, 0) < 0) check(false, "send to the launcher");
                char b;
                recv(fd, &b, 1, 0);  // the launcher closes it
            }
            close(fd);
            return;
        }
}
// Gets whose data is read later: across every server while ordinary gets and accumulates go to the
// same servers, two at once waited for in the other order, one left unread into a barrier, one too
// large to wait in the sockets, and gets interleaved with task numbers asked ahead from the counter's
// server.
void deferred() {
    const int rows = 30, cols = 12 * np;
    int h;
    pxj_create(rows, cols, h);
    auto value = [](int i, int j) { return 1000.0 * i + j; };
    int ilo, ihi, jlo, jhi;
    pxj_distrib(h, me, ilo, ihi, jlo, jhi);
    std::vector<double> own(size_t(rows) * size_t(std::max(0, jhi - jlo + 1)));
    for (int j = jlo; j <= jhi; ++j)
        for (int i = 1; i <= rows; ++i) own[size_t(j - jlo) * rows + size_t(i - 1)] = value(i, j);
    if (jhi >= jlo) pxj_put(h, 1, rows, jlo, jhi, own.data());
    pxj_sync(61);
    // b holds rows i0..i1 of columns j0..j1, each raised by add(i).
    auto holds = [&](const std::vector<double>& b, int i0, int i1, int j0, int j1, auto add) {
        bool ok = true;
        for (int j = j0; j <= j1; ++j)
            for (int i = i0; i <= i1; ++i) ok &= b[size_t(j - j0) * (i1 - i0 + 1) + size_t(i - i0)] == value(i, j) + add(i);
        return ok;
    };
    auto none = [](int) { return 0.0; };
    std::vector<double> a(size_t(rows) * cols, -1.0), b(size_t(2) * cols, -1.0);
    int ra = -1;
    pxj_get_ahead(h, 1, rows, 1, cols, a.data(), ra);
    check(ra != 0, "a small get waits in the sockets");
    pxj_get(h, 2, 3, 1, cols, b.data());
    check(holds(b, 2, 3, 1, cols, none), "a get behind a deferred one");
    pxj_get_wait(ra);
    check(holds(a, 1, rows, 1, cols, none), "the deferred get across every server");
    std::vector<double> c1(size_t(5) * cols, -1.0), c2(size_t(7) * cols, -1.0);
    int r1 = -1, r2 = -1;
    pxj_get_ahead(h, 1, 5, 1, cols, c1.data(), r1);
    pxj_get_ahead(h, 10, 16, 1, cols, c2.data(), r2);
    pxj_get_wait(r2);
    pxj_get_wait(r1);
    check(holds(c1, 1, 5, 1, cols, none) && holds(c2, 10, 16, 1, cols, none), "two deferred gets");
    // Each process reads and raises its own row: the get is answered before the later accumulate.
    pxj_sync(66);
    const int row = me + 1;
    std::vector<double> mine(static_cast<size_t>(cols), -1.0), ones(static_cast<size_t>(cols), 1.0);
    int rm = -1;
    pxj_get_ahead(h, row, row, 1, cols, mine.data(), rm);
    pxj_acc(h, row, row, 1, cols, ones.data());
    pxj_get_wait(rm);
    check(holds(mine, row, row, 1, cols, none), "a deferred get answered before a later accumulate");
    // Left unread across a barrier after which every process raises the whole array: the get shows
    // every accumulate before the barrier and none after it.
    pxj_sync(67);
    int rb = -1;
    std::fill(a.begin(), a.end(), -1.0);
    pxj_get_ahead(h, 1, rows, 1, cols, a.data(), rb);
    pxj_sync(62);
    std::vector<double> hundred(size_t(rows) * cols, 100.0);
    pxj_acc(h, 1, rows, 1, cols, hundred.data());
    pxj_sync(68);
    pxj_get_wait(rb);
    check(holds(a, 1, rows, 1, cols, [&](int i) { return i <= np ? 1.0 : 0.0; }), "a deferred get left unread into a barrier");
    pxj_sync(63);
    pxj_destroy(h);
    // A patch larger than a socket can hold for this process moves at once.
    const int brows = 2000, bcols = 300 * np;
    int big;
    pxj_create(brows, bcols, big);
    pxj_distrib(big, me, ilo, ihi, jlo, jhi);
    std::vector<double> bown(size_t(brows) * size_t(std::max(0, jhi - jlo + 1)));
    for (int j = jlo; j <= jhi; ++j)
        for (int i = 1; i <= brows; ++i) bown[size_t(j - jlo) * brows + size_t(i - 1)] = value(i, j);
    if (jhi >= jlo) pxj_put(big, 1, brows, jlo, jhi, bown.data());
    pxj_sync(64);
    std::vector<double> ball(size_t(brows) * bcols, -1.0);
    int rl = -1;
    pxj_get_ahead(big, 1, brows, 1, bcols, ball.data(), rl);
    check(rl == 0, "a large get moves at once");
    pxj_get_wait(rl);
    check(holds(ball, 1, brows, 1, bcols, none), "a large deferred get");
    pxj_sync(65);
    pxj_destroy(big);
    // Task numbers asked ahead while gets of the counter server's columns wait, in both orders.
    int hc;
    pxj_create(rows, 4 * np, hc);
    pxj_distrib(hc, me, ilo, ihi, jlo, jhi);
    std::vector<double> cown(size_t(rows) * size_t(std::max(0, jhi - jlo + 1)));
    for (int j = jlo; j <= jhi; ++j)
        for (int i = 1; i <= rows; ++i) cown[size_t(j - jlo) * rows + size_t(i - 1)] = value(i, j);
    if (jhi >= jlo) pxj_put(hc, 1, rows, jlo, jhi, cown.data());
    pxj_dlbreset();
    std::vector<int64_t> drawn;
    std::vector<double> strip(size_t(rows) * 4, -1.0);
    bool strips = true;
    for (int k = 0; k < 40; ++k) {
        int64_t v = -1;
        int req = -1;
        if (k % 2 == 0) pxj_dlbahead();
        pxj_get_ahead(hc, 1, rows, 1, 4, strip.data(), req);
        if (k % 2 == 1) pxj_dlbahead();
        if (k % 3 == 0) {
            pxj_get_wait(req);
            pxj_dlbnext(v);
        } else {
            pxj_dlbnext(v);
            pxj_get_wait(req);
        }
        strips &= holds(strip, 1, rows, 1, 4, none);
        std::fill(strip.begin(), strip.end(), -1.0);
        drawn.push_back(v);
    }
    check(strips, "deferred gets of the counter server's columns between task numbers asked ahead");
    pxj_dlbnext(drawn.emplace_back());
    check_once(drawn, 41 * np, "task numbers asked ahead between deferred gets");
    pxj_sync(69);
    pxj_destroy(hc);
}

// Rounds through a shared window: every process fills its slot with values of its rank and the
// round and reads every slot back. Now and then a writer is slow (the others sleep past their
// looking) and a reader is slow (the others run a round ahead and write their other slot): a slot
// written again before its readers are done, or read before it is published, gives wrong values.
void window() {
    constexpr int kWords = 1000, kRounds = 1500;
    NodeWindow w(kWords);
    check(w.ok() == (np > 1), "a window on one machine maps for several processes, none for one");
    if (me == 0) {
        // The segment has lost its name once every process mapped it.
        const std::string mine = "korvid-w" + std::to_string(getpid()) + "-";
        if (DIR* d = opendir("/dev/shm")) {
            while (dirent* e = readdir(d)) check(std::strncmp(e->d_name, mine.c_str(), mine.size()) != 0, "a window left its name");
            closedir(d);
        }
    }
    if (!w.ok()) return;
    int wrong = 0;
    for (int round = 1; round <= kRounds; ++round) {
        double* out = w.next_slot();
        for (int k = 0; k < kWords; ++k) out[k] = me * 1e7 + round * 1e3 + k;
        if ((round + 5 * me) % 97 == 0) usleep(1500);
        w.share();
        for (int r = 0; r < np; ++r) {
            const double* in = w.of(r);
            for (int k = 0; k < kWords; ++k) wrong += in[k] != r * 1e7 + round * 1e3 + k;
        }
        if ((3 * round + me) % 89 == 0) usleep(700);
    }
    check(wrong == 0, "a slot read other values than its owner wrote for the round");
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    pxj_pbeg(argc, argv);
    pxj_nproc(np, me);
    pxj_timer_reset();
    if (mode == "window") {
        window();
    } else if (mode == "collectives") {
        pxj_memory(1.0);
        collectives();
    } else if (mode == "arrays") {
        pxj_memory(12.0);
        arrays();
    } else if (mode == "crossed") {
        pxj_memory(12.0);
        crossed();
        stores_then_reads();
    } else if (mode == "getlist") {
        pxj_memory(24.0);
        getlist();
    } else if (mode == "ahead") {
        pxj_memory(1.0);
        ahead();
    } else if (mode == "deferred") {
        pxj_memory(12.0);
        deferred();
    } else if (mode == "groups") {
        pxj_memory(1.0);
        groups();
    } else if (mode == "gdlb-in-group") {
        pxj_memory(1.0);
        int p, g, m;
        pxj_group_create(2, p, g, m);
        pxj_scope(g);
        // Only world rank 2 makes the mistake; the others wait on it, directly or through a barrier.
        if (me == 2) pxj_gdlbreset();
        pxj_sync(31);
        pxj_scope(0);
    } else if (mode == "tags") {
        pxj_sync(me == 0 ? 3001 : 3011);
    } else if (mode == "too-many") {
        pxj_memory(1.0);
        for (int k = 0; k < 17; ++k) {
            int h;
            pxj_create(1, np, h);
        }
    } else if (mode == "overflow") {
        // 1000 x 3000 doubles on two data servers of 1 MWord each: each half needs 12e6 bytes,
        // the head of the stack leaves a little less.
        pxj_memory(1.0);
        int h;
        pxj_create(1000, 3000, h);
        double x = 0;
        pxj_get(h, 1, 1, 1, 1, &x);  // waits on the server, which has stopped the run
        pxj_sync(73);
    } else if (mode == "out-of-order") {
        pxj_memory(1.0);
        int a, b;
        pxj_create(2, 2, a);
        pxj_create(2, 2, b);
        pxj_destroy(a);
    } else if (mode == "bad-patch") {
        pxj_memory(1.0);
        int a;
        pxj_create(3, 3, a);
        double buf[12];
        if (me == 0) pxj_get(a, 1, 4, 1, 3, buf);
        pxj_sync(1);
    } else if (mode == "bad-request") {
        // A request that bypasses the entry checks: rows beyond the patch the server holds.
        pxj_memory(1.0);
        int a;
        pxj_create(3, 3, a);
        if (me == 0) {
            pxjl::PXJ_Request r;
            r.oper = pxjl::kGet, r.handle = a, r.ilo = 0, r.ihi = 99, r.jlo = 0, r.jhi = 0, r.size = 800;
            int node = 0;
            pxjl::send_request(r, node, pxjl::world());
            std::vector<double> buf(100);
            pxjl::xrecv(pxjl::world_socket(node), buf.data(), 800);
            check(false, "a bad request was served");
        }
        pxj_sync(1);
    } else if (mode == "bad-type") {
        int32_t x = 0;
        pxj_bcast(0, 'x', &x, 1, 0);
    } else if (mode == "window-stop") {
        // The last process stops between two rounds; the others, asleep in the window, see its
        // link close.
        NodeWindow w(16);
        for (int round = 1; round <= 200; ++round) {
            if (me == np - 1 && round == 30) pxj_pend(1);
            w.next_slot()[0] = round;
            w.share();
        }
    } else if (mode == "fatal") {
        if (me == np - 1) pxj_pend(1);
        pxj_sync(1);
    } else if (mode == "kill") {
        for (int i = 0; i < 3000; ++i) {
            pxj_sync(5);
            if (me == 2 && i == 20) raise(SIGKILL);
            usleep(10000);
        }
    } else if (mode == "foreign") {
        if (me == 0) foreign_connection(argc, argv);
        int32_t r = 1;
        pxj_gsumi(0, &r, 1);
        check(r == np, "run goes on after a foreign connection");
    } else if (mode == "cwd") {
        char buf[4096] = "";
        check(getcwd(buf, sizeof buf) != nullptr, "getcwd");
        std::printf("CWD %d %s\n", me, buf);
    } else if (mode == "smp") {
        int a, b, c;
        pxj_smp_create(4, a);
        pxj_smp_create(4, b);
        pxj_smp_destroy(a);
        pxj_smp_create(2, c);
        std::printf("SMP %d %d %d\n", a, b, c);
        int64_t off;
        static double base;
        pxj_smp_offset(c, &base, off);
        double* p = reinterpret_cast<double*>(reinterpret_cast<uintptr_t>(&base) + uintptr_t(off));
        p[0] = 1.5, p[1] = 2.5;  // the block is usable through the offset
        check(p[0] + p[1] == 4.0, "node-local array through its offset");
    } else if (mode == "blas-env") {
        const char* v = std::getenv("OPENBLAS_NUM_THREADS");
        std::printf("BLAS %d %s\n", me, v ? v : "unset");
    } else if (mode == "timer") {
        pxj_timer_output();
    } else {
        std::printf("FAIL unknown case %s\n", mode.c_str());
    }
    std::printf("DONE %d\n", me);
    std::fflush(stdout);
    pxj_pend(0);
    return 0;
}
