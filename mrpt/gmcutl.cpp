// The nested stopwatch, the matrix printers and the scratch-record routines of the general
// multiconfiguration CI.
#include <algorithm>
#include <array>
#include <string>

#include "core/files.h"
#include "core/format.h"
#include "core/run.h"
#include "mrpt/gmc_internal.h"

namespace korvid {

namespace {

// Times nested intervals, prints matrices in column blocks and moves records of labels and values
// to and from sequential units. The stopwatch is a stack shared by the whole process: ut_init_time
// or ut_time pushes a start time, and ut_report_time or ut_return_time pops it, so opens and
// closes must pair up. A failed read or a stopwatch error writes a message and ends the run, so
// callers get no status to test.
constexpr int kDepth = 20;
int DEPTH = 0;
// Slots are indexed by depth from 1, so the arrays have one element more than the greatest depth
// and slot 0 is unused.
std::array<double, kDepth + 1> CPU0{}, WALL0{}, CPU1{}, WALL1{};

void open_interval() {
    // The depth is tested before it grows: 20 open intervals fit, and the attempt to open one more
    // ends the run.
    if (DEPTH >= kDepth) {
        fwrite(OSLUN.iw, "(1X,'*** Error stop in sub.ut_init_time ***',/,1X,'n =',I10)", DEPTH);
        abrt();
    }
    ++DEPTH;
    tsecnd_wall(CPU0[size_t(DEPTH)], WALL0[size_t(DEPTH)]);
}

// Stores the stop time but leaves DEPTH alone, since the caller still needs it to find the
// interval's slot and lowers it afterwards.
void close_interval(const char* who) {
    if (DEPTH == 0) {
        fwrite(OSLUN.iw, std::string("(1X,'*** Error stop in sub.") + who + " ***',/,1X,'n =',I10)", DEPTH);
        abrt();
    }
    tsecnd_wall(CPU1[size_t(DEPTH)], WALL1[size_t(DEPTH)]);
}

[[noreturn]] void record_error(int unit, const char* what) {
    fwrite(OSLUN.iw, "(1X,'*** Error in ',A,' on unit',I4,' ***')", what, unit);
    abrt();
}

}  // namespace

void ut_init_time() { open_interval(); }
void ut_time() { open_interval(); }
int ut_time_depth() { return DEPTH; }

void ut_report_time() {
    close_interval("ut_report_time");
    const size_t n = size_t(DEPTH);
    fwrite(OSLUN.iw, "(1X,'(        CPU time =',F15.2,' sec.','        WALL time =',F15.2,' sec.)')", CPU1[n] - CPU0[n],
           WALL1[n] - WALL0[n]);
    --DEPTH;
}

void ut_return_time(double& cpu, double& wall) {
    close_interval("ut_return_time");
    const size_t n = size_t(DEPTH);
    cpu = CPU1[n] - CPU0[n];
    wall = WALL1[n] - WALL0[n];
    --DEPTH;
}

// tail must not be negative, because it is converted to an unsigned length.
void os_banner(const char* text, int tail) {
    if (!PAR.maswrk) return;
    fwrite(OSLUN.iw, "(/,1X,10('*'),A,A)", text, std::string(size_t(tail), '*'));
}

// Columns in blocks of five; a symmetric matrix shows its lower triangle.
template <typename T>
static void mat_print(int unit, const T* a, char mode, int lda, int i1, int i2, int j1, int j2, int ilow, int jlow,
                      bool real) {
    // For a symmetric matrix i1 is not used: a block's rows start at its first column, as the rows
    // above have nothing in the lower triangle there. For order 7 the second block has columns 6
    // and 7, and row 6 shows one value.
    const bool sym = mode == 's' || mode == 'S';
    for (int b = j1; b <= j2; b += 5) {
        const int e = std::min(b + 4, j2);
        std::vector<int32_t> cols;
        for (int j = b; j <= e; ++j) cols.push_back(j);
        if (real)
            fwrite(unit, "(7X,5I13)", cols);
        else
            fwrite(unit, "(9X,5(I5,'.'))", cols);
        for (int i = sym ? b : i1; i <= i2; ++i) {
            const int last = sym ? std::min(i, e) : e;
            if (real) {
                std::vector<double> v;
                // The matrix is stored by columns, and ilow and jlow are the subscripts of its
                // first stored element, so part of a larger array can be printed under its own
                // numbering.
                for (int j = b; j <= last; ++j) v.push_back(double(a[(i - ilow) + int64_t(j - jlow) * lda]));
                fwrite(unit, "(I6,1X,1P,5D13.6)", i, v);
            } else {
                std::vector<int32_t> v;
                for (int j = b; j <= last; ++j) v.push_back(int32_t(a[(i - ilow) + int64_t(j - jlow) * lda]));
                fwrite(unit, "(I7,'.',1X,5I6)", i, v);
            }
        }
    }
}

void ut_rmat_print_2(int unit, const double* a, char mode, int lda, int i1, int i2, int j1, int j2, int ilow,
                     int jlow) {
    mat_print(unit, a, mode, lda, i1, i2, j1, j2, ilow, jlow, true);
}

void ut_imat_print_2(int unit, const int32_t* a, char mode, int lda, int i1, int i2, int j1, int j2, int ilow,
                     int jlow) {
    mat_print(unit, a, mode, lda, i1, i2, j1, j2, ilow, jlow, false);
}

void ut_rmat_print_1(int unit, const double* v, int j1, int j2, int jlow) {
    for (int b = j1; b <= j2; b += 5) {
        const int e = std::min(b + 4, j2);
        std::vector<int32_t> idx;
        std::vector<double> val;
        for (int j = b; j <= e; ++j) idx.push_back(j), val.push_back(v[j - jlow]);
        fwrite(unit, "(1X,5I13)", idx);
        fwrite(unit, "(1X,1P,5D13.6)", val);
    }
}

// Lengths are given in elements and turned into bytes here, 4 for a label and 8 for a value.
void os_lab_write(int unit, int64_t n, const int32_t* labels) { sqwrit_parts(unit, {{labels, 4 * n}}); }

void os_lab_read(int unit, int64_t n, int32_t* labels) {
    if (!sqread_parts(unit, {{labels, 4 * n}})) record_error(unit, "a label record");
}

void os_labval_write(int unit, int64_t nl, int64_t nv, const int32_t* labels, const double* values) {
    sqwrit_parts(unit, {{labels, 4 * nl}, {values, 8 * nv}});
}

// nl must equal the count used in writing: the values follow the labels in the same record, and
// another split would read labels as values.
void os_labval_read(int unit, int64_t nl, int64_t nv, int32_t* labels, double* values) {
    if (!sqread_parts(unit, {{labels, 4 * nl}, {values, 8 * nv}})) record_error(unit, "a label-and-value record");
}

void os_val_write(int unit, int64_t n, const double* values) { sqwrit_parts(unit, {{values, 8 * n}}); }

void os_val_read(int unit, int64_t n, double* values) {
    if (!sqread_parts(unit, {{values, 8 * n}})) record_error(unit, "a value record");
}

}  // namespace korvid
