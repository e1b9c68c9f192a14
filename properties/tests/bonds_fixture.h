// Shared set-up of the bond-order and spin-density tests: a fresh dictionary file and pool, the
// printed output of a call, and a shell table of plain s functions on given atoms.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/pool.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "input/contrl.h"
#include "input/molecule.h"

namespace korvid::bondtest {

// Default run words, a fresh dictionary file and (once) the pool.
inline void fresh_run() {
    static bool pool = false;
    if (!pool) {
        int64_t n = 2000000;
        setfm(n);
        pool = true;
    }
    // The dictionary and CI vector file of this run; the next fresh run removes it, as does the program's end.
    static std::optional<testing_util::ScratchDir> scratch;
    const std::string& dir = scratch.emplace("bondtest").path();
    setenv("DICTNRY", (dir + "/job.F10").c_str(), 1);
    setenv("CIVECTR", (dir + "/job.F12").c_str(), 1);
    ENDPAUSE = 0;
    PAR = Par{};
    openda(0);
    WFNOPT = Wfnopt{};
    RUNOPT = Runopt{};
    OUTPUT = Output{};
    PSILVL = Psilvl{};
}

inline void put(const std::vector<double>& v, int rec) {
    dawrit(IOFILE.idaf, IOFILE.dir(), v.data(), int64_t(v.size()), rec, 0);
}
inline std::vector<double> get(size_t len, int rec) {
    std::vector<double> v(len);
    daread(IOFILE.idaf, IOFILE.dir(), v.data(), int64_t(len), rec, 0);
    return v;
}

// Everything written on unit 6 while fn runs, as lines without trailing blanks.
template <class F>
std::vector<std::string> printed(F fn) {
    std::FILE* old = unit_stream(6);
    std::FILE* tmp = std::tmpfile();
    set_unit_stream(6, tmp);
    fn();
    std::fflush(tmp);
    set_unit_stream(6, old);
    std::rewind(tmp);
    std::string s;
    char buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, tmp)) > 0) s.append(buf, got);
    std::fclose(tmp);
    std::vector<std::string> out;
    size_t p = 0;
    while (p < s.size()) {
        size_t e = s.find('\n', p);
        if (e == std::string::npos) e = s.size();
        std::string l = s.substr(p, e - p);
        while (!l.empty() && l.back() == ' ') l.pop_back();
        out.push_back(l);
        p = e + 1;
    }
    return out;
}

// Atoms at the given positions (bohr) with the given charges and names, and one s function per
// entry of fn_atom (the atom of each basis function, in function order).
inline void molecule(const std::vector<std::array<double, 3>>& xyz, const std::vector<double>& zan,
                     const std::vector<int>& fn_atom) {
    INFOA.nat = int(xyz.size());
    INFOA.num = int(fn_atom.size());
    for (int a = 1; a <= INFOA.nat; ++a) {
        INFOA.c[a] = xyz[a - 1];
        INFOA.zan[a] = zan[a - 1];
        RUNLAB.anam[a] = Word8(a == 1 ? "X" : a == 2 ? "Y" : a == 3 ? "Z" : "W");
        RUNLAB.bnam[a] = Word8("");
    }
    NSHEL.nshell = INFOA.num;
    for (int k = 1; k <= INFOA.num; ++k) {
        NSHEL.katom[k] = fn_atom[k - 1];
        NSHEL.ktype[k] = 1;
        NSHEL.kmin[k] = NSHEL.kmax[k] = 1;
        NSHEL.kloc[k] = k;
        NSHEL.kstart[k] = k;
        NSHEL.kng[k] = 1;
        NSHEL.ex[k] = 1.0;
        NSHEL.cs[k] = 1.0;
    }
}

}  // namespace korvid::bondtest
