// Free monomers of a covalently cut system: the whole-system description is rewritten to hold
// one fragment alone, each of its cut bonds closed by a methyl cap placed from a small library.
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/frames.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "fmo/fmo_internal.h"

namespace korvid {

namespace {

// The one cap of the library: a carbon with three hydrogens, positions (bohr) in a frame whose z
// axis points from the carbon to the fragment atom it bonds to.
constexpr double ZCAP = 6.0;
constexpr int NHCAP = 3;
constexpr double CCAP[NHCAP][3] = {{-0.970999657, 1.68182074, -0.6866004421},
                                   {-0.970999657, -1.68182074, -0.6866004421},
                                   {1.941999314, 0.0, -0.6866004421}};
constexpr double ZAXIS[3] = {0.0, 0.0, 1.0};

// Dihedral angle (0..pi) of the points p1-p2-p3-p4 and its sign.
void dihedral(const double* p1, const double* p2, const double* p3, const double* p4, double& angle, double& sign) {
    double a[3], b[3], c[3], d[3];
    for (int m = 0; m < 3; ++m) {
        a[m] = p1[m] - p2[m];
        b[m] = p3[m] - p2[m];
        c[m] = p2[m] - p3[m];
        d[m] = p4[m] - p3[m];
    }
    const double u[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const double w[3] = {c[1] * d[2] - c[2] * d[1], c[2] * d[0] - c[0] * d[2], c[0] * d[1] - c[1] * d[0]};
    const double uu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    const double ww = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    double cs = (uu > 0 && ww > 0) ? (u[0] * w[0] + u[1] * w[1] + u[2] * w[2]) / (uu * ww) : 1.0;
    cs = std::fmax(-1.0, std::fmin(1.0, cs));
    angle = std::acos(cs);
    sign = (u[0] * d[0] + u[1] * d[1] + u[2] * d[2]) < -1.0e-10 ? -1.0 : 1.0;
}

// r (column-major 3 x 3) times h.
void apply(const double* r, const double* h, double* out) {
    for (int i = 0; i < 3; ++i) out[i] = r[i] * h[0] + r[i + 3] * h[1] + r[i + 6] * h[2];
}

void say_all(const char* what, double v) { lwrite(6, what, v); }

}  // namespace

void pullfrg(int ifg, const PullfrgArrays& a) {
    const int natfmo = FMOINF.natfmo, nfrag0 = FMOINF.nfg, nbd = FMOINF.nbdfmo;
    // The new system is built in scratch first: nothing of the whole-system arrays is written
    // until it is known to fit.
    std::vector<double> zan, c;
    std::vector<int32_t> frag, bas, lay;
    std::vector<int32_t> newnum(size_t(natfmo), 0);
    auto add_atom = [&](double z, const double* x, int32_t b, int32_t f) {
        if (int(zan.size()) >= MXATM) abrt();
        zan.push_back(z);
        c.insert(c.end(), x, x + 3);
        bas.push_back(b);
        frag.push_back(f);
        return int(zan.size());
    };
    for (int at = 1; at <= natfmo; ++at)
        if (a.indat[at - 1] == ifg)
            newnum[size_t(at - 1)] = add_atom(a.zanfmo[at - 1], a.cfmo + 3 * (at - 1), a.ibsfmo[at - 1], 1);
    const int nown = int(zan.size());
    lay.push_back(a.layer[ifg - 1]);

    // Per fragment data of the new system: fragment 1 is ifg, then one cap per kept bond.
    struct NewFrag {
        int32_t icharg, mult, mconfg, molfrg, nopfrg;
        Word8 name, scf;
    };
    std::vector<NewFrag> nf;
    nf.push_back({a.icharg[ifg - 1], a.mult[ifg - 1], a.mconfg[ifg - 1], a.molfrg[ifg - 1], a.nopfrg[ifg - 1],
                  a.frgnam[ifg - 1], a.scffrg[ifg - 1]});
    std::vector<int32_t> lbda, lbaa, kept;
    for (int b = 1; b <= nbd; ++b) {
        const int d = std::abs(a.lbda[b - 1]), acc = std::abs(a.lbaa[b - 1]);
        int u = 0, p = 0;
        if (a.indat[d - 1] == ifg)
            u = d, p = acc;
        else if (a.indat[acc - 1] == ifg)
            u = acc, p = d;
        else
            continue;
        if (std::fabs(a.zanfmo[p - 1] - ZCAP) >= 1.0e-6) {
            say_all("Atom not found in the cap library", a.zanfmo[p - 1]);
            abrt();
        }
        const int f = int(nf.size()) + 1;
        const int cap = add_atom(a.zanfmo[p - 1], a.cfmo + 3 * (p - 1), a.ibsfmo[p - 1], f);
        char name[16];
        std::snprintf(name, sizeof name, "cap%05d", b);
        nf.push_back({0, 1, nf[0].mconfg, 0, 0, Word8(name), WFNOPT.scftyp});
        lay.push_back(a.layer[a.indat[p - 1] - 1]);
        const int un = newnum[size_t(u - 1)];
        if (un == 0) abrt();
        if (u == d)
            lbda.push_back(-un), lbaa.push_back(cap);
        else
            lbda.push_back(-cap), lbaa.push_back(un);
        kept.push_back(b);
        // The frame of the cap: z from the carbon to the own atom.
        const double* cc = &c[size_t(3 * (cap - 1))];
        const double* cu = &c[size_t(3 * (un - 1))];
        const double v[3] = {cu[0] - cc[0], cu[1] - cc[1], cu[2] - cc[2]};
        double r0[9];
        vecrot(v, ZAXIS, r0);
        // The own atom nearest to the bonded one is the reference of the cap's turn about the bond.
        int r = 0;
        double best = 0;
        for (int k = 1; k <= nown; ++k) {
            if (k == un) continue;
            const double* ck = &c[size_t(3 * (k - 1))];
            const double d2 = (ck[0] - cu[0]) * (ck[0] - cu[0]) + (ck[1] - cu[1]) * (ck[1] - cu[1]) +
                              (ck[2] - cu[2]) * (ck[2] - cu[2]);
            if (r == 0 || d2 < best) r = k, best = d2;
        }
        double theta = 0, s = 1;
        if (nown > 1) {
            if (r == 0) abrt();
            double h[3], t[3];
            apply(r0, CCAP[0], h);
            for (int q = 0; q < 3; ++q) t[q] = cc[q] + h[q];
            dihedral(t, cc, cu, &c[size_t(3 * (r - 1))], theta, s);
        }
        const double vn = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        const double axis[3] = {v[0] / vn, v[1] / vn, v[2] / vn};
        double r1[9], rr[9];
        matnom(nown > 1 ? std::numbers::pi - s * theta : 0.0, axis, r1);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                double x = 0;
                for (int k = 0; k < 3; ++k) x += r1[i + 3 * k] * r0[k + 3 * j];
                rr[i + 3 * j] = x;
            }
        const double cx[3] = {cc[0], cc[1], cc[2]};
        for (int h = 0; h < NHCAP; ++h) {
            double off[3];
            apply(rr, CCAP[h], off);
            const double x[3] = {cx[0] + off[0], cx[1] + off[1], cx[2] + off[2]};
            add_atom(1.0, x, a.ibsfmo[p - 1], f);
        }
        if (PAR.maswrk)
            fwrite(6, "(1X,'Free monomer',I5,', ibdg=',I5,', icap=',I2,', natc=',I2,', iatdih=',I4,', angle=',F10.6,/)",
                   ifg, b, 1, NHCAP + 1, nown > 1 ? r : 0, s * theta);
    }
    const int nat = int(zan.size()), nfrag = int(nf.size());
    if (nat > natfmo || nfrag > nfrag0) {
        fwrite(6, "(1X)");
        fwrite(6, "(1X,'Oh no! Your tiny molecule generated a larger capped ','system than the original')");
        fwrite(6, "(1X,'one. The solution is ','to add some dummy non-bonded fragment(s).')");
        fwrite(6, "(1X,'We suggest one or two H2 coinciding with some real ','atoms. Such dummy will have')");
        fwrite(6, "(1X,'-zero- effect upon the results but will allocate ','enough memory.')");
        fwrite(6, "(1X,'You will have to manually remove dummy fragments ','from the sparse cube file')");
        fwrite(6, "(1X,'though, if you asked for one.',4I5,/)", nat, natfmo, nfrag, nfrag0);
        abrt();
    }
    // Copy back.
    for (int f = 0; f < nfrag; ++f) {
        a.icharg[f] = nf[size_t(f)].icharg;
        a.mult[f] = nf[size_t(f)].mult;
        a.mconfg[f] = nf[size_t(f)].mconfg;
        a.molfrg[f] = nf[size_t(f)].molfrg;
        a.nopfrg[f] = nf[size_t(f)].nopfrg;
        a.frgnam[f] = nf[size_t(f)].name;
        a.scffrg[f] = nf[size_t(f)].scf;
        a.layer[f] = lay[size_t(f)];
    }
    for (int at = 0; at < nat; ++at) {
        a.zanfmo[at] = zan[size_t(at)];
        for (int q = 0; q < 3; ++q) a.cfmo[3 * at + q] = c[size_t(3 * at + q)];
        a.indat[at] = frag[size_t(at)];
        a.ibsfmo[at] = bas[size_t(at)];
    }
    // The bond types follow their bonds (one column per layer and one more).
    const int nk = int(kept.size());
    if (a.lbdtyp != nullptr)
        for (int col = 0; col < a.ntypcol; ++col)
            for (int k = 0; k < nk; ++k)
                a.lbdtyp[size_t(k) + size_t(a.maxbnd) * col] =
                    a.lbdtyp[size_t(kept[size_t(k)] - 1) + size_t(a.maxbnd) * col];
    for (int k = 0; k < nk; ++k) a.lbda[k] = lbda[size_t(k)], a.lbaa[k] = lbaa[size_t(k)];
    FMOINF.nbdfmo = nk;
    FMOINF.natfmo = nat;
    FMOINF.nfg = nfrag;
    // The current molecule holds the capped system too.
    INFOA.nat = nat;
    for (int at = 1; at <= nat; ++at) {
        INFOA.zan[at] = zan[size_t(at - 1)];
        for (int q = 0; q < 3; ++q) INFOA.c[at][q] = c[size_t(3 * (at - 1) + q)];
    }
}

}  // namespace korvid
