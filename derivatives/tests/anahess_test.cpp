// The analytic Hessian up to the response step, whole runs of the program: the explicit Hessian
// terms on record 67, the half-derivative overlap matrices (records 63-65), the dipole-integral
// derivatives (record 34) and the derivative Fock matrices on FOCKDER against psi4 1.3.2.
//
// References: data/anahess_<mol>.txt, made by hand with `psi4 anahess_psi4.py` from this
// directory (MintsHelper ao_oei_deriv2, ao_tei_deriv2, ao_oei_deriv1 and ao_tei_deriv1 contracted
// with psi4's own converged densities; korvid's 6-31G(d) digits, Cartesian d, bohr, C1; the file
// header says how each figure was made). Everything checked here is written before the response
// step.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/tests/scratch_dir.h"

namespace {

using korvid::testing_util::ScratchDir;

const std::string kRoot = KORVID_ROOT;
const std::string kBuild = KORVID_BUILD;

// Runs the deck text as JOB in a fresh directory with its scratch files kept; returns the
// directory (scratch in dir/scr), removed when the caller is done, and the printed output.
ScratchDir run_deck(const std::string& job, const std::string& deck, std::string& output) {
    ScratchDir scratch("anahess");
    const std::string& dir = scratch.path();
    {
        std::ofstream f(dir + "/" + job + ".inp");
        f << deck;
    }
    const std::string cmd = "cd " + dir + " && KORVID_NO_BUILD=1 KORVID_BUILD=" + kBuild + " KORVID_SCRATCH=" + dir +
                            "/scr " + kRoot + "/korvid-run " + job + ".inp > out.txt 2> err.txt";
    (void)std::system(cmd.c_str());
    std::ifstream o(dir + "/out.txt");
    std::stringstream ss;
    ss << o.rdbuf();
    output = ss.str();
    return scratch;
}

// A logical record of the dictionary file: 4090-word physical records, directory in the first.
std::vector<double> daf_record(const std::string& path, int rec) {
    std::ifstream f(path, std::ios::binary);
    std::vector<int32_t> dir(1901);
    f.read(reinterpret_cast<char*>(dir.data()), dir.size() * 4);
    const int32_t first = dir[rec], len = dir[950 + rec];
    if (!f || first <= 0 || len <= 0) return {};
    std::vector<double> v(len);
    f.seekg(int64_t(first - 1) * 32720);
    f.read(reinterpret_cast<char*>(v.data()), int64_t(len) * 8);
    if (!f) return {};
    return v;
}

// Records of a sequential unformatted file (8-byte length before and after each).
std::vector<std::vector<double>> seq_records(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<std::vector<double>> out;
    int64_t n = 0;
    while (f.read(reinterpret_cast<char*>(&n), 8)) {
        std::vector<double> v(n / 8);
        f.read(reinterpret_cast<char*>(v.data()), n);
        f.read(reinterpret_cast<char*>(&n), 8);
        if (!f) break;
        out.push_back(v);
    }
    return out;
}

struct Ref {
    int nat = 0, nbf = 0;
    std::vector<double> grad, hess, tdip;            // hess 3n x 3n row-major
    std::map<int, std::vector<double>> sder, fock;  // by coordinate 1..3n
    std::vector<int> fnatom;                         // atom (1-based) of each function
};
Ref read_ref(const std::string& name) {
    Ref r;
    std::ifstream f(kRoot + "/derivatives/tests/data/anahess_" + name + ".txt");
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream is(line);
        std::string key;
        is >> key;
        double x;
        if (key == "natom") {
            std::string w;
            is >> r.nat >> w >> r.nbf;
        } else if (key == "grad") {
            while (is >> x) r.grad.push_back(x);
        } else if (key == "fnatom") {
            int a;
            while (is >> a) r.fnatom.push_back(a);
        } else if (key == "tdip") {
            while (is >> x) r.tdip.push_back(x);
        } else if (key == "hess") {
            int i;
            is >> i;
            while (is >> x) r.hess.push_back(x);
        } else if (key == "sder" || key == "fock") {
            int i;
            is >> i;
            auto& v = (key == "sder" ? r.sder : r.fock)[i];
            while (is >> x) v.push_back(x);
        }
    }
    return r;
}

