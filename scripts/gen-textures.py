#!/usr/bin/env python3
"""Writes the game's generated textures as PNG files.

Eye colours into "Eyes/", hair colours into "Hair/" (the outfit loads each
folder in name order, so the names start with their place), and the animated
sign's 8 x 8 sprite sheet into "Textures/". Everything is drawn from a few
shapes and seeded noise, so the same script always writes the same bytes and no
image needs to live in the repo. The build runs it; by hand:
    scripts/gen-textures.py --out content
"""
import argparse
import math
import os
import random
import struct
import sys
import zlib


def write_png(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a) in 0..255; y = 0 is the top row."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # no filter
        for x in range(width):
            rows.extend(bytes(pixel(x, y)))

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(png)
    os.replace(tmp, path)


def clamp(v):
    return max(0, min(255, int(round(v))))


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(len(a)))


# Iris colours, in the order the outfit steps through them.
EYES = [
    ("0_Brown", (110, 62, 28)),
    ("1_Blue", (52, 120, 200)),
    ("2_Green", (62, 150, 70)),
    ("3_Grey", (128, 138, 150)),
]

HAIR = [
    ("0_Black", (28, 24, 22)),
    ("1_Chestnut", (112, 58, 26)),
    ("2_Blond", (222, 184, 96)),
    ("3_Copper", (186, 80, 30)),
    ("4_Silver", (196, 200, 208)),
]


def eye_texture(colour, seed):
    """An iris with darker rays and a dark rim, filling a 64 x 64 texture."""
    rnd = random.Random(seed)
    rays = [rnd.uniform(0.7, 1.1) for _ in range(48)]

    def pixel(x, y):
        u, v = (x + 0.5) / 64 - 0.5, (y + 0.5) / 64 - 0.5
        r = math.hypot(u, v) * 2
        ray = rays[int((math.atan2(v, u) + math.pi) / (2 * math.pi) * 48) % 48]
        c = tuple(ch * ray for ch in colour)
        if r > 0.8:
            c = mix(c, (20, 20, 24), min(1.0, (r - 0.8) * 4))
        return (clamp(c[0]), clamp(c[1]), clamp(c[2]), 255)

    return pixel


def hair_texture(colour, seed):
    """Strands: vertical streaks of lighter and darker shades, 64 x 64."""
    rnd = random.Random(seed)
    streak = [rnd.uniform(0.75, 1.2) for _ in range(64)]

    def pixel(x, y):
        shade = streak[x] * (0.92 + 0.08 * math.sin(y * 0.4 + x))
        return (clamp(colour[0] * shade), clamp(colour[1] * shade), clamp(colour[2] * shade), 255)

    return pixel


def sign_sheet():
    """8 x 8 frames of 32 x 32: a coloured ball circling inside a frame whose
    hue turns with the frame number, so any two frames look different."""
    tile = 32
    size = tile * 8

    def pixel(x, y):
        col, row = x // tile, y // tile
        frame = row * 8 + col  # frames run left to right, rows from the top down
        fx, fy = x % tile, y % tile
        t = frame / 64
        hue = (math.sin(t * 2 * math.pi) * 0.5 + 0.5, math.sin(t * 2 * math.pi + 2.1) * 0.5 + 0.5,
               math.sin(t * 2 * math.pi + 4.2) * 0.5 + 0.5)
        if fx < 2 or fy < 2 or fx >= tile - 2 or fy >= tile - 2:
            return (clamp(60 + 180 * hue[0]), clamp(60 + 180 * hue[1]), clamp(60 + 180 * hue[2]), 255)
        angle = t * 2 * math.pi * 4
        bx, by = tile / 2 + math.cos(angle) * 9, tile / 2 + math.sin(angle) * 9
        if math.hypot(fx + 0.5 - bx, fy + 0.5 - by) < 5:
            return (250, 230, 90, 255)
        return (24, 30, 48, 255)

    return size, pixel


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, help="the content folder")
    args = parser.parse_args(argv)
    for folder in ("Eyes", "Hair", "Textures"):
        os.makedirs(os.path.join(args.out, folder), exist_ok=True)
    for i, (name, colour) in enumerate(EYES):
        write_png(os.path.join(args.out, "Eyes", name + ".png"), 64, 64, eye_texture(colour, 100 + i))
    for i, (name, colour) in enumerate(HAIR):
        write_png(os.path.join(args.out, "Hair", name + ".png"), 64, 64, hair_texture(colour, 200 + i))
    size, pixel = sign_sheet()
    write_png(os.path.join(args.out, "Textures", "SignSheet.png"), size, size, pixel)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
