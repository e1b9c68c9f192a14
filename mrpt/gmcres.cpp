// Results of the general perturbation step: the effective Hamiltonian and its energies with the
// excitation table, the main characters of the perturbed states, the largest amplitude, the
// weight analysis of the first-order wave function, the active dipole integrals and the
// oscillator strengths.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/eigen.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/run.h"
#include "mrpt/gmc_internal.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

// Turns the sums held on the work files into printed results, with the units in OSLUN carrying
// data from one routine to the next. os_get_energies fills an OsResults: it builds and
// diagonalises the effective Hamiltonian, puts the states in order, rotates the reference
// coefficients and writes them to the vef unit. os_get_weights needs that filled OsResults,
// because it mixes its per-state sums with r.v. os_calc_oscstr reads the din unit that
// os_trans_dip writes, and with mode 2 it reads vef as well. Printing is left to the master
// process, but the other processes take part in the broadcasts and sums, so they must make the
// same calls.
const char* const kRule76 = "(1X,76('-'))";

// An output unit for energy differences: factor multiplies a difference in hartree, name is the
// label printed after the number, and field is the edit descriptor spliced into the format text,
// so it must be valid there.
struct Unit {
    double factor;
    const char* name;
    const char* field;
};

// Picks the unit by exact match with the listed spellings. A word that is not in the lists, "Kcal"
// for instance, gives electron volts without a message.
Unit excitation_unit() {
    const Word8& w = OSGMCPT.cexcen;
    for (const char* x : {"cm-1", "CM-1", "cm", "CM"})
        if (w == x) return {219474.63, " cm-1", "F15.5"};
    for (const char* x : {"kcal/mol", "KCAL/MOL", "kcal", "KCAL"})
        if (w == x) return {627.51, " kcal/mol", "F11.1"};
    for (const char* x : {"kj/mol", "KJ/MOL", "kj", "KJ", "kJ/mol", "kJ"})
        if (w == x) return {2625.5, " kJ/mol", "F13.3"};
    return {27.2114, " eV", "F17.7"};
}

// Reads two words per determinant, so determinant I (from 0) starts at bits[2 * I]. The buffer
// keeps room for one determinant even when ndet is 0, which keeps its data pointer usable.
void read_bits(std::vector<int32_t>& bits) {
    bits.assign(size_t(2 * std::max(OSGMCPT.ndet, 1)), 0);
    seqrew(OSLUN.roc);
    os_lab_read(OSLUN.roc, 2 * OSGMCPT.ndet, bits.data());
}

}  // namespace

// Reorders the eigenpairs so that state i is the one with the largest component on reference state
// i; it does not sort by energy. v is stored by columns, v[row + n * column]. For n = 2 with
// columns (0.1, 0.99) and (0.99, -0.1), |0.1| < |0.99|, so both the columns and their energies
// change places. The choice is greedy: state 0 is settled first, and later ones choose among the
// columns that remain.
void os_sort_energies(std::vector<double>& e, std::vector<double>& v, int n) {
    for (int i = 0; i < n - 1; ++i)
        for (int j = i + 1; j < n; ++j)
            if (std::fabs(v[size_t(i + n * i)]) < std::fabs(v[size_t(i + n * j)])) {
                // The energy and the whole column must move together, or r.ept and r.v would
                // describe different states.
                std::swap(e[size_t(i)], e[size_t(j)]);
                for (int k = 0; k < n; ++k) std::swap(v[size_t(k + n * i)], v[size_t(k + n * j)]);
            }
}

