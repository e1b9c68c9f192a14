// The bookkeeping of the saved form-factor file DAFL30.
#include "spinorbit/sodafl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/rafile.h"
#include "core/run.h"

namespace korvid {

namespace {
// Lays out the logical records of DAFL30, stores 32-bit integer records as 8-byte words and sizes
// the sort buffers. Record 1 carries the index that locates the other records, with the run's
// parameters behind it, so a run that reuses the file has to read and compare it before it can use
// a bin. The balance choice may clear the physrc flag that the sort plan takes, so it has to come
// before the plan.
constexpr int kDafl30 = 30;
// Two integers go into a word, rounded up: 5 integers give 4 / 2 + 1 = 3 words. For n = 0 the
// result is still 1.
inline int words_of(int n) { return (n - 1) / 2 + 1; }

void print_ints(const char* what, const int32_t* data, int n, int rec) {
    lwrite(IOFILE.iw, what, n, "RECORD", rec);
    for (int i = 0; i < n; i += 8) {
        std::string line;
        for (int j = i; j < std::min(n, i + 8); ++j) line += fformat("(I10)", {data[j]});
        fwrite(IOFILE.iw, "(A)", line);
    }
}
}  // namespace

SoFfLayout so_ff_layout(const std::string& action, int ncomp, int npairs, int nbin) {
    SoFfLayout l;
    if (action == "NORMAL") {
        l.reserved = 0;
        l.nrec = nbin;
        return l;
    }
    // Every component of every pair: a count record and a range of bins, so that no later count
    // record falls on the bins of an earlier pair.
    const int c = ncomp * npairs;
    // The extra 1 is record 1. With 2 components, 3 pairs and 20 bins c is 6, so records 2 to 7
    // hold counts, the bins start at record 8 and the file has 7 + 120 = 127 records.
    l.reserved = 1 + c;
    l.nrec = l.reserved + c * nbin;
    return l;
}

void putdainf(int32_t* ioda, const int32_t* data, int n, int rec, int64_t reclen, int64_t lphys, bool debug) {
    const int64_t w = words_of(n);
    // The limit is reclen rounded up to whole physical records: reclen 30 with lphys 2048 allows
    // 2048 words, so an integer record may be longer than reclen.
    if (w > lphys * ((reclen - 1) / lphys + 1)) {
        if (debug) lwrite(IOFILE.iw, "SORRY, THE SAVE OPTION CANNOT WORK.", rec);
        abrt();
    }
    std::vector<double> buf(size_t(w), 0.0);
    std::memcpy(buf.data(), data, size_t(n) * sizeof(int32_t));
    rawrit(kDafl30, ioda, buf.data(), w, rec, 0);
    if (debug) print_ints("WRITE IARRAY", data, n, rec);
}

void getdainf(int32_t* ioda, int32_t* data, int n, int rec, bool debug) {
    const int64_t w = words_of(n);
    std::vector<double> buf(size_t(w), 0.0);
    if (rec == 1) {
        // The file's index is what this record holds: record 1 starts at the first physical record.
        int32_t own[1] = {1};
        raread(kDafl30, own, buf.data(), w, 1, 0);
    } else {
        raread(kDafl30, ioda, buf.data(), w, rec, 0);
    }
    std::memcpy(data, buf.data(), size_t(n) * sizeof(int32_t));
    if (debug) print_ints("READ IARRAY", data, n, rec);
}

// idx needs room for nrec + 6 integers. The real fills the last two, copied as bytes because that
// position need not be aligned for a double.
void savepar(int32_t* idx, int nrec, int parmp, int nact, int nproc, int rank, double pi) {
    idx[nrec] = parmp, idx[nrec + 1] = nact, idx[nrec + 2] = nproc, idx[nrec + 3] = rank;
    std::memcpy(idx + nrec + 4, &pi, sizeof pi);
}

void checkpar(const int32_t* idx, int nrec, int parmp, int nact, int nproc, int rank, double pi) {
    const int sp = idx[nrec], sn = idx[nrec + 1], sc = idx[nrec + 2], sr = idx[nrec + 3];
    double spi = 0;
    std::memcpy(&spi, idx + nrec + 4, sizeof spi);
    // Values of parmp at or below -2 are interchangeable, so a file saved with -2 serves a run
    // with -3. The other integers must agree exactly.
    const bool ints = (sp == parmp || (sp <= -2 && parmp <= -2)) && sn == nact && sc == nproc && sr == rank;
    if (ints && spi == pi) {
        if (PAR.maswrk) fwrite(IOFILE.iw, "(1X,'SAVED PARAMETERS PASS THE INTERNAL CHECK EXACTLY ON NODE',I3)", rank);
        return;
    }
    // Doubles near pi lie about 4.4e-16 apart, so a difference of up to two last-place units
    // passes with the warning.
    if (ints && std::fabs(spi - pi) < 1e-15) {
        if (PAR.maswrk) {
            fwrite(IOFILE.iw, "(1X,'*** WARNING: SAVED PARAMETERS SLIGHTLY MISMATCH ON NODE',I3)", rank);
            fwrite(IOFILE.iw, "(1X,'SAVED ON DISK IS',F17.15,' PI ON THIS MACHINE IS',F17.15)", spi, pi);
            fwrite(IOFILE.iw, "(1X,'PERHAPS YOU ARE REUSING THE FF FILE FROM A DIFFERENT CPU?')");
        }
        return;
    }
    if (PAR.maswrk) {
        fwrite(IOFILE.iw, "(1X,'SAVED PARAMETERS DO NOT MATCH THE CURRENT SETTINGS ON NODE',I3)", rank);
        fwrite(IOFILE.iw, "(6X,'READ ',21X,'CURRENT')");
        fwrite(IOFILE.iw, "(1X,'MS   ',I3,25X,I3)", sp, parmp);
        fwrite(IOFILE.iw, "(1X,'NAO  ',I3,25X,I3)", sn, nact);
        fwrite(IOFILE.iw, "(1X,'NPROC',I3,25X,I3)", sc, nproc);
        fwrite(IOFILE.iw, "(1X,'NODE ',I3,25X,I3)", sr, rank);
        fwrite(IOFILE.iw, "(1X,'PI   ',F17.15,10X,F17.15/)", spi, pi);
        fwrite(IOFILE.iw, "(1X,'YOUR DA FILE CANNOT BE USED WITH YOUR CURRENT INPUT OR CPU.')");
        fwrite(IOFILE.iw, "(1X,'HINT: IF YOU SEE STARS MOST LIKELY NAO OR CPU IS DIFFERENT.')");
    }
    // This stands outside the master test, so another process also stops on its own mismatch,
    // without a table.
    abrt();
}

void so_ff_request_list(const std::string& action, bool savdsk, int parmp) {
    if (!PAR.maswrk) return;
    fwrite(IOFILE.iw, "(1X,'YOU HAVE DEIGNED TO REQUEST TO:')");
    if (action == "READ")
        fwrite(IOFILE.iw, "(1X,'* READ FFS FROM DISK')");
    else
        fwrite(IOFILE.iw, "(1X,'* CALCULATE FORM FACTORS (FFS)')");
    if (savdsk) {
        fwrite(IOFILE.iw, "(1X,'* CALCULATE FORM FACTORS (FFS)')");
        fwrite(IOFILE.iw, "(1X,'* SAVE DISK SPACE IF POSSIBLE')");
    }
    fwrite(IOFILE.iw, "(1X,'* CALCULATE MATRIX ELEMENTS OF HSO')");
    if (parmp == -2) fwrite(IOFILE.iw, "(1X,'* CALCULATE SPIN-ORBIT COUPLING CONSTANTS (SOCCS)')");
    if (action == "SAVE") fwrite(IOFILE.iw, "(1X,'* SAVE FFS TO DISK FOR FUTURE CALCULATIONS')");
    if (parmp == -2) fwrite(IOFILE.iw, "(1X,'* DIAGONALISE HSO MATRIX')");
}

int so_ff_balance(bool parallel, int modpar, int ibtyp, bool& physrc) {
    const int lb = parallel ? std::min(modpar & 1, ibtyp) : 0;
    if (lb == 1 && physrc) {
        lwrite(IOFILE.iw, "SETTING PHYSRC TO .FALSE.");
        physrc = false;
    }
    return lb;
}

SoFfSortPlan so_ff_sort_plan(int64_t reclen, int nbin, int64_t w, int64_t f, bool physrc, bool slowff,
                             const std::string& action) {
    SoFfSortPlan pl;
    pl.slowff = slowff;
    pl.nbuf = std::min<int64_t>(reclen, (w - f) / nbin);
    if (physrc) {
        // A form factor takes two words, so an even buffer can be filled exactly. With lphys equal
        // to nbuf, a full buffer is one physical record.
        pl.nbuf -= pl.nbuf % 2;
        pl.lphys = pl.nbuf;
    }
    // A buffer as long as the longest permitted bin leaves nothing to append by physical record.
    if (pl.nbuf == reclen) pl.slowff = true;
    if (!pl.slowff) {
        if (pl.nbuf > pl.lphys) {
            // Whole physical records per flush let the next flush begin on a record boundary: nbuf
            // 5000 with lphys 2048 becomes 4096.
            pl.nbuf -= pl.nbuf % pl.lphys;
        } else if (pl.nbuf < pl.lphys) {
            if (PAR.maswrk) {
                fwrite(IOFILE.iw, "(1X,'WARNING: BECAUSE OF INSUFFICENT MEMORY EXPECT',' EXCESSIVE I/O TRAFFIC.')");
                fwrite(IOFILE.iw, "(1X,'(',I10,' MORE WORDS WOULD HELP, OR TRY PHYSRC=.T.)')",
                       (pl.lphys - pl.nbuf) * nbin);
            }
            pl.slowff = true;
        }
    }
    // Reading sorts nothing, so a small buffer must not stop the run.
    if (action == "READ") return pl;
    if (pl.nbuf <= 1) {
        if (PAR.maswrk) {
            fwrite(IOFILE.iw, "(1X,'NOT ENOUGH MEMORY TO DO SOCC')");
            fwrite(IOFILE.iw, "(1X,I12,' WORDS AVAILABLE',I10,' WORDS NEEDED')", w, f + 2 * int64_t(nbin));
        }
        abrt();
    }
    if (PAR.maswrk) {
        fwrite(IOFILE.iw, "(1X,'THE SIZE OF THE SORTING BUFFERS IS   ',I7)", pl.nbuf);
        fwrite(IOFILE.iw, "(1X,'THE MAXIMUM PREDICTED BUFFER SIZE IS ',I7)", reclen);
        fwrite(IOFILE.iw, "(1X,'PERCENTAGE OF FFS SORTED IN-MEMORY   ',F8.0,'%')", 100.0 * double(pl.nbuf) / double(reclen));
    }
    return pl;
}

}  // namespace korvid
