// CI vector print over the walks of a distinct row table, and the pieces of the CI state
// symmetry that do not need the CI code: packing of irreps, the Abelian weights of a state and
// the determinant expansion of a CSF.
#include "core/civec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "core/files.h"
#include "core/format.h"
#include "core/daf.h"
#include "core/pool.h"
#include "core/rafile.h"
#include "core/records/contrl.h"
#include "core/records/gugwfn.h"
#include "core/records/symmetry.h"
#include "core/records/trnmom.h"
#include "core/run.h"
#include "core/serep.h"
#include "core/records/molecule.h"
#include "core/frames.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }

// A group is Abelian when every irrep has dimension one.
bool abelian_group() {
    for (int p = 1; p <= SYMBLK.nirred && p <= MXIRP; ++p)
        if (SYMREP.tdim[size_t(p)] > 1 || SYMREP.dim[size_t(p)] > 1) return false;
    return true;
}

}  // namespace

std::vector<std::vector<int>> drt_walks(const int32_t* iarc, int nrows, int maxwalk) {
    std::vector<std::vector<int>> walks;
    auto arc = [&](int row, int step) { return iarc[size_t(step) * nrows + (row - 1)]; };
    auto tail = [&](int row) { return arc(row, 0) == 0 && arc(row, 1) == 0 && arc(row, 2) == 0 && arc(row, 3) == 0; };
    // Explicit stack: the row reached at each level and the next step to try there.
    std::vector<int> rows = {1}, next = {0}, steps;
    while (!rows.empty() && int(walks.size()) < maxwalk) {
        const int row = rows.back();
        if (tail(row) && rows.size() > 1) {
            walks.push_back(steps);
            rows.pop_back();
            next.pop_back();
            steps.pop_back();
            continue;
        }
        int& s = next.back();
        while (s <= 3 && (arc(row, s) <= 0 || arc(row, s) > nrows)) ++s;
        if (s > 3) {
            rows.pop_back();
            next.pop_back();
            if (!steps.empty()) steps.pop_back();
            continue;
        }
        const int to = arc(row, s);
        steps.push_back(s);
        ++s;
        rows.push_back(to);
        next.push_back(0);
        // A table that loops back on itself has no finite walks.
        if (int(rows.size()) > nrows + 1) break;
    }
    return walks;
}

