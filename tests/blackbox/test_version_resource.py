"""The version information inside vacora.exe, read back from the PE file."""

import struct
import unittest
import xml.etree.ElementTree as ET

from harness import tool
from test_screens import home_page_url, maker

RT_VERSION = 16


class PeFile:
    """Just enough of the PE format to find a resource's bytes."""

    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("not a PE file")
        sections, opt_size = struct.unpack_from("<H12xH", data, pe + 6)
        opt = pe + 24
        magic = struct.unpack_from("<H", data, opt)[0]
        dirs = opt + (112 if magic == 0x20B else 96)
        self.rsrc_rva, _ = struct.unpack_from("<II", data, dirs + 2 * 8)
        self.sections = []
        for i in range(sections):
            s = opt + opt_size + 40 * i
            vsize, va, raw_size, raw_ptr = struct.unpack_from("<IIII", data, s + 8)
            self.sections.append((va, max(vsize, raw_size), raw_ptr))

    def offset(self, rva):
        for va, size, raw in self.sections:
            if va <= rva < va + size:
                return raw + rva - va
        raise ValueError("RVA %#x in no section" % rva)

    def resources(self, type_id):
        """(name id, language id, bytes) of every resource of `type_id`."""
        base = self.offset(self.rsrc_rva)

        def entries(off):
            named, ids = struct.unpack_from("<HH", self.data, base + off + 12)
            for i in range(named + ids):
                ident, target = struct.unpack_from("<II", self.data, base + off + 16 + 8 * i)
                yield ident, target

        out = []
        for t, t_off in entries(0):
            if t != type_id:
                continue
            for name, n_off in entries(t_off & 0x7FFFFFFF):
                for lang, l_off in entries(n_off & 0x7FFFFFFF):
                    rva, size = struct.unpack_from("<II", self.data, base + l_off)
                    start = self.offset(rva)
                    out.append((name, lang, self.data[start:start + size]))
        return out


def parse_block(data, off=0):
    """One node of a VS_VERSIONINFO tree: (key, value bytes, value type,
    children)."""
    length, value_len, value_type = struct.unpack_from("<HHH", data, off)
    end = off + length
    pos = off + 6
    key_end = pos
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[pos:key_end].decode("utf-16-le")
    pos = (key_end + 2 + 3) & ~3
    size = value_len * 2 if value_type == 1 else value_len
    value = data[pos:pos + size]
    pos = (pos + size + 3) & ~3
    children = []
    while pos < end:
        child = parse_block(data, pos)
        children.append(child[:4])
        pos = (pos + child[4] + 3) & ~3
    return key, value, value_type, children, length


def text(value):
    return value.decode("utf-16-le").split("\0")[0]


class VersionResource(unittest.TestCase):
    def setUp(self):
        self.tool = tool()
        if not self.tool.windows:
            self.skipTest("the version resource belongs to the Windows executable only")
        with open(self.tool.exe, "rb") as f:
            pe = PeFile(f.read())
        found = pe.resources(RT_VERSION)
        self.assertEqual([(n, l) for n, l, _ in found], [(1, 0x0409)])
        self.root = parse_block(found[0][2])

    def test_fixed_part(self):
        key, value, _, _, _ = self.root
        self.assertEqual(key, "VS_VERSION_INFO")
        sig, _, file_ms, file_ls, prod_ms, prod_ls = struct.unpack_from("<6I", value)
        self.assertEqual(sig, 0xFEEF04BD)
        self.assertEqual((file_ms, file_ls), (0x00010000, 0))
        self.assertEqual((prod_ms, prod_ls), (0x00010000, 0))

    def test_string_table_and_translation(self):
        children = {c[0]: c for c in self.root[3]}
        self.assertEqual(sorted(children), ["StringFileInfo", "VarFileInfo"])
        tables = children["StringFileInfo"][3]
        self.assertEqual([t[0] for t in tables], ["040904E4"])
        strings = {s[0]: text(s[1]) for s in tables[0][3]}
        self.assertEqual(strings, {
            "ProductName": "Vacora",
            "FileDescription": "Vacora - Removes empty subdirectories",
            "InternalName": "Vacora",
            "OriginalFilename": "vacora",
            "FileVersion": "1.0.0.0",
            "ProductVersion": "1.0",
            "CompanyName": maker(),
            "LegalCopyright": "Copyright (C) 2026 " + maker(),
            "LegalTrademarks": maker(),
            "Comments": home_page_url(),
        })
        (var,) = children["VarFileInfo"][3]
        self.assertEqual(var[0], "Translation")
        self.assertEqual(struct.unpack("<HH", var[1]), (0x0409, 0x04E4))


RT_MANIFEST = 24


class Manifest(unittest.TestCase):
    """The application manifest: what Windows reads before the program
    starts."""

    def setUp(self):
        self.tool = tool()
        if not self.tool.windows:
            self.skipTest("the manifest belongs to the Windows executable only")
        with open(self.tool.exe, "rb") as f:
            found = PeFile(f.read()).resources(RT_MANIFEST)
        self.assertEqual([n for n, _, _ in found], [1])
        self.xml = found[0][2]
        self.root = ET.fromstring(self.xml)

    def find(self, path):
        ns = {"v1": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3",
              "c": "urn:schemas-microsoft-com:compatibility.v1",
              "ws": "http://schemas.microsoft.com/SMI/2016/WindowsSettings"}
        return self.root.findall(path, ns)

    def test_settings(self):
        (level,) = self.find("v3:trustInfo/v3:security/v3:requestedPrivileges/v3:requestedExecutionLevel")
        self.assertEqual((level.get("level"), level.get("uiAccess")), ("asInvoker", "false"))
        (aware,) = self.find("v3:application/v3:windowsSettings/ws:longPathAware")
        self.assertEqual(aware.text, "true")
        # Windows 7, 8, 8.1, and 10 with 11.
        self.assertEqual(sorted(e.get("Id") for e in self.find("c:compatibility/c:application/c:supportedOS")), [
            "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
            "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"])
        # The wide API is used throughout: the code page stays the system's.
        self.assertNotIn(b"activeCodePage", self.xml)
        (identity,) = self.find("v1:assemblyIdentity")
        self.assertEqual((identity.get("version"), identity.get("processorArchitecture")), ("1.0.0.0", "amd64"))

    def test_the_program_starts_with_it(self):
        # Windows refuses to start a program whose manifest it cannot use;
        # Wine reads it too, for the program's activation context.
        r = self.tool.run(["-V"])
        self.assertEqual(r.code, 0)
        self.assertTrue(r.text.startswith("Vacora version 1.0 [Win 64-bit]"))
