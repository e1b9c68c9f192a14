// The restart file of the package (job.V84) read back as the start of a run, and the text guess
// files of $READGUESS and $WRITEGUESS.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace korvid {

// The four records of a restart file: groups, labels, orbitals, group densities.
struct RestartFile {
    int32_t ng = 0, nden = 0;                      // group count G, density length D
    std::vector<int32_t> mele, mlorbit, method;    // per group (0-based), G entries each
    int32_t nbasis = 0, nat = 0;
    std::vector<double> c;                         // nbasis x nbasis, column after column
    std::vector<double> d;                         // D values: one packed triangle per group
};
// Reads the file; false (with `why` set) when it is missing, short or inconsistent.
bool read_restart_file(const std::string& path, RestartFile& out, std::string& why);

// The job's own restart file (job name + ".V84" in the run directory).
std::string vb_restart_path();
// A file name of the package input taken relative to the directory of the punch file (where the
// user's deck runs), unless it is absolute.
std::string vb_user_path(const std::string& name);

// 1 when the job's groups and the file's groups have the same layout: equal counts, equal
// orbital counts, methods of the same class (HF with HF, above 1 with anything but HF; 0 or
// below with anything). Arrays 1-based.
int32_t restacomp(int32_t ng, const std::vector<int32_t>& ml, const std::vector<int32_t>& method, int32_t ngf,
                  const std::vector<int32_t>& mlf, const std::vector<int32_t>& methodf);

// Orbitals (nbasis x nbasis) and group densities (1-based packed triangle per group, groups
// 1-based) of the job from its restart file; a different group layout is mapped through
// $RESTARTMAPPING of the package input. Stops RESTARD00-03.
void restard(int32_t nat, int32_t ng, const std::vector<int32_t>& ml, const std::vector<int32_t>& method,
             int32_t nbasis, std::vector<double>& c, std::vector<std::vector<double>>& dens);

// Step 7 of the package input: with a positive restart mode, the restart file must exist and have
// the job's nbasis and atom count; otherwise "THE RESTART FILE IS WRONG!" and a fresh start
// (restart mode 0).
void vb_check_restart(int32_t nbasis, int32_t nat);

// $READGUESS: the first norb orbitals of c (nbasis x at least nbasis) from the named text file.
// Stops RDGUESS01 when the file does not fit, RDGUESS02 when it cannot be read.
void rdgues(int32_t nbasis, std::vector<double>& c);
// $WRITEGUESS: nbasis and norb list-directed, then each orbital in (8F9.5).
void wtgues(int32_t nbasis, const std::vector<double>& c, int32_t norb);

}  // namespace korvid
