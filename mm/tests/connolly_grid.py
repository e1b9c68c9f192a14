#!/usr/bin/python3
"""Independent evaluation of the molecular (solvent-excluded) surface on a grid (benzene, two
triangles of spheres).

A point x belongs to the region the surface encloses when every probe centre at a distance below
p from x would overlap an atom, i.e. when its distance d(x) to the set of accessible probe
centres (the complement of the union of the spheres of radii r_i + p) is at least p.  For x in
that union d(x) is the distance to the union's boundary, exactly the smallest of: the nearest
point of each sphere, of each circle where two spheres meet and each point where three meet,
counted only when it lies outside every other sphere.

The volume is the grid sum of a smooth step of (d - p) rising over [-s, s] (the integral of
the biweight kernel) and the area the grid sum of the kernel itself (coarea formula, |grad d| = 1), each Richardson-extrapolated from s and 2s to
remove the s^2 term; the grid spacing resolves the kernels.  The printed uncertainty is the
change between two spacing/width pairs plus the size of the extrapolation step.
Prints per case (all, or those named as arguments): name area uncertainty volume uncertainty.
"""
import itertools
import math
import sys
import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
import numpy as np  # noqa: E402

CENTRES = np.array([
    [1.412470, 0.005828, 0.018125], [0.659003, 1.212860, -0.018035], [-0.683946, 1.190394, 0.031316],
    [-1.409812, -0.023049, 0.004581], [-0.728379, -1.185422, -0.036512], [0.705133, -1.191328, -0.014540],
    [2.461709, 0.019744, 0.004385], [1.215657, 2.180965, -0.006865], [-1.247728, 2.135552, 0.026122],
    [-2.480506, 0.020561, -0.022952], [-1.276911, -2.116774, -0.018560], [1.213336, -2.164857, -0.016636]])
RADII = np.array([1.7] * 6 + [1.2] * 6)
PROBE = 1.4


def triangle(side):
    """Three spheres of radius 1 at the corners of an equilateral triangle in the x-y plane."""
    rc = side / math.sqrt(3.0)
    return np.array([[rc * math.cos(2 * math.pi * k / 3), rc * math.sin(2 * math.pi * k / 3), 0.0] for k in range(3)])


def tetrahedron(edge):
    """Four spheres of radius 1 at the corners of a regular tetrahedron."""
    q = edge / math.sqrt(8.0)
    return np.array([[q, q, q], [q, -q, -q], [-q, q, -q], [-q, -q, q]])


# name, centres, radii: benzene (C 1.7, H 1.2); two triangles whose probes above and below the
# plane overlap (a lens), the second also with tori that cut their axes (spindles and cusps); a
# tetrahedron with four probes overlapping in its middle (sampled lens correction) and one whose
# free tori all cut their axes; two more tetrahedra that close a cavity whose probes overlap the
# outer ones (a wider one, and one with a larger fourth sphere).
CASES = [("benzene", CENTRES, RADII), ("triangle_lens", triangle(3.6), np.ones(3)),
         ("triangle_cusp", triangle(4.0), np.ones(3)), ("tetra_overlap", tetrahedron(4.0), np.ones(4)),
         ("tetra_spindles", tetrahedron(4.4), np.ones(4)), ("tetra_cavity", tetrahedron(4.1), np.ones(4)),
         ("tetra_uneven", tetrahedron(4.0), np.array([1.0, 1.0, 1.0, 1.15]))]


