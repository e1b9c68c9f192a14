// Zeroth order of the general perturbation step: the one-particle densities of the target states,
// spin-resolved orbital energies from them, the zeroth-order energies of the reference
// determinants and states, and the count of small energy denominators.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/format.h"
#include "core/run.h"
#include "mrpt/gmc_internal.h"
#include "pxj/pxj.h"

namespace korvid {

// Builds the zeroth-order quantities in an OsZeroth and saves them for the later steps.
// os_init_cc1 loads two tables: ref gives the code of each reference determinant, and pos leads
// from a code back to its number, or to 0 when it is not in the set. With them os_make_cc1_v1
// lists the single excitations that stay inside the set, and os_setup_mcqdpt turns these into
// densities, orbital energies and zeroth-order energies. Partition 0 of the energies and densities
// is the weighted average, and partitions 1 to nst belong to the states. The counting of small
// denominators comes last because it needs the finished energies.
void os_init_cc1(std::vector<int32_t>& ref, std::vector<int32_t>& pos) {
    ref.assign(size_t(std::max(OSGMCPT.ndet, 1)), 0);
    seqrew(OSLUN.ref);
    os_lab_read(OSLUN.ref, OSGMCPT.ndet, ref.data());
    pos.assign(size_t(std::max(OSGMCPT.nwalk, 1)), 0);
    seqrew(OSLUN.o2r);
    os_lab_read(OSLUN.o2r, OSGMCPT.nwalk, pos.data());
}

// Lists the determinants reached from det by moving one electron from spin orbital i to j. An
// entry is the triple (j, i, K), where K is the number of the target determinant and its sign the
// phase of the move. The case j = i is included and gives det itself, which supplies the diagonal
// of the densities. ref and pos must come from os_init_cc1.
void os_make_cc1_v1(int32_t capacity, int32_t& count, int32_t det, int32_t* list, const std::vector<int32_t>& ref,
                    const std::vector<int32_t>& pos) {
    const int n = OSGLOBAL.nso;
    int32_t occ[OS_MXSO] = {};
    os_det2occ(ref[size_t(det - 1)], occ, 0);
    const Ossomo& so = OSSOMO;
    count = 0;
    // Parity of the number of occupied spin orbitals before i, the phase picked up by removing the
    // electron.
    bool below = false;
    for (int i = 1; i <= n; ++i) {
        if (!occ[i - 1]) continue;
        occ[i - 1] = 0;
        // Starts from the removal phase and flips at each electron passed on the way to j. With 1
        // and 2 occupied, moving 1 to 3 passes the electron in 2 and gives a minus sign. For j = i
        // the two phases cancel, so the diagonal entries are positive.
        bool odd = below;
        for (int j = 1; j <= n; ++j) {
            if (occ[j - 1]) {
                odd = !odd;
                continue;
            }
            // Moves that change the spin or the symmetry label of the electron are dropped.
            if (so.mospn[size_t(j)] != so.mospn[size_t(i)] || so.sym[size_t(j)] != so.sym[size_t(i)]) continue;
            occ[j - 1] = 1;
            int32_t w = 0;
            os_occ2det(w, occ, 0);
            // Codes outside 1 to nwalk have no entry in pos and count as not in the set, the same
            // as a stored 0.
            const int32_t at = w > 0 && w <= OSGMCPT.nwalk ? pos[size_t(w - 1)] : 0;
            if (at != 0) {
                // An electron taken out leaves 2 * na - nel + 1 empty places among 2 * na spin
                // orbitals, which times nel gives the capacity the callers compute. A longer list
                // stops the run before anything is written past its end.
                if (count >= capacity) {
                    if (PAR.maswrk) fwrite(OSLUN.iw, "(1X,'*** Error stop in sub.os_make_cc1_v1 ***')");
                    abrt();
                }
                int32_t* e = list + 3 * int64_t(count);
                e[0] = j, e[1] = i, e[2] = odd ? -at : at;
                ++count;
            }
            // occ is edited in place, so the trial electron must be taken out before the next j,
            // and the hole at i filled again before the next i.
            occ[j - 1] = 0;
        }
        occ[i - 1] = 1;
        below = !below;
    }
}

namespace {

// Prints orbital energies of partition m for orbitals first to last, five to a row. Beta energies
// get a line of their own only when kszdoe is set, since otherwise they equal the alpha ones. The
// title goes inside a quoted format literal, so it must not contain an apostrophe.
void print_groups(int iw, const char* title, int dashes, int first, int last, const OsZeroth& z, int m) {
    if (first > last) return;
    fwrite(iw, std::string("(1X,8('-'),'") + title + "'," + std::to_string(dashes) + "('-'))");
    const int nc = OSGLOBAL.ncor;
    for (int b = first; b <= last; b += 5) {
        const int e = std::min(b + 4, last);
        std::vector<int32_t> idx;
        std::vector<double> a, bb;
        for (int p = b; p <= e; ++p)
            idx.push_back(p), a.push_back(z.eps[size_t((p - 1) + nc * 2 * m)]),
                bb.push_back(z.eps[size_t((p - 1) + nc * (1 + 2 * m))]);
        fwrite(iw, "(1X,5I13)", idx);
        fwrite(iw, "(1X,1P,5D13.6)", a);
        if (OSGLOBAL.kszdoe) fwrite(iw, "(1X,1P,5D13.6)", bb);
    }
}

// Prints the diagonal of the density for partition m, ten orbitals to a row: the numbers counted
// with the doubly occupied orbitals in front, then alpha, then beta.
void print_density(int iw, const OsZeroth& z, int m) {
    const int na = OSGLOBAL.nmoact, nd = OSGLOBAL.ndoc;
    for (int b = 1; b <= na; b += 10) {
        const int e = std::min(b + 9, na);
        std::vector<int32_t> idx;
        std::vector<double> a, bb;
        for (int p = b; p <= e; ++p) idx.push_back(nd + p), a.push_back(z.D(p, p, 1, m)), bb.push_back(z.D(p, p, 2, m));
        fwrite(iw, "(10I8)", idx);
        fwrite(iw, "(10F8.4)", a);
        fwrite(iw, "(10F8.4)", bb);
    }
}

// Small denominators of the single and double excitations out of the leading determinants. In a
// parallel run the processes share the holes out and sum the counts, unless every small
// denominator is listed (LPOUT < 0), which the master does alone to keep the list in order.
void quasi_degeneracy(const OsZeroth& z, const std::vector<int32_t>& ref) {
    // Works state by state on determinants with a coefficient of at least cmin in size. Since
    // partition m is read for state m, the arrays of z must already hold their final values there.
    const int iw = OSLUN.iw, nst = OSGMCPT.nst, ndet = OSGMCPT.ndet;
    const int nd = OSGLOBAL.ndoc, ni = nd + OSGLOBAL.nmoact, nc = OSGLOBAL.ncor, n = OSGLOBAL.nso;
    // A THRDE that is zero or negative would leave nothing to count, so 0.005 is used as the
    // limit.
    const double tau = OSGMCPT.thrde > 0 ? OSGMCPT.thrde : 0.005, cmin = 0.1;
    const bool master = PAR.maswrk != 0, share = PAR.goparr() && OSLUN.lpout >= 0;
    if (!share && !master) return;
    const int nproc = share ? PAR.nproc : 1, me = share ? PAR.me : 0;
    if (master) {
        fwrite(iw, "(/,1X,'*** Quasi-degeneracy checking',/)");
        fwrite(iw, "(1X,'=== Det (|Ci| >',1P,D8.1,' and dE <',D8.1,')')", cmin, tau);
    }
    const Ossomo& so = OSSOMO;
    struct Spin {
        int orb, spin;  // correlated orbital, 1 alpha 2 beta
    };
    // The holes (pairs of holes for the doubles) go round the processes in turn.
    int64_t turn = -1;
    // Each call advances the turn, on whichever process it runs. The processes agree on the owner
    // of a hole only because they walk the same holes in the same order, so a call that depends on
    // the process would lose or repeat work.
    auto mine = [&] { return ++turn % nproc == me; };
    for (int kind = 1; kind <= 2; ++kind) {
        if (master) {
            fwrite(iw, kind == 1 ? "(/,1X,'# of small denominators (single excitations)')"
                                 : "(/,1X,'# of small denominators (double excitations)')");
            fwrite(iw, "(1X,'State',7X,'dEmin','  dE <',1P,D8.1,'  dE <',D8.1,'  dE <',D8.1,'  dE <',D8.1)", tau,
                   tau * 0.1, tau * 0.01, tau * 0.001);
            fwrite(iw, "(1X,'-----',1X,'-----------',4(1X,'-------------'))");
        }
        for (int m = 1; m <= nst; ++m) {
            int64_t c[4] = {0, 0, 0, 0};
            // Starts at tau, so a printed dEmin equal to tau means that no smaller denominator was
            // found.
            double demin = tau;
            auto eps = [&](const Spin& x) { return z.eps[size_t((x.orb - 1) + nc * ((x.spin - 1) + 2 * m))]; };
            for (int I = 1; I <= ndet; ++I) {
                const double ci = z.c[size_t((I - 1) + int64_t(ndet) * (m - 1))];
                if (std::fabs(ci) < cmin) continue;
                int32_t occ[OS_MXSO] = {};
                os_det2occ(ref[size_t(I - 1)], occ, 0);
                std::vector<Spin> holes, parts;
                // Holes are the doubly occupied orbitals in both spins and the occupied active
                // spin orbitals. The empty active and the external ones form the particles. Active
                // orbitals are shifted by nd to fit the numbering of eps.
                for (int i = 1; i <= nd; ++i) holes.push_back({i, 1}), holes.push_back({i, 2});
                for (int k = 1; k <= n; ++k)
                    (occ[k - 1] ? holes : parts).push_back({nd + so.orb[size_t(k)], so.mospn[size_t(k)]});
                for (int a = ni + 1; a <= nc; ++a) parts.push_back({a, 1}), parts.push_back({a, 2});
                // The zeroth-order energy of this determinant relative to that of state m. It
                // enters every denominator below, so an excitation from a determinant lying above
                // its state starts from a positive shift.
                const double shift =
                    z.e0det[size_t((I - 1) + int64_t(ndet) * m)] - z.e0ref[size_t((m - 1) + int64_t(nst) * m)];
                // The four counts are cumulative. With tau = 0.005, a denominator of 0.00003 is
                // below 0.005, 0.0005 and 0.00005 but not 0.000005, so it adds to the first three.
                // The result tells the caller whether it was below tau.
                auto count = [&](double de) {
                    const double x = std::fabs(de);
                    if (x >= tau) return false;
                    ++c[0];
                    if (x < tau * 0.1) ++c[1];
                    if (x < tau * 0.01) ++c[2];
                    if (x < tau * 0.001) ++c[3];
                    demin = std::min(demin, x);
                    return true;
                };
                auto active = [&](int p) { return p > nd && p <= ni; };
                if (kind == 1) {
                    for (const Spin& h : holes) {
                        if (!mine()) continue;
                        for (const Spin& p : parts)
                            if (!(active(h.orb) && active(p.orb))) count(eps(p) - eps(h) + shift);
                    }
                    continue;
                }
                for (const Spin& hi : holes) {
                    for (const Spin& hj : holes) {
                        // The order test comes first, so a rejected pair does not use up a turn.
                        // The strict order also keeps a pair of orbitals from being met twice.
                        if (!(hi.orb < hj.orb) || !mine()) continue;
                        for (const Spin& pk : parts)
                            for (const Spin& pl : parts) {
                                if (!(pk.orb < pl.orb)) continue;
                                // Two tests are enough to recognise a purely active double
                                // excitation. hi is the lower hole and no hole lies above ni, so
                                // an active hi makes hj active; pl is the upper particle and no
                                // particle lies below nd + 1, so an active pl makes pk active.
                                if (active(hi.orb) && active(pl.orb)) continue;
                                const double de = eps(pl) + eps(pk) - eps(hi) - eps(hj) + shift;
                                // count must stay on the left of the test: it does the counting,
                                // and behind the LPOUT test it would be skipped in ordinary runs.
                                if (count(de) && OSLUN.lpout < 0)
                                    fwrite(iw, "(6I6,5X,F10.6,5X,1P,D10.3)", m, I, hi.orb, hj.orb, pk.orb, pl.orb,
                                           std::fabs(ci), de);
                            }
                    }
                }
            }
            if (share) {
                // Counts summed as doubles (exact far beyond these), the least denominator of all.
                std::vector<double> sum(size_t(4 + nproc), 0.0);
                for (int k = 0; k < 4; ++k) sum[size_t(k)] = double(c[k]);
                // The first four slots add up across the processes, while each process has a slot
                // of its own for its minimum. The sum leaves those minima unmixed, and the
                // smallest is picked afterwards.
                sum[size_t(4 + me)] = demin;
                pxj_gsumf(5000, sum.data(), int64_t(sum.size()));
                for (int k = 0; k < 4; ++k) c[k] = int64_t(sum[size_t(k)]);
                demin = *std::min_element(sum.begin() + 4, sum.end());
            }
            if (master) fwrite(iw, "(I6,3X,1P,D9.2,4I14)", m, demin, c[0], c[1], c[2], c[3]);
        }
    }
}

}  // namespace

// Each stage feeds the next: coefficients give densities, densities with the integrals give
// orbital energies, and these give the zeroth-order energies. The units ei1, hcr, geo, ref and o2r
// must have been written beforehand. The results stay in z and also go to the units eob, edt and
// erf.
void os_setup_mcqdpt(OsZeroth& z) {
    const bool master = PAR.maswrk != 0, timed = OSLUN.lpout == 1 && master;
    if (timed) {
        os_banner(" Routine os_setup_mcqdpt ", 44);
        ut_init_time();
    }
    const Osgmcpt& m = OSGMCPT;
    const int ndet = m.ndet, nst = m.nst, iw = OSLUN.iw;
    const int nd = OSGLOBAL.ndoc, na = OSGLOBAL.nmoact, ni = nd + na, nc = OSGLOBAL.ncor, nel = OSGLOBAL.nelact;
    const int next = nc - ni;
    z.nst = nst;
    z.na = na;
    z.c.assign(size_t(ndet) * nst, 0.0);
    seqrew(OSLUN.ei1);
    os_val_read(OSLUN.ei1, int64_t(ndet) * nst, z.c.data());
    // h is the one-electron matrix. In the formulas below a enters as the Coulomb and b as the
    // exchange integrals of orbital p with a pair (r, s) of doubly occupied or active orbitals.
    // Both stand on the geo unit, a first, so the reads must keep that order.
    std::vector<double> h(size_t(nc) * nc), a(size_t(nc) * ni * ni), b(size_t(nc) * ni * ni);
    seqrew(OSLUN.hcr);
    os_val_read(OSLUN.hcr, int64_t(h.size()), h.data());
    seqrew(OSLUN.geo);
    os_val_read(OSLUN.geo, int64_t(a.size()), a.data());
    os_val_read(OSLUN.geo, int64_t(b.size()), b.data());
    auto A = [&](int p, int r, int s) { return a[size_t((p - 1) + nc * ((r - 1) + int64_t(ni) * (s - 1)))]; };
    auto B = [&](int p, int r, int s) { return b[size_t((p - 1) + nc * ((r - 1) + int64_t(ni) * (s - 1)))]; };
    std::vector<int32_t> ref, pos;
    os_init_cc1(ref, pos);

    // Densities of the target states and their weighted average.
    const int32_t cap = std::max(nel * (2 * na - nel + 1), 1);
    std::vector<int32_t> list(size_t(3 * cap));
    // One spin-resolved na by na block for each state, and one more in front for the average,
    // hence nst + 1.
    z.d.assign(size_t(na) * na * 2 * (nst + 1), 0.0);
    const Ossomo& so = OSSOMO;
    for (int I = 1; I <= ndet; ++I) {
        int32_t n = 0;
        os_make_cc1_v1(cap, n, I, list.data(), ref, pos);
        for (int x = 0; x < n; ++x) {
            const int j = list[size_t(3 * x)], i = list[size_t(3 * x + 1)], sk = list[size_t(3 * x + 2)];
            const int K = std::abs(sk), sp = so.mospn[size_t(j)];
            const double sg = sk > 0 ? 1.0 : -1.0;
            // D(p, q, spin, s) gathers sign * c(I) * c(K) over the listed moves. The coefficients
            // of state s appear on both sides, so these are state densities and not transition
            // densities.
            for (int s = 1; s <= nst; ++s)
                z.D(so.orb[size_t(j)], so.orb[size_t(i)], sp, s) += sg *
                                                                    z.c[size_t((I - 1) + int64_t(ndet) * (s - 1))] *
                                                                    z.c[size_t((K - 1) + int64_t(ndet) * (s - 1))];
        }
    }
    // Partition 0 is formed after the states' densities are complete, with the weights in wstate,
    // which are counted from 1.
    for (int sp = 1; sp <= 2; ++sp)
        for (int q = 1; q <= na; ++q)
            for (int p = 1; p <= na; ++p) {
                double v = 0;
                for (int s = 1; s <= nst; ++s) v += m.wstate[size_t(s)] * z.D(p, q, sp, s);
                z.D(p, q, sp, 0) = v;
            }
    if (master) {
        if (m.kmpart == 0 || nst == 1) {
            fwrite(iw, "(/,1X,'Diagonal elements of averaged one-particle density',' matrix:')");
            print_density(iw, z, 0);
        } else {
            fwrite(iw, "(/,1X,'Diagonal elements of one-particle density matrix:')");
            for (int s = 1; s <= nst; ++s) {
                fwrite(iw, "(/,1X,'State #',I5)", s);
                print_density(iw, z, s);
            }
        }
    }

    // Spin-resolved orbital energies of every partition.
    z.eps.assign(size_t(nc) * 2 * (nst + 1), 0.0);
    // The energy of orbital p is its one-electron term, the field of the doubly occupied orbitals
    // (2J - K each) and the field of the active electrons taken from the density of this
    // partition.
    for (int part = 0; part <= nst; ++part)
        for (int p = 1; p <= nc; ++p) {
            double core = h[size_t((p - 1) * (nc + 1))];
            for (int k = 1; k <= nd; ++k) core += 2.0 * A(p, k, k) - B(p, k, k);
            double ea = core, eb = core;
            for (int r = 1; r <= na; ++r)
                for (int s = 1; s <= na; ++s) {
                    // Active electrons of the same spin act with J - K, those of the other spin
                    // with J alone. For one alpha electron with J = 0.5 and K = 0.1, ea rises by
                    // 0.4 and eb by 0.5.
                    const double j = A(p, nd + s, nd + r), x = B(p, nd + s, nd + r);
                    ea += z.D(s, r, 2, part) * j + z.D(s, r, 1, part) * (j - x);
                    eb += z.D(s, r, 1, part) * j + z.D(s, r, 2, part) * (j - x);
                }
            z.eps[size_t((p - 1) + nc * 2 * part)] = ea;
            // Without kszdoe the beta slot repeats the alpha value. It is filled in either case,
            // because later code picks the slot by spin without asking for the flag.
            z.eps[size_t((p - 1) + nc * (1 + 2 * part))] = OSGLOBAL.kszdoe ? eb : ea;
        }
    if (master) {
        fwrite(iw, "(/,1X,'Orbital energies:')");
        auto groups = [&](int part) {
            // At most the ten highest doubly occupied orbitals are shown: with nd = 14 these are 5
            // to 14. The external group likewise ends after its ten lowest.
            if (nd > 0)
                print_groups(iw, " Doubly-occupied orbitals (highest several orbs.) ", 7, std::max(1, nd - 9), nd, z,
                             part);
            print_groups(iw, " Active orbitals ", 40, nd + 1, ni, z, part);
            if (next > 0)
                print_groups(iw, " External orbitals (lowest several orbs.) ", 15, ni + 1, std::min(nc, ni + 10), z,
                             part);
        };
        if (m.kmpart == 0 || nst == 1) {
            groups(0);
        } else {
            for (int s = 1; s <= nst; ++s) {
                fwrite(iw, "(/,1X,'State #',I5)", s);
                groups(s);
            }
        }
    }

    // Zeroth-order energies of the reference determinants and of the target states.
    os_init_cc1(ref, pos);
    z.e0det.assign(size_t(ndet) * (nst + 1), 0.0);
    z.e0ref.assign(size_t(nst) * (nst + 1), 0.0);
    for (int part = 0; part <= nst; ++part) {
        for (int I = 1; I <= ndet; ++I) {
            // Sums the orbital energies of the occupied active spin orbitals. The doubly occupied
            // orbitals are left out here and in the state energies below, so their common share
            // drops out of the differences between the two.
            int32_t occ[OS_MXSO] = {};
            os_det2occ(ref[size_t(I - 1)], occ, 0);
            double e = 0;
            for (int k = 1; k <= OSGLOBAL.nso; ++k)
                if (occ[k - 1])
                    e += z.eps[size_t((nd + so.orb[size_t(k)] - 1) + nc * ((so.mospn[size_t(k)] - 1) + 2 * part))];
            z.e0det[size_t((I - 1) + int64_t(ndet) * part)] = e;
        }
        // The zeroth-order energy of state k is the sum of the active orbital energies times its
        // own occupations. k chooses the density and part the orbital energies, so the value for
        // state k in its own partition is at (k - 1) + nst * k.
        for (int k = 1; k <= nst; ++k) {
            double e = 0;
            for (int p = 1; p <= na; ++p)
                e += z.eps[size_t((nd + p - 1) + nc * 2 * part)] * z.D(p, p, 1, k) +
                     z.eps[size_t((nd + p - 1) + nc * (1 + 2 * part))] * z.D(p, p, 2, k);
            z.e0ref[size_t((k - 1) + int64_t(nst) * part)] = e;
        }
    }
    // This listing comes before the copying below, so it shows the energies as computed for each
    // partition even when the average replaces them afterwards.
    if (OSLUN.lpout < -99 && master) {
        fwrite(iw, "(1X,'*** 0th-order determiant-energies ***')");
        ut_rmat_print_2(iw, z.e0det.data(), 'R', ndet, 1, ndet, 0, nst, 1, 0);
        fwrite(iw, "(1X,'*** 0th-order reference-energies ***')");
        ut_rmat_print_2(iw, z.e0ref.data(), 'R', nst, 1, nst, 0, nst, 1, 0);
    }
    // All states share the averaged zeroth order unless each keeps its own.
    if (m.kmpart == 0)
        for (int part = 1; part <= nst; ++part) {
            // Overwrites the partitions of the states with partition 0, so that later code can
            // always read partition m for state m. The three arrays must be replaced together,
            // since denominators combine them.
            std::copy_n(z.eps.begin(), 2 * nc, z.eps.begin() + 2 * int64_t(nc) * part);
            std::copy_n(z.e0det.begin(), ndet, z.e0det.begin() + int64_t(ndet) * part);
            std::copy_n(z.e0ref.begin(), nst, z.e0ref.begin() + int64_t(nst) * part);
        }
    // Has to follow the copying, so that the denominators it counts use the energies that are
    // written out below. It runs on every process, because a shared count needs them all in its
    // global sums.
    quasi_degeneracy(z, ref);
    // The three arrays are saved whole, partition 0 included: 2 * nc, ndet and nst values for each
    // of the nst + 1 partitions.
    seqrew(OSLUN.eob);
    os_val_write(OSLUN.eob, int64_t(z.eps.size()), z.eps.data());
    seqrew(OSLUN.edt);
    os_val_write(OSLUN.edt, int64_t(z.e0det.size()), z.e0det.data());
    seqrew(OSLUN.erf);
    os_val_write(OSLUN.erf, int64_t(z.e0ref.size()), z.e0ref.data());
    if (timed) ut_report_time();
}

}  // namespace korvid
