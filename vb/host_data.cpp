// The molecule, the one-electron matrices and the two-electron integrals handed from the host.
#include <cctype>
#include <cmath>

#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "integrals/integrals.h"
#include "vb/package.h"

namespace korvid {

namespace {
constexpr double BOHR_TO_ANGSTROM = 0.529177249;
int32_t conyrv_calls = 0;
}  // namespace

// Moves host columns 3-4 to columns 2-3, right-justifies the element symbol in columns 5-6 with
// its second letter in lower case, and right-justifies the function name at column 12, also in
// lower case. "CL 2 XX " becomes "  2 Cl    xx".
std::string vb_basis_label(const std::string& host) {
    std::string h = host;
    h.resize(8, ' ');
    std::string l(12, ' ');
    l[1] = h[2];
    l[2] = h[3];
    if (h[1] != ' ') {
        l[4] = h[0];
        l[5] = char(std::tolower(static_cast<unsigned char>(h[1])));
    } else {
        l[5] = h[0];
    }
    // The tests go from the narrowest name to the widest. A two-letter name would pass the third
    // test as well, which would copy its trailing blank and shift it one column left.
    if (h[4] == ' ' && h[5] == ' ' && h[7] == ' ') l[11] = h[6];
    else if (h[4] == ' ' && h[7] == ' ') l.replace(10, 2, h.substr(5, 2));
    else if (h[4] == ' ') l.replace(9, 3, h.substr(5, 3));
    else l.replace(8, 4, h.substr(4, 4));
    for (int k = 8; k < 12; ++k) l[k] = char(std::tolower(static_cast<unsigned char>(l[k])));
    return l;
}

// Fills the package's records from the host's. The per-atom and per-function arrays are 1-based
// with slot 0 unused. From the second call in the process on, prtall is forced to 0.
void conyrv() {
    ++conyrv_calls;
    if (conyrv_calls > 1) GENCTL.prtall = 0;
    const int nat = INFOA.nat, n = INFOA.num;
    GENINF.nat = nat;
    GENINF.nelec = INFOA.ne;
    GENINF.nunp = INFOA.na - INFOA.nb;
    GENINF.nbasis = n;
    const Word8& runtyp = RUNOPT.runtyp;
    if (runtyp == "TRUDGE" || runtyp == "OPTIMIZE") {
        GENCTL.maxmac = 24;
        GENCTL.iconv = 7;
        lwrite(6, "");
        fwrite(6, "(A)", std::string_view(" MACROITERATION CONVERGENCE TOLERANCE TIGHTENED"));
        fwrite(6, "(A)", std::string_view(" TO 10.00**(-7) FOR GEOMETRY OPTIMIZATION."));
        lwrite(6, "");
    } else if (runtyp == "HESSIAN") {
        GENCTL.maxmac = 36;
        GENCTL.iconv = 8;
        lwrite(6, "");
        fwrite(6, "(A)", std::string_view(" MACROITERATION CONVERGENCE TOLERANCE TIGHTENED"));
        fwrite(6, "(A)", std::string_view(" TO 10.00**(-8) FOR FREQUENCY RUN."));
        lwrite(6, "");
    }
    fwrite(6, "(1X,'Charge =',I3,' Multiplicity =',I3)", INFOA.ich, INFOA.mul);
    fwrite(6, "(/,1X,'ATOM',6X,'ATOMIC',22X,'COORDINATES (ANGS)',/,11X,'CHARGE',9X,'X',19X,'Y',19X,'Z')");
    GENINF.xyz.assign(nat + 1, {0, 0, 0});
    GENINF.ian.assign(nat + 1, 0);
    GENINF.nbfat.assign(nat + 1, 0);
    ATMCH.zan.assign(nat + 1, 0.0);
    ATMCH.ian.assign(nat + 1, 0);
    for (int a = 1; a <= nat; ++a) {
        for (int k = 0; k < 3; ++k) GENINF.xyz[a][k] = INFOA.c[a][k] * BOHR_TO_ANGSTROM;
        GENINF.ian[a] = ATMCH.ian[a] = INFOA.ian[a];
        ATMCH.zan[a] = INFOA.zan[a];
        fwrite(6, "(1X,A8,A2,F5.1,F17.10,2F20.10)", RUNLAB.anam[a].str(), RUNLAB.bnam[a].str().substr(0, 2),
               double(INFOA.ian[a]), GENINF.xyz[a][0], GENINF.xyz[a][1], GENINF.xyz[a][2]);
    }
    GENINF.enuc = ENRGYS.w[1];
    if (GENCTL.nreact <= 1) {
        fwrite(6, "(/,1X,'Hartree-Fock Energy from Korvid run = ',F20.12,/)", ENRGYS.w[3]);
        if (INFOA.mul > 1) {
            for (const char* l : {" The above open shell energy from Korvid is a ROHF",
                                  " energy and is different from the energy given by",
                                  " a pure TORMAL run. It is much lower. It gives a good",
                                  " starting point for the VB run and gives the same VB",
                                  " energy as a pure TORMAL run."})
                fwrite(6, "(A)", std::string_view(l));
        }
    }
    GENINF.label.assign(n + 1, std::string(12, ' '));
    // A shell's functions are numbered from kloc on, kmax - kmin + 1 of them: kloc 6 with kmin 2
    // and kmax 4 gives functions 6, 7 and 8. nbfat sums them over all shells of an atom. The test
    // against n keeps the label index inside its array.
    for (int sh = 1; sh <= NSHEL.nshell; ++sh) {
        const int a = NSHEL.katom[sh];
        const int first = NSHEL.kloc[sh], count = NSHEL.kmax[sh] - NSHEL.kmin[sh] + 1;
        for (int f = first; f < first + count && f <= n; ++f) {
            ++GENINF.nbfat[a];
            GENINF.label[f] = vb_basis_label(RUNLAB.bflab[f].str());
        }
    }
    fwrite(6, "(1X,'Basis set size = ',I4,/)", n);
}

// A label holds i, j, k and l from the top byte down; the unsigned copy keeps the shift right for
// i of 128 and above. Indices 3, 1, 2, 2 give p = 4, q = 3 and position 4 * 3 / 2 + 3 = 9, with
// the value doubled because k equals l. For 1, 1, 1, 1 all three doublings apply, a factor of 8.
// Values are stored, not added, so a repeated label overwrites.
void ryrv2e_buffer(const double* values, const int32_t* labels, int32_t count, std::vector<double>& packed) {
    for (int32_t m = 0; m < count; ++m) {
        const uint32_t w = uint32_t(labels[m]);
        const int i = int(w >> 24), j = int((w >> 16) & 255u), k = int((w >> 8) & 255u), l = int(w & 255u);
        double v = values[m];
        if (i == j) v *= 2.0;
        if (k == l) v *= 2.0;
        const int p = std::max(i, j) * (std::max(i, j) - 1) / 2 + std::min(i, j);
        const int q = std::max(k, l) * (std::max(k, l) - 1) / 2 + std::min(k, l);
        if (p == q) v *= 2.0;
        const int64_t pos = int64_t(std::max(p, q)) * (std::max(p, q) - 1) / 2 + std::min(p, q);
        packed[pos] = v;
    }
}

// The array covers all pairs of pairs plus the unused slot 0: n = 2 gives P = 3 and 6 + 1 = 7
// entries. Integrals the file does not hold stay zero.
void ryrv2e(std::vector<double>& packed) {
    const int64_t n = INFOA.num, P = n * (n + 1) / 2;
    packed.assign(P * (P + 1) / 2 + 1, 0.0);
    const int64_t cap = INTFIL.nintmx;
    std::vector<double> buf(cap);
    std::vector<int32_t> ix(label_count(1, cap, 2) + 1);
    seqrew(IOFILE.is);
    while (true) {
        int32_t count = 0;
        pread(IOFILE.is, buf.data(), ix.data(), count, cap);
        if (std::abs(count) > cap) {
            lwrite(6, "AO INTEGRAL BUFFER LONGER THAN ITS CAPACITY:", count, cap);
            abrt();
        }
        ryrv2e_buffer(buf.data(), ix.data(), std::abs(count), packed);
        // A count of zero or below marks the last record. Its magnitude is still a number of
        // integrals, so the record is unpacked before the loop ends.
        if (count <= 0) break;
    }
    seqrew(IOFILE.is);
}

// Record 11 goes to h and record 12 to s, both from index 1 on: n = 3 fills entries 1 to 6 of 7.
void ryrv1e(std::vector<double>& s, std::vector<double>& h, int n) {
    const int64_t t = int64_t(n) * (n + 1) / 2;
    s.assign(t + 1, 0.0);
    h.assign(t + 1, 0.0);
    daread(IOFILE.idaf, IOFILE.dir(), h.data() + 1, t, 11, 0);
    daread(IOFILE.idaf, IOFILE.dir(), s.data() + 1, t, 12, 0);
}

}  // namespace korvid
