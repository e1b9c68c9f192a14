// The whole system between the fragment arrays and the records of the main program: geometry
// and the search's Hessian one way, energy and gradient the other; atomic masses; and the
// index-mapped accumulation of packed matrices.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/records/contrl.h"
#include "core/records/intcoord.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "fmo/fmo_internal.h"
#include "geometry/intcoord.h"

namespace korvid {

namespace {

// Converts between the main program's records, which count atoms from 1, and flat caller arrays
// that count from 0. Two things are carried round by side routes. The Hessian goes from the
// dictionary file to the sequential file ihss, behind a short header record, and yrvprop later
// skips that header to put the matrix into a fresh dictionary file. The basis numbers travel as
// text in the atom labels, written and read back with the same (I8) format.
bool master() { return PAR.maswrk != 0; }

}  // namespace

// A nonzero mode fills the caller's arrays from the records; mode 0 goes the other way, and only
// for OPTIMIZE and SADPOINT runs. The flag copied becomes 1 only when the records were really
// overwritten, so a caller can tell an early return from a transfer.
void yrvxyz(int mode, int ihss, int nh, int32_t& na, double* zan, double* c, int32_t* ibas, int rec, int noprt,
            int saveh, int32_t& copied) {
    copied = 0;
    if (mode != 0) {
        na = INFOA.nat;
        for (int a = 1; a <= na; ++a) {
            zan[a - 1] = INFOA.zan[a];
            for (int k = 0; k < 3; ++k) c[3 * (a - 1) + k] = INFOA.c[a][k];
        }
        if (saveh != 0) {
            // The search's Hessian outlives the dictionary file, which every n-mer rebuilds.
            const int32_t par = PAR.parall;
            PAR.parall = 0;
            std::vector<double> h(size_t(nh) * nh);
            // The matrix is fetched before ihss is examined, and is dropped if ihss already holds
            // one: a Hessian found there wins over the one in the dictionary file.
            daread(IOFILE.idaf, IOFILE.dir(), h.data(), int64_t(nh) * nh, rec, 0);
            seqrew(ihss);
            int32_t head[2] = {0, 0};
            const bool have = sqread_parts(ihss, {{head, int64_t(sizeof head)}});
            if (have && head[1] != nh) {
                fmo_say("Hessian found but the size is wrong", head[1], nh);
                abrt();
            }
            if (have) {
                fmo_say("Hessian restart successful, ", head[0]);
            } else {
                // The failed read may have moved the file position, so the file is rewound before
                // the header {0, nh} and then the matrix are written as two records.
                seqrew(ihss);
                const int32_t h2[2] = {0, nh};
                sqwrit_parts(ihss, {{h2, int64_t(sizeof h2)}});
                sqwrit(ihss, h.data(), int64_t(nh) * nh);
            }
            PAR.parall = par;
        }
        if (master()) lwrite(6, "Copied KORVID -> FMO", nh);
        for (int a = 1; a <= na; ++a) {
            int32_t v = 1;
            fread_record(std::string(RUNLAB.bnam[a].c, 8), "(I8)", {&v});
            ibas[a - 1] = v;
        }
        return;
    }
    const Word8& r = RUNOPT.runtyp;
    if (!(r == "OPTIMIZE" || r == "SADPOINT")) return;
    if (na > MXATM) {
        fmo_fsay("(1X,'Too many atoms: ',I7,'. Either use FELDOR or recompile with a larger MXATM.')", MXATM);
        abrt();
    }
    INFOA.nat = na;
    for (int a = 1; a <= na; ++a) {
        for (int k = 0; k < 3; ++k) INFOA.c[a][k] = c[3 * (a - 1) + k];
        INFOA.zan[a] = zan[a - 1];
        // The cast truncates, so the small addend keeps a charge stored slightly low from losing a
        // unit: 7.999 becomes 8.004 and gives 8.
        INFOA.ian[a] = int32_t(zan[a - 1] + 0.005);
        std::string lab = element_label(INFOA.ian[a]);
        lab.resize(4, ' ');
        RUNLAB.anam[a] = Word8(lab + "    ");
        RUNLAB.bnam[a] = Word8("");
    }
    // The run's internal coordinates ($CONTRL NZVAR) are set up for the whole system when the
    // geometry is first handed to the search; the search's later points keep theirs.
    if (CTLOPT.nzvar > 0 && ZMAT.nzmat == 0) {
        zmatin(0);
        bandbi();
        if (noprt == 0) pzandg(nullptr, 0);
    }
    // The basis numbers go into the labels only now, so the internal coordinate setup above runs
    // with the labels just blanked.
    for (int a = 1; a <= na; ++a) RUNLAB.bnam[a] = Word8(fformat("(I8)", {ibas[a - 1]}));
    if (master()) lwrite(6, "Copied FMO -> KORVID");
    copied = 1;
}

// Replaces the dictionary file by a new one without losing what the search needs. The internal
// coordinate records must be in memory before closda deletes the old file, and can be written back
// only after openda.
void yrvprop(int mode, int ihss, int nh, const double* g, int rec, int haveh) {
    if (mode != 0) {
        for (int i = 0; i < 3 * FMOINF.natfmo; ++i) FUNCT.de[size_t(i + 1)] = g[i];
        FUNCT.e = ENRGYS.w[3];
    }
    // The internal coordinates set up for the search outlive the new dictionary file: their
    // definitions, values, B matrices and combinations.
    std::vector<std::pair<int, std::vector<double>>> internal;
    if (CTLOPT.nzvar > 0)
        for (int n : {39, 40, 41, 46, 47, 48, 49, 50}) {
            const int64_t len = DAIOLN.ifilen[size_t(n)];
            // A record that was never written, or has no length, is passed over and so stays
            // absent from the new file too.
            if (IOFILE.ioda[size_t(n)] == -1 || len <= 0) continue;
            std::vector<double> v(static_cast<size_t>(len));
            daread(IOFILE.idaf, IOFILE.dir(), v.data(), len, n, 0);
            internal.emplace_back(n, std::move(v));
        }
    closda("DELETE");
    openda(0);
    for (const auto& [n, v] : internal) dawrit(IOFILE.idaf, IOFILE.dir(), v.data(), int64_t(v.size()), n, 0);
    if (mode != 0) {
        std::vector<double> h(size_t(nh) * nh, 0.0);
        if (haveh != 0) {
            seqrew(ihss);
            // The first record is the header that yrvxyz wrote; reading past it leaves the file at
            // the matrix.
            std::vector<unsigned char> skip;
            sqread_record(ihss, skip);
            int64_t len = int64_t(nh) * nh;
            sqread(ihss, h.data(), len);
        }
        // The record is written even when haveh is 0, as zeros, so a later read of rec finds one
        // of the right size.
        dawrit(IOFILE.idaf, IOFILE.dir(), h.data(), int64_t(nh) * nh, rec, 0);
    }
    dawrit(IOFILE.idaf, IOFILE.dir(), &ENRGYS.w[1], 115, 2, 0);
}

// Mode 0 gives one mass per atom; another mode gives 1/sqrt(mass) three times per atom, once per
// Cartesian component. A mass of 16 yields 0.25, 0.25, 0.25. A charge below 1 has mass 0, and its
// weight is then 1 to avoid a division by zero.
void fmorams(int na, const double* zan, const double* mass, double* out, int mode) {
    for (int a = 0; a < na; ++a) {
        const int z = int(zan[a] + 0.001);
        const double m = z >= 1 ? mass[z - 1] : 0.0;
        if (mode == 0) {
            out[a] = m;
        } else {
            const double f = m > 0 ? 1.0 / std::sqrt(m) : 1.0;
            out[3 * a] = out[3 * a + 1] = out[3 * a + 2] = f;
        }
    }
}

// Adds packed matrix b into a through a shared numbering of 2*off slots: the first maps use slots
// 1 to off, the second ones off+1 to 2*off. The result is summed into a, so the caller must clear
// a before the first contribution.
void stuff123(int nb, int na2, int off, const int32_t* mb1, const int32_t* mb2, const int32_t* ma1,
              const int32_t* ma2, int32_t* work, const double* b, double* a) {
    std::fill(work, work + 2 * off, 0);
    // Inverts b's maps: if mb1 of function 5 is 3, work[2] becomes 5. Zero means no slot. If two
    // functions name one slot, the later one stays.
    for (int i = 1; i <= nb; ++i) {
        if (mb1[i - 1] != 0) work[mb1[i - 1] - 1] = i;
        if (mb2[i - 1] != 0) work[off + mb2[i - 1] - 1] = i;
    }
    auto slot = [&](int f) {
        if (ma1[f - 1] != 0) return ma1[f - 1];
        if (ma2[f - 1] != 0) return off + ma2[f - 1];
        return 0;
    };
    for (int f = 1; f <= na2; ++f) {
        const int sf = slot(f);
        if (sf == 0 || work[sf - 1] == 0) continue;
        for (int g = 1; g <= f; ++g) {
            const int sg = slot(g);
            if (sg == 0 || work[sg - 1] == 0) continue;
            const int p = work[sf - 1], q = work[sg - 1];
            // The order of functions may differ between a and b, while only the triangle with row
            // >= column is stored. For p=2 and q=5 the element is 5*4/2+2-1 = 11, counted from 0.
            const int hi = std::max(p, q), lo = std::min(p, q);
            a[int64_t(f) * (f - 1) / 2 + g - 1] += b[int64_t(hi) * (hi - 1) / 2 + lo - 1];
        }
    }
}

}  // namespace korvid
