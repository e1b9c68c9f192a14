// The triples blocks and their energy sums. Every block of every occupied triple is compared with
// the twelve-term formula of the connected triples evaluated element by element, and with the
// sequence of products and in-place index turns of the assembly tables (twelve for three
// different occupied indices, six and a pair symmetrisation for two equal ones). The passes of
// the drivers run on the work files of a model (integrals, amplitudes, and intermediates filled
// with values of their own) and every sum they accumulate, the stored blocks and the singles
// record are compared with loops over the whole cube: the spin-summed combination, the
// denominators, the disconnected block and the singles-doubles product written out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "cc/cc_internal.h"
#include "cc/cccube.h"
#include "cc/ccio.h"
#include "cc/ccrec.h"
#include "cc/cctriples.h"
#include "cc/tests/ccmodel.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"

namespace korvid {
namespace {

// An exit status carries only the low eight bits, so a stop with code 911 is seen by the parent
// process as 911 - 3 * 256 = 143.
constexpr int kAbnormal = 911 & 0xFF;

using Cube = std::vector<double>;

// The model with orbital energies, the intermediates of sets 3 and 4 as records of their own
// values, and the blocks and sums written out.
struct Oracle : ccmodel::Model {
    // Zero-based energies: the occupied ones are negative and the virtual ones positive, so den()
    // is negative for any triple and a division by it cannot meet zero.
    std::vector<double> eocc, evir;
    // Indexed by the occupied orbital first, then by the position inside one NU**3 record. The
    // stored index order is (x,z,y), which ve() turns back.
    std::vector<std::vector<double>> ve3, ve4;  // CCVE records 2 NO + i and 3 NO + i, X(x,y,z)
    std::vector<double> vm3, vm4;               // CCVM records 3 and 4, X(p,q,r,c)

    // The fillings are smooth functions of the element number with a phase that depends on the
    // orbital, and set 3 and set 4 use different functions. A pass that read the wrong record, the
    // wrong set or transposed indices would therefore meet different numbers.
    Oracle(int o, int u) : ccmodel::Model(o, u, true) {
        for (int i = 0; i < o; ++i) eocc.push_back(-1.1 - 0.23 * i);
        for (int a = 0; a < u; ++a) evir.push_back(0.4 + 0.17 * a);
        const int64_t u3 = int64_t(u) * u * u, o3u = int64_t(o) * o * o * u;
        for (int i = 0; i < o; ++i) {
            ve3.emplace_back(static_cast<size_t>(u3));
            ve4.emplace_back(static_cast<size_t>(u3));
            for (int64_t e = 0; e < u3; ++e) {
                ve3.back()[size_t(e)] = 0.3 * std::sin(0.41 * e + 1.3 * i + 0.2);
                ve4.back()[size_t(e)] = 0.3 * std::cos(0.29 * e - 0.7 * i + 0.5);
            }
        }
        vm3.resize(size_t(o3u));
        vm4.resize(size_t(o3u));
        for (int64_t e = 0; e < o3u; ++e) {
            vm3[size_t(e)] = 0.25 * std::cos(0.53 * e + 0.1);
            vm4[size_t(e)] = 0.25 * std::sin(0.37 * e + 0.9);
        }
    }
    // Record numbers start at 1. With no = 4, set 3 goes to CCVE records 9 to 12 and set 4 to
    // records 13 to 16. The files must be open already, which is why open() calls this after
    // cc_open_files.
    void write_intermediates() const {
        const int64_t u3 = int64_t(nu) * nu * nu;
        for (int i = 0; i < no; ++i) {
            wccfl(CCFILE.ve, 2 * no + i + 1, u3, ve3[size_t(i)].data());
            wccfl(CCFILE.ve, 3 * no + i + 1, u3, ve4[size_t(i)].data());
        }
        wrvm(3, no, nu, vm3.data());
        wrvm(4, no, nu, vm4.data());
    }
    // The three-occupied and three-virtual arrays of each set in the layouts of the passes:
    // V3(l,c,k,j) and VE(x,y,z,m).
    double v3(int set, int l, int c, int k, int j) const {
        // Set 0 takes the bare integrals, set 3 takes vm3, and any other value falls through to
        // vm4.
        if (set == 0) return G(l, j, k, V(c));
        const auto& x = set == 3 ? vm3 : vm4;
        // The stored record has j before k and c last, while the passes want V3(l,c,k,j), so the
        // indices are reordered here and not in the stored data.
        return x[size_t(l + no * (j + no * (k + no * c)))];
    }
    double ve(int set, int x, int y, int z, int m) const {
        // In both branches y and z change places: VE(x,y,z,m) is element (x,z,y) of the stored
        // record of orbital m.
        if (set == 0) return G(V(x), V(z), V(y), m);
        const auto& r = set == 3 ? ve3 : ve4;
        return r[size_t(m)][size_t(x + nu * (z + nu * y))];
    }
    double T2(int a, int b, int l, int m) const { return T(m, l, a, b); }  // T2(a,b,l,m) = t(ml,ab)
    double B(int x, int y, int p, int q) const { return G(V(x), p, V(y), q); }

