// A small made-up molecule for the property routines: a shell table set by hand, a random
// positive-definite overlap with unit diagonal, orbitals orthonormal in it, their density and
// random one-electron matrices in a fresh dictionary file; printed output and punch captured.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/pool.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "properties/points.h"
#include "scf/scf.h"

namespace korvid::proptest {

using Mat = std::vector<double>;  // column-major n x n

// Lower triangle row by row: zero-based element (i,j) with j <= i lands at i*(i+1)/2 + j, so n = 3
// gives 00, 10, 11, 20, 21, 22. The upper triangle is not read, so the input has to be symmetric
// for nothing to be lost.
inline Mat pack(const Mat& sq, int n) {
    Mat p;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) p.push_back(sq[i + size_t(j) * n]);
    return p;
}
// With tb set the second factor is read transposed, which lets matfun form v d v^T without a
// separate transpose.
inline Mat mul(const Mat& a, const Mat& b, int n, bool tb = false) {
    Mat c(size_t(n) * n, 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double s = 0;
            for (int k = 0; k < n; ++k) s += a[i + size_t(k) * n] * (tb ? b[j + size_t(k) * n] : b[k + size_t(j) * n]);
            c[i + size_t(j) * n] = s;
        }
    return c;
}
// The matrix comes in by value because dsyev overwrites it: on return its columns are the
// orthonormal eigenvectors, with the eigenvalues ascending in w. With "U" just the upper triangle
// is read.
inline Mat eigen(Mat a, int n, std::vector<double>& w) {
    w.assign(n, 0.0);
    int lwork = 64 * n, info = 0;
    std::vector<double> work(lwork);
    dsyev_("V", "U", &n, a.data(), &n, w.data(), work.data(), &lwork, &info);
    return a;
}
// f(S) for a symmetric positive-definite S, f applied to the eigenvalues.
template <class F>
Mat matfun(const Mat& s, int n, F f) {
    std::vector<double> w;
    const Mat v = eigen(s, n, w);
    Mat d(size_t(n) * n, 0.0);
    // The eigenvalues go through f one by one, so a square root or its inverse needs them
    // positive; the overlaps built by closed_shell meet that.
    for (int i = 0; i < n; ++i) d[i + size_t(i) * n] = f(w[i]);
    return mul(mul(v, d, n), v, n, true);
}
// Off-diagonal elements lie within scale of zero and diagonal ones within scale of diag. One
// number is drawn per element of the lower triangle, so the matrices that follow depend on the
// order of calls on the same rng.
inline Mat random_sym(int n, std::mt19937& rng, double scale, double diag) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Mat m(size_t(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) m[i + size_t(j) * n] = m[j + size_t(i) * n] = u(rng) * scale + (i == j ? diag : 0);
    return m;
}

// Atom numbers and component numbers count from 1, and the shell spans kmax - kmin + 1 functions:
// {1, 2, 2, 4} puts three functions on atom 1.
struct Shell {
    int atom, type, kmin, kmax;
};

class PropFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratch_.path();
        // DICTNRY has to be in place before openda opens the dictionary file below.
        setenv("DICTNRY", (dir_ + "/job.F10").c_str(), 1);
        ENDPAUSE = 0;
        // The routines under test work on global blocks, so these are put back to their defaults
        // here; otherwise a setting of an earlier test would carry over.
        PAR = Par{};
        int64_t words = 2000000;
        setfm(words);
        openda(0);
        out_ = std::tmpfile();
        pun_ = std::tmpfile();
        set_unit_stream(6, out_);
        set_unit_stream(7, pun_);
        RUNOPT = Runopt{};
        WFNOPT = Wfnopt{};
        OUTPUT = Output{};
        CTLOPT.ispher = -1;
        CTLOPT.iskprp = 0;
        PSILVL = Psilvl{};
        VIRIAL = Virial{};
        ELPROP = Elprop{};
        ELPROP.iemom = 0;
    }
    void TearDown() override {
        // The units go back to stdout before the temporary files are closed, so that no unit is
        // left holding a closed stream. A test may call TearDown and SetUp itself to start afresh
        // in its middle, as the scratch directory belongs to the object and outlives the pair.
        set_unit_stream(6, stdout);
        set_unit_stream(7, stdout);
        std::fclose(out_);
        std::fclose(pun_);
        closda("DELETE");
        int64_t used = 0;
        bigfm(used);
    }

  public:
    // The molecule: atoms with their nuclear charges and coordinates, and the shells in order.
    void molecule(const std::vector<double>& zan, const std::vector<std::array<double, 3>>& xyz,
                  const std::vector<Shell>& shells) {
        INFOA.nat = int(zan.size());
        // The global tables are filled from index 1, the vectors from 0, hence the a - 1.
        for (int a = 1; a <= INFOA.nat; ++a) {
            INFOA.zan[a] = zan[a - 1];
            INFOA.c[a] = xyz[a - 1];
            RUNLAB.anam[a] = Word8("A" + std::to_string(a));
            RUNLAB.bnam[a] = Word8("");
        }
        NSHEL.nshell = int(shells.size());
        int loc = 1;
        for (int s = 1; s <= NSHEL.nshell; ++s) {
            const Shell& sh = shells[s - 1];
            NSHEL.katom[s] = sh.atom;
            NSHEL.ktype[s] = sh.type;
            NSHEL.kmin[s] = sh.kmin;
            NSHEL.kmax[s] = sh.kmax;
            // Number of the shell's first function, counted from 1. Shells of 1, 3 and 1 functions
            // start at 1, 2 and 5, and loc ends at 6, so n_ is 5.
            NSHEL.kloc[s] = loc;
            loc += sh.kmax - sh.kmin + 1;
        }
        n_ = loc - 1;
        INFOA.num = INFOA.nqmt = n_;
        for (int i = 1; i <= n_; ++i) RUNLAB.bflab[i] = Word8("F" + std::to_string(i));
        // Offset of row i in a packed triangle: element (i,j), j <= i, counted from 1, is at ia[i]
        // + j.
        for (int i = 1; i <= n_; ++i) IJPAIR.ia[i] = i * (i - 1) / 2;
    }

    // A closed-shell wave function with nocc doubly occupied orbitals, its records 2 and 11-17.
    void closed_shell(int nocc, unsigned seed = 7) {
        // Needs molecule() first, which sets n_. The fixed seed makes the matrices the same in
        // each run.
        const int n = n_;
        std::mt19937 rng(seed);
        Mat s = random_sym(n, rng, 0.15, 1.0);
        // Unit diagonal and positive definite: a diagonally dominant matrix rescaled.
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                if (i != j) s[i + size_t(j) * n] /= double(n);
        // Off-diagonal elements are now at most 0.15/n in size, so those of a row sum to less than
        // 0.15 against the diagonal 1. The eigenvalues therefore stay between 0.85 and 1.15, and
        // S^(-1/2) exists.
        for (int i = 0; i < n; ++i) s[i + size_t(i) * n] = 1.0;
        s_ = s;
        const Mat q = matfun(s, n, [](double x) { return 1 / std::sqrt(x); });
        std::vector<double> w;
        // The eigenvectors of a random symmetric matrix serve as a random orthogonal U. With C =
        // S^(-1/2) U, C^T S C = U^T U = 1, so the orbitals are orthonormal in the overlap.
        const Mat u = eigen(random_sym(n, rng, 1.0, 0.0), n, w);
        c_ = mul(q, u, n);
        d_.assign(size_t(n) * n, 0.0);
        // D = 2 C C^T over the first nocc columns, so the trace of D S is 2 nocc, the number of
        // electrons. nocc must not exceed n.
        for (int k = 0; k < nocc; ++k)
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) d_[i + size_t(j) * n] += 2 * c_[i + size_t(k) * n] * c_[j + size_t(k) * n];
        h_ = random_sym(n, rng, 1.0, -2.0);
        t_ = random_sym(n, rng, 0.5, 1.5);
        f_ = random_sym(n, rng, 0.5, -0.5);
        INFOA.na = INFOA.nb = nocc;
        INFOA.ne = 2 * nocc;
        WFNOPT.scftyp = Word8("RHF");
        put(pack(s, n), 12);
        put(c_, 15);
        put(pack(d_, n), 16);
        put(Mat(n, 0.0), 17);
        put(pack(h_, n), 11);
        put(pack(t_, n), 13);
        put(pack(f_, n), 14);
        ENRGYS = Enrgys{};
        ENRGYS.w[1] = 3.0;
        ENRGYS.w[3] = -10.0;
        dawrit(IOFILE.idaf, IOFILE.dir(), &ENRGYS.w[1], NREC2, 2, 0);
    }

    // A UHF wave function on the orbitals of closed_shell: alpha density of the first na
    // orbitals, beta density of the first nb (records 16, 19, 20, 21; 15 and the rest as closed_shell).
    void open_shell(int na, int nb, unsigned seed = 7) {
        // Has to come first: it makes the overlap, orbitals and one-electron matrices, and also
        // writes record 16, the electron counts and the type RHF, which are replaced below. d_
        // keeps the closed-shell density of na pairs; tests of the open shell use da_ and db_.
        closed_shell(na, seed);
        const int n = n_;
        da_.assign(size_t(n) * n, 0.0);
        db_.assign(size_t(n) * n, 0.0);
        for (int k = 0; k < na; ++k)
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    const double x = c_[i + size_t(k) * n] * c_[j + size_t(k) * n];
                    da_[i + size_t(j) * n] += x;
                    // Beta fills the first nb of the same orbitals, and since k stops at na, nb
                    // must be at most na. For (4, 2) the orbitals 0 and 1 are paired and 2 and 3
                    // carry the spin.
                    if (k < nb) db_[i + size_t(j) * n] += x;
                }
        INFOA.na = na;
        INFOA.nb = nb;
        INFOA.ne = na + nb;
        WFNOPT.scftyp = Word8("UHF");
        put(pack(da_, n), 16);
        put(c_, 19);
        put(pack(db_, n), 20);
        put(Mat(n, 0.0), 21);
        put(pack(f_, n), 18);
    }

    // The caller gives the length in doubles: n for a vector, n*(n+1)/2 for a packed triangle.
    Mat get(size_t len, int rec) {
        Mat v(len);
        daread(IOFILE.idaf, IOFILE.dir(), v.data(), int64_t(len), rec, 0);
        return v;
    }
    void put(const Mat& v, int rec) { dawrit(IOFILE.idaf, IOFILE.dir(), v.data(), int64_t(v.size()), rec, 0); }

    std::string output() { return read(out_); }
    std::string punch() { return read(pun_); }
    std::vector<std::string> output_lines() {
        std::vector<std::string> v;
        std::istringstream in(output());
        for (std::string l; std::getline(in, l);) v.push_back(l);
        return v;
    }
    // The numbers of the line that follows `heading` by `offset` lines.
    std::vector<double> numbers_after(const std::string& heading, int offset) {
        const auto lines = output_lines();
        for (size_t i = 0; i + offset < lines.size(); ++i) {
            // The first line holding the heading decides, counted from the start of the test's
            // output, so a table printed twice gives its first copy.
            if (lines[i].find(heading) == std::string::npos) continue;
            std::istringstream in(lines[i + offset]);
            std::vector<double> v;
            for (std::string w; in >> w;) {
                char* end = nullptr;
                const double x = std::strtod(w.c_str(), &end);
                // A word counts when strtod uses it up entirely; labels drop out. A row "2 A2 0.5"
                // gives {2, 0.5}, so positions in the result are not column numbers.
                if (end && *end == '\0') v.push_back(x);
            }
            return v;
        }
        // Empty when the heading is absent or has fewer than offset lines after it; callers check
        // the size before indexing.
        return {};
    }

    int n_ = 0;
    // Full square matrices, while the records hold the symmetric ones packed. da_ and db_ are
    // filled by open_shell alone.
    Mat s_, c_, d_, h_, t_, f_, da_, db_;

  private:
    static std::string read(std::FILE* f) {
        // Flushing and then going back to the start returns the whole text since SetUp. The seek
        // to the end afterwards lets later printing append rather than overwrite, so the output
        // can be read in the middle of a test.
        std::fflush(f);
        std::rewind(f);
        std::string s;
        char buf[4096];
        size_t k;
        while ((k = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, k);
        std::fseek(f, 0, SEEK_END);
        return s;
    }
    testing_util::ScratchDir scratch_{"proptest"};
    std::string dir_;
    std::FILE* out_ = nullptr;
    std::FILE* pun_ = nullptr;
};

}  // namespace korvid::proptest
