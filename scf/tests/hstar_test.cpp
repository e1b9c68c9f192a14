// Fock builds from stored integrals against J and K summed directly over a full tensor with the
// 8-fold permutational symmetry (random values, so no index pattern can hide a wrong term).
#include <gtest/gtest.h>

#include <cstring>

#include "core/frames.h"
#include "core/run.h"
#include "integrals/integrals.h"
#include "scf/off_forms.h"
#include "scf/scf.h"
#include "scf/tests/ints_fixture.h"

using namespace korvid;
using namespace korvid::scftest;

namespace {

// Each test draws a random integral tensor and random densities, writes the tensor as records on
// unit 8 (sometimes partly to memory, or to unit 21 for long range), runs a Fock builder over them
// and compares with J and K summed straight from the tensor. The builders take their settings from
// globals, so those must agree with the way the records were written before the call. The
// reference adds the same terms in another order, so this tolerance only has to cover rounding.
constexpr double kTol = 1e-12;

// Holds the global state the builders read. SetUp gives one process and default links; TearDown
// undoes what individual tests change, so that a setting such as nsquar, lrc or hfscale does not
// reach the next test.
class FockBuild : public ::testing::Test {
  protected:
    void SetUp() override {
        bind_integral_files();
        SCFLINKS = ScfLinks{};
        PAR.nproc = 1;
        PAR.me = 0;
        IOFILE.is = 8;
    }
    void TearDown() override {
        SCFLINKS = ScfLinks{};
        // The in-memory test points this block at vectors that live for one loop pass, so the
        // addresses must not outlast the test.
        INT2IC = Int2ic{};
        // write_supermatrix leaves two label words set.
        FILELINKS.labsiz = 1;
        PAR.nproc = 1;
        PAR.me = 0;
    }

    // G(D) from hstar over whatever the AOINTS file holds.
    std::vector<double> build(std::vector<double> d, int64_t nintmx, int nopk = 1, int rdiv = 0) {
        const int n = INFOA.num;
        // The 99 is there to be overwritten: a build that added to old contents instead of
        // starting from zero would miss the reference by that amount.
        std::vector<double> f(size_t(n) * (n + 1) / 2, 99.0);
        std::vector<double> buf(nintmx);
        // Two words per integral is the larger label size, so the same buffer serves both.
        std::vector<int32_t> ix(2 * nintmx);
        hstar(d.data(), f.data(), buf.data(), ix.data(), nintmx, IJPAIR.ia.data(), nopk, rdiv);
        return f;
    }

