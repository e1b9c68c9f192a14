// The form-factor Breit-Pauli spin-orbit driver, its SOCCDAT lists and CSFSAVE reader.
#include "spinorbit/sobrtx.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/rafile.h"
#include "core/records/contrl.h"
#include "core/records/gugwfn.h"
#include "core/records/molecule.h"
#include "core/records/trnmom.h"
#include "core/run.h"
#include "spinorbit/brthso.h"
#include "spinorbit/hsores.h"
#include "spinorbit/so1e.h"
#include "spinorbit/so2e.h"
#include "spinorbit/sodafl.h"
#include "spinorbit/soffac.h"
#include "spinorbit/soffpair.h"
#include "spinorbit/symscr.h"
#include "spinorbit/wigeck.h"

namespace korvid {

namespace {

// Outside NORMAL, sobrtx opens this unit once and closes it after all pairs; under NORMAL it is
// closed after each computed component.
constexpr int kDafl30 = 30;

// Words of 8 bytes needed for n 32-bit integers, two to a word and rounded up: n = 5 gives (5 - 1)
// / 2 + 1 = 3. Zero or a negative n still gives 1, so a record is never empty.
int64_t words_of(int64_t n) { return n <= 0 ? 1 : (n - 1) / 2 + 1; }

// The integers are copied as raw bytes into a buffer of doubles, because the record routines count
// in doubles. The zero fill defines the unused half word of an odd count and the single word
// written for an empty list.
void write_ints(int rec, const std::vector<int32_t>& v) {
    std::vector<double> buf(size_t(words_of(int64_t(v.size()))), 0.0);
    std::memcpy(buf.data(), v.data(), v.size() * sizeof(int32_t));
    rawrit(SOGUG.iunit, SOGUG.index.data(), buf.data(), int64_t(buf.size()), rec, 0);
}

// The record does not hold its own count, so n must be the number that write_ints was given. With
// n = 0 one word is still read, matching what was written, and the result is empty.
std::vector<int32_t> read_ints(int rec, int n) {
    std::vector<double> buf(size_t(words_of(n)), 0.0);
    raread(SOGUG.iunit, SOGUG.index.data(), buf.data(), int64_t(buf.size()), rec, 0);
    std::vector<int32_t> v(size_t(std::max(n, 0)));
    std::memcpy(v.data(), buf.data(), v.size() * sizeof(int32_t));
    return v;
}

// The field is padded with leading zeros. An unsigned 32-bit value needs at most 11 octal digits,
// and digits must stay below 32 for the text to fit the buffer.
std::string octal(uint32_t v, int digits) {
    char b[32];
    std::snprintf(b, sizeof b, "%0*o", digits, v);
    return b;
}

// Octal lines of a list: `per` fields of `digits` digits after `gap` blanks.
void print_octal(const int32_t* v, size_t n, int per, int digits, int gap) {
    for (size_t i = 0; i < n; i += size_t(per)) {
        std::string line;
        for (size_t j = i; j < std::min(n, i + size_t(per)); ++j) line += std::string(size_t(gap), ' ') + octal(uint32_t(v[j]), digits);
        fwrite(IOFILE.iw, "(A)", line);
    }
}

// The words of the fixed arrays and of the matrix-element phase (the memory report).
struct Words {
    // The fixed part is held for the whole run; the element part begins where it ends and shares
    // that space with the sort bins.
    int64_t fixed = 0, element = 0;
};

// Only counts words for the memory request and the printed report; nothing is allocated here. The
// terms have to follow the array sizes they stand for, or the request no longer describes the run.
Words layout_words(int nao, int n, int mxst, int numci, int nact, int64_t reclen, int nrec, int mxcsf, int64_t szmax,
                   int lmax, bool savdsk) {
    // Components of a shell by angular momentum. The entries for 0, 2, 3 and 4 equal (l + 1)(l +
    // 2) / 2; the entry for 1 is 4 instead of 3, enough for an s function beside three p
    // functions.
    static const int kNc[5] = {1, 4, 6, 10, 15};
    const int64_t nc = kNc[std::clamp(lmax, 0, 4)];
    // One bin for each ordered orbital pair and one for each ordered quadruple: nact = 4 gives 16
    // + 256 = 272 bins. The fourth power makes nact the main driver of the memory.
    const int64_t npair = int64_t(nact) * nact, nquad = npair * npair, nbin = npair + nquad;
    const int64_t l2 = int64_t(nao) * (nao + 1) / 2, m2 = int64_t(mxst) * mxst;
    Words w;
    // This sum is in 32-bit integers, unlike the other terms, and goes through words_of before it
    // is added to the fixed words.
    int64_t ints = 2 * szmax + reclen * nact / 2 + reclen * nact + 2 * nact + npair + nquad + (savdsk ? nbin : 0);
    w.fixed = l2 + 2 * int64_t(n) * n + n + 2 * int64_t(nao) * nao + reclen + (nrec + 2 + 3) / 2 + 1 +
              words_of(mxcsf) + words_of(nbin) + 2 * m2 * numci * numci + words_of(std::max(5000, mxst)) +
              words_of(ints) + npair + nquad;
    const int64_t rys = 3 * (int64_t(lmax + 1) * (lmax + 1) + int64_t(lmax + 2) * (lmax + 2)) * 13;
    w.element = l2 + int64_t(nao) * nao + int64_t(nao) * nact + 2 * npair * nc * nc + 4 * nact * nc * nc * nc +
                nc * nc * nc * nc + nquad * m2 + npair * m2 + rys + nc * nc * nc * nc;
    return w;
}

}  // namespace

// Packs two bits per orbital, with orbital 1 in the highest pair: step 1 gives 0, step 4 gives 3
// and other steps give 1. For nact = 3, orbs 1 2 3 and steps 4 2 1 the word is 3 * 16 + 1 * 4 + 0
// = 52. A 32-bit word has room for 16 orbitals.
uint32_t so_ff_packed_occupation(int nact, const int32_t* steps, const int32_t* orbs) {
    uint32_t w = 0;
    for (int l = 0; l < nact; ++l) {
        const int o = orbs[l];
        // An orbital number outside 1 .. nact would give a shift outside the word's range, so such
        // a level adds nothing.
        if (o < 1 || o > nact) continue;
        const uint32_t code = steps[l] == 1 ? 0u : steps[l] == 4 ? 3u : 1u;
        w |= code << (2 * (nact - o));
    }
    return w;
}

// Writes three records for a block: its CSF lists for variants 0 and 1 at offsets 1 and 2, and the
// packed occupations at offset 4. Block 1 must come first, because it clears the coefficient table
// that later blocks go on using. Records of different blocks stay apart only if nrecpb is at least
// 4.
void savgso(int block, const std::vector<std::vector<int8_t>>& csfs, const int32_t* orbs, int mult) {
    if (block == 1) SOGUG.coef.clear();
    // Two lengths per block, grown as needed and never shrunk, so the lengths of other blocks
    // survive: block 3 after block 1 takes the array from 2 to 6 entries.
    SOGUG.lens.resize(size_t(2 * std::max<int>(block, int(SOGUG.lens.size() / 2))), 0);
    // The first CSF sets the number of levels, so each of the others must have at least as many
    // steps.
    const int nact = csfs.empty() ? 0 : int(csfs[0].size());
    std::vector<int32_t> steps(static_cast<size_t>(nact));
    std::vector<int32_t> occ;
    occ.reserve(csfs.size());
    for (int variant = 0; variant < 2; ++variant) {
        std::vector<std::vector<SoFfDet>> dets;
        dets.reserve(csfs.size());
        for (const auto& s : csfs) {
            for (int l = 0; l < nact; ++l) steps[size_t(l)] = s[size_t(l)];
            dets.push_back(so_ff_csf_dets(nact, steps.data(), orbs, mult, variant));
            // The occupation does not depend on the variant, so it is collected in the first pass
            // only.
            if (variant == 0) occ.push_back(int32_t(so_ff_packed_occupation(nact, steps.data(), orbs)));
        }
        const std::vector<int32_t> list = so_ff_csf_list(nact, dets, SOGUG.coef);
        // The length is kept in memory because the record carries none; readcsf needs it to know
        // how much to read.
        SOGUG.lens[size_t(2 * (block - 1) + variant)] = int32_t(list.size());
        write_ints(SOGUG.nrecpb * (block - 1) + 1 + variant, list);
    }
    write_ints(SOGUG.nrecpb * (block - 1) + 4, occ);
}

// Returns the list that savgso wrote for this block and variant. The bra flag changes only the
// printed heading. A block beyond the stored lengths makes at() throw before anything is read.
std::vector<int32_t> readcsf(int block, int variant, bool bra, bool debug) {
    const int n = SOGUG.lens.at(size_t(2 * (block - 1) + variant));
    std::vector<int32_t> list = read_ints(SOGUG.nrecpb * (block - 1) + 1 + variant, n);
    if (debug && PAR.maswrk) {
        fwrite(IOFILE.iw, bra ? "(1X,'LIST OF IBUFII (SINGLET CSFS) ',I10)" : "(1X,'LIST OF IBUFJJ (TRIPLET CSFS) ',I10)",
               n);
        for (size_t i = 0; i < list.size(); i += 5) {
            std::string line;
            for (size_t j = i; j < std::min(list.size(), i + 5); ++j) {
                char b[32];
                std::snprintf(b, sizeof b, "%21o", uint32_t(list[j]));
                line += b;
            }
            fwrite(IOFILE.iw, "(A)", line);
        }
    }
    return list;
}

// The caller supplies ncsf, which must equal the number of CSFs savgso was given for the block,
// one word per CSF.
std::vector<int32_t> readocc(int block, int ncsf, bool debug) {
    if (debug && PAR.maswrk) fwrite(IOFILE.iw, "(//41X,'TRIPLET CSF OCCUPATIONS')");
    std::vector<int32_t> occ = read_ints(SOGUG.nrecpb * (block - 1) + 4, ncsf);
    if (debug && PAR.maswrk) print_octal(occ.data(), occ.size(), 6, 13, 2);
    return occ;
}

// The file is sequential with one record per root, so each call rewinds and reads past the earlier
// blocks. With ncsf 10 and 6 and nroot 3 and 2, block 2 is reached after three records of 10
// words. Root k (from 0) lands at dest + k * ld, so ld must be at least the block's CSF count.
void reapci(int u, int ci, const int32_t* ncsf, const int32_t* nroot, double* dest, int ld) {
    seqrew(u);
    std::vector<double> skip;
    for (int b = 1; b < ci; ++b) {
        skip.resize(size_t(std::max(ncsf[b - 1], 1)));
        for (int k = 0; k < nroot[b - 1]; ++k) {
            int64_t len = ncsf[b - 1];
            sqread(u, skip.data(), len);
        }
    }
    for (int k = 0; k < nroot[ci - 1]; ++k) {
        // The length is set again for every read, since sqread hands back through it the number of
        // words it got.
        int64_t len = ncsf[ci - 1];
        sqread(u, dest + size_t(k) * ld, len);
        // A short vector would leave part of the column stale, so the run stops on every process;
        // only the master prints the message.
        if (len < ncsf[ci - 1]) {
            if (PAR.maswrk) fwrite(IOFILE.iw, "(1X,'UNEXPECTED END OF FILE ON UNIT',I4)", u);
            abrt();
        }
    }
}

// Loops over block pairs a <= b and operator components, forms or reads the form factors,
// contracts them with the CI vectors to densities, and adds each matrix element to h through
// propagate. The master then passes h to hsores. The lists written by savgso and the CI vectors on
// CSFSAVE_UNIT must exist beforehand.
void sobrtx(const TranstRun& r, CiBlocks& st, const StateSymmetry& sym, const std::vector<double>& cmoovl) {
    const TranstInput& t = r.in;
    const bool mas = PAR.maswrk != 0;
    const int iw = IOFILE.iw, numci = TRNMOM.numci, mxst = TRNMOM.mxst, nao = INFOA.num;
    const std::string action = t.action.trimmed();
    const bool savdsk = t.savdsk != 0, normal = action == "NORMAL", read = action == "READ";
    const int parmp = t.parmp, nosym = t.nosym;
    const Word8& exetyp = RUNOPT.exetyp;

    // 1-3: the request list, the load balancing, the debug flag.
    so_ff_request_list(action, savdsk, parmp);
    const bool par = PAR.goparr() && PAR.nproc > 1;
    bool physrc = t.physrc != 0;
    const int lb = so_ff_balance(par, t.modpar, PAR.ibtyp, physrc);
    const bool debug = mas && (OUTPUT.nprint == 5 || exetyp == "DEBUG" || exetyp == "BRTHSO");
    const bool report = OUTPUT.nprint == 5 || exetyp == "DEBUG" || exetyp == "CIMAT";

    // 4: the active space.
    const Gugwfn& g = GUGWFN;
    const int ncore = g.nfzc + g.nmcc;
    const int nact = g.ndoc + g.naos + g.nbos + g.nalp + g.nval + g.next;
    SPINFO.ncore = ncore, SPINFO.icomp = 0, SPINFO.nact = nact, SPINFO.nact2 = 2 * nact;
    SPINFO.npair = nact * nact, SPINFO.nquad = nact * nact * nact * nact;
    // The lowest nact bits are set, so nact = 4 gives 15. The shift needs nact below 32.
    SPINFO.mask = nact > 0 ? int32_t((1u << nact) - 1u) : 0;
    const int npair = nact * nact, nquad = npair * npair, nbin = npair + nquad;

    // 5: dimensions.
    int n = 0, mxcsf = 0;
    int64_t szmax = 0;
    for (int b = 0; b < numci; ++b) {
        TRNMOM.icurci = b + 1;
        // The order of the Hamiltonian counts every spin component of every root: two singlets and
        // one triplet give 1 * 2 + 3 * 1 = 5.
        n += st.mult[size_t(b)] * st.iroots[size_t(b)];
        mxcsf = std::max(mxcsf, int(st.ncsf[size_t(b)]));
        for (int v = 0; v < 2; ++v)
            if (size_t(2 * b + v) < SOGUG.lens.size()) szmax = std::max<int64_t>(szmax, SOGUG.lens[size_t(2 * b + v)]);
    }

    // 6: the record length.
    int64_t reclen = so_ff_reclen(nact, par ? PAR.nproc : 1, lb, true);
    if (t.reclen != 0) {
        reclen = t.reclen;
        if (mas) fwrite(iw, "(1X,'OVERWRITING THE DEFAULT RECLEN BY',I7)", reclen);
    }

    // 7: the layout of DAFL30: under SAVE and READ every component of every pair keeps its own
    // count record and bins.
    const std::vector<int> comps = so_ff_components(parmp, false);
    const SoFfLayout lay = so_ff_layout(action, int(comps.size()), numci * (numci + 1) / 2, nbin);
    const int nrec = lay.nrec;

    // 8-10: the memory.
    const int64_t top = valfm(), avail = MACHIN.nfmwrd;
    const Words ww = layout_words(nao, n, mxst, numci, nact, reclen, nrec, mxcsf, szmax, r.lmax, savdsk);
    const int64_t f = top + ww.fixed, e2 = f + ww.element;
    SoFfSortPlan plan = so_ff_sort_plan(reclen, nbin, avail, f, physrc, t.slowff != 0, action);
    // The file layer keeps the physical records it was opened with: buffers of another length are
    // appended by reading and rewriting the whole record.
    if (physrc) plan.slowff = true;
    // The sort bins and the element arrays both start at f and are not needed together, so the
    // request takes the larger end, not the sum. READ does no sorting and has no bins. With top =
    // 100, e1 = 900 and e2 = 700 the request is 900 - 100 - 1 = 799 words.
    const int64_t e1 = read ? 0 : f + plan.nbuf * nbin;
    const int64_t request = std::max<int64_t>(std::max(e1, e2) - top - 1, 0);
    if (mas) {
        if (!read) {
            const int64_t np = par ? PAR.nproc : 1;
            fwrite(iw, "(1X,I12,' WORDS/NODE ARE AVAILABLE')", avail - top);
            fwrite(iw, "(1X,I12,' WORDS/NODE ARE USED BY SOCCC')", request);
            // The minimum allows 2 words per bin, while the most that can be used is a full record
            // of reclen words per bin.
            fwrite(iw, "(1X,I12,' WORDS/NODE ARE ABSOLUTELY REQUIRED')", std::max(f + 2 * int64_t(nbin), e2) - top - 1);
            fwrite(iw, "(1X,I12,' WORDS/NODE CAN BE USED BY SOCCC IF AVAILABLE')",
                   std::max(f + reclen * nbin, e2) - top - 1);
            fwrite(iw, "(1X,'[',I11,' WORDS WILL BE USED BY ALL NODES].')",
                   std::max(f + np * plan.nbuf * nbin, e2) - top - 1);
        } else {
            fwrite(iw, "(1X,I12,' WORDS ARE AVAILABLE')", avail - top);
            fwrite(iw, "(1X,I12,' WORDS ARE ABSOLUTELY REQUIRED')", request);
        }
        socinfo(nosym, t.iprhso);
    }
    // Taken before the check run ends, so that run tests the memory request too. Each return after
    // this point must give back the same amount with retfm.
    getfm(request);

    // 11: the Hamiltonian; a check run ends here.
    std::vector<cplx> h(size_t(n) * size_t(n));
    std::vector<double> diag(size_t(std::max(n, 1)));
    if (exetyp == "CHECK") {
        retfm(request);
        return;
    }

    // 12: the orbitals, the core density, the diagonal.
    std::vector<double> c1(size_t(nao) * nao), c2;
    daread(IOFILE.idaf, IOFILE.dir(), c1.data(), int64_t(nao) * nao, 15, 0);
    // With a single orbital set c2 stays a copy of c1, so the choice by ivex in the pair loop
    // works either way.
    c2 = c1;
    if (TRNMOM.numvec == 2) daread(IOFILE.idaf, IOFILE.dir(), c2.data(), int64_t(nao) * nao, 19, 0);
    std::vector<double> pcore(size_t(nao) * (nao + 1) / 2 + 1, 0.0);
    std::vector<int32_t> offs(size_t(std::max(std::max(5000, mxst), nao)) + 1);
    preinit(nao, c1.data(), ncore, pcore.data(), offs.data(), 1);
    addzero(n, h.data(), diag.data(), st.estate.data(), st.mult.data(), st.iroots.data(), t.rstate);

    // 13: the file phase.
    std::vector<int32_t> ioda(size_t(nrec) + 8, -1);
    const int rec1 = so_ff_record1_length(nrec);
    const double pi = std::acos(-1.0);
    int64_t lphys = plan.lphys;
    if (!normal) {
        raopen2(kDafl30, ioda.data(), 0, nrec, reclen, OUTPUT.nprint);
        lphys = nrasiz(kDafl30);
        // Record 1 holds the index of every record of the file: it is as long as it needs to be.
        const int64_t rec1len = std::max<int64_t>(reclen, words_of(rec1));
        // The index must be read first, because the other records are found through it; checkpar
        // then compares the saved run's parameters in the same array with this run.
        if (read) {
            getdainf(ioda.data(), ioda.data(), rec1, 1, debug);
            checkpar(ioda.data(), nrec, parmp, nact, par ? PAR.nproc : 1, PAR.me, pi);
        } else {
            // Record 1 and the count records up to lay.reserved are laid down before any bin,
            // which fixes their places at the front of the file. They hold provisional contents
            // that are rewritten once the real counts and the final index are known.
            putdainf(ioda.data(), ioda.data(), rec1, 1, rec1len, lphys, debug);
            std::vector<int32_t> zero(size_t(nbin), 0);
            for (int k = 2; k <= lay.reserved; ++k) putdainf(ioda.data(), zero.data(), nbin, k, std::max<int64_t>(reclen, words_of(nbin)), lphys, debug);
        }
    }

    // 14: the statistics.
    setpnrm();
    SoCounts cnt;
    SoFfSkipped skipped;
    double emax = 0;
    const size_t ltab = size_t(mxst) * mxst * numci * numci;
    std::vector<double> full(ltab, 0.0), one(ltab, 0.0);
    std::vector<int32_t> irrep(size_t(mxst) * numci, 0);
    for (size_t s = 0; s < irrep.size(); ++s) irrep[s] = st.stsym[s] < 16 ? int32_t(st.stsym[s]) : 0;
    const SoBasis basis{numci, mxst, st.mult.data(), st.iroots.data(), irrep.data(), sym.stord.data(), st.stsym.data()};
    // The orbital weights of two orbital sets, from the first active orbital on.
    std::vector<double> weight(size_t(std::max(nact, 1)), 1.0);
    if (TRNMOM.numvec == 2)
        for (int k = 0; k < nact; ++k)
            if (size_t(ncore + k) < cmoovl.size()) weight[size_t(k)] = cmoovl[size_t(ncore + k)];

    SoFfPass p;
    p.nact = nact, p.nbuf = plan.nbuf, p.lphys = lphys, p.slowff = plan.slowff, p.lb = lb;
    p.tau = 1e-4 * TRNMOM.symtol, p.report = report, p.action = action, p.ioda = ioda.data();
    p.debug = debug || (mas && exetyp == "CIMAT");
    std::vector<int32_t> ibinp(size_t(nbin), 0), known(size_t(nbin), 0);
    std::vector<double> cbra(size_t(std::max(mxcsf, 1)) * mxst), cket(cbra.size()), g1, g2;
    // Record 1 is the index and kcount is raised before use, so the first component has count
    // record 2. Bins start after the reserved records and move on by nbin per computed component:
    // 7, then 279 for 7 reserved records and 272 bins. READ finds its records by the same
    // counting, so it must skip the same pairs and components as the run that saved them.
    int kcount = 1, base = lay.reserved;
    bool out_of_time = false;

    // 15: the pairs of blocks and their components.
    for (int a = 1; a <= numci && !out_of_time; ++a)
        for (int b = a; b <= numci && !out_of_time; ++b) {
            const size_t ia = size_t(a - 1), ib = size_t(b - 1);
            const double* cb = st.ivex[ia] == 2 ? c2.data() : c1.data();
            const double* ck = st.ivex[ib] == 2 ? c2.data() : c1.data();
            const int ma = st.mult[ia], mb = st.mult[ib], na = st.iroots[ia], nb = st.iroots[ib];
            if (so_ff_skip_pair(a == b, ma, mb, na, nb, nosym, skipped)) continue;
            if (na <= 0 || nb <= 0) continue;
            const std::vector<int32_t> occ = readocc(b, st.ncsf[ib], debug);
            const int s2 = ma - 1, s2p = mb - 1;
            const bool sm = ma == mb;
            const std::vector<int> range = so_ff_components(parmp, ma == 1 && mb == 1);
            for (const int c : range) {
                double cpu = 0;
                tsecnd(cpu);
                // Tested before each component, never inside one. The flag ends both block loops,
                // and the final phase still runs with the elements found so far. A limit of zero
                // or less turns the test off.
                if (RESTAR.timlim > 0 && cpu > RESTAR.timlim) {
                    if (mas) fwrite(iw, "(/1X,'RUNNYNG OUTE OF TYME.'/)");
                    out_of_time = true;
                    break;
                }
                int m2 = 0, m2p = 0;
                so_ff_projections(sm, c, s2, s2p, m2, m2p);
                SPINFO.icomp = c;
                ++kcount;
                const int opm = c, both = c != 0 ? 1 : 0;
                int32_t npzero = 0;
                const bool any = gcisol(st.stsym, mxst, opm, a, b, st.iroots, npzero, 0, sym.lirrep, both) != 0;
                // Elements of a component that is skipped whole are counted here; in a component
                // that is worked on, the forbidden ones are counted one by one in the root loop.
                if (!any && nosym == 0) skipped.symmetry += npzero;
                so_ff_banner(s2, m2, s2p, m2p, any);
                if (!any && nosym == 0) continue;

                // NORMAL closes the file after each component, so its bins start again at 0.
                p.base = normal ? 0 : base;
                p.component = c;
                p.reclen = reclen;
                if (!read) {
                    int vbra = 0, vket = 0;
                    so_ff_variants(sm, c, vbra, vket);
                    const std::vector<int32_t> lbra = readcsf(a, vbra, true, debug), lket = readcsf(b, vket, false, debug);
                    p.ncoef = int(SOGUG.coef.size());
                    // Fills ibinp with the bin counts that gammso needs to find the form factors;
                    // READ takes the same counts from the component's own record instead.
                    soffac(p, lbra, lket, SOGUG.coef.data(), ibinp, known, savdsk, nrec);
                } else {
                    getdainf(ioda.data(), ibinp.data(), nbin, kcount, debug);
                }
                if (mas) fwrite(iw, "(/1X,'CSF INDEX TRANSFORMATIONS OF FORM FACTORS...'/)");
                reapci(CSFSAVE_UNIT, a, st.ncsf.data(), st.iroots.data(), cbra.data(), mxcsf);
                reapci(CSFSAVE_UNIT, b, st.ncsf.data(), st.iroots.data(), cket.data(), mxcsf);
                // Occupations and orbital weights matter only when the two blocks use different
                // orbital sets; null pointers tell gammso to leave them out.
                const bool two_sets = st.ivex[ia] != st.ivex[ib];
                gammso(p, ibinp, cbra.data(), na, cket.data(), nb, mxcsf, a == b, mxst, g1, g2,
                       two_sets ? occ.data() : nullptr, two_sets ? weight.data() : nullptr);
                timit(1);

                // Within one block only j >= i is visited, since the matrix is Hermitian and the
                // other half follows from it.
                for (int i = 1; i <= na; ++i)
                    for (int j = a == b ? i : 1; j <= nb; ++j) {
                        if (a == b && i == j && nosym <= 1) {
                            // Counted under the first component only, so a root is not counted
                            // again for each component. A triplet adds 3 * 4 / 2 = 6, the upper
                            // triangle of its 3 by 3 block.
                            if (c == range.front()) skipped.diagonal += int64_t(ma) * (ma + 1) / 2;
                            continue;
                        }
                        const uint32_t wi = st.stsym[ia * mxst + size_t(i - 1)];
                        const uint32_t wj = st.stsym[ib * mxst + size_t(j - 1)];
                        const bool allowed = cisol(wi, opm, wj, sym.lirrep, both) != 0;
                        double elem[2] = {0, 0}, e1[2] = {0, 0};
                        // With nosym = 0 a forbidden element is not computed and goes on to
                        // propagate as zero; any other nosym computes it regardless.
                        if (!allowed && nosym == 0) {
                            ++skipped.symmetry;
                        } else {
                            // The densities are spaced by mxst, not by the block's own root count:
                            // mxst = 3, i = 2, j = 3 gives 2 * 3 + 1 = 7, so g1 starts at 7 *
                            // npair and g2 at 7 * nquad.
                            const size_t pair = size_t(j - 1) * mxst + size_t(i - 1);
                            BrthsoArgs ba;
                            ba.comp = c, ba.nbf = nao, ba.nact = nact, ba.ncore = ncore, ba.cbra = cb, ba.cket = ck;
                            ba.g1 = g1.data() + pair * size_t(npair), ba.g2 = g2.data() + pair * size_t(nquad);
                            ba.pcore = pcore.data(), ba.zeff = t.zeff.data(), ba.allowed = sym.flags;
                            ba.distribute = par, ba.onecnt = t.onecnt;
                            ba.debug = debug, ba.cia = a, ba.cib = b, ba.sta = i, ba.stb = j;
                            ba.ncsfa = st.ncsf[ia], ba.ncsfb = st.ncsf[ib];
                            ba.veca = cbra.data() + size_t(i - 1) * mxcsf, ba.vecb = cket.data() + size_t(j - 1) * mxcsf;
                            brthso_element(ba, elem, e1);
                            const double mag = std::hypot(elem[0], elem[1]);
                            ++cnt.ncalc;
                            // Small elements are only counted here; the value itself is passed on
                            // unchanged.
                            if (mag < t.hsotol) ++cnt.nzero;
                            emax = std::max(emax, mag);
                        }
                        // The index runs fastest over i, then j, then the blocks. For mxst = 3,
                        // numci = 2, i = 2, j = 1, a = 1 and b = 2 it is 1 + 3 * (0 + 3 * (0 + 2 *
                        // 1)) = 19 of 36 entries.
                        const size_t tab = size_t(i - 1) + size_t(mxst) * (size_t(j - 1) + size_t(mxst) * (ia + numci * ib));
                        propagate(basis, a, b, i, j, s2, m2, s2p, m2p, cplx(elem[0], elem[1]), cplx(e1[0], e1[1]), n,
                                  h.data(), cnt, t.add2e != 0, allowed, nosym, t.iprhso, full[tab], one[tab],
                                  t.hsotol, sm);
                        if (t.iprhso >= 0) timit(1);
                    }
                if (normal) {
                    raclos(kDafl30, "KEEP");
                } else {
                    // Replaces the zeros reserved for this component with its real counts, so a
                    // later READ run can find the bins.
                    if (action == "SAVE")
                        putdainf(ioda.data(), ibinp.data(), nbin, kcount, std::max<int64_t>(reclen, words_of(nbin)),
                                 lphys, debug);
                    base += nbin;
                }
            }
        }

    // 16: the final phase.
    if (action == "SAVE") {
        // The parameters go into ioda before record 1 is written for the last time, so index and
        // parameters reach the file together.
        savepar(ioda.data(), nrec, parmp, nact, par ? PAR.nproc : 1, PAR.me, pi);
        putdainf(ioda.data(), ioda.data(), rec1, 1, std::max<int64_t>(reclen, words_of(rec1)), lphys, debug);
    }
    if (!normal) raclos(kDafl30, "KEEP");
    // Elements skipped in the loops never reached the counters in cnt, so they are added before
    // sostats prints the totals.
    cnt.nspace += skipped.symmetry, cnt.nherm += skipped.diagonal, cnt.nwezero += skipped.forbidden;
    if (mas) {
        fwrite(iw, t.add2e != 0 ? "(/1X,'FULL HAMILTONIAN MATRIX BUILT FROM',' ONE AND TWO ELECTRON TERMS')"
                                : "(/1X,'FULL HAMILTONIAN MATRIX BUILT FROM',' ONLY ONE ELECTRON TERMS')");
        if (debug) sostats(cnt, nosym, n, t.hsotol, emax);
        std::vector<double> rwork(size_t(3 * std::max(n, 1)));
        std::vector<cplx> cwork(size_t(2 * std::max(n, 1)));
        std::vector<int32_t> label(size_t(std::max(n, 1)), 0);
        hsores(n, h.data(), diag.data(), rwork.data(), cwork.data(), st.iroots.data(), st.mult.data(),
               st.estate.data(), label.data(), 2, full.data(), one.data(), t.prtprm, t.rstate, 1, "  CI  ");
    }
    retfm(request);
}

}  // namespace korvid
