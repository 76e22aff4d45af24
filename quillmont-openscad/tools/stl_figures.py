#!/usr/bin/env python3
"""Figures of an ASCII or binary STL: volume, bounds and the number of shells (triangles
joined through exactly equal vertex positions), written as one tab-separated line."""
import struct
import sys


def triangles(data):
    binary = len(data) >= 84 and len(data) == 84 + 50 * struct.unpack_from("<I", data, 80)[0]
    if not binary:
        pts = []
        for line in data.decode("ascii", "replace").splitlines():
            parts = line.split()
            if len(parts) == 4 and parts[0] == "vertex":
                pts.append(tuple(float(v) for v in parts[1:]))
        return [pts[i:i + 3] for i in range(0, len(pts) - 2, 3)]
    n = struct.unpack_from("<I", data, 80)[0]
    out = []
    for i in range(n):
        v = struct.unpack_from("<12f", data, 84 + 50 * i)
        out.append([v[3:6], v[6:9], v[9:12]])
    return out


def figures(tris):
    vol = 0.0
    lo = [float("inf")] * 3
    hi = [float("-inf")] * 3
    parent = {}

    def find(a):
        while parent[a] != a:
            parent[a] = parent[parent[a]]
            a = parent[a]
        return a

    for a, b, c in tris:
        vol += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                a[2] * (b[0] * c[1] - b[1] * c[0]))
        for p in (a, b, c):
            for k in range(3):
                lo[k] = min(lo[k], p[k])
                hi[k] = max(hi[k], p[k])
            parent.setdefault(p, p)
        ra, rb, rc = find(a), find(b), find(c)
        parent[rb] = ra
        parent[find(rc)] = ra
    shells = len({find(p) for p in parent})
    return vol / 6.0, lo, hi, shells


def main():
    with open(sys.argv[1], "rb") as f:
        vol, lo, hi, shells = figures(triangles(f.read()))
    print("\t".join(["%.9g" % vol] + ["%.9g" % x for x in lo + hi] + [str(shells)]))


if __name__ == "__main__":
    main()