void os_get_energies(OsResults& r) {
    const bool master = PAR.maswrk != 0, timed = OSLUN.lpout == 1 && master;
    const int iw = OSLUN.iw, nst = OSGMCPT.nst, ndet = OSGMCPT.ndet;
    if (timed) {
        os_banner(" Routine os_get_energies ", 44);
        ut_init_time();
    }
    if (master) {
        if (nst > 1)
            fwrite(iw,
                   "(/,1X,'***                  ***',/,1X,'*** GMC-QDPT Results ***',/,1X,'***                  ***')");
        else
            fwrite(iw, "(/,1X,'***                ***',/,1X,'*** GMC-PT Results ***',/,1X,'***                ***')");
    }
    // The ei1 unit holds the coefficients first (ndet for each of nst states) and the energies
    // after them, so the two reads must stay in this order.
    r.eref.assign(size_t(nst), 0.0);
    r.c.assign(size_t(ndet) * nst, 0.0);
    seqrew(OSLUN.ei1);
    os_val_read(OSLUN.ei1, int64_t(r.c.size()), r.c.data());
    os_val_read(OSLUN.ei1, nst, r.eref.data());
    // Five separate nst by nst contributions are stored one after another; S(i, j) adds them up
    // for one element.
    std::vector<double> hef(size_t(5) * nst * nst);
    seqrew(OSLUN.hef);
    os_val_read(OSLUN.hef, int64_t(hef.size()), hef.data());
    r.heff.assign(size_t(nst) * nst, 0.0);
    auto S = [&](int i, int j) {
        double s = 0;
        for (int k = 0; k < 5; ++k) s += hef[size_t(i + nst * (j + nst * k))];
        return s;
    };
    for (int j = 0; j < nst; ++j)
        for (int i = 0; i <= j; ++i) {
            // The reference energy is doubled here because the sum is halved on the next line.
            // With eref = -1.0 and S(i, i) = -0.1 the diagonal becomes (-2.0 - 0.1 - 0.1) / 2 =
            // -1.1. Off the diagonal, the halving averages S(i, j) and S(j, i), so heff is exactly
            // symmetric, as the packed diagonalisation below requires.
            const double h1 = i == j ? 2.0 * r.eref[size_t(i)] : 0.0;
            r.heff[size_t(i + nst * j)] = r.heff[size_t(j + nst * i)] = (h1 + S(i, j) + S(j, i)) / 2.0;
        }
    if (master && nst > 1) {
        fwrite(iw, "(/,1X,'Diagonal elements of effective Hamiltonian:')");
        for (int i = 1; i <= nst; ++i)
            fwrite(iw, "(1X,'Heff(',I3,') =',F15.8)", i, r.heff[size_t((i - 1) * (nst + 1))]);
        fwrite(iw, "(/,1X,'Off-diagonal elements of effective Hamiltonian:')");
        // Prints the strict lower triangle in blocks of five columns. With nst = 7 the blocks are
        // columns 1 to 5 and column 6; column 7 has nothing below its diagonal. A row stops at
        // column i - 1, so the first rows of a block are shorter.
        for (int b = 1; b < nst; b += 5) {
            const int e = std::min(b + 4, nst - 1);
            std::vector<int32_t> cols;
            for (int j = b; j <= e; ++j) cols.push_back(j);
            fwrite(iw, "(7X,5I13)", cols);
            for (int i = b + 1; i <= nst; ++i) {
                std::vector<double> row;
                for (int j = b; j <= std::min(e, i - 1); ++j) row.push_back(r.heff[size_t((i - 1) + nst * (j - 1))]);
                fwrite(iw, "(I6,1X,1P,5D13.6)", i, row);
            }
        }
    }
    // Diagonalise on the master, then share.
    r.ept.assign(size_t(nst), 0.0);
    r.v.assign(size_t(nst) * nst, 0.0);
    int ierr = 0;
    if (master) {
        // evvrsp takes the lower triangle packed row by row, (0,0), (1,0), (1,1) and so on, which
        // makes nst * (nst + 1) / 2 values.
        std::vector<double> packed;
        for (int i = 0; i < nst; ++i)
            for (int j = 0; j <= i; ++j) packed.push_back(r.heff[size_t(i + nst * j)]);
        std::vector<double> wrk(size_t(9) * nst);
        std::vector<int> iwrk(static_cast<size_t>(nst));
        evvrsp(iw, nst, nst, int(packed.size()), nst, packed.data(), wrk.data(), iwrk.data(), r.ept.data(), r.v.data(),
               0, ierr);
    }
    if (PAR.goparr()) {
        // The error code travels as a double because the broadcast is made with type 'F'. It has
        // to reach the other processes before the test below: their own ierr is still 0, and
        // without it they would go on to wait for eigenvectors while the master stops.
        double e = ierr;
        pxj_bcast(5000, 'F', &e, 1, 0);
        ierr = int(e);
    }
    if (ierr != 0) {
        if (master) {
            fwrite(iw, "(1X,'*** Error stop in sub.os_get_energies ***')");
            fwrite(iw, "(1X,'Error in diagonalization')");
            fwrite(iw, "(1X,'info =',I10)", ierr);
        }
        abrt();
    }
    if (PAR.goparr()) {
        pxj_bcast(5000, 'F', r.ept.data(), nst, 0);
        pxj_bcast(5000, 'F', r.v.data(), int64_t(nst) * nst, 0);
    }
    // Runs on each process after the broadcast, from identical data, so they all arrive at the
    // same order.
    os_sort_energies(r.ept, r.v, nst);
    // For a single state this copy is the final result, since the rotation below is skipped; cp is
    // therefore filled in both cases, ready for the write to vef.
    r.cp = r.c;
    r.spin.assign(size_t(nst), 0.0);
    std::vector<int32_t> bits;
    if (nst > 1) {
        // The occupation bits are loaded for several states only. The table of main characters
        // below uses them under the same condition.
        read_bits(bits);
        for (int I = 0; I < ndet; ++I)
            for (int j = 0; j < nst; ++j) {
                double s = 0;
                for (int i = 0; i < nst; ++i) s += r.v[size_t(i + nst * j)] * r.c[size_t(I + int64_t(ndet) * i)];
                r.cp[size_t(I + int64_t(ndet) * j)] = s;
            }
        os_s2_calc(nst, r.cp.data(), r.spin.data());
    }
    if (master) {
        const bool qd = nst > 1;
        fwrite(iw, qd ? "(/,1X,'******** GMC-QDPT energies ********')" : "(/,1X,'******** GMC-PT energies ********')");
        fwrite(iw, kRule76);
        fwrite(iw, "(3X,'State',24X,'1st order',27X,'2nd order')");
        fwrite(iw, kRule76);
        for (int i = 1; i <= nst; ++i)
            fwrite(iw,
                   qd ? "(I6,5X,'E(REF-CI)=',F20.10,3X,'E(GMC-QDPT2)=',F20.10)"
                      : "(I6,5X,'E(REF-CI)=',F20.10,5X,'E(GMC-PT2)=',F20.10)",
                   i, r.eref[size_t(i - 1)], r.ept[size_t(i - 1)]);
        fwrite(iw, kRule76);
        // A result that misses terms says so.
        fwrite(iw, "(1X,'Second-order terms left out (|de| <= THRDE or |V/de| >= THRHDE) =',I12)", OSGMCPT.ndrop);

        // A nonzero gsene[0] is taken as the ground-state energy from the input, with gsene[1] as
        // its second-order partner. Zero means none was given, and the differences are then taken
        // from state 1, which needs more than one state.
        const double gs = OSGMCPT.gsene[0];
        if (gs != 0 || nst > 1) {
            const Unit u = excitation_unit();
            int from = 1;
            std::vector<double> dref(static_cast<size_t>(nst)), dpt(static_cast<size_t>(nst));
            if (gs != 0) {
                fwrite(iw, "(/,1X,'*** Excitation energies *** (for input E(GS))')");
                for (int i = 0; i < nst; ++i)
                    dref[size_t(i)] = r.eref[size_t(i)] - gs, dpt[size_t(i)] = r.ept[size_t(i)] - OSGMCPT.gsene[1];
            } else {
                fwrite(iw, "(/,1X,'Excitation energies (invalid if E(1)/=E(GS)):')");
                // State 1 is the zero of this scale. It is the state nearest to reference state 1
                // and not necessarily the lowest, so a difference can come out negative.
                for (int i = 0; i < nst; ++i)
                    dref[size_t(i)] = r.eref[size_t(i)] - r.eref[0], dpt[size_t(i)] = r.ept[size_t(i)] - r.ept[0];
                // The difference of state 1 from itself is zero, so the table starts at state 2.
                from = 2;
            }
            fwrite(iw, kRule76);
            fwrite(iw, "(3X,'State',24X,'1st order',27X,'2nd order')");
            fwrite(iw, kRule76);
            // The unit's descriptor is inserted twice, once for each order. For electron volts the
            // number part is F17.7, and the A after it takes the label: a difference of 0.1
            // hartree is printed as 2.7211400 eV.
            const std::string fmt =
                std::string("(I6,5X,'E(REF-CI)=',") + u.field + ",A,3X,'E(GMC-QDPT2)='," + u.field + ",A)";
            for (int i = from; i <= nst; ++i)
                fwrite(iw, fmt, i, dref[size_t(i - 1)] * u.factor, std::string(u.name), dpt[size_t(i - 1)] * u.factor,
                       std::string(u.name));
            fwrite(iw, kRule76);
        }
        if (nst > 1) {
            fwrite(iw, "(/,1X,'Main characters of perturbed GMC-QDPT states:')");
            int32_t occ[OS_MXSO] = {};
            for (int j = 0; j < nst; ++j) {
                fwrite(iw, "(1X)");
                fwrite(iw, "(1X,'State #',I5,'  Energy =',F18.9,'  S =',F7.3)", j + 1, r.ept[size_t(j)],
                       r.spin[size_t(j)]);
                fwrite(iw, "(1X)");
                fwrite(iw, "(6X,'Det',6X,'Coef',4X,'Occupancy (Ignoring core)')");
                fwrite(iw, "(6X,'---',6X,'----',4X,'--------- --------- -----')");
                for (int I = 0; I < ndet; ++I) {
                    const double c = r.cp[size_t(I + int64_t(ndet) * j)];
                    // Leaves out determinants with a coefficient of 0.2 or less in size, that is,
                    // a squared coefficient of up to 0.04.
                    if (std::fabs(c) <= 0.2) continue;
                    os_int2occ(occ, &bits[size_t(2 * I)]);
                    os_print_string(I + 1, c, occ, 0);
                }
            }
        }
    }
    if (PAR.goparr()) {
        // Finds a maximum by way of a global sum: each process puts its value in its own slot of a
        // zeroed vector, so the sum merely collects them. Slots 0.02, 0.5 and 0.1 from three
        // processes give 0.5 everywhere.
        std::vector<double> all(size_t(std::max<int>(PAR.nproc, 1)), 0.0);
        all[size_t(PAR.me)] = OSGMCPT.ampmax;
        pxj_gsumf(5000, all.data(), int64_t(all.size()));
        OSGMCPT.ampmax = *std::max_element(all.begin(), all.end());
    }
    if (master) fwrite(iw, "(/,1X,'<<<Max |V/de| =',1P,D10.3,'  Thresh =',D10.3)", OSGMCPT.ampmax, OSGMCPT.thrhde);
    // Written in the layout of ei1, coefficients and then energies, which lets os_calc_oscstr read
    // either unit with the same code.
    seqrew(OSLUN.vef);
    os_val_write(OSLUN.vef, int64_t(r.cp.size()), r.cp.data());
    os_val_write(OSLUN.vef, nst, r.ept.data());
    if (timed) ut_report_time();
}