// Full 3n x 3n from record 67 after the 3n gradient words.
double packed_h(const std::vector<double>& r67, int nat, int p, int q) {
    int ia = p / 3, a = p % 3, jb = q / 3, b = q % 3;
    if (ia < jb) std::swap(ia, jb), std::swap(a, b);
    const int64_t blk = 9 * (int64_t(ia + 1) * ia / 2 + jb);
    return r67[3 * nat + blk + 3 * a + b];
}

struct Mol {
    const char* name;
    const char* scf;
    const char* atoms;
    // Agreement of the derivative Fock matrices with psi4. Ammonia's stay some 5e-9 apart with
    // both programs converged to 1e-12 and the integral cut-offs tightened further (ICUT=15
    // changes nothing here), the gradient 1.2e-9: the two programs' integral engines, not the
    // contraction, which water matches to 1e-9.
    double fock_tol;
};
const Mol kMols[] = {
    {"water", "SCFTYP=RHF",
     "O 8.0 0.0 0.0 -0.188972598772\nH 1.0 0.0 1.417294490791 0.944862993861\n"
     "H 1.0 0.0 -1.417294490791 0.944862993861\n", 1e-9},
    {"ammonia", "SCFTYP=RHF",
     "N 7.0 0.0 0.0 0.197\nH 1.0 0.0 1.7717 -0.5911\nH 1.0 1.5343 -0.8859 -0.5911\n"
     "H 1.0 -1.5343 -0.8859 -0.5911\n", 1e-8},
    {"ch2", "SCFTYP=ROHF MULT=3",
     "C 6.0 0.0 0.0 -0.188972598772\nH 1.0 0.0 1.870828728 1.039349293\n"
     "H 1.0 0.0 -1.870828728 1.039349293\n", 0},
};

// groups: further input groups, e.g. a $CPHF that stops the Hessian at its response step.
std::string deck(const Mol& m, const char* runtyp, const char* extra = "", const char* groups = "") {
    return std::string(" $CONTRL ") + m.scf + " RUNTYP=" + runtyp +
           " UNITS=BOHR\n   ICUT=12 ITOL=30 " + extra +
           " $END\n $BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 $END\n $SCF NCONV=12 $END\n" + groups + " $DATA\n" + m.name +
           "\nC1\n" + m.atoms + " $END\n";
}

class AnalyticHessian : public ::testing::TestWithParam<Mol> {};

