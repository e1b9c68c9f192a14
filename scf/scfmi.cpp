// $SCFMI input and the SCF-MI driver: options, their checks, the work-space plan and the hand-over
// to the iterations.
#include "scf/scfmi.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/records/cosmo.h"
#include "core/records/pcm.h"
#include "core/records/svp.h"
#include "core/run.h"
#include "core/semi_hooks.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/nameio.h"
#include "integrals/integrals.h"
#include "scf/off_forms.h"
#include "scf/scf.h"

namespace korvid {

// Reads the options of the method, checks them, and later runs the calculation they describe.
// miinp fills the global MIOPT and stops the run when the deck is inconsistent or asks for a term
// that scfmi_terms_off refuses; scfmi then uses those values without testing them again, so miinp
// has to come first. scfmi turns NF and MF into block offsets with mi_blocks, reserves the work
// space in one piece and passes the layout to miiter, which does the iterations.
void miiter(const MiBlocks& b);  // scfmi_iter.cpp

namespace {
bool master() { return PAR.maswrk != 0; }
}  // namespace

// Offsets are taken before the running totals move on, so a[k] and o[k] count what lies in front
// of fragment k. MF = 5, 3 with NF = 2, 1 gives a = 0, 5, o = 0, 2, nbf = 8, nocc = 3, smf2 = 25 +
// 9 = 34 and mfmax = 5. The pointers must address the first fragment's entry, not the unused
// element 0 of the Miopt arrays.
MiBlocks mi_blocks(int nfrags, const int32_t* nf, const int32_t* mf) {
    MiBlocks b;
    b.nfrags = nfrags;
    for (int k = 0; k < nfrags; ++k) {
        b.nf.push_back(nf[k]);
        b.mf.push_back(mf[k]);
        b.a.push_back(b.nbf);
        b.o.push_back(b.nocc);
        b.nbf += mf[k];
        b.nocc += nf[k];
        b.smf2 += mf[k] * mf[k];
        b.mfmax = std::max(b.mfmax, int(mf[k]));
    }
    // In the same example frag_of_bf becomes 0 0 0 0 0 1 1 1 and frag_of_orb 0 0 1.
    for (int k = 0; k < nfrags; ++k) {
        for (int i = 0; i < b.mf[k]; ++i) b.frag_of_bf.push_back(k);
        for (int i = 0; i < b.nf[k]; ++i) b.frag_of_orb.push_back(k);
    }
    return b;
}

void miinp() {
    const int iw = IOFILE.iw;
    Miopt& m = MIOPT;
    // Defaults are set anew on each call, so nothing from an earlier read survives where the deck
    // gives no value.
    m.nfrags = 0;
    m.nf.fill(0);
    m.mf.fill(0);
    m.mshift = 0;
    m.iter = 50;
    m.dtol = 1.0e-6;
    m.itloc = 50;
    m.cnvloc = 0.02;
    m.diison = 1;
    m.mxdiis = 10;
    m.diistl = 0.01;
    m.alpha = 0.0;
    m.iguess = 0;
    m.iopt = 0;

    static const Word8 names[14] = {"NFRAGS", "NF",     "MF",     "MSHIFT", "ITER",   "DTOL",  "ITLOC",
                                    "CNVLOC", "DIISON", "MXDIIS", "DIISTL", "ALPHA", "IGUESS", "IOPT"};
    static const int32_t types[14] = {1, 101, 101, 1, 1, 3, 1, 3, 0, 1, 3, 3, 1, 1};
    // The three tables are matched by position: a new option needs its name, type and address at
    // the same index, and the count of 14 raised in all of them and in the nameio call.
    void* const vars[14] = {&m.nfrags, &m.nf[1],  &m.mf[1],   &m.mshift, &m.iter,  &m.dtol,  &m.itloc,
                            &m.cnvloc, &m.diison, &m.mxdiis, &m.diistl, &m.alpha, &m.iguess, &m.iopt};
    const int status = nameio(IOFILE.ir, Word8("SCFMI"), 14, names, types, vars);
    // Status 1 leaves before any check, so such a run is not held to the SCF-MI rules. Status 2
    // only counts as an error, so the remaining messages still come out before the stop.
    if (status == 1) {
        m.mirun = 0;
        return;
    }
    m.mirun = 1;
    int nerr = status == 2 ? 1 : 0;
    // NF and MF hold ten fragments; a larger NFRAGS is reported below, never read past.
    const int nshow = std::clamp(int(m.nfrags), 0, MXFRAG);

    if (master()) {
        lwrite(iw);
        lwrite(iw, "        **********************");
        lwrite(iw, "        SCFMI INPUT PARAMETERS");
        lwrite(iw, "        **********************");
        lwrite(iw);
        // A negative NFRAGS gives nshow = 0, hence empty lists here and no passes through the
        // checking loops.
        std::vector<int32_t> ids(nshow), nfs(nshow), mfs(nshow);
        for (int k = 0; k < nshow; ++k) {
            ids[k] = k + 1;
            nfs[k] = m.nf[k + 1];
            mfs[k] = m.mf[k + 1];
        }
        fwrite(iw, "(1X,'FRAGMENTS: ',10(2X,I3))", std::span<const int32_t>(ids));
        fwrite(iw, "(1X,'NR. MO',5X,10(2X,I3))", std::span<const int32_t>(nfs));
        fwrite(iw, "(1X,'NR. AO',5X,10(2X,I3))", std::span<const int32_t>(mfs));
        lwrite(iw);
        lwrite(iw, " NFRAGS =  ", m.nfrags);
        lwrite(iw, " ITER =    ", m.iter);
        lwrite(iw, " DTOL =    ", m.dtol);
        lwrite(iw, " DIISON =  ", m.diison != 0);
        lwrite(iw, " MXDIIS = ", m.mxdiis);
        lwrite(iw, " DIISTL = ", m.diistl);
        lwrite(iw, " ITLOC =   ", m.itloc);
        lwrite(iw, " CNVLOC = ", m.cnvloc);
        lwrite(iw, " IOPT =    ", m.iopt);
        lwrite(iw, " ALPHA =    ", m.alpha);
        lwrite(iw);
        lwrite(iw);
    }

    // Errors are counted on every process but printed by the master alone, so all processes take
    // the same decision at the end.
    if (CTLOPT.ispher == 1) {
        if (master()) lwrite(iw, "ERROR - SCF-MI CANNOT USE SPHERICAL HARMONICS");
        ++nerr;
    }
    if (m.nfrags > MXFRAG) {
        if (master()) lwrite(iw, "ERROR - MAXIMUM NFRAGS IS", MXFRAG);
        ++nerr;
    }
    if (m.nfrags < 2) {
        if (master()) lwrite(iw, "ERROR - NFRAGS MUST BE AT LEAST 2");
        ++nerr;
    }
    for (int i = 1; i <= nshow; ++i) {
        if (m.nf[i] < 1) {
            if (master()) lwrite(iw, "ERROR - NF(", i, ") MUST BE", " POSITIVE VALUES");
            ++nerr;
        }
    }
    for (int i = 1; i <= nshow; ++i) {
        // Equality passes: MF(i) functions can carry at most MF(i) independent orbitals, so only a
        // smaller MF(i) is impossible.
        if (m.mf[i] < m.nf[i]) {
            if (master()) lwrite(iw, "ERROR - MF(", i, ") MUST", " EXCEED NF(", i, ")");
            ++nerr;
        }
    }
    // When both sums match, the blocks laid out by mi_blocks cover the orbitals and the basis
    // functions without gap or overlap.
    int nfsum = 0, mfsum = 0;
    for (int i = 1; i <= nshow; ++i) {
        nfsum += m.nf[i];
        mfsum += m.mf[i];
    }
    if (nfsum != INFOA.na) {
        if (master()) lwrite(iw, "ERROR - SUMMATION OF NF MUST EQUAL NO.", " OCC. MO-S =", INFOA.na);
        ++nerr;
    }
    if (mfsum != INFOA.num) {
        if (master()) lwrite(iw, "ERROR - SUMMATION OF MF MUST EQUAL", " TOTAL NO. AO-S =", INFOA.num);
        ++nerr;
    }
    if (!(WFNOPT.scftyp == "RHF")) {
        if (master()) lwrite(iw, "ERROR - SCFMI WORKS ONLY WITH", " -RHF- WAVEFUNCTIONS");
        ++nerr;
    }
    if (WFNOPT.mplevl != 0 || !(WFNOPT.cityp == "NONE") || !(WFNOPT.dfttyp == "NONE") ||
        !(WFNOPT.cctyp == "NONE")) {
        if (master()) lwrite(iw, "ERROR - SCFMI DOES NOT PERMIT", " ANY ELECTRON CORRELATION METHOD.");
        ++nerr;
    }
    if (nerr > 0) {
        if (master()) lwrite(iw, "ERROR IN $SCFMI INPUT, JOB", " IS TERMINATING.");
        abrt();
    }
    // The continuum's dispersion operator (two SCF stages), SS(V)PE and COSMO are not in SCF-MI:
    // stop now rather than after the gas-phase pass of the continuum run.
    scfmi_terms_off();
}

// The tests form one chain, so only the first matching term is named even if several are
// requested. The settings it looks at must already be filled in when it is called.
void scfmi_terms_off() {
    const char* what = nullptr;
    if (PCMPAR.ipcm == 1 && PCMOPT.idp == 1)
        what = "THE CONTINUUM'S DISPERSION OPERATOR (IDP=1 IN $PCM)";
    else if (SVPOPT.isvp == 1)
        what = "SS(V)PE SOLVATION";
    else if (ISEPS.on == 1)
        what = "COSMO SOLVATION";
    else if (SCFLINKS.frz)
        what = "FROZEN ORBITALS ($MOFRZ)";
    // Long-range corrected exchange cannot arrive: the $SCFMI check refuses every functional.
    if (!what) return;
    if (master()) fwrite(IOFILE.iw, "(/,1X,A,' IN SCF-MI IS NOT PART OF KORVID.')", what);
    abrt();
}

void scfmi() {
    const int iw = IOFILE.iw;
    Miopt& m = MIOPT;
    m.mshift = 0;
    const MiBlocks b = mi_blocks(m.nfrags, &m.nf[1], &m.mf[1]);
    // The sizes are 64-bit because the products below outgrow 32 bits early: with nb = 20000 the
    // term 13 * nsq alone is 5.2e9 words.
    const int64_t n = b.nocc, nb = b.nbf, l2 = nb * (nb + 1) / 2, nsq = nb * nb, mfx = b.mfmax;

    if (master()) {
        lwrite(iw);
        fwrite(iw, "(5X,60(1H*))");
        fwrite(iw, "(5X,A,7X,A)", "SCF FOR MOLECULAR INTERACTIONS (SCF-MI)", "N-BODY VERSION");
        fwrite(iw, "(5X,60(1H*))");
        lwrite(iw);
    }
    const int64_t loadfm = valfm();
    if (m.iopt > 1 && master()) {
        lwrite(iw, "START FIRST BLOCK --> NEED1");
        lwrite(iw, "LOADFM -->", loadfm);
    }

    // Words of the SCF-MI block, array by array.
    const int64_t smf2 = b.smf2, mxd = std::max<int64_t>(m.mxdiis, 1);
    // mxd is at least 1, so a zero or negative MXDIIS cannot shrink the sum. With MXDIIS = 10 and
    // smf2 = 34 the history terms come to 3 * 10 * 34 + 11 * 11 = 1141 words.
    int64_t need = nb * (n + nb) + nsq + l2 + 2 * l2 + n * n + n * (n + 1) / 2 +
                   std::max({nsq, n * n, 100 * n}) + nsq + std::max(mfx, n) + mfx * mfx +
                   std::max(mfx * (mfx + 2), l2) + nsq + 3 * smf2 + 3 * nb + 13 * nsq + n * nb + 2 * n * n + n +
                   n * (n + 2) + std::max(n * n, 9 * n) + 2 * l2 + 3 * mxd * smf2 + (mxd + 1) * (mxd + 1) +
                   b.nfrags * n * (n + 1) / 2 + b.nfrags + 3 * nb + 2 * n * n + l2 + 2 * nb + n * b.nfrags;
    // What the Fock build reserves for itself, as the RHF driver plans it.
    int64_t fock = 5 * l2;
    // At most one of these cases adds to the base amount; a conventional run with its integrals in
    // memory adds nothing.
    if (std::string(WFNOPT.semi, 4) != "NONE") {
        fock += SEMI_HOOKS.n2elct();
    } else if (OPTSCF.dirscf != 0) {
        int lmax = 0;
        baschk(lmax);
        // From L = 2 on this is the number of Cartesian functions (L+1)(L+2)/2, with 4 for s and p
        // together and 28 for anything above L = 5. The fourth power is one quartet of such
        // shells: L = 2 gives 6^4 = 1296 words.
        const int64_t c = lmax <= 1 ? 4 : lmax == 2 ? 6 : lmax == 3 ? 10 : lmax == 4 ? 15 : lmax == 5 ? 21 : 28;
        const int64_t nsh = NSHEL.nshell;
        fock += nsh * (nsh + 1) + c * c * c * c + 44100;
    } else if (INT2IC.inmem == 0) {
        fock += 2 * INTFIL.nintmx;
    }
    // The full sum is claimed once and given back, then only need stays reserved: the Fock share
    // has to be free again when the Fock build reserves it for itself.
    getfm(need + fock);
    retfm(need + fock);
    getfm(need);
    if (m.iopt > 1 && master()) {
        lwrite(iw, "NEED2 --> ", need);
        lwrite(iw, "NGOTMX --> ", gotfm());
    }
    // The Fock matrix is always rebuilt from the whole density.
    if (OPTSCF.dirscf != 0) OPTSCF.fdiff = 0;

    miiter(b);

    // Must return the same amount that stayed reserved, without the Fock share.
    retfm(need);
    if (master()) fwrite(iw, "(1X,'.... DONE WITH SCF-MI CALCULATION ....')");
    timit(1);
}

}  // namespace korvid
