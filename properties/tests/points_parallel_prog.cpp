// Run under pxjkick by the parallel test of the evaluators at points: the master first runs the
// moments, density and field evaluators as a run of one process, then every process runs them
// with the property integrals shared out. The printed report and punch lines, the moments left in
// XYZPRP and records 95 to 97 must be those of the single process; every process must hold the
// master's moments. Prints "FAIL ..." for each broken expectation and "DONE <rank>" at the end.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/tests/pxj_prog.h"
#include "integrals/prcalc.h"
#include "properties/tests/points_fixture.h"
#include "pxj/pxj.h"

using namespace korvid;
using namespace korvid::pxj_prog;
using namespace korvid::points_testing;

namespace {

std::string slurp(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    char buf[4096];
    size_t k;
    while ((k = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, k);
    return s;
}

struct Result {
    std::string report, punch;
    std::vector<double> moments;  // XYZPRP after the moments
    std::vector<double> records;  // 95, 96, 97
};

Result evaluate(int64_t l2) {
    std::FILE* out = std::tmpfile();
    std::FILE* pun = std::tmpfile();
    set_unit_stream(6, out);
    set_unit_stream(7, pun);
    ELPROP = Elprop{};
    ELPROP.wemom = ELPROP.weden = ELPROP.wefld = Word8("POINTS");
    ELPROP.iemom = 3;
    ELPROP.iemint = -2;
    elmomc();
    Result r;
    const Xyzprp& x = XYZPRP;
    r.moments.insert(r.moments.end(), x.dm.begin(), x.dm.end());
    r.moments.insert(r.moments.end(), x.qm.begin(), x.qm.end());
    r.moments.insert(r.moments.end(), x.sm.begin(), x.sm.end());
    r.moments.insert(r.moments.end(), x.om.begin(), x.om.end());
    r.moments.insert(r.moments.end(), x.tm.begin(), x.tm.end());
    r.records.resize(3 * l2);
    for (int k = 0; k < 3; ++k) daread(IOFILE.idaf, IOFILE.dir(), r.records.data() + k * l2, l2, 95 + k, 0);
    ELPROP.ieden = 1;
    ELPROP.iedint = 1;
    eldenc();
    ELPROP.morb = 3;
    eldenc();
    ELPROP.iefld = 2;
    ELPROP.iefint = 2;
    elfldc();
    set_unit_stream(6, stdout);
    set_unit_stream(7, nullptr);
    r.report = slurp(out);
    r.punch = slurp(pun);
    std::fclose(out);
    std::fclose(pun);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    pxj_prog::begin(argc, argv);
    PAR.nproc = np;
    PAR.me = me;
    PAR.maswrk = me == 0 ? 1 : 0;
    pxj_memory(0.1);
    PAR.parall = 0;
    start_run();
    PAR.nproc = np;
    PAR.me = me;
    PAR.maswrk = me == 0 ? 1 : 0;
    direct_testing::water_631gd();
    const Records rec = write_records(5, 31);
    set_points({{0.3, -0.4, 0.5}, {1.0, 0.9, -0.2}, {-0.7, 0.1, 0.8}});

    Result serial;
    if (me == 0) {
        PAR.nproc = 1;
        serial = evaluate(rec.l2);
        PAR.nproc = np;
    }
    PAR.parall = np > 1 ? 1 : 0;
    const Result shared = evaluate(rec.l2);
    const std::string tag = " np=" + std::to_string(np);
    std::vector<double> master = shared.moments;
    pxj_bcast(2790, 'F', master.data(), int64_t(master.size()), 0);
    for (size_t k = 0; k < master.size(); ++k)
        check(master[k] == shared.moments[k], "moment " + std::to_string(k) + " differs from the master's" + tag);
    if (me == 0) {
        check(shared.report == serial.report, "printed report differs from one process's" + tag + "\n" + shared.report +
                                                  "\n---- one process ----\n" + serial.report);
        check(shared.punch == serial.punch, "punch lines differ from one process's" + tag);
        check(serial.report.find("-XX/R**5 INTEGRALS") != std::string::npos, "no field-gradient integrals printed");
        for (size_t k = 0; k < serial.moments.size(); ++k)
            check(std::fabs(shared.moments[k] - serial.moments[k]) <= 1e-12 * std::max(1.0, std::fabs(serial.moments[k])),
                  "moment " + std::to_string(k) + tag);
        for (size_t k = 0; k < serial.records.size(); ++k)
            check(shared.records[k] == serial.records[k], "record 95-97 word " + std::to_string(k) + tag);
    }
    PAR.parall = 0;
    end_run();
    return pxj_prog::done();
}
