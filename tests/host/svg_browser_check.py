#!/usr/bin/env python3
"""Has a headless browser draw the modelling library's SVG drawings and holds its pixels against
the lines each file places: ink of the group's colour along every placed line, and no ink away
from all of them. Usage: svg_browser_check.py SVG_DRAWINGS_PROGRAM. Exits 77 (skipped) when no
headless browser is installed."""

import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zlib

SKIP = 77
BROWSERS = ("chromium-headless-shell", "chromium", "google-chrome")


def find_browser():
    for name in BROWSERS:
        path = shutil.which(name)
        if path:
            return path
    return None


def read_png(path):
    """8-bit RGB or RGBA, non-interlaced: what the browser's screenshot writes."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG")
    pos, idat, width, height, channels = 8, b"", 0, 0, 0
    while pos < len(data):
        length = int.from_bytes(data[pos:pos + 4], "big")
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height = int.from_bytes(body[0:4], "big"), int.from_bytes(body[4:8], "big")
            depth, colour, interlace = body[8], body[9], body[12]
            if depth != 8 or colour not in (2, 6) or interlace != 0:
                raise ValueError(f"{path}: PNG layout {depth}/{colour}/{interlace} not read here")
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, row = line[0], bytearray(line[1:])
        for i in range(stride):
            a = row[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                row[i] = (row[i] + a) & 255
            elif kind == 2:
                row[i] = (row[i] + b) & 255
            elif kind == 3:
                row[i] = (row[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                row[i] = (row[i] + pred) & 255
        rows.append([tuple(row[x * channels:x * channels + 3]) for x in range(width)])
        previous = row
    return width, height, rows


def cubic(p0, p1, p2, p3, t):
    s = 1 - t
    return tuple(s * s * s * p0[i] + 3 * s * s * t * p1[i] + 3 * s * t * t * p2[i] + t * t * t * p3[i]
                 for i in range(2))


def path_points(d):
    """Points every half pixel along an absolute M/L/H/V/C/Q/Z path."""
    tokens = re.findall(r"[MLHVCQZmlhvcqz]|-?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?", d)
    points, pos, start, command, i = [], (0.0, 0.0), (0.0, 0.0), None, 0

    def number():
        nonlocal i
        value = float(tokens[i])
        i += 1
        return value

    def along(a, b):
        n = max(1, int(math.dist(a, b) * 2))
        points.extend((a[0] + (b[0] - a[0]) * k / n, a[1] + (b[1] - a[1]) * k / n) for k in range(n + 1))

    while i < len(tokens):
        if re.fullmatch(r"[A-Za-z]", tokens[i]):
            command = tokens[i]
            i += 1
            if command.islower() and command != "z":
                raise ValueError(f"relative path command {command} not read here")
        if command == "M":
            pos = start = (number(), number())
            points.append(pos)
            command = "L"
        elif command == "L":
            nxt = (number(), number())
            along(pos, nxt)
            pos = nxt
        elif command == "H":
            nxt = (number(), pos[1])
            along(pos, nxt)
            pos = nxt
        elif command == "V":
            nxt = (pos[0], number())
            along(pos, nxt)
            pos = nxt
        elif command == "C":
            c1, c2, end = (number(), number()), (number(), number()), (number(), number())
            n = max(8, int((math.dist(pos, c1) + math.dist(c1, c2) + math.dist(c2, end)) * 2))
            points.extend(cubic(pos, c1, c2, end, k / n) for k in range(n + 1))
            pos = end
        elif command == "Q":
            c, end = (number(), number()), (number(), number())
            c1 = (pos[0] + 2 / 3 * (c[0] - pos[0]), pos[1] + 2 / 3 * (c[1] - pos[1]))
            c2 = (end[0] + 2 / 3 * (c[0] - end[0]), end[1] + 2 / 3 * (c[1] - end[1]))
            n = max(8, int((math.dist(pos, c) + math.dist(c, end)) * 2))
            points.extend(cubic(pos, c1, c2, end, k / n) for k in range(n + 1))
            pos = end
        elif command in ("Z", "z"):
            along(pos, start)
            pos = start
            command = None
        else:
            raise ValueError(f"path data {d[:40]!r}: unexpected {tokens[i]!r}")
    return points


def hex_colour(text):
    text = text.lstrip("#")
    return tuple(int(text[k:k + 2], 16) for k in (0, 2, 4))


def placed_lines(svg_path):
    """(width, height, background, [(colour, stroke width, points)]) as the file places them."""
    root = ET.parse(svg_path).getroot()
    ns = "{http://www.w3.org/2000/svg}"
    width, height = int(float(root.get("width"))), int(float(root.get("height")))
    background = (255, 255, 255)
    rect = root.find(f"{ns}rect")
    if rect is not None:
        background = hex_colour(rect.get("fill"))
    groups = []
    for g in root.iter(f"{ns}g"):
        colour, stroke = hex_colour(g.get("stroke")), float(g.get("stroke-width", "1"))
        points = []
        for p in g.iter(f"{ns}path"):
            points.extend(path_points(p.get("d")))
        groups.append((g.get("id"), colour, stroke, points))
    return width, height, background, groups


def differs(a, b, limit):
    return max(abs(a[k] - b[k]) for k in range(3)) > limit


def check(svg_path, png_path):
    width, height, background, groups = placed_lines(svg_path)
    w, h, pixels = read_png(png_path)
    problems = []
    if (w, h) != (width, height):
        return [f"drawn {w} x {h}, the file says {width} x {height}"]
    near = set()
    for _, _, stroke, points in groups:
        reach = stroke / 2 + 1.5
        r = int(math.ceil(reach))
        for x, y in points:
            for dy in range(-r, r + 1):
                for dx in range(-r, r + 1):
                    near.add((int(math.floor(x)) + dx, int(math.floor(y)) + dy))
    for name, colour, stroke, points in groups:
        missing = 0
        for x, y in points:
            found = False
            for dy in (-1, 0, 1):
                for dx in (-1, 0, 1):
                    px, py = int(math.floor(x)) + dx, int(math.floor(y)) + dy
                    if 0 <= px < w and 0 <= py < h:
                        # Antialiased ink: nearer the line's colour than the background.
                        c = pixels[py][px]
                        if sum(abs(c[k] - colour[k]) for k in range(3)) < sum(
                                abs(c[k] - background[k]) for k in range(3)):
                            found = True
            missing += 0 if found else 1
        if not points:
            problems.append(f"group {name} places no lines")
        elif missing:
            problems.append(f"group {name}: {missing} of {len(points)} points along its lines have no ink")
    stray = [(x, y) for y in range(h) for x in range(w)
             if differs(pixels[y][x], background, 24) and (x, y) not in near]
    if stray:
        problems.append(f"{len(stray)} pixels of ink away from every placed line, first at {stray[0]}")
    inked = sum(1 for y in range(h) for x in range(w) if differs(pixels[y][x], background, 24))
    print(f"{os.path.basename(svg_path)}: {len(groups)} groups, "
          f"{sum(len(g[3]) for g in groups)} points along lines, {inked} inked pixels")
    return problems


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    browser = find_browser()
    if browser is None:
        print("no headless browser installed (chromium-headless-shell): skipped")
        return SKIP
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([sys.argv[1], folder], check=True)
        for name in sorted(os.listdir(folder)):
            if not name.endswith(".svg"):
                continue
            svg = os.path.join(folder, name)
            width, height, _, _ = placed_lines(svg)
            png = svg[:-4] + ".png"
            # Our own files on a throwaway profile: the sandbox cannot start as root in CI.
            subprocess.run([browser, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                            "--force-device-scale-factor=1", f"--user-data-dir={folder}/profile",
                            f"--window-size={width},{height}", f"--screenshot={png}",
                            "file://" + svg], check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=120)
            for problem in check(svg, png):
                print(f"{name}: {problem}")
                failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
