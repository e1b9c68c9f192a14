// The canonical Fock orbitals of MC-QDPT: the state-averaged active density, the Fock matrix of
// the doubly occupied orbitals and that density from the AO integrals, its diagonalisation by
// class and representation, the return to the order of the previous orbitals by overlap, and
// the orbital energies of the final orbitals.
#include "mrpt/mqforb.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "core/daf.h"
#include "core/eigen.h"
#include "core/files.h"
#include "core/format.h"
#include "core/records/mq2par.h"
#include "core/run.h"
#include "integrals/integrals.h"
#include "mrpt/mcqdpt.h"
#include "mrpt/mcqdpt_internal.h"
#include "mrpt/mqtrf_internal.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }

// With one process v already is the total, so the call is skipped.
void gsum(double* v, int64_t n) {
    if (PAR.nproc > 1 && n > 0) pxj_gsumf(2545, v, n);
}

// Scales the weights to sum 1, so {1, 3} becomes {0.25, 0.75}. A sum that is practically zero
// leaves them as they are and avoids the division.
void normalise(std::vector<double>& w) {
    double s = 0;
    for (double x : w) s += x;
    if (std::abs(s) > 1.0e-15)
        for (double& x : w) x /= s;
}

// The AO density: f over the core orbitals, D over the active ones.
std::vector<double> ao_density(const MqOrbInput& in, const double* c, const std::vector<double>& d, double f) {
    // The columns of c must stand in the order core, active, external: the first ndoub are taken
    // as core and the next nmoact as active.
    const int ngo = in.ngo, na = in.nmoact;
    std::vector<double> p(static_cast<size_t>(ngo) * ngo, 0.0);
    for (int i = 0; i < in.ndoub; ++i)
        for (int nu = 0; nu < ngo; ++nu) {
            const double x = f * c[size_t(nu) + size_t(ngo) * i];
            for (int mu = 0; mu < ngo; ++mu) p[size_t(mu) + size_t(ngo) * nu] += c[size_t(mu) + size_t(ngo) * i] * x;
        }
    for (int t = 0; t < na; ++t)
        for (int u = 0; u < na; ++u) {
            const double dut = d[size_t(u) + size_t(na) * t];
            // A zero element adds nothing, and skipping it saves a pass over the ngo x ngo matrix.
            if (dut == 0.0) continue;
            const double* cu = c + size_t(ngo) * (in.ndoub + u);
            const double* ct = c + size_t(ngo) * (in.ndoub + t);
            for (int nu = 0; nu < ngo; ++nu) {
                const double x = dut * ct[nu];
                for (int mu = 0; mu < ngo; ++mu) p[size_t(mu) + size_t(ngo) * nu] += cu[mu] * x;
            }
        }
    return p;
}

// G = J[P] - K[P]/2 from this process's AO integrals (the stored values carry their factors).
std::vector<double> two_electron(const MqOrbInput& in, const std::vector<double>& p) {
    const int n = in.ngo;
    std::vector<double> g(static_cast<size_t>(n) * n, 0.0);
    // Integral labels count from 1, the matrices from 0; P and add make the shift.
    auto P = [&](int a, int b) { return p[size_t(a - 1) + size_t(n) * (b - 1)]; };
    // Writing both triangles keeps g symmetric. When a equals b the diagonal receives x twice,
    // which is why the stored integrals must already carry the factors for coinciding labels.
    auto add = [&](int a, int b, double x) {
        g[size_t(a - 1) + size_t(n) * (b - 1)] += x;
        g[size_t(b - 1) + size_t(n) * (a - 1)] += x;
    };
    mq_ao_buffers(in.luneri, in.nintmx, [&](const double* buf, const int32_t* ix, int64_t cnt) {
        for (int64_t e = 0; e < cnt; ++e) {
            int i, j, k, l;
            unpack_label(ix, e, i, j, k, l);
            const double v = buf[e];
            // One stored integral stands for its permutations. The Coulomb terms have the factor 2
            // because P(k,l) and P(l,k) both contribute; the four exchange terms carry the -1/2 of
            // G. This relies on p being symmetric.
            add(i, j, 2 * v * P(k, l));
            add(k, l, 2 * v * P(i, j));
            add(i, k, -0.5 * v * P(j, l));
            add(i, l, -0.5 * v * P(j, k));
            add(j, k, -0.5 * v * P(i, l));
            add(j, l, -0.5 * v * P(i, k));
        }
    });
    // The result covers this process's integrals alone. mqforb sums the whole matrix over the
    // processes, mqorb2 just the diagonal elements it forms from it.
    return g;
}