void prcivc(int irowt, int nstate, int ncsf, const double* energy, const double* ci, double tol, int32_t* iwalk,
            int32_t* istep, int32_t* iocc, int32_t* iarc, int /*ignored*/, int narc, int nrows) {
    (void)iwalk;
    (void)istep;
    (void)iocc;
    const bool transition = RUNOPT.runtyp == "TRANSITN" && SOGUG.iunit > 0;
    const bool nonabelian = !abelian_group();
    const double symtol = RUNOPT.runtyp == "TRANSITN" ? TRNMOM.symtol : 1.0e-4;
    bool analyse = nonabelian && WFNOPT.cityp == "GUGA" && ORBSET.noirr <= 0;
    // The row-table file holds the CSF number of every walk (record 13) and then the arc table
    // (record 14); a walk's lexical place is its order in a walk from the head, steps 0 to 3.
    std::vector<int32_t> index(size_t(ncsf) + 1, 0);
    bool ok = true;
    if (unit_does_io(irowt)) {
        seqrew(irowt);
        for (int r = 0; r < 12; ++r) seqadv(irowt);
        ok = sqread_parts(irowt, {{index.data() + 1, int64_t(4) * ncsf}}) &&
             sqread_parts(irowt, {{iarc, int64_t(4) * narc}});
        seqrew(irowt);
    }
    if (master() && !ok) {
        fwrite(6, "(1X,'ERROR READING FILE',I4,' ON NODE',I5,' LENGTH=',I10)", irowt, PAR.me, narc);
        abrt();
    }
    // A transition run keeps the symmetry word of every state in SOCCDAT for its operator phase.
    std::vector<int32_t> words(size_t(std::max(nstate, 1)), 0);
    std::vector<std::vector<int>> walks;
    std::vector<int> walk_of(size_t(ncsf) + 1, -1);
    if (master()) {
        walks = drt_walks(iarc, nrows, ncsf);
        for (int l = 1; l <= int(walks.size()); ++l)
            if (index[size_t(l)] >= 1 && index[size_t(l)] <= ncsf) walk_of[size_t(index[size_t(l)])] = l - 1;
    }
    static const int kOcc[4] = {0, 1, 1, 2};
    const int ncore = ORBSET.ncore;
    // The orbitals after the core, in MO order (their levels give the coupling order).
    const int l1 = ncore + 1, l2 = ORBSET.nmo, nact = std::max(l2 - l1 + 1, 0);
    const int num = INFOA.num, nt = SYMTRY.nt;
    int64_t need = 0;
    if (nonabelian) {
        // The most open shells of any CSF, and the memory the analysis takes.
        int32_t mxspin = 0;
        if (master())
            for (const auto& wk : walks) {
                int n = 0;
                for (int st : wk) n += kOcc[st] == 1;
                mxspin = std::max(mxspin, n);
            }
        if (PAR.nproc > 1) pxj_bcast(2309, 'I', &mxspin, 1, PAR.master);
        if (mxspin >= 64 / 2) {
            if (master()) lwrite(6, "MXSPIN", mxspin, ".GE.", 64 / 2);
            abrt();
        }
        need = int64_t(num) * num + int64_t(num) * (num + 1) / 2 + int64_t(nact) * nt * (num + nact) +
               int64_t(4) * ncsf;
        if (analyse && need > gotfm()) {
            if (master()) fwrite(6, "(1X,'SYMMETRY NEEDS MORE MEMORY GOT',I12,' GOT',I12)", need, gotfm());
            analyse = false;
        }
    }
    // The orbital sets of the analysis, numbered by coupling order: position p holds the p-th
    // lowest level after the core.
    OrbitalSets sets;
    std::vector<int> level_pos(size_t(MXORB_DRT) + 2, 0);
    std::vector<double> chr;
    std::vector<std::string> irlab;
    std::vector<int> irdim(size_t(SYMBLK.nirred) + 1, 0);
    if (analyse) {
        getfm(need);
        if (master())
            fwrite(6,
                   "(/,1X,49(1H-),/,1X,'NON-ABELIAN CI WAVEFUNCTION STATE SYMMETRY DRIVER',/,1X,'MEMORY USED IS',I9,"
                   "' WORDS',/,1X,49(1H-))",
                   need);
        std::vector<double> v(size_t(num) * num), s(size_t(num) * (num + 1) / 2);
        daread(IOFILE.idaf, IOFILE.dir(), v.data(), int64_t(num) * num, 15, 0);
        daread(IOFILE.idaf, IOFILE.dir(), s.data(), int64_t(num) * (num + 1) / 2, 12, 0);
        if (PAR.nproc > 1) {
            pxj_bcast(2310, 'F', v.data(), int64_t(v.size()), PAR.master);
            pxj_bcast(2311, 'F', s.data(), int64_t(s.size()), PAR.master);
        }
        int ifail = 1;
        OrbitalSets by_mo;
        serep(l1, l2, v.data(), num, s.data(), 1.0e-4, false, ifail, by_mo);
        std::vector<std::pair<int, int>> lev;  // (level, active orbital)
        for (int m = l1; m <= l2; ++m) lev.emplace_back(ORBSET.levlmo[size_t(m)], m - l1 + 1);
        std::sort(lev.begin(), lev.end());
        sets.dim = by_mo.dim;
        sets.rep = by_mo.rep;
        sets.set.assign(size_t(nact) + 1, 0);
        sets.row.assign(size_t(nact) + 1, 0);
        for (int p = 1; p <= nact; ++p) {
            const auto [l, a] = lev[size_t(p - 1)];
            if (l >= 1 && l <= MXORB_DRT) level_pos[size_t(l)] = p;
            sets.set[size_t(p)] = by_mo.set[size_t(a)];
            sets.row[size_t(p)] = by_mo.row[size_t(a)];
        }
        chr = group_characters();
        for (int g = 1; g <= SYMBLK.nirred; ++g) {
            irlab.emplace_back(SYMREP.label[size_t(g)].sv());
            irdim[size_t(g)] = SYMREP.dim[size_t(g)];
        }
    }
    // CSFs the analysis expands: every one (switch 0), those above SYMTOL/h in some state (-1),
    // or those with any weight in some state (below -1).
    std::vector<char> expand(size_t(ncsf) + 1, 0);
    if (analyse && master())
        for (int k = 1; k <= ncsf; ++k) {
            bool take = ORBSET.noirr == 0;
            for (int st = 0; st < nstate && !take; ++st) {
                const double c = std::fabs(ci[size_t(st) * ncsf + (k - 1)]);
                take = ORBSET.noirr == -1 ? c > symtol / nt : c > 0.0;
            }
            expand[size_t(k)] = take;
        }
    // Abelian groups: each CSF's irrep, the product of the irreps of its singly occupied MOs.
    const bool project = transition && !nonabelian;
    std::vector<int32_t> csfsym;
    std::vector<std::string> labels;
    if (project && master()) {
        std::vector<int> mo_of(size_t(ORBSET.nmo) + 2, 0);
        for (int m = 1; m <= ORBSET.nmo; ++m) {
            const int lev = ORBSET.levlmo[size_t(m)];
            if (lev >= 1 && lev <= ORBSET.nmo) mo_of[size_t(lev)] = m;
        }
        csfsym.assign(size_t(ncsf), 0);
        for (int k = 1; k <= ncsf; ++k) {
            if (walk_of[size_t(k)] < 0) continue;
            const std::vector<int>& wk = walks[size_t(walk_of[size_t(k)])];
            const int norbs = int(wk.size());
            int irr = 1;
            for (int lev = 1; lev <= norbs && irr > 0; ++lev) {
                if (kOcc[wk[size_t(norbs - lev)]] != 1) continue;
                const int m = lev < int(mo_of.size()) ? mo_of[size_t(lev)] : 0;
                const int g = m > 0 && m <= 8192 ? SOSYM.irpmo[size_t(m)] : 0;
                irr = g >= 1 && g <= MXIRP ? SYMMUL.mt[size_t(irr)][size_t(g)][1][1] : 0;
            }
            csfsym[size_t(k - 1)] = irr;
        }
        for (int g = 1; g <= SYMBLK.nirred; ++g) labels.emplace_back(SYMREP.label[size_t(g)].sv());
    }
    for (int st = 0; st < nstate; ++st) {
        if (master()) {
            fwrite(6,
                   "(/,1X,'STATE #',I5,'  ENERGY =',F18.9,/,/,6X,'CSF',6X,'COEF',4X,'OCCUPANCY (IGNORING CORE)',/,6X,"
                   "'---',6X,'----',4X,'--------- --------- -----')",
                   st + 1, energy[st]);
            for (int k = 1; k <= ncsf; ++k) {
                const double c = ci[size_t(st) * ncsf + (k - 1)];
                if (std::fabs(c) < tol || walk_of[size_t(k)] < 0) continue;
                const std::vector<int>& wk = walks[size_t(walk_of[size_t(k)])];
                const int norbs = int(wk.size());
                // Occupancies of the MOs after the core, through the level of each MO; the step of
                // level L is the walk's entry norbs - L.
                std::vector<int32_t> occ;
                for (int m = ncore + 1; m <= ORBSET.nmo; ++m) {
                    const int lev = ORBSET.levlmo[size_t(m)];
                    if (lev >= 1 && lev <= norbs) occ.push_back(kOcc[wk[size_t(norbs - lev)]]);
                }
                fwrite(6, "(1X,I8,F12.6,2X,50I1,(/,23X,50I1))", k, c, occ);
            }
            if (project)
                words[size_t(st)] = abelian_state_symmetry(ncsf, ci + size_t(st) * ncsf, csfsym.data(), SYMBLK.nirred,
                                                           symtol, labels);
        }
        if (!analyse) continue;
        // The state in determinants of the orbitals after the core, built by the master and
        // shared: count, electrons, orbital lists, coefficients.
        std::vector<std::vector<int>> dets;
        std::vector<double> dc;
        int32_t shape[2] = {0, 0};
        if (master()) {
            std::vector<int> steps(size_t(nact), 0);
            std::map<std::vector<int>, int> where;
            std::vector<std::vector<int>> one;
            std::vector<double> onec;
            for (int k = 1; k <= ncsf; ++k) {
                const double c = ci[size_t(st) * ncsf + (k - 1)];
                if (!expand[size_t(k)] || walk_of[size_t(k)] < 0 || c == 0.0) continue;
                const std::vector<int>& wk = walks[size_t(walk_of[size_t(k)])];
                const int norbs = int(wk.size());
                std::fill(steps.begin(), steps.end(), 0);
                for (int lev = 1; lev <= norbs && lev <= MXORB_DRT; ++lev)
                    if (level_pos[size_t(lev)] > 0) steps[size_t(level_pos[size_t(lev)] - 1)] = wk[size_t(norbs - lev)];
                // One CSF at a time, merged through an index of the determinants seen.
                one.clear();
                onec.clear();
                csftodet(nact, steps.data(), c, 31, one, onec);
                for (size_t d = 0; d < one.size(); ++d) {
                    auto [it, fresh] = where.try_emplace(one[d], int(dets.size()));
                    if (fresh) {
                        dets.push_back(one[d]);
                        dc.push_back(onec[d]);
                    } else {
                        dc[size_t(it->second)] += onec[d];
                    }
                }
            }
            shape[0] = int32_t(dets.size());
            shape[1] = dets.empty() ? 0 : int32_t(dets[0].size());
        }
        if (PAR.nproc > 1) {
            pxj_bcast(2312, 'I', shape, 2, PAR.master);
            std::vector<int32_t> flat(size_t(shape[0]) * shape[1] + 1, 0);
            if (master())
                for (int i = 0; i < shape[0]; ++i)
                    for (int e = 0; e < shape[1]; ++e) flat[size_t(i) * shape[1] + e] = dets[size_t(i)][size_t(e)];
            dc.resize(size_t(shape[0]) + 1);
            pxj_bcast(2313, 'I', flat.data(), int64_t(flat.size()), PAR.master);
            pxj_bcast(2314, 'F', dc.data(), int64_t(dc.size()), PAR.master);
            dc.resize(size_t(shape[0]));
            if (!master()) {
                dets.assign(size_t(shape[0]), std::vector<int>(size_t(shape[1])));
                for (int i = 0; i < shape[0]; ++i)
                    for (int e = 0; e < shape[1]; ++e) dets[size_t(i)][size_t(e)] = flat[size_t(i) * shape[1] + e];
            }
        }
        words[size_t(st)] = irrstate(dets, dc, sets, nact, nt, SYMBLK.nirred, irdim.data(), chr.data(), irlab, symtol,
                                     ORBSET.noirr);
    }
    if (analyse) retfm(need);
    if (!transition || nstate <= 0 || RUNOPT.exetyp == "CHECK") return;
    // Record 6 of the block; every process keeps its own file, with the master's words.
    if (PAR.nproc > 1) pxj_bcast(2308, 'I', words.data(), nstate, PAR.master);
    const int64_t len = (int64_t(nstate) + 1) / 2;
    std::vector<double> buf(size_t(len), 0.0);
    std::memcpy(buf.data(), words.data(), sizeof(int32_t) * size_t(nstate));
    rawrit(SOGUG.iunit, SOGUG.index.data(), buf.data(), len, SOGUG.nrecpb * (TRNMOM.icurci - 1) + 6, 0);
}

