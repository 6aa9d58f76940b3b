#!/usr/bin/env python3
"""Writes the game's sound clips as 16-bit mono WAV files.

The clips are made from a few sines and some seeded noise, so the same script
always writes the same bytes and no recorded audio needs to live in the repo.
The build runs it; run it by hand with:  scripts/gen-audio.py --out content/Audio
"""
import argparse
import math
import os
import random
import struct
import sys
import wave

RATE = 44100
TAU = 2 * math.pi


def silence(seconds):
    return [0.0] * int(round(seconds * RATE))


def envelope(i, n, attack, release):
    """Linear attack and release, in samples, over a sound of n samples."""
    if attack and i < attack:
        return i / attack
    if release and i > n - release:
        return max(0.0, (n - i) / release)
    return 1.0


def sweep(f0, f1, seconds, shape=lambda p: p):
    """Phase of a tone gliding from f0 to f1 (exponentially), sample by sample."""
    n = int(round(seconds * RATE))
    phase = 0.0
    out = []
    for i in range(n):
        p = shape(i / n)
        f = f0 * (f1 / f0) ** p
        phase += TAU * f / RATE
        out.append(phase)
    return out


def add_at(dest, src, start, gain=1.0, wrap=False):
    for i, v in enumerate(src):
        j = start + i
        if wrap:
            j %= len(dest)
        elif j >= len(dest):
            break
        dest[j] += v * gain


def lowpass(samples, cutoff):
    """One-pole low-pass."""
    a = 1 - math.exp(-TAU * cutoff / RATE)
    y = 0.0
    out = []
    for x in samples:
        y += a * (x - y)
        out.append(y)
    return out


def seamless(samples, fade):
    """Folds the last `fade` samples over the first ones so the clip loops without a seam.

    Returns len(samples) - fade samples."""
    n = len(samples) - fade
    out = samples[:n]
    for i in range(fade):
        w = i / fade
        out[i] = samples[i] * math.sqrt(w) + samples[n + i] * math.sqrt(1 - w)
    return out


def normalise(samples, peak):
    top = max(1e-9, max(abs(s) for s in samples))
    return [s * peak / top for s in samples]


# ---- the clips ----

def click():
    rng = random.Random(11)
    n = int(0.03 * RATE)
    out = []
    for i in range(n):
        t = i / RATE
        decay = math.exp(-t / 0.004)
        out.append(decay * (0.7 * math.sin(TAU * 2200 * t) + 0.3 * (rng.random() * 2 - 1)))
    return normalise(out, 0.6)


def onestep():
    rng = random.Random(23)
    n = int(0.18 * RATE)
    thump = sweep(120, 50, 0.18)
    scuff = lowpass([rng.random() * 2 - 1 for _ in range(n)], 900)
    out = []
    for i in range(n):
        t = i / RATE
        body = math.sin(thump[i]) * math.exp(-t / 0.035)
        grit = scuff[i] * math.exp(-t / 0.05) * 0.6
        out.append((body + grit) * envelope(i, n, int(0.002 * RATE), 0))
    return normalise(out, 0.5)


def pickup():
    n = int(0.25 * RATE)
    phase = sweep(600, 1500, 0.25)
    out = []
    for i in range(n):
        s = math.sin(phase[i]) + 0.25 * math.sin(3 * phase[i])
        out.append(s * envelope(i, n, int(0.005 * RATE), int(0.08 * RATE)))
    return normalise(out, 0.55)


def succcess():
    notes = [523.25, 659.25, 783.99, 1046.50]  # C E G C, rising
    lengths = [0.11, 0.11, 0.11, 0.35]
    out = silence(sum(lengths) + 0.1)
    start = 0
    for f, seconds in zip(notes, lengths):
        n = int((seconds + 0.1) * RATE)  # each note rings on under the next
        tone = []
        for i in range(n):
            t = i / RATE
            s = math.sin(TAU * f * t) + 0.3 * math.sin(TAU * 2 * f * t)
            tone.append(s * math.exp(-t / (seconds * 0.9)) * envelope(i, n, int(0.004 * RATE), int(0.02 * RATE)))
        add_at(out, tone, start)
        start += int(seconds * RATE)
    return normalise(out, 0.55)