// Prints the values largest in size first, at most 20 of them. value[0] belongs to orbital first,
// so with first = 11 the entry at index 2 is labelled 13. An empty range prints nothing.
void os_get_weights_print(const double* value, int first, int last) {
    const int n = last - first + 1;
    if (n <= 0 || !PAR.maswrk) return;
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    // Sorts positions and leaves the values where they are, so the orbital number can still be
    // derived from the position. The stable sort lists equal values in orbital order.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return std::fabs(value[a]) > std::fabs(value[b]); });
    const int l = std::min(n, 20);
    for (int b = 0; b < l; b += 5) {
        std::vector<int32_t> orbs;
        std::vector<double> vals;
        for (int k = b; k < std::min(b + 5, l); ++k)
            orbs.push_back(first + order[size_t(k)]), vals.push_back(value[order[size_t(k)]]);
        // The formats are built to the length of the row, so a last row with fewer than five
        // entries gets just as many fields.
        std::string f1 = "(7X,'orb.  '", f2 = "(7X,'value '";
        for (size_t k = 0; k < orbs.size(); ++k) f1 += ",2X,I10", f2 += ",2X,1P,D10.3";
        fwrite(OSLUN.iw, f1 + ")", orbs);
        fwrite(OSLUN.iw, f2 + ")", vals);
    }
}

