#!/usr/bin/env python3
"""Every format and variant people's photographs come in, searched by `facefind detect`:

- each file finds the faces of the same pixels saved as PNG: where the format keeps the pixels
  exactly, the PNG they were written from (no outside reader is asked about odd files, such as
  bytes after a BMP's pixels: what it does with them is not promised, and changes between its
  versions); otherwise the PNG that ImageMagick, an independent reader, makes of the file (of a
  CMYK JPEG without Adobe's marker, of its samples negated: ImageMagick takes every CMYK JPEG's
  samples as inverted, as the marker says they are); for a file with an orientation, the PNG of its upright view, its boxes brought back to the file's
  stored pixels;
- bad files (a bomb by its header, cut short, damaged) are refused within seconds and in bounded
  memory, with a message that names the file, or searched (damage a decoder cannot see), never
  crashing or hanging.

    formats_test.py --facefind PATH --make-heif PATH --make-cmyk-jpeg PATH --photo PHOTO --regressions DIR
"""

import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

BAD_FILE_SECONDS = 10
BAD_FILE_PEAK_MB = 300
MAX_MEMORY_MB = 2000    # the searches' budget in the bad-file runs: a bomb is anything above it
# A variant's reference: the PNG it was made from, ImageMagick's reading, or its reading of the
# negated samples (a CMYK JPEG without Adobe's marker).
WRITTEN, READ, READ_NEGATED = "written", "read", "read negated"


class Checks:
    def __init__(self):
        self.failed = []
        self.count = 0

    def check(self, name, condition, detail=""):
        self.count += 1
        print("%s: %s%s" % ("ok" if condition else "FAILED", name, "" if condition else "\n    " + str(detail)))
        if not condition:
            self.failed.append(name)


def run(argv, **kwargs):
    return subprocess.run([str(a) for a in argv], check=True, capture_output=True, timeout=300, **kwargs)


def convert(*argv):
    run(["convert"] + list(argv))


def faces(facefind, path):
    """The boxes facefind finds in `path`, as (left, top, width, height) tuples, and its standard error."""
    result = subprocess.run([facefind, "detect", path], capture_output=True, text=True, timeout=300)
    if result.returncode != 0:
        return None, result.stderr
    return sorted(tuple(int(v) for v in line.split("\t")[1:]) for line in result.stdout.splitlines()), result.stderr


def stored_from_upright_6(box, stored_height):
    """A box of the upright view of pixels stored with orientation 6 (shown turned a quarter clockwise),
    in the stored pixels: upright (x, y) is stored (y, stored_height - 1 - x)."""
    left, top, width, height = box
    return (top, stored_height - left - width, height, width)


def with_bytes_after(path, extra):
    with open(path, "ab") as f:
        f.write(extra)


def bmp_top_down(source, target):
    """The 24-bit BMP `source` written with its rows top-down (negative height)."""
    data = bytearray(open(source, "rb").read())
    offset, = struct.unpack_from("<I", data, 10)
    width, height = struct.unpack_from("<ii", data, 18)
    row = (width * 3 + 3) // 4 * 4
    rows = [bytes(data[offset + r * row: offset + (r + 1) * row]) for r in range(height)]
    struct.pack_into("<i", data, 22, -height)
    data[offset:offset + row * height] = b"".join(reversed(rows))
    open(target, "wb").write(data)


def tiff_of(width, height, deflated_rows):
    """A one-strip, 8-bit grey, deflate-compressed little-endian TIFF of the given size and data."""
    entries = [(256, 4, width), (257, 4, height), (258, 3, 8), (259, 3, 8), (262, 3, 1),
               (273, 4, 0), (277, 3, 1), (278, 4, height), (279, 4, len(deflated_rows))]
    ifd_at = 8
    data_at = ifd_at + 2 + 12 * len(entries) + 4
    ifd = struct.pack("<H", len(entries))
    for tag, kind, value in entries:
        value = data_at if tag == 273 else value
        ifd += struct.pack("<HHI", tag, kind, 1) + (struct.pack("<HH", value, 0) if kind == 3 else
                                                     struct.pack("<I", value))
    return b"II*\0" + struct.pack("<I", ifd_at) + ifd + struct.pack("<I", 0) + deflated_rows


def bmp_rle8_claiming(width, height):
    """An RLE8 BMP whose header claims width x height pixels, coded as one end-of-picture code."""
    palette = bytes(4 * 256)
    pixels = b"\0\1"
    offset = 14 + 40 + len(palette)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 1, len(pixels), 0, 0, 256, 0)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + palette + pixels


