// The SS(V)PE model as the SCF drivers see it: the work area and record 87 before the iterations,
// the step of each iteration, the report and the release after them.
#include <algorithm>
#include <cstdint>

#include "core/daf.h"
#include "core/files.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/records/svp.h"
#include "core/run.h"
#include "scf/svp_hook.h"
#include "solvation/solvation.h"
#include "solvation/svp.h"

namespace korvid {

namespace {

int64_t reserved = 0;

void svp_scf_begin(const double* h, int64_t l2) {
    const int64_t n = SVPPAR.ncav;
    const int64_t f = (SVPTGR.iqorp == 0 && SVPTGR.mthsvp == 1) ? 1 : 2;
    // A pool smaller than the whole area is no error: the surface-charge drivers then keep one
    // matrix in core or solve from the work files. The blocks that the layer record and the report
    // take for themselves stay free.
    const int64_t spare = std::max({10 * n + 6, l2 + 6 * n + 2, 2 * l2});
    reserved = std::max<int64_t>(0, std::min(n * (f * n + 10), gotfm() - spare));
    SVPSCM.iaddr = valfm() + 1;
    getfm(reserved);
    SVPSCM.ilast = SVPSCM.iaddr + reserved - 1;
    dawrit(IOFILE.idaf, IOFILE.dir(), h, l2, 87, 0);
    svpset();
}

void svp_scf_step(double* d, const double* db, double* h, double* v, int64_t l2, int32_t l1, int32_t iter, SvpScf& s) {
    double dq = 0;
    svpchg(d, db, h, v, SVPSCM.iaddr, SVPSCM.ilast, l2, l1, s.esvp, iter, s.conv, s.conv, s.near, s.iuprxn, dq,
           s.convgd);
}

void svp_scf_report(double e, const char* name) {
    double ecorr = 0;
    svpout(e, ecorr, OUTPUT.nprint, name);
}

void svp_scf_end() {
    retfm(reserved);
    reserved = 0;
}

}  // namespace

int32_t svp_read_input() {
    svpinp();
    return SVPOPT.isvp;
}

void svp_install_hooks() {
    SVP_HOOKS.begin = svp_scf_begin;
    SVP_HOOKS.step = svp_scf_step;
    SVP_HOOKS.report = svp_scf_report;
    SVP_HOOKS.end = svp_scf_end;
}

}  // namespace korvid