// Reduces the stored weight sums to one number for each class and orbital, then mixes them into
// the perturbed states with the squares of r.v. The reduction does not depend on the perturbed
// state, so it is done once for each reference state i before the loop over j.
void os_get_weights(const OsResults& r) {
    const bool master = PAR.maswrk != 0, timed = OSLUN.lpout == 1 && master;
    if (timed) {
        os_banner(" Routine os_get_weights ", 45);
        ut_init_time();
    }
    const Osglobal& g = OSGLOBAL;
    // rwgt[0] is the number of orbitals covered by the sums and rwgt[1] the number of the first
    // one. A negative count is treated as zero, which leaves o and p empty.
    const int nst = OSGMCPT.nst, nw = std::max(g.rwgt[0], 0), lo = g.rwgt[1];
    const int nd = g.ndoc, ni = nd + g.nmoact, nc = g.ncor;
    std::vector<double> a(static_cast<size_t>(nst)), b(static_cast<size_t>(nst)), o(size_t(nw) * nst),
        p(size_t(nw) * nw * nst);
    seqrew(OSLUN.wgt);
    // The four arrays form one record, so their order and lengths must match the way it was
    // written; a failed read stops the run.
    if (!sqread_parts(OSLUN.wgt, {{a.data(), 8 * int64_t(nst)},
                                  {b.data(), 8 * int64_t(nst)},
                                  {o.data(), 8 * int64_t(o.size())},
                                  {p.data(), 8 * int64_t(p.size())}})) {
        if (PAR.maswrk)
            fwrite(OSLUN.iw, "(1X,'*** Error stop in sub.os_get_weights ***',/,1X,'GMCWGT is unreadable.')");
        abrt();
    }
    // O and P take orbital numbers counted from 1 and subtract lo, so their arguments must lie
    // between lo and hi.
    auto O = [&](int r, int i) -> double& { return o[size_t((r - lo) + nw * i)]; };
    auto P = [&](int r, int s, int i) -> double& { return p[size_t((r - lo) + nw * ((s - lo) + int64_t(nw) * i))]; };
    const int hi = lo + nw - 1;
    for (int i = 0; i < nst; ++i) {
        // Folds the pair sums into the lower triangle and clears the upper one. The loops below
        // then meet a pair once, with r >= s.
        for (int r = lo; r <= hi; ++r)
            for (int s = lo; s < r; ++s) P(r, s, i) += P(s, r, i), P(s, r, i) = 0;
        // Sorts the pair sums by class. Both orbitals at or below ni go to the internal sum b; one
        // external and one active orbital go to the external orbital; two external orbitals share
        // the amount. Moved entries are cleared so that they cannot count twice. The loops address
        // orbitals nd + 1 to nc, so the covered range must include them.
        if (OSGMCPT.iwgt == 1) {
            for (int r = lo; r <= hi; ++r)
                for (int s = lo; s <= r; ++s)
                    if (r <= ni && s <= ni) b[size_t(i)] += P(r, s, i), P(r, s, i) = 0;
            for (int e = ni + 1; e <= nc; ++e)
                for (int x = nd + 1; x <= ni; ++x) O(e, i) += P(e, x, i), P(e, x, i) = 0;
            for (int r = ni + 1; r <= nc; ++r)
                for (int s = ni + 1; s <= r; ++s) {
                    // Half goes to each orbital of the pair: 0.04 for (r, s) adds 0.02 to both.
                    // When r equals s the two lines add to the same orbital, which gets the full
                    // 0.04.
                    O(r, i) += 0.5 * P(r, s, i);
                    O(s, i) += 0.5 * P(r, s, i);
                }
            // One-orbital sums that belong to active orbitals are internal too, so they join b and
            // leave O with external parts.
            for (int x = nd + 1; x <= ni; ++x) b[size_t(i)] += O(x, i), O(x, i) = 0;
        } else {
            // Here no class is separated: every pair is split evenly between its orbitals and b
            // stays as it was read.
            for (int r = lo; r <= hi; ++r)
                for (int s = lo; s <= r; ++s) {
                    O(r, i) += 0.5 * P(r, s, i);
                    O(s, i) += 0.5 * P(r, s, i);
                }
        }
    }
    // The perturbed states' shares.
    const int olo = OSGMCPT.iwgt == 1 ? ni + 1 : 1, ohi = OSGMCPT.iwgt == 1 ? nc : nd;
    if (master)
        fwrite(OSLUN.iw,
               "(/,1X,'***                       ***',/,1X,'*** Wavefunction analysis ***',/,1X,"
               "'***                       ***')");
    for (int j = 0; j < nst; ++j) {
        double ap = 0, bp = 0;
        std::vector<double> op(size_t(std::max(ohi - olo + 1, 0)), 0.0);
        for (int i = 0; i < nst; ++i) {
            // The contributions of the reference states are added with the squared mixing
            // coefficients as weights; no cross terms between different reference states enter.
            const double v2 = r.v[size_t(i + nst * j)] * r.v[size_t(i + nst * j)];
            ap += v2 * a[size_t(i)];
            bp += v2 * b[size_t(i)];
            for (int x = olo; x <= ohi; ++x) op[size_t(x - olo)] += v2 * O(x, i);
        }
        // The reference part counts as 1, and the percentages refer to 1 plus the first-order
        // weight. With ap = 0.02, bp = 0.03 and x = 0.20 the total is 1.25, so the reference has
        // 80 % and the others 20 %.
        const double x = std::accumulate(op.begin(), op.end(), 0.0), total = 1 + ap + bp + x;
        if (!master) continue;
        fwrite(OSLUN.iw, "(/,1X,'State #',I5)", j + 1);
        fwrite(OSLUN.iw, "(3X,'Reference =',F8.3,' %     Others =',F8.3,' %')", 100.0 / total,
               100.0 * (ap + bp + x) / total);
        fwrite(OSLUN.iw, "(3X,'SD-components:')");
        fwrite(OSLUN.iw, "(5X,'Pure internal =',F15.8,'  (',F8.3,' %)')", ap, 100.0 * ap / total);
        fwrite(OSLUN.iw, "(5X,'Internal      =',F15.8,'  (',F8.3,' %)')", bp, 100.0 * bp / total);
        fwrite(OSLUN.iw, "(5X,'External      =',F15.8,'  (',F8.3,' %)')", x, 100.0 * x / total);
        os_get_weights_print(op.data(), olo, ohi);
    }
    if (timed) ut_report_time();
}