TEST_P(AnalyticHessian, ExplicitTermsAgainstPsi4) {
    const Mol m = GetParam();
    const Ref ref = read_ref(m.name);
    ASSERT_GT(ref.nat, 0) << "reference file missing";
    const int nat = ref.nat, n3 = 3 * nat, nbf = ref.nbf;
    std::string out, gout;
    const bool rohf = std::string(m.scf) != "SCFTYP=RHF";
    const ScratchDir dir_files = run_deck(m.name, deck(m, "HESSIAN", "", rohf ? " $CPHF NWORD=1 $END\n" : ""), out);
    const std::string& dir = dir_files.path();
    const ScratchDir gdir_files = run_deck(m.name, deck(m, "GRADIENT"), gout);
    const std::string& gdir = gdir_files.path();
    ASSERT_NE(out.find("...... END OF 2-ELECTRON GRAD+HESS+FOCKDER ......"), std::string::npos) << out;
    // RHF goes on through the response step, which reads records 67 and 63-65 and FOCKDER but
    // completes record 34; the ROHF run is held at the start of its response step by a memory
    // limit too small for it, so that record 34 keeps the terms written before it.
    const bool response = std::string(m.scf) == "SCFTYP=RHF";
    if (response)
        ASSERT_NE(out.find("......END OF NORMAL COORDINATE ANALYSIS......"), std::string::npos);
    else
        ASSERT_NE(out.find("*** NOT ENOUGH MEMORY TO RUN THE OUT OF MEMORY CPHF CODE ***"), std::string::npos) << out;
    const std::string daf = dir + "/scr/" + m.name + ".F10";
    const std::vector<double> r67 = daf_record(daf, 67);
    ASSERT_EQ(r67.size(), size_t(n3 + 9 * nat * (nat + 1) / 2));

    // Gradient part: psi4's explicit gradient, and the program's own analytic gradient (whose
    // fixed screening of the two-electron quartets, Schwarz 1e-9 and primitive cut 1e-11, leaves
    // it some 4e-9 from psi4 here; with those cut-offs tightened the two agree to 1e-12).
    const std::vector<double> g3 = daf_record(gdir + "/scr/" + std::string(m.name) + ".F10", 3);
    ASSERT_EQ(g3.size(), size_t(n3));
    for (int k = 0; k < n3; ++k) {
        EXPECT_NEAR(r67[k], ref.grad[k], 2e-9) << k;
        EXPECT_NEAR(r67[k], g3[k], 1e-8) << k;
    }
    // Atom-pair blocks, and every row of each block summed over the atoms.
    for (int p = 0; p < n3; ++p) {
        double row[3] = {0, 0, 0};
        for (int q = 0; q < n3; ++q) {
            EXPECT_NEAR(packed_h(r67, nat, p, q), ref.hess[size_t(p) * n3 + q], 1e-8) << p << " " << q;
            row[q % 3] += packed_h(r67, nat, p, q);
        }
        for (double s : row) EXPECT_NEAR(s, 0.0, 1e-9) << p;
    }

    // Half-derivative overlap matrices S_x(mu, nu) = <d mu / d x_A | nu>, A the atom of mu: for
    // every atom B, dS(mu, nu)/dx_B = [mu on B] S_x(mu, nu) + [nu on B] S_x(nu, mu).
    const std::vector<double> sx[3] = {daf_record(daf, 63), daf_record(daf, 64), daf_record(daf, 65)};
    for (int x = 0; x < 3; ++x) ASSERT_EQ(sx[x].size(), size_t(nbf) * nbf);
    ASSERT_EQ(ref.fnatom.size(), size_t(nbf));
    for (int b = 1; b <= nat; ++b)
        for (int x = 0; x < 3; ++x) {
            const std::vector<double>& s = ref.sder.at(3 * (b - 1) + x + 1);
            for (int mu = 0; mu < nbf; ++mu)
                for (int nu = 0; nu < nbf; ++nu) {
                    const double v = (ref.fnatom[mu] == b ? sx[x][mu + size_t(nu) * nbf] : 0.0) +
                                     (ref.fnatom[nu] == b ? sx[x][nu + size_t(mu) * nbf] : 0.0);
                    EXPECT_NEAR(v, s[size_t(mu) * nbf + nu], 1e-10) << b << " " << x << " " << mu << " " << nu;
                }
        }

    // Dipole-integral part of the dipole derivatives (record 34, atomic units until the response
    // step adds its terms and converts it; so checked where the run stops before it): psi4's central
    // differences of D . <mu|r - C|nu> (good to about 1e-8), and the sum over atoms, which moves
    // the whole molecule and leaves a neutral one's dipole unchanged.
    const std::vector<double> dd = daf_record(daf, 34);
    ASSERT_EQ(dd.size(), size_t(9) * nat);
    if (!response) {
        for (int k = 0; k < 9 * nat; ++k) EXPECT_NEAR(dd[k], ref.tdip[k], 1e-6) << k;
        for (int kc = 0; kc < 9; ++kc) {
            double s = 0;
            for (int a = 0; a < nat; ++a) s += dd[9 * a + kc];
            EXPECT_NEAR(s, 0.0, 1e-9) << kc;
        }
    }

    // Derivative Fock matrices (RHF): over MOs on FOCKDER; back to AOs with S C F C^T S.
    if (ref.fock.empty()) return;
    const auto fock = seq_records(dir + "/scr/" + std::string(m.name) + ".F18");
    ASSERT_EQ(fock.size(), size_t(n3));
    const std::vector<double> sp = daf_record(daf, 12), c = daf_record(daf, 15);
    ASSERT_GE(c.size(), size_t(nbf) * nbf);
    std::vector<double> sc(size_t(nbf) * nbf, 0.0);  // S C
    auto S = [&](int i, int j) { return i >= j ? sp[size_t(i) * (i + 1) / 2 + j] : sp[size_t(j) * (j + 1) / 2 + i]; };
    for (int i = 0; i < nbf; ++i)
        for (int j = 0; j < nbf; ++j)
            for (int k = 0; k < nbf; ++k) sc[i + size_t(j) * nbf] += S(i, k) * c[k + size_t(j) * nbf];
    for (int q = 0; q < n3; ++q) {
        ASSERT_EQ(fock[q].size(), size_t(nbf) * (nbf + 1) / 2);
        auto F = [&](int i, int j) { return i >= j ? fock[q][size_t(i) * (i + 1) / 2 + j] : fock[q][size_t(j) * (j + 1) / 2 + i]; };
        std::vector<double> t(size_t(nbf) * nbf, 0.0);  // (S C) F
        for (int i = 0; i < nbf; ++i)
            for (int j = 0; j < nbf; ++j)
                for (int k = 0; k < nbf; ++k) t[i + size_t(j) * nbf] += sc[i + size_t(k) * nbf] * F(k, j);
        const std::vector<double>& r = ref.fock.at(q + 1);
        int n = 0;
        for (int i = 0; i < nbf; ++i)
            for (int j = 0; j <= i; ++j) {
                double v = 0;
                for (int k = 0; k < nbf; ++k) v += t[i + size_t(k) * nbf] * sc[j + size_t(k) * nbf];
                EXPECT_NEAR(v, r[n++], m.fock_tol) << q << " " << i << " " << j;
            }
    }
}

