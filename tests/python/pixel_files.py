"""Pixels to and from files without an imaging library: binary PGM/PPM in (as ImageMagick's
convert writes them), PNG out (lossless, so a program reading it sees exactly these pixels)."""

import struct
import zlib

import numpy as np


def read_netpbm(data):
    """The pixels of a binary PGM (P5) or PPM (P6) with 8-bit samples: H x W or H x W x 3 uint8."""
    fields = []
    position = 0
    while len(fields) < 4:
        while data[position:position + 1].isspace():
            position += 1
        if data[position:position + 1] == b"#":
            position = data.index(b"\n", position)
            continue
        end = position
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[position:end])
        position = end
    kind, width, height, maxval = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
    if kind not in (b"P5", b"P6") or maxval != 255:
        raise ValueError(f"not an 8-bit binary PGM or PPM: {kind!r}, maxval {maxval}")
    shape = (height, width) if kind == b"P5" else (height, width, 3)
    start = position + 1  # a single white space ends the header
    return np.frombuffer(data, np.uint8, count=int(np.prod(shape)), offset=start).reshape(shape)


def _chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def write_png(path, pixels, claimed_size=None):
    """Writes H x W (grey) or H x W x 3 (RGB) uint8 pixels as a PNG. With claimed_size
    (width, height), the header claims that size whatever the pixels are: a decompression bomb's
    header, for refusals made before decoding."""
    height, width = pixels.shape[:2]
    colour_type = 2 if pixels.ndim == 3 else 0
    header_width, header_height = claimed_size or (width, height)
    rows = b"".join(b"\0" + np.ascontiguousarray(row).tobytes() for row in pixels)
    with open(path, "wb") as png:
        png.write(b"\x89PNG\r\n\x1a\n")
        png.write(_chunk(b"IHDR", struct.pack(">IIBBBBB", header_width, header_height, 8, colour_type, 0, 0, 0)))
        png.write(_chunk(b"IDAT", zlib.compress(rows)))
        png.write(_chunk(b"IEND", b""))
