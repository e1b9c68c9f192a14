// The wave-function file of the atoms-in-molecules program AIMPAC: every contracted Cartesian
// function expanded into its primitives, each orbital written over these primitives.
#include <algorithm>
#include <span>
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/energy.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/pool.h"
#include "core/records/detwfn.h"
#include "core/records/gugwfn.h"
#include "core/records/mcscf.h"
#include "core/records/mp2par.h"
#include "core/run.h"
#include "ci/soci_internal.h"
#include "integrals/integrals.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "properties/export.h"
#include "pxj/pxj.h"
#include "scf/scf.h"
#include "scf/uhf.h"

namespace korvid {

namespace {

// Writes an AIMPAC wave-function file from the current basis, orbitals and energies. aimmem sizes
// and claims the pool, then aimpac builds the primitive list, has choose_orbitals pick orbitals,
// occupations and a label to suit the wave function, and prints the header, the primitive lists,
// one block per orbital and the energy line. The primitive order (shell, then component, then
// primitive) is shared: count_primitives gives its length, aim_primitives builds it, and the
// orbital loop in aimpac steps through it with a single running index. A change of order in one of
// them must be made in the others.
constexpr const char* kElement[104] = {
    "",   "H",  "HE", "LI", "BE", "B",  "C",  "N",  "O",  "F",  "NE", "NA", "MG", "AL", "SI", "P",  "S",  "CL",
    "AR", "K",  "CA", "SC", "TI", "V",  "CR", "MN", "FE", "CO", "NI", "CU", "ZN", "GA", "GE", "AS", "SE", "BR",
    "KR", "RB", "SR", "Y",  "ZR", "NB", "MO", "TC", "RU", "RH", "PD", "AG", "CD", "IN", "SN", "SB", "TE", "I",
    "XE", "CS", "BA", "LA", "CE", "PR", "ND", "PM", "SM", "EU", "GD", "TB", "DY", "HO", "ER", "TM", "YB", "LU",
    "HF", "TA", "W",  "RE", "OS", "IR", "PT", "AU", "HG", "TL", "PB", "BI", "PO", "AT", "RN", "FR", "RA", "AC",
    "TH", "PA", "U",  "NP", "PU", "AM", "CM", "BK", "CF", "ES", "FM", "MD", "NO", "LR"};

// "  H ", "  HE": two blanks and the symbol left-justified.
std::string symbol4(int z) {
    // A charge outside 1 to 103 adds nothing to the two blanks, so the result is four blanks,
    // still the width that the A4 field of the centre line expects.
    std::string s = "  ";
    s += (z >= 1 && z <= 103) ? kElement[z] : "";
    s.resize(4, ' ');
    return s;
}

// Maps a component number to the contraction coefficient of its angular momentum: 1 is s, 2 to 4
// p, 5 to 10 d, 11 to 20 f, and anything higher is read as g. The caller has to keep the type at
// 35 or below, as aim_primitives does before it calls this.
double coef_of_type(int type, int p) {
    if (type == 1) return NSHEL.cs[p];
    if (type <= 4) return NSHEL.cp[p];
    if (type <= 10) return NSHEL.cd[p];
    if (type <= 20) return NSHEL.cf[p];
    return NSHEL.cg[p];
}

// Pool words held for the length of one writer.
class PoolBlock {
  public:
    explicit PoolBlock(int64_t words) : words_(words) {
        // The pool position is read before the claim, so that base_ marks where this block starts
        // and not where it ends.
        base_ = valfm();
        getfm(words_);
    }
    // Gives back the same number of words that was claimed, on every way out of the owning scope,
    // including the early return of a check run in aimmem.
    ~PoolBlock() { retfm(words_); }
    // Offsets count from zero while the pool counts from base_ + 1, so at(0) is the first word of
    // the block.
    double* at(int64_t offset) const { return FMCOM.x(base_ + 1 + offset); }

