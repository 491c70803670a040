"""Exact names and deep paths: every name reaches the OS and the report as
it is on disk, and trees far past the classic path limits are cleaned
completely.

What Wine 8 shows of Linux names (checked with FindFirstFileW,
GetFileAttributesW and RemoveDirectoryW through the long-path form):
- reserved device names (con, nul, aux, com1, CON.txt) and names ending in
  a dot or a space are listed and can be queried and removed;
- names that differ only in case are both listed, and each call reaches the
  one named exactly;
- a name holding a newline is listed, but every other call refuses it
  (ERROR_INVALID_NAME);
- bytes that are not UTF-8 are shown as U+FFFD, so such names can alias one
  another; a Windows program cannot create a name with an unpaired surrogate
  (CreateDirectoryW fails), so neither can be shown under Wine;
- paths are handed to Linux whole, so nothing past 4096 bytes is reachable.
"""

import os
import re
import subprocess
import unittest

from hostile_support import HostileCase, escaped, make

UNREAD_NOTE = "Not all of its content could be read: the outcome depends on what the OS finds."


def chain(root, names, leaf_file=None):
    """Creates the nested directories `names` below `root` step by step, so
    that no call needs the full path; optionally a file at the bottom."""
    fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    try:
        for name in names:
            os.mkdir(name, dir_fd=fd)
            nfd = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = nfd
        if leaf_file:
            os.close(os.open(leaf_file, os.O_CREAT | os.O_WRONLY, dir_fd=fd))
    finally:
        os.close(fd)


class DeepTree(HostileCase):
    def test_tree_600_levels_deep_is_cleaned_completely(self):
        # 600 levels of 20-character names make paths of about 12,600
        # characters: three times PATH_MAX on Linux, far past 260 on Windows.
        if self.tool.windows:
            # Wine hands every path to Linux whole, and Linux refuses paths
            # past 4096 bytes: 190 levels is as deep as Wine can show.
            levels = 190
        else:
            levels = 600
        kept = [("k%03d" % i).ljust(20, "x") for i in range(levels)]
        gone = [("r%03d" % i).ljust(20, "x") for i in range(levels)]
        chain(self.tree, kept, leaf_file="leaf.txt")
        chain(self.tree, gone)
        r = self.clean("-r=1000", timeout=600)
        # The empty chain goes deepest first; the chain holding the file
        # stays whole.
        attempts = [("/".join(gone[:n]), "OK") for n in range(levels, 0, -1)]
        self.assertReport(r, attempts, 2 * levels)
        self.assertTree(["/".join(kept[:n]) + "/" for n in range(1, levels + 1)]
                        + ["/".join(kept) + "/leaf.txt"])


def remove_chain(root):
    """Removes whatever single chain of directories is left below `root`,
    however deep, walking by descriptor (shutil.rmtree recurses)."""
    fds = [os.open(root, os.O_RDONLY | os.O_DIRECTORY)]
    names = []
    try:
        while True:
            subs = os.listdir(fds[-1])
            if not subs:
                break
            names.append(subs[0])
            fds.append(os.open(subs[0], os.O_RDONLY | os.O_DIRECTORY, dir_fd=fds[-1]))
        while names:
            os.close(fds.pop())
            os.rmdir(names.pop(), dir_fd=fds[-1])
    finally:
        for fd in fds:
            os.close(fd)