def claiming_heif_size(source, width, height):
    """The HEIF `source` with its image's ispe box claiming width x height pixels."""
    data = bytearray(open(source, "rb").read())
    at = data.find(b"ispe")
    struct.pack_into(">II", data, at + 8, width, height)
    return bytes(data)


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_with_text_bomb(width, height, texts, text_bytes):
    """A black RGB PNG carrying `texts` zTXt chunks, each of `text_bytes` zeros deflated, before its pixels."""
    rows = b"".join(b"\0" + bytes(width * 3) for _ in range(height))
    text = png_chunk(b"zTXt", b"Comment\0\0" + zlib.compress(bytes(text_bytes), 9))
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            text * texts + png_chunk(b"IDAT", zlib.compress(rows)) + png_chunk(b"IEND", b""))


def with_bits_per_pixel(source, bits):
    data = bytearray(open(source, "rb").read())
    struct.pack_into("<H", data, 28, bits)
    return bytes(data)


def webp_claiming_16384(source):
    """The lossless WebP `source` with its header claiming 16384x16384 pixels, the format's largest."""
    data = bytearray(open(source, "rb").read())
    assert data[12:16] == b"VP8L", "not a simple lossless WebP"
    bits, = struct.unpack_from("<I", data, 21)
    struct.pack_into("<I", data, 21, (bits & ~((1 << 28) - 1)) | 16383 | 16383 << 14)
    return bytes(data)


def damaged(source, fraction=0.5, length=64):
    data = bytearray(open(source, "rb").read())
    at = int(len(data) * fraction)
    data[at:at + length] = bytes((i * 37 + 11) % 256 for i in range(length))
    return bytes(data)


def cut(source, fraction=0.6):
    data = open(source, "rb").read()
    return data[:int(len(data) * fraction)]


def jpeg_scans(data):
    """(start, end) of each scan of a JPEG after its first: the table segments that precede it (libjpeg
    writes a progressive scan's Huffman tables just before it), its start-of-scan segment and its coded
    data."""
    scans, at, start = [], 2, None
    while data[at + 1] != 0xD9:
        end = at + 2 + struct.unpack_from(">H", data, at + 2)[0]
        if data[at + 1] == 0xDA:
            while data[end] != 0xFF or data[end + 1] == 0 or 0xD0 <= data[end + 1] <= 0xD7:
                end += 1
            if start is not None:
                scans.append((start, end))
            start = end
        at = end
    return scans


def with_scans(source, count):
    """The progressive JPEG `source` with its smallest scan repeated at its end until it has `count`."""
    data = open(source, "rb").read()
    scans = jpeg_scans(data)
    start, end = min(scans, key=lambda scan: scan[1] - scan[0])
    last = scans[-1][1]
    return data[:last] + data[start:end] * (count - len(scans) - 1) + data[last:]


def only_facefind_lines(err):
    """Whether every line of standard error is the program's own (none of a library's, unprefixed)."""
    return all(line.startswith("facefind") for line in err.splitlines())