    // Reference J - x/2 K for the closed-shell density d (square).
    static std::vector<double> reference(const Eri& e, const std::vector<double>& dsq, double x) {
        // A closed-shell density counts both spins while exchange acts within one, hence the half.
        // With x = 1 this is J - K/2, with x = 0.2 it is J - 0.1 K, and with x = 0 it is J alone.
        auto j = coulomb_of(e, dsq), k = exchange_of(e, dsq);
        for (size_t m = 0; m < j.size(); ++m) j[m] -= 0.5 * x * k[m];
        return j;
    }
};

// One layout of the integral file. labsiz is the number of label words per integral, and nintmx =
// 0 asks for a record as long as the whole list.
struct FileCase {
    const char* name;
    int n;
    int labsiz;
    bool square;
    int64_t nintmx;
};

TEST_F(FockBuild, ConventionalFileGivesCoulombMinusHalfExchange) {
    // Seven functions have 28 index pairs and so 406 symmetry-distinct integrals, far more than a
    // record of 13 holds; six functions have 231, which fit easily into one record of 5000.
    const FileCase cases[] = {
        {"one label word, many records", 7, 1, false, 13},   {"two label words, one record", 6, 2, false, 5000},
        {"square file, one label word", 7, 1, true, 17},     {"square file, two label words", 9, 2, true, 100},
        {"record length equal to the list", 3, 1, false, 0},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        set_basis_size(c.n);
        const Eri e = random_eri(c.n, 11u + c.n);
        const auto list = canonical_list(e, c.square);
        // With the length taken from the list, the single record is both the last one and
        // completely full, the boundary between a full record and a closing one.
        const int64_t nintmx = c.nintmx > 0 ? c.nintmx : int64_t(list.size());
        write_records(8, list, nintmx, c.labsiz);
        // Must agree with the flag given to canonical_list, because it tells the build which
        // layout it is about to read.
        SCFLINKS.nsquar = c.square ? 1 : 0;
        const auto dsq = random_square_sym(c.n, 5u + c.n);
        const auto d = pack(dsq, c.n);
        std::vector<double> dcopy = d;
        const auto f = build(dcopy, nintmx);
        EXPECT_LT(max_diff(f, reference(e, dsq, 1.0)), kTol);
    }
}

TEST_F(FockBuild, ExchangeFractionScalesOnlyExchange) {
    set_basis_size(6);
    const Eri e = random_eri(6, 21);
    write_records(8, canonical_list(e, false), 9, 1);
    const auto dsq = random_square_sym(6, 22);
    // All three builds use the one file written above, so each has to read it again from its first
    // record.
    for (double x : {0.2, 0.0, 1.0}) {
        SCOPED_TRACE(x);
        SCFLINKS.hfscale = x;
        EXPECT_LT(max_diff(build(pack(dsq, 6), 9), reference(e, dsq, x)), kTol);
    }
}

TEST_F(FockBuild, DefaultExchangeFractionIsHartreeFock) {
    // A run with no Kohn-Sham input must keep the whole exchange.
    EXPECT_EQ(ScfLinks{}.hfscale, 1.0);
    set_basis_size(5);
    const Eri e = random_eri(5, 31);
    write_records(8, canonical_list(e, false), 7, 1);
    const auto dsq = random_square_sym(5, 32);
    EXPECT_LT(max_diff(build(pack(dsq, 5), 7), reference(e, dsq, 1.0)), kTol);
}

TEST_F(FockBuild, EmptyFileGivesZero) {
    set_basis_size(4);
    write_records(8, {}, 8, 1);
    const auto f = build(pack(random_square_sym(4, 1), 4), 8);
    // Because build fills the matrix with 99 beforehand, exact zeros show that it is cleared even
    // when no integral arrives.
    for (double x : f) EXPECT_EQ(x, 0.0);
}

TEST_F(FockBuild, RecordAfterTheLastIsNeverRead) {
    set_basis_size(5);
    const Eri e = random_eri(5, 41);
    const auto list = canonical_list(e, false);
    write_records(8, list, 10, 1);
    // Append a record of garbage behind the negative count.
    std::vector<double> junk(10, 1e6);
    // Four 8-bit fields of 1 form the valid label (11|11). Reading this record would therefore not
    // fail on its indices but put values of 1e6 into the first matrix element.
    std::vector<int32_t> ix(10, int32_t((1u << 24) | (1u << 16) | (1u << 8) | 1u));
    {
        int32_t cnt = 0;
        std::vector<double> b(10);
        std::vector<int32_t> l(10);
        // Reads up to and including the record whose count is not positive, which leaves the file
        // placed just behind it, so the next write appends rather than replaces good data.
        do pread(8, b.data(), l.data(), cnt, 10);
        while (cnt > 0);
        pwrit(8, junk.data(), ix.data(), 10, 10);
        seqrew(8);
    }
    const auto dsq = random_square_sym(5, 42);
    EXPECT_LT(max_diff(build(pack(dsq, 5), 10), reference(e, dsq, 1.0)), kTol);
}

TEST_F(FockBuild, InMemoryBlockAndFileTogether) {
    const int n = 6;
    set_basis_size(n);
    const Eri e = random_eri(n, 51);
    const auto list = canonical_list(e, false);
    const auto dsq = random_square_sym(n, 52);
    const auto ref = reference(e, dsq, 1.0);
    const int64_t nintmx = 16;
    // incore below capacity means the list ended in memory and the file is not needed; incore
    // equal to capacity means memory ran full and the rest follows on file. The pair 0 and 0 is
    // the second kind, with everything on file.
    struct Case {
        const char* name;
        int64_t incore;  // integrals held in memory
        int64_t capacity;
    };
    const Case cases[] = {{"all in memory, below capacity", int64_t(list.size()), int64_t(list.size()) + 5},
                          {"memory full, rest on file", 40, 40},
                          {"no integrals in memory", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Quartet> mem(list.begin(), list.begin() + c.incore), rest(list.begin() + c.incore, list.end());
        // With everything in memory the file is a leftover of garbage that must not be read.
        if (c.incore < c.capacity) {
            std::vector<Quartet> junk = {{1, 1, 1, 1, 1e6}};
            write_records(8, junk, nintmx, 1);
        } else {
            write_records(8, rest, nintmx, 1);
        }
        // The integral step's block lies apart from the buffers the Fock build reads the file into.
        std::vector<double> block(c.capacity + 1);
        // The extra element keeps both vectors non-empty when the capacity is 0.
        std::vector<int32_t> labels(2 * (c.capacity + 1));
        for (int64_t m = 0; m < c.incore; ++m) {
            block[m] = mem[m].v;
            // One label word here, as in write_records above, since a single hstar call decodes
            // both the block and the file.
            put_label(labels, 1, m, mem[m].i, mem[m].j, mem[m].k, mem[m].l);
        }
        // The build compares these two numbers to decide about the file: 40 of 40 sends it on to
        // read the rest, while five free places tell it to stop after the block.
        INT2IC.nintic = c.capacity;
        INT2IC.inmem = c.incore;
        INT2IC.values = c.capacity ? block.data() : nullptr;
        INT2IC.labels = c.capacity ? labels.data() : nullptr;
        std::vector<double> d = pack(dsq, n), f(d.size());
        std::vector<double> buf(nintmx);
        std::vector<int32_t> ix(2 * nintmx);
        hstar(d.data(), f.data(), buf.data(), ix.data(), nintmx, IJPAIR.ia.data(), 1, 0);
        EXPECT_LT(max_diff(f, ref), kTol);
    }
}

TEST_F(FockBuild, RecordDivisionSplitsTheFileExactly) {
    const int n = 7;
    set_basis_size(n);
    const Eri e = random_eri(n, 61);
    write_records(8, canonical_list(e, false), 12, 1);
    const auto dsq = random_square_sym(n, 62);
    const auto ref = reference(e, dsq, 1.0);
    for (int np : {2, 3}) {
        SCOPED_TRACE(np);
        std::vector<double> sum(ref.size(), 0.0);
        std::vector<std::vector<double>> parts;
        // The processes are played one after another by changing me. hstar returns only the share
        // of the current one, so the sum over processes is formed here.
        for (int me = 0; me < np; ++me) {
            PAR.nproc = np;
            PAR.me = me;
            // The last argument switches the division of records on; the 1 before it selects
            // conventional integrals.
            parts.push_back(build(pack(dsq, n), 12, 1, 1));
            for (size_t k = 0; k < sum.size(); ++k) sum[k] += parts.back()[k];
        }
        PAR.nproc = 1;
        PAR.me = 0;
        EXPECT_LT(max_diff(sum, ref), kTol);
        // Every share is a real part of the work, not the whole.
        for (const auto& p : parts) EXPECT_GT(max_diff(p, ref), 1e-6);
    }
}

// Supermatrix entries for a closed shell: P(ij,kl) = 4[(ij|kl) - ((ik|jl)+(il|jk))/4], halved for
// ij = kl; K(ij,kl) = (ik|jl)+(il|jk), halved for ij = kl.
void write_supermatrix(const Eri& e, int64_t nintmx, bool with_k) {
    // Collects all entries first and cuts them into records afterwards, so that the last record is
    // known when it is written. Labels are the two pair numbers, not four orbital indices.
    const int n = e.n;
    std::vector<double> p, k;
    std::vector<std::pair<int, int>> lab;
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j)
            for (int a = 1; a <= i; ++a)
                for (int b = 1; b <= a; ++b) {
                    // Triangular numbering from 1: i = 3, j = 2 gives 3 + 2 = 5.
                    const int ij = i * (i - 1) / 2 + j, kl = a * (a - 1) / 2 + b;
                    // The bound a <= i is not enough when a = i. For i = a = 3, j = 1, b = 2 the
                    // pairs are ij = 4 and kl = 5, an entry that already appears with the pairs
                    // exchanged.
                    if (kl > ij) continue;
                    const double x = e.at(i - 1, a - 1, j - 1, b - 1) + e.at(i - 1, b - 1, j - 1, a - 1);
                    double pv = 4.0 * (e.at(i - 1, j - 1, a - 1, b - 1) - 0.25 * x), kv = x;
                    // An off-diagonal entry serves two matrix elements, ij from D(kl) and kl from
                    // D(ij). On the diagonal these are the same contribution, and the half keeps
                    // it from counting twice.
                    if (ij == kl) {
                        pv *= 0.5;
                        kv *= 0.5;
                    }
                    p.push_back(pv);
                    k.push_back(kv);
                    lab.push_back({ij, kl});
                }
    FILELINKS.labsiz = 2;
    // A test may write the file several times with different contents, so a unit still open from
    // the previous round is closed before it is opened again.
    if (OPNNFT.iopen[8]) seqclo(8, "KEEP");
    seqopn(8, "AOINTS", "UNKNOWN", false, "UNFORMATTED");
    seqrew(8);
    std::vector<double> b1(nintmx), b2(nintmx);
    std::vector<int32_t> ix(2 * nintmx);
    size_t pos = 0;
    while (pos < p.size()) {
        int32_t cnt = 0;
        while (cnt < nintmx && pos < p.size()) {
            b1[cnt] = p[pos];
            b2[cnt] = k[pos];
            ix[2 * cnt] = lab[pos].first;
            ix[2 * cnt + 1] = lab[pos].second;
            ++cnt;
            ++pos;
        }
        // The negative count marks the last record. Six functions give 231 entries: with 20 to a
        // record, eleven full records are followed by one with count -11.
        const int32_t c = pos >= p.size() ? -cnt : cnt;
        // The two record forms are not interchangeable: hstaru needs P and K side by side, hstar
        // reads P alone. The caller has to choose the form that fits the build it runs next.
        if (with_k)
            pkwrit(8, b1.data(), b2.data(), ix.data(), c, nintmx);
        else
            pwrit(8, b1.data(), ix.data(), c, nintmx);
    }
    seqrew(8);
}

TEST_F(FockBuild, SupermatrixFileGivesTheSameMatrix) {
    const int n = 6;
    set_basis_size(n);
    const Eri e = random_eri(n, 71);
    write_supermatrix(e, 20, false);
    const auto dsq = random_square_sym(n, 72);
    auto d = pack(dsq, n);
    const auto before = d;
    std::vector<double> f(d.size()), buf(20);
    std::vector<int32_t> ix(40);
    // The 0 after the index table selects supermatrix input.
    hstar(d.data(), f.data(), buf.data(), ix.data(), 20, IJPAIR.ia.data(), 0, 0);
    EXPECT_LT(max_diff(f, reference(e, dsq, 1.0)), kTol);
    // The density is passed as writable, and any scaling done on it during the build must be
    // undone to the last bit, since callers go on using it.
    EXPECT_EQ(0, std::memcmp(d.data(), before.data(), d.size() * sizeof(double)));
}

struct SpinCase {
    const char* name;
    bool equal;  // alpha density = beta density
    bool supermatrix;
};

TEST_F(FockBuild, UnrestrictedMatricesMatchCoulombMinusSpinExchange) {
    const int n = 6;
    set_basis_size(n);
    const Eri e = random_eri(n, 81);
    const auto dtot = random_square_sym(n, 82);
    const auto dspin = random_square_sym(n, 83);
    const SpinCase cases[] = {{"equal spins, conventional", true, false},
                              {"different spins, conventional", false, false},
                              {"equal spins, supermatrix", true, true},
                              {"different spins, supermatrix", false, true}};
    for (const SpinCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.supermatrix)
            write_supermatrix(e, 15, true);
        else
            write_records(8, canonical_list(e, false), 15, 1);
        std::vector<double> asq(size_t(n) * n), bsq(asq.size());
        // The spin part enters with opposite signs, so the total stays dtot in every case.
        // Elements 1.0 of dtot and 0.5 of dspin give 0.65 for alpha and 0.35 for beta.
        for (size_t m = 0; m < asq.size(); ++m) {
            asq[m] = 0.5 * dtot[m] + (c.equal ? 0.0 : 0.3 * dspin[m]);
            bsq[m] = 0.5 * dtot[m] - (c.equal ? 0.0 : 0.3 * dspin[m]);
        }
        auto da = pack(asq, n), db = pack(bsq, n);
        const auto da0 = da, db0 = db;
        std::vector<double> fa(da.size()), fb(da.size()), buf(15), pb(15), kb(15);
        std::vector<int32_t> ix(30);
        hstaru(da.data(), fa.data(), db.data(), fb.data(), buf.data(), ix.data(), pb.data(), kb.data(), 15,
               IJPAIR.ia.data(), c.supermatrix ? 0 : 1);
        std::vector<double> tsq(asq.size());
        for (size_t m = 0; m < tsq.size(); ++m) tsq[m] = asq[m] + bsq[m];
        const auto j = coulomb_of(e, tsq), ka = exchange_of(e, asq), kb2 = exchange_of(e, bsq);
        std::vector<double> refa(j.size()), refb(j.size());
        // Coulomb comes from the total density, exchange from the density of the same spin. There
        // is no half here because a spin density holds only one spin.
        for (size_t m = 0; m < j.size(); ++m) {
            refa[m] = j[m] - ka[m];
            refb[m] = j[m] - kb2[m];
        }
        EXPECT_LT(max_diff(fa, refa), kTol);
        EXPECT_LT(max_diff(fb, refb), kTol);
        // Both densities must come back, here to within rounding and not bit for bit as in the
        // closed-shell test.
        EXPECT_LT(max_diff(da, da0), 1e-15);
        EXPECT_LT(max_diff(db, db0), 1e-15);
        if (c.equal) {
            // The closed-shell build of the total density is the same matrix.
            std::vector<double> f(da.size());
            // The file in place holds P and K in each record, which hstar does not read, so it is
            // written again with P only. The conventional file serves both builders as it is.
            if (c.supermatrix) write_supermatrix(e, 15, false);
            auto dt = pack(tsq, n);
            hstar(dt.data(), f.data(), buf.data(), ix.data(), 15, IJPAIR.ia.data(), c.supermatrix ? 0 : 1, 0);
            // With equal spins the alpha exchange is half that of the total density, so J -
            // K(alpha) and J - K(total)/2 coincide.
            EXPECT_LT(max_diff(fa, f), kTol);
        }
    }
}

