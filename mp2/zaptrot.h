// Visiting order of the ROHF orbital-rotation vector.
#pragma once

namespace korvid {

// Visits the rotation pairs (p, q) in the order of the rotation vector.
template <class F>
void rotation_pairs(int ob, int o, int m, F f) {
    for (int s = ob + 1; s <= o; ++s)
        for (int i = 1; i <= ob; ++i) f(s, i, 1);
    for (int i = 1; i <= ob; ++i)
        for (int a = o + 1; a <= m; ++a) f(i, a, 2);
    for (int s = ob + 1; s <= o; ++s)
        for (int a = o + 1; a <= m; ++a) f(s, a, 3);
}

}  // namespace korvid