def count():
    n = int(0.15 * RATE)
    out = [math.sin(TAU * 880 * i / RATE) * envelope(i, n, int(0.005 * RATE), int(0.03 * RATE)) for i in range(n)]
    return normalise(out, 0.5)


def lose():
    seconds = 0.9
    n = int(seconds * RATE)
    phase = sweep(440, 110, seconds)
    out = []
    for i in range(n):
        t = i / RATE
        wobble = 1 + 0.004 * math.sin(TAU * 6 * t)
        p = phase[i] * wobble
        tri = 2 / math.pi * math.asin(math.sin(p))  # a soft triangle
        out.append(tri * envelope(i, n, int(0.01 * RATE), int(0.25 * RATE)))
    return normalise(out, 0.55)


def cityday():
    rng = random.Random(101)
    seconds, fade = 8.0, int(0.5 * RATE)
    n = int(seconds * RATE)
    # A distant hum of traffic and wind: brown-ish noise, folded into a seamless loop.
    walk, raw = 0.0, []
    for _ in range(n + fade):
        walk = 0.985 * walk + (rng.random() * 2 - 1) * 0.1
        raw.append(walk)
    bed = seamless(lowpass(raw, 700), fade)
    bed = normalise(bed, 0.12)
    # Birds: little groups of rising, warbling chirps, placed round the loop.
    birds = [0.0] * n
    for _ in range(9):
        at = rng.randrange(n)
        base = rng.uniform(2300, 3400)
        for k in range(rng.randint(2, 4)):
            length = rng.uniform(0.05, 0.11)
            m = int(length * RATE)
            phase = sweep(base, base * rng.uniform(1.2, 1.5), length)
            chirp = []
            for i in range(m):
                t = i / RATE
                warble = 1 + 0.02 * math.sin(TAU * 45 * t)
                chirp.append(math.sin(phase[i] * warble) * math.sin(math.pi * i / m) ** 2)
            add_at(birds, chirp, at + int(k * rng.uniform(0.12, 0.2) * RATE), rng.uniform(0.1, 0.2), wrap=True)
    return [b + c for b, c in zip(bed, birds)]


def citynight():
    rng = random.Random(202)
    seconds, fade = 8.0, int(0.5 * RATE)
    n = int(seconds * RATE)
    raw = [rng.random() * 2 - 1 for _ in range(n + fade)]
    bed = normalise(seamless(lowpass(lowpass(raw, 300), 300), fade), 0.05)
    # Crickets: trains of short high pulses; each period divides the loop, so it stays seamless.
    crickets = [0.0] * n
    for carrier, period, pulses, gain in [(4400, 0.8, 3, 0.16), (4950, 0.5, 2, 0.1), (3900, 1.0, 4, 0.08)]:
        offset = rng.randrange(n)
        pulse_len = int(0.018 * RATE)
        for rep in range(int(round(seconds / period))):
            for p in range(pulses):
                start = offset + int(rep * period * RATE) + p * int(0.035 * RATE)
                pulse = [math.sin(TAU * carrier * i / RATE) * math.sin(math.pi * i / pulse_len) for i in range(pulse_len)]
                add_at(crickets, pulse, start, gain, wrap=True)
    return [b + c for b, c in zip(bed, crickets)]


CLIPS = {
    "click": click,
    "onestep": onestep,
    "pickup": pickup,
    "succcess": succcess,  # the game loads it by this spelling
    "count": count,
    "lose": lose,
    "cityday": cityday,
    "citynight": citynight,
}


def write_wav(path, samples):
    frames = struct.pack("<%dh" % len(samples), *(max(-32767, min(32767, int(round(s * 32767)))) for s in samples))
    tmp = path + ".tmp%d" % os.getpid()  # two builds may write at once: never leave half a file
    with wave.open(tmp, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames)
    os.replace(tmp, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, help="folder to write the .wav files into")
    parser.add_argument("names", nargs="*", help="clips to write (default: all)")
    args = parser.parse_args()
    names = args.names or list(CLIPS)
    unknown = [n for n in names if n not in CLIPS]
    if unknown:
        parser.error("unknown clip: " + ", ".join(unknown))
    os.makedirs(args.out, exist_ok=True)
    for name in names:
        write_wav(os.path.join(args.out, name + ".wav"), CLIPS[name]())
    return 0


if __name__ == "__main__":
    sys.exit(main())
