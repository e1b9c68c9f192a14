// Fragment distances in units of van der Waals contact, and the choices that follow from them:
// how each nucleus of the whole system counts in an n-mer's one-electron terms, which slots the
// potential integrals may skip, and the report of close fragment pairs.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "fmo/fmo_internal.h"

namespace korvid {

namespace {

// Callers pass j or k as 0 when the n-mer has fewer fragments. Without the test on f, a fragment
// number of 0 would match those empty places and count as a member.
bool in_nmer(int f, int i, int j, int k) { return f != 0 && (f == i || f == j || f == k); }

// Scaled distance of two whole-system atoms.
double scaled(int a, int b) {
    // The result is the distance divided by the sum of the two radii, so 1 means contact: atoms
    // 3.0 apart with radii of 1.5 each give 1.0. Coordinates and radii must be in the same unit.
    const double* c = fmo_d(FMO_CFMO);
    const double* z = fmo_d(FMO_ZANFMO);
    double d = 0;
    for (int k = 0; k < 3; ++k) {
        const double e = c[3 * (a - 1) + k] - c[3 * (b - 1) + k];
        d += e * e;
    }
    // The small addition keeps a charge just below a whole number from being truncated to the
    // element before it.
    const int za = int(z[a - 1] + 0.001), zb = int(z[b - 1] + 0.001);
    return std::sqrt(d) / (FMOKEY.vdwrad[size_t(za)] + FMOKEY.vdwrad[size_t(zb)]);
}

}  // namespace

// Reads the strictly lower triangle that fmorfrag fills, in either order of i and j. The order is
// (2,1), (3,1), (3,2), (4,1), (4,2): for i = 4, j = 2 the index is 3 * 2 / 2 + 2 - 1 = 4. The
// diagonal is not stored, hence the early 0.
double rfrag(int i, int j) {
    if (i == j) return 0;
    if (i < j) std::swap(i, j);
    return fmo_d(FMO_RFRAG)[int64_t(i - 1) * (i - 2) / 2 + j - 1];
}

// The distance of two fragments is the smallest scaled distance between an atom of one and an atom
// of the other, found by running over all atom pairs of the system. It must run before rfrag or
// anything built on it.
void fmorfrag() {
    const int n = FMOINF.nfg, na = FMOINF.natfmo;
    const int32_t* indat = fmo_i(FMO_INDAT);
    double* r = fmo_d(FMO_RFRAG);
    const int64_t np = int64_t(n) * (n - 1) / 2;
    std::fill(r, r + np, 1.0e30);
    auto at = [](int i, int j) { return int64_t(i - 1) * (i - 2) / 2 + j - 1; };
    for (int a = 2; a <= na; ++a)
        for (int b = 1; b < a; ++b) {
            // The index function needs the larger fragment number first; atoms need not be
            // numbered in fragment order.
            int fi = indat[a - 1], fj = indat[b - 1];
            if (fi == fj) continue;
            if (fi < fj) std::swap(fi, fj);
            r[at(fi, fj)] = std::min(r[at(fi, fj)], scaled(a, b));
        }
    // Fragments joined by a cut bond get exactly 0, and later code recognises them by comparing
    // with 0. A bond with both ends in one fragment has no entry to set.
    for (int b = 1; b <= FMOINF.nbdfmo; ++b) {
        int fi = indat[-fmo_i(FMO_LBDA)[b - 1] - 1], fj = indat[fmo_i(FMO_LBAA)[b - 1] - 1];
        if (fi == fj) continue;
        if (fi < fj) std::swap(fi, fj);
        r[at(fi, fj)] = 0;
    }
    // With bit 1 set, distances are cut, not rounded, to one decimal: 2.37 becomes 23 and then
    // about 2.3. A distance below 0.1 becomes 0 and then looks like that of a joined pair.
    if (FMOOPT.nfrnd & 1)
        for (int64_t p = 0; p < np; ++p) r[p] = int64_t(10 * r[p]) * 0.1;
}

// The n-mer's nearest fragment decides the distance, and a member of the n-mer has distance 0.
// Here j and k may be 0; they must not reach rfrag, whose index would then point to another pair
// or before the table.
double fmodist(int i, int j, int k, int l) {
    if (l == i || (j != 0 && l == j) || (k != 0 && l == k)) return 0;
    double d = rfrag(i, l);
    if (j != 0) d = std::min(d, rfrag(j, l));
    if (k != 0) d = std::min(d, rfrag(k, l));
    return d;
}

// Returns the two shortest of the trimer's three distances: 1.2, 0 and 3.5 give rmin = 0 and rsec
// = 1.2. All three fragment numbers must be real ones.
void fmodist3(int i, int j, int k, double& rmin, double& rsec) {
    double d[3] = {rfrag(i, j), rfrag(i, k), rfrag(j, k)};
    std::sort(d, d + 3);
    rmin = d[0];
    rsec = d[1];
}

// Measures fragment l only from the members of the n-mer that carry fragments a and b of an
// integral, plus the members joined directly to those. join holds the links i-j, i-k and j-k in
// this order.
double fmosdist(int a, int b, const int32_t* la, const int32_t* lb, int i, int j, int k, int l, const int join[3]) {
    const int maxabd = FMODIM.maxabd;
    // An atom can sit in the n-mer because of a cut bond while its own fragment is outside. It is
    // then assigned to the first fragment of its list that is a member; the list ends at a 0 or
    // after maxabd entries.
    auto replace = [&](int f, const int32_t* list) {
        if (FMOINF.nbdfmo == 0 || in_nmer(f, i, j, k)) return f;
        for (int c = 0; c < maxabd && list[c] != 0; ++c)
            if (in_nmer(list[c], i, j, k)) return int(list[c]);
        return f;
    };
    a = replace(a, la);
    b = replace(b, lb);
    const bool ia = a == i || b == i, ja = j != 0 && (a == j || b == j), ka = k != 0 && (a == k || b == k);
    double d = 1.0e300;
    bool any = false;
    auto take = [&](int f) {
        d = std::min(d, rfrag(f, l));
        any = true;
    };
    // With both atoms on i and only i-j joined in a trimer, i and j are taken and k is left out,
    // even if k is nearer to l.
    if (ia || (ja && join[0]) || (ka && join[1])) take(i);
    if (j != 0 && (ja || (ia && join[0]) || (ka && join[2]))) take(j);
    if (k != 0 && (ka || (ia && join[1]) || (ja && join[2]))) take(k);
    // If neither atom belongs to a member, returning the start value would make l look infinitely
    // far, so the run stops.
    if (!any) abrt();
    return d;
}

// Gives a nucleus's place, its charge with a minus sign, and two weights, wint for the n-mer's own
// part and wext for the surroundings. The weights multiply the charge, so adding x / charge to one
// shifts its product by x; the corrections below use this. s1 and s2 are the current-molecule
// atoms of the integral.
AtFrg fmoatfrg(int u, const double* qpc, int s1, int s2) {
    const Fmorun& r = FMORUN;
    const Fmoopt& o = FMOOPT;
    const int32_t* indat = fmo_i(FMO_INDAT);
    const int32_t* iatmol = fmo_i(FMO_IATMOL);
    const double* zanfmo = fmo_d(FMO_ZANFMO);
    const double* cfmo = fmo_d(FMO_CFMO);
    const int maxabd = FMODIM.maxabd, maxatf = FMODIM.maxatf, nfrag = FMOINF.nfg;
    const int i = r.ifrun;
    int j = r.jfrun, k = r.kfrun;
    AtFrg w{0, 0, 0, 0, 0, 0, 0};
    auto at_current = [&](int a) {
        w.charge = -INFOA.zan[a];
        w.x = INFOA.c[a][0], w.y = INFOA.c[a][1], w.z = INFOA.c[a][2];
    };
    auto at_system = [&](int a) {
        w.charge = -zanfmo[a - 1];
        w.x = cfmo[3 * (a - 1)], w.y = cfmo[3 * (a - 1) + 1], w.z = cfmo[3 * (a - 1) + 2];
    };
    const int32_t* ibdat = FMOINF.nbdfmo != 0 ? fmo_i(FMO_IBDAT) : nullptr;
    // pos is the atom's 1-based place within fragment f; ibank selects one of the stored sets of
    // maxatf * nfrag charges.
    auto qpc_at = [&](int pos, int f) {
        return qpc[(pos - 1) + int64_t(maxatf) * ((f - 1) + int64_t(nfrag) * (r.ibank - 1))];
    };

    // 1. The nuclei of the pair-potential step.
    if (FMOLAT.maxklm != 0 && r.istepf > 2) {
        // Atoms numbered past INFOA.nat are the surroundings here. ifrag stays 0 on this return.
        at_current(u);
        w.wint = 0;
        w.wext = u > INFOA.nat ? 1 : 0;
        return w;
    }
    double thresh = o.resppc[0], factor = 1.0;
    int uu = u;
    bool rule4 = true;
    // 2. Monomers with the exchange-free embedding of the other fragments' nuclei.
    if (r.istepf == 2 && (o.ixesp & 4096)) {
        w.ifrag = indat[u - 1];
        // Nuclei of i itself go on to the general rules. Of the other fragments, those at distance
        // 0 count in full and the rest start with no weight.
        const double d = fmodist(i, 0, 0, w.ifrag);
        bool restart = w.ifrag == i;
        if (!restart) {
            at_system(u);
            w.wint = 0;
            w.wext = d == 0 ? 1 : 0;
            for (int c = 0; ibdat && c < maxabd && ibdat[c + maxabd * (u - 1)] != 0 && !restart; ++c) {
                const int b = ibdat[c + maxabd * (u - 1)];
                const int da = -fmo_i(FMO_LBDA)[b - 1], aa = fmo_i(FMO_LBAA)[b - 1];
                // A bond that touches monomer i needs the splitting of step 7, so the search ends
                // and the general rules take over; they set both weights anew.
                if (indat[da - 1] == i || indat[aa - 1] == i) {
                    restart = true;
                    break;
                }
                const double d2 = fmodist(i, 0, 0, indat[aa - 1]);
                // One proton is moved for a detached atom whose partner's fragment is on the other
                // side of the zero-distance test. With charge -6 the weight 1 becomes 5/6, a
                // product of -5; in the opposite case 0 becomes 1/6, a product of -1. For the
                // partner atom itself d2 equals d and nothing changes.
                if (d2 != 0 && d == 0) w.wext += 1 / w.charge;
                if (d2 == 0 && d != 0) w.wext -= 1 / w.charge;
            }
            if (!restart) return w;
        }
    }
    // 3. Electrostatic dimers: the nucleus is an appended atom of the current molecule.
    if (r.istepf == 6) {
        // u counts the appended atoms, which follow the INFOA.nat atoms of the molecule proper.
        // Clearing rule4 keeps step 4 from reading u as a system atom number.
        uu = u + INFOA.nat;
        at_current(uu);
        w.ifrag = indat[iatmol[uu - 1] - 1];
        thresh = o.resppc[1];
        // This step uses the second threshold, and point charges enter with half their value.
        factor = 0.5;
        k = r.iw12;
        rule4 = false;
    }
    // 4.
    if (rule4) {
        at_system(u);
        w.ifrag = indat[u - 1];
    }
    // 5. How far another fragment is from the part of the n-mer that carries the integral.
    const int mode = o.modesp % 8;
    int join[3] = {0, 0, 0};
    bool pair = false;
    if (mode == 1 && j != 0) {
        // Joined means a distance of exactly 0, as fmorfrag sets it for a cut bond.
        join[0] = rfrag(i, j) == 0;
        if (k != 0) join[1] = rfrag(i, k) == 0, join[2] = rfrag(j, k) == 0;
        const int joined = join[0] + join[1] + join[2];
        // If the n-mer hangs together as a whole, the distance is taken from all of it: a joined
        // dimer, or a trimer with at least two of its three links, for example i-j and j-k.
        pair = !((k == 0 && join[0]) || (k != 0 && joined >= 2));
    } else if (mode == 2 && j != 0) {
        // join stays zero in this mode, so fmosdist counts just the fragments that carry the
        // integral, without their neighbours.
        pair = true;
    }
    const int32_t* ibdfrg = FMOINF.nbdfmo != 0 ? fmo_i(FMO_IBDFRG) : nullptr;
    // Stands in for the fragment lists when there are no cut bonds; fmosdist does not read them in
    // that case.
    static const int32_t kNone[8] = {};
    auto dist = [&](int l) {
        if (pair) {
            const int a1 = iatmol[s1 - 1], a2 = iatmol[s2 - 1];
            const int32_t* la = ibdfrg ? ibdfrg + int64_t(maxabd) * (a1 - 1) : kNone;
            const int32_t* lb = ibdfrg ? ibdfrg + int64_t(maxabd) * (a2 - 1) : kNone;
            return fmosdist(indat[a1 - 1], indat[a2 - 1], la, lb, i, j, k, l, join);
        }
        // In step 6 the distance is measured from i alone.
        return r.istepf == 6 ? fmodist(i, 0, 0, l) : fmodist(i, j, k, l);
    };
    const int f = w.ifrag;
    if (FMOINF.nbdfmo == 0) {
        // 6.
        auto ordinary = [&] {
            w.wext = 1;
            w.wint = 0;
            if (in_nmer(f, i, j, k)) w.wint = 1, w.wext = 0;
            // A member's nucleus therefore ends with both weights 0 in step 6, while an outside
            // one keeps wext = 1.
            if (r.istepf == 6) w.wint = 0;
        };
        const bool in_j = j != 0 && (indat[iatmol[s1 - 1] - 1] == j || indat[iatmol[s2 - 1] - 1] == j);
        // In step 5, NBSSE 1 drops the nuclei of j altogether. NBSSE 2 drops the nuclei outside i
        // for integrals that touch j; for the other integrals a nucleus of j acts as an external
        // one.
        if (r.istepf == 5 && o.nbsse == 1 && f == j) {
            w.wint = w.wext = 0;
        } else if (r.istepf == 5 && o.nbsse == 2 && f != i) {
            if (in_j)
                w.wint = w.wext = 0;
            else if (f == j)
                w.wint = 0, w.wext = 1;
            else
                ordinary();
        } else {
            ordinary();
        }
    } else {
        // 7. A cut bond moves the proton of the bond-detached atom to the side that lacks it.
        if (o.nbsse != 0) {
            fmo_say("bad nbsse", o.nbsse);
            abrt();
        }
        w.wint = in_nmer(f, i, j, k) ? 1 : 0;
        w.wext = 1 - w.wint;
        const int32_t* lbda = fmo_i(FMO_LBDA);
        const int32_t* lbaa = fmo_i(FMO_LBAA);
        const int32_t* ifsfmo = fmo_i(FMO_IFSFMO);
        const int atom = rule4 ? u : iatmol[uu - 1];
        for (int c = 0; c < maxabd && ibdat[c + maxabd * (atom - 1)] != 0; ++c) {
            const int b = ibdat[c + maxabd * (atom - 1)];
            const int da = -lbda[b - 1], aa = lbaa[b - 1];
            // Only the detached atom's nucleus is split; its partner keeps the whole weights set
            // above.
            if (da != atom) continue;
            const int fd = indat[da - 1], fa = indat[aa - 1];
            // With both ends inside, the bond is not cut for this n-mer and the nucleus stays
            // whole.
            if (in_nmer(fd, i, j, k) && in_nmer(fa, i, j, k)) continue;
            // For a carbon with charge -6 and its own fragment inside, wint = 5/6 and wext = 1/6:
            // products of -5 and -1. With the partner's fragment inside instead, the two are
            // exchanged. The weights add up to 1 either way.
            if (in_nmer(fd, i, j, k)) w.wint = (w.charge + 1) / w.charge, w.wext = -1 / w.charge;
            if (in_nmer(fa, i, j, k)) w.wint = -1 / w.charge, w.wext = (w.charge + 1) / w.charge;
            if (!in_nmer(fa, i, j, k) && thresh != 0) {
                if (r.istepf == 6) {
                    fmo_say("fmoptc is not programmed for resppc(2) yet");
                    abrt();
                }
                // The entries of ifsfmo past the atoms belong to the bonds and give the place of
                // bond b's extra charge in the partner's fragment. Dividing by the charge makes
                // the product grow by factor times that point charge.
                if (dist(fa) > thresh) w.wext += factor * qpc_at(ifsfmo[FMOINF.natfmo + b - 1] % 65536, fa) / w.charge;
            }
        }
    }
    // 8. A far fragment's electrons come in as its atom's point charge.
    if (thresh != 0) {
        // The code packs fragment * 65536 + place: 196615 is fragment 3, place 7. A fragment of 0
        // means the atom has no entry, and the run stops.
        const int atom = rule4 ? u : iatmol[uu - 1];
        const int32_t code = fmo_i(FMO_IFSFMO)[atom - 1];
        const int l = code / 65536;
        if (l == 0) abrt();
        if (r.istepf == 6 || !in_nmer(l, i, j, k))
            if (dist(l) > thresh) w.wext += factor * qpc_at(code % 65536, l) / w.charge;
    }
    return w;
}

// Sets one flag per atom, fragment after fragment, so iskip needs room for the sum of natfrg. A
// slot is skipped when its fragment is outside the n-mer and farther than the first threshold; a
// threshold of 0 skips nothing.
void setvskip(int32_t* iskip) {
    const int i = FMORUN.ifrun, j = FMORUN.jfrun, k = FMORUN.kfrun;
    const int32_t* natfrg = fmo_i(FMO_NATFRG);
    const double t = FMOOPT.resppc[0];
    int s = 0;
    for (int f = 1; f <= FMOINF.nfg; ++f)
        for (int p = 0; p < natfrg[f - 1]; ++p, ++s)
            iskip[s] = (!in_nmer(f, i, j, k) && t != 0 && fmodist(i, j, k, f) > t) ? 1 : 0;
    fmo_say(std::span<const int32_t>(iskip, size_t(s)));
}

// Returns the number of pairs that may lack a bond definition. The limits in prtdst are: [0] for
// listing a pair, [1] for calling it very close, [2] for suspecting a bond. The table of distances
// depends on iprt, the close-pair report does not.
int32_t fmoprr(int iprt) {
    const int n = FMOINF.nfg;
    int32_t nwarn = 0;
    if (n <= 1) return 0;
    const std::array<double, 3>& pr = FMOKEY.prtdst;
    if (iprt && PAR.maswrk) {
        fwrite(6, "(10X,'INTERFRAGMENT DISTANCES',/,10X,30('-'))");
        const int width = OUTPUT.nprint == 6 ? 16 : 8;
        // Columns run downwards in blocks: 20 fragments at width 8 give 20 to 13, 12 to 5 and 4 to
        // 2. Fragment 1 has no column, as its distances stand in row 1.
        for (int top = n; top >= 2; top -= width) {
            const int bottom = std::max(2, top - width + 1);
            // One record of (5X,n(I5,3X)): the blanks between the columns stay, the last ones go.
            std::string head(5, ' ');
            for (int c = top; c >= bottom; --c) head += fformat("(I5)", {c}) + (c > bottom ? "   " : "");
            fwrite(6, "(A)", head);
            for (int row = 1; row < top; ++row) {
                std::string line = fformat("(I5)", {row});
                // Just the columns above the row number are printed, so lines get shorter down the
                // block.
                for (int c = top; c >= bottom && c > row; --c) line += fformat("(F8.3)", {rfrag(c, row)});
                fwrite(6, "(A)", line);
            }
            fwrite(6, "(1X)");
        }
    }
    if (pr[0] == 0 && pr[1] == 0 && pr[2] < 0) return 0;
    const int32_t* lbda = fmo_i(FMO_LBDA);
    const int32_t* lbaa = fmo_i(FMO_LBAA);
    const int32_t* indat = fmo_i(FMO_INDAT);
    const double* zan = fmo_d(FMO_ZANFMO);
    fmo_fsay("(1X,'Close fragment pairs, distance relative to vdW',' radii')");
    for (int i = 2; i <= n; ++i)
        for (int j = 1; j < i; ++j) {
            const double d = rfrag(i, j);
            // Joined pairs, at distance 0, are not called very close, but the next test still
            // lists them when pr[0] is positive.
            if (d < pr[1] && d != 0)
                fmo_fsay("(2I6,F10.5,' very close!')", i, j, d);
            else if (d < pr[0])
                fmo_fsay("(2I6,F10.5)", i, j, d);
            int nb = 0, first = 0;
            for (int b = 1; b <= FMOINF.nbdfmo; ++b) {
                const int fd = indat[-lbda[b - 1] - 1], fa = indat[lbaa[b - 1] - 1];
                if (!((fd == i && fa == j) || (fd == j && fa == i))) continue;
                ++nb;
                auto say = [&](int cnt, int bond) {
                    fmo_fsay("(1X,'Warning: frgs',2I6,' are cross-linked(',I1,'): bond',I6,' atoms',2I7)", i, j, cnt,
                             bond, -lbda[bond - 1], lbaa[bond - 1]);
                };
                if (nb == 1) first = b;
                // A single bond between two fragments is normal and prints nothing. The second one
                // brings up the first as well, so three bonds are reported as 1, 2 and 3.
                if (nb == 2) say(1, first);
                if (nb >= 2) say(nb, b);
            }
            // The short distance may come from hydrogens in contact, so for pairs without a cut
            // bond it is measured again between atoms of charge 2 or more, and the warning depends
            // on that value.
            if (d <= pr[2] && nb == 0) {
                double heavy = 1.0e30;
                int ha = 0, hb = 0;
                for (int a = 1; a <= FMOINF.natfmo; ++a) {
                    if (indat[a - 1] != i || int(zan[a - 1] + 0.001) < 2) continue;
                    for (int b = 1; b <= FMOINF.natfmo; ++b) {
                        if (indat[b - 1] != j || int(zan[b - 1] + 0.001) < 2) continue;
                        const double x = scaled(a, b);
                        if (x < heavy) heavy = x, ha = a, hb = b;
                    }
                }
                // Without a heavy atom on one side heavy is still 1.0e30 and no warning follows.
                if (heavy <= pr[2]) {
                    fmo_fsay("(1X,'Fragments',2I6,' are separated by',F7.3,' (all atoms)',F7.3,' (heavy only).')", i,
                             j, d, heavy);
                    fmo_fsay("(1X,'Atoms',2I6,' may have to ','have a bond between them defined in $FMOBND.')", ha,
                             hb);
                    ++nwarn;
                }
            }
        }
    return nwarn;
}

// Looks for two cut bonds that share exactly one fragment and whose detached atoms coincide, are
// bonded or have a common neighbour. Fewer than two bonds cannot form such a pair.
std::vector<CloseCuts> close_cuts() {
    std::vector<CloseCuts> found;
    const int nb = FMOINF.nbdfmo, na = FMOINF.natfmo;
    if (nb < 2) return found;
    // Bonded: a scaled distance a C-C single bond (0.51) is below and a 1,3 C...C contact (0.84)
    // above; the close-pair report takes the same limit by default for a bond left out of $FMOBND.
    constexpr double kBonded = 0.6;
    const int32_t* lbda = fmo_i(FMO_LBDA);
    const int32_t* lbaa = fmo_i(FMO_LBAA);
    const int32_t* indat = fmo_i(FMO_INDAT);
    // Neighbours are gathered for the detached atoms alone, one list per bond, without the atom
    // itself.
    std::vector<std::vector<int>> nbr(static_cast<size_t>(nb));
    for (int b = 0; b < nb; ++b) {
        const int d = std::abs(lbda[b]);
        for (int x = 1; x <= na; ++x)
            if (x != d && scaled(d, x) <= kBonded) nbr[size_t(b)].push_back(x);
    }
    for (int b1 = 0; b1 < nb; ++b1)
        for (int b2 = b1 + 1; b2 < nb; ++b2) {
            const int d1 = std::abs(lbda[b1]), d2 = std::abs(lbda[b2]);
            const int f1[2] = {indat[d1 - 1], indat[lbaa[b1] - 1]};
            const int f2[2] = {indat[d2 - 1], indat[lbaa[b2] - 1]};
            if (f1[0] == f1[1] || f2[0] == f2[1]) continue;
            // One shared fragment: bonds joining the same two fragments are both inside their pair.
            int m = 0, p = 0, q = 0;
            // Bonds between fragments 1, 2 and 2, 3 give m = 2, p = 1, q = 3. Bonds 1, 2 and 2, 1
            // have the same outer fragments, so m stays 0 and the pair is passed over.
            for (int i = 0; i < 2; ++i)
                for (int j = 0; j < 2; ++j)
                    if (f1[i] == f2[j] && f1[1 - i] != f2[1 - j]) m = f1[i], p = f1[1 - i], q = f2[1 - j];
            if (m == 0) continue;
            int apart = -1;
            const std::vector<int>& n1 = nbr[size_t(b1)];
            const std::vector<int>& n2 = nbr[size_t(b2)];
            if (d1 == d2)
                apart = 0;
            else if (std::find(n1.begin(), n1.end(), d2) != n1.end())
                apart = 1;
            else if (std::find_first_of(n1.begin(), n1.end(), n2.begin(), n2.end()) != n1.end())
                apart = 2;
            if (apart < 0) continue;
            // Bond numbers become 1-based, and the larger outer fragment goes first.
            found.push_back({b1 + 1, b2 + 1, d1, d2, apart, m, std::max(p, q), std::min(p, q)});
        }
    return found;
}

// Prints three lines for each pair found and returns the number of pairs; apart (0, 1 or 2) picks
// the wording.
int32_t warn_close_cuts() {
    const std::vector<CloseCuts> found = close_cuts();
    static const char* const kApart[3] = {"the same atom", "bonded", "two bonds apart"};
    for (const CloseCuts& c : found) {
        fmo_fsay("(/,1X,'Warning: fragment',I5,' is too small: its cut bonds',I4,' and',I4,' detach atoms')", c.m, c.b1,
                 c.b2);
        fmo_fsay("(1X,I6,' and',I6,', ',A,'. Pair',2I5,' feels the hybrid orbitals of')", c.d1, c.d2,
                 std::string(kApart[c.apart]), c.p, c.q);
        fmo_fsay("(1X,'both, and FMO2 may be tens of kcal/mol off (larger fragments, or NBODY=3).')");
    }
    return int32_t(found.size());
}

}  // namespace korvid