// EXETYP=CHECK: no integrals; record 67 holds the nuclear repulsion alone and records 63-65 zeros.
TEST(AnalyticHessianCheck, NuclearTermsOnly) {
    const Mol& m = kMols[1];
    std::string out;
    const ScratchDir dir_files = run_deck(m.name, deck(m, "HESSIAN", "EXETYP=CHECK"), out);
    const std::string& dir = dir_files.path();
    const std::string daf = dir + "/scr/" + m.name + ".F10";
    const std::vector<double> r67 = daf_record(daf, 67);
    const int nat = 4, n3 = 12;
    ASSERT_EQ(r67.size(), size_t(n3 + 9 * 10)) << out;
    const double z[4] = {7, 1, 1, 1};
    const double xyz[4][3] = {{0, 0, 0.197}, {0, 1.7717, -0.5911}, {1.5343, -0.8859, -0.5911}, {-1.5343, -0.8859, -0.5911}};
    for (int p = 0; p < n3; ++p) {
        const int i = p / 3, a = p % 3;
        double g = 0;
        for (int j = 0; j < nat; ++j) {
            if (j == i) continue;
            double d[3], r2 = 0;
            for (int x = 0; x < 3; ++x) d[x] = xyz[i][x] - xyz[j][x], r2 += d[x] * d[x];
            g -= z[i] * z[j] * d[a] / (r2 * std::sqrt(r2));
        }
        EXPECT_NEAR(r67[p], g, 1e-12) << p;
        for (int q = 0; q < n3; ++q) {
            const int j = q / 3, b = q % 3;
            double h = 0;
            for (int k = 0; k < nat; ++k) {
                if (k == i) continue;
                // d2/dx_ia dx_jb of Z_i Z_k / R_ik
                if (j != i && j != k) continue;
                double d[3], r2 = 0;
                for (int x = 0; x < 3; ++x) d[x] = xyz[i][x] - xyz[k][x], r2 += d[x] * d[x];
                const double v = z[i] * z[k] * (3 * d[a] * d[b] - (a == b ? r2 : 0.0)) / (r2 * r2 * std::sqrt(r2));
                h += j == i ? v : -v;
            }
            EXPECT_NEAR(packed_h(r67, nat, p, q), h, 1e-12) << p << " " << q;
        }
    }
    for (int rec = 63; rec <= 65; ++rec) {
        const std::vector<double> s = daf_record(daf, rec);
        ASSERT_FALSE(s.empty()) << rec;
        for (double v : s) EXPECT_EQ(v, 0.0) << rec;
    }
}