    // Packs T2 with a running fastest, then b, l and m, the layout t3_block is handed. With nu = 5
    // and no = 4, element (1,2,0,0) is at 1 + 5 * 2 = 11.
    std::vector<double> t2_array() const {
        std::vector<double> v(size_t(nu) * nu * no * no);
        for (int m = 0; m < no; ++m)
            for (int l = 0; l < no; ++l)
                for (int b = 0; b < nu; ++b)
                    for (int a = 0; a < nu; ++a) v[size_t(a + nu * (b + nu * (l + no * m)))] = T2(a, b, l, m);
        return v;
    }
    // Same values as v3(), laid out with l fastest, then c, k and j. The loops nest from the
    // slowest index to the fastest, so memory is filled in sequence.
    std::vector<double> v3_array(int set) const {
        std::vector<double> v(size_t(no) * nu * no * no);
        for (int j = 0; j < no; ++j)
            for (int k = 0; k < no; ++k)
                for (int c = 0; c < nu; ++c)
                    for (int l = 0; l < no; ++l) v[size_t(l + no * (c + nu * (k + no * j)))] = v3(set, l, c, k, j);
        return v;
    }
    // Same values as ve(), with x fastest and the orbital m slowest, so the NU**3 elements of one
    // orbital are contiguous.
    std::vector<double> ve_array(int set) const {
        std::vector<double> v(size_t(nu) * nu * nu * no);
        for (int m = 0; m < no; ++m)
            for (int z = 0; z < nu; ++z)
                for (int y = 0; y < nu; ++y)
                    for (int x = 0; x < nu; ++x) v[size_t(x + nu * (y + nu * (z + nu * m)))] = ve(set, x, y, z, m);
        return v;
    }

    // The connected block of (i,j,k) (0-based) from the twelve terms, diagonal zero.
    Cube block(int set, int i, int j, int k) const {
        Cube w(size_t(nu) * nu * nu, 0.0);
        for (int c = 0; c < nu; ++c)
            for (int b = 0; b < nu; ++b)
                for (int a = 0; a < nu; ++a) {
                    // The cube starts at zero, so skipping a = b = c leaves the diagonal at
                    // exactly 0.
                    if (a == b && b == c) continue;
                    double s = 0;
                    for (int l = 0; l < no; ++l)
                        s -= T2(a, b, l, i) * v3(set, l, c, k, j) + T2(a, c, l, i) * v3(set, l, b, j, k) +
                             T2(b, a, l, j) * v3(set, l, c, k, i) + T2(b, c, l, j) * v3(set, l, a, i, k) +
                             T2(c, a, l, k) * v3(set, l, b, j, i) + T2(c, b, l, k) * v3(set, l, a, i, j);
                    for (int d = 0; d < nu; ++d)
                        s += T2(a, d, j, i) * ve(set, d, c, b, k) + T2(a, d, k, i) * ve(set, d, b, c, j) +
                             T2(b, d, i, j) * ve(set, d, c, a, k) + T2(b, d, k, j) * ve(set, d, a, c, i) +
                             T2(c, d, i, k) * ve(set, d, b, a, j) + T2(c, d, j, k) * ve(set, d, a, b, i);
                    w[size_t(a + nu * (b + nu * c))] = s;
                }
        return w;
    }
    // Unchanged when a, b and c are permuted, so sums() may divide after X() has combined the six
    // permuted elements instead of dividing each element first.
    double den(int i, int j, int k, int a, int b, int c) const {
        return eocc[size_t(i)] + eocc[size_t(j)] + eocc[size_t(k)] - evir[size_t(a)] - evir[size_t(b)] -
               evir[size_t(c)];
    }
    // The weights add up to 8 - 3 * 4 + 2 * 2 = 0, so a cube symmetric in all three indices gives
    // nothing, and neither does an element with a = b = c.
    static double X(const Cube& w, int n, int a, int b, int c) {
        auto at = [&](int x, int y, int z) { return w[size_t(x + n * (y + n * z))]; };
        return 8 * at(a, b, c) - 4 * (at(c, b, a) + at(a, c, b) + at(b, a, c)) + 2 * (at(c, a, b) + at(b, c, a));
    }
    // Pairs one single amplitude with an integral over the two remaining index pairs, in the same
    // (a,b,c) layout and with the same zero diagonal as block(), so that the two cubes can be
    // summed element by element.
    Cube disconnected(int i, int j, int k) const {
        Cube y(size_t(nu) * nu * nu, 0.0);
        for (int c = 0; c < nu; ++c)
            for (int b = 0; b < nu; ++b)
                for (int a = 0; a < nu; ++a)
                    if (!(a == b && b == c))
                        y[size_t(a + nu * (b + nu * c))] =
                            T1(i, a) * B(b, c, j, k) + T1(j, b) * B(a, c, i, k) + T1(k, c) * B(a, b, i, j);
        return y;
    }
    // Since T2(a,b,j,i) is t(ij,ab), each term joins the single of one index pair with the double
    // of the other two.
    double q(int i, int j, int k, int a, int b, int c) const {
        return T1(k, c) * T2(a, b, j, i) + T1(i, a) * T2(b, c, k, j) + T1(j, b) * T2(a, c, k, i);
    }

