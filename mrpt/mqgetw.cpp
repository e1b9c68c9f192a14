// The analysis of the weighted builders' accumulators: every contribution sorted by the number of
// external orbitals among its indices (INTERNAL, SEMI-INTERNAL, EXTERNAL), for the energy and
// for the overlap of the first-order wave functions, the reference weight of each state from the
// total overlap, and the external orbitals and orbital pairs that contribute most.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/run.h"
#include "mrpt/mcqdpt.h"
#include "mrpt/mcqdwt.h"

namespace korvid {

namespace {

void dots(int iw) { fwrite(iw, "(1X,71('.'))"); }

// The picks in blocks of five: pick numbers, first labels, second labels (pairs), values.
void print_picks(int iw, int nmax, const std::vector<int32_t>& label, const std::vector<double>& value, bool pairs) {
    if (!PAR.maswrk) return;
    // The max lets one empty frame appear when nmax is 0. With nmax = 7 the blocks are picks 1 to
    // 5 and 6 to 7.
    for (int b = 1; b <= std::max(nmax, 1); b += 5) {
        const int e = std::min(b + 4, nmax);
        std::vector<int32_t> picks, l1, l2;
        std::vector<double> v;
        for (int k = b; k <= e; ++k) {
            picks.push_back(k);
            l1.push_back(label[size_t(k - 1)]);
            // Second labels sit nmax places after the first ones in the same array, as mqmxo2
            // stores them.
            if (pairs) l2.push_back(label[size_t(nmax + k - 1)]);
            v.push_back(value[size_t(k - 1)]);
        }
        dots(iw);
        fwrite(iw, "(5X,5(10X,I2))", picks);
        dots(iw);
        fwrite(iw, "(3X,'  LABEL ',5(2X,I10))", l1);
        if (pairs) fwrite(iw, "(11X,5(2X,I10))", l2);
        fwrite(iw, "(3X,'  VALUE ',1P,5(2X,D10.3))", v);
    }
    dots(iw);
}

}  // namespace

// Finds the nmax entries of largest magnitude by repeated scans, each looking for the largest one
// strictly below the previous pick, and prints them. Values 0.5, -0.2 and 0.3 are picked as 0.5,
// 0.3, -0.2, with their signs kept. Entries of equal magnitude share one pick, labelled by the
// first one met. v starts at orbital iniact although only orbitals from iniext on compete.
void mqmxo1(int iw, int iniact, int iniext, int nmo, int nmax, std::vector<int32_t>& label, const double* v,
            std::vector<double>& value) {
    label.assign(size_t(std::max(nmax, 0)), 0);
    value.assign(size_t(std::max(nmax, 0)), 0.0);
    auto at = [&](int o) { return v[size_t(o - iniact)]; };
    int l = 0;
    for (int k = 1; k <= nmax; ++k) {
        // Starting below zero lets an entry that is exactly 0 be picked.
        double best = -1;
        for (int o = iniext; o <= nmo; ++o) {
            const double m = std::fabs(at(o));
            if ((k == 1 || m < std::fabs(value[size_t(k - 2)])) && m > best) {
                best = m;
                l = o;
            }
        }
        label[size_t(k - 1)] = l;
        // l stays 0 as long as no orbital has been picked, and v must not be read then.
        value[size_t(k - 1)] = l > 0 ? at(l) : 0.0;
    }
    print_picks(iw, nmax, label, value, false);
}

// The same search over pairs e2 <= e1. Only the lower triangle is scanned, so the caller must
// first have folded (e2,e1) onto (e1,e2). label has 2 x nmax places: the larger orbital of each
// pair in the first half, the smaller in the second.
void mqmxo2(int iw, int iniact, int iniext, int nmo, int nmax, std::vector<int32_t>& label, const double* v,
            std::vector<double>& value) {
    const int no = nmo - iniact + 1;
    label.assign(2 * size_t(std::max(nmax, 0)), 0);
    value.assign(size_t(std::max(nmax, 0)), 0.0);
    // The pair array is a square of no x no orbitals counted from iniact, first index fastest, so
    // the active rows and columns are stepped over and not absent.
    auto at = [&](int a, int b) { return v[size_t(a - iniact) + size_t(no) * size_t(b - iniact)]; };
    int l1 = 0, l2 = 0;
    for (int k = 1; k <= nmax; ++k) {
        double best = -1;
        for (int e1 = iniext; e1 <= nmo; ++e1)
            for (int e2 = iniext; e2 <= e1; ++e2) {
                const double m = std::fabs(at(e1, e2));
                if ((k == 1 || m < std::fabs(value[size_t(k - 2)])) && m > best) {
                    best = m;
                    l1 = e1, l2 = e2;
                }
            }
        label[size_t(k - 1)] = l1;
        label[size_t(nmax + k - 1)] = l2;
        value[size_t(k - 1)] = l1 > 0 ? at(l1, l2) : 0.0;
    }
    print_picks(iw, nmax, label, value, true);
}

// Bit 1 of iswtch asks for the energy analysis and bit 2 for the overlap analysis; 3 gives both.
// The accumulators in w are folded and, for the overlap, negated in place, so they can be analysed
// once only. With irot 2 a second layer of the pair arrays is treated too.
MqWtResult mqgetw(int iw, int lpout, int nstate, int irot, int iniact, int iniext, int nmo, int iswtch, MqWeights& w) {
    const bool master = PAR.maswrk != 0;
    // With iniact = 5, iniext = 9 and nmo = 20 there are no = 16 orbitals in the arrays, lasact =
    // 8 and next = 12 externals.
    const int n = nstate, no = nmo - iniact + 1, lasact = iniext - 1, next = nmo - lasact;
    if (lpout < 0 && master) {
        fwrite(iw, "(1X,'*** DEBUG OUTPUT IN SUB.MQGETW ***')");
        mqdebg(iw, {"NSTATE", "  IROT", "INIACT", "INIEXT", "   NMO", "ISWTCH", "     -"},
               {n, irot, iniact, iniext, nmo, iswtch, 0});
    }
    // At most ten picks, fewer when there are fewer external orbitals.
    const int nmax = std::min(10, next);
    MqWtResult res;
    const size_t nn = size_t(n) * n;
    // Each table has six n x n slices: internal, semi-internal, external, total, then external and
    // total of the rotated variant. They start at zero because the sums below add to them. refwt
    // has one column for each variant.
    res.eptab.assign(nn * 6, 0.0), res.ovtab.assign(nn * 6, 0.0), res.refwt.assign(size_t(n) * 2, 0.0);
    res.epart2r.assign(size_t(no) * nn, 0.0), res.ovrlp2r.assign(size_t(no) * nn, 0.0);

    // Everything with no external index into slot 0, one into slot 1 of that external, two into
    // the lower external triangle of the pair array.
    auto fold = [&](std::vector<double>& a0, std::vector<double>& a1, std::vector<double>& a2, int s1, int s2) {
        // z is a reference, so the sums below go straight into slot 0 of this state pair.
        double& z = a0[w.i0(s1, s2)];
        for (int o = iniact; o <= lasact; ++o) z += a1[w.i1(o, s1, s2)];
        for (int o1 = iniact; o1 <= lasact; ++o1)
            for (int o2 = iniact; o2 <= lasact; ++o2) z += a2[w.i2(o2, o1, s1, s2)];
        // A pair with one active and one external index may be stored either way round; both
        // places count towards the external orbital.
        for (int a = iniact; a <= lasact; ++a)
            for (int e = iniext; e <= nmo; ++e) a1[w.i1(e, s1, s2)] += a2[w.i2(e, a, s1, s2)] + a2[w.i2(a, e, s1, s2)];
        // The diagonal is left out (e2 < e1), otherwise it would be doubled.
        for (int h = 1; h <= (irot == 2 ? 2 : 1); ++h)
            for (int e1 = iniext; e1 <= nmo; ++e1)
                for (int e2 = iniext; e2 < e1; ++e2) a2[w.i2(e1, e2, s1, s2, h)] += a2[w.i2(e2, e1, s1, s2, h)];
        // Layer 2 holds the rotation's addition until here and the complete external part
        // afterwards. Layer 1 has to be folded first, or its upper half would not reach layer 2.
        if (irot == 2)
            for (int e1 = iniext; e1 <= nmo; ++e1)
                for (int e2 = iniext; e2 <= e1; ++e2) a2[w.i2(e1, e2, s1, s2, 2)] += a2[w.i2(e1, e2, s1, s2, 1)];
    };
    auto tab = [&](std::vector<double>& t, int s1, int s2, int slice) -> double& {
        return t[w.i0(s1, s2) + nn * size_t(slice - 1)];
    };
    // Slices 1 to 6 of one pair and the shares of each external orbital in the EXTERNAL part.
    auto tables = [&](std::vector<double>& t, std::vector<double>& a0, std::vector<double>& a1, std::vector<double>& a2,
                      std::vector<double>& red, int s1, int s2) {
        // Requires the folded arrays: slot 0 is now the whole internal part, and active entries of
        // a1 and a2 are not looked at again.
        tab(t, s1, s2, 1) = a0[w.i0(s1, s2)];
        for (int e = iniext; e <= nmo; ++e) {
            tab(t, s1, s2, 2) += a1[w.i1(e, s1, s2)];
            for (int e2 = iniext; e2 <= e; ++e2) tab(t, s1, s2, 3) += a2[w.i2(e, e2, s1, s2)];
        }
        if (irot == 2) {
            tab(t, s1, s2, 5) = 0;
            for (int e = iniext; e <= nmo; ++e)
                for (int e2 = iniext; e2 <= e; ++e2) tab(t, s1, s2, 5) += a2[w.i2(e, e2, s1, s2, 2)];
        }
        // The totals are built from the slices above, so they come last. The rotated total shares
        // slices 1 and 2 and replaces only the external slice.
        tab(t, s1, s2, 4) = tab(t, s1, s2, 2) + tab(t, s1, s2, 1) + tab(t, s1, s2, 3);
        if (irot == 2) tab(t, s1, s2, 6) = tab(t, s1, s2, 2) + tab(t, s1, s2, 1) + tab(t, s1, s2, 5);
        // Each pair is split evenly between its two orbitals: 0.04 for (12,10) gives 0.02 to each,
        // while 0.03 for (12,12) gives both halves to orbital 12. The shares therefore add up to
        // slice 3.
        for (int e1 = iniext; e1 <= nmo; ++e1)
            for (int e2 = iniext; e2 <= e1; ++e2) {
                const double h = 0.5 * a2[w.i2(e1, e2, s1, s2)];
                red[w.i1(e1, s1, s2)] += h;
                red[w.i1(e2, s1, s2)] += h;
            }
    };
    auto print_tab = [&](const std::vector<double>& t, int slice, const char* title) {
        if (!master) return;
        fwrite(iw, "(1X,A)", title);
        mqwmag(iw, t.data() + nn * size_t(slice - 1), n, n, n, "SYMM");
    };
    std::vector<int32_t> label;
    std::vector<double> value;
    // Walks the state pairs s2 <= s1 and prints the leading contributions of each. The searches
    // run on all processes and silence themselves off the master. They get pointers to the first
    // active orbital of a state pair, so the orbital index must run fastest in w's arrays.
    auto listing = [&](const char* x0, const char* x1, const char* x2, const char* x2r, const char* x2rot,
                       const std::vector<double>& a0, const std::vector<double>& a1, const std::vector<double>& a2,
                       const std::vector<double>& red) {
        for (int s1 = 1; s1 <= n; ++s1)
            for (int s2 = 1; s2 <= s1; ++s2) {
                if (master) {
                    fwrite(iw, "(1X,'******** (ISTATE,JSTATE)=(',I2,',',I2,')')", s1, s2);
                    fwrite(iw, "(1X,A,1P,D10.3)", x0, a0[w.i0(s1, s2)]);
                    fwrite(iw, "(1X,A)", x1);
                }
                mqmxo1(iw, iniact, iniext, nmo, nmax, label, a1.data() + w.i1(iniact, s1, s2), value);
                if (master) fwrite(iw, "(1X,A)", x2);
                mqmxo2(iw, iniact, iniext, nmo, nmax, label, a2.data() + w.i2(iniact, iniact, s1, s2), value);
                if (master) fwrite(iw, "(1X,A)", x2r);
                mqmxo1(iw, iniact, iniext, nmo, nmax, label, red.data() + w.i1(iniact, s1, s2), value);
                if (irot == 2) {
                    if (master) fwrite(iw, "(1X,A)", x2rot);
                    mqmxo2(iw, iniact, iniext, nmo, nmax, label, a2.data() + w.i2(iniact, iniact, s1, s2, 2), value);
                }
            }
    };

    if (iswtch & 1) {
        // The energy is folded for the full square of state pairs, as (s1,s2) and (s2,s1) are
        // separate entries here.
        for (int s1 = 1; s1 <= n; ++s1)
            for (int s2 = 1; s2 <= n; ++s2) {
                fold(w.epart0, w.epart1, w.epart2, s1, s2);
                tables(res.eptab, w.epart0, w.epart1, w.epart2, res.epart2r, s1, s2);
            }
        if (master) {
            fwrite(iw, "(1X,'###   RESULTS   ###')");
            fwrite(iw, "(1X,'*** ENERGY PARTITIONING ***')");
        }
        print_tab(res.eptab, 1, "INTERNAL");
        print_tab(res.eptab, 2, "SEMI-INTERNAL");
        print_tab(res.eptab, 3, "EXTERNAL");
        print_tab(res.eptab, 4, "TOTAL");
        if (irot == 2) {
            print_tab(res.eptab, 5, "EXTERNAL (IROT)");
            print_tab(res.eptab, 6, "TOTAL (IROT)");
        }
        if (master) fwrite(iw, "(1X,'*** ENERGY PARTITIONING (ANALYSIS) ***')");
        listing("EPART0 =", "EPART1", "EPART2", "REDUCED EPART2", "EPART2 (IROT)", w.epart0, w.epart1, w.epart2,
                res.epart2r);
    }

    if (iswtch & 2) {
        std::fill(res.ovrlp2r.begin(), res.ovrlp2r.end(), 0.0);
        // For the overlap only s2 <= s1 is processed; the upper half of these tables stays zero.
        for (int s1 = 1; s1 <= n; ++s1)
            for (int s2 = 1; s2 <= s1; ++s2) {
                fold(w.ovrlp0, w.ovrlp1, w.ovrlp2, s1, s2);
                // The builders keep minus the overlap.
                w.ovrlp0[w.i0(s1, s2)] = -w.ovrlp0[w.i0(s1, s2)];
                // The sign change covers just the entries that are read later: external singles
                // and the lower external triangle. It has to precede the tables, which feed the
                // weights.
                for (int e = iniext; e <= nmo; ++e) {
                    w.ovrlp1[w.i1(e, s1, s2)] = -w.ovrlp1[w.i1(e, s1, s2)];
                    for (int e2 = iniext; e2 <= e; ++e2)
                        for (int h = 1; h <= (irot == 2 ? 2 : 1); ++h)
                            w.ovrlp2[w.i2(e, e2, s1, s2, h)] = -w.ovrlp2[w.i2(e, e2, s1, s2, h)];
                }
                tables(res.ovtab, w.ovrlp0, w.ovrlp1, w.ovrlp2, res.ovrlp2r, s1, s2);
            }
        // A total overlap of -1 leaves the weight undefined (NaN), reported below.
        std::vector<int> undefined;
        // The weight is 100 / (1 + S), with S the state's total overlap: S = 0.25 gives 80
        // percent. Column 2 takes S from slice 6, the rotated total.
        for (int h = 1; h <= (irot == 2 ? 2 : 1); ++h)
            for (int s = 1; s <= n; ++s) {
                const double d = 1 + tab(res.ovtab, s, s, h == 1 ? 4 : 6);
                // Written as a negated comparison so that a NaN overlap also counts as undefined.
                const bool bad = !(std::fabs(d) > 1.0e-12) || !std::isfinite(100 / d);
                res.refwt[size_t(s - 1) + size_t(n) * (h - 1)] = bad ? std::numeric_limits<double>::quiet_NaN() : 100 / d;
            }
        auto weights = [&](int h, const char* title) {
            if (!master) return;
            fwrite(iw, "(1X,A)", title);
            // Eight states to a row; nine states give a row of eight and a row of one.
            for (int b = 1; b <= n; b += 8) {
                const int e = std::min(b + 7, n);
                std::vector<int32_t> st;
                std::string line = "   ";
                for (int s = b; s <= e; ++s) {
                    st.push_back(s);
                    const double r = res.refwt[size_t(s - 1) + size_t(n) * (h - 1)];
                    // A weight that rounds to 100.0 takes the field's second blank rather than
                    // overflowing F4.1.
                    line += std::isnan(r)   ? std::string("  UNDF  ")
                            : r >= 99.95 ? fformat("(1X,F5.1,' %')", {r})
                                         : fformat("(2X,F4.1,' %')", {r});
                }
                fwrite(iw, "(1X,71('-'))");
                fwrite(iw, "(3X,8(4X,I4))", st);
                fwrite(iw, "(A)", line);
            }
            fwrite(iw, "(1X,71('-'))");
            // The notices follow the whole table so that they do not break up its rows.
            for (int s = 1; s <= n; ++s)
                if (std::isnan(res.refwt[size_t(s - 1) + size_t(n) * (h - 1)])) {
                    fwrite(iw, "(1X,'*** ATTENTION IN SUB.MQGETW ***')");
                    fwrite(iw, "(1X,'THE TOTAL FIRST-ORDER OVERLAP OF STATE',I4,' IS -1: ITS REFERENCE WEIGHT IS UNDEFINED.')",
                           s);
                }
        };
        if (master) {
            fwrite(iw, "(1X,'###   RESULTS   ###')");
            fwrite(iw, "(1X,'*** WAVEFUNCTION OVERLAP ***')");
        }
        print_tab(res.ovtab, 1, "INTERNAL");
        print_tab(res.ovtab, 2, "SEMI-INTERNAL");
        print_tab(res.ovtab, 3, "EXTERNAL");
        print_tab(res.ovtab, 4, "TOTAL");
        weights(1, "REFERENCE WEIGHT");
        if (irot == 2) {
            print_tab(res.ovtab, 5, "EXTERNAL (IROT)");
            print_tab(res.ovtab, 6, "TOTAL (IROT)");
            weights(2, "REFERENCE WEIGHT (IROT)");
        }
        if (master) fwrite(iw, "(1X,'*** WAVEFUNCTION OVERLAP (ANALYSIS) ***')");
        // The listing comes after the sign change, so its values have the same sign as the tables.
        listing("OVRLP0 =", "OVRLP1", "OVRLP2", "REDUCED OVRLP2", "OVRLP2 (IROT)", w.ovrlp0, w.ovrlp1, w.ovrlp2,
                res.ovrlp2r);
    }
    return res;
}

}  // namespace korvid