// Eigenvalues ascending and vectors of the packed lower triangle of X over the positions L.
void block_eigen(const std::vector<int>& L, const std::function<double(int, int)>& x, std::vector<double>& eig,
                 std::vector<double>& u) {
    const int m = int(L.size());
    // The triangle is packed row by row, (0,0), (1,0), (1,1) and so on, giving m(m+1)/2 elements.
    // x is called with orbital positions from L, not with block indices.
    std::vector<double> a;
    for (int k = 0; k < m; ++k)
        for (int l = 0; l <= k; ++l) a.push_back(x(L[size_t(k)], L[size_t(l)]));
    std::vector<double> wrk(static_cast<size_t>(9) * m);
    std::vector<int> iwrk(static_cast<size_t>(m));
    eig.assign(size_t(m), 0.0);
    u.assign(size_t(m) * m, 0.0);
    int ierr = 0;
    evvrsp(IOFILE.iw, m, m, int(a.size()), m, a.data(), wrk.data(), iwrk.data(), eig.data(), u.data(), 0, ierr);
    // The eigensolver's sign of a vector can follow the last bits of the matrix (a parallel run
    // sums the Fock matrix in another order). Each vector is turned so that its largest
    // component is positive: a canonical orbital keeps the phase of the orbital it mostly came
    // from, and the orbitals of blocks started from the same set keep one relative phase, which
    // the spin-orbit phase of a transition run relies on when it reads the CI vectors of every
    // block over the orbitals of one of them.
    for (int j = 0; j < m; ++j) {
        double* v = u.data() + size_t(m) * j;
        int big = 0;
        // The strict comparison lets the first of several equally large components decide. A
        // vector (0.6, -0.8) is turned into (-0.6, 0.8).
        for (int k = 1; k < m; ++k)
            if (std::abs(v[k]) > std::abs(v[big])) big = k;
        if (v[big] < 0)
            for (int k = 0; k < m; ++k) v[k] = -v[k];
    }
}

void punch(int unit, const char* title, int ngo, int nmo, const double* c) {
    // The unit is rewound first, so it holds one set at a time and a later punch replaces an
    // earlier one.
    seqrew(unit);
    fwrite(unit, "(A)", title);
    fwrite(unit, "(A)", " $VEC");
    mqpusq(unit, ngo, nmo, 0, c);
    fwrite(unit, "(A)", " $END");
}

}  // namespace

// Contracts the coupling constants with the CI vectors, record by record, so that one record at a
// time is in memory. A record may hold at most maxcsf elements, the size of the buffers. Each
// process reads its own file, and the sum at the end gives all of them the full density.
std::vector<double> mq_active_density(const MqOrbInput& in, const double* ci, const std::vector<double>& w,
                                      int32_t* last_head) {
    const int na = in.nmoact;
    std::vector<double> d(static_cast<size_t>(na) * na, 0.0);
    std::vector<int32_t> lab(static_cast<size_t>(4) * std::max(in.maxcsf, 1) + 4);
    std::vector<double> val(size_t(std::max(in.maxcsf, 1)) + 1);
    seqrew(in.lunft0);
    int32_t head[2] = {0, 0};
    // The number of records comes from MQFT02 and not from the end of the file, so a file that
    // ends sooner stops the run.
    for (int64_t r = 0; r < MQFT02.nwft0; ++r) {
        if (!sqread_parts(in.lunft0, {{head, 8}})) {
            if (master())
                fwrite(in.iw, "(1X,'*** ERROR *** MC-QDPT WORK FILE ON UNIT',I3,' ENDS TOO EARLY.')", in.lunft0);
            abrt();
        }
        mqgenr(in.lunft0, 4 * int64_t(head[1]), head[1], lab.data(), val.data());
        for (int32_t e = 0; e < head[1]; ++e) {
            // Four labels belong to each value: two CSF numbers and two orbital levels, counted
            // from 1. The levels include the core, hence the subtraction of ndoub.
            const int I = lab[size_t(4 * e)], J = lab[size_t(4 * e + 1)];
            const int p = lab[size_t(4 * e + 2)] - in.ndoub, q = lab[size_t(4 * e + 3)] - in.ndoub;
            double s = 0;
            for (int k = 0; k < in.nstate; ++k)
                s += ci[size_t(I - 1) + size_t(in.nci) * k] * w[size_t(k)] * ci[size_t(J - 1) + size_t(in.nci) * k];
            // Just the element (p,q) is filled, nothing is mirrored; the value for (q,p) has to
            // come from an entry of its own.
            d[size_t(p - 1) + size_t(na) * (q - 1)] += s * val[size_t(e)];
        }
    }
    // If there were no records the header stays 0, 0.
    if (last_head) last_head[0] = head[0], last_head[1] = head[1];
    gsum(d.data(), int64_t(d.size()));
    return d;
}