class VeryDeepTree(HostileCase):
    def test_5000_levels_of_255_byte_names(self):
        # Paths of up to 1.28 MB: a tool that kept every listed path whole
        # would hold gigabytes. The report (some 3 GB of paths) is read and
        # dropped here; only its end is checked.
        if self.tool.windows:
            self.skipTest("Wine hands every path to Linux whole, and Linux refuses paths "
                          "past 4096 bytes (the 600-level test shows what Wine can)")
        levels = 5000
        names = [("%04d" % i).ljust(255, "n") for i in range(levels)]
        chain(self.tree, names)
        self.addCleanup(remove_chain, self.tree)
        proc = subprocess.Popen(self.tool.command(["-r=6000", self.tool.native(self.tree)]),
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                stdin=subprocess.DEVNULL)
        tail, size = b"", 0
        while True:
            chunk = proc.stdout.read(1 << 20)
            if not chunk:
                break
            size += len(chunk)
            tail = (tail + chunk)[-200:]
        proc.stdout.close()
        self.assertEqual(proc.wait(timeout=600), 0)
        self.assertTrue(tail.endswith(b"\nAll directories: 5000\nEmpty directories: 5000\n"
                                      b"Removed directories: 5000\n"), tail)
        # Each level's path is 256 bytes longer than its parent's.
        self.assertGreater(size, 256 * levels * (levels + 1) // 2)
        self.assertEqual(os.listdir(self.tree), [])
        self.assertCanary()


class ExactNames(HostileCase):
    # (name, holds a file, shown by Wine)
    NAMES = [
        ("\u00c4rger", False, True),
        ("\u65e5\u672c\u8a9e", False, True),
        ("grin-\U0001F600", False, True),
        ("e\u0301-combining", False, True),
        ("stra\u00dfe", True, True),
        ("\U00010348-gothic", True, True),
        ("Case", False, True),
        ("case", True, True),
        ("con", False, True),
        ("nul", False, True),
        ("aux", True, True),
        ("com1", False, True),
        ("CON.txt", False, True),
        ("a.", False, True),
        ("b ", False, True),
        ("c. .", True, True),
        ("back\\slash", False, False),
        ("star*", False, False),
        ("what?", False, False),
        ("nl\nname", False, False),
        ("nl\nkeep", True, False),
    ]

    def test_names_reach_the_os_and_the_report_unchanged(self):
        # Unchanged but for the newline, which the report shows as "\n";
        # the backslash stays as it is.
        names = [n for n in self.NAMES if n[2] or not self.tool.windows]
        for name, holds_file, _ in names:
            make(self.tree, [name + ("/f" if holds_file else "/")])
        r = self.clean()
        empty = [n for n, holds, _ in names if not holds]
        self.assertEqual(r.code, 0, r.text)
        lines = r.text.split(self.tool.nl.decode())
        self.assertEqual(sorted(lines[:-5]), sorted(self.attempt(n) for n in empty))
        self.assertEqual(lines[-5:], ["", "All directories: %d" % len(names),
                                      "Empty directories: %d" % len(empty),
                                      "Removed directories: %d" % len(empty), ""])
        self.assertTree([n + "/" for n, holds, _ in names if holds]
                        + [n + "/f" for n, holds, _ in names if holds])

    def test_name_with_a_newline_under_wine(self):
        if not self.tool.windows:
            self.skipTest("the POSIX build handles it with the other names")
        # Wine lists the name but refuses it in every call: the directory
        # cannot be searched, so it shows no entries, and its removal fails.
        make(self.tree, ["nl\nname/f"])
        r = self.clean()
        self.assertReport(r, [("nl\nname", "FAILED", "Invalid name.")], 1)
        self.assertTree(["nl\nname/", "nl\nname/f"])

    def test_bytes_that_are_not_utf8_pass_through_unchanged(self):
        if self.tool.windows:
            self.skipTest("Wine shows bytes that are not UTF-8 as U+FFFD and cannot hold "
                          "names with unpaired surrogates; Windows names are UTF-16")
        base = os.fsencode(self.tree)
        empty = [b"bad\xff", b"\xc3\x28", b"lone\xed\xa0\x80", b"\x80\x80", b"mixed-\xc3\xa4\xfe"]
        kept = [b"keep\xfe"]
        for name in empty + kept:
            os.mkdir(os.path.join(base, name))
        open(os.path.join(base, b"keep\xfe", b"f\xff"), "wb").close()
        r = self.clean()
        self.assertEqual(r.code, 0)
        out = r.stdout.split(b"\n")
        # Exact, but for bytes 0x80 to 0x9F outside UTF-8 ("\x80\x80"),
        # which an 8-bit terminal takes for controls.
        expected = [b'Removing directory: "' + escaped(os.path.join(base, n)) + b'" ... OK'
                    for n in empty]
        self.assertEqual(sorted(out[:len(empty)]), sorted(expected))
        self.assertEqual(out[len(empty):], [b"", b"All directories: 6", b"Empty directories: 5",
                                            b"Removed directories: 5", b""])
        self.assertEqual(sorted(os.listdir(base)), kept)
        self.assertEqual(os.listdir(os.path.join(base, b"keep\xfe")), [b"f\xff"])
        self.assertCanary()

    def test_names_cannot_forge_lines_or_drive_the_terminal(self):
        # (name, what the report shows of it, removed under Wine). Wine lists
        # names holding C0 controls or a quote but refuses every call on
        # them ("Invalid name."); DEL and C1 controls are valid in Windows
        # names.
        names = [
            ('x" ... OK\nRemoving directory: "fake', 'x" ... OK\\nRemoving directory: "fake', False),
            ("p\nPermission denied", "p\\nPermission denied", False),
            ("\x1b[2K\rrewritten", "\\x1B[2K\\rrewritten", False),
            ("tab\tbell\x07", "tab\\tbell\\x07", False),
            ("del\x7f", "del\\x7F", True),
            ("csi\u009b31m", "csi\\xC2\\x9B31m", True),
            ("nel\u0085", "nel\\xC2\\x85", True),
            ("nbsp\u00a0ok", "nbsp\u00a0ok", True),
        ]
        for name, _, _ in names:
            make(self.tree, [name + "/"])
        for preview in (True, False):
            with self.subTest(preview=preview):
                r = self.clean(*(["-n"] if preview else []))
                out = r.stdout.replace(self.tool.nl, b"\n")
                # No control character but the line breaks.
                self.assertFalse(re.search(rb"[\x00-\x09\x0b-\x1f\x7f]|\xc2[\x80-\x9f]", out), out)
                lines = out.decode().split("\n")
                for name, shown, removed in names:
                    path = self.shown_in_tree("") + self.tool.sep + shown
                    if preview:
                        expected = ['Would remove directory: "%s"' % path]
                        if self.tool.windows and not removed:
                            expected.append(UNREAD_NOTE)
                    elif self.tool.windows and not removed:
                        expected = ['Removing directory: "%s" ... FAILED' % path, "Invalid name."]
                    else:
                        expected = ['Removing directory: "%s" ... OK' % path]
                    at = lines.index(expected[0])
                    self.assertEqual(lines[at:at + len(expected)], expected)
                # One line (two with a reason or a note) per name, then the
                # summary: nothing else.
                refused = sum(1 for n in names if self.tool.windows and not n[2])
                errors_line = 1 if refused and not preview else 0
                self.assertEqual(len(lines), len(names) + refused + 5 + errors_line, lines)
        self.assertTree([n + "/" for n, _, removed in names if self.tool.windows and not removed])

    def test_directory_argument_that_is_not_utf8(self):
        if self.tool.windows:
            self.skipTest("Windows arguments are UTF-16; Wine turns bytes that are not "
                          "UTF-8 into U+FFFD")
        top = os.path.join(os.fsencode(self.tree), b"top\xff\xfe")
        os.makedirs(os.path.join(top, b"sub\xc0"))
        open(os.path.join(top, b"file"), "wb").close()
        r = self.tool.run([top])
        self.assertEqual(r.stdout, b'Removing directory: "' + top + b'/sub\xc0" ... OK\n\n'
                         b"All directories: 1\nEmpty directories: 1\nRemoved directories: 1\n")
        self.assertEqual(r.code, 0)
        self.assertEqual(os.listdir(top), [b"file"])
        self.assertCanary()


if __name__ == "__main__":
    unittest.main()
