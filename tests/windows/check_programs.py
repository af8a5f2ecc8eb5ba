#!/usr/bin/env python3
"""Checks what Windows sees of the built programs, read from their files (no Windows needed):
the subsystem (a dialog program has no console, a command-line program has one), the application
icon, the version resource carrying the project's version, and the application manifest.

    check_programs.py VERSION dialog:PATH console:PATH ...

Prints one line per program and what is wrong with it; exits 1 when anything is.
"""
import re
import struct
import sys

SUBSYSTEM_WINDOWS_GUI = 2
SUBSYSTEM_WINDOWS_CUI = 3
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24

SUPPORTED_OS = {
    "Windows 7": "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
    "Windows 8": "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
    "Windows 8.1": "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
    "Windows 10": "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
}


class PeFile:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("not a program (no MZ header)")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE header")
        sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        if magic != 0x20B:
            raise ValueError("not a 64-bit program")
        self.subsystem = struct.unpack_from("<H", data, optional + 68)[0]
        directories = optional + 112
        self.resource_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            entry = table + 40 * i
            virtual_size, rva, raw_size, raw_offset = struct.unpack_from("<IIII", data, entry + 8)
            self.sections.append((rva, max(virtual_size, raw_size), raw_offset))

    def offset(self, rva):
        for start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError("address 0x%x lies in no section" % rva)

    def resources(self):
        """{(type, name): [data bytes of each language]} with numeric or text types and names."""
        found = {}
        if self.resource_rva == 0:
            return found
        base = self.offset(self.resource_rva)

        def entries(directory):
            named, numbered = struct.unpack_from("<HH", self.data, base + directory + 12)
            for i in range(named + numbered):
                name, target = struct.unpack_from("<II", self.data, base + directory + 16 + 8 * i)
                if name & 0x80000000:
                    at = base + (name & 0x7FFFFFFF)
                    length = struct.unpack_from("<H", self.data, at)[0]
                    name = self.data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
                yield name, target

        for kind, kind_target in entries(0):
            for name, name_target in entries(kind_target & 0x7FFFFFFF):
                for _, leaf in entries(name_target & 0x7FFFFFFF):
                    rva, size = struct.unpack_from("<II", self.data, base + leaf)
                    at = self.offset(rva)
                    found.setdefault((kind, name), []).append(self.data[at:at + size])
        return found


def version_strings(block):
    """The fixed file version and every string value of a VS_VERSIONINFO resource."""
    strings = {}
    fixed = None

    def walk(at, end, depth):
        nonlocal fixed
        while at + 6 <= end:
            length, value_length, is_text = struct.unpack_from("<HHH", block, at)
            if length == 0:
                break
            key_end = at + 6
            while block[key_end:key_end + 2] != b"\0\0":
                key_end += 2
            key = block[at + 6:key_end].decode("utf-16-le")
            value_at = (key_end + 2 + 3) & ~3
            if depth == 0 and value_length:
                signature, _, ms, ls = struct.unpack_from("<IIII", block, value_at)
                if signature == 0xFEEF04BD:
                    fixed = "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
            if depth == 3 and is_text:
                text = block[value_at:value_at + 2 * value_length].decode("utf-16-le")
                strings.setdefault(key, []).append(text.rstrip("\0"))
            children = (value_at + (2 * value_length if is_text else value_length) + 3) & ~3
            if depth < 3:
                walk(children, at + length, depth + 1)
            at = (at + length + 3) & ~3

    walk(0, len(block), 0)
    return fixed, strings


def check(kind, path, version):
    problems = []
    pe = PeFile(open(path, "rb").read())
    wanted = SUBSYSTEM_WINDOWS_GUI if kind == "dialog" else SUBSYSTEM_WINDOWS_CUI
    if pe.subsystem != wanted:
        problems.append("subsystem %d, not %d (%s)" % (pe.subsystem, wanted,
                        "windows" if kind == "dialog" else "console"))
    resources = pe.resources()
    if (RT_GROUP_ICON, 128) not in resources:
        problems.append("no icon 128")
    elif not any(kind_name[0] == RT_ICON for kind_name in resources):
        problems.append("icon 128 has no images")
    if (RT_VERSION, 1) not in resources:
        problems.append("no version resource")
    else:
        fixed, strings = version_strings(resources[(RT_VERSION, 1)][0])
        if fixed != version + ".0":
            problems.append("file version %s, not %s.0" % (fixed, version))
        for key in ("FileVersion", "ProductVersion"):
            if not strings.get(key) or set(strings[key]) != {version}:
                problems.append("%s %s, not %s" % (key, strings.get(key), version))
        if len(strings.get("FileDescription", [])) != 2:
            problems.append("no English and Chinese description")
    if (RT_MANIFEST, 1) not in resources:
        problems.append("no manifest")
    else:
        manifest = resources[(RT_MANIFEST, 1)][0].decode("utf-8")
        if not re.search(r'requestedExecutionLevel level="asInvoker"', manifest):
            problems.append("manifest asks for more than the user's rights")
        systems = (["Windows 7", "Windows 8", "Windows 8.1", "Windows 10"] if kind == "console"
                   else ["Windows 10"])
        for system in systems:
            if SUPPORTED_OS[system] not in manifest:
                problems.append("manifest does not name %s" % system)
        if kind == "dialog":
            if not re.search(r"<dpiAwareness[^>]*>\s*PerMonitorV2", manifest):
                problems.append("manifest lacks per-monitor (v2) DPI awareness")
            if 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' not in manifest:
                problems.append("manifest lacks common controls 6")
    return problems


def main(arguments):
    if len(arguments) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    version = arguments[0]
    failed = False
    for argument in arguments[1:]:
        kind, _, path = argument.partition(":")
        try:
            problems = check(kind, path, version)
        except (OSError, ValueError, struct.error) as error:
            problems = [str(error)]
        failed |= bool(problems)
        print("%s: %s" % (path, "; ".join(problems) if problems else
                          "%s subsystem, icon, version %s, manifest" %
                          ("windows" if kind == "dialog" else "console", version)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
