// scubesplit BASE [FRAGMENT]: cuts the sparse fragment cube BASE.scube into one Gaussian cube
// file per fragment block, BASE.h.cube for block h (counted from 1 in file order). Failures are
// reported through the exit status only (1 to 8).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/scube/cube_lines.h"

namespace {

// The first integer of an atom record, frag, is matched against a block's own fragment number to
// decide which cube the atom goes into.
struct Atom {
    int frag = 0, z = 0;
    double charge = 0, x = 0, y = 0, zc = 0;
};

int run(int argc, char** argv) {
    long wanted = 0;
    if (argc > 2) {
        wanted = scube::leading_number(argv[2]);
        if (wanted < 0) return 1;
    }
    if (argc < 2) return 2;
    const std::string base = argv[1];
    std::FILE* in = std::fopen((base + ".scube").c_str(), "r");
    if (!in) return 2;

    char title[80] = {};
    if (!std::fgets(title, sizeof title, in)) title[0] = '\0';
    size_t tl = std::strlen(title);
    if (tl > 0) title[tl - 1] = '\0';  // the line end

    int nfrag = 0, natoms = 0;
    double o[3], a[3][3];
    int n[3], unused;
    // Each of the four header lines holds five items, so a whole header adds up to 20. An end of
    // input makes got negative, which also ends the axis loop.
    int got = std::fscanf(in, "%d %d %lf %lf %lf", &nfrag, &natoms, &o[0], &o[1], &o[2]);
    for (int ax = 0; ax < 3 && got >= 0; ++ax) {
        int g = std::fscanf(in, "%d %d %lf %lf %lf", &unused, &n[ax], &a[ax][0], &a[ax][1], &a[ax][2]);
        got = g < 0 ? g : got + g;
    }
    if (got != 20) {
        std::fclose(in);
        return 3;
    }
    // The header's block count bounds the argument: with three blocks, 4 ends here before a cube
    // has been created.
    if (nfrag < wanted) {
        std::fclose(in);
        return 1;
    }

    std::vector<Atom> atoms;
    try {
        atoms.resize(size_t(natoms < 0 ? 0 : natoms));
    } catch (...) {
        std::fclose(in);
        return 4;
    }
    for (Atom& at : atoms) {
        if (std::fscanf(in, "%d %d %lf %lf %lf %lf", &at.frag, &at.z, &at.charge, &at.x, &at.y, &at.zc) != 6) {
            std::fclose(in);
            return 5;
        }
    }

    for (int h = 1; h <= nfrag; ++h) {
        std::fprintf(stderr, "Doing frg %d\r", h);
        int f, dummy, lo[3], hi[3];
        if (std::fscanf(in, "%d %d %d %d %d %d %d %d", &f, &dummy, &lo[0], &hi[0], &lo[1], &hi[1], &lo[2], &hi[2]) !=
            8) {
            std::fclose(in);
            return 6;
        }
        // Selection goes by f, the number stored in the block, while the file name uses the
        // position h. Two blocks of one fragment therefore give two files.
        const bool selected = wanted == 0 || f == wanted;
        std::FILE* out = nullptr;
        // Both ends of a range belong to the block, so 3 to 5 is 3 points. A reversed range gives
        // zero or less and the loops below read nothing.
        const long ni = hi[0] - lo[0] + 1, nj = hi[1] - lo[1] + 1, nk = hi[2] - lo[2] + 1;
        if (selected) {
            char name[4096];
            std::snprintf(name, sizeof name, "%s.%d%s", base.c_str(), h, ".cube");
            out = std::fopen(name, "w");
            if (!out) {
                std::fclose(in);
                return 7;
            }
            // The block's first point lies lo - 1 steps from the grid origin along each axis. With
            // origin x -1.5, step 0.5 and lo[0] = 3, x becomes -1.5 + 2 * 0.5 = -0.5.
            double org[3];
            for (int c = 0; c < 3; ++c)
                org[c] = o[c] + (lo[0] - 1) * a[0][c] + (lo[1] - 1) * a[1][c] + (lo[2] - 1) * a[2][c];
            int count = 0;
            for (const Atom& at : atoms) count += at.frag == f;
            std::fprintf(out, "%s monomer %d\n\n", title, f);
            std::fprintf(out, "%5d%12.6f%12.6f%12.6f\n", count, org[0], org[1], org[2]);
            const long len[3] = {ni, nj, nk};
            for (int ax = 0; ax < 3; ++ax)
                std::fprintf(out, "%5d%12.6f%12.6f%12.6f\n", int(len[ax]), a[ax][0], a[ax][1], a[ax][2]);
            for (const Atom& at : atoms)
                if (at.frag == f)
                    std::fprintf(out, "%5d%12.6f%12.6f%12.6f%12.6f\n", at.z, at.charge, at.x, at.y, at.zc);
        }
        // The values of a block that was not selected must still be read, because the next block
        // header follows them in the stream. Only the writing depends on out.
        for (long i = 0; i < ni; ++i)
            for (long j = 0; j < nj; ++j)
                for (long k = 0; k < nk; ++k) {
                    double v;
                    if (std::fscanf(in, "%lf", &v) != 1) {
                        if (out) std::fclose(out);
                        std::fclose(in);
                        return 8;
                    }
                    if (out) scube::put_value(out, v, k, nk);
                }
        if (out) std::fclose(out);
    }
    std::fclose(in);
    std::fprintf(stderr, "Scanned %d fragments.\r\n", nfrag);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