TEST_F(FockBuild, LongRangeExchangeThenCoulomb) {
    const int n = 5;
    set_basis_size(n);
    // Two unrelated tensors, so taking Coulomb or exchange from the wrong unit cannot go
    // unnoticed.
    const Eri e = random_eri(n, 91), lr = random_eri(n, 92);
    write_records(8, canonical_list(e, false), 8, 1);
    write_records(21, canonical_list(lr, false), 8, 1);
    SCFLINKS.lrc = 1;
    SCFLINKS.lrc_unit = 21;
    const auto dsq = random_square_sym(n, 93);
    auto d = pack(dsq, n);
    std::vector<double> f(d.size()), buf(8);
    std::vector<int32_t> ix(16);
    // The order matters. hstarlc puts down -K/2 from unit 21, and hstar, with lrc set, adds J from
    // unit 8 on top without clearing the matrix and without adding an exchange of its own.
    hstarlc(d.data(), f.data(), buf.data(), ix.data(), 8, IJPAIR.ia.data());
    hstar(d.data(), f.data(), buf.data(), ix.data(), 8, IJPAIR.ia.data(), 1, 0);
    const auto j = coulomb_of(e, dsq), k = exchange_of(lr, dsq);
    std::vector<double> ref(j.size());
    for (size_t m = 0; m < j.size(); ++m) ref[m] = j[m] - 0.5 * k[m];
    EXPECT_LT(max_diff(f, ref), kTol);

    // Open-shell form: each spin loses its own long-range exchange.
    const auto bsq = random_square_sym(n, 94);
    auto da = pack(dsq, n), db = pack(bsq, n);
    std::vector<double> fa(d.size()), fb(d.size()), pb(8), kb(8);
    // The same two steps for two spins. The densities are unrelated, so exchange subtracted from
    // the wrong spin would show.
    hstarlcu(da.data(), fa.data(), db.data(), fb.data(), buf.data(), ix.data(), 8, IJPAIR.ia.data());
    hstaru(da.data(), fa.data(), db.data(), fb.data(), buf.data(), ix.data(), pb.data(), kb.data(), 8, IJPAIR.ia.data(),
           1);
    std::vector<double> tsq(dsq.size());
    for (size_t m = 0; m < tsq.size(); ++m) tsq[m] = dsq[m] + bsq[m];
    const auto jt = coulomb_of(e, tsq), kla = exchange_of(lr, dsq), klb = exchange_of(lr, bsq);
    std::vector<double> ra(jt.size()), rb(jt.size());
    for (size_t m = 0; m < jt.size(); ++m) {
        ra[m] = jt[m] - kla[m];
        rb[m] = jt[m] - klb[m];
    }
    EXPECT_LT(max_diff(fa, ra), kTol);
    EXPECT_LT(max_diff(fb, rb), kTol);
}