    // Every sum of the passes.
    struct Sums {
        // The passes put these into CCRENO.reno under the number in the name: s4 in 4, e15 in 15,
        // n17 in 17 and so on. The two with a trailing p are the set-4 numerators and are compared
        // with T4TOT.t4[1] and T4TOT.t4[2].
        double s4 = 0, s5 = 0, e15 = 0, e16 = 0, n17 = 0, n18 = 0, s7 = 0, s8 = 0, n17p = 0, n18p = 0;
        std::vector<double> z;  // Z(i,a) after the singles step, before its denominator
    };
    // Calls fn(i,j,k,f) for i >= j >= k, leaving out three equal indices. An unrestricted sum
    // meets a triple of different indices in 6 orders but one with a repeated index in only 3,
    // hence the factor 0.5. For no = 4 there are 20 - 4 = 16 calls.
    template <class Fn>
    void visit(Fn fn) const {
        for (int i = 0; i < no; ++i)
            for (int j = 0; j <= i; ++j)
                for (int k = 0; k <= j; ++k)
                    if (!(i == j && j == k)) fn(i, j, k, i == j || j == k ? 0.5 : 1.0);
    }
    Sums sums() const {
        Sums s;
        s.z.assign(size_t(no) * nu, 0.0);
        // zz has the virtual index fastest, the order handed to the singles routines, while the
        // record on file has the occupied index fastest. bb holds B for all index values at once,
        // because those routines get the whole array with every triple.
        std::vector<double> zz(size_t(nu) * no, 0.0), bb(size_t(nu) * nu * no * no);
        for (int q4 = 0; q4 < no; ++q4)
            for (int p = 0; p < no; ++p)
                for (int y = 0; y < nu; ++y)
                    for (int x = 0; x < nu; ++x) bb[size_t(x + nu * (y + nu * (p + no * q4)))] = B(x, y, p, q4);
        visit([&](int i, int j, int k, double f) {
            const Cube w = block(0, i, j, k), m3 = block(3, i, j, k), m4 = block(4, i, j, k), y = disconnected(i, j, k);
            // The divided amplitudes go into a copy, since X() still has to read undivided
            // elements of w at permuted positions later in the loop.
            Cube t3 = w;
            for (int c = 0; c < nu; ++c)
                for (int b = 0; b < nu; ++b)
                    for (int a = 0; a < nu; ++a) {
                        if (a == b && b == c) continue;
                        // Only the right-hand factor of each sum is spin-combined and divided. The
                        // left-hand factor (w, y, ttt or q) enters as it is.
                        const double d = den(i, j, k, a, b, c), xw = X(w, nu, a, b, c) / d;
                        const double xm = X(m3, nu, a, b, c) / d, xm4 = X(m4, nu, a, b, c) / d;
                        const double xy = X(y, nu, a, b, c) / d, ttt = T1(i, a) * T1(j, b) * T1(k, c);
                        const size_t e = size_t(a + nu * (b + nu * c));
                        s.e15 += f * w[e] * xw;
                        s.s4 += f * ttt * xw;
                        s.s5 += f * q(i, j, k, a, b, c) * xw;
                        s.e16 += f * y[e] * xw;
                        s.n17 += f * w[e] * xm;
                        s.n18 += f * y[e] * xm;
                        s.n17p += f * w[e] * xm4;
                        s.n18p += f * y[e] * xm4;
                        s.s7 += f * ttt * xy;
                        s.s8 += f * q(i, j, k, a, b, c) * xy;
                        t3[e] = w[e] / d;
                    }
            Cube sc(t3.size());
            // visit() never passes three equal indices, so the last branch is i = j. The routines
            // count orbitals from 1, and those for an equal pair take just the two different
            // numbers: (i,j) when j = k, (i,k) when i = j. This is the one sum left to library
            // routines and not written out here.
            if (i != j && j != k)
                drt1wt3ijk(i + 1, j + 1, k + 1, no, nu, zz.data(), bb.data(), t3.data(), sc.data());
            else if (j == k)
                drt1wt3ij(i + 1, j + 1, no, nu, zz.data(), bb.data(), t3.data(), sc.data());
            else
                drt1wt3jk(i + 1, k + 1, no, nu, zz.data(), bb.data(), t3.data(), sc.data());
        });
        for (int i = 0; i < no; ++i)
            for (int a = 0; a < nu; ++a) s.z[size_t(i + no * a)] = zz[size_t(a + nu * i)];
        return s;
    }
};

// The assembly of one block by the products and turns of the tables.
Cube by_the_tables(const Oracle& m, int set, int i, int j, int k) {
    const int no = m.no, nu = m.nu;
    // A single cube is used throughout. Each product adds at the fixed position (a,b,c), and the
    // turn after it moves what has been gathered so that the next product lands in its own index
    // order. A product and its turn therefore belong together, and lines cannot be exchanged
    // without new turn codes.
    Cube w(size_t(nu) * nu * nu, 0.0);
    auto occ = [&](int x, int y, int z, double alpha, bool first) {
        // cube(ab,c) op= alpha sum over l of T2(a,b,l,x) V3(l,c,y,z)
        for (int c = 0; c < nu; ++c)
            for (int b = 0; b < nu; ++b)
                for (int a = 0; a < nu; ++a) {
                    double s = 0;
                    for (int l = 0; l < no; ++l) s += m.T2(a, b, l, x) * m.v3(set, l, c, y, z);
                    double& e = w[size_t(a + nu * (b + nu * c))];
                    // The first product overwrites the cube, the later ones add to it.
                    e = (first ? 0.0 : e) + alpha * s;
                }
    };
    // There is no overwriting form here, so a product of this kind has to come after the occupied
    // one that starts the cube.
    auto vir = [&](int y, int x, int z, double alpha) {
        // cube(a,bc) += alpha sum over d of T2(a,d,y,x) VE(d,b,c,z)
        for (int c = 0; c < nu; ++c)
            for (int b = 0; b < nu; ++b)
                for (int a = 0; a < nu; ++a) {
                    double s = 0;
                    for (int d = 0; d < nu; ++d) s += m.T2(a, d, y, x) * m.ve(set, d, b, c, z);
                    w[size_t(a + nu * (b + nu * c))] += alpha * s;
                }
    };
    if (i != j && j != k) {
        // Six occupied products with factor -1 and then six virtual ones with +1, matching the
        // signs of the twelve-term formula.
        occ(i, k, j, -1, true), trant3(w.data(), nu, 1);
        occ(i, j, k, -1, false), trant3(w.data(), nu, 4);
        occ(j, k, i, -1, false), trant3(w.data(), nu, 1);
        occ(j, i, k, -1, false), trant3(w.data(), nu, 5);
        occ(k, j, i, -1, false), trant3(w.data(), nu, 1);
        occ(k, i, j, -1, false), trant3(w.data(), nu, 4);
        vir(j, i, k, 1), trant3(w.data(), nu, 1);
        vir(k, i, j, 1), trant3(w.data(), nu, 5);
        vir(i, j, k, 1), trant3(w.data(), nu, 1);
        vir(k, j, i, 1), trant3(w.data(), nu, 4);
        vir(i, k, j, 1), trant3(w.data(), nu, 1);
        vir(j, k, i, 1), trant3(w.data(), nu, 5);
    } else if (j == k) {
        // With j = k the twelve terms fall into pairs that differ only by exchanging b and c:
        // T2(a,b,l,i) V3(l,c,j,j) goes with T2(a,c,l,i) V3(l,b,j,j). One of each pair is formed,
        // and the symmetrisation at the end supplies the other.
        occ(i, j, j, -1, true), trant3(w.data(), nu, 2);
        occ(j, j, i, -1, false), trant3(w.data(), nu, 1);
        occ(j, i, j, -1, false), trant3(w.data(), nu, 4);
        vir(j, i, j, 1), trant3(w.data(), nu, 3);
        vir(i, j, j, 1), trant3(w.data(), nu, 1);
        vir(j, j, i, 1), trant3(w.data(), nu, 2);
        symt311(w.data(), nu, 23);
    } else {
        // Here i = j, so the pairs of terms differ by exchanging a and b, and the closing
        // symmetrisation has code 12 instead of 23.
        const int jj = k;  // the triple (i,i,jj)
        occ(i, jj, i, -1, true), trant3(w.data(), nu, 1);
        occ(i, i, jj, -1, false), trant3(w.data(), nu, 2);
        occ(jj, i, i, -1, false), trant3(w.data(), nu, 2);
        vir(i, i, jj, 1), trant3(w.data(), nu, 1);
        vir(jj, i, i, 1), trant3(w.data(), nu, 3);
        vir(i, jj, i, 1), trant3(w.data(), nu, 3);
        symt311(w.data(), nu, 12);
    }
    // The products fill a = b = c as well, and those elements have to be zero to agree with
    // block().
    zerot3(w.data(), nu);
    return w;
}

// The shape with two occupied orbitals has no triple of three different indices, so it runs just
// the two equal-pair branches. Set 0 uses integrals and set 3 the intermediates.
TEST(TriplesBlock, EveryTripleAgainstTheFormulaAndTheTables) {
    for (auto [no, nu] : {std::pair{4, 5}, std::pair{3, 6}, std::pair{2, 3}}) {
        const Oracle m(no, nu);
        for (int set : {0, 3}) {
            const std::vector<double> t2 = m.t2_array(), v3 = m.v3_array(set), ve = m.ve_array(set);
            // Not cleared between triples, so t3_block has to overwrite the cube. If it added to
            // old contents, the second triple would already fail.
            Cube w(size_t(nu) * nu * nu);
            int visited = 0;
            m.visit([&](int i, int j, int k, double) {
                t3_block(i + 1, j + 1, k + 1, no, nu, t2.data(), v3.data(), ve.data(), w.data());
                const Cube want = m.block(set, i, j, k), tables = by_the_tables(m, set, i, j, k);
                for (size_t e = 0; e < w.size(); ++e) {
                    // A failed ASSERT leaves only this call of the lambda. The visit goes on with
                    // the next triple, and the count below then falls short as well.
                    ASSERT_NEAR(w[e], want[e], 1e-13) << "set " << set << " triple " << i << j << k << " at " << e;
                    ASSERT_NEAR(tables[e], want[e], 1e-13) << "tables, triple " << i << j << k << " at " << e;
                }
                ++visited;
            });
            // The record count of a bank must equal the number of triples visited: 16, 7 and 2 for
            // no = 4, 3 and 2.
            EXPECT_EQ(visited, t3_bank(no));
        }
    }
}

// Gives each test its own work files in a scratch directory and captures the output of unit 6. The
// memory pool and the common blocks are global to the process, so open() resets what the passes
// read or accumulate.
class TriplesPasses : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratch_.path();
        // The file names are taken from the environment, so they have to be set before open()
        // opens the files.
        for (const char* n : {"CCREST", "CCDIIS", "CCINTS", "CCT1AMP", "CCT2AMP", "CCT3AMP", "CCVM", "CCVE"})
            setenv(n, (dir_ + "/job." + n).c_str(), 1);
        ENDPAUSE = 0;
        out_ = std::tmpfile();
        set_unit_stream(6, out_);
        RUNOPT.exetyp = Word8("RUN");
        // The pool is set up once per process and then shared by the tests, so a test has to give
        // back whatever it reserves.
        if (FMPARM.ready == 0) {
            int64_t words = 2000000;
            setfm(words);
        }
    }
    // Unit 6 goes back to stdout before the temporary file is closed, otherwise it would keep
    // pointing at a closed stream.
    void TearDown() override {
        for (int u : {70, 71, 72, 73, 74, 75, 76, 77}) cc_close(u, "DELETE");
        set_unit_stream(6, stdout);
        std::fclose(out_);
    }
    // Opening comes before writing, and the sums are cleared last. A test that plants values in
    // CCRENO must do so after this call.
    void open(const Oracle& m, int method, int onepass) {
        cc_open_files(m.no, m.nu, 0);
        CCINFO.no = m.no;
        CCINFO.nu = m.nu;
        CCINFO.method = method;
        CCINFO.onepass = onepass;
        // Grants the programs all the free words, so the granted limit does not bind unless a test
        // lowers it.
        CCINFO.nword = gotfm();
        m.write_files();
        m.write_intermediates();
        CCRENO = Ccreno{};
        T4TOT = T4tot{};
    }
    std::string printed() {
        // A stream just written must be flushed or repositioned before it is read. Reading up to
        // the end of file leaves it positioned for further output.
        std::fflush(out_);
        std::rewind(out_);
        std::string s;
        char buf[4096];
        size_t k;
        while ((k = std::fread(buf, 1, sizeof buf, out_)) > 0) s.append(buf, k);
        return s;
    }
    testing_util::ScratchDir scratch_{"korvid-cct3wt2-"};
    std::string dir_;
    std::FILE* out_ = nullptr;
};

