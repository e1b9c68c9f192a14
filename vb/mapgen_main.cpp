// tormal_maps DIR [NMAX]: writes the MAP files of 2..NMAX electrons (12 by default) and 2S = 0..4
// under DIR/MAP, printing the entries and triples of each; files already there are kept.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "vb/mapfile.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tormal_maps DIR [NMAX]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const int nmax = argc > 2 ? std::atoi(argv[2]) : 12;
    for (int nel = 2; nel <= nmax; ++nel)
        for (int twos = nel % 2; twos <= 4 && twos <= nel; twos += 2) {
            const auto t0 = std::chrono::steady_clock::now();
            if (!korvid::ensure_map(dir, nel, twos)) {
                std::fprintf(stderr, "cannot write %s\n", korvid::map_path(dir, nel, twos).c_str());
                return 1;
            }
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            std::printf("%2d electrons 2S=%d  %10lld bytes  %.2f s\n", nel, twos,
                        (long long)std::filesystem::file_size(korvid::map_path(dir, nel, twos)), s);
            std::fflush(stdout);
        }
    return 0;
}