TEST_F(FockBuild, SeparateCoulombAndExchangeOfTwoDensities) {
    const int n = 6;
    set_basis_size(n);
    SYMTRY.nt = 1;
    const Eri e = random_eri(n, 101);
    write_records(8, canonical_list(e, false), 10, 2);
    const auto s1 = random_square_sym(n, 102), s2 = random_square_sym(n, 103);
    auto d1 = pack(s1, n), d2 = pack(s2, n);
    const int64_t nx = int64_t(d1.size());
    std::vector<double> j1(nx), j2(nx), k1(nx), k2(nx), buf(10);
    std::vector<int32_t> ix(20);
    // Coulomb and exchange go to separate matrices for each density. Since s1 and s2 differ,
    // exchanged outputs would fail the checks below.
    hstarjk(d1.data(), d2.data(), j1.data(), j2.data(), k1.data(), k2.data(), buf.data(), ix.data(), 10,
            IJPAIR.ia.data(), 1, n, nx);
    // Its weights (2 for Coulomb, 1 for exchange, then the final halving) give half the plain sums.
    auto half = [](std::vector<double> m) {
        for (double& x : m) x *= 0.5;
        return m;
    };
    EXPECT_LT(max_diff(j1, half(coulomb_of(e, s1))), kTol);
    EXPECT_LT(max_diff(j2, half(coulomb_of(e, s2))), kTol);
    EXPECT_LT(max_diff(k1, half(exchange_of(e, s1))), kTol);
    EXPECT_LT(max_diff(k2, half(exchange_of(e, s2))), kTol);
}

