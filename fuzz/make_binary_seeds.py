#!/usr/bin/env python3
"""Writes the binary seeds of the fuzz corpus (sounds, images, store files, fonts).

The seeds are kept in corpus/ so that CI replays them without Python; this
script says what each one is and makes them again: python3 fuzz/make_binary_seeds.py
"""
import math
import os
import sqlite3
import struct
import tempfile
import zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def write(target, name, data):
    folder = os.path.join(HERE, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# ---- sounds ----

def chunk(tag, body):
    pad = b"\0" if len(body) % 2 else b""
    return tag + struct.pack("<I", len(body)) + body + pad


def wav(fmt_tag, channels, rate, bits, frames, extra_fmt=b"", data=None, block_align=None):
    block = block_align if block_align is not None else channels * bits // 8
    fmt = struct.pack("<HHIIHH", fmt_tag, channels, rate, rate * block, block, bits) + extra_fmt
    if data is None:
        data = bytes((i * 37) & 0xFF for i in range(frames * block))
    body = b"WAVE" + chunk(b"fmt ", fmt) + chunk(b"data", data)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def pcm16(channels, rate, frames):
    samples = []
    for i in range(frames):
        for c in range(channels):
            samples.append(int(12000 * math.sin(i * 0.2 + c)))
    return wav(1, channels, rate, 16, frames, data=struct.pack("<%dh" % len(samples), *samples))


def float32(channels, rate, frames):
    samples = [0.5 * math.sin(i * 0.1) for i in range(frames * channels)]
    return wav(3, channels, rate, 32, frames, extra_fmt=struct.pack("<H", 0),
               data=struct.pack("<%df" % len(samples), *samples))


def extensible_pcm16(channels, rate, frames):
    pcm_guid = struct.pack("<IHH", 1, 0x0000, 0x0010) + bytes([0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71])
    mask = (1 << channels) - 1
    extra = struct.pack("<HHI", 22, 16, mask) + pcm_guid
    return wav(0xFFFE, channels, rate, 16, frames, extra_fmt=extra)


def sounds():
    t = "audio_clip"
    write(t, "pcm8_mono_8000.wav", wav(1, 1, 8000, 8, 64))
    write(t, "pcm16_stereo_44100.wav", pcm16(2, 44100, 64))
    write(t, "pcm16_mono_22050.wav", pcm16(1, 22050, 50))
    write(t, "pcm24_mono_48000.wav", wav(1, 1, 48000, 24, 40))
    write(t, "pcm32_stereo_44100.wav", wav(1, 2, 44100, 32, 30))
    write(t, "float32_stereo_48000.wav", float32(2, 48000, 40))
    write(t, "float32_nan.wav", wav(3, 1, 44100, 32, 4, extra_fmt=struct.pack("<H", 0),
                                     data=struct.pack("<4f", float("nan"), float("inf"), -float("inf"), 1e38)))
    write(t, "pcm16_six_channels.wav", pcm16(6, 44100, 16))
    write(t, "extensible_pcm16.wav", extensible_pcm16(2, 44100, 32))
    write(t, "mulaw_mono_8000.wav", wav(7, 1, 8000, 8, 64, extra_fmt=struct.pack("<H", 0)))
    write(t, "alaw_mono_8000.wav", wav(6, 1, 8000, 8, 64, extra_fmt=struct.pack("<H", 0)))
    # IMA ADPCM: 4 bits a sample in blocks of 256 bytes with a 4-byte header each.
    ima_extra = struct.pack("<HH", 2, 505)
    write(t, "ima_adpcm_mono.wav", wav(0x11, 1, 22050, 4, 0, extra_fmt=ima_extra, data=bytes(256), block_align=256))
    # Microsoft ADPCM with its seven standard coefficient pairs.
    coefs = [(256, 0), (512, -256), (0, 0), (192, 64), (240, 0), (460, -208), (392, -232)]
    ms_extra = struct.pack("<HHH", 32, 500, len(coefs)) + b"".join(struct.pack("<hh", a, b) for a, b in coefs)
    write(t, "ms_adpcm_mono.wav", wav(2, 1, 22050, 4, 0, extra_fmt=ms_extra, data=bytes(256), block_align=256))
    write(t, "no_data.wav", wav(1, 1, 44100, 16, 0))
    write(t, "one_hertz.wav", wav(1, 1, 1, 8, 8))
    write(t, "zero_rate.wav", wav(1, 1, 0, 16, 8))
    write(t, "zero_channels.wav", wav(1, 0, 44100, 16, 8, block_align=2))
    write(t, "zero_bits.wav", wav(1, 1, 44100, 0, 8, block_align=1))
    write(t, "odd_bits.wav", wav(1, 1, 44100, 12, 8, block_align=2))
    write(t, "many_channels.wav", wav(1, 255, 44100, 8, 2))
    good = pcm16(1, 44100, 32)
    write(t, "truncated_header.wav", good[:30])
    write(t, "truncated_data.wav", good[:60])
    body = bytearray(good)
    struct.pack_into("<I", body, 40, 0x7FFFFFF0)  # data chunk longer than the file
    write(t, "data_size_lies.wav", bytes(body))
    body = bytearray(good)
    struct.pack_into("<I", body, 4, 4)  # RIFF size shorter than its chunks
    write(t, "riff_size_lies.wav", bytes(body))
    write(t, "not_riff.wav", b"RIFX" + good[4:])
    # Found by fuzzing: a rate of 5.6 MHz (SDL's resampler overflows a calloc size),
    # and a data chunk claiming 4 GiB in a file of 52 bytes (SDL allocates it).
    write(t, "rate_huge.wav", pcm16(1, 0x00560022, 64))
    big_claim = bytearray(wav(1, 1, 8000, 8, 4))
    struct.pack_into("<I", big_claim, 40, 0xFFFFFF00)
    write(t, "data_size_4gb.wav", bytes(big_claim))
    write(t, "empty.wav", b"")
    write(t, "text.wav", b"this is not a sound\n")


# ---- images ----

def png_chunk(tag, body):
    return struct.pack(">I", len(body)) + tag + body + struct.pack(">I", zlib.crc32(tag + body) & 0xFFFFFFFF)


def png(width, height, colour_type, bit_depth, rows, extra=b"", interlace=0, ihdr_size=None):
    w, h = ihdr_size or (width, height)
    ihdr = struct.pack(">IIBBBBB", w, h, bit_depth, colour_type, 0, 0, interlace)
    raw = b"".join(b"\0" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + extra + png_chunk(b"IDAT", zlib.compress(raw)) +
            png_chunk(b"IEND", b""))


def images():
    t = "texture"
    write(t, "rgba_1x1.png", png(1, 1, 6, 8, [b"\xff\x80\x00\xff"]))
    write(t, "rgb_3x2.png", png(3, 2, 2, 8, [bytes(range(9)), bytes(range(9, 18))]))
    write(t, "grey16_2x2.png", png(2, 2, 0, 16, [b"\x00\x00\xff\xff", b"\x80\x00\x12\x34"]))
    write(t, "grey_alpha_2x1.png", png(2, 1, 4, 8, [b"\x10\x20\x30\x40"]))
    palette = png_chunk(b"PLTE", b"\xff\x00\x00\x00\xff\x00\x00\x00\xff") + png_chunk(b"tRNS", b"\x80")
    write(t, "palette_4x1.png", png(4, 1, 3, 2, [b"\x1b"], extra=palette))
    write(t, "palette_index_past_end.png", png(2, 1, 3, 8, [b"\x00\x07"], extra=palette))
    write(t, "interlaced_3x3.png", png(3, 3, 0, 8, [b"\x01\x02\x03"] * 3, interlace=1))
    write(t, "too_wide.png", png(1, 1, 0, 8, [b"\x00"], ihdr_size=(8193, 1)))
    write(t, "zero_height.png", png(1, 1, 0, 8, [b"\x00"], ihdr_size=(1, 0)))
    write(t, "huge_claim.png", png(1, 1, 6, 8, [b"\0\0\0\0"], ihdr_size=(0x7FFFFFFF, 0x7FFFFFFF)))
    write(t, "largest_claim.png", png(1, 1, 6, 8, [b"\0\0\0\0"], ihdr_size=(8192, 8192)))
    good = png(2, 2, 6, 8, [bytes(8), bytes(8)])
    write(t, "truncated.png", good[:45])
    broken = bytearray(good)
    broken[-20] ^= 0xFF  # inside the compressed pixels
    write(t, "bad_pixels.png", bytes(broken))
    write(t, "no_idat.png", b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 2, 2, 8, 6, 0, 0, 0)) +
          png_chunk(b"IEND", b""))
    write(t, "bad_depth.png", png(1, 1, 2, 3, [b"\x00"]))
    # Other formats stb also reads: a bitmap and a binary PGM.
    bmp_pixels = b"\x00\x00\xff\x00\xff\x00\x00\x00"  # two rows of one BGR pixel, padded to four bytes
    bmp = b"BM" + struct.pack("<IHHI", 14 + 40 + len(bmp_pixels), 0, 0, 54) + struct.pack(
        "<IiiHHIIiiII", 40, 1, 2, 1, 24, 0, len(bmp_pixels), 2835, 2835, 0, 0) + bmp_pixels
    write(t, "bitmap_1x2.bmp.png", bmp)
    write(t, "pgm_2x2.pgm.png", b"P5\n2 2\n255\n\x00\x40\x80\xff")
    write(t, "empty.png", b"")
    write(t, "text.png", b"not an image\n")