// Relative above 1 and absolute below: a value of 250 may be off by 2.5e-10, a value of 0.003 by
// 1e-12.
void expect_rel(double got, double want, const char* what) {
    EXPECT_NEAR(got, want, 1e-12 * std::max(1.0, std::fabs(want))) << what;
}

TEST_F(TriplesPasses, StandardPassSumsSinglesAndStoredBlocks) {
    const int no = 4, nu = 5;
    const Oracle m(no, nu);
    const Oracle::Sums s = m.sums();
    // A reference into the global block, so it shows the new values after each open() and each
    // pass.
    auto& r = CCRENO.reno;
    const int64_t u3 = int64_t(nu) * nu * nu;
    // (T) only: nothing is stored; two-pass CR-CC: the undivided blocks; quadruples: divided.
    for (int run = 0; run < 3; ++run) {
        // Run 0 is method 3 in one pass, run 1 is method 5 in two passes, and run 2 is method 5
        // with the quadruples driver.
        open(m, run == 0 ? 3 : 5, run == 1 ? 0 : 1);
        // Planted so that the zeros expected below prove that the pass clears both moment sums and
        // does not merely leave them alone.
        r[17] = r[18] = 7.0;
        if (run < 2)
            drt3wt2(no, nu, m.eocc.data(), m.evir.data());
        else
            drt3wt2q(no, nu, m.eocc.data(), m.evir.data());
        expect_rel(r[15], s.e15, "E[T]");
        expect_rel(r[4], s.s4, "S4");
        expect_rel(r[5], s.s5, "S5");
        expect_rel(r[16], s.e16, "EST");
        EXPECT_EQ(r[17], 0.0);
        EXPECT_EQ(r[18], 0.0);
        // Z over the singles denominators on record 4 of CCT1AMP.
        std::vector<double> z(size_t(no) * nu);
        // The record holds the divided singles, while the written-out z is undivided, so the
        // comparison applies eocc(i) - evir(a) itself.
        ro1(4, no, nu, z.data());
        for (int a = 0; a < nu; ++a)
            for (int i = 0; i < no; ++i)
                ASSERT_NEAR(z[size_t(i + no * a)], s.z[size_t(i + no * a)] / (m.eocc[size_t(i)] - m.evir[size_t(a)]),
                            1e-13);
        // The block of every triple on CCT3AMP, as the run asks.
        std::vector<double> rec(static_cast<size_t>(u3));
        m.visit([&](int i, int j, int k, double) {
            const Cube w = m.block(0, i, j, k);
            if (run == 0) return;
            rdt3(it3(i + 1, j + 1, k + 1), nu, rec.data());
            for (int c = 0; c < nu; ++c)
                for (int b = 0; b < nu; ++b)
                    for (int a = 0; a < nu; ++a) {
                        const size_t e = size_t(a + nu * (b + nu * c));
                        const double want = run == 1 ? w[e] : w[e] / m.den(i, j, k, a, b, c);
                        ASSERT_NEAR(rec[e], want, 1e-13) << run << " triple " << i << j << k;
                    }
        });
        if (run == 0) {
            EXPECT_EQ(cc_file_words(75), 0) << "the (T) pass stores no block";
        }
        // Deleting the files keeps a later run from finding the blocks an earlier one stored.
        for (int u : {70, 71, 72, 73, 74, 75, 76, 77}) cc_close(u, "DELETE");
    }
}