  private:
    int64_t words_;
    int64_t base_ = 0;
};

int64_t count_primitives() {
    int64_t n = 0;
    // Each component of a shell repeats all its primitives: an sp shell with components 1 to 4 and
    // 3 primitives counts 3 * 4 = 12.
    for (int s = 1; s <= NSHEL.nshell; ++s) n += int64_t(NSHEL.kng[s]) * (NSHEL.kmax[s] - NSHEL.kmin[s] + 1);
    return n;
}

}  // namespace

// Ratio between the normalisation of a mixed component and that of the pure power (xx, xxx, xxxx)
// of the same shell. It is the square root of (2l-1)!! over the product of the (2i-1)!! of the
// three powers. For xxyy this is 105 / (3 * 3) = 35/3, for xyz 15 / 1 = 15; pure powers, s and p
// give 1.
double aim_component_factor(int type) {
    if (type >= 8 && type <= 10) return std::sqrt(3.0);
    if (type >= 14 && type <= 19) return std::sqrt(5.0);
    if (type == 20) return std::sqrt(15.0);
    if (type >= 24 && type <= 29) return std::sqrt(7.0);
    if (type >= 30 && type <= 32) return std::sqrt(35.0 / 3.0);
    if (type >= 33 && type <= 35) return std::sqrt(35.0);
    return 1.0;
}

std::vector<AimPrimitive> aim_primitives() {
    std::vector<AimPrimitive> list;
    for (int s = 1; s <= NSHEL.nshell; ++s) {
        // Component 35 is the last g function, and neither the coefficient lookup nor the
        // normalisation factors reach further, so a higher shell stops the run before anything is
        // written.
        if (NSHEL.kmax[s] > 35) {
            if (PAR.maswrk) lwrite(6, "THE AIMPAC FILE HOLDS S TO G SHELLS ONLY");
            abrt();
        }
        for (int c = NSHEL.kmin[s]; c <= NSHEL.kmax[s]; ++c)
            for (int p = NSHEL.kstart[s]; p < NSHEL.kstart[s] + NSHEL.kng[s]; ++p)
                list.push_back({NSHEL.katom[s], c, NSHEL.ex[p], coef_of_type(c, p)});
    }
    return list;
}

namespace {

// Chooses the orbital set: vec (num x num), occupations and energies (num), the count and the
// label. v, iv, pt, pw, q, w: work for the natural orbitals.
void choose_orbitals(double* vec, double* occ, double* eng, int& nmo, Word8& label, int num, int64_t l2) {
    const Wfnopt& wf = WFNOPT;
    // The functional name takes precedence over the SCF type here; the MP2 and CI branches below
    // may still replace the label.
    label = wf.dfttyp == "NONE" ? wf.scftyp : wf.dfttyp;
    const int64_t nn = int64_t(num) * num;
    // nqmt can be smaller than num when linearly dependent combinations were dropped; a value that
    // is not set falls back to num.
    const int nqmt = INFOA.nqmt > 0 ? INFOA.nqmt : num;
    std::fill(occ, occ + num, 0.0);
    std::fill(eng, eng + num, 0.0);
    // MP2 natural orbitals exist when the run made the MP2 density.
    int nder = 0;
    derchk(nder);
    const bool mp2nos = wf.mplevl == 2 && (nder > 0 || MP2PAR.mp2prp == 1) && RUNOPT.numgrd == 0;
    // Natural orbitals of the total density on record 16 (plus 20), largest occupation first.
    auto natural = [&] {
        // The work arrays live just for this call. vec is cleared first, and nmo becomes nqmt,
        // which the UHF case below raises to num when no MP2 density is used.
        std::vector<double> v(8 * size_t(num)), pt(l2), pw(l2), q(nn), w(nn);
        std::vector<int32_t> iv(num);
        std::fill(vec, vec + nn, 0.0);
        uhfnos(occ, iv.data(), v.data(), pt.data(), pw.data(), vec, q.data(), w.data(), nqmt, num, int(l2), 1);
        nmo = nqmt;
    };
    if (wf.scftyp == "RHF") {
        if (mp2nos || wf.cityp == "CIS") {
            natural();
            label = Word8("RMP2");
        } else {
            daread(IOFILE.idaf, IOFILE.dir(), vec, nn, 15, 0);
            daread(IOFILE.idaf, IOFILE.dir(), eng, num, 17, 0);
            nmo = INFOA.na;
            std::fill(occ, occ + nmo, 2.0);
        }
    } else if (wf.scftyp == "UHF") {
        natural();
        if (!mp2nos) nmo = num;
        if (mp2nos) label = Word8("UMP2");
    } else if (wf.scftyp == "ROHF") {
        if (mp2nos && MP2PAR.ospt == "ZAPT") {
            natural();
            label = Word8("ZAPT");
        } else {
            daread(IOFILE.idaf, IOFILE.dir(), vec, nn, 15, 0);
            nmo = INFOA.na;
            // Orbitals doubly occupied in both spins come first: with na = 6 and nb = 4 the
            // occupations are 2, 2, 2, 2, 1, 1. The energies stay zero in this branch, since only
            // the RHF branch reads them.
            for (int k = 0; k < nmo; ++k) occ[k] = k < INFOA.nb ? 2.0 : 1.0;
        }
    } else if (wf.scftyp == "GVB") {
        daread(IOFILE.idaf, IOFILE.dir(), vec, nn, 15, 0);
        nmo = std::min(GVBWFN.norb, num);
        // The weight f belongs to a configuration shell, so nconf translates the orbital to its
        // shell, and a weight of 1 means an occupation of 2. The clamps keep both lookups within
        // bounds.
        for (int k = 0; k < nmo; ++k) occ[k] = 2 * GVBWFN.f[std::clamp(GVBWFN.nconf[std::min(k + 1, 8192)], 0, MXSHELLS)];
    }
    const bool ci = !(wf.cityp == "NONE") && !(wf.cityp == "CIS");
    // A correlated wave function replaces the orbitals chosen above by those of record 19, so this
    // block has to come after the SCF branches.
    if (wf.scftyp == "MCSCF" || ci) {
        daread(IOFILE.idaf, IOFILE.dir(), vec, nn, 19, 0);
        // Stored occupations are used only if record 21 exists and holds at least num words;
        // otherwise they are computed from the density.
        if (IOFILE.dir()[21 - 1] != -1 && DAIOLN.ifilen[21] >= num) {
            daread(IOFILE.idaf, IOFILE.dir(), occ, num, 21, 0);
        } else {
            // The GUGA CI keeps no occupations: those of its natural orbitals are the diagonal of
            // its density (record 16) over them, c^T S D S c.
            std::vector<double> d(l2), sp(l2), sq(nn), dq(nn), sc(num), t(num);
            daread(IOFILE.idaf, IOFILE.dir(), d.data(), l2, 16, 0);
            daread(IOFILE.idaf, IOFILE.dir(), sp.data(), l2, 12, 0);
            cpytsq(d.data(), dq.data(), num, 1);
            cpytsq(sp.data(), sq.data(), num, 1);
            for (int k = 0; k < num; ++k) {
                // Forms S c once for this orbital, then contracts it with D from both sides; S is
                // symmetric, so the same vector serves as c^T S.
                const double* c = vec + int64_t(num) * k;
                for (int a = 0; a < num; ++a) {
                    double x = 0;
                    for (int b = 0; b < num; ++b) x += sq[a + int64_t(num) * b] * c[b];
                    sc[a] = x;
                }
                double n = 0;
                for (int a = 0; a < num; ++a) {
                    double x = 0;
                    for (int b = 0; b < num; ++b) x += dq[a + int64_t(num) * b] * sc[b];
                    n += sc[a] * x;
                }
                occ[k] = n;
            }
        }
        if (!(wf.scftyp == "RHF")) std::fill(eng, eng + num, 0.0);
    }
    auto det_count = [] { return DETWFN.ncore + DETWFN.nact; };
    const Gugwfn& g = GUGWFN;
    if (wf.scftyp == "MCSCF") {
        const Word8& cistep = MCINP.cistep;
        if (cistep == "GUGA") nmo = g.nmcc + g.ndoc + g.naos + g.nbos + g.nalp + g.nval + g.next;
        if (cistep == "ZEDET" || cistep == "ORMAS" || cistep == "GENCI") nmo = det_count();
    }
    // These counts follow the MCSCF ones, so a CI type overrides the count set for the reference.
    if (wf.cityp == "GUGA") nmo = g.nfzc + g.ndoc + g.naos + g.nbos + g.nalp + g.nval + g.next;
    if (wf.cityp == "ZEDET" || wf.cityp == "ORMAS" || wf.cityp == "GENCI") nmo = det_count();
    if (wf.cityp == "FSOCI") nmo = det_count() + DESOCI.next;
    if (wf.cityp == "CIS") nmo = nqmt;
    if (ci || wf.cityp == "CIS") label = wf.cityp;
    // The count is bounded by the columns of vec, since the orbital loop in aimpac reads column
    // nmo - 1.
    nmo = std::clamp(nmo, 0, num);
}

void aimpac(int64_t nprim, int num, int64_t l2, double* vec, double* occ, double* eng, double* row) {
    const int ip = IOFILE.ip;
    const std::vector<AimPrimitive> prims = aim_primitives();
    int nmo = 0;
    Word8 label;
    choose_orbitals(vec, occ, eng, nmo, label, num, l2);
    // Every process goes through the orbital selection with its record reads; from here on only
    // the master writes.
    if (!PAR.maswrk) return;

    fwrite(6, "(/,1X,'AN AIMPAC INPUT FILE IS BEING WRITTEN TO FILE',I4,/)", ip);
    fwrite(ip, "('----- ',A3,' OF THE INPUT FILE FOR AIMPAC -----')", "TOP");
    std::string title;
    for (int i = 1; i <= 10; ++i) title.append(RUNLAB.title[i].c, 8);
    fwrite(ip, "(A80)", title);
    fwrite(ip, "('GAUSSIAN',10X,I5,' MOL ORBITALS',1X,I6,' PRIMITIVES',4X,I5,' NUCLEI')", nmo, nprim, INFOA.nat);
    for (int a = 1; a <= INFOA.nat; ++a) {
        const int z = int(INFOA.zan[a]);
        fwrite(ip, "(A4,I4,4X,'(CENTRE',I3,')',1X,3F12.8,'  CHARGE =',F5.1)", symbol4(z), a, a, INFOA.c[a][0],
               INFOA.c[a][1], INFOA.c[a][2], double(z));
    }
    std::vector<int32_t> centres, types;
    std::vector<double> exps;
    for (const AimPrimitive& p : prims) {
        centres.push_back(p.centre);
        types.push_back(p.type);
        exps.push_back(p.exponent);
    }
    // The format restarts when the list outlasts it, so the label is repeated on each line: 45
    // primitives give lines of 20, 20 and 5 entries.
    fwrite(ip, "('CENTRE ASSIGNMENTS',2X,20I3)", centres);
    fwrite(ip, "('TYPE ASSIGNMENTS',4X,20I3)", types);
    fwrite(ip, "('EXPONENTS',1X,1P,5E14.7)", exps);

    // Position of each primitive entry in the list, by shell start.
    for (int k = 1; k <= nmo; ++k) {
        const double* c = vec + int64_t(k - 1) * num;
        int64_t e = 0;
        for (int s = 1; s <= NSHEL.nshell; ++s) {
            const int ng = NSHEL.kng[s];
            const int64_t first = e;
            for (int comp = NSHEL.kmin[s]; comp <= NSHEL.kmax[s]; ++comp) {
                // kloc is the 1-based position of the shell's first function. With kloc = 6, kmin
                // = 1 and comp = 3 the index is 6 + 3 - 1 - 1 = 7, counted from zero.
                const double ck = c[NSHEL.kloc[s] + comp - NSHEL.kmin[s] - 1] * aim_component_factor(comp);
                for (int g = 0; g < ng; ++g, ++e) row[e] = ck * prims[e].coef;
            }
            // The file's f order has yyz at 16 and xyy at 17.
            if (NSHEL.kmin[s] <= 16 && NSHEL.kmax[s] >= 17) {
                // Only coefficients change places; the type and exponent lists are already printed
                // and stay valid because both components share the shell's exponents. For a shell
                // starting at component 11 with ng = 3 the blocks begin at first + 15 and first +
                // 18.
                const int64_t b16 = first + int64_t(16 - NSHEL.kmin[s]) * ng, b17 = b16 + ng;
                for (int g = 0; g < ng; ++g) std::swap(row[b16 + g], row[b17 + g]);
            }
        }
        double en = eng[k - 1];
        // F13.8 has room for -999.00000000, exactly 13 characters; a larger negative energy would
        // overflow the field.
        if (std::fabs(en) >= 999.0) en = en > 0 ? 999.0 : -999.0;
        fwrite(ip, "('MO',I3,21X,'OCC NO = ',F12.8,' ORB. ENERGY =',F13.8)", k, occ[k - 1], en);
        fwrite(ip, "(1P,5E16.8)", std::span<const double>(row, nprim));
    }
    fwrite(ip, "('END DATA')");
    const double* w = ENRGYS.w.data();
    // A zero kinetic energy gives a ratio of 0 instead of a division by zero.
    const double virial = w[14] == 0 ? 0.0 : std::fabs((w[1] + w[11] + w[12]) / w[14]);
    fwrite(ip, "(A8,' ENERGY =',F20.10,'   VIRIAL(-V/T)  =',F13.8)", label, w[3], virial);
    fwrite(ip, "('----- ',A3,' OF THE INPUT FILE FOR AIMPAC -----')", "END");
    std::fflush(unit_stream(ip));
}

}  // namespace

void aimmem() {
    const int num = INFOA.num;
    const int64_t nprim = count_primitives();
    const int64_t l2 = int64_t(num) * (num + 1) / 2, nn = int64_t(num) * num;
    // The four arrays handed to aimpac take nn + 2 * num + nprim words, which lies within this
    // claim. A check run makes the same claim, so its memory count covers the real run.
    PoolBlock pool(5 * nprim + 11 * num + 2 * l2 + 3 * nn);
    if (RUNOPT.exetyp == "CHECK") return;
    aimpac(nprim, num, l2, pool.at(0), pool.at(nn), pool.at(nn + num), pool.at(nn + 2 * num));
}

}  // namespace korvid
