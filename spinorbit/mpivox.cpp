// The MC-QDPT states of a transition run: the passes over the blocks, the CSF records and the
// symmetry words of every block, the $ENERGY orbital energies and the restart records.
#include "spinorbit/mpivox.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <span>

#include "ci/guga.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/rafile.h"
#include "core/records/contrl.h"
#include "core/records/gugwfn.h"
#include "core/records/molecule.h"
#include "core/records/mq2par.h"
#include "core/records/trnmom.h"
#include "core/run.h"
#include "input/cardio.h"
#include "input/symmetry.h"
#include "mrpt/mcqdpt.h"
#include "pxj/pxj.h"
#include "spinorbit/symscr.h"

namespace korvid {

namespace {

// Restart records of MCQD50 (50..61), and the orbital energies of the kept orbitals, which the
// zeroth-order energies of the second-order couplings are built from.
constexpr int kRecEcas = 50, kRecHefvec = 51, kRecEzero = 52, kRecEstate = 53, kRecNcsf = 54, kRecMult = 55,
              kRecIvcorb = 56, kRecOptions = 57, kRecOrbSym = 58, kRecSoIndex = 59, kRecOrbitals = 60,
              kRecEdshft = 61, kRecEorb = 62;
// Entries of the saved option block (IFORB first), in the order MQ2PAR lists them.
constexpr int kOptIforb = 0, kOptNmoact = 1, kOptNmodoc = 2, kOptNmoext = 3, kOptNmofzc = 4, kOptMult = 5,
              kOptNel = 6, kOptNstate = 7, kOptWords = 400;

// Integers go out packed into doubles, with mqdsiz giving the count of words; the zeroed buffer
// pads a last word that is half used and holds at least one word, so its pointer stays valid for n
// = 0. mq_read_ints undoes the packing and needs the same n.
void mq_put_ints(int nrec, const int32_t* v, int64_t n) {
    const int64_t words = mqdsiz(n, 'I');
    std::vector<double> buf(size_t(std::max<int64_t>(words, 1)), 0.0);
    std::memcpy(buf.data(), v, sizeof(int32_t) * size_t(n));
    mqdawr(MQIOFI.idaf50, MQIOFI.dir(), buf.data(), words, nrec, 1);
}
std::vector<int32_t> mq_read_ints(int nrec, int64_t n) {
    const int64_t words = mqdsiz(n, 'I');
    std::vector<double> buf(size_t(std::max<int64_t>(words, 1)), 0.0);
    mqdare(MQIOFI.idaf50, MQIOFI.dir(), buf.data(), words, nrec, 1);
    std::vector<int32_t> v(static_cast<size_t>(n));
    std::memcpy(v.data(), buf.data(), sizeof(int32_t) * size_t(n));
    return v;
}
// The buffer holds at least one word so that the read gets a valid pointer even for n = 0; the
// final resize gives the caller exactly n values.
std::vector<double> mq_read_reals(int nrec, int64_t n) {
    std::vector<double> v(size_t(std::max<int64_t>(n, 1)), 0.0);
    mqdare(MQIOFI.idaf50, MQIOFI.dir(), v.data(), n, nrec, 0);
    v.resize(size_t(n));
    return v;
}
void mq_put_reals(int nrec, const double* v, int64_t n) { mqdawr(MQIOFI.idaf50, MQIOFI.dir(), v, n, nrec, 0); }

// rd and wr work on the dictionary file of IOFILE, the mq_ helpers on the MQIOFI file, so equal
// record numbers in the two have nothing to do with each other. mpivox brackets its mq_ calls with
// mqopda(1) and mqclda("KEEP").
void rd(double* v, int64_t len, int rec) { daread(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }
void wr(const double* v, int64_t len, int rec) { dawrit(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }

// The MC-QDPT space seen by the spin-orbit phases as a FORS CI over the active orbitals.
void set_fors(int mult, int nel, int ncore, int nocc) {
    Gugwfn& g = GUGWFN;
    g.nfzc = ncore;
    g.naos = g.nbos = 0;
    // The active orbitals are split into singly occupied, doubly occupied and empty ones for the
    // highest spin component. With mult 3, nel 10, ncore 3 and nocc 7 this gives nalp = 2, ndoc =
    // (10 - 6 - 2) / 2 = 1 and nval = 7 - 3 - 2 - 1 = 1, which add up to the 4 active orbitals.
    g.nalp = mult - 1;
    g.ndoc = (nel - 2 * ncore - g.nalp) / 2;
    g.nval = nocc - ncore - g.nalp - g.ndoc;
    g.ifors = 1;
    ORBSET.iextcd = 0;
}

// The orbital labels of one class, ten a line; continuation lines indented unless flat.
void print_labels(int iw, const char* head, const std::vector<Lab4>& lab, int from, int to, bool indent) {
    std::string line = head;
    int n = 0;
    for (int m = from; m < to; ++m) {
        line += " " + std::string(lab[size_t(m)].sv()) + " ";
        // A full line is flushed here when more labels follow; the write after the loop prints the
        // rest. Exactly ten labels therefore give one line and no blank one, and an empty range
        // prints the heading alone.
        if (++n % 10 == 0 && m + 1 < to) {
            fwrite(iw, "(1X,A)", line);
            line = indent ? std::string(9, ' ') : std::string();
        }
    }
    fwrite(iw, "(1X,A)", line);
}

}  // namespace

// The mapping swaps two blocks, so a pass still visits each block once: numci 3 and numvec -1 give
// the order 3, 2, 1, and a kept block that is already last changes nothing. numvec must not be 0,
// as the last step would then return block 0.
int mq_block_of(int i, int numci, int numvec) {
    const int kept = std::abs(numvec);
    if (i == kept) return numci;
    if (i == numci) return kept;
    return i;
}

const char* mq_ordinal(int b) {
    // The last two digits are checked because 11, 12 and 13 take TH: 21 gives ST, but 11 and 111
    // give TH.
    const int last = b % 10, last2 = b % 100;
    if (last == 1 && last2 != 11) return "ST";
    if (last == 2 && last2 != 12) return "ND";
    if (last == 3 && last2 != 13) return "RD";
    return "TH";
}

std::string mq_group_name(int b, int numci) {
    // The prefix follows numci, not b, so all blocks of a run share one form: block 7 is MCQD7
    // among 20 blocks and MCQ7 among 120.
    std::string s = (numci > 99 ? "MCQ" : "MCQD") + std::to_string(b);
    s.resize(8, ' ');
    return s;
}

std::string mq_drt_name(int b, int numci) {
    std::string s = "DRT";
    if (numci > 99) {
        std::string n = std::to_string(b);
        // The number is right-justified in three columns, so block 7 of 120 becomes "DRT  7" and
        // two trailing blanks. mpivox copies exactly 8 bytes of this name, hence the padding to
        // full length.
        s += std::string(3 - std::min<size_t>(3, n.size()), ' ') + n;
    } else {
        s += std::to_string(b);
    }
    s.resize(8, ' ');
    return s;
}

// The matrix is stored by columns of num entries, so copying the first nmo * num values takes
// whole orbitals and the zero fill supplies the other columns. nmo must not exceed num, or the
// copy would run past the result.
std::vector<double> mq_kept_orbitals(const std::vector<double>& c, int nmo, int num) {
    std::vector<double> out(size_t(num) * size_t(num), 0.0);
    std::copy_n(c.begin(), std::min(c.size(), size_t(nmo) * size_t(num)), out.begin());
    return out;
}

// The last digit of ivex alone counts, so sets 2 and 12 both lead to $VEC2.
Word8 mq_vec_group(int ivex) { return Word8(" $VEC" + std::to_string(ivex % 10) + "  "); }

// Walks the configurations and, within each, its CSFs; from the occupations and a spin row it
// builds the step and occupation codes, writes the record if it passes the threshold and adds the
// squared coefficients to the irrep weights. The symmetry words are formed from the weights at the
// end. nroots must not exceed t.nst, since coefficients and weights are indexed by state up to
// nroots; mpivox stops the run when the two counts differ.
MqSavedCsfs savcsf(int u, const MqCsfTables& t, int ncore, int nroots, double thresh, int nosym, bool abelian, int nirr,
                   double symtol, bool print) {
    MqSavedCsfs r;
    const int na = t.nact;
    r.weight.assign(size_t(std::max(nirr, 1)) * std::max(t.nst, 1), 0.0);
    std::vector<int32_t> steps(static_cast<size_t>(na)), occ(static_cast<size_t>(na));
    std::vector<double> coef(static_cast<size_t>(std::max(nroots, 1)));
    for (int c = 1; c <= t.nconf; ++c) {
        const int32_t* oc = t.occ + size_t(na + 1) * (c - 1);
        const int p = oc[na];
        for (int l = t.start[c - 1] + 1; l <= t.start[c]; ++l) {
            // k counts the CSFs within the configuration from 1. Spin rows are shared by
            // configurations, which is why the row is chosen by k and not by the global index l.
            const int k = l - t.start[c - 1];
            const int32_t* row = t.spin + size_t(t.nspmax + 1) * (k - 1);
            // The spin entries of a configuration sit at the right end of the row, one for each
            // single occupation. With nspmax 6 and P 2, reading starts at index 4 and takes
            // entries 4 and 5, so P must match the number of orbitals coded 2.
            int next = t.nspmax - p;  // entries NSPMAX-P+1.. of the row, from 0
            int32_t nsomo = 0;
            for (int m = 0; m < na; ++m) {
                // Two codings are filled together: occ holds the electron count 0, 1 or 2, and
                // steps holds 1 for empty, 2 or 3 for single and 4 for double. The spin row is
                // advanced for single occupations alone.
                if (oc[m] == 1) {
                    steps[size_t(m)] = 1, occ[size_t(m)] = 0;
                } else if (oc[m] == 2) {
                    steps[size_t(m)] = row[next++] == 2 ? 2 : 3, occ[size_t(m)] = 1;
                    ++nsomo;
                } else {
                    steps[size_t(m)] = 4, occ[size_t(m)] = 2;
                }
            }
            const int irrep = irrcsf(na, ncore, occ.data(), abelian);
            const double* cl = t.coef + size_t(l - 1);
            double big = 0;
            for (int s = 0; s < nroots; ++s) {
                coef[size_t(s)] = cl[size_t(t.ncsf) * s];
                big = std::max(big, std::fabs(coef[size_t(s)]));
            }
            // The comparison is strict, so a CSF whose coefficients are all zero is dropped even
            // with thresh 0, unless nosym exceeds 1.
            if (big > thresh || nosym > 1) {
                // The four parts form one record of 4 + 8 na + 8 nroots bytes; 4 active orbitals
                // and 2 states give 4 + 16 + 16 + 16 = 52. A reader of CSFSAVE has to use the same
                // order and lengths.
                sqwrit_parts(u, {{&nsomo, 4},
                                 {steps.data(), int64_t(4 * na)},
                                 {occ.data(), int64_t(4 * na)},
                                 {coef.data(), int64_t(8 * nroots)}});
                ++r.saved;
            }
            // Weights are summed over all CSFs, including those not written, so the symmetry words
            // do not depend on thresh. A CSF with an irrep outside 1..nirr adds nothing.
            if (abelian && irrep >= 1 && irrep <= nirr)
                for (int s = 0; s < t.nst; ++s) {
                    const double x = cl[size_t(t.ncsf) * s];
                    r.weight[size_t(irrep - 1) + size_t(nirr) * s] += x * x;
                }
        }
    }
    r.words.assign(size_t(std::max(nroots, 0)), 0u);
    for (int s = 0; s < nroots; ++s) {
        // Outside Abelian groups the word stays 0.
        if (!abelian) continue;
        uint32_t w = 0;
        for (int i = 1; i <= nirr; ++i) {
            const double x = r.weight[size_t(i - 1) + size_t(nirr) * s];
            if (!(x > symtol)) continue;
            // Each irrep takes one hexadecimal digit, in ascending order: irreps 1 and 3 give 0x13
            // = 19. The 32 bits hold eight digits, enough for the eight irreps of the largest
            // Abelian point group, D2h.
            w = w * 16u + uint32_t(i);
            if (print)
                fwrite(IOFILE.iw, "(1X,'CI STATE ',I3,' BELONGS TO ',1X,A4,'(',F8.4,'%)')", s + 1,
                       std::string(SYMREP.label[size_t(i)].sv()), 100.0 * x);
        }
        r.words[size_t(s)] = w;
        if (print) fwrite(IOFILE.iw, "(1X)");
    }
    return r;
}

bool readcen(int ir, int nqmt, double* e) {
    const bool mas = PAR.maswrk != 0;
    int32_t status = 0;
    bool found = false;
    if (mas) {
        card_rewind(ir);
        std::string line;
        while (card_read_line(ir, line)) {
            // Padding first lets substr work on short cards. The comparison fixes the dollar sign
            // in column 2 but ignores case.
            std::string head = (line + std::string(8, ' ')).substr(0, 8);
            for (char& ch : head) ch = char(std::toupper(static_cast<unsigned char>(ch)));
            if (head == " $ENERGY") {
                found = true;
                break;
            }
        }
        for (int i = 0; found && i < nqmt; ++i) {
            if (!card_read_line(ir, line) || line.size() < 7) {
                status = 1;
                break;
            }
            // The value occupies columns 7 to 29, after the blank, the index and another blank;
            // the index itself is not checked.
            std::string field = line.substr(6, 23);
            for (char& ch : field)
                if (ch == 'D' || ch == 'd') ch = 'E';
            char* end = nullptr;
            e[i] = std::strtod(field.c_str(), &end);
            if (end == field.c_str()) {
                status = 1;
                break;
            }
        }
        if (!found) status = 2;
    }
    // The master alone reads cards, so its status (0 read, 1 bad group, 2 no group) is sent before
    // anyone branches. All processes then stop, return false or join the second broadcast
    // together; otherwise one could wait in a broadcast the others never enter.
    if (PAR.goparr()) pxj_bcast(350, 'I', &status, 1, PAR.master);
    if (status == 1) abrt();
    if (status == 2) return false;
    if (PAR.goparr()) pxj_bcast(351, 'F', e, nqmt, PAR.master);
    return true;
}

namespace {

// The spin-orbit phases pair every block with itself and the blocks after it and lower the
// second one's spin, so the multiplicities may not decrease from block to block, as for CI
// states. m holds the multiplicities known so far (0: block not read yet).
void check_mult_order(const std::vector<int32_t>& m, bool mas, int iw) {
    for (size_t b = 1; b < m.size(); ++b)
        if (m[b - 1] > 0 && m[b] > 0 && m[b] < m[b - 1]) {
            if (mas) fwrite(iw, "(1X,'MULTIPLICITIES MUST BE GIVEN IN INCREASING ORDER.')");
            abrt();
        }
}

}  // namespace

// A restart fills the results from the saved records and returns early. A fresh run makes one or
// two passes over the blocks: a preliminary pass is needed for IFORB 0 or above 2, unless $ENERGY
// already supplied energies with a positive NUMVEC. The storing pass collects energies, vectors,
// CSFs and symmetry words, and the restart records are written at the end.
void mpivox(int iw17, int num, int nqmt, int32_t& nosym, CiBlocks& st, McqdptStates& mq, bool egiven, int irest) {
    const bool mas = PAR.maswrk != 0;
    const int iw = IOFILE.iw, numci = TRNMOM.numci, mxst = TRNMOM.mxst;
    const int64_t nn = int64_t(num) * num;
    mq.ecas.assign(size_t(mxst) * numci, 0.0);
    mq.ezero.assign(size_t(mxst) * numci, 0.0);
    mq.hefvec.assign(size_t(mxst) * mxst * numci, 0.0);
    mq.eorb.assign(size_t(num), 0.0);
    std::vector<int32_t> options(kOptWords, 0);

    if (irest >= 1) {
        mqopda(1);
        // The lengths come from the current mxst and numci, so a restart must have the same
        // dimensions as the run that wrote the records.
        mq.ecas = mq_read_reals(kRecEcas, int64_t(mxst) * numci);
        mq.hefvec = mq_read_reals(kRecHefvec, int64_t(mxst) * mxst * numci);
        mq.ezero = mq_read_reals(kRecEzero, int64_t(mxst) * numci);
        st.estate = mq_read_reals(kRecEstate, int64_t(mxst) * numci);
        st.ncsf = mq_read_ints(kRecNcsf, numci);
        st.mult = mq_read_ints(kRecMult, numci);
        check_mult_order(st.mult, mas, iw);
        st.ivcorb = mq_read_ints(kRecIvcorb, nn / num * numci);
        options = mq_read_ints(kRecOptions, kOptWords);
        const std::vector<int32_t> orbsym = mq_read_ints(kRecOrbSym, num);
        // irpmo counts orbitals from 1, while the saved list starts with the first orbital; the
        // writing side skips entry 0 in the same way.
        for (int m = 0; m < num && m + 1 < int(SOSYM.irpmo.size()); ++m) SOSYM.irpmo[size_t(m + 1)] = orbsym[size_t(m)];
        mq.iforb = options[kOptIforb], mq.nmoact = options[kOptNmoact], mq.nmodoc = options[kOptNmodoc];
        mq.nmoext = options[kOptNmoext], mq.nmofzc = options[kOptNmofzc];
        const int nmo = mq.nmofzc + mq.nmodoc + mq.nmoact + mq.nmoext;
        if (mas) {
            fwrite(iw, "(/1X,'--- RESTART ENGAGED: READING DATA:')");
            fwrite(iw, "(1X,'NMOFZC,NMODOC,NMOACT,NMOEXT,NMO',5I4/)", mq.nmofzc, mq.nmodoc, mq.nmoact, mq.nmoext, nmo);
        }
        SOGUG.index = mq_read_ints(kRecSoIndex, int64_t(6) * numci);
        // The kept orbitals fill the first NMO columns; the columns past them are cleared, so that
        // no later phase meets the orbitals this run started from.
        const std::vector<double> c = mq_kept_orbitals(mq_read_reals(kRecOrbitals, int64_t(nmo) * num), nmo, num);
        wr(c.data(), nn, 15);
        wr(c.data(), nn, 19);
        mq.edshft2 = mq_read_reals(kRecEdshft, 1)[0];
        const std::vector<double> e = mq_read_reals(kRecEorb, num);
        std::copy(e.begin(), e.end(), mq.eorb.begin());
        mqclda("KEEP");
        // The restart writes no CSFs itself, so the ones on CSFSAVE are those of the earlier run;
        // the rewind places the unit before the first name record.
        seqopn(iw17, "CSFSAVE", "UNKNOWN", false, "UNFORMATTED");
        seqrew(iw17);
        const int ncore = mq.nmofzc + mq.nmodoc;
        set_fors(st.mult[size_t(numci - 1)], options[kOptNel], ncore, ncore + mq.nmoact);
        TRNMOM.numvec = 1;
        std::fill(st.ivex.begin(), st.ivex.end(), 1);
        return;
    }

    std::vector<double> orb(size_t(nn), 0.0);
    const bool found = readcen(IOFILE.ir, nqmt, orb.data());
    if (found) {
        wr(orb.data(), nqmt, 395);
        if (mas) lwrite(iw, "ORBITAL ENERGIES ARE TAKEN FROM $ENERGY");
    }
    // orb served as scratch space for the energies. Clearing it leaves zeros in the columns past
    // NMO when the orbitals are copied in later.
    std::fill(orb.begin(), orb.end(), 0.0);
    seqopn(iw17, "CSFSAVE", "UNKNOWN", false, "UNFORMATTED");
    seqrew(iw17);
    // TRNMOM.nocc carries the pass counter while the blocks run, so the real number of occupied
    // orbitals is held here. The checks in the loop have to use this copy, and it is put back
    // after the last pass.
    const int32_t nocc = TRNMOM.nocc;
    // The pass counter that the MC-QDPT code reads while the blocks run.
    int32_t pass = found && TRNMOM.numvec > 0 ? 1 : 0;
    TRNMOM.nocc = pass;
    int totroot = 0;
    for (int b = 0; b < numci; ++b) totroot += st.iroots[size_t(b)];
    int nmo = 0, ncore = 0, lastmult = 1, lastnel = 0;
    // The input of the first block settles NUMVEC (IFORB above 2 makes it -NUMCI) before the order
    // of the blocks is taken from it.
    {
        const int b = mq_block_of(1, numci, TRNMOM.numvec);
        mqread(Word8(mq_group_name(b, numci)), mq_vec_group(st.ivex[size_t(b - 1)]), false);
    }
    double wsum = 0;
    std::vector<int32_t> seen(size_t(numci), 0);
    // For IFORB 0 or above 2 the first round with pass 0 stores nothing and the loop repeats with
    // pass 1. For IFORB 1 or 2 the round with pass 0 is already the storing one and the loop ends
    // after it.
    for (;;) {
        for (int i = 1; i <= numci; ++i) {
            const int b = mq_block_of(i, numci, TRNMOM.numvec);
            const size_t bi = size_t(b - 1);
            TRNMOM.icurci = b;
            const std::string group = mq_group_name(b, numci), drt = mq_drt_name(b, numci);
            if (mas)
                fwrite(iw, "(//5X,25('-')/5X,I3,'-',A2,A7,' CALCULATION'/5X,25('-'))", b, mq_ordinal(b), " MCQDPT");
            TRNMOM.nblkcnt = std::max(st.iroots[bi], st.nstate[bi]);
            // mcqdpt sees the total number of roots of all blocks as mxst. The old value must
            // return right after the call, because it is the stride of the result arrays filled
            // below.
            TRNMOM.mxst = totroot;
            mcqdpt(Word8(group), mq_vec_group(st.ivex[bi]));
            timit(1);
            TRNMOM.mxst = mxst;
            const Mq2par& q = MQ2PAR;
            seen[bi] = q.mult;
            check_mult_order(seen, mas, iw);
            mq.iforb = q.iforb, mq.nmofzc = q.nmofzc, mq.nmodoc = q.nmodoc, mq.nmoact = q.nmoact;
            mq.nmoext = q.nmoext, mq.edshft2 = q.edshft[1];
            ncore = q.nmofzc + q.nmodoc;
            nmo = ncore + q.nmoact + q.nmoext;
            // Core and active counts must agree with those of $DRT: nfzc 3 and nocc 7 demand 3
            // core and 4 active orbitals. The CSF layout and orbital lists below rely on it.
            if (ncore != TRNMOM.nfzc || q.nmoact != nocc - TRNMOM.nfzc) {
                if (mas)
                    fwrite(iw, "(1X,'INCOMPATIBLE $DRT AND $MCQDPT, CHECK CORE',I3,' AND',I3,'AND ACTIVE ',I3,' AND',I3)",
                           ncore, TRNMOM.nfzc, q.nmoact, nocc - TRNMOM.nfzc);
                abrt();
            }
            if ((q.iforb > 0 && TRNMOM.numvec > 0) || (q.iforb == 0 && TRNMOM.numvec < 0))
                if (mas)
                    fwrite(iw,
                           "(1X,'WARNING: INCOSISTENT ORBITAL CHOICE IN $MCQDPT AND ','$TRANST'/1X,'SPECIFICALLY, "
                           "IFORB AND NUMVEC OPTIONS.')");
            const int nst = q.nstate;
            if (nst != st.iroots[bi]) {
                if (mas) fwrite(iw, "(1X,'KSTATE ARRAY DISAGREES WITH IROOT',2I3)", st.iroots[bi], nst);
                abrt();
            }
            for (int s = 0; s < nst; ++s) wsum += q.swght[size_t(s)];
            // The preliminary passes leave nothing of their own.
            if (pass == 0 && (q.iforb == 0 || q.iforb > 2)) continue;

            mqopda(1);
            const std::vector<double> c =
                mq_read_reals(TRNMOM.numvec < 0 && q.iforb != 0 && (q.iforb <= 2 || pass == 0) ? 8 : 7,
                              int64_t(nmo) * num);
            std::copy(c.begin(), c.end(), orb.begin());
            // The kept block is the last step of the pass, so no later block overwrites its
            // orbitals and energies, and the set_fors call below leaves its space in GUGWFN.
            if (b == std::abs(TRNMOM.numvec)) {
                wr(orb.data(), nn, 15);
                wr(orb.data(), nn, 19);
                const std::vector<double> e = mq_read_reals(9, nmo);
                std::fill(mq.eorb.begin(), mq.eorb.end(), 0.0);
                std::copy(e.begin(), e.end(), mq.eorb.begin());
            }
            st.mult[bi] = q.mult;
            lastmult = q.mult, lastnel = q.nel;
            {
                const std::vector<double> e17 = mq_read_reals(17, nst), e22 = mq_read_reals(22, nst),
                                          h23 = mq_read_reals(23, int64_t(4) * nst * nst);
                for (int s = 0; s < nst; ++s) {
                    mq.ecas[bi * mxst + size_t(s)] = e17[size_t(s)];
                    mq.ezero[bi * mxst + size_t(s)] = e22[size_t(s)];
                    // Record 23 holds four nst x nst matrices, and the offset 2 nst^2 selects the
                    // third. With nst 3 and mxst 5, element s = 1, r = 2 moves from 18 + 1 + 6 =
                    // 25 to 1 + 10 = 11 within the block's part.
                    for (int r = 0; r < nst; ++r)
                        mq.hefvec[bi * mxst * mxst + size_t(s) + size_t(mxst) * r] =
                            h23[size_t(2) * nst * nst + size_t(s) + size_t(nst) * r];
                }
                if (!egiven) {
                    const std::vector<double> e24 = mq_read_reals(24, nst);
                    for (int s = 0; s < nst; ++s) st.estate[bi * mxst + size_t(s)] = e24[size_t(s)];
                }
            }
            const Somcqd& sc = SOMCQD;
            MqCsfTables t;
            t.nact = q.nmoact, t.nspmax = sc.maxsoc, t.nconf = sc.nocf, t.ncsf = sc.ncsf, t.nst = nst;
            // t holds bare pointers into these vectors, so they must stay alive and unchanged
            // until savcsf has returned.
            const std::vector<int32_t> r1 = mq_read_ints(1, int64_t(t.nact + 1) * t.nconf),
                                       r2 = mq_read_ints(2, int64_t(t.nspmax + 1) * sc.maxspf),
                                       r3 = mq_read_ints(3, int64_t(t.nconf) + 1);
            const std::vector<double> r18 = mq_read_reals(18, int64_t(t.ncsf) * nst);
            t.occ = r1.data(), t.spin = r2.data(), t.start = r3.data(), t.coef = r18.data();
            {
                char name[8];
                std::memcpy(name, drt.data(), 8);
                sqwrit_parts(iw17, {{name, 8}});
            }
            // The irrep of every MO of the block's orbitals.
            std::vector<Lab4> lab(static_cast<size_t>(num));
            {
                const int64_t l2 = int64_t(num) * (num + 1) / 2;
                std::vector<double> s(static_cast<size_t>(l2)), qm(static_cast<size_t>(nn)), v(orb), wrk(size_t(num) * 8 + 8);
                rd(s.data(), l2, 12);
                rd(qm.data(), nn, 45);
                // trnsym is borrowed to learn whether symmos meets contaminated orbitals: it is
                // zeroed, a negative value afterwards is noted as -1 in nblkcnt, and the setting
                // is restored. symmos gets v, a copy, so orb stays as it was.
                const int32_t keep = SYMFLG.trnsym;
                SYMFLG.trnsym = 0;
                symmos(lab.data(), qm.data(), s.data(), v.data(), wrk.data(), nqmt, num, nmo, num);
                TRNMOM.nblkcnt = SYMFLG.trnsym < 0 ? -1 : 1;
                SYMFLG.trnsym = keep;
            }
            const bool abelian = abelpt();
            if (mas) {
                if (GUGWFN.noirr <= 0 && !abelian) lwrite(iw, "NON-ABEL? ");
                fwrite(iw, "(/1X,'SYMMETRIES FOR THE',I4,' CORE,',I4,' ACTIVE,',I4,' EXTERNAL MO-S ARE')", ncore,
                       q.nmoact, nmo - nocc);
                if (ncore > 0) print_labels(iw, "   CORE=", lab, 0, ncore, true);
                print_labels(iw, " ACTIVE=", lab, ncore, nocc, false);
                print_labels(iw, "EXTERNAL=", lab, nocc, nmo, true);
                fwrite(iw, "(/1X/1X,'CSF STORAGE AND SYMMETRY ANALYSIS FOR SO-MCQDPT')");
            }
            if (TRNMOM.nblkcnt < 0 && nosym == 0) {
                if (mas)
                    fwrite(iw,
                           "(/1X,'MOS ARE SYMMETRY CONTAMINATED. NO SPACE',' SYMMETRY WILL BE USED IN SOC.'/1X,"
                           "'CSF SYMMETRY ANALYSIS BELOW IS APPROXIMATE'/)");
                // nosym is the caller's variable, so the change also holds for the blocks still to
                // come. The value 1 does not make savcsf write every CSF; that takes more than 1.
                nosym = 1;
            }
            const MqSavedCsfs sv = savcsf(iw17, t, ncore, st.iroots[bi], st.csfthr, nosym, abelian, SYMBLK.nirred,
                                          TRNMOM.symtol, mas);
            if (mas)
                fwrite(iw, "(1X,'SAVING CSFS WITH COEFS LARGER THAN ',1P,E8.2/1X,'SAVED CSFS: ',I10/1X,'TOTAL CSFS: ',I10/)",
                       st.csfthr, sv.saved, t.ncsf);
            for (int s = 0; s < st.iroots[bi]; ++s) st.stsym[bi * mxst + size_t(s)] = sv.words[size_t(s)];
            if (!(RUNOPT.exetyp == "CHECK")) {
                const int n = st.iroots[bi];
                // Two 32-bit words share one double, rounded up: 3 states need 2 words. Each block
                // owns nrecpb record numbers and the symmetry words are its sixth, so block 3 uses
                // 2 nrecpb + 6.
                const int64_t len = (int64_t(n) + 1) / 2;
                std::vector<double> buf(size_t(std::max<int64_t>(len, 1)), 0.0);
                std::memcpy(buf.data(), sv.words.data(), sizeof(int32_t) * size_t(n));
                rawrit(SOGUG.iunit, SOGUG.index.data(), buf.data(), len, SOGUG.nrecpb * (b - 1) + 6, 0);
            }
            st.ncsf[bi] = sv.saved;
            // The active orbitals are listed by number from 1 and the rest gets a large filler: 3
            // core and 4 active orbitals give 4, 5, 6, 7 and then 1 << 30.
            for (int k = 0; k < num; ++k) st.ivcorb[bi * num + size_t(k)] = k < q.nmoact ? ncore + k + 1 : 1 << 30;
            set_fors(q.mult, q.nel, ncore, nocc);
            mqclda("KEEP");
            double cpu = 0;
            tsecnd(cpu);
            if (RESTAR.timlim > 0 && cpu > RESTAR.timlim) {
                if (mas)
                    fwrite(iw, "(1X,'TIME USED EXCEEDS INPUT TIMLIM, RERUN THE WHOLE JOB.'/1X,'NO RESTART FOR RUNTYP=',"
                               "A8,' IS IMPLEMENTED')",
                           RUNOPT.runtyp);
                abrt();
            }
        }
        if (pass == 0 && mq.iforb > 2) {
            const bool check = RUNOPT.exetyp == "CHECK";
            // wsum contains the weights of the preliminary pass alone at this point, so it should
            // be 1 over all blocks. Later additions in pass 1 are not tested.
            if (!check && std::fabs(wsum - 1.0) > 0.001) {
                fwrite(iw, "(1X,'WSTATE WEIGHTS DO NOT SUM TO ONE (AFTER NORMALISATION'/1X,'BY THE TOTAL NUMBER OF "
                           "ROOTS IN IROOTS)',F9.5)",
                       wsum);
                abrt();
            }
            if (mas)
                fwrite(iw, "(//1X,'CANONICALIZED ORBITALS AVERAGED OVER ALL',' MULTIPLICITIES HAVE BEEN COMPUTED. '/1X,"
                           "'NOW ACTUAL MCQDPT COMPUTATIONS WILL START.')");
            mqopda(1);
            // The averaged orbitals replace record 15 before the second pass, filled up with zero
            // columns to the full num x num size. A CHECK run takes record 7 instead of 8.
            const std::vector<double> c = mq_kept_orbitals(mq_read_reals(check ? 7 : 8, int64_t(nmo) * num), nmo, num);
            mqclda("KEEP");
            wr(c.data(), nn, 15);
            TRNMOM.nocc = pass = 1;
            continue;
        }
        if (pass == 0 && mq.iforb == 0) {
            if (mas)
                fwrite(iw, "(//1X,'ENERGIES FOR THE SELECTED MULTIPLICITY HAVE BEEN ','COMPUTED.'/1X,"
                           "'NOW ACTUAL MCQDPT COMPUTATIONS WILL START.')");
            // With IFORB 0 no orbitals are exchanged between the passes; the change of the counter
            // alone starts the real calculation.
            TRNMOM.nocc = pass = 1;
            continue;
        }
        break;
    }
    TRNMOM.numvec = 1;
    std::fill(st.ivex.begin(), st.ivex.end(), 1);
    TRNMOM.nocc = nocc;
    // The restart records.
    mqopda(1);
    mq_put_reals(kRecEcas, mq.ecas.data(), int64_t(mxst) * numci);
    mq_put_reals(kRecHefvec, mq.hefvec.data(), int64_t(mxst) * mxst * numci);
    mq_put_reals(kRecEzero, mq.ezero.data(), int64_t(mxst) * numci);
    mq_put_reals(kRecEstate, st.estate.data(), int64_t(mxst) * numci);
    mq_put_ints(kRecNcsf, st.ncsf.data(), numci);
    mq_put_ints(kRecMult, st.mult.data(), numci);
    mq_put_ints(kRecIvcorb, st.ivcorb.data(), int64_t(num) * numci);
    options[kOptIforb] = mq.iforb, options[kOptNmoact] = mq.nmoact, options[kOptNmodoc] = mq.nmodoc;
    options[kOptNmoext] = mq.nmoext, options[kOptNmofzc] = mq.nmofzc, options[kOptMult] = lastmult;
    options[kOptNel] = lastnel, options[kOptNstate] = MQ2PAR.nstate;
    mq_put_ints(kRecOptions, options.data(), kOptWords);
    mq_put_ints(kRecOrbSym, SOSYM.irpmo.data() + 1, num);
    // The index is saved after the symmetry words of all blocks have been written through it, and
    // the restart branch loads it back into SOGUG.
    mq_put_ints(kRecSoIndex, SOGUG.index.data(), int64_t(6) * numci);
    {
        std::vector<double> c(static_cast<size_t>(nn));
        rd(c.data(), nn, 15);
        // The first NMO columns are enough, since the restart refills the others with zeros.
        mq_put_reals(kRecOrbitals, c.data(), int64_t(nmo) * num);
    }
    mq_put_reals(kRecEdshft, &mq.edshft2, 1);
    mq_put_reals(kRecEorb, mq.eorb.data(), num);
    mqclda("KEEP");
}

}  // namespace korvid
