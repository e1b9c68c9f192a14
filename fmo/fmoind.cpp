// The fragment index tables: the atoms of each fragment with the cut-bond extra atoms (the slot
// table), the per-atom bond lists, the fragment sizes, and the orders in which monomers, dimers
// and trimers are handed out (largest first).
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/frames.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "fmo/fmo_internal.h"
#include "scf/scf.h"

namespace korvid {

// Atoms are taken in input order in runs of nacut, so with nacut = 3 atoms 1 to 3 go to fragment 1
// and atom 4 to (4 - 1) / 3 + 1 = 2. The last fragment holds whatever remains, and nacut must not
// be 0 because it is the divisor.
void fmoauto(int nacut, int32_t* indat) {
    for (int i = 1; i <= FMOINF.natfmo; ++i) indat[i - 1] = (i - 1) / nacut + 1;
}

// Turns the list form of indat into one fragment number per atom, in the same array, which
// therefore needs room for natfmo entries. Entry 1 is skipped, a positive entry is an atom, a
// negative one ends the range started by the entry before it, and 0 closes a fragment. With five
// atoms and two fragments, {0, 1, -3, 0, 4, 5, 0} becomes {1, 1, 1, 2, 2}.
void fmogind(int len, int32_t* indat) {
    const int nfrag = FMOINF.nfg, natfmo = FMOINF.natfmo;
    const std::vector<int32_t> list(indat, indat + len);
    std::vector<int32_t> out(size_t(natfmo), 0);
    int nfg = 0, nas = 0, incur = 0;
    bool bad = false;
    auto assign = [&](int a) {
        if (a < 1 || a > natfmo) {
            bad = true;
            return;
        }
        // nfg counts the fragments already closed, so the one being filled is nfg + 1.
        out[size_t(a - 1)] = nfg + 1;
        ++nas;
        ++incur;
    };
    // The closing 0 of the last fragment may be the last entry: a list naming every atom singly
    // fills all len entries.
    for (int i = 2; i <= len && !bad; ++i) {
        const int v = list[size_t(i - 1)];
        if (v == 0) {
            ++nfg;
            if (incur == 0 && nfg != nfrag) {
                fmo_say("No atoms in fragment", nfg);
                abrt();
            }
            incur = 0;
            // Entries after the zero that closes the last expected fragment are not read.
            if (nfg == nfrag) break;
        } else if (v > 0) {
            if (i + 1 <= len && list[size_t(i)] < 0) {
                // The range end is consumed together with its start, hence the extra step of i;
                // left in place, it would be taken for an end with no start. A range whose end is
                // below its start assigns nothing.
                for (int a = v; a <= -list[size_t(i)] && !bad; ++a) assign(a);
                ++i;
            } else {
                assign(v);
            }
        } else {
            bad = true;  // a range end with no start
        }
    }
    if (bad || nfg != nfrag || nas != natfmo) {
        fmo_fsay("(1X,'Bad indat: nfg(read,expected)=',2I5,' natfmo=',2I5)", nfg, nfrag, nas, natfmo);
        abrt();
    }
    std::copy(out.begin(), out.end(), indat);
}

// Lays out the slots fragment by fragment: first the fragment's own atoms in atom order, then one
// extra slot for each bond whose lbaa atom it holds. With indat {1, 1, 2} and one bond from atom 2
// to atom 3, fragment 1 takes slots 1 and 2, and fragment 2 takes slot 3 for atom 3 and slot 4 for
// the copy of atom 2. latfrg is then {1, 3}, lexfrg {3, 4}, nowfrg {2, 1} and natfrg {2, 2}.
void makefg(const int32_t* indat, const int32_t* lbda, const int32_t* lbaa, const double* zanfmo, const double* cfmo,
            int32_t* ifsfmo, int32_t* iatslt, int32_t* latfrg, int32_t* lexfrg, int32_t* natfrg, int32_t* nowfrg,
            int32_t* ianslt, double* zanslt, double* cslt) {
    const int nfrag = FMOINF.nfg, natfmo = FMOINF.natfmo, nb = FMOINF.nbdfmo;
    timit(0);
    fmo_say("Initialising fragments");
    for (int i = 1; i <= natfmo; ++i)
        if (indat[i - 1] < 1 || indat[i - 1] > nfrag) {
            fmo_say("Wrong indat:", i, indat[i - 1], nfrag);
            abrt();
        }
    // A bond whose atoms are not atoms of the system would index past every table.
    for (int b = 1; b <= nb; ++b) {
        // lbda holds its atom number negated, so the sign is turned before it is used as an index.
        const int d = -lbda[b - 1], a = lbaa[b - 1];
        if (d < 1 || d > natfmo || a < 1 || a > natfmo) {
            fmo_say("Invalid atoms in $FMOBND bond", b, lbda[b - 1], lbaa[b - 1]);
            abrt();
        }
    }
    // Both maps become the identity: each atom and shell is its own image.
    for (int s = 1; s <= MXATM; ++s) SYMTRY.mapctr[s][1] = s;
    for (int s = 1; s <= MXSH; ++s) SYMSHL.mapshl[s][1] = s;
    int slot = 0;
    auto put = [&](int atom, double charge) {
        ++slot;
        iatslt[slot - 1] = atom;
        zanslt[slot - 1] = charge;
        for (int k = 0; k < 3; ++k) cslt[3 * (slot - 1) + k] = cfmo[3 * (atom - 1) + k];
        // The nuclear number comes from the full charge in zanfmo, not from the charge passed in,
        // so an extra atom with charge 1 still carries the number of its real element.
        ianslt[slot - 1] = int32_t(std::lround(zanfmo[atom - 1]));
    };
    for (int f = 1; f <= nfrag; ++f) {
        latfrg[f - 1] = slot + 1;
        for (int i = 1; i <= natfmo; ++i)
            if (indat[i - 1] == f) {
                put(i, zanfmo[i - 1]);
                // Fragment and position within it share one integer: position 3 of fragment 2 is
                // stored as 2 * 65536 + 3 = 131075. The remainder by 65536 gives the position
                // back, which holds only while a fragment has fewer than 65536 slots.
                ifsfmo[i - 1] = f * 65536 + (slot - latfrg[f - 1] + 1);
            }
        lexfrg[f - 1] = slot + 1;
        nowfrg[f - 1] = slot - latfrg[f - 1] + 1;
        if (nowfrg[f - 1] <= 0) {
            fmo_say("Fragment", f, " has no atoms assigned!");
            abrt();
        }
        // This loop has to follow the one over the fragment's own atoms, since the charge
        // correction below reads the positions stored there.
        for (int b = 1; b <= nb; ++b) {
            const int d = -lbda[b - 1], a = lbaa[b - 1];
            if (indat[a - 1] == f) {
                put(d, 1.0);
                // Extra atoms are indexed by bond, after the natfmo entries of the real atoms.
                ifsfmo[natfmo + b - 1] = f * 65536 + (slot - latfrg[f - 1] + 1);
            }
            if (indat[d - 1] == f) {
                const int own = ifsfmo[d - 1] % 65536;
                // One unit of charge moves from the lbda atom to its extra slot, so the total over
                // all slots stays that of the system: a charge of 6 becomes 5 here and 1 in the
                // other fragment. An atom with two such bonds loses 2. The - 2 turns two 1-based
                // numbers into one 0-based index.
                zanslt[latfrg[f - 1] + own - 2] -= 1.0;
            }
        }
        natfrg[f - 1] = slot - latfrg[f - 1] + 1;
    }
    if (slot != natfmo + nb) {
        fmo_say("Invalid INDAT:", slot, natfmo + nb);
        abrt();
    }
    timit(1);
}

// Fills a table of maxabd entries per atom with the numbers of the bonds that touch it, at either
// end; 0 marks an unused entry.
void setindbd(const int32_t* lbda, const int32_t* lbaa, int32_t* ibdat) {
    const int maxabd = FMODIM.maxabd, natfmo = FMOINF.natfmo;
    std::fill(ibdat, ibdat + int64_t(maxabd) * natfmo, 0);
    auto next = [&](int atom) {
        int c = 0;
        for (int k = 1; k <= maxabd; ++k)
            if (ibdat[(k - 1) + maxabd * (atom - 1)] != 0) c = k;
        return c + 1;
    };
    for (int b = 1; b <= FMOINF.nbdfmo; ++b) {
        const int a = -lbda[b - 1], c = lbaa[b - 1];
        const int ca = next(a), cc = next(c);
        // A full list makes next return maxabd + 1, so this test must precede the writes, which
        // would otherwise run into the next atom's entries.
        if (ca > maxabd || cc > maxabd) {
            fmo_say("too many abds", ca, cc, maxabd);
            abrt();
        }
        ibdat[(ca - 1) + maxabd * (a - 1)] = b;
        ibdat[(cc - 1) + maxabd * (c - 1)] = b;
    }
}

// Heap sort that leaves the keys alone and returns their 1-based numbers, largest key first: keys
// {3, 9, 5} give idx {2, 3, 1}. Equal keys may come out in any order.
void indsort(int n, const double* key, int32_t* idx) {
    for (int i = 0; i < n; ++i) idx[i] = i + 1;
    if (n < 2) return;
    auto k = [&](int pos) { return key[idx[pos] - 1]; };
    // A heap whose parents are never larger than their children; the root goes to the end.
    auto sift = [&](int start, int end) {
        int root = start;
        for (;;) {
            int child = 2 * root + 1;
            if (child > end) break;
            if (child + 1 <= end && k(child) > k(child + 1)) ++child;
            if (k(root) > k(child)) {
                std::swap(idx[root], idx[child]);
                root = child;
            } else {
                break;
            }
        }
    };
    // Starts at the last position that has a child and works back to the root, so both subtrees
    // are already heaps when a node is sifted.
    for (int s = (n - 2) / 2; s >= 0; --s) sift(s, n - 1);
    // The root is the smallest key left; moving it to the end of the shrinking heap is what makes
    // the final order descending.
    for (int end = n - 1; end > 0; --end) {
        std::swap(idx[0], idx[end]);
        sift(0, end - 1);
    }
}

// Builds every fragment to learn its size, sorts the work by those sizes, then turns lenfrg into
// storage lengths and corrects the system totals for the cut bonds. lenfrg changes meaning on the
// way: basis size first, words later.
void fillind(int ndim, int ntri, int order, int32_t* lenfrg, int32_t* iordim, int32_t* iortri, FillindOut& out,
             int loadsw, int iexcit1, int prt) {
    const int nfrag = FMOINF.nfg, nl = FMOINF.nlayer, natfmo = FMOINF.natfmo, nb = FMOINF.nbdfmo;
    const int32_t* layer = fmo_i(FMO_LAYER);
    const Word8* scffrg = fmo_w(FMO_SCFFRG);
    int32_t* naofrg = fmo_i(FMO_NAOFRG);
    FMODIM.maxbff = FMODIM.maxatf = 0;
    out = FillindOut{};
    std::fill(lenfrg, lenfrg + nfrag, 0);
    int32_t* ibdfrg = nb != 0 ? fmo_i(FMO_IBDFRG) : nullptr;
    if (nb != 0) std::fill(ibdfrg, ibdfrg + int64_t(FMODIM.maxabd) * natfmo, 0);
    if (FMOOPT.modprp & 8) fmo_sparse_boxes_begin(nfrag);

    for (int l = 1; l <= nl; ++l)
        for (int i = 1; i <= nfrag; ++i) {
            // A fragment is built in each layer from 1 up to its own, so the maxima cover all of
            // these, while the system totals further down count it once, in its own layer.
            if (layer[i - 1] < l) continue;
            makemol(i, 0, 0, l, 1, 0, 0, 0, 0, 0, 0, 0);
            FMODIM.maxbff = std::max(FMODIM.maxbff, INFOA.num);
            FMODIM.maxatf = std::max(FMODIM.maxatf, INFOA.nat);
            lenfrg[i - 1] = std::max(lenfrg[i - 1], INFOA.num);
            if (l == 1) naofrg[i - 1] = INFOA.num;
            if (l == 1 && (FMOOPT.modprp & 8)) fmo_sparse_box(i, FMOKEY.vdwrad.data(), FMOKEY.grdpad);
            if (layer[i - 1] == l) {
                out.naosys += INFOA.num;
                out.netot += INFOA.ne;
                if (i == iexcit1) {
                    out.nocc_ex = INFOA.na;
                    out.nvir_ex = INFOA.nqmt - INFOA.na;
                }
            }
        }
    const int m = FMODIM.maxbff;
    const int32_t* loadbf = FMOKEY.loadbf.data();
    const int32_t* loadgr = FMOKEY.loadgr.data();
    auto is_mc = [&](int f) { return scffrg[f - 1] == "MCSCF"; };
    if (order != 0) {
        if (ndim > 0) {
            std::vector<double> w;
            for (int i = 2; i <= nfrag; ++i)
                for (int j = 1; j < i; ++j) {
                    // Pairs are numbered by this loop order, (2,1), (3,1), (3,2), so pair (i,j) is
                    // number (i - 1)(i - 2) / 2 + j. Those are the numbers iordim receives, and it
                    // needs room for every pair.
                    double x = naofrg[i - 1] + naofrg[j - 1];
                    // The added multiples of m form classes, because two fragments together have
                    // at most 2m functions. With m = 100 a plain pair weighs up to 200, an MCSCF
                    // pair up to 400, and a pair past the loadbf limit more than 400, so it comes
                    // first.
                    if (is_mc(i) || is_mc(j)) x += 2 * m;
                    if (loadsw && loadbf[1] != 0 && loadgr[1] != 0 && naofrg[i - 1] + naofrg[j - 1] >= loadbf[1]) {
                        x += 4 * m;
                        ++out.nheavyd;
                    }
                    w.push_back(x);
                }
            indsort(int(w.size()), w.data(), iordim);
        }
        if (ntri > 0) {
            std::vector<double> w;
            for (int i = 3; i <= nfrag; ++i)
                for (int j = 2; j < i; ++j)
                    for (int k = 1; k < j; ++k) w.push_back(naofrg[i - 1] + naofrg[j - 1] + naofrg[k - 1]);
            indsort(int(w.size()), w.data(), iortri);
        }
        std::vector<double> w(static_cast<size_t>(nfrag));
        for (int i = 1; i <= nfrag; ++i) {
            double x = naofrg[i - 1];
            // The same classes as for pairs, with half the steps because one fragment has at most
            // m functions.
            if (is_mc(i) || i == iexcit1) x += m;
            if (loadsw && loadbf[0] != 0 && loadgr[0] != 0 && naofrg[i - 1] >= loadbf[0]) {
                x += 2 * m;
                ++out.nheavym;
            }
            w[size_t(i - 1)] = x;
        }
        indsort(nfrag, w.data(), fmo_i(FMO_IORMON));
        if (prt && PAR.maswrk) {
            lwrite(6, "loadm", std::span<const int32_t>(fmo_i(FMO_IORMON), size_t(nfrag)));
            if (ndim > 0) lwrite(6, "loadd", std::span<const int32_t>(iordim, size_t(ndim)));
            if (ntri > 0) lwrite(6, "loadt", std::span<const int32_t>(iortri, size_t(ntri)));
            // Has to be written before the loop below replaces the basis sizes by word counts.
            lwrite(6, "maxl30", std::span<const int32_t>(lenfrg, size_t(nfrag)));
        }
    }

    for (int i = 1; i <= nfrag; ++i) {
        const int64_t n = lenfrg[i - 1];
        // For n = 10 this is 55 words for a triangle or 100 for a square; an MCSCF fragment takes
        // both, 155, and bit 2 of modorb adds 10 more.
        int64_t words = (FMOOPT.modorb & 1) ? n * n : n * (n + 1) / 2;
        if (is_mc(i)) words = n * (n + 1) / 2 + n * n;
        if (FMOOPT.modorb & 2) words += n;
        lenfrg[i - 1] = int32_t(words);
        out.ichtot += fmo_i(FMO_ICHARG)[i - 1];
        if (is_mc(i)) out.mcscf = 1;
    }

    int sum1 = 0, sum2 = 0;
    const int32_t* lbda = fmo_i(FMO_LBDA);
    const int32_t* lbaa = fmo_i(FMO_LBAA);
    const int32_t* lbdtyp = fmo_i(FMO_LBDTYP);
    const int32_t* naotyp = fmo_i(FMO_NAOTYP);
    const int32_t* indat = fmo_i(FMO_INDAT);
    const int maxabd = FMODIM.maxabd;
    for (int b = 1; b <= nb; ++b) {
        const int d = -lbda[b - 1], a = lbaa[b - 1];
        // A bond between fragments of different layers is counted with the basis of the lower
        // layer.
        const int l = std::min(layer[indat[d - 1] - 1], layer[indat[a - 1] - 1]);
        const int t = lbdtyp[(b - 1) + int64_t(FMODIM.maxbnd) * (l - 1)];
        const int nao = naotyp[t - 1];
        sum1 += nao;
        sum2 += nao - nsphel(d, l);
        int c = 0;
        for (int k = 1; k <= maxabd; ++k)
            if (ibdfrg[(k - 1) + maxabd * (d - 1)] != 0) c = k;
        if (c + 1 > maxabd) {
            fmo_say("Increase maxabd", maxabd);
            abrt();
        }
        // c is the number of entries used, and so the 0-based index of the next one. What is
        // stored is the fragment across the bond, not the bond number.
        ibdfrg[c + maxabd * (d - 1)] = indat[a - 1];
    }
    // nmosys needs the uncorrected naosys, so it is computed before sum1 is taken off.
    out.nmosys = out.naosys - sum2;
    out.naosys -= sum1;
}

// Reorders the columns of v, and e if ieval is set, so that up to three mapped blocks come first
// or in the order the flags choose, with the other orbitals following in their old order. With n =
// 4, n1 = n2 = 1, n3 = 0, f1 = 0, f2 = 1, orbital 2 in map1 and orbital 3 in map2, the new order
// is 2, 3, 1, 4.
void fmoord(double* v, double* e, int f1, int f2, int f3, const int32_t* map1, const int32_t* map2,
            const int32_t* map3, int ieval, int n, int n1, int n2, int n3, int ldv) {
    std::vector<int32_t> iord(size_t(n) + 1, 0), ifree(size_t(n) + 1);
    for (int i = 1; i <= n; ++i) ifree[size_t(i)] = i;
    auto place = [&](const int32_t* map, int nk, int off, bool check) {
        for (int i = 1; i <= n; ++i) {
            const int m = map[i - 1];
            // Orbitals whose map entry lies outside 1 to nk do not belong to this block and stay
            // free.
            if (m < 1 || m > nk) continue;
            const int pos = off + m;
            if (check && iord[size_t(pos)] != 0) {
                fmo_say("Overlapping orbital indices", i, iord[size_t(pos)]);
                abrt();
            }
            iord[size_t(pos)] = i;
            ifree[size_t(i)] = 0;
        }
    };
    place(map1, n1, f1 ? n3 + n2 : 0, false);
    place(map2, n2, f2 ? n3 + n1 : 0, true);
    if (n3 != 0) place(map3, n3, f3 ? n2 + n1 : 0, true);
    int next = 1, last = 0;
    for (int pos = 1; pos <= n; ++pos) {
        if (iord[size_t(pos)] != 0) continue;
        while (next < n && ifree[size_t(next)] == 0) ++next;
        // Orbital n is the last that can be taken, and only into the last position.
        if (next == n && pos != n) abrt();
        iord[size_t(pos)] = next;
        ifree[size_t(next)] = 0;
        last = next;
    }
    // The filling must end by putting orbital n into the last position; if a map has claimed it,
    // the run stops.
    if (last != n) {
        fmo_say("Collapsed reordering", n1, n2, last);
        abrt();
    }
    // The columns are gathered in a work array first, because writing them straight into v would
    // overwrite columns still to be read.
    std::vector<double> w(size_t(ldv) * size_t(n));
    for (int c = 1; c <= n; ++c)
        std::copy(v + int64_t(ldv) * (iord[size_t(c)] - 1), v + int64_t(ldv) * (iord[size_t(c)] - 1) + ldv,
                  w.begin() + int64_t(ldv) * (c - 1));
    std::copy(w.begin(), w.end(), v);
    if (ieval) {
        std::vector<double> we(static_cast<size_t>(n));
        for (int c = 1; c <= n; ++c) we[size_t(c - 1)] = e[iord[size_t(c)] - 1];
        std::copy(we.begin(), we.end(), e);
    }
}

}  // namespace korvid
