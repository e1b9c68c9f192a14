// Transition dipole moments between CI roots (OPERAT=DM): the dipole-length and dipole-velocity
// integrals, the one-particle transition density of every pair of roots, the moments with their
// energies, oscillator strengths and Einstein coefficients, printed and punched.
#include "spinorbit/trnstx.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "ci/guga.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "integrals/prcalc.h"
#include "properties/points.h"
#include "spinorbit/spinorbit.h"
#include "spinorbit/symscr.h"
#include "spinorbit/trnmom.h"

namespace korvid {

namespace {

constexpr double kDebye = 2.541766;

void rd(double* v, int64_t len, int rec) { daread(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }
void wr(const double* v, int64_t len, int rec) { dawrit(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }

bool annihilate(uint64_t& d, int k, int& sign) {
    if (!((d >> k) & 1)) return false;
    if (__builtin_popcountll(d & ((uint64_t(1) << k) - 1)) & 1) sign = -sign;
    d &= ~(uint64_t(1) << k);
    return true;
}
bool create(uint64_t& d, int k, int& sign) {
    if ((d >> k) & 1) return false;
    if (__builtin_popcountll(d & ((uint64_t(1) << k) - 1)) & 1) sign = -sign;
    d |= uint64_t(1) << k;
    return true;
}

// The CSFs of the DRT as determinants (alpha level l at bit l-1, beta at bit n+l-1), and every
// single excitation E_pq (both spins) that connects two of them.
struct DetSpace {
    int n = 0;
    std::vector<uint64_t> dets;
    std::vector<std::vector<std::pair<int, double>>> expand;  // per CSF: (determinant, coefficient)
    struct Exc {
        int from, to, p, q, sign;  // <to| a+_p a_q |from>, levels p, q from 0
    };
    std::vector<Exc> exc;
};

DetSpace expand_csfs(const DrtTables& d, int mult) {
    DetSpace s;
    const int n = s.n = d.norbs;
    const auto csfs = drt_csfs(d);
    std::map<uint64_t, int> idx;
    s.expand.resize(csfs.size());
    for (size_t c = 0; c < csfs.size(); ++c) {
        std::vector<int> steps(csfs[c].begin(), csfs[c].end()), orbs(static_cast<size_t>(n)), open;
        int run = 0, phase = 1;
        for (int l = 1; l <= n; ++l) {
            orbs[size_t(l - 1)] = l;
            const int st = steps[size_t(l - 1)];
            if (st == 2 || st == 3) {
                open.push_back(st);
                run += st == 2 ? 1 : -1;
            } else if (st == 4 && run % 2 != 0) {
                phase = -phase;
            }
        }
        std::vector<std::vector<int>> fns;
        std::vector<double> coef;
        spnfnc(int(open.size()), mult, open.data(), fns, coef);
        for (size_t p = 0; p < fns.size(); ++p) {
            std::vector<int> det = makdet(n, steps.data(), fns[p].data(), orbs.data());
            const int sign = detreor(det);
            uint64_t bits = 0;
            for (int o : det) bits |= uint64_t(1) << (o > 0 ? o - 1 : n - o - 1);
            auto [it, fresh] = idx.emplace(bits, int(s.dets.size()));
            if (fresh) s.dets.push_back(bits);
            s.expand[c].push_back({it->second, phase * sign * coef[p]});
        }
    }
    for (int j = 0; j < int(s.dets.size()); ++j)
        for (int sp = 0; sp < 2; ++sp)
            for (int p = 0; p < n; ++p)
                for (int q = 0; q < n; ++q) {
                    uint64_t b = s.dets[size_t(j)];
                    int sign = 1;
                    if (!annihilate(b, sp * n + q, sign) || !create(b, sp * n + p, sign)) continue;
                    auto it = idx.find(b);
                    if (it != idx.end()) s.exc.push_back({j, it->second, p, q, sign});
                }
    return s;
}

std::vector<double> det_vector(const DetSpace& s, const double* c) {
    std::vector<double> v(s.dets.size(), 0.0);
    for (size_t w = 0; w < s.expand.size(); ++w)
        for (auto [k, a] : s.expand[w]) v[size_t(k)] += c[w] * a;
    return v;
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
    if (mas) fwrite(iw, "(/10X,18('-')/10X,'TRANSITION MOMENTS'/10X,18('-')/)");

    std::vector<double> c1(size_t(num) * num), c2(size_t(num) * num);
    rd(c1.data(), int64_t(num) * num, 15);
    rd(c2.data(), int64_t(num) * num, 19);
    DrtTables d;
    read_drt(CIFILS.nft11, d);
    const int norbs = d.norbs, nbelow = nocc - norbs, ncsf = st.ncsf[0];
    if (norbs > 32) {
        if (mas) fwrite(iw, "(1X,'THE MOMENT PHASE TAKES AT MOST 32 DRT ORBITALS; THIS DRT HAS',I5)", norbs);
        abrt();
    }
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
    if (numci == 2) {
        if (mas) fwrite(iw, "(1X,'RECOVER CI INFORMATION OF STATE 2.  IROOTS=',I5)", n2);
        read_roots(CIFILS.nft12, r2, n2);
    } else {
        r2 = r1;
    }
    const DetSpace ds = expand_csfs(d, st.mult[0]);
    // The MO of each DRT level.
    std::vector<int> lev_mo(static_cast<size_t>(norbs));
    for (int l = 0; l < norbs; ++l) lev_mo[size_t(l)] = st.ivcorb[size_t(l)];

    socinfo(nosym, iprhso);
    for (int form = 1; form <= 2; ++form) {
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
                // Root i of block 1 carries the overlap factor of each CSF between the two sets.
                std::vector<double> w1(r1.begin() + long(i - 1) * ncsf, r1.begin() + long(i) * ncsf);
                for (int w = 0; w < ncsf; ++w) w1[size_t(w)] *= ovl[size_t(w)];
                const std::vector<double> v1 = det_vector(ds, w1.data());
                const std::vector<double> v2 = det_vector(ds, r2.data() + size_t(j - 1) * ncsf);
                // Components x, z, y screened by the states' symmetry words.
                const uint32_t wi = stsym[size_t(i - 1)], wj = stsym[size_t(numci - 1) * TRNMOM.mxst + j - 1];
                const int32_t ax = cisol(wi, -1, wj, tirrep, 0), az = cisol(wi, 0, wj, tirrep, 0),
                              ay = cisol(wi, +1, wj, tirrep, 0);
                const std::string lx = ax ? "C" : "Z", ly = ay ? "C" : "Z", lz = az ? "C" : "Z";
                double mu[3] = {0, 0, 0};
                const bool compute = ax || ay || az || nosym != 0;
                for (const auto& e : ds.exc) {
                    if (!compute) break;
                    const double g = e.sign * v2[size_t(e.to)] * v1[size_t(e.from)];
                    if (g == 0.0) continue;
                    const int p = lev_mo[size_t(e.p)] - 1, q = lev_mo[size_t(e.q)] - 1;
                    // Corresponding orbitals overlap only pairwise: the orbital taken from the
                    // set-1 determinant drops its own overlap out of the product.
                    const double gq = g / cmoovl[size_t(q)];
                    for (int k = 0; k < 3; ++k) mu[k] += gq * mo[k][size_t(q) * nocc + p];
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
                if (same && form == 2) continue;
                if (!mas) continue;
                const double norm = std::sqrt(mu[0] * mu[0] + mu[1] * mu[1] + mu[2] * mu[2]);
                if (same)
                    fwrite(iw,
                           "(/1X,'THE NEXT PAIR ARE THE SAME STATE, SO THIS IS AN',' EXPECTATION VALUE,'/1X,"
                           "'RATHER THAN A TRANSITION MOMENT.')");
                fwrite(iw,
                       "(/1X,'CI STATE NUMBER=',2I3,' STATE MULTIPLICITY=',2I3/1X,'NUMBER OF CSF-S=',2I10/"
                       "1X,'STATE ENERGIES    ',2F20.10/1X,'TRANSITION ENERGY=',1P,E12.4,0P,' [1/SEC] =',F12.2,"
                       "' [1/CM] =',F12.2,' [EV]')",
                       i, j, st.mult[0], st.mult[size_t(numci - 1)], st.ncsf[0], st.ncsf[size_t(numci - 1)], ei, ej, nu,
                       wn, ev);
                if (form == 1) {
                    fwrite(iw, "(1X,25X,'X [',A1,']',7X,'Y [',A1,']',7X,'Z [',A1,']',7X,'NORM')", lx, ly, lz);
                    fwrite(iw, "(1X,'CENTER OF MASS    =',3F12.6,12X,' BOHR')", xc, yc, zc);
                    fwrite(iw, "(1X,'TRANSITION DIPOLE =',4F12.6,' E*BOHR')", mu[0], mu[1], mu[2], norm);
                    fwrite(iw, "(1X,'TRANSITION DIPOLE =',4F12.6,' DEBYE')", mu[0] * kDebye, mu[1] * kDebye,
                           mu[2] * kDebye, norm * kDebye);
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
            }
        if (mas) fwrite(ip, "(' $END')");
    }
    seqrew(CIFILS.nft12);
    seqrew(unit);
    timit(1);
}

}  // namespace korvid