int32_t pack_state_symmetry(const std::vector<int>& irreps) {
    if (irreps.size() > 8) {
        if (master()) lwrite(6, "SO MANY AN IRREP DO NOT FIT INTO ONE WORD!");
        return 0;
    }
    int32_t w = 0;
    for (int g : irreps) w = 16 * w + g;
    return w;
}

int32_t abelian_state_symmetry(int ncsf, const double* coef, const int32_t* csfsym, int nirrep, double symtol,
                               const std::vector<std::string>& labels) {
    std::vector<double> sum(size_t(nirrep) + 1, 0.0);
    for (int k = 0; k < ncsf; ++k)
        if (csfsym[k] >= 1 && csfsym[k] <= nirrep) sum[csfsym[k]] += coef[k] * coef[k];
    std::vector<int> found;
    for (int g = 1; g <= nirrep; ++g) {
        if (sum[g] <= symtol) continue;
        std::string lab = g <= int(labels.size()) ? labels[g - 1] : std::string("????");
        lab.resize(4, ' ');
        if (master())
            fwrite(6, "(1X,'THE PROJECTION OF THIS CI STATE ONTO SPACE SYMMETRY ',A4,' WEIGHS',1P,E11.4)", lab, sum[g]);
        found.push_back(g);
    }
    return pack_state_symmetry(found);
}