// The symmetry-unique quartet loop (each quartet once with weight NT/n, then the gradient, Hessian
// and derivative Fock matrices spread over the group) against the same molecule with NOSYM=1,
// where every quartet is computed: record 67 and the derivative Fock matrices (taken back to
// AOs as S C F C^T S, free of orbital phases) agree, and the symmetric run computes fewer blocks.
struct SymCase {
    const char* name;
    const char* scf;
    const char* group;  // $DATA group line(s) after the title
    const char* atoms;  // symmetry-unique atoms
    int nat;
};
const SymCase kSymCases[] = {
    {"water", "SCFTYP=RHF", "CNV 2\n", "O 8.0 0.0 0.0 -0.15\nH 1.0 0.0 1.45 0.90\n", 3},
    {"ammonia", "SCFTYP=RHF", "CNV 3\n", "N 7.0 0.0 0.0 0.197\nH 1.0 1.7717 0.0 -0.5911\n", 4},
    {"ethylene", "SCFTYP=RHF", "DNH 2\n", "C 6.0 0.0 0.0 1.27\nH 1.0 0.0 1.75 2.33\n", 6},
    {"ch2", "SCFTYP=ROHF MULT=3", "CNV 2\n", "C 6.0 0.0 0.0 -0.19\nH 1.0 0.0 1.87 1.04\n", 3},
};

int64_t blocks_computed(const std::string& out) {
    const std::string key = "DERIVATIVE INTEGRAL BLOCKS COMPUTED WAS";
    const size_t at = out.find(key);
    return at == std::string::npos ? -1 : std::stoll(out.substr(at + key.size()));
}

class SkeletonQuartets : public ::testing::TestWithParam<SymCase> {};