// Goes from density to Fock matrix to orbitals: the active density, its AO form with the core, the
// two-electron matrix, the transformation to the orbitals c, and a diagonalisation for each class
// and representation. The input orbitals are left alone; the new ones are built in out.c.
MqOrbResult mqforb(const MqOrbInput& in, const double* ci, std::vector<double>& w, const double* c,
                   const std::vector<double>& h, const int32_t* isym) {
    const int iw = in.iw, ngo = in.ngo, nmo = in.nmo, na = in.nmoact;
    if (in.lpout < 0 && master()) {
        fwrite(iw, "(1X,'*** DEBUG OUTPUT IN SUB.MQFORB ***')");
        mqdebg(iw, {"LUNERI", "LUNFT0", "LUNPUN", "   NCI", "NSTATE", "   NMO", " NDOUB"},
               {in.luneri, in.lunft0, 63, in.nci, in.nstate, nmo, in.ndoub});
        mqdebg(iw, {"NMOACT", "   NGO", "MAXERI", "MAXCSF", "MAXDIA", " ITYPE", "INOFMT"},
               {na, ngo, in.maxeri, in.maxcsf, std::max({in.ndoub, na, nmo - in.ndoub - na}), in.itype, 0});
        lwrite(iw, MQFT02.nwft0, MQFT02.nwft0p);
    }
    if (in.ltrans) {
        // The weights are not brought to sum 1 here, since the blocks are to add up to one
        // average. Three states in two blocks with weights 1 get 1/3 each, whichever block they
        // are in.
        for (double& x : w) x /= double(std::max(in.ltrans_states, 1));
    } else {
        normalise(w);
    }
    int32_t last[2];
    const std::vector<double> d = mq_active_density(in, ci, w, last);
    if (in.lpout < -9 && master()) {
        fwrite(iw, "(1X,'*** DEBUG OUTPUT IN SUB.MQFORB ***'/1X,'*** ONE PARTICLE DENSITY MATRIX ***')");
        lwrite(iw, "NWFT0,KCONT,NWORD=", MQFT02.nwft0, last[0], last[1]);
        mqwmag(iw, d.data(), na, na, na, "SYMM");
    }
    // With two blocks the core enters each with 1.0, and the accumulated density again has 2.0.
    std::vector<double> p = ao_density(in, c, d, in.ltrans ? 2.0 / double(std::max(in.ltrans_blocks, 1)) : 2.0);
    if (in.ltrans) {
        const int64_t n2 = int64_t(ngo) * ngo;
        // Later blocks add the stored sum to their own density and write the new sum back. The
        // Fock matrix below is thus built from the blocks so far, and contains the full average
        // from the last block on.
        if (!in.ltrans_first) {
            std::vector<double> sum(static_cast<size_t>(n2));
            daread(IOFILE.idaf, IOFILE.dir(), sum.data(), n2, 393, 0);
            for (size_t x = 0; x < p.size(); ++x) p[x] += sum[x];
        }
        dawrit(IOFILE.idaf, IOFILE.dir(), p.data(), n2, 393, 0);
    }
    std::vector<double> g = two_electron(in, p);
    // The sum over processes has to come before h is added, or h would be counted once per
    // process.
    gsum(g.data(), int64_t(g.size()));
    std::vector<double> f(static_cast<size_t>(nmo) * nmo);
    mqhtrn(iw, in.lpout, ngo, nmo, c, g.data(), f.data());
    for (int q = 0; q < nmo; ++q)
        for (int r = 0; r < nmo; ++r) {
            double& x = f[size_t(r) + size_t(nmo) * q];
            // The representation labels minus 1 combine by exclusive or, and 0 means the same
            // representation: labels 2 and 3 give 1 ^ 2 = 3, so the element is cleared. This
            // touches the two-electron part alone, as h is added afterwards.
            if (((isym[q] - 1) ^ (isym[r] - 1)) != 0) x = 0.0;
            x += h[size_t(r) + size_t(nmo) * q];
        }
    if (in.lpout < -9 && master()) {
        fwrite(iw, "(1X,'*** FOCK MATRIX ***')");
        mqwmag(iw, f.data(), nmo, nmo, nmo, "TRIG");
    }
    MqOrbResult out;
    out.c.assign(size_t(ngo) * nmo, 0.0);
    out.e.assign(size_t(nmo), 0.0);
    out.d = d;
    // Diagonalises x over the positions L and puts the vector of the j-th lowest eigenvalue into
    // position L[j]. A representation thus keeps its set of positions, with eigenvalues rising
    // along L. Where the eigenvalues are occupations and not energies, 0 is stored.
    auto diag = [&](const std::vector<int>& L, const std::function<double(int, int)>& x, bool energies) {
        if (L.empty()) return;
        std::vector<double> eig, u;
        block_eigen(L, x, eig, u);
        const int m = int(L.size());
        for (int j = 0; j < m; ++j) {
            double* cn = out.c.data() + size_t(ngo) * L[size_t(j)];
            for (int k = 0; k < m; ++k) {
                const double ukj = u[size_t(k) + size_t(m) * j];
                const double* co = c + size_t(ngo) * L[size_t(k)];
                for (int mu = 0; mu < ngo; ++mu) cn[mu] += ukj * co[mu];
            }
            out.e[size_t(L[size_t(j)])] = energies ? eig[size_t(j)] : 0.0;
        }
    };
    auto fock = [&](int a, int b) { return f[size_t(a) + size_t(nmo) * b]; };
    // d covers the active orbitals alone, so orbital positions are shifted by ndoub.
    auto dens = [&](int a, int b) { return d[size_t(a - in.ndoub) + size_t(na) * (b - in.ndoub)]; };
    auto range = [&](std::vector<int>& L, int cls, int s) {
        // The bounds in MQSYLB count from 1. The test on o keeps a zero bound from turning into
        // position -1.
        for (int o = MQSYLB.first(cls, s); o <= MQSYLB.last(cls, s); ++o)
            if (o >= 1) L.push_back(o - 1);
    };
    // Classes 1 and 2 form one block, so their orbitals can mix, and within a representation the
    // lowest eigenvalues go to the positions of class 1.
    for (int s = 1; s <= 8; ++s) {
        std::vector<int> L;
        range(L, 1, s);
        range(L, 2, s);
        diag(L, fock, true);
    }
    for (int s = 1; s <= 8; ++s) {
        std::vector<int> L;
        range(L, 3, s);
        // Natural orbitals come from the density matrix. Eigenvalues ascend, so the least occupied
        // orbital of a representation comes first.
        if (in.itype == 2)
            diag(L, dens, false);
        else
            diag(L, fock, true);
    }
    for (int s = 1; s <= 8; ++s) {
        std::vector<int> L;
        range(L, 4, s);
        diag(L, fock, true);
    }
    if (in.lpout < -4 && master()) {
        fwrite(iw, "(1X,'*** CANONICAL FOCK ORBITAL ***')");
        mqmowr(iw, ngo, nmo, out.e.data(), out.c.data());
        fwrite(iw, "(1X,'*** ORBITAL ENERGIES ***')");
        mqwmag(iw, out.e.data(), 1, 1, nmo, "SQUARE");
    }
    if (master()) {
        fwrite(iw, "(/1X,'*** ONE PARTICLE DENSITY MATRIX OVER ACTIVE MO-S ***')");
        mqwmag(iw, d.data(), na, na, na, "SYMM");
    }
    punch(63, " *** CANONICAL FOCK ORBITAL ***", ngo, nmo, out.c.data());
    return out;
}