void csftodet(int nact, const int* steps, double coef, int mxspin, std::vector<std::vector<int>>& dets,
              std::vector<double>& dcoef) {
    std::vector<int> open, kind;  // open-shell orbitals and their step (1 up-coupled, 2 down-coupled)
    for (int i = 0; i < nact; ++i)
        if (steps[i] == 1 || steps[i] == 2) {
            open.push_back(i + 1);
            kind.push_back(steps[i]);
        }
    const int nopen = int(open.size());
    if (nopen >= mxspin) {
        if (master()) lwrite(6, "THE NUMBER OF SLATER DETS WILL NOT FIT INTO 12 BITS");
        abrt();
    }
    // Intermediate spins of the genealogical coupling.
    std::vector<double> s(size_t(nopen) + 1, 0.0);
    for (int k = 0; k < nopen; ++k) s[k + 1] = s[k] + (kind[k] == 1 ? 0.5 : -0.5);
    const double stot = s[nopen];
    // Every spin pattern with M = S; coefficient from the couplings built from the last shell back.
    for (uint64_t mask = 0; mask < (uint64_t(1) << nopen); ++mask) {
        int nbeta = 0;
        for (int k = 0; k < nopen; ++k) nbeta += (mask >> k) & 1;
        if (std::fabs((nopen - 2 * nbeta) * 0.5 - stot) > 1e-9) continue;
        double c = 1.0, m = 0.0;
        bool ok = true;
        for (int k = 0; k < nopen && ok; ++k) {
            const bool beta = (mask >> k) & 1;
            m += beta ? -0.5 : 0.5;
            const double sk = s[k + 1];
            if (std::fabs(m) > sk + 1e-9) {
                ok = false;
                break;
            }
            double f;
            if (kind[k] == 1)
                f = beta ? std::sqrt((sk - m) / (2 * sk)) : std::sqrt((sk + m) / (2 * sk));
            else
                f = beta ? std::sqrt((sk + m + 1) / (2 * sk + 2)) : -std::sqrt((sk - m + 1) / (2 * sk + 2));
            c *= f;
        }
        if (!ok || c == 0.0) continue;
        // Electrons in orbital order (alpha before beta of a doubly occupied orbital), then the
        // sign of sorting them into alpha orbitals ascending and beta orbitals ascending.
        std::vector<int> created;
        int ko = 0;
        for (int i = 0; i < nact; ++i) {
            const int orb = i + 1;
            if (steps[i] == 3) {
                created.push_back(orb);
                created.push_back(nact + orb);
            } else if (steps[i] == 1 || steps[i] == 2) {
                created.push_back(((mask >> ko) & 1) ? nact + orb : orb);
                ++ko;
            }
        }
        int parity = 0;
        for (size_t a = 0; a < created.size(); ++a)
            for (size_t b = a + 1; b < created.size(); ++b)
                if (created[a] > created[b]) ++parity;
        std::vector<int> det = created;
        std::sort(det.begin(), det.end());
        // The phase of the unitary-group basis: a doubly occupied or up-coupled orbital reached
        // with an odd number of open shells below it changes the sign.
        for (int i = 0, b = 0; i < nact; ++i) {
            if ((steps[i] == 1 || steps[i] == 3) && b % 2) ++parity;
            if (steps[i] == 1) ++b;
            if (steps[i] == 2) --b;
        }
        const double value = (parity % 2 ? -c : c) * coef;
        auto it = std::find(dets.begin(), dets.end(), det);
        if (it == dets.end()) {
            dets.push_back(det);
            dcoef.push_back(value);
        } else {
            dcoef[size_t(it - dets.begin())] += value;
        }
    }
}

