#!/usr/bin/env python3
"""Makes a demo firmware package as the tool finds it in its download folder.

The package NAME (e.g. "demo-fw-2.1.zip") is a zip archive holding "NAME.gz" (a gzip of demo
firmware bytes) and "NAME.ai", scrambled byte by byte with the one-byte package key: the low
8 bits of the package length times the package factor of a deployment file. The result is
written to OUT/NAME.

  make_demo_package.py demo-fw-2.1.zip --deploy deploy.example.ini --out download
  make_demo_package.py big.zip --deploy deploy.example.ini --out download --package-size 20971519
  make_demo_package.py hollow.zip --deploy deploy.example.ini --out download --empty-archive

--parts-out DIR also writes the plain NAME.gz and NAME.ai there, to compare with what an
unpacker produces. Standard library only; the package factor is never printed.
"""

import argparse
import configparser
import io
import os
import random
import struct
import sys
import zipfile
import zlib

GZIP_FIXED_OVERHEAD = 18  # 10-byte header, 8-byte trailer
STORED_BLOCK_MAX = 65535
STORED_BLOCK_HEADER = 5
EXTRA_FIELD_MIN = 2  # XLEN itself


def fail(message):
    print(f"make_demo_package: {message}", file=sys.stderr)
    sys.exit(2)


def read_package_factor(deploy_path):
    parser = configparser.ConfigParser(interpolation=None)
    try:
        with open(deploy_path, encoding="utf-8") as stream:
            parser.read_file(stream)
    except OSError as error:
        fail(f"cannot read the deployment file {deploy_path}: {error.strerror}")
    except configparser.Error:
        fail(f"the deployment file {deploy_path} is not a valid settings file")
    text = parser.get("Protection", "package_factor", fallback="").strip()
    if not text.isdigit():
        fail(f"{deploy_path}: [Protection] package_factor is missing or not a decimal integer")
    return int(text)


def package_key(length, factor):
    return (length * factor) & 0xFF


def scramble(data, key):
    table = bytes(value ^ key for value in range(256))
    return data.translate(table)


def stored_deflate_size(length):
    blocks = max(1, -(-length // STORED_BLOCK_MAX))
    return length + STORED_BLOCK_HEADER * blocks


def gzip_stored(payload, extra_length):
    """A gzip member of stored deflate blocks, so its size follows from the payload's.

    extra_length > 0 adds an FEXTRA field of that many bytes (including its 2-byte length),
    which readers skip; it lets the size be hit exactly.
    """
    flags = 0x04 if extra_length else 0
    out = bytearray(b"\x1f\x8b\x08" + bytes([flags]) + b"\x00\x00\x00\x00" + b"\x00\xff")
    if extra_length:
        padding = extra_length - EXTRA_FIELD_MIN
        out += struct.pack("<H", padding) + b"\x00" * padding
    offset = 0
    while True:
        block = payload[offset : offset + STORED_BLOCK_MAX]
        offset += len(block)
        final = offset >= len(payload)
        out += bytes([1 if final else 0]) + struct.pack("<HH", len(block), len(block) ^ 0xFFFF)
        out += block
        if final:
            break
    out += struct.pack("<II", zlib.crc32(payload) & 0xFFFFFFFF, len(payload) & 0xFFFFFFFF)
    return bytes(out)


def gzip_of_size(total, rng):
    """A valid gzip file of exactly `total` bytes holding random firmware bytes."""
    smallest = GZIP_FIXED_OVERHEAD + stored_deflate_size(0)
    if total < smallest:
        fail(f"a .gz part needs at least {smallest} bytes")
    length = max(0, total - GZIP_FIXED_OVERHEAD - STORED_BLOCK_HEADER)
    while True:
        slack = total - GZIP_FIXED_OVERHEAD - stored_deflate_size(length)
        if slack == 0 or (EXTRA_FIELD_MIN <= slack <= STORED_BLOCK_MAX):
            break
        length -= 1
        if length < 0:
            fail(f"cannot make a .gz part of {total} bytes")
    member = gzip_stored(rng.randbytes(length), slack)
    assert len(member) == total
    return member


def build_archive(name, gz_part, ai_part, empty):
    buffer = io.BytesIO()
    # Stored entries: the parts are already compressed or random, and the package size then
    # follows from theirs.
    with zipfile.ZipFile(buffer, "w", compression=zipfile.ZIP_STORED) as archive:
        if empty:
            archive.writestr("notes.txt", "This package holds no firmware.\n")
        else:
            archive.writestr(name + ".gz", gz_part)
            archive.writestr(name + ".ai", ai_part)
    return buffer.getvalue()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("name", help='package file name, e.g. "demo-fw-2.1.zip"')
    parser.add_argument("--deploy", required=True, help="deployment file with the package factor")
    parser.add_argument("--out", required=True, help="folder that receives the package")
    size = parser.add_mutually_exclusive_group()
    size.add_argument("--size", type=int, default=65536, help="bytes of the .gz part")
    size.add_argument("--package-size", type=int, help="bytes of the whole package")
    parser.add_argument("--ai-size", type=int, default=1024, help="bytes of the .ai part")
    parser.add_argument("--empty-archive", action="store_true",
                        help="a valid archive without firmware files")
    parser.add_argument("--seed", type=int, default=1, help="seed of the demo bytes")
    parser.add_argument("--parts-out", help="folder that receives the plain .gz and .ai parts")
    args = parser.parse_args()

    name = args.name
    if not name or name in (".", "..") or "/" in name or "\\" in name or "\0" in name:
        fail("the package name must be a plain file name")
    if args.ai_size < 0:
        fail("--ai-size must not be negative")

    factor = read_package_factor(args.deploy)
    rng = random.Random(args.seed)
    ai_part = rng.randbytes(args.ai_size)

    gz_size = args.size
    if args.package_size is not None and not args.empty_archive:
        # The archive's own bytes do not depend on the part's size; measure them once.
        probe = GZIP_FIXED_OVERHEAD + stored_deflate_size(0)
        overhead = len(build_archive(name, b"\0" * probe, ai_part, False)) - probe
        gz_size = args.package_size - overhead
        if gz_size < probe:
            fail(f"--package-size must be at least {overhead + probe} bytes with these parts")
    gz_part = gzip_of_size(gz_size, rng)

    plain = build_archive(name, gz_part, ai_part, args.empty_archive)
    if args.package_size is not None and not args.empty_archive:
        assert len(plain) == args.package_size
    package = scramble(plain, package_key(len(plain), factor))

    os.makedirs(args.out, exist_ok=True)
    target = os.path.join(args.out, name)
    with open(target, "wb") as stream:
        stream.write(package)
    if args.parts_out:
        os.makedirs(args.parts_out, exist_ok=True)
        with open(os.path.join(args.parts_out, name + ".gz"), "wb") as stream:
            stream.write(gz_part)
        with open(os.path.join(args.parts_out, name + ".ai"), "wb") as stream:
            stream.write(ai_part)
    print(f"{target}: {len(package)} bytes")


if __name__ == "__main__":
    main()