TEST_F(TriplesPasses, MomentPassesTwoPassOnePassAndQuadruplesPaths) {
    const int no = 4, nu = 5;
    const Oracle m(no, nu);
    const Oracle::Sums s = m.sums();
    const auto& r = CCRENO.reno;
    // Two passes: the stored undivided W read back by the moment pass.
    open(m, 5, 0);
    drt3wt2(no, nu, m.eocc.data(), m.evir.data());
    // The closing argument 0 makes this pass depend on the blocks stored by the call before it, so
    // the two calls cannot change places.
    drt3wt2n(no, nu, m.eocc.data(), m.evir.data(), 0);
    expect_rel(r[17], s.n17, "N[T], two passes");
    expect_rel(r[18], s.n18, "NST, two passes");
    // Copied because r refers to the live block, which the next open() clears.
    const std::array<double, 6> two = {r[4], r[5], r[15], r[16], r[17], r[18]};
    // One pass builds both blocks side by side; the same members.
    open(m, 5, 1);
    // No standard pass comes first here: open() has zeroed the sums, so all six members must come
    // from this one call.
    drt3wt2n(no, nu, m.eocc.data(), m.evir.data(), 1);
    const std::array<double, 6> one = {r[4], r[5], r[15], r[16], r[17], r[18]};
    for (size_t e = 0; e < 6; ++e) {
        expect_rel(one[e], two[e], "one pass against two");
    }
    expect_rel(r[16], s.e16, "EST from the disconnected block");
    for (int u : {70, 71, 72, 73, 74, 75, 76, 77}) cc_close(u, "DELETE");
    // The quadruples path: divided blocks in bank 1, M in bank 2, the set-4 numerators in T4TOT.
    open(m, 5, 1);
    drt3wt2q(no, nu, m.eocc.data(), m.evir.data());
    drt3wt2nq(no, nu, m.eocc.data(), m.evir.data());
    expect_rel(r[17], s.n17, "N[T], quadruples path");
    expect_rel(r[18], s.n18, "NST, quadruples path");
    const int64_t u3 = int64_t(nu) * nu * nu;
    std::vector<double> rec(static_cast<size_t>(u3));
    m.visit([&](int i, int j, int k, double) {
        const Cube mm = m.block(3, i, j, k);
        // Bank 2 follows bank 1 directly, so the record number is moved up by t3_bank(no), which
        // is 16 for no = 4.
        rdt3(t3_bank(no) + it3(i + 1, j + 1, k + 1), nu, rec.data());
        for (size_t e = 0; e < rec.size(); ++e) ASSERT_NEAR(rec[e], mm[e], 1e-13) << "bank 2, " << i << j << k;
    });
    drt3wt2p(no, nu, m.eocc.data(), m.evir.data());
    expect_rel(T4TOT.t4[1], s.n17p, "T4TOT 1");
    expect_rel(T4TOT.t4[2], s.n18p, "T4TOT 2");
    const std::string out = printed();
    EXPECT_NE(out.find("\n MEMORY REQUIRED FOR NONITERATIVE TRIPLES (T3WT2N ) IS"), std::string::npos) << out;
}