def run_bad_file(facefind, path, memory_mb=MAX_MEMORY_MB, *options):
    """(exit status, standard error, seconds, peak MB) of facefind detect on `path` (a file, or a list
    of them), killed after a minute."""
    started = time.time()
    paths = path if isinstance(path, list) else [path]
    with tempfile.TemporaryFile("w+") as err:
        process = subprocess.Popen([facefind, "detect", "--max-memory", str(memory_mb), *options, *paths],
                                   stdout=subprocess.DEVNULL, stderr=err)
        timer = threading.Timer(60, process.kill)
        timer.start()
        _, status, usage = os.wait4(process.pid, 0)
        timer.cancel()
        process.returncode = os.waitstatus_to_exitcode(status)
        err.seek(0)
        return process.returncode, err.read(), time.time() - started, usage.ru_maxrss / 1024


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--facefind", required=True)
    parser.add_argument("--make-heif", required=True)
    parser.add_argument("--make-cmyk-jpeg", required=True)
    parser.add_argument("--photo", required=True)
    parser.add_argument("--regressions", required=True)
    args = parser.parse_args()
    regression = lambda name: open(os.path.join(args.regressions, name), "rb").read()
    checks = Checks()
    with tempfile.TemporaryDirectory() as scratch:
        at = lambda name: os.path.join(scratch, name)
        convert(args.photo, at("upright.png"))
        convert(at("upright.png"), "-rotate", "270", at("sideways.png"))  # stored for orientation 6
        sideways_height = int(run(["identify", "-format", "%h", at("sideways.png")]).stdout)

        # name, how it is made, its reference (the pixels it was WRITTEN from, or ImageMagick's READ of
        # the file), whether the file's pixels are stored turned for orientation 6
        variants = [
            ("JPEG CMYK as ImageMagick writes it (YCCK)", lambda p: convert(at("upright.png"), "-colorspace", "cmyk",
                                                                            p), READ, False),
            ("JPEG CMYK inverted, with Adobe's marker (as Photoshop writes it)",
             lambda p: run([args.make_cmyk_jpeg, at("upright.png"), p, "adobe"]), READ, False),
            ("JPEG CMYK plain, without Adobe's marker", lambda p: run([args.make_cmyk_jpeg, at("upright.png"), p,
                                                                       "plain"]), READ_NEGATED, False),
            ("BMP core header", lambda p: convert(at("upright.png"), "BMP2:" + p), WRITTEN, False),
            ("BMP V3 24 bits, rows without padding, bytes after the pixels",
             lambda p: (convert(at("upright.png"), "BMP3:" + p), with_bytes_after(p, b"\0" * 1000)),
             WRITTEN, False),
            ("BMP V3 top-down", lambda p: (convert(at("upright.png"), "BMP3:" + at("bottom_up.bmp")),
                                          bmp_top_down(at("bottom_up.bmp"), p)), WRITTEN, False),
            ("BMP V4", lambda p: convert(at("upright.png"), "-define", "bmp:format=bmp4", p), WRITTEN, False),
            ("BMP V5", lambda p: convert(at("upright.png"), "BMP:" + p), WRITTEN, False),
            ("BMP 32 bits, bit fields", lambda p: convert(at("upright.png"), "-type", "truecolormatte",
                                                           "-define", "bmp:format=bmp4", p), WRITTEN, False),
            ("BMP 16 bits, 5-6-5 bit fields", lambda p: convert(at("upright.png"), "-define", "bmp:subtype=RGB565",
                                                                 p), READ, False),
            ("BMP 8 bits, palette", lambda p: convert(at("upright.png"), "-type", "palette", "BMP3:" + p),
             READ, False),
            ("BMP 8 bits, RLE8", lambda p: convert(at("upright.png"), "-type", "palette", "-compress", "RLE",
                                                    "BMP3:" + p), READ, False),
            ("BMP 4 bits, palette", lambda p: convert(at("upright.png"), "-colors", "16", "-type", "palette",
                                                       "BMP3:" + p), READ, False),
            ("BMP 1 bit", lambda p: convert(at("upright.png"), "-monochrome", "BMP3:" + p), READ, False),
            ("TIFF 8-bit RGB", lambda p: convert(at("upright.png"), "-compress", "none", p), WRITTEN, False),
            # Uncompressed tiles whose byte counts are more than their pixels need, as ImageMagick writes them.
            ("TIFF tiled 16x16", lambda p: convert(at("upright.png"), "-define", "tiff:tile-geometry=16x16",
                                                   "-compress", "none", p), WRITTEN, False),
            ("TIFF LZW", lambda p: convert(at("upright.png"), "-compress", "lzw", p), WRITTEN, False),
            ("TIFF JPEG-compressed", lambda p: convert(at("upright.png"), "-compress", "jpeg", p), READ, False),
            ("TIFF 16 bits", lambda p: convert(at("upright.png"), "-depth", "16", "-compress", "zip", p),
             WRITTEN, False),
            ("TIFF grey", lambda p: convert(at("upright.png"), "-colorspace", "gray", p), READ, False),
            # An 8-bit colour map: libtiff and ImageMagick round a 16-bit one to 8 bits differently.
            ("TIFF palette", lambda p: convert(at("upright.png"), "-depth", "8", "-type", "palette", "-depth", "8",
                                               p), READ, False),
            ("TIFF CMYK", lambda p: convert(at("upright.png"), "-colorspace", "cmyk", p), READ, False),
            ("TIFF Orientation 6", lambda p: convert(at("sideways.png"), "-orient", "RightTop", p),
             WRITTEN, True),
            ("HEIC", lambda p: run([args.make_heif, at("upright.png"), p, 1]), READ, False),
            ("HEIC rotated (irot)", lambda p: run([args.make_heif, at("sideways.png"), p, 6]), READ, False),
            ("AVIF", lambda p: run([args.make_heif, at("upright.png"), p, 1]), READ, False),
            ("AVIF mirrored and rotated", lambda p: run([args.make_heif, at("sideways.png"), p, 5]),
             READ, False),
            ("GIF, first frame of an animation", lambda p: convert("-delay", "20", at("upright.png"),
                                                                   at("sideways.png"), p), READ, False),
            ("WebP, first frame of an animation", lambda p: convert("-delay", "20", at("upright.png"), "(",
                                                                    at("upright.png"), "-flip", ")", "-loop", "0",
                                                                    "-define", "webp:lossless=true", p),
             WRITTEN, False),
        ]
        extensions = {"JPEG": ".jpg", "BMP": ".bmp", "TIFF": ".tif", "HEIC": ".heic", "AVIF": ".avif", "GIF": ".gif",
                      "WebP": ".webp"}
        made = {}
        upright_faces, _ = faces(args.facefind, at("upright.png"))
        checks.check("the photograph has faces", upright_faces, upright_faces)
        for number, (name, make, reference, oriented) in enumerate(variants):
            path = made[name] = at("variant%02d%s" % (number, extensions[name.split()[0].rstrip(",")]))
            make(path)
            found, err = faces(args.facefind, path)
            if reference == WRITTEN:
                expected = upright_faces
            else:
                read = at("variant%02d.png" % number)
                convert(path + "[0]", *(["-auto-orient"] if oriented else []),
                        *(["-negate"] if reference == READ_NEGATED else []), read)
                expected, _ = faces(args.facefind, read)
            if oriented:
                expected = sorted(stored_from_upright_6(box, sideways_height) for box in expected)
            # A picture of one bit a pixel keeps no face; it must still find what its PNG finds.
            checks.check("%s finds the faces of its pixels as PNG (%d)" % (name, len(expected or [])),
                         found is not None and found == expected and (expected or "1 bit" in name),
                         "found %s, the PNG %s\n%s" % (found, expected, err))
            if "animation" in name:
                checks.check("%s: the animation's note" % name.split(",")[0], "animated (2 frames); its first frame was searched" in err, err)
        # The turned HEIC and AVIF are shown upright: they find the upright photograph's faces.
        for name, path in made.items():
            if "rotated" in name:
                found, _ = faces(args.facefind, path)
                checks.check("%s is searched upright" % name, found is not None and
                             len(found) == len(upright_faces), "%s faces, %d upright" % (found, len(upright_faces)))

        # Bad files: (name, bytes, what standard error must say after the file's name)
        heic, avif, tif, bmp, gif = (made[name] for name in ("HEIC", "AVIF", "TIFF 8-bit RGB", "BMP V5",
                                                             "GIF, first frame of an animation"))
        convert(at("upright.png"), at("photo.webp"))
        convert(at("upright.png"), "-define", "webp:lossless=true", at("lossless.webp"))
        convert("-size", "2000x2000", "xc:gray50", "-interlace", "Plane", at("flat_progressive.jpg"))
        convert(args.photo, "-interlace", "Plane", at("progressive.jpg"))
        photo = open(args.photo, "rb").read()
        bad = [
            ("JPEG of 101 scans, one more than allowed", with_scans(at("progressive.jpg"), 101),
             "damaged JPEG: more than 100 scans"),
            ("JPEG of 100000 scans (a flat 2000x2000, its smallest scan repeated)",
             with_scans(at("flat_progressive.jpg"), 100000), "damaged JPEG: more than 100 scans"),
            ("JPEG cut at half, its end marker put back", cut(args.photo, 0.5) + b"\xff\xd9",
             "truncated JPEG (the data ends before the picture is complete)"),
            ("BMP bomb (RLE8 claiming 100000x100000)", bmp_rle8_claiming(100000, 100000), "too large to search"),
            ("BMP cut short", cut(bmp), "truncated BMP"),
            ("BMP with a damaged header (7 bits a pixel)", with_bits_per_pixel(bmp, 7), "damaged BMP"),
            # The text is never inflated: the search does not read it (it took 15 s).
            ("PNG of 64x64 with 999 compressed texts of 8 MB", png_with_text_bomb(64, 64, 999, 8000000), None),
            ("PNG cut short", cut(at("upright.png")), "truncated PNG"),
            ("PNG damaged", damaged(at("upright.png")), "damaged PNG: "),
            ("GIF bomb (screen 65535x65535)", b"GIF89a\xff\xff\xff\xff\x80\0\0" + bytes(6) +
             b"\x2c\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0;", "too large to search"),
            ("GIF cut short", cut(gif), "truncated GIF"),
            ("WebP bomb (header of 16384x16384)", webp_claiming_16384(at("lossless.webp")), "too large to search"),
            ("WebP cut short", cut(at("photo.webp")), "truncated WebP"),
            ("HEIC bomb (ispe 100000x100000)", claiming_heif_size(heic, 100000, 100000), "too large to search"),
            ("HEIC cut short", cut(heic), "HEIC"),
            ("HEIC damaged", damaged(heic), None),
            ("AVIF bomb (ispe 100000x100000)", claiming_heif_size(avif, 100000, 100000), "too large to search"),
            ("AVIF cut short", cut(avif), "AVIF"),
            ("TIFF bomb (100000x100000 grey)", tiff_of(100000, 100000, zlib.compress(bytes(100000))),
             "too large to search"),
            ("TIFF cut short", cut(tif), "TIFF"),
            ("TIFF damaged", damaged(tif, 0.0005, 8), None),
            # Made with make_heif from flat:16384x16384 (61 kB of HEVC, 3 kB of AV1), then a clap box
            # added to the image's properties, or its ispe changed. The crop's memory is that of the
            # 16384x16384 decoded before it: too large for the memory allowed here.
            ("HEIC cropped (clap) to 16x16 of 16384x16384 coded",
             regression("heif/clap_16x16_of_16384x16384.heic"), "too large to search"),
            ("HEIC whose ispe says 64x64 over 16384x16384 coded", regression("heif/ispe_64x64_of_16384x16384.heic"),
             "damaged HEIC: it decodes to more pixels than the 64x64 its header gives"),
            ("AVIF whose ispe says 64x64 over 16384x16384 coded", regression("heif/ispe_64x64_of_16384x16384.avif"),
             "damaged AVIF: it decodes to more pixels than the 64x64 its header gives"),
            # Within libheif's own limit on a side (16384): the gate before the decoder refuses it.
            ("HEIC whose ispe says 16384x64 over 16384x16384 coded",
             regression("heif/ispe_16384x64_of_16384x16384.heic"),
             "damaged HEIC: its stream codes 16384x16384 pixels, more than the 16384x64 its header gives"),
            ("AVIF whose ispe says 16384x64 over 16384x16384 coded",
             regression("heif/ispe_16384x64_of_16384x16384.avif"),
             "damaged AVIF: its stream codes 16384x16384 pixels, more than the 16384x64 its header gives"),
        ]
        for number, (name, data, said) in enumerate(bad):
            path = at("bad%02d" % number)
            with open(path, "wb") as f:
                f.write(data)
            status, err, seconds, peak = run_bad_file(args.facefind, path)
            named = path + ": " in err
            refused = status == 1 and named and (said is None or said in err)
            searched = said is None and status == 0
            checks.check("%s: %s in %.1f s, peak %s MB" % (name, "refused" if status == 1 else "searched", seconds,
                                                          "%.0f" % peak if peak else "?"),
                         (refused or searched) and seconds < BAD_FILE_SECONDS and (peak or 0) < BAD_FILE_PEAK_MB
                         and (not name.startswith("JPEG") or only_facefind_lines(err)),
                         "status %s, stderr %r" % (status, err))
        # A progressive JPEG of as many scans as allowed, and one with stray bytes before its end marker
        # (as cameras pad their files), are searched, with nothing of libjpeg's on standard error.
        end = photo.rfind(b"\xff\xd9")
        for name, data in (("JPEG of 100 scans", with_scans(at("progressive.jpg"), 100)),
                           ("JPEG with stray bytes before its end marker", photo[:end] + bytes(16) + photo[end:])):
            path = at("searched.jpg")
            with open(path, "wb") as f:
                f.write(data)
            found, err = faces(args.facefind, path)
            checks.check("%s is searched (%s faces)" % (name, len(found) if found else found),
                         found and only_facefind_lines(err), err)
        # Liars searched side by side hold the budget: each is refused before its decoder allocates.
        budget_mb = 400
        liar = at("liar.heic")
        with open(liar, "wb") as f:
            f.write(regression("heif/ispe_64x64_of_16384x16384.heic"))
        links = []
        for number in range(4):
            links.append(at("link%d.heic" % number))
            os.symlink(liar, links[-1])
        status, err, seconds, peak = run_bad_file(args.facefind, links, budget_mb, "--jobs", "4")
        checks.check("4 links of a HEIC liar, --jobs 4 --max-memory %d: refused in %.1f s, peak %.0f MB"
                     % (budget_mb, seconds, peak),
                     status == 1 and err.count("damaged HEIC") == 4 and peak < budget_mb, err)
    print("%d passed, %d failed" % (checks.count - len(checks.failed), len(checks.failed)))
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