# ---- store files ----

def store_file(build, page_size=512):
    folder = tempfile.mkdtemp()
    path = os.path.join(folder, "store.db")
    db = sqlite3.connect(path)
    db.execute("PRAGMA page_size=%d" % page_size)
    build(db)
    db.commit()
    db.execute("VACUUM")
    db.close()
    with open(path, "rb") as f:
        data = f.read()
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    os.rmdir(folder)
    return data


KV = "CREATE TABLE kv (key TEXT PRIMARY KEY NOT NULL, value NOT NULL) WITHOUT ROWID"


def stores():
    t = "key_value_store"

    def ours(db):
        db.execute(KV)
        db.executemany("INSERT INTO kv VALUES (?, ?)",
                       [("coins", 12), ("outfit", "red"), ("day", -3), ("name", ""), ("text 12", "12")])

    write(t, "store.db", store_file(ours))

    def odd_values(db):
        db.execute(KV)
        db.executemany("INSERT INTO kv VALUES (?, ?)",
                       [("too big", 2 ** 40), ("real", 2.5), ("blob", b"\x00\x01"), ("min", -2 ** 31), ("max", 2 ** 31 - 1)])

    write(t, "odd_values.db", store_file(odd_values))
    write(t, "empty_table.db", store_file(lambda db: db.execute(KV)))
    write(t, "other_columns.db", store_file(lambda db: db.execute("CREATE TABLE kv (a, b, c)")))
    write(t, "kv_is_a_view.db", store_file(lambda db: db.execute("CREATE VIEW kv AS SELECT 1 AS key, 2 AS value")))
    write(t, "other_tables.db", store_file(lambda db: db.execute("CREATE TABLE saves (slot INTEGER, data TEXT)")))

    def with_trigger(db):
        db.execute(KV)
        db.execute("CREATE TABLE log (x)")
        db.execute("CREATE TRIGGER t AFTER INSERT ON kv BEGIN INSERT INTO log VALUES (new.key); END")

    write(t, "kv_with_trigger.db", store_file(with_trigger))
    good = store_file(ours)
    write(t, "truncated.db", good[: len(good) // 2])
    write(t, "header_only.db", good[:100])
    damaged = bytearray(good)
    for i in range(600, min(len(damaged), 700)):
        damaged[i] ^= 0x5A  # the second page
    write(t, "damaged_page.db", bytes(damaged))
    wal = bytearray(good)
    wal[18] = wal[19] = 2  # says it keeps a write-ahead log
    write(t, "wal_header.db", bytes(wal))
    bad_size = bytearray(good)
    bad_size[16:18] = struct.pack(">H", 3)  # page size not a power of two
    write(t, "bad_page_size.db", bytes(bad_size))
    write(t, "magic_then_zeros.db", b"SQLite format 3\0" + bytes(496))
    write(t, "empty.db", b"")
    write(t, "text.db", b"coins=12\noutfit=red\n")


# ---- fonts ----

def sfnt(tables):
    """A TrueType file of the given {tag: bytes}, tables in tag order, 4-byte aligned."""
    tags = sorted(tables)
    n = len(tags)
    power = 1 << (n.bit_length() - 1)
    out = struct.pack(">IHHHH", 0x00010000, n, power * 16, power.bit_length() - 1, n * 16 - power * 16)
    offset = 12 + 16 * n
    body = b""
    for tag in tags:
        data = tables[tag]
        out += struct.pack(">4sIII", tag.encode(), 0, offset + len(body), len(data))
        body += data + b"\0" * (-len(data) % 4)
    return out + body


def simple_glyph(contours, bbox=(0, 0, 500, 700)):
    """contours: lists of (x, y, on_curve) in font units."""
    ends, flags, xs, ys = [], b"", b"", b""
    count, px, py = 0, 0, 0
    for contour in contours:
        for x, y, on in contour:
            flags += bytes([1 if on else 0])
            xs += struct.pack(">h", x - px)
            ys += struct.pack(">h", y - py)
            px, py = x, y
        count += len(contour)
        ends.append(count - 1)
    head = struct.pack(">hhhhh", len(contours), *bbox)
    return head + b"".join(struct.pack(">H", e) for e in ends) + struct.pack(">H", 0) + flags + xs + ys


def composite_glyph(parts, bbox=(0, 0, 1000, 700)):
    """parts: (glyph, dx, dy); the last has no 'more components' flag."""
    out = struct.pack(">hhhhh", -1, *bbox)
    for i, (glyph, dx, dy) in enumerate(parts):
        flags = 0x0001 | 0x0002 | (0x0020 if i + 1 < len(parts) else 0)
        out += struct.pack(">HHhh", flags, glyph, dx, dy)
    return out


def cmap_format4(mapping):
    """mapping: {codepoint: glyph}, one segment per codepoint plus the closing 0xFFFF."""
    cps = sorted(mapping) + [0xFFFF]
    seg = len(cps)
    power = 1 << (seg.bit_length() - 1)
    ends = b"".join(struct.pack(">H", c) for c in cps)
    starts = ends
    deltas = b"".join(struct.pack(">h", ((mapping.get(c, 0) - c + 0x8000) % 0x10000) - 0x8000) for c in cps[:-1])
    deltas += struct.pack(">h", 1)
    ranges = b"\0\0" * seg
    body = struct.pack(">HHHH", seg * 2, power * 2, power.bit_length() - 1, seg * 2 - power * 2)
    body += ends + b"\0\0" + starts + deltas + ranges
    sub = struct.pack(">HHH", 4, 6 + len(body), 0) + body
    return struct.pack(">HHHHI", 0, 1, 3, 1, 12) + sub


def cmap_format12(mapping):
    groups = b"".join(struct.pack(">III", c, c, g) for c, g in sorted(mapping.items()))
    sub = struct.pack(">HHIII", 12, 0, 16 + len(groups), 0, len(mapping)) + groups
    return struct.pack(">HHHHI", 0, 1, 3, 10, 12) + sub


def kern_table(pairs):
    body = b"".join(struct.pack(">HHh", a, b, v) for (a, b), v in sorted(pairs.items()))
    n = len(pairs)
    sub = struct.pack(">HHHHHHH", 0, 14 + len(body), 1, n, 6, 0, 0) + body
    return struct.pack(">HH", 0, 1) + sub


def gpos_pairs(first, second, value, format2=False):
    """One pair-kerning lookup: `first` then `second` moves by `value`."""
    coverage = struct.pack(">HHH", 1, 1, first)
    if format2:
        class_def1 = struct.pack(">HHHH", 1, first, 1, 1)
        class_def2 = struct.pack(">HHHH", 1, second, 1, 1)
        records = struct.pack(">hhhh", 0, 0, 0, value)  # class1 0..1 x class2 0..1
        head_len = 16
        sub = struct.pack(">HHHHHHHH", 2, head_len + len(records), 4, 0,
                          head_len + len(records) + len(coverage),
                          head_len + len(records) + len(coverage) + len(class_def1), 2, 2)
        sub += records + coverage + class_def1 + class_def2
    else:
        pair_set = struct.pack(">HHh", 1, second, value)
        sub = struct.pack(">HHHHHH", 1, 12, 4, 0, 1, 12 + len(coverage)) + coverage + pair_set
    lookup = struct.pack(">HHHH", 2, 0, 1, 8) + sub
    lookup_list = struct.pack(">HH", 1, 4) + lookup
    return struct.pack(">HHHHH", 1, 0, 10, 10, 10) + lookup_list


def font(cmap=None, extra=None, glyphs=None):
    triangle = simple_glyph([[(0, 0, True), (500, 0, True), (250, 700, True)]])
    ring = simple_glyph([[(0, 0, True), (400, 0, False), (400, 400, True), (0, 400, False)],
                         [(100, 100, True), (300, 100, True), (200, 300, True)]], bbox=(0, 0, 400, 400))
    glyphs = glyphs or [b"", triangle, composite_glyph([(1, 0, 0), (1, 500, 0)]), b"", ring]
    glyf, loca = b"", []
    for g in glyphs:
        loca.append(len(glyf))
        glyf += g + b"\0" * (len(g) % 2)
    loca.append(len(glyf))
    n = len(glyphs)
    tables = {
        "head": struct.pack(">IIIIHHQQhhhhHHhhh", 0x10000, 0, 0, 0x5F0F3CF5, 0, 1000, 0, 0, 0, -200, 1000, 900,
                            0, 8, 2, 1, 0),
        "hhea": struct.pack(">IhhhHhhhhhhhhhhhH", 0x10000, 800, -200, 0, 1000, 0, 0, 1000, 1, 0, 0, 0, 0, 0, 0, 0, n),
        "maxp": struct.pack(">IH", 0x5000, n),
        "hmtx": b"".join(struct.pack(">Hh", 600, 0) for _ in range(n)),
        "loca": b"".join(struct.pack(">I", o) for o in loca),
        "glyf": glyf,
        "cmap": cmap or cmap_format4({32: 3, 65: 1, 66: 2, 79: 4, 0xE9: 1}),
    }
    tables.update(extra or {})
    return sfnt(tables)


def fonts():
    t = "font"
    good = font()
    write(t, "small.ttf", good)
    write(t, "kerned.ttf", font(extra={"kern": kern_table({(1, 2): -80, (2, 1): -40})}))
    write(t, "gpos_pairs.ttf", font(extra={"GPOS": gpos_pairs(1, 2, -60)}))
    write(t, "gpos_classes.ttf", font(extra={"GPOS": gpos_pairs(1, 2, -60, format2=True)}))
    write(t, "format12.ttf", font(cmap=cmap_format12({65: 1, 66: 2, 0x1F600: 4})))
    write(t, "self_made.ttf", font(glyphs=[b"", composite_glyph([(1, 0, 0)])]))
    write(t, "truncated.ttf", good[: len(good) * 2 // 3])
    write(t, "directory_only.ttf", good[:12 + 16 * 7])
    write(t, "empty.ttf", b"")
    write(t, "collection.ttf", b"ttcf" + struct.pack(">III", 0x10000, 1, 16) + good)


if __name__ == "__main__":
    sounds()
    images()
    stores()
    fonts()
