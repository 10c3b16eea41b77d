#!/usr/bin/env python3
"""Draws the Pilloscope mark: a green pill outline with a dot on the left and four rounded
bars on the right (the third the tallest). Writes the application icons beside this script
and the pages' picture src/assets/icon.png. Standard library only, so the artwork can be
redrawn anywhere; the PNG files are committed and the build never runs this.

    python3 app/icons/draw_icons.py
"""
import math
import pathlib
import struct
import zlib

GREEN = (0x3D, 0xFF, 0x7A)
TILE = (0x0E, 0x0F, 0x10)


def capsule_distance(px, py, ax, ay, bx, by, radius):
    """Signed distance from a point to a capsule (segment a-b widened by radius)."""
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy)) - radius


def rounded_box_distance(px, py, cx, cy, half_w, half_h, radius):
    qx = abs(px - cx) - half_w + radius
    qy = abs(py - cy) - half_h + radius
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def coverage(distance):
    """Anti-aliased coverage of a pixel whose centre lies at the given signed distance."""
    return max(0.0, min(1.0, 0.5 - distance))


def mark_distance(px, py, x0, y0, width, height, bars):
    """Signed distance to the whole mark drawn in the box (x0, y0, width, height)."""
    stroke = height * 0.15
    r = height / 2 - stroke / 2
    cy = y0 + height / 2
    outline = abs(capsule_distance(px, py, x0 + height / 2, cy, x0 + width - height / 2, cy, r))
    d = outline - stroke / 2
    inner = height - 2 * stroke
    dot_r = inner * 0.26
    dot_x = x0 + height / 2 + stroke * 0.25
    d = min(d, math.hypot(px - dot_x, py - cy) - dot_r)
    if bars:
        bar_w = inner * 0.14
        gap = bar_w * 0.85
        heights = (0.34, 0.52, 0.72, 0.44)
        right = x0 + width - height / 2 + stroke * 0.15
        first = right - 4 * bar_w - 3 * gap
        for i, h in enumerate(heights):
            bx = first + i * (bar_w + gap) + bar_w / 2
            half_h = inner * h / 2
            d = min(d, rounded_box_distance(px, py, bx, cy, bar_w / 2, half_h, bar_w / 2))
    return d


def draw(width, height, draw_pixel):
    rows = []
    for y in range(height):
        row = bytearray([0])
        for x in range(width):
            row += bytes(draw_pixel(x + 0.5, y + 0.5))
        rows.append(bytes(row))
    return rows


def write_png(path, width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    data = zlib.compress(b"".join(rows), 9)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", data) + chunk(b"IEND", b"")
    path.write_bytes(png)


def over(top, alpha, bottom, bottom_alpha):
    """Straight-alpha 'source over' of one colour onto another."""
    out_a = alpha + bottom_alpha * (1 - alpha)
    if out_a == 0:
        return (0, 0, 0, 0)
    channels = [
        round((t * alpha + b * bottom_alpha * (1 - alpha)) / out_a) for t, b in zip(top, bottom)
    ]
    return (*channels, round(out_a * 255))


def app_icon(size):
    """A dark rounded tile carrying the mark; the smallest sizes leave out the bars."""
    margin = size * 0.06
    tile_half = size / 2 - margin
    mark_w = size * 0.74
    mark_h = size * 0.38
    x0 = (size - mark_w) / 2
    y0 = (size - mark_h) / 2
    bars = size >= 64

    def pixel(px, py):
        tile = coverage(
            rounded_box_distance(px, py, size / 2, size / 2, tile_half, tile_half, size * 0.22)
        )
        mark = coverage(mark_distance(px, py, x0, y0, mark_w, mark_h, bars)) * tile
        return over(GREEN, mark, TILE, tile)

    return draw(size, size, pixel)


def page_picture(width, height):
    """The mark alone on a transparent ground, as the pages show it."""
    margin = 12

    def pixel(px, py):
        a = coverage(mark_distance(px, py, margin, margin, width - 2 * margin, height - 2 * margin, True))
        return (*GREEN, round(a * 255)) if a > 0 else (0, 0, 0, 0)

    return draw(width, height, pixel)


def main():
    here = pathlib.Path(__file__).resolve().parent
    root = here.parent.parent
    for name, size in (("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256), ("icon.png", 512)):
        write_png(here / name, size, size, app_icon(size))
    write_png(root / "src" / "assets" / "icon.png", 480, 230, page_picture(480, 230))


if __name__ == "__main__":
    main()