// Transforms the three dipole components from the atomic basis to the active orbitals and writes
// them to the din unit as d(p, q, component), with p and q counted from 0.
void os_trans_dip() {
    const Osglobal& g = OSGLOBAL;
    const int na = g.nmoact, nao = g.nao;
    const int64_t np = int64_t(nao) * (nao + 1) / 2;
    const int64_t words = 3 * int64_t(na) * na + 3 * np + 4 * int64_t(nao) * nao;
    getfm(words);
    std::vector<double> cmo(size_t(nao) * nao), packed(static_cast<size_t>(np)), d(size_t(3) * na * na, 0.0);
    // The reads from the direct-access file use the dskwrk setting kept in OSGLOBAL. The caller's
    // setting is put back after the last read, before din is written.
    const int32_t saved = PAR.dskwrk;
    PAR.dskwrk = g.dskwrk;
    daread(IOFILE.idaf, IOFILE.dir(), cmo.data(), int64_t(nao) * nao, 15, 0);
    // The number of orbitals ahead of the active ones, and so the zero-based column of the first
    // active orbital in cmo.
    const int first = g.nmofzc + g.nmodoc;
    std::vector<double> sq(size_t(nao) * nao), half(size_t(nao) * na);
    for (int c = 0; c < 3; ++c) {
        daread(IOFILE.idaf, IOFILE.dir(), packed.data(), np, 95 + c, 0);
        // Unpacks the lower triangle, stored row by row, into a full symmetric matrix; at runs
        // through the packed values in step with (i, j).
        for (int i = 0, at = 0; i < nao; ++i)
            for (int j = 0; j <= i; ++j, ++at) sq[size_t(i + nao * j)] = sq[size_t(j + nao * i)] = packed[size_t(at)];
        // The transformation is done in two halves, the right index first. Keeping the
        // half-transformed matrix costs about nao * nao * na + nao * na * na steps, where a direct
        // four-index sum would take nao * nao * na * na.
        for (int q = 0; q < na; ++q)
            for (int mu = 0; mu < nao; ++mu) {
                double s = 0;
                for (int nu = 0; nu < nao; ++nu) s += sq[size_t(mu + nao * nu)] * cmo[size_t(nu + nao * (first + q))];
                half[size_t(mu + nao * q)] = s;
            }
        for (int q = 0; q < na; ++q)
            for (int p = 0; p < na; ++p) {
                double s = 0;
                for (int mu = 0; mu < nao; ++mu) s += cmo[size_t(mu + nao * (first + p))] * half[size_t(mu + nao * q)];
                d[size_t(p + na * (q + na * c))] = s;
            }
    }
    PAR.dskwrk = saved;
    seqrew(OSLUN.din);
    os_val_write(OSLUN.din, int64_t(d.size()), d.data());
    // Must give back the same number of words that getfm was asked for.
    retfm(words);
}

