#!/usr/bin/env python3
"""A direct Ewald sum of point charges in a cubic box, written apart from the program, for the
energies of the efp_ewald_* lattice decks, the gradient of efp_ewald_grad and the two passes of
the FRAGTYP=MP2 site of efp_ewald_mp2: all real-space images to +-n cells (own images too),
the full reciprocal cube, the self term. Prints the lattices' energies (hartree) and the gradient (hartree/bohr).

usage: efp_ewald_direct.py   (a few seconds)
"""
import math


def ewald(pos, q, L, beta, kmax, nreal):
    e = 0.0
    n = len(pos)
    cells = range(-nreal, nreal + 1)
    for i in range(n):
        for j in range(n):
            for a in cells:
                for b in cells:
                    for c in cells:
                        if i == j and a == b == c == 0:
                            continue
                        d = [pos[i][0] - pos[j][0] + a * L, pos[i][1] - pos[j][1] + b * L,
                             pos[i][2] - pos[j][2] + c * L]
                        r = math.sqrt(sum(x * x for x in d))
                        e += 0.5 * q[i] * q[j] * math.erfc(beta * r) / r
    v = L ** 3
    for a in range(-kmax, kmax + 1):
        for b in range(-kmax, kmax + 1):
            for c in range(-kmax, kmax + 1):
                if a == b == c == 0:
                    continue
                k = [2 * math.pi * a / L, 2 * math.pi * b / L, 2 * math.pi * c / L]
                k2 = sum(x * x for x in k)
                s = sum(qi * complex(math.cos(sum(k[t] * p[t] for t in range(3))),
                                     math.sin(sum(k[t] * p[t] for t in range(3)))) for qi, p in zip(q, pos))
                e += 2 * math.pi / v * math.exp(-k2 / (4 * beta * beta)) / k2 * abs(s) ** 2
    return e - beta / math.sqrt(math.pi) * sum(x * x for x in q)


def gradient(pos, q, L, beta, kmax, nreal):
    """dE/dr of every charge of the same sum."""
    n = len(pos)
    g = [[0.0, 0.0, 0.0] for _ in range(n)]
    cells = range(-nreal, nreal + 1)
    for i in range(n):
        for j in range(n):
            for a in cells:
                for b in cells:
                    for c in cells:
                        if i == j and a == b == c == 0:
                            continue
                        d = [pos[i][0] - pos[j][0] + a * L, pos[i][1] - pos[j][1] + b * L,
                             pos[i][2] - pos[j][2] + c * L]
                        r = math.sqrt(sum(x * x for x in d))
                        fp = -(math.erfc(beta * r) / r ** 2 + 2 * beta / math.sqrt(math.pi) *
                               math.exp(-beta * beta * r * r) / r)
                        for t in range(3):
                            g[i][t] += q[i] * q[j] * fp * d[t] / r
    v = L ** 3
    for a in range(-kmax, kmax + 1):
        for b in range(-kmax, kmax + 1):
            for c in range(-kmax, kmax + 1):
                if a == b == c == 0:
                    continue
                k = [2 * math.pi * a / L, 2 * math.pi * b / L, 2 * math.pi * c / L]
                k2 = sum(x * x for x in k)
                w = math.exp(-k2 / (4 * beta * beta)) / k2
                ph = [complex(math.cos(sum(k[t] * p[t] for t in range(3))), math.sin(sum(k[t] * p[t] for t in range(3))))
                      for p in pos]
                s = sum(qi * e for qi, e in zip(q, ph))
                for i in range(n):
                    im = (ph[i] * s.conjugate()).imag
                    for t in range(3):
                        g[i][t] -= 4 * math.pi / v * w * q[i] * k[t] * im
    return g


def field(pos, q, x, L, beta, kmax, nreal):
    """The electric field of the charges at x."""
    f = [0.0, 0.0, 0.0]
    cells = range(-nreal, nreal + 1)
    for p, qi in zip(pos, q):
        for a in cells:
            for b in cells:
                for c in cells:
                    d = [x[0] - p[0] - a * L, x[1] - p[1] - b * L, x[2] - p[2] - c * L]
                    r = math.sqrt(sum(t * t for t in d))
                    h = qi * (math.erfc(beta * r) + 2 * beta * r / math.sqrt(math.pi) * math.exp(-beta * beta * r * r)) / r ** 3
                    for t in range(3):
                        f[t] += h * d[t]
    v = L ** 3
    for a in range(-kmax, kmax + 1):
        for b in range(-kmax, kmax + 1):
            for c in range(-kmax, kmax + 1):
                if a == b == c == 0:
                    continue
                k = [2 * math.pi * a / L, 2 * math.pi * b / L, 2 * math.pi * c / L]
                k2 = sum(t * t for t in k)
                im = sum(qi * math.sin(sum(k[t] * (x[t] - p[t]) for t in range(3))) for p, qi in zip(pos, q))
                for t in range(3):
                    f[t] += 4 * math.pi / v * math.exp(-k2 / (4 * beta * beta)) / k2 * k[t] * im
    return f


def displaced_rock_salt():
    """The ions of efp_ewald_grad.inp (efp_ewald_gen.py), in its fragment order."""
    ions = [(1 if (i + j + k) % 2 == 0 else -1, 4.0 * i, 4.0 * j, 4.0 * k)
            for k in range(2) for j in range(2) for i in range(2)]
    for i, d in {0: (0.3, -0.2, 0.1), 5: (-0.15, 0.25, 0.2)}.items():
        ions[i] = (ions[i][0], ions[i][1] + d[0], ions[i][2] + d[1], ions[i][3] + d[2])
    return [p[1:] for p in ions], [p[0] for p in ions]