TEST_F(TriplesPasses, DisconnectedDenominatorTerms) {
    const int no = 3, nu = 4;
    const Oracle m(no, nu);
    const Oracle::Sums s = m.sums();
    open(m, 4, 1);
    drt3sqtot(no, nu, m.eocc.data(), m.evir.data());
    expect_rel(CCRENO.reno[7], s.s7, "S7");
    expect_rel(CCRENO.reno[8], s.s8, "S8");
}

TEST_F(TriplesPasses, OneAndTwoOccupiedOrbitals) {
    // One orbital: no triple, every sum 0 and the singles record zero; two: classes B and C only.
    for (auto [no, nu] : {std::pair{1, 3}, std::pair{2, 3}}) {
        const Oracle m(no, nu);
        const Oracle::Sums s = m.sums();
        open(m, 5, 1);
        // Nonzero values in the sums and in the singles record. With one orbital there is no
        // triple to visit, and the pass must still write the zeros.
        CCRENO.reno[4] = CCRENO.reno[15] = 3.0;
        std::vector<double> z(size_t(no) * nu, 5.0);
        wo1(4, no, nu, z.data());
        drt3wt2(no, nu, m.eocc.data(), m.evir.data());
        ro1(4, no, nu, z.data());
        expect_rel(CCRENO.reno[15], s.e15, "E[T]");
        expect_rel(CCRENO.reno[16], s.e16, "EST");
        if (no == 1) {
            EXPECT_EQ(CCRENO.reno[15], 0.0);
            EXPECT_EQ(CCRENO.reno[4], 0.0);
            EXPECT_EQ(CCRENO.reno[16], 0.0);
            for (double x : z) EXPECT_EQ(x, 0.0);
        } else {
            // With two orbitals the triples are (1,0,0) and (1,1,0), and their sum must not
            // vanish, or the comparison above would hold trivially.
            EXPECT_NE(CCRENO.reno[15], 0.0);
        }
        drt3wt2n(no, nu, m.eocc.data(), m.evir.data(), 1);
        expect_rel(CCRENO.reno[17], s.n17, "N[T]");
        expect_rel(CCRENO.reno[18], s.n18, "NST");
        for (int u : {70, 71, 72, 73, 74, 75, 76, 77}) cc_close(u, "DELETE");
    }
}

