"""Hostile command lines: very many arguments, the longest argument the
platform lets through, empty arguments and bytes that are not UTF-8. The
tool never crashes, an option's value is never taken for a directory, and
an argument that names no directory is refused, never ignored.

Limits: Linux refuses a single argument of 131,072 bytes or more
(MAX_ARG_STRLEN, the terminating NUL included); Windows takes a command
line of at most 32,767 characters with its NUL, and Wine, which writes the
program's path in double quotes at its start, does not start a program
whose command line would be longer.
"""

import os
import unittest

from hostile_support import HostileCase, make, state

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

    def assertDirectoryRefused(self, r, named=None):
        """Refused with the directory message; `named` (bytes) is the
        argument it names when several directories were given."""
        if named is None:
            self.assertRefused(r, b"The last parameter should be the name of an existing directory.")
        else:
            self.assertRefused(r, b'Not an existing directory: "' + named + b'"')

    def room_for_one_argument(self, *others):
        """The length of one more argument that brings the Windows command
        line to its limit, given the other arguments."""
        used = len('"%s"' % self.tool.native(self.tool.exe))
        used += sum(1 + len(a) for a in others) + 1
        return WINDOWS_MAX_CMDLINE - used

    def test_ten_thousand_arguments(self):
        # One-character arguments keep the Windows command line in bounds:
        # the tree named again and again as ".", among repeated flags. The
        # tree is cleaned once.
        args = [(".", "-k")[i % 2] for i in range(10000)]
        r = self.tool.run(args, cwd=self.tree)
        self.assertCleaned(r)

    def test_ten_thousand_empty_arguments(self):
        # Each empty argument names no directory: refused, nothing removed.
        r = self.tool.run([""] * 10000 + [self.tool.native(self.tree)])
        self.assertDirectoryRefused(r, b"")
        r = self.tool.run([self.tool.native(self.tree)] + [""] * 10000)
        self.assertDirectoryRefused(r, b"")

    def test_empty_arguments_between_options(self):
        r = self.tool.run(["", "-r=1", "", self.tool.native(self.tree)])
        self.assertDirectoryRefused(r, b"")
        # Options alone around empty arguments: the directory message.
        r = self.tool.run(["", "-r=1", ""])
        self.assertDirectoryRefused(r, b"")

    def test_empty_last_argument_selects_no_directory(self):
        # An empty argument (a script's unset variable) must not stand for
        # the current directory, nor be passed over.
        r = self.tool.run([""], cwd=self.tree)
        self.assertDirectoryRefused(r)
        r = self.tool.run(["-d", ""], cwd=self.tree)
        self.assertDirectoryRefused(r)
        r = self.tool.run([self.tool.native(self.tree), ""], cwd=self.tree)
        self.assertDirectoryRefused(r, b"")

    def test_longest_argument_before_the_directory(self):
        target = self.tool.native(self.tree)
        if self.tool.windows:
            n = self.room_for_one_argument(target)
        else:
            n = LINUX_MAX_ARG
            with self.assertRaises(OSError, msg="the platform took a longer argument"):
                self.tool.run(["a" * (n + 1), target])
        # As an unknown option it is refused, named in full; as a plain
        # argument it names a directory, which does not exist.
        r = self.tool.run(["-" + "q" * (n - 1), target])
        self.assertRefused(r, b"Unknown option: -" + b"q" * (n - 1))
        r = self.tool.run(["q" * n, target])
        self.assertDirectoryRefused(r, b"q" * n)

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
        # Plain arguments name directories, with their bytes as they came.
        r = self.tool.run([target, b"\xff", b"/\x80"])
        self.assertDirectoryRefused(r, b"\xff")


# What "git init" leaves: empty directories a cleanup must never take for
# leftovers.
GIT_REPOSITORY = [".git/HEAD", ".git/config", ".git/description", ".git/hooks/pre-commit.sample",
                  ".git/info/exclude", ".git/objects/info/", ".git/objects/pack/",
                  ".git/refs/heads/", ".git/refs/tags/", ".git/branches/", "src/main.c",
                  "build/", "docs/old/"]


class OptionValues(HostileCase):
    """An argument taken as an option's value is never also the directory:
    with the directory forgotten, the run is refused."""

    def setUp(self):
        super().setUp()
        make(self.tree, GIT_REPOSITORY)
        self.before = state(self.tree)

    def test_value_of_the_last_option_is_no_directory(self):
        # Run from inside the repository, so that each value names an
        # existing directory there (".git", and "7" and "4" made for it).
        make(self.tree, ["7/", "4/"])
        before = state(self.tree)
        for args in (["-x", ".git"], ["--exclude", ".git"], ["-n", "-x", ".git"],
                     ["-r", "7"], ["--recurse", "7"], ["-j", "4"], ["--jobs", "4"],
                     ["-d", "-x", "build", "-r", "7"]):
            with self.subTest(args=args):
                r = self.tool.run(args, cwd=self.tree)
                self.assertTrue(r.stdout.startswith(
                    b"The last parameter should be the name of an existing directory." + self.tool.nl),
                    r.stdout[:300])
                self.assertEqual(r.code, 1)
                self.assertTree(before)

    def test_the_directory_after_the_value(self):
        r = self.tool.run(["-x", ".git", "."], cwd=self.tree)
        self.assertReport(r, [("docs/old", "OK"), ("docs", "OK"), ("build", "OK")], 4)
        self.assertTree([e for e in self.before if not e.startswith(("build", "docs"))])


if __name__ == "__main__":
    unittest.main()