TEST_P(SkeletonQuartets, EqualEveryQuartetWithoutSymmetry) {
    const SymCase m = GetParam();
    const bool rohf = std::string(m.scf) != "SCFTYP=RHF";
    auto deck_of = [&](const std::string& nosym, const std::string& tail) {
        return std::string(" $CONTRL ") + m.scf + " RUNTYP=HESSIAN UNITS=BOHR ICUT=12 ITOL=30 " + nosym +
               " $END\n $BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 $END\n $SCF NCONV=12 $END\n" +
               (rohf ? " $CPHF NWORD=1 $END\n" : "") + " $DATA\n" + m.name + "\n" + m.group + "\n" + m.atoms +
               " $END\n" + tail;
    };
    std::string out_s, out_1;
    const ScratchDir ds_files = run_deck(m.name, deck_of("", ""), out_s);
    const std::string& ds = ds_files.path();
    // Two SCF solutions (with and without symmetry) stand a few 1e-9 apart in these records at
    // NCONV=12; on one and the same SCF the skeleton and the full loop agree to 2e-14. A fault in
    // the weights or the symmetrisation moves them by far more.
    const ScratchDir d1_files = run_deck(m.name, deck_of("\n   NOSYM=1", ""), out_1);
    const std::string& d1 = d1_files.path();
    const int64_t ns = blocks_computed(out_s), n1 = blocks_computed(out_1);
    ASSERT_GT(ns, 0) << out_s;
    ASSERT_GT(n1, 0) << out_1;
    EXPECT_LT(ns, n1);
    const int nat = m.nat, n3 = 3 * nat;
    const std::vector<double> r67s = daf_record(ds + "/scr/" + m.name + ".F10", 67),
                              r671 = daf_record(d1 + "/scr/" + m.name + ".F10", 67);
    ASSERT_EQ(r67s.size(), size_t(n3 + 9 * nat * (nat + 1) / 2));
    ASSERT_EQ(r671.size(), r67s.size());
    for (size_t k = 0; k < r67s.size(); ++k) EXPECT_NEAR(r67s[k], r671[k], 1e-8) << k;
    if (!rohf) {
        // The response step finishes the Hessian from those terms (its conjugate gradients stop at
        // a relative residual of 5.0E-05, on different sets of responses in the two runs).
        const std::vector<double> h4s = daf_record(ds + "/scr/" + m.name + ".F10", 4),
                                  h41 = daf_record(d1 + "/scr/" + m.name + ".F10", 4);
        ASSERT_EQ(h4s.size(), size_t(n3) * n3);
        ASSERT_EQ(h41.size(), h4s.size());
        for (size_t k = 0; k < h4s.size(); ++k) EXPECT_NEAR(h4s[k], h41[k], 1e-6) << k;
    }
    // Derivative Fock matrices in the AO basis: S C F C^T S, F over MOs (packed for RHF, the
    // NUM x NUM derivative Lagrangians for ROHF).
    auto ao_fock = [&](const std::string& dir) {
        const std::string daf = dir + "/scr/" + m.name + ".F10";
        const std::vector<double> sp = daf_record(daf, 12), c = daf_record(daf, 15);
        const auto recs = seq_records(dir + "/scr/" + std::string(m.name) + ".F18");
        const int nbf = int(std::lround((std::sqrt(8.0 * sp.size() + 1) - 1) / 2));
        std::vector<std::vector<double>> ao;
        if (recs.size() != size_t(n3) || c.size() < size_t(nbf) * nbf) return ao;
        std::vector<double> sc(size_t(nbf) * nbf, 0.0);
        auto S = [&](int i, int j) { return i >= j ? sp[size_t(i) * (i + 1) / 2 + j] : sp[size_t(j) * (j + 1) / 2 + i]; };
        for (int i = 0; i < nbf; ++i)
            for (int j = 0; j < nbf; ++j)
                for (int k = 0; k < nbf; ++k) sc[i + size_t(j) * nbf] += S(i, k) * c[k + size_t(j) * nbf];
        for (const auto& f : recs) {
            std::vector<double> fm(size_t(nbf) * nbf), t(size_t(nbf) * nbf, 0.0), a(size_t(nbf) * nbf, 0.0);
            for (int i = 0; i < nbf; ++i)
                for (int j = 0; j < nbf; ++j)
                    fm[i + size_t(j) * nbf] = rohf ? f[i + size_t(j) * nbf]
                                                   : (i >= j ? f[size_t(i) * (i + 1) / 2 + j] : f[size_t(j) * (j + 1) / 2 + i]);
            for (int i = 0; i < nbf; ++i)
                for (int k = 0; k < nbf; ++k)
                    for (int j = 0; j < nbf; ++j) t[i + size_t(j) * nbf] += sc[i + size_t(k) * nbf] * fm[k + size_t(j) * nbf];
            for (int i = 0; i < nbf; ++i)
                for (int k = 0; k < nbf; ++k)
                    for (int j = 0; j < nbf; ++j) a[i + size_t(j) * nbf] += t[i + size_t(k) * nbf] * sc[j + size_t(k) * nbf];
            ao.push_back(a);
        }
        return ao;
    };
    const auto fs = ao_fock(ds), f1 = ao_fock(d1);
    ASSERT_EQ(fs.size(), size_t(n3));
    ASSERT_EQ(f1.size(), size_t(n3));
    for (int q = 0; q < n3; ++q)
        for (size_t k = 0; k < fs[q].size(); ++k) EXPECT_NEAR(fs[q][k], f1[q][k], 1e-8) << q << " " << k;
}

INSTANTIATE_TEST_SUITE_P(Groups, SkeletonQuartets, ::testing::ValuesIn(kSymCases),
                         [](const ::testing::TestParamInfo<SymCase>& i) { return std::string(i.param.name); });

INSTANTIATE_TEST_SUITE_P(Molecules, AnalyticHessian, ::testing::ValuesIn(kMols),
                         [](const ::testing::TestParamInfo<Mol>& i) { return std::string(i.param.name); });

}  // namespace