namespace {

// Spatial orbital and spin (0 alpha, 1 beta) of a spin-orbital number.
int orb_of(int so, int nact) { return so > nact ? so - nact : so; }
int spin_of(int so, int nact) { return so > nact ? 1 : 0; }

double repel(const OrbitalSets& os, int g, int oa, int ob) {
    const int s = os.set[oa], d = os.dim[s];
    return os.rep[s][g - 1][size_t(os.row[ob] - 1) * d + (os.row[oa] - 1)];
}

}  // namespace

int idetdisco(int n, const int* da, const int* db, const OrbitalSets& os, int nact) {
    for (int k = 0; k < n; ++k) {
        if (spin_of(da[k], nact) != spin_of(db[k], nact)) return 0;
        if (os.set[orb_of(da[k], nact)] != os.set[orb_of(db[k], nact)]) return 0;
    }
    return 1;
}

double detff(int n, const OrbitalSets& os, int g, const int* oa, const int* ob) {
    double m[3][3];
    if (n != 2 && n != 3) {
        lwrite(6, "DET FAILED");
        abrt();
    }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) m[i][j] = repel(os, g, oa[i], ob[j]);
    if (n == 2) return m[0][0] * m[1][1] - m[0][1] * m[1][0];
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

int32_t irrstate(const std::vector<std::vector<int>>& dets, const std::vector<double>& c, const OrbitalSets& os,
                 int nact, int nt, int nirr, const int* dim, const double* chr, const std::vector<std::string>& labels,
                 double symtol, int sw) {
    const int nd = int(dets.size());
    // Only determinants holding the same sets in the same order couple: each one's sequence of
    // (set, spin) is its key, and the pairs are taken within a key.
    std::map<std::vector<int>, std::vector<int>> by_key;
    std::vector<const std::vector<int>*> key_of(static_cast<size_t>(nd));
    for (int i = 0; i < nd; ++i) {
        std::vector<int> key;
        for (int so : dets[size_t(i)]) key.push_back(2 * os.set[orb_of(so, nact)] + spin_of(so, nact));
        auto it = by_key.try_emplace(std::move(key)).first;
        it->second.push_back(i);
        key_of[size_t(i)] = &it->first;
    }
    // <D_I| R |D_J>: a product over the blocks of one set and one spin. Gathering a block's
    // electrons from anywhere in the lists permutes both determinants alike, which leaves the
    // element's sign.
    auto blocks_of = [](const std::vector<int>& key) {
        std::vector<std::vector<int>> blocks;
        std::vector<char> done(key.size(), 0);
        for (size_t k = 0; k < key.size(); ++k) {
            if (done[k]) continue;
            blocks.emplace_back();
            for (size_t e = k; e < key.size(); ++e)
                if (!done[e] && key[e] == key[k]) done[e] = 1, blocks.back().push_back(int(e));
        }
        return blocks;
    };
    auto element = [&](const std::vector<std::vector<int>>& blocks, const std::vector<int>& a, const std::vector<int>& b,
                       int g) {
        double v = 1.0;
        for (const std::vector<int>& blk : blocks) {
            const int n = int(blk.size());
            if (n == 1) {
                v *= repel(os, g, orb_of(a[size_t(blk[0])], nact), orb_of(b[size_t(blk[0])], nact));
            } else {
                int oa[3] = {}, ob[3] = {};
                for (int e = 0; e < n && e < 3; ++e)
                    oa[e] = orb_of(a[size_t(blk[size_t(e)])], nact), ob[e] = orb_of(b[size_t(blk[size_t(e)])], nact);
                v *= detff(n, os, g, oa, ob);  // a block of more than 3 stops there
            }
            if (v == 0.0) return 0.0;
        }
        return v;
    };
    const bool debug = RUNOPT.exetyp == "IRRSTATE" || RUNOPT.exetyp == "DEBUG";
    if (debug && master()) {
        lwrite(6, "DECOMPOSED INTO DETERMINANTS:");
        for (int i = 0; i < nd; ++i) fwrite(6, "(I7,F9.5,100I4)", i + 1, c[size_t(i)], dets[size_t(i)]);
    }
    // With the debug option, each determinant's share of every weight: part[i * nirr + ir - 1].
    std::vector<double> part(debug ? size_t(nd) * nirr : 0, 0.0);
    std::map<const std::vector<int>*, std::vector<std::vector<int>>> blocks;
    std::vector<double> weight(size_t(nirr) + 1, 0.0), byop(size_t(nt) + 1);
    for (int i = 0; i < nd; ++i) {
        if (i % PAR.nproc != PAR.me || c[size_t(i)] == 0.0) continue;
        const std::vector<int>& key = *key_of[size_t(i)];
        auto bl = blocks.find(&key);
        if (bl == blocks.end()) bl = blocks.emplace(&key, blocks_of(key)).first;
        std::fill(byop.begin(), byop.end(), 0.0);
        for (int j : by_key[key]) {
            if (c[size_t(j)] == 0.0) continue;
            for (int g = 1; g <= nt; ++g)
                byop[size_t(g)] += c[size_t(j)] * element(bl->second, dets[size_t(i)], dets[size_t(j)], g);
        }
        for (int g = 1; g <= nt; ++g)
            for (int ir = 1; ir <= nirr; ++ir) {
                const double x = c[size_t(i)] * chr[(g - 1) + 48 * (ir - 1)] * byop[size_t(g)];
                weight[size_t(ir)] += x;
                if (debug) part[size_t(i) * nirr + (ir - 1)] += x * dim[ir] / nt;
            }
    }
    if (PAR.nproc > 1) pxj_gsumf(2701, weight.data() + 1, nirr);
    if (debug && PAR.nproc > 1) pxj_gsumf(2702, part.data(), int64_t(part.size()));
    std::vector<int> found;
    double total = 0;
    for (int ir = 1; ir <= nirr; ++ir) {
        const double w = weight[ir] * dim[ir] / nt;
        if (w > symtol) {
            std::string lab = ir <= int(labels.size()) ? labels[ir - 1] : std::string("????");
            lab.resize(4, ' ');
            if (master())
                fwrite(6, "(1X,'THE PROJECTION OF THIS CI STATE ONTO SPACE SYMMETRY ',A4,' WEIGHS',1P,E11.4)", lab, w);
            if (debug && master())
                for (int i = 0; i < nd; ++i) {
                    const double x = part[size_t(i) * nirr + (ir - 1)];
                    if (std::fabs(x) > symtol)
                        fwrite(6, "(1X,'THE PROJECTION ONTO ',A4,' CONTAINS A DETERMINANT',I7,' OF WEIGHT',F12.8)", lab,
                               i + 1, x);
                }
            found.push_back(ir);
            total += w;
        }
        if (sw < 0 && total > 1 - symtol) {
            if (debug && master() && ir < nirr) lwrite(6, "SKIPPING THE REST OF IRRS", total);
            break;
        }
    }
    return pack_state_symmetry(found);
}

}  // namespace korvid
