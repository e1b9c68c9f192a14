/*
 * Supplies separate building blocks for a run: a convergence loop around a caller's energy step, a
 * work-array estimate, the orbital window of a group and the copying of a restart file. The loop
 * keeps no state between calls, and the step learns in advance whether its iteration is the final
 * one. The record routines frame data with its byte length on both sides, and cprestart uses them
 * to check all four records in memory before it opens the output.
 */
#include "vb/driver.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/format.h"
#include "core/run.h"
#include "vb/package.h"

namespace korvid {

MacroResult macro_iterations(int limit, double threshold, const std::function<double(int, bool)>& step) {
    MacroResult r;
    // Starting from 0 makes the first printed difference the energy itself, so the first iteration
    // meets the test only if its energy is below the threshold in size.
    double previous = 0;
    bool last = false;
    for (int i = 1; i <= limit; ++i) {
        if (i == limit) last = true;
        const double e = step(i, last);
        fwrite(6, "(/,1X,'ENERGY AND DIFF OF MACROITER',I5,2F16.8)", i, e, e - previous);
        const bool met = std::abs(e - previous) < threshold;
        previous = e;
        r.energy = e;
        r.iterations = i;
        if (last) {
            // Convergence found earlier is kept even if the final iteration changes by more than
            // the threshold. If iteration 5 of 20 meets the test, iteration 6 runs with last set
            // and the result reports 6 iterations.
            r.converged = r.converged || met;
            break;
        }
        // A met test makes the next iteration the final one.
        if (met) {
            last = true;
            r.converged = true;
        }
    }
    // A loop stopped by its limit hands back an energy that is not converged: say so, so that it
    // is not taken for a converged VB energy.
    if (limit > 0 && !r.converged)
        fwrite(6, "(/,1X,'MACROITERATIONS NOT CONVERGED IN',I5,' ITERATIONS: THE LAST ENERGY IS NOT A CONVERGED VB "
                  "ENERGY')",
               r.iterations);
    return r;
}

int64_t compsize(const std::vector<CompsizeGroup>& groups, int nvirt, int nbasis, int64_t partition_end,
                 const std::vector<int32_t>& rotflag) {
    const int G = int(groups.size());
    const int64_t n = nbasis, T = n * (n + 1) / 2, m = nvirt;
    // Flags beyond the end of the list read as 0, and a zero flag means that the rotations are
    // counted.
    auto flag = [&](size_t k) { return k < rotflag.size() ? rotflag[k] : 0; };
    int64_t c = 0, S = 0;
    // The pairs 2-1, 3-1 and 3-2 use flags 0, 1 and 2 here; with three groups, the flags towards
    // the complement follow from index 3.
    for (int h = 1; h <= G; ++h) {
        S += groups[h - 1].orbitals;
        for (int g = 1; g < h; ++g)
            if (flag(size_t((h - 1) * (h - 2) / 2 + g - 1)) == 0) {
                // Groups of 2 and 3 orbitals have q = 6 rotations, which need a packed triangle of
                // 21 values.
                const int64_t q = int64_t(groups[g - 1].orbitals) * groups[h - 1].orbitals;
                c += q * (q + 1) / 2;
            }
    }
    for (int g = 1; g <= G; ++g)
        if (flag(size_t(G * (G - 1) / 2 + g - 1)) == 0) {
            const int64_t q = int64_t(groups[g - 1].orbitals) * m;
            c += q * (q + 1) / 2;
        }
    // t counts the packed pairs within the groups and u adds the pairs of a group orbital with a
    // complement one. With S = 4 and m = 6, t = 10 and u = 34.
    const int64_t t = S * (S + 1) / 2, u = S * m + t;
    const int64_t B = std::max(n * n * n, n * n + u * (u + 1) / 2 + (T - u) * t);
    int64_t N = partition_end + c + B;
    for (const auto& g : groups) {
        if (g.method == 1) continue;
        const int e = (g.electrons + 1) / 2;
        // The 0.5 keeps the truncation from losing a unit when pow returns slightly less than the
        // integer; 6 electrons give e = 3 and 125.
        const int64_t p5 = e < 0 ? 0 : int64_t(std::pow(5.0, e) + 0.5);
        const int64_t ng = g.orbitals;
        // The groups compete for the largest need rather than adding up, so the result is a
        // maximum and never falls below the first estimate.
        N = std::max(N, n * n + T + partition_end + ng * ng * ng * ng + 80 * p5);
    }
    return N;
}

std::vector<int32_t> windex(int g, const std::vector<int32_t>& group_of, int expected) {
    std::vector<int32_t> w;
    for (size_t k = 1; k < group_of.size(); ++k)
        if (group_of[k] == g) w.push_back(int32_t(k));
    for (size_t k = 1; k < group_of.size(); ++k)
        if (group_of[k] == 0) w.push_back(int32_t(k));
    // A window of the expected size is returned without reading the input, so $nnWINDW only takes
    // effect on a mismatch.
    if (int(w.size()) == expected) return w;
    char key[16];
    std::snprintf(key, sizeof key, "$%02dWINDW", g % 100);
    int32_t found = 0;
    loctor(IOENGI_UNIT, key, 8, found, 0);
    if (found == 0) return w;
    std::vector<int32_t> vals;
    std::string line;
    // Negative until the first number is read; that number is the count of pairs, which fixes the
    // total at 1 + 2 * count, and the pairs may run over several lines.
    int need = -1;
    while ((need < 0 || int(vals.size()) < need) && vbread_line(IOENGI_UNIT, line)) {
        for (char& ch : line)
            if (ch == ',') ch = ' ';
        const char* p = line.c_str();
        char* end = nullptr;
        while (true) {
            const long v = std::strtol(p, &end, 10);
            if (end == p) break;
            vals.push_back(int32_t(v));
            p = end;
            if (need < 0) need = 1 + 2 * int(vals[0]);
        }
    }
    // Each pair is a 1-based position and an orbital: "2 1,5 3,7" puts orbital 5 at position 1 and
    // 7 at position 3. The second bound drops pairs cut off by the end of the input, and gaps
    // opened by a larger position are filled with 0.
    for (int k = 0; k < (need < 0 ? 0 : vals[0]) && 2 + 2 * k < int(vals.size()); ++k) {
        const int pos = vals[1 + 2 * k], orb = vals[2 + 2 * k];
        if (pos >= 1) {
            if (pos > int(w.size())) w.resize(pos, 0);
            w[pos - 1] = orb;
        }
    }
    return w;
}

bool vb_write_record(std::FILE* f, const void* data, int64_t bytes) {
    return std::fwrite(&bytes, 8, 1, f) == 1 && (bytes == 0 || std::fwrite(data, 1, bytes, f) == size_t(bytes)) &&
           std::fwrite(&bytes, 8, 1, f) == 1;
}

bool vb_read_record(std::FILE* f, std::vector<unsigned char>& rec) {
    int64_t n = 0, m = 0;
    // The length is checked before the buffer is resized, so a damaged file cannot ask for a
    // negative size or more than 2^34 bytes.
    if (std::fread(&n, 8, 1, f) != 1 || n < 0 || n > (int64_t(1) << 34)) return false;
    rec.resize(size_t(n));
    if (n > 0 && std::fread(rec.data(), 1, size_t(n), f) != size_t(n)) return false;
    // A trailing length that differs from the leading one means a broken record, and the read
    // fails.
    return std::fread(&m, 8, 1, f) == 1 && m == n;
}

void cprestart(const std::string& in, const std::string& out) {
    // The output is opened only once the input is read whole: the two may be the same file.
    std::FILE* fi = std::fopen(in.c_str(), "rb");
    std::FILE* fo = nullptr;
    // Closes whichever files are open before stopping; fi is therefore cleared after its normal
    // close, or a later failure would close it twice.
    auto fail = [&](const std::string& why) {
        if (fi) std::fclose(fi);
        if (fo) std::fclose(fo);
        lwrite(6, "THE RESTART FILE " + in + " " + why);
        abort0("CPRESTART1");
    };
    if (!fi) fail("CANNOT BE OPENED");
    std::vector<unsigned char> r1, r2, r3, r4;
    if (!vb_read_record(fi, r1) || r1.size() < 8) fail("HAS NO GROUP RECORD");
    int32_t G = 0, L = 0;
    std::memcpy(&G, r1.data(), 4);
    std::memcpy(&L, r1.data() + 4, 4);
    // The copy holds at most 100 groups, 1000 labels and 500000 values of each kind.
    if (G < 0 || G > 100) fail("HAS " + std::to_string(G) + " GROUPS, MORE THAN 100");
    // Two 4-byte counts are followed by 12 bytes per group, so 2 groups need exactly 32 bytes.
    if (r1.size() != size_t(8 + 12 * G)) fail("HAS A GROUP RECORD OF THE WRONG LENGTH");
    if (L < 0 || L > 500000) fail("HAS " + std::to_string(L) + " DENSITY VALUES, MORE THAN 500000");
    if (!vb_read_record(fi, r2) || r2.size() < 8) fail("HAS NO LABEL RECORD");
    int32_t n = 0;
    std::memcpy(&n, r2.data(), 4);
    if (n < 0 || n > 1000) fail("HAS " + std::to_string(n) + " BASIS FUNCTIONS, MORE THAN 1000");
    if (r2.size() != size_t(8 + 12 * n)) fail("HAS A LABEL RECORD OF THE WRONG LENGTH");
    // This limit is tighter than the 1000 labels: 707 functions give 499849 values and pass, 708
    // give 501264 and stop.
    if (int64_t(n) * n > 500000) fail("HAS MORE THAN 500000 ORBITAL VALUES");
    if (!vb_read_record(fi, r3) || r3.size() != size_t(8) * n * n) fail("HAS NO ORBITAL RECORD OF ITS SIZE");
    if (!vb_read_record(fi, r4) || r4.size() != size_t(8) * L) fail("HAS NO DENSITY RECORD OF ITS SIZE");
    std::fclose(fi);
    fi = nullptr;
    fo = std::fopen(out.c_str(), "wb");
    if (!fo) fail("CANNOT BE COPIED");
    for (auto* r : {&r1, &r2, &r3, &r4})
        if (!vb_write_record(fo, r->data(), int64_t(r->size()))) fail("CANNOT BE COPIED");
    std::fclose(fo);
}

}  // namespace korvid