// Computes f for transitions from state 1 to states 2 to nst. Pass k = 1 uses the reference states
// from ei1 and k = 2 the perturbed states from vef. Results sit at f[(m - 1) + nst * (k - 1)]; the
// entry of state 1 stays zero, and a single state returns at once with zeros.
void os_calc_oscstr(int mode, std::vector<double>& f) {
    const int nst = OSGMCPT.nst, ndet = OSGMCPT.ndet, na = OSGLOBAL.nmoact, iw = OSLUN.iw;
    f.assign(size_t(2 * std::max(nst, 1)), 0.0);
    if (nst == 1) return;
    const bool master = PAR.maswrk != 0, timed = OSLUN.lpout == 1 && master;
    if (timed) {
        os_banner(" Routine os_calc_oscstr ", 45);
        ut_init_time();
    }
    std::vector<double> d(size_t(3) * na * na);
    seqrew(OSLUN.din);
    os_val_read(OSLUN.din, int64_t(d.size()), d.data());
    std::vector<int32_t> ref, pos;
    os_init_cc1(ref, pos);
    const int nel = OSGLOBAL.nelact;
    // Room for the longest list one determinant can give: with nel = 4 and na = 4 it is 4 * (8 - 4
    // + 1) = 20 triples, namely 16 true excitations and 4 that put the electron back.
    const int32_t cap = std::max(nel * (2 * na - nel + 1), 1);
    std::vector<int32_t> list(size_t(3 * cap));
    const int np = PAR.goparr() ? std::max<int>(PAR.nproc, 1) : 1, me = PAR.goparr() ? PAR.me : 0;
    for (int k = 1; k <= mode; ++k) {
        std::vector<double> c(size_t(ndet) * nst), e(static_cast<size_t>(nst));
        const int unit = k == 1 ? OSLUN.ei1 : OSLUN.vef;
        seqrew(unit);
        os_val_read(unit, int64_t(c.size()), c.data());
        os_val_read(unit, nst, e.data());
        std::vector<double> tm(size_t(na) * na * nst, 0.0);
        // Deals the determinants out in turn: with three processes, process 1 takes 2, 5, 8 and so
        // on. The partial tm of each process means nothing until the global sum below.
        for (int I = me + 1; I <= ndet; I += np) {
            int32_t n = 0;
            os_make_cc1_v1(cap, n, I, list.data(), ref, pos);
            for (int x = 0; x < n; ++x) {
                const int j = list[size_t(3 * x)], i = list[size_t(3 * x + 1)], sk = list[size_t(3 * x + 2)];
                const int p = OSSOMO.orb[size_t(j)], q = OSSOMO.orb[size_t(i)], J = std::abs(sk);
                const double s = sk > 0 ? 1.0 : -1.0;
                // Accumulates the transition density between state 1 and state m. j and i have the
                // same spin, so adding under their spatial orbitals p and q sums over both spins.
                for (int m = 2; m <= nst; ++m)
                    tm[size_t((p - 1) + na * ((q - 1) + int64_t(na) * (m - 1)))] +=
                        s * c[size_t(I - 1)] * c[size_t((J - 1) + int64_t(ndet) * (m - 1))];
            }
        }
        if (PAR.goparr()) pxj_gsumf(5000, tm.data(), int64_t(tm.size()));
        for (int m = 2; m <= nst; ++m) {
            double mu2 = 0;
            for (int comp = 0; comp < 3; ++comp) {
                double mu = 0;
                for (int q = 0; q < na; ++q)
                    for (int p = 0; p < na; ++p)
                        mu += tm[size_t(p + na * (q + int64_t(na) * (m - 1)))] * d[size_t(p + na * (q + na * comp))];
                mu2 += mu * mu;
            }
            // f = 2/3 * (E(m) - E(1)) * |mu|^2 in atomic units: a gap of 0.3 and mu2 = 0.5 give
            // 0.1. The energies come from the same unit as the coefficients, so each pass uses its
            // own gap. A state m below state 1 gives a negative value.
            f[size_t((m - 1) + nst * (k - 1))] = 2.0 / 3.0 * (e[size_t(m - 1)] - e[0]) * mu2;
        }
    }
    if (master) {
        if (mode == 1) {
            fwrite(iw, "(/,1X,'Oscillator strength (invalid if E(1)/=E(GS)):')");
            fwrite(iw, "(1X,41('-'))");
            fwrite(iw, "(3X,'State',24X,'f')");
            fwrite(iw, "(1X,41('-'))");
            for (int m = 2; m <= nst; ++m) fwrite(iw, "(I6,5X,'F(REF-CI)=',F20.10)", m, f[size_t(m - 1)]);
            fwrite(iw, "(1X,41('-'))");
        } else {
            fwrite(iw, "(/,1X,'Oscillator strength (invalid if E(1)/=E(GS)):')");
            fwrite(iw, kRule76);
            fwrite(iw, "(3X,'State',24X,'1st order',27X,'2nd order')");
            fwrite(iw, kRule76);
            for (int m = 2; m <= nst; ++m)
                fwrite(iw, "(I6,5X,'F(REF-CI)=',F20.10,5X,'F(GMC-PT2)=',F20.10)", m, f[size_t(m - 1)],
                       f[size_t((m - 1) + nst)]);
            fwrite(iw, kRule76);
        }
    }
    if (timed) ut_report_time();
}

}  // namespace korvid