def main():
    fcc = [(0, 0, 0), (0, .5, .5), (.5, 0, .5), (.5, .5, 0)]
    zns = [tuple(8.0 * x for x in p) for p in fcc] + [tuple(8.0 * (x + .25) for x in p) for p in fcc]
    print("zinc blende      %.12f" % ewald(zns, [1] * 4 + [-1] * 4, 8.0, 0.9, 10, 2))
    cs = []
    for k in range(2):
        for j in range(2):
            for i in range(2):
                cs += [(i * 4., j * 4., k * 4.), ((i + .5) * 4, (j + .5) * 4, (k + .5) * 4)]
    print("caesium chloride %.12f" % ewald(cs, [1, -1] * 8, 8.0, 0.9, 10, 2))
    for m, beta, kmax, nreal in ((2, 0.9, 10, 2), (4, 0.45, 12, 1)):
        idx = [(i, j, k) for k in range(m) for j in range(m) for i in range(m)]
        print("rock salt %dx%dx%d  %.12f" % (m // 2, m // 2, m // 2,
              ewald([(4.0 * i, 4.0 * j, 4.0 * k) for i, j, k in idx],
                    [1 if (i + j + k) % 2 == 0 else -1 for i, j, k in idx], 4.0 * m, beta, kmax, nreal)))
    # A polarisable point of alpha = 3 at x among the ions (efp_ewald_pol_off): its dipole answers
    # the field of the charges and of its own images, 4 pi mu/(3V) at the site of a cubic lattice
    # in a conducting medium, so mu = alpha F/(1 - 4 pi alpha/(3V)) and the energy is -mu.F/2.
    idx = [(i, j, k) for k in range(2) for j in range(2) for i in range(2)]
    pos = [(4.0 * i, 4.0 * j, 4.0 * k) for i, j, k in idx]
    q = [1 if (i + j + k) % 2 == 0 else -1 for i, j, k in idx]
    alpha, local = 3.0, 1 - 4 * math.pi * 3.0 / (3 * 512.0)
    f = field(pos, q, (2.3, 2.1, 1.7), 8.0, 0.9, 10, 2)
    mu = [alpha * t / local for t in f]
    print("polarisable point off the hole: field %.10f %.10f %.10f" % tuple(f))
    print("  dipole %.10f %.10f %.10f, energy %.12f" % (mu[0], mu[1], mu[2], -0.5 * sum(a * b for a, b in zip(mu, f))))
    # Its gradient (efp_ewald_pol_grad): central differences of that energy in the site (h 1e-4).
    def epol(x):
        fx = field(pos, q, x, 8.0, 0.9, 10, 2)
        return -0.5 * alpha * sum(t * t for t in fx) / local
    g = []
    for a in range(3):
        xp, xm = [2.3, 2.1, 1.7], [2.3, 2.1, 1.7]
        xp[a] += 1e-4
        xm[a] -= 1e-4
        g.append((epol(xp) - epol(xm)) / 2e-4)
    print("  dE/dr of the polarisable point %.9f %.9f %.9f" % tuple(g))
    # A FRAGTYP=MP2 site at the same place (efp_ewald_mp2): the first pass polarises the point of
    # alpha = 3 at A1 in the field of the ions' other charges (+-0.9), with its images as above;
    # the second pass the point of alpha = 5 at A3, 0.5 bohr along y, in the field of the ions'
    # charges (+-1) without its images. Gradient and torque of the site (its centre of mass at A1)
    # from central differences (h 1e-4) of the two energies.
    a3 = (2.3, 2.6, 1.7)
    def epass(x, x3):
        f1, f2 = field(pos, q, x, 8.0, 0.9, 10, 2), field(pos, q, x3, 8.0, 0.9, 10, 2)
        return -0.5 * alpha * 0.81 * sum(t * t for t in f1) / local, -0.5 * 5.0 * sum(t * t for t in f2)
    e1, e2 = epass((2.3, 2.1, 1.7), a3)
    print("MP2 site: first pass %.12f, second pass %.12f" % (e1, e2))
    g = []
    for a in range(3):
        xp, xm, yp, ym = [2.3, 2.1, 1.7], [2.3, 2.1, 1.7], list(a3), list(a3)
        xp[a] += 1e-4
        xm[a] -= 1e-4
        yp[a] += 1e-4
        ym[a] -= 1e-4
        g.append((sum(epass(xp, yp)) - sum(epass(xm, ym))) / 2e-4)
    g3 = []
    for a in range(3):
        yp, ym = list(a3), list(a3)
        yp[a] += 1e-4
        ym[a] -= 1e-4
        g3.append((epass((2.3, 2.1, 1.7), yp)[1] - epass((2.3, 2.1, 1.7), ym)[1]) / 2e-4)
    arm = (0.0, 0.5, 0.0)
    torque = (arm[1] * g3[2] - arm[2] * g3[1], arm[2] * g3[0] - arm[0] * g3[2], arm[0] * g3[1] - arm[1] * g3[0])
    print("  dE/dr of the site %.9f %.9f %.9f, torque %.9f %.9f %.9f" % (tuple(g) + torque))
    pos, q = displaced_rock_salt()
    print("displaced rock salt %.12f" % ewald(pos, q, 8.0, 0.9, 10, 2))
    for i, g in enumerate(gradient(pos, q, 8.0, 0.9, 10, 2)):
        print("  dE/dr of ion %d  %15.9f %15.9f %15.9f" % (i + 1, g[0], g[1], g[2]))


if __name__ == "__main__":
    main()
