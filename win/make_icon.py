#!/usr/bin/env python3
"""Makes win/trelvar2kml.ico, the Windows program's MAINICON, from app/trelvar2kml.png.

The icon is the classic 32 x 32 one with 16 colours: a 4-bit palette image plus a 1-bit
transparency mask. ImageMagick reduces the picture to at most 16 colours and hands over its
pixels; the icon file itself is written here, since ImageMagick writes only 32-bit icons.

    python3 win/make_icon.py app/trelvar2kml.png win/trelvar2kml.ico
"""
import struct
import subprocess
import sys

SIZE = 32


def pixels(png):
    raw = subprocess.run(
        ["convert", png, "-background", "none", "-resize", f"{SIZE}x{SIZE}!", "-dither", "None",
         "-colors", "16", "rgba:-"], check=True, capture_output=True).stdout
    return [tuple(raw[i:i + 4]) for i in range(0, len(raw), 4)]


def main(png, ico):
    rgba = pixels(png)
    opaque = [p[:3] for p in rgba if p[3] >= 128]
    palette = sorted(set(opaque))
    if len(palette) > 16:
        sys.exit(f"{len(palette)} colours left after reduction; an icon holds 16")
    palette += [(0, 0, 0)] * (16 - len(palette))
    index = {colour: i for i, colour in enumerate(palette)}

    xor_rows, and_rows = [], []
    for y in range(SIZE - 1, -1, -1):  # bottom-up, as bitmaps are stored
        row = rgba[y * SIZE:(y + 1) * SIZE]
        nibbles = [index[p[:3]] if p[3] >= 128 else 0 for p in row]
        xor_rows.append(bytes((nibbles[x] << 4) | nibbles[x + 1] for x in range(0, SIZE, 2)))
        mask = 0
        for x, p in enumerate(row):
            if p[3] < 128:
                mask |= 1 << (SIZE - 1 - x)
        and_rows.append(struct.pack(">I", mask))
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 4, 0,
                         len(b"".join(xor_rows)) + len(b"".join(and_rows)), 0, 0, 16, 0)
    colours = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    image = header + colours + b"".join(xor_rows) + b"".join(and_rows)
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4,
                                                           len(image), 6 + 16)
    with open(ico, "wb") as out:
        out.write(directory + image)


if __name__ == "__main__":
    main(*sys.argv[1:3])