// Matches greedily: each old orbital in turn takes the new one with the largest overlap among
// those not yet taken, within its own block. Earlier orbitals therefore choose first, and a new
// orbital is used once.
void mqmxol(int iw, int lpout, int ngo, int nmo, int iniact, int lasact, const double* cold, const double* cnew,
            const double* enew, const double* s, double* cout, double* eout) {
    if (lpout < 0 && master()) {
        fwrite(iw, "(1X,'*** DEBUG OUTPUT IN SUB.MQMXOL ***')");
        mqdebg(iw, {"   NGO", "   NMO", "INIACT", "LASACT", "INOFMT", "     -", "     -"},
               {ngo, nmo, iniact, lasact, 0, 0, 0});
    }
    std::vector<int> iord(static_cast<size_t>(nmo));
    std::vector<double> ovl(static_cast<size_t>(nmo), 0.0), sc(static_cast<size_t>(ngo));
    for (int j = 0; j < nmo; ++j) iord[size_t(j)] = j;
    // The absolute value makes the match independent of the sign of an orbital; the phase itself
    // is not changed.
    auto overlap = [&](int j, int k) {  // |Cold(j)^T S Cnew(k)|
        const double* cn = cnew + size_t(ngo) * k;
        for (int mu = 0; mu < ngo; ++mu) {
            double x = 0;
            for (int nu = 0; nu < ngo; ++nu) x += s[size_t(mu) + size_t(ngo) * nu] * cn[nu];
            sc[size_t(mu)] = x;
        }
        double o = 0;
        for (int mu = 0; mu < ngo; ++mu) o += cold[size_t(mu) + size_t(ngo) * j] * sc[size_t(mu)];
        return std::abs(o);
    };
    // iniact and lasact count from 1 and are inclusive, the pairs are half open from 0. With
    // iniact=3, lasact=6 and nmo=10 the blocks are 0 to 1, 2 to 5 and 6 to 9.
    for (auto [b0, b1] : {std::pair{0, iniact - 1}, {iniact - 1, lasact}, {lasact, nmo}})
        for (int j = b0; j < b1; ++j) {
            double best = 0;
            for (int k = j; k < b1; ++k) {
                const double o = overlap(j, iord[size_t(k)]);
                if (o > best) {
                    // The swap keeps iord a permutation. With overlaps 0.1, 0.9, 0.3 for old
                    // orbital 0, the order 0,1,2 becomes 1,0,2 and best ends at 0.9. If no overlap
                    // exceeds 0, the order stays as it is.
                    std::swap(iord[size_t(j)], iord[size_t(k)]);
                    best = o;
                }
            }
            ovl[size_t(j)] = best;
        }
    if (master()) {
        fwrite(iw, "(/1X,'OVERLAP OF THE CANONICAL ORBITALS WITH PREVIOUS MO INDEX:')");
        for (int j = 0; j < nmo; j += 5) {
            std::string line;
            for (int k = j; k < std::min(nmo, j + 5); ++k)
                line += fformat("(1X,I4,1P,E11.4)", {iord[size_t(k)] + 1, ovl[size_t(k)]});
            fwrite(iw, "(A)", line);
        }
    }
    // cout must not overlap cnew, because columns are read in permuted order while others have
    // already been written.
    for (int j = 0; j < nmo; ++j) {
        std::copy(cnew + size_t(ngo) * iord[size_t(j)], cnew + size_t(ngo) * (iord[size_t(j)] + 1),
                  cout + size_t(ngo) * j);
        eout[j] = enew[iord[size_t(j)]];
    }
    punch(63, " *** REORDERED FOCK ORBITAL ***", ngo, nmo, cout);
}

