#!/usr/bin/env python3
"""Writes the town's surface textures as PNG files into "Textures/".

House bricks, roof tiles, grass and paving slabs, each a small tile that repeats
across its surface. Drawn from a few shapes and seeded noise (the PNG writer is
the outfit textures' own), so the same script always writes the same bytes and
no image needs to live in the repo. The build runs it; by hand:
    scripts/gen-town-textures.py --out content
"""
import argparse
import importlib.util
import os
import random
import sys

_spec = importlib.util.spec_from_file_location(
    "gen_textures", os.path.join(os.path.dirname(os.path.abspath(__file__)), "gen-textures.py"))
_textures = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_textures)
write_png, clamp = _textures.write_png, _textures.clamp


def shaded(colour, shade):
    return (clamp(colour[0] * shade), clamp(colour[1] * shade), clamp(colour[2] * shade), 255)


def courses(size, rows, per_row, colour, joint, seed, joint_px=2, stagger=True):
    """Rows of blocks with joints between them, every other row shifted by half a
    block (bricks, tiles, slabs); each block a shade of its own, with fine grain."""
    rnd = random.Random(seed)
    row_h, block_w = size // rows, size // per_row
    shade = [[rnd.uniform(0.82, 1.08) for _ in range(per_row)] for _ in range(rows)]
    grain = [rnd.uniform(0.94, 1.04) for _ in range(size * size)]

    def pixel(x, y):
        row = y // row_h
        shift = block_w // 2 if stagger and row % 2 else 0
        col = ((x + shift) % size) // block_w
        if y % row_h < joint_px or (x + shift) % block_w < joint_px:
            return shaded(joint, grain[y * size + x])
        return shaded(colour, shade[row][col] * grain[y * size + x])

    return pixel


def grass(size, seed):
    rnd = random.Random(seed)
    blades = [rnd.uniform(0.8, 1.15) for _ in range(size * size)]
    patches = [[rnd.uniform(0.9, 1.08) for _ in range(8)] for _ in range(8)]

    def pixel(x, y):
        s = blades[y * size + x] * patches[y * 8 // size][x * 8 // size]
        return shaded((104, 128, 84), s)

    return pixel


TEXTURES = [
    # name, size, pixel function
    ("TownBrick", 128, courses(128, 8, 4, (196, 206, 210), (236, 236, 228), 300)),
    ("TownRoofTiles", 64, courses(64, 4, 4, (190, 196, 200), (90, 90, 96), 301, joint_px=3)),
    ("TownGrass", 64, grass(64, 302)),
    ("TownPaving", 64, courses(64, 2, 2, (214, 210, 202), (150, 148, 144), 303, stagger=False)),
]


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, help="the content folder")
    args = parser.parse_args(argv)
    os.makedirs(os.path.join(args.out, "Textures"), exist_ok=True)
    for name, size, pixel in TEXTURES:
        write_png(os.path.join(args.out, "Textures", name + ".png"), size, size, pixel)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