TEST_F(FockBuild, CoulombAndExchangeOfSeveralDensitiesInOnePass) {
    const int n = 6;
    set_basis_size(n);
    SYMTRY.nt = 1;
    const Eri e = random_eri(n, 111);
    write_records(8, canonical_list(e, false), 10, 2);
    auto half = [](std::vector<double> m) {
        for (double& x : m) x *= 0.5;
        return m;
    };
    // One density, then more than the pair hstarjk handles, all in a single pass over the
    // integrals.
    for (int nd : {1, 3, 5}) {
        SCOPED_TRACE(nd);
        std::vector<std::vector<double>> sq, d, j, k;
        for (int m = 0; m < nd; ++m) {
            sq.push_back(random_square_sym(n, 120 + m));
            d.push_back(pack(sq.back(), n));
        }
        const int64_t nx = int64_t(d[0].size());
        j.assign(nd, std::vector<double>(nx, 7.0));  // cleared by the build
        k.assign(nd, std::vector<double>(nx, 7.0));
        // The builder takes arrays of pointers, one matrix per density, and these vectors must
        // stay alive and unresized until the call returns.
        std::vector<const double*> dp;
        std::vector<double*> jp, kp;
        for (int m = 0; m < nd; ++m) {
            dp.push_back(d[m].data());
            jp.push_back(j[m].data());
            kp.push_back(k[m].data());
        }
        std::vector<double> buf(10);
        std::vector<int32_t> ix(20);
        // The previous pass has read through the file, so it goes back to the first record.
        seqrew(8);
        hstarjkn(nd, dp.data(), jp.data(), kp.data(), buf.data(), ix.data(), 10, IJPAIR.ia.data(), 1, n, nx);
        for (int m = 0; m < nd; ++m) {
            EXPECT_LT(max_diff(j[m], half(coulomb_of(e, sq[m]))), kTol);
            EXPECT_LT(max_diff(k[m], half(exchange_of(e, sq[m]))), kTol);
        }
    }
}