// Gets the diagonal Fock elements without forming the Fock matrix over the orbitals: each is c^T G
// c plus the diagonal of h. The orbitals themselves stay unchanged.
std::vector<double> mqorb2(const MqOrbInput& in, const double* ci, std::vector<double>& w, const double* c,
                           const std::vector<double>& h) {
    const int iw = in.iw, ngo = in.ngo, nmo = in.nmo, na = in.nmoact;
    if (in.lpout < 0 && master()) {
        fwrite(iw, "(1X,'*** DEBUG OUTPUT IN SUB.MQORB2 ***')");
        mqdebg(iw, {"LUNERI", "LUNFT0", "   NCI", "NSTATE", "   NMO", " NDOUB", "NMOACT"},
               {in.luneri, in.lunft0, in.nci, in.nstate, nmo, in.ndoub, na});
        mqdebg(iw, {"   NGO", "MAXCSF", "     -", "     -", "     -", "     -", "     -"},
               {ngo, in.maxcsf, 0, 0, 0, 0, 0});
        if (in.lpout < -4) {
            fwrite(iw, "(1X,'*** ORBITAL ***')");
            const std::vector<double> zero(size_t(nmo), 0.0);
            mqmowr(iw, ngo, nmo, zero.data(), c);
        }
    }
    normalise(w);
    int32_t last[2];
    const std::vector<double> d = mq_active_density(in, ci, w, last);
    if (in.lpout < -9 && master()) {
        fwrite(iw, "(1X,'*** DEBUG OUTPUT IN SUB.MQORB2 ***'/1X,'*** ONE PARTICLE DENSITY MATRIX ***')");
        lwrite(iw, "NWFT0,KCONT,NWORD=", MQFT02.nwft0, last[0], last[1]);
        mqwmag(iw, d.data(), na, na, na, "SYMM");
    }
    std::vector<double> p = ao_density(in, c, d, 2.0);
    if (in.ltrz == 1) dawrit(IOFILE.idaf, IOFILE.dir(), p.data(), int64_t(ngo) * ngo, 393, 0);
    // The density just formed is replaced by the stored one, so a run with ltrz=1 must have
    // written it before. The printed active density is still that of ci.
    if (in.ltrz == 2) daread(IOFILE.idaf, IOFILE.dir(), p.data(), int64_t(ngo) * ngo, 393, 0);
    const std::vector<double> g = two_electron(in, p);
    std::vector<double> e(static_cast<size_t>(nmo), 0.0), gc(static_cast<size_t>(ngo));
    for (int q = 0; q < nmo; ++q) {
        const double* cq = c + size_t(ngo) * q;
        for (int mu = 0; mu < ngo; ++mu) {
            double x = 0;
            for (int nu = 0; nu < ngo; ++nu) x += g[size_t(mu) + size_t(ngo) * nu] * cq[nu];
            gc[size_t(mu)] = x;
        }
        double x = 0;
        for (int mu = 0; mu < ngo; ++mu) x += cq[mu] * gc[size_t(mu)];
        e[size_t(q)] = x;
    }
    // Summing nmo diagonal elements replaces the sum of the whole matrix. h follows after it, so
    // that it counts once.
    gsum(e.data(), nmo);
    // The step nmo+1 walks down the diagonal: with nmo=5, q=2 reads element 12, row 2 of column 2.
    for (int q = 0; q < nmo; ++q) e[size_t(q)] += h[size_t(q) * (nmo + 1)];
    if (master()) {
        fwrite(iw, "(/1X,'*** ONE PARTICLE DENSITY MATRIX OVER CANONICAL ORBITALS ***')");
        mqwmag(iw, d.data(), na, na, na, "SYMM");
        fwrite(iw, "(/1X,'*** ORBITAL ENERGIES OF THE CANONICAL ORBITALS ***')");
        // The range is half open; an empty class prints a blank line under its title.
        auto group = [&](const char* title, int from, int to) {
            fwrite(iw, "(1X,A)", title);
            std::vector<double> v(e.begin() + from, e.begin() + to);
            if (v.empty())
                fwrite(iw, "(1X)");
            else
                fwrite(iw, "(1X,1P,5E15.6)", v);
        };
        group("DOUBLY OCCUPIED ORBITALS:", 0, in.ndoub);
        group("ACTIVE ORBITALS:", in.ndoub, in.ndoub + na);
        group("VIRTUAL ORBITALS:", in.ndoub + na, nmo);
    }
    return e;
}

}  // namespace korvid
