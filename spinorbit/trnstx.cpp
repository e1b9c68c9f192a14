// Transition dipole moments between CI roots (OPERAT=DM): the dipole-length and dipole-velocity
// integrals, the one-particle transition density of every pair of roots, the moments with their
// energies, oscillator strengths and Einstein coefficients, printed and punched.
#include "spinorbit/trnstx.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ci/guga.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/printers.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "integrals/integrals.h"
#include "integrals/prcalc.h"
#include "properties/points.h"
#include "spinorbit/symscr.h"
#include "spinorbit/trnmom.h"

namespace korvid {

namespace {

constexpr double kDebye = 2.541766;

void rd(double* v, int64_t len, int rec) { daread(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }
void wr(const double* v, int64_t len, int rec) { dawrit(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }

// The one-particle transition density of one pair of roots by the loop walk of the DRT, and the
// moment of the three operator matrices. mo[k](p, q) = <p of set 2| O_k |q of set 1>; root c1 of
// block 1 is on set 1 and carries the CSF overlap factors f, each term divided by the overlap of
// the orbital it takes from the set-1 function (corresponding orbitals overlap only pairwise).
struct PairDensity {
    // Packed over the DRT levels, element (i, j), i >= j, at i(i-1)/2 + j: the loop terms that take
    // orbital i from the set-1 root (a) and those that take orbital j (b).
    std::vector<double> a, b;
};

void trnloo(const DrtTables& d, const double* c1, const double* c2, const double* f, const std::vector<int>& lev_mo,
            const std::vector<double>& cmoovl, PairDensity& out) {
    out.a.assign(size_t(d.norbs) * (d.norbs + 1) / 2, 0.0);
    out.b.assign(out.a.size(), 0.0);
    const Loops1& l = LOOPS1;
    loop_walk1(d, [&] {
        // Upper walks of one lower walk are consecutive CSFs.
        double sa = 0, sb = 0;
        for (int r = 0; r < l.nlwk; ++r) {
            const int p0 = d.index[size_t(l.bra + r)] - 1, q0 = d.index[size_t(l.ket + r)] - 1;
            for (int t = 0; t < l.nuwk; ++t) {
                const int p = p0 + t, q = q0 + t;
                sa += c2[q] * c1[p] * f[p];
                if (p != q) sb += c2[p] * c1[q] * f[q];
            }
        }
        const size_t e = size_t(l.row) * (l.row - 1) / 2 + l.col - 1;
        out.a[e] += l.value * sa / cmoovl[size_t(lev_mo[size_t(l.row - 1)] - 1)];
        out.b[e] += l.value * sb / cmoovl[size_t(lev_mo[size_t(l.col - 1)] - 1)];
    });
}

// The moment of one pair with the three operator matrices: <walk 1|E_ij|walk 2> is the loop
// value, so the a terms take orbital i from the set-1 root (element (j, i)), the b terms orbital j.
void pair_moment(const PairDensity& pd, const std::vector<double>* mo, int nocc, int norbs,
                 const std::vector<int>& lev_mo, double* mu) {
    for (int k = 0; k < 3; ++k) mu[k] = 0.0;
    for (int i = 1; i <= norbs; ++i)
        for (int j = 1; j <= i; ++j) {
            const size_t e = size_t(i) * (i - 1) / 2 + j - 1;
            const size_t vi = size_t(lev_mo[size_t(i - 1)] - 1), vj = size_t(lev_mo[size_t(j - 1)] - 1);
            for (int k = 0; k < 3; ++k) mu[k] += pd.a[e] * mo[k][vi * nocc + vj] + pd.b[e] * mo[k][vj * nocc + vi];
        }
}

// The AO transition density of one pair (length form), dictionary record 250: the packed MO
// density made symmetric, put in MO order and carried to the AO basis between the two sets.
void trnao(const PairDensity& pd, int norbs, int nbelow, int num, int nocc, const std::vector<int>& lev_mo,
           const std::vector<double>& c1, const std::vector<double>& c2, const double* ao,
           const std::vector<double>* mo, bool debug) {
    const int iw = IOFILE.iw;
    const int64_t l2 = int64_t(num) * (num + 1) / 2;
    std::vector<double> d(pd.a.size());
    for (size_t e = 0; e < d.size(); ++e) d[e] = pd.a[e] + pd.b[e];
    auto moments = [&](const char* title, auto value) {
        double t[3];
        for (int k = 0; k < 3; ++k) t[k] = value(k) * kDebye;
        fwrite(iw, std::string("(/5X,'") + title + "'/5X,38('-'))");
        fwrite(iw, "(5X,'TDX=',F12.7,' TDY=',F12.7,' TDZ=',F12.7,'   TDM=',F12.7,' DEBYE')", t[0], t[1], t[2],
               std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]));
    };
    if (debug)
        moments("TRANSITION DIPOLE FROM TDM IN MO BASIS", [&](int k) {
            double v = 0;
            for (int i = 1; i <= norbs; ++i)
                for (int j = 1; j <= i; ++j)
                    v += d[size_t(i) * (i - 1) / 2 + j - 1] *
                         mo[k][size_t(lev_mo[size_t(j - 1)] - 1) * nocc + lev_mo[size_t(i - 1)] - 1];
            return v;
        });
    for (int i = 1; i <= norbs; ++i)
        for (int j = 1; j < i; ++j) d[size_t(i) * (i - 1) / 2 + j - 1] *= 0.5;
    if (debug) {
        fwrite(iw, "(/10X,'TRANSITION DENSITY MATRIX IN MO BASIS'/10X,37('-'))");
        prtri(d.data(), norbs);
    }
    std::vector<double> w(size_t(norbs) * norbs), h(size_t(norbs) * num), full(size_t(num) * num);
    for (int a = 1; a <= norbs; ++a)
        for (int b = 1; b <= a; ++b) {
            const size_t x = size_t(lev_mo[size_t(a - 1)] - 1 - nbelow), y = size_t(lev_mo[size_t(b - 1)] - 1 - nbelow);
            w[x * norbs + y] = w[y * norbs + x] = d[size_t(a) * (a - 1) / 2 + b - 1];
        }
    const double* c1a = c1.data() + size_t(nbelow) * num;
    const double* c2a = c2.data() + size_t(nbelow) * num;
    dgemm('N', 'T', norbs, num, norbs, w.data(), norbs, c2a, num, h.data(), norbs);
    dgemm('N', 'N', num, num, norbs, c1a, num, h.data(), norbs, full.data(), num);
    std::vector<double> dao(static_cast<size_t>(l2));
    for (int m = 0; m < num; ++m)
        for (int n = 0; n <= m; ++n) dao[size_t(m) * (m + 1) / 2 + n] = full[size_t(n) * num + m];
    wr(dao.data(), l2, 250);
    if (debug) {
        moments("TRANSITION DIPOLE FROM TDM IN AO BASIS", [&](int k) { return tracep(dao.data(), ao + k * l2, num); });
        fwrite(iw, "(/10X,'TRANSITION DENSITY MATRIX IN AO BASIS'/10X,37('-'))");
        prtri(dao.data(), num);
    }
}

}  // namespace

void trnstx(int unit, const std::vector<double>& cmoovl, const CiBlocks& st, const std::vector<uint32_t>& stsym,
            const int32_t* tirrep, int32_t nosym, int32_t iprhso) {
    const bool mas = PAR.maswrk != 0;
    const int iw = IOFILE.iw, ip = IOFILE.ip, num = INFOA.num, nocc = TRNMOM.nocc, numci = TRNMOM.numci;
    const int64_t l2 = int64_t(num) * (num + 1) / 2;
    // Length integrals about the centre of mass, then the velocity integrals.
    {
        double x = 0, y = 0, z = 0;
        calcom(x, y, z);
        XYZPRP.c = {x, y, z};
        std::vector<double> m(static_cast<size_t>(3 * l2)), work(784 * 3 + 8);
        prcalc_order(Word8("ELMOM"), 1, m.data(), work.data(), 3, l2, 0);
        for (int k = 0; k < 3; ++k) wr(m.data() + k * l2, l2, 95 + k);
        if (mas) fwrite(iw, "(/1X,'...... DONE WITH DIPOLE INTEGRALS ......')");
        timit(1);
        dipvel(RUNOPT.exetyp, m.data(), m.data() + l2, m.data() + 2 * l2, num, l2);
        for (int k = 0; k < 3; ++k) wr(m.data() + k * l2, l2, 84 + k);
        if (mas) fwrite(iw, "(1X,'...... DONE WITH DIPOLE VELOCITY INTEGRALS ......')");
        timit(1);
    }
    const double xc = XYZPRP.c[0], yc = XYZPRP.c[1], zc = XYZPRP.c[2];
    double nuc[3] = {0, 0, 0};
    for (int a = 1; a <= INFOA.nat; ++a)
        for (int k = 0; k < 3; ++k)
            nuc[k] += INFOA.zan[size_t(a)] * (INFOA.c[size_t(a)][size_t(k)] - XYZPRP.c[size_t(k)]);
    DrtTables d;
    read_drt(CIFILS.nft11, d);
    const int norbs = d.norbs, nbelow = nocc - norbs;
    if (mas) {
        fwrite(iw, "(/10X,18('-')/10X,'TRANSITION MOMENTS'/10X,18('-')/)");
        // The working set of the moment phase in 8-byte words, integers two to a word.
        const int64_t nrows = d.nrows, nc = st.ncsf[0], n64 = num;
        const int64_t nroot = std::max(st.iroots[0], st.iroots[size_t(numci - 1)]);
        const int64_t norb = norbs;
        auto ints = [](int64_t n) { return (n + 1) / 2; };
        const int64_t need = 3 * int64_t(nocc) * nocc + 2 * n64 * n64 + 3 * l2 +
                             std::max(l2, int64_t(nocc) * (nocc + 1) / 2) + norb * norb + norb * n64 + ints(nrows) * 4 +
                             ints(4 * nrows) * 2 + ints(nc) + 2 * nc * nroot + nc;
        fwrite(iw, "(1X,I10,' WORDS OF MEMORY ARE REQUIRED.'/)", need);
    }

    const bool debug = mas && (RUNOPT.exetyp == "DEBUG" || RUNOPT.exetyp == "DIPMOM");
    std::vector<double> c1(size_t(num) * num), c2(size_t(num) * num);
    rd(c1.data(), int64_t(num) * num, 15);
    rd(c2.data(), int64_t(num) * num, 19);
    if (debug) {
        fwrite(iw, "(/1X,'STATE 1 CMO-S')");
        prsql(c1.data(), nocc, num, num);
        fwrite(iw, "(/1X,'STATE 2 CMO-S')");
        prsql(c2.data(), nocc, num, num);
    }
    const int ncsf = st.ncsf[0];
    const int n1 = st.iroots[0], n2 = st.iroots[size_t(numci - 1)];
    std::vector<double> r1(size_t(ncsf) * std::max(n1, 1)), r2;
    // A file that ends early shows only as a zero count: name the file and the block.
    auto read_roots = [&](int u, std::vector<double>& r, int nr) {
        const char* file = u == CIFILS.nft12 ? "CIVECTR" : "CSFSAVE";
        const int block = u == CIFILS.nft12 ? 2 : 1;
        r.assign(size_t(ncsf) * std::max(nr, 1), 0.0);
        seqrew(u);
        for (int k = 0; k < nr; ++k) {
            int64_t len = ncsf;
            sqread(u, r.data() + size_t(k) * ncsf, len);
            if (len == 0) {
                if (mas)
                    fwrite(iw, "(1X,'***** ERROR ***** THE FILE ',A,' ENDS BEFORE ROOT',I4,' OF CI BLOCK',I3)", file,
                           k + 1, block);
                abrt();
            }
        }
    };
    if (mas) fwrite(iw, "(1X,'RECOVER CI INFORMATION OF STATE 1.  IROOTS=',I5)", n1);
    read_roots(unit, r1, n1);
    std::vector<double> ovl(static_cast<size_t>(ncsf));
    {
        int64_t len = ncsf;
        sqread(unit, ovl.data(), len);
        if (len == 0) {
            if (mas)
                fwrite(iw, "(1X,'***** ERROR ***** THE FILE CSFSAVE ENDS BEFORE THE CSF OVERLAPS OF CI BLOCK  1')");
            abrt();
        }
    }
    if (debug) {
        fwrite(iw, "(/1X,'STATE 1 CI VECTOR')");
        prsql(r1.data(), n1, ncsf, ncsf);
        fwrite(iw, "(/1X,'STATE 1 CSF OVERLAPS')");
        fwrite(iw, "(1X,6F12.9)", std::span<const double>(ovl));
    }
    if (numci == 2) {
        if (mas) fwrite(iw, "(1X,'RECOVER CI INFORMATION OF STATE 2.  IROOTS=',I5)", n2);
        read_roots(CIFILS.nft12, r2, n2);
        if (debug) {
            fwrite(iw, "(/1X,'STATE 2 CI VECTOR')");
            prsql(r2.data(), n2, ncsf, ncsf);
        }
    } else {
        r2 = r1;
    }
    // The MO of each DRT level.
    std::vector<int> lev_mo(static_cast<size_t>(norbs));
    for (int l = 0; l < norbs; ++l) lev_mo[size_t(l)] = st.ivcorb[size_t(l)];

    // One pair's lines of the form's table (master) and its punch lines.
    auto print_pair = [&](int i, int j, double ei, double ej, double de, double nu, double wn, double ev,
                          const std::string& lx, const std::string& ly, const std::string& lz, const double* mu,
                          bool same, int form) {
        const double norm = std::sqrt(mu[0] * mu[0] + mu[1] * mu[1] + mu[2] * mu[2]);
        if (same)
            fwrite(iw,
                   "(/1X,'THE NEXT PAIR ARE THE SAME STATE, SO THIS IS AN',' EXPECTATION VALUE,'/1X,"
                   "'RATHER THAN A TRANSITION MOMENT.')");
        fwrite(iw,
               "(/1X,'CI STATE NUMBER=',2I3,' STATE MULTIPLICITY=',2I3/1X,'NUMBER OF CSF-S=',2I10/"
               "1X,'STATE ENERGIES    ',2F20.10/1X,'TRANSITION ENERGY=',1P,E12.4,0P,' [1/SEC] =',F12.2,"
               "' [1/CM] =',F12.2,' [EV]')",
               i, j, st.mult[0], st.mult[size_t(numci - 1)], st.ncsf[0], st.ncsf[size_t(numci - 1)], ei, ej, nu, wn,
               ev);
        if (form == 1) {
            fwrite(iw, "(1X,25X,'X [',A1,']',7X,'Y [',A1,']',7X,'Z [',A1,']',7X,'NORM')", lx, ly, lz);
            fwrite(iw, "(1X,'CENTER OF MASS    =',3F12.6,12X,' BOHR')", xc, yc, zc);
            fwrite(iw, "(1X,'TRANSITION DIPOLE =',4F12.6,' E*BOHR')", mu[0], mu[1], mu[2], norm);
            fwrite(iw, "(1X,'TRANSITION DIPOLE =',4F12.6,' DEBYE')", mu[0] * kDebye, mu[1] * kDebye, mu[2] * kDebye,
                   norm * kDebye);
            if (!same) {
                const double pi = std::acos(-1.0), kk = 383594700.7746248;
                const double f = 2.0 / 3.0 * de * norm * norm;
                const double b = 8 * pi * pi * pi * kk * kk * 1.1118551275005969e-11 * norm * norm;
                const double a = 8 * pi * (de * 4.359813323472237e-11) * wn * wn * b;
                fwrite(iw, "(1X,'OSCILLATOR STRENGTH =',F12.6)", f);
                fwrite(iw, "(1X,'EINSTEIN COEFFICIENTS: A=',1P,E12.4,' 1/SEC; B=',E12.4,' SEC/G')", a, b);
            }
        } else {
            const double f = de > 0.001 ? 2 * norm * norm / (3 * de) : -10.0;
            fwrite(iw, "(1X,28X,'X [',A1,']',5X,'Y [',A1,']',5X,'Z [',A1,']',5X,'NORM')", lx, ly, lz);
            fwrite(iw, "(1X,'DIPOLE VELOCITY <D/DQ> =',4F10.6,' E/BOHR')", mu[0], mu[1], mu[2], norm);
            fwrite(iw, "(1X,'OSCILLATOR STRENGTH IS  ',F10.6)", f);
        }
        fwrite(ip, "(3I10)", i, j, st.ncsf[0]);
        fwrite(ip, "(2F20.10)", ei, ej);
        fwrite(ip, "(3F20.10)", mu[0], mu[1], mu[2]);
    };
    // The transition densities of the pairs that symmetry allows, for both forms.
    auto letters = [&](int i, int j, int32_t* allowed) {
        const uint32_t wi = stsym[size_t(i - 1)], wj = stsym[size_t(numci - 1) * TRNMOM.mxst + j - 1];
        allowed[0] = cisol(wi, -1, wj, tirrep, 0);
        allowed[1] = cisol(wi, +1, wj, tirrep, 0);
        allowed[2] = cisol(wi, 0, wj, tirrep, 0);
    };
    std::vector<PairDensity> dens;
    for (int i = 1; i <= n1; ++i)
        for (int j = i; j <= n2; ++j) {
            int32_t allowed[3];
            letters(i, j, allowed);
            dens.emplace_back();
            if (allowed[0] || allowed[1] || allowed[2] || nosym != 0)
                trnloo(d, r1.data() + size_t(i - 1) * ncsf, r2.data() + size_t(j - 1) * ncsf, ovl.data(), lev_mo,
                       cmoovl, dens.back());
        }
    socinfo(nosym, iprhso);
    for (int form = 1; form <= 2; ++form) {
        int pair = 0;
        std::vector<double> ao(static_cast<size_t>(3 * l2));
        for (int k = 0; k < 3; ++k) rd(ao.data() + k * l2, l2, (form == 1 ? 95 : 84) + k);
        // mo[k](p, q) = <p of set 2| O |q of set 1>.
        std::vector<double> mo[3];
        for (int k = 0; k < 3; ++k) {
            mo[k].assign(size_t(nocc) * nocc, 0.0);
            tmoint(mo[k].data(), c2.data(), c1.data(), ao.data() + k * l2, form, nocc, num);
        }
        if (mas) {
            fwrite(iw, form == 1 ? "(/10X,'---- LENGTH FORM ----')" : "(/10X,'---- VELOCITY FORM ----')");
            fwrite(ip, form == 1 ? "(' $TDIPOLE')" : "(' $TVELOCITY')");
        }
        for (int i = 1; i <= n1; ++i)
            for (int j = i; j <= n2; ++j) {
                const double ei = st.estate[size_t(i - 1)], ej = st.estate[size_t(numci - 1) * TRNMOM.mxst + j - 1];
                const double de = std::fabs(ei - ej), ev = de * 27.212;
                const double nu = de * 4.359813323472237e-11 * 1.509166071049124e26, wn = nu * 3.335565382501791e-11;
                // Components x, y, z screened by the states' symmetry words.
                int32_t allowed[3];
                letters(i, j, allowed);
                const std::string lx = allowed[0] ? "C" : "Z", ly = allowed[1] ? "C" : "Z", lz = allowed[2] ? "C" : "Z";
                double mu[3] = {0, 0, 0};
                if (debug) {
                    const std::span<const int32_t> v1(st.ivcorb.data(), size_t(nocc - TRNMOM.nfzc));
                    const std::span<const int32_t> v2(st.ivcorb.data() + size_t(numci - 1) * num,
                                                      size_t(nocc - TRNMOM.nfzc));
                    fwrite(iw, "(/1X,'STATE 1 IVCORB'/(1X,15I4))", v1);
                    fwrite(iw, "(1X,'STATE 2 IVCORB'/(1X,15I4))", v2);
                    fwrite(iw, "(1X,'CMO OVERLAPS'/(1X,6F12.9))", std::span<const double>(cmoovl.data(), size_t(nocc)));
                }
                const PairDensity& pd = dens[size_t(pair++)];
                if (!pd.a.empty()) {
                    pair_moment(pd, mo, nocc, norbs, lev_mo, mu);
                    if (form == 1) trnao(pd, norbs, nbelow, num, nocc, lev_mo, c1, c2, ao.data(), mo, debug);
                }
                const bool same = i == j;
                if (same && form == 1) {
                    // The doubly occupied orbitals below the DRT belong to the state too.
                    for (int k = 0; k < 3; ++k) {
                        double core = 0;
                        for (int m = 0; m < nbelow; ++m) core += 2 * mo[k][size_t(m) * nocc + m];
                        mu[k] = nuc[k] - (mu[k] + core);
                    }
                }
                // Nothing is printed for a state with itself in the velocity form.
                if (mas && !(same && form == 2)) print_pair(i, j, ei, ej, de, nu, wn, ev, lx, ly, lz, mu, same, form);
                timit(1);
                flshbf(iw);
                flshbf(ip);
            }
        if (mas) fwrite(ip, "(' $END')");
    }
    seqrew(CIFILS.nft12);
    seqrew(unit);
    timit(1);
}

}  // namespace korvid