TEST_F(TriplesPasses, EveryDriverOneWordShortStopsWithBothCounts) {
    const int no = 3, nu = 4;
    const Oracle m(no, nu);
    open(m, 5, 1);
    struct Case {
        const char* name;
        // The smallest number of words with which the driver can run. The quadruples drivers share
        // the counts of the standard pass and of the two-pass moment pass.
        int64_t need;
        std::function<void()> run;
    };
    const double* eo = m.eocc.data();
    const double* ev = m.evir.data();
    const std::vector<Case> cases = {
        {"T3WT2  ", t3wt2_words(no, nu), [&] { drt3wt2(no, nu, eo, ev); }},
        {"T3WT2  ", t3wt2_words(no, nu), [&] { drt3wt2q(no, nu, eo, ev); }},
        {"T3WT2N ", t3wt2n_words(no, nu, 0), [&] { drt3wt2n(no, nu, eo, ev, 0); }},
        {"T3WT2N ", t3wt2n_words(no, nu, 1), [&] { drt3wt2n(no, nu, eo, ev, 1); }},
        {"T3WT2N ", t3wt2n_words(no, nu, 0), [&] { drt3wt2nq(no, nu, eo, ev); }},
        {"T3WT2N ", t3wt2n_words(no, nu, 0), [&] { drt3wt2p(no, nu, eo, ev); }},
        {"T3SQTOT", t3sqtot_words(no, nu), [&] { drt3sqtot(no, nu, eo, ev); }},
    };
    for (const Case& c : cases) {
        // Runs in the child process of the death test, so the reservation and the redirected unit
        // never reach the parent. Output goes to stderr because that is the stream the pattern is
        // matched against. The exit with 0 makes a driver that returns fail the status check.
        auto run = [&] {
            set_unit_stream(6, stderr);
            // Takes everything but need - 1 words: with 1000 words free and a need of 300, it
            // reserves 701 and leaves 299.
            getfm(gotfm() - (c.need - 1));
            c.run();
            std::exit(0);
        };
        // The message is a regular expression: parentheses and full stops are escaped, and a blank
        // followed by + accepts whatever padding comes before a number.
        const std::string n = std::to_string(c.need), n1 = std::to_string(c.need - 1);
        const std::string msg = std::string("MEMORY REQUIRED FOR NONITERATIVE TRIPLES \\(") + c.name + "\\) IS +" + n +
                                " WORDS\\.\n INSUFFICIENT MEMORY FOR NONITERATIVE TRIPLES\n REQUIRED: +" + n +
                                "     AVAILABLE: +" + n1 + "\n";
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(kAbnormal), msg) << c.name;
    }
    // The words granted to the coupled-cluster programs bound the standard pass too.
    CCINFO.nword = t3wt2_words(no, nu) - 1;
    // Nothing is reserved here, so the pool has room enough and the stop comes from CCINFO.nword
    // alone, which is also the figure printed as available.
    auto granted = [&] {
        set_unit_stream(6, stderr);
        drt3wt2(no, nu, eo, ev);
        std::exit(0);
    };
    EXPECT_EXIT(granted(), ::testing::ExitedWithCode(kAbnormal),
                "REQUIRED: +" + std::to_string(t3wt2_words(no, nu)) + "     AVAILABLE: +" +
                    std::to_string(t3wt2_words(no, nu) - 1));
    // Exactly the words needed is enough, and they are given back.
    CCINFO.nword = gotfm();
    const int64_t before = valfm();
    getfm(gotfm() - t3wt2n_words(no, nu, 1));
    drt3wt2n(no, nu, eo, ev, 1);
    // The free count must be back at the need, which shows that the driver released its words. The
    // next line then gives back the reservation made by the test itself.
    EXPECT_EQ(gotfm(), t3wt2n_words(no, nu, 1));
    retfm(valfm() - before);
}