def distance_to_accessible(x, a, R):
    """d(x) for points x (N x 3): 0 outside the union of the spheres (a, R)."""
    n = len(a)
    best = np.full(len(x), np.inf)
    inside = np.zeros(len(x), bool)
    for i in range(n):
        inside |= np.sum((x - a[i]) ** 2, axis=1) < R[i] ** 2

    def exposed(y, skip):
        ok = np.ones(len(y), bool)
        for j in range(n):
            if j not in skip:
                ok &= np.sum((y - a[j]) ** 2, axis=1) >= R[j] ** 2 * (1 - 1e-12)
        return ok

    for i in range(n):
        w = x - a[i]
        l = np.linalg.norm(w, axis=1)
        y = a[i] + R[i] * w / np.maximum(l, 1e-300)[:, None]
        ok = exposed(y, {i})
        best = np.where(ok, np.minimum(best, np.abs(R[i] - l)), best)
    circles = []
    for i, j in itertools.combinations(range(n), 2):
        d = np.linalg.norm(a[j] - a[i])
        if d >= R[i] + R[j] or d <= abs(R[i] - R[j]):
            continue
        u = (a[j] - a[i]) / d
        h = (d * d + R[i] ** 2 - R[j] ** 2) / (2 * d)
        c = a[i] + h * u
        rho = math.sqrt(R[i] ** 2 - h * h)
        circles.append((i, j, c, u, rho))
        w = x - c
        w -= np.outer(w @ u, u)
        l = np.linalg.norm(w, axis=1)
        y = c + rho * w / np.maximum(l, 1e-300)[:, None]
        ok = exposed(y, {i, j})
        best = np.where(ok, np.minimum(best, np.linalg.norm(x - y, axis=1)), best)
    # Points where three spheres meet, kept when outside every other sphere.
    verts = []
    for (i, j, c, u, rho) in circles:
        for k in range(n):
            if k <= j or k == i:
                continue
            # Intersect the circle (c, u, rho) with sphere k.
            e1 = np.cross(u, [1.0, 0, 0])
            if np.linalg.norm(e1) < 0.1:
                e1 = np.cross(u, [0, 1.0, 0])
            e1 /= np.linalg.norm(e1)
            e2 = np.cross(u, e1)
            q = a[k] - c
            qz = q @ u
            A, B = q @ e1, q @ e2
            # |c + rho(cos t e1 + sin t e2) - a_k|^2 = R_k^2
            rhs = (rho * rho + q @ q - R[k] ** 2) / (2 * rho)
            m = math.hypot(A, B)
            if m == 0 or abs(rhs) > m:
                continue
            t0 = math.atan2(B, A)
            dt = math.acos(rhs / m)
            for t in (t0 + dt, t0 - dt):
                verts.append((c + rho * (math.cos(t) * e1 + math.sin(t) * e2), {i, j, k}))
    for v, skip in verts:
        ok = exposed(v[None, :], skip)[0]
        if ok:
            best = np.minimum(best, np.linalg.norm(x - v, axis=1))
    return np.where(inside, best, 0.0)


def measure(h, s, a, radii):
    R = radii + PROBE
    lo = (a - radii[:, None]).min(axis=0) - 4 * s - h
    hi = (a + radii[:, None]).max(axis=0) + 4 * s + h
    axes = [np.arange(lo[k], hi[k], h) for k in range(3)]
    vol = {s: 0.0, 2 * s: 0.0}
    area = {s: 0.0, 2 * s: 0.0}
    for x0 in axes[0]:
        yy, zz = np.meshgrid(axes[1], axes[2], indexing="ij")
        pts = np.column_stack([np.full(yy.size, x0), yy.ravel(), zz.ravel()])
        d = distance_to_accessible(pts, a, R)
        t = d - PROBE
        for w in (s, 2 * s):
            near = np.abs(t) < w
            u = t[near] / w
            vol[w] += h ** 3 * (np.count_nonzero(t >= w) + np.sum(0.5 + 15 / 16 * (u - 2 * u ** 3 / 3 + u ** 5 / 5)))
            area[w] += h ** 3 * np.sum(15 / 16 * (1 - u * u) ** 2) / w
    return ((4 * area[s] - area[2 * s]) / 3, abs(area[s] - area[2 * s]) / 3,
            (4 * vol[s] - vol[2 * s]) / 3, abs(vol[s] - vol[2 * s]) / 3)


if __name__ == "__main__":
    names = sys.argv[1:]
    for name, a, radii in CASES:
        if names and name not in names:
            continue
        a1, ea1, v1, ev1 = measure(0.04, 0.16, a, radii)
        a2, ea2, v2, ev2 = measure(0.05, 0.2, a, radii)
        print(f"{name} {a1:.6f} {abs(a1 - a2) + ea1:.6f} {v1:.6f} {abs(v1 - v2) + ev1:.6f}")