// Runs outside the fixture, so it binds the files and sets the basis size and label width itself.
void oversized_count() {
    ENDPAUSE = 0;
    bind_integral_files();
    set_basis_size(4);
    FILELINKS.labsiz = 1;
    seqopn(8, "AOINTS", "UNKNOWN", false, "UNFORMATTED");
    seqrew(8);
    std::vector<double> d(10, 0.1), f(10), buf(8, 0.5);
    std::vector<int32_t> ix(16, int32_t((1u << 24) | (1u << 16) | (1u << 8) | 1u));
    // The minus sign says last record and the 9 claims one integral more than the record length of
    // 8. The build must stop on this count, because using it would run past the end of the
    // buffers.
    pwrit(8, buf.data(), ix.data(), -9, 8);
    seqrew(8);
    hstar(d.data(), f.data(), buf.data(), ix.data(), 8, IJPAIR.ia.data(), 1, 0);
}

void jk_without_conventional_file() {
    ENDPAUSE = 0;
    set_basis_size(4);
    std::vector<double> d(10, 0.1), f(10), buf(8);
    std::vector<int32_t> ix(16);
    // The 0 after the index table asks for supermatrix input, whose P entries already combine
    // Coulomb and exchange and so cannot yield the two separately. The outputs may share f since
    // no result is expected.
    hstarjk(d.data(), d.data(), f.data(), f.data(), f.data(), f.data(), buf.data(), ix.data(), 8, IJPAIR.ia.data(), 0,
            4, 10);
}

// Each call runs in a child process, so its exit and its changes to the globals do not touch the
// other tests. An exit status keeps only eight bits, so code 911 is seen as 143.
TEST(FockBuildDeathTest, BadRecordsAndRequestsStop) {
    EXPECT_EXIT(oversized_count(), ::testing::ExitedWithCode(911 & 255), "");
    EXPECT_EXIT(jk_without_conventional_file(), ::testing::ExitedWithCode(911 & 255), "");
}

}  // namespace