TEST_F(TriplesPasses, CheckRunsReserveAndReleaseButLeaveTheSums) {
    const int no = 3, nu = 4;
    const Oracle m(no, nu);
    open(m, 5, 1);
    RUNOPT.exetyp = Word8("CHECK");
    auto& r = CCRENO.reno;
    // Distinct nonzero values in members 1 to 18, so that a sum cleared or overwritten by a check
    // run shows up in the comparison.
    for (int e = 1; e <= 18; ++e) r[size_t(e)] = 0.25 * e;
    const auto before = r;
    const int64_t used = valfm();
    drt3wt2(no, nu, m.eocc.data(), m.evir.data());
    drt3wt2n(no, nu, m.eocc.data(), m.evir.data(), 1);
    drt3sqtot(no, nu, m.eocc.data(), m.evir.data());
    RUNOPT.exetyp = Word8("RUN");
    EXPECT_EQ(valfm(), used);
    EXPECT_EQ(r, before);
    // A lower bound and not an equality, because the high-water mark belongs to the shared pool
    // and an earlier test may have pushed it higher.
    EXPECT_GE(FMPARM.maxuse, used + t3wt2n_words(no, nu, 1) - FMPARM.base);
    const std::string out = printed();
    for (const char* name : {"(T3WT2  )", "(T3WT2N )", "(T3SQTOT)"})
        EXPECT_NE(out.find(std::string(" MEMORY REQUIRED FOR NONITERATIVE TRIPLES ") + name), std::string::npos)
            << name;
}

TEST(TriplesEnergies, FromTheSumsAndTheDenominators) {
    auto& r = CCRENO.reno;
    r = {};
    // Members 7 and 8 start nonzero so that the zeros expected after the call have to come from
    // drsuma.
    r[1] = 0.02, r[2] = 0.0, r[3] = 0.03, r[4] = 0.001, r[5] = 0.004, r[7] = 0.0005, r[8] = 0.002;
    r[14] = -0.2, r[15] = -0.003, r[16] = 0.0001, r[17] = -0.0025, r[18] = 0.00008;
    CCENGY.eref = -76.0;
    // CCSD(T): no disconnected terms, both denominators exactly one.
    drsuma(1, 2, nullptr, nullptr, 3);
    EXPECT_EQ(CCENGY.denom_t, 1.0);
    EXPECT_EQ(CCENGY.denom_pt, 1.0);
    EXPECT_EQ(r[7], 0.0);
    EXPECT_EQ(r[8], 0.0);
    const auto& c = CCENGY.ecor3;
    // The sums on top of member 14: -0.2 - 0.003 = -0.203, and adding 0.0001 gives -0.2029.
    // Entries 2 and 3 repeat entries 0 and 1 because the denominators are one. Entry 4 uses member
    // 17: -0.2 - 0.0025 = -0.2025, and entry 5 adds member 18.
    EXPECT_DOUBLE_EQ(c[0], -0.203);
    EXPECT_DOUBLE_EQ(c[1], -0.2029);
    EXPECT_EQ(c[2], c[0]);
    EXPECT_EQ(c[3], c[1]);
    EXPECT_DOUBLE_EQ(c[4], -0.2025);
    EXPECT_DOUBLE_EQ(c[5], -0.2025 + 0.00008);
    for (size_t k = 0; k < 6; ++k) EXPECT_DOUBLE_EQ(CCENGY.etot3[k], c[k] - 76.0);
}

TEST(TriplesMemory, WordsOfThePlans) {
    EXPECT_EQ(t3wt2_words(5, 20), 78700);
    EXPECT_EQ(t3wt2n_words(5, 20, 0), 78600);
    // The one-pass plan exceeds the two-pass one by 42500 words, the size of a second pair of
    // three-virtual and three-occupied arrays: 5 * 20**3 + 5**3 * 20 = 40000 + 2500.
    EXPECT_EQ(t3wt2n_words(5, 20, 1), 121100);
    EXPECT_EQ(t3sqtot_words(5, 20), 28100);
}

}  // namespace
}  // namespace korvid
