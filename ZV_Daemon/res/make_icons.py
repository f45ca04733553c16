#!/usr/bin/env python3
"""Writes the daemon's two icon files in the standard icon-file format.

zv_daemon.1.ico  (a device is connected): 16, 24, 32, 48, 64 and 256 pixels
zv_daemon.2.ico  (no device connected):   16 and 32 pixels

Every image is 32 bits deep. Images up to 64 pixels are stored as bitmaps
(header, bottom-up BGRA rows, then the 1-bit mask), the 256-pixel one as a
PNG image, as icon files usually hold them. Run it from this folder to make
the files again; the files are kept in the repository.
"""
import struct
import zlib

# Colours (R, G, B) of the puck: body, rim, the cap on top.
CONNECTED = ((34, 139, 120), (16, 82, 70), (214, 240, 232))
NOT_CONNECTED = ((150, 150, 150), (90, 90, 90), (226, 226, 226))


def coverage(x, y, cx, cy, radius):
    """Share of the pixel (x, y) inside the circle, sampled 4 x 4."""
    inside = 0
    for sy in range(4):
        for sx in range(4):
            px = x + (sx + 0.5) / 4
            py = y + (sy + 0.5) / 4
            if (px - cx) ** 2 + (py - cy) ** 2 <= radius ** 2:
                inside += 1
    return inside / 16


def pixels(size, colours):
    """RGBA rows, top first: a round puck with a rim and a small cap."""
    body, rim, cap = colours
    c = size / 2
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            outer = coverage(x, y, c, c, size * 0.46)
            inner = coverage(x, y, c, c, size * 0.38)
            top = coverage(x, y, c, c * 0.82, size * 0.16)
            if outer == 0:
                row.append((0, 0, 0, 0))
                continue
            colour = rim
            if inner > 0:
                colour = tuple(round(rim[i] * (1 - inner) + body[i] * inner) for i in range(3))
            if top > 0:
                colour = tuple(round(colour[i] * (1 - top) + cap[i] * top) for i in range(3))
            row.append(colour + (round(255 * outer),))
        rows.append(row)
    return rows


def bitmap_image(size, colours):
    rows = pixels(size, colours)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour_bytes = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            colour_bytes += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(colour_bytes) + bytes(mask)


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png_image(size, colours):
    raw = bytearray()
    for row in pixels(size, colours):
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) +
            png_chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + png_chunk(b"IEND", b""))


def icon_file(sizes, colours):
    images = [png_image(s, colours) if s >= 256 else bitmap_image(s, colours) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for size, image in zip(sizes, images):
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


def main():
    with open("zv_daemon.1.ico", "wb") as f:
        f.write(icon_file([16, 24, 32, 48, 64, 256], CONNECTED))
    with open("zv_daemon.2.ico", "wb") as f:
        f.write(icon_file([16, 32], NOT_CONNECTED))


if __name__ == "__main__":
    main()
