"""Hostile command lines: very many arguments, the longest argument the
platform lets through, empty arguments and bytes that are not UTF-8. The
tool never crashes, and the last argument alone decides the directory.

Limits: Linux refuses a single argument of 131,072 bytes or more
(MAX_ARG_STRLEN, the terminating NUL included); Windows takes a command
line of at most 32,767 characters with its NUL, and Wine, which writes the
program's path in double quotes at its start, does not start a program
whose command line would be longer.
"""

import os
import unittest

from hostile_support import HostileCase, make

LINUX_MAX_ARG = 131072 - 1
WINDOWS_MAX_CMDLINE = 32767 - 1


class CommandLines(HostileCase):
    def setUp(self):
        super().setUp()
        make(self.tree, ["a/b/", "keep/f"])

    def assertCleaned(self, r):
        self.assertReport(r, [("a/b", "OK"), ("a", "OK")], 3)
        self.assertTree(["keep/", "keep/f"])

    def assertRefused(self, r, message):
        self.assertTrue(r.stdout.startswith(message + self.tool.nl), r.stdout[:300])
        self.assertEqual(r.code, 1)
        self.assertTree(["a/", "a/b/", "keep/", "keep/f"])

    def assertDirectoryRefused(self, r):
        self.assertRefused(r, b"The last parameter should be the name of an existing directory.")

    def room_for_one_argument(self, *others):
        """The length of one more argument that brings the Windows command
        line to its limit, given the other arguments."""
        used = len('"%s"' % self.tool.native(self.tool.exe))
        used += sum(1 + len(a) for a in others) + 1
        return WINDOWS_MAX_CMDLINE - used

    def test_ten_thousand_arguments(self):
        # One-character arguments keep the Windows command line in bounds: a
        # plain word, a bare option prefix and "=" (none of them is an
        # option of the tool, so all are ignored).
        args = [("x", "-", "=")[i % 3] for i in range(9999)]
        r = self.tool.run(args + [self.tool.native(self.tree)])
        self.assertCleaned(r)

    def test_ten_thousand_empty_arguments(self):
        r = self.tool.run([""] * 10000 + [self.tool.native(self.tree)])
        self.assertCleaned(r)

    def test_empty_arguments_between_options(self):
        r = self.tool.run(["", "-r=1", "", self.tool.native(self.tree)])
        # Depth 1: only "a" and "keep" are listed; "a" holds "b".
        self.assertReport(r, [], 2)
        self.assertTree(["a/", "a/b/", "keep/", "keep/f"])

    def test_empty_last_argument_selects_no_directory(self):
        # An empty last argument (a script's unset variable) must not stand
        # for the current directory.
        r = self.tool.run([""], cwd=self.tree)
        self.assertDirectoryRefused(r)
        r = self.tool.run([self.tool.native(self.tree), ""], cwd=self.tree)
        self.assertDirectoryRefused(r)

    def test_longest_argument_before_the_directory(self):
        target = self.tool.native(self.tree)
        if self.tool.windows:
            n = self.room_for_one_argument(target)
        else:
            n = LINUX_MAX_ARG
            with self.assertRaises(OSError, msg="the platform took a longer argument"):
                self.tool.run(["a" * (n + 1), target])
        # As an unknown option it is refused, named in full; as a plain
        # argument it is ignored.
        r = self.tool.run(["-" + "q" * (n - 1), target])
        self.assertRefused(r, b"Unknown option: -" + b"q" * (n - 1))
        r = self.tool.run(["q" * n, target])
        self.assertCleaned(r)

    def test_longest_argument_as_the_directory(self):
        # The tree's path padded with "." components to the limit; the
        # expansion of the last argument resolves them.
        base = self.tool.native(self.tree)
        sep = self.tool.sep
        if self.tool.windows:
            n = self.room_for_one_argument()
        else:
            n = LINUX_MAX_ARG
        pad = n - len(base)
        arg = base + (sep + ".") * (pad // 2) + sep * (pad % 2)
        self.assertEqual(len(arg), n)
        # As long, and naming nothing: refused, no crash.
        r = self.tool.run([arg.replace(base, base[:-len("tree")] + "nope", 1)])
        self.assertDirectoryRefused(r)
        r = self.tool.run([arg])
        self.assertCleaned(r)

    def test_arguments_that_are_not_utf8(self):
        if self.tool.windows:
            self.skipTest("Windows arguments are UTF-16; there are no such bytes to pass")
        target = os.fsencode(self.tree)
        r = self.tool.run([target + b"/nowhere\xff"])
        self.assertDirectoryRefused(r)
        r = self.tool.run([b"-r=\xff\xfe", target])
        self.assertTrue(r.stdout.startswith(
            b"Invalid recurse depth value: \xff\xfe. Should be a non-negative integer.\n"),
            r.stdout[:200])
        self.assertEqual(r.code, 1)
        # Unknown options are named with their bytes as they came.
        r = self.tool.run([b"-\xfe", target])
        self.assertRefused(r, b"Unknown option: -\xfe")
        r = self.tool.run([b"--\xc3=\xff", target])
        self.assertRefused(r, b"Unknown option: --\xc3=\xff")
        r = self.tool.run([b"\xff", b"/\x80", target])
        self.assertCleaned(r)


if __name__ == "__main__":
    unittest.main()
