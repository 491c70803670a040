"""Win32's own path rules, and the engine code both builds share where a name
may lead somewhere else than the listing showed.

Triggers only Wine gives this suite (real Windows gives them differently or
not at all):
- two Linux names that differ in bytes but show alike (bytes that are not
  UTF-8 become U+FFFD), so one Windows name reaches either entry;
- trailing dots and spaces and DOS device names kept in Linux names, which
  the long-path form reaches as they are.
What Wine cannot show: UNC paths and volume GUID paths (no shares, no
volume names), ReFS's 128-bit identities, and 8.3 short names (Wine's
short names are made up and are not asked of a file system); these are
tested through the platform layer's path grammar where they can be.
"""

import os
import re
import subprocess

from hostile_support import CHANGED, HostileCase, make, state


class AliasedNames(HostileCase):
    """A name the listing recorded that, looked up again, reaches another
    entry: a directory link to a directory outside the tree."""

    def build(self):
        tree = os.fsencode(self.tree)
        out = os.fsencode(self.path("outside"))
        os.makedirs(os.path.join(out, b"inner"))
        os.mkdir(os.path.join(tree, b"a\xff"))
        os.symlink(out, os.path.join(tree, b"a\xef\xbf\xbd"))
        os.mkdir(os.path.join(tree, b"e"))

    def test_the_directory_behind_an_aliased_name_is_never_removed(self):
        for options in (["-j=1", "--no-follow"], ["-j=8", "--no-follow"],
                        ["-j=1", "--no-follow", "-x=outside"]):
            with self.subTest(options=options):
                self.reset_tree()
                if os.path.lexists(self.path("outside")):
                    os.rmdir(self.path("outside/inner"))
                    os.rmdir(self.path("outside"))
                self.build()
                r = self.clean(*options)
                self.assertEqual(state(self.path("outside")), ["inner/"])
                tree = os.fsencode(self.tree)
                if self.tool.windows:
                    # Wine shows both names as "a\uFFFD": the name does not
                    # tell which entry it reaches, so nothing is removed.
                    self.assertReport(r, [("e", "OK"), ("a\ufffd", "FAILED", CHANGED)], 2)
                    self.assertTrue(os.path.isdir(os.path.join(tree, b"a\xff")))
                else:
                    self.assertEqual(r.code, 0)
                    self.assertFalse(os.path.exists(os.path.join(tree, b"a\xff")))
                    self.assertCanary()


class LongPathForm(HostileCase):
    """A directory named in the long-path form is the one it spells."""

    def test_names_ending_in_dots_and_spaces_and_device_names_are_taken_as_spelt(self):
        if not self.tool.windows:
            self.skipTest("the long-path form is Windows's")
        # Each named directory has a sibling whose name the Win32 rules
        # would make of it (trailing dots and spaces stripped; "nul." is
        # the device NUL): only the one spelt goes.
        for spelt, sibling in (("a.", "a"), ("t ", "t"), ("nul.", "nul"), ("b. .", "b")):
            with self.subTest(name=spelt):
                self.reset_tree()
                os.makedirs(os.path.join(self.tree, spelt, "in"))
                os.makedirs(os.path.join(self.tree, sibling, "keep"))
                named = "\\\\?\\" + self.tool.native(os.path.join(self.tree, spelt))
                r = self.tool.run(["-d", named])
                # Shown without the prefix, as the path names the same
                # directory in that form too.
                base = self.shown_in_tree(spelt)
                self.assertOutput(r, ['Removing directory: "%s\\in" ... OK' % base,
                                      'Removing directory: "%s" ... OK' % base, ""]
                                  + self.summary(2, 2, 2))
                self.assertTree([sibling + "/", sibling + "/keep/"])


class DriveOfItsOwn(HostileCase):
    """A Wine drive letter for a directory of the test, so that a drive root
    can be named (and, as the current drive, reached through "\\")."""

    LETTER = "y"

    def setUp(self):
        super().setUp()
        if not self.tool.windows:
            self.skipTest("drive letters and device paths are Windows's")
        prefix = os.environ.get("WINEPREFIX")
        if not prefix:
            self.skipTest("WINEPREFIX is not set")
        self.drive = self.path("drive")
        os.mkdir(self.drive)
        self.link = os.path.join(prefix, "dosdevices", self.LETTER + ":")
        if os.path.lexists(self.link):
            self.skipTest("drive %s: is taken in this prefix" % self.LETTER)
        os.symlink(self.drive, self.link)
        self.addCleanup(os.unlink, self.link)

    def test_a_device_path_is_placed_from_its_own_root(self):
        # "\\.\Z:\..." has "\\.\Z:\" for its root: read as "\" (the current
        # drive's root, here the drive named first) it would be taken for a
        # directory inside that one and dropped without a word.
        os.mkdir(os.path.join(self.drive, "e1"))
        os.makedirs(os.path.join(self.tree, "x", "sub"))
        device = "\\\\.\\" + self.tool.native(os.path.join(self.tree, "x"))
        r = self.tool.run(["Y:\\", device], cwd=self.drive)
        self.assertOutput(r, ['Removing directory: "Y:\\e1" ... OK',
                              'Removing directory: "%s\\sub" ... OK' % device, ""]
                          + self.summary(2, 2, 2))
        self.assertTree(["x/"])

    def test_a_drive_root_under_d_is_not_attempted(self):
        # A root has nothing above it to be removed from: no line, as for
        # "/" in the POSIX build, and no error.
        os.mkdir(os.path.join(self.drive, "e1"))
        for options in (["-d", "-n"], ["-d"]):
            with self.subTest(options=options):
                r = self.tool.run(options + ["Y:\\"])
                verb = "Would remove directory" if "-n" in options else "Removing directory"
                outcome = "" if "-n" in options else " ... OK"
                self.assertOutput(r, ['%s: "Y:\\e1"%s' % (verb, outcome), ""]
                                  + self.summary(1, 1, 0 if "-n" in options else 1))
        self.assertEqual(os.listdir(self.drive), [])


class TiedNames(HostileCase):
    """Names the collation ties: "ss", sharp s and capital sharp s; a
    precomposed a-umlaut and "a" with a combining diaeresis; names that
    differ by a soft hyphen. Ties go by the names themselves, so the report
    is one order for every job count and every run."""

    NAMES = ["ss", "\u00df", "\u1e9e", "\u00e4", "a\u0308", "x\u00ady", "xy"]

    def build(self):
        for name in self.NAMES:
            for sub in "abcd":
                os.makedirs(os.path.join(self.tree, name, sub))

    def test_the_report_is_one_order_for_every_job_count(self):
        self.build()
        previews = {j: [self.clean("-n", "-j=%d" % j).text for _ in range(3)] for j in (1, 16)}
        first = previews[1][0]
        for j, texts in previews.items():
            for text in texts:
                self.assertEqual(text, first, "the preview at -j=%d differs" % j)
        runs = []
        for j in (1, 16, 16):
            self.reset_tree()
            self.build()
            runs.append(self.clean("-j=%d" % j).text)
        self.assertEqual(runs[1], runs[0])
        self.assertEqual(runs[2], runs[0])
        # The run attempts what the preview lists, in the same order.
        self.assertEqual(first.replace("Would remove directory", "Removing directory").split("\n")[:35],
                         [line.replace(" ... OK", "") for line in runs[0].split("\n")[:35]])


class UnidentifiedDirectory(HostileCase):
    """A directory that opens and lists but cannot be identified: under Wine
    every level past 4,096 bytes of Linux path (its file information cannot
    be read there)."""

    def test_a_listing_that_cannot_identify_a_directory_fails_aloud(self):
        names = [("l%02d" % i).ljust(200, "x") for i in range(24)]
        fd = os.open(self.tree, os.O_RDONLY | os.O_DIRECTORY)
        for name in names:
            os.mkdir(name, dir_fd=fd)
            nfd = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = nfd
        os.close(fd)
        r = self.clean(timeout=120)
        if not self.tool.windows:
            # Nothing stops the POSIX build: the chain goes whole.
            self.assertEqual(r.code, 0)
            self.assertEqual(os.listdir(self.tree), [])
            return
        # The first level past the limit is reported (on standard error,
        # which the harness does not keep under Wine), the run fails, and the
        # chain above it stays, as it holds what could not be read.
        self.assertEqual(r.code, 1)
        self.assertIn("Errors: 1", r.text)
        self.assertEqual(len(state(self.tree)), 24)
        self.assertCanary()


class KeepSpecialDirectories(HostileCase):
    """-k keeps a directory with the read-only, hidden or system attribute:
    never attempted, content of its parent, in the run and the preview.
    Under Wine a name that begins with a dot is hidden and a directory
    without write bits is read-only; the POSIX build has no such attributes,
    and -k changes nothing there."""

    TREE = ["p/.hid/", "q/ro/inner/", "plain/", "r/s/"]

    def attempts(self, r):
        base = self.tool.native(self.tree) + self.tool.sep
        out = []
        for line in r.text.split(self.tool.nl.decode()):
            m = re.match(r'^(?:Would remove|Removing) directory: "(.*)"( \.\.\. (OK|FAILED))?$', line)
            if m:
                out.append((m.group(1)[len(base):].replace(self.tool.sep, "/"), m.group(3)))
        return out

    def test_special_directories_and_what_holds_them_stay(self):
        ro = os.path.join(self.tree, "q", "ro")
        self.addCleanup(lambda: os.path.isdir(ro) and os.chmod(ro, 0o755))
        for options in (["-k", "-n"], ["-k"]):
            with self.subTest(options=options):
                self.reset_tree()
                make(self.tree, self.TREE)
                os.chmod(ro, 0o555)
                r = self.clean(*options)
                if self.tool.windows:
                    # Below a kept directory its own subdirectories are
                    # judged as always.
                    expected = ["r/s", "r", "q/ro/inner", "plain"]
                else:
                    expected = ["r/s", "r", "q/ro/inner", "q/ro", "q", "plain", "p/.hid", "p"]
                preview = "-n" in options
                self.assertEqual(self.attempts(r), [(rel, None if preview else "OK") for rel in expected])
                self.assertIn("All directories: 8", r.text)
                self.assertEqual(r.code, 0)
                if preview:
                    self.assertTree(self.TREE + ["p/", "q/", "q/ro/", "r/"])
                elif self.tool.windows:
                    self.assertTree(["p/", "p/.hid/", "q/", "q/ro/"])
                else:
                    self.assertTree([])


class ShortName(HostileCase):
    """The main directory named by its 8.3 short name: the masks judge it by
    its own long name. Wine makes up short names for long Linux names (a
    real file system may have none, or other ones), and `dir /x` shows them."""

    def short_name(self, long_name):
        r = self.tool.run(["/c", "dir", "/x", self.tool.native(self.tree)], exe="cmd")
        for line in r.stdout.decode("utf-8", "replace").splitlines():
            m = re.search(r"<DIR>\s+(\S+)\s+%s$" % re.escape(long_name), line)
            if m:
                return m.group(1)
        self.skipTest("Wine shows no short name for %s" % long_name)

    def test_an_excluded_main_directory_named_by_its_short_name_stays(self):
        if not self.tool.windows:
            self.skipTest("short names are Windows's")
        make(self.tree, ["longdirectoryname/e/"])
        short = self.short_name("longdirectoryname")
        self.assertNotEqual(short.lower(), "longdirectoryname")
        named = self.tool.native(os.path.join(self.tree, short))
        for options in (["-n"], []):
            with self.subTest(options=options):
                r = self.tool.run(options + ["-d", "-x=longdirectoryname", named])
                self.assertNotIn('"%s"' % named, r.text)
                self.assertIn("All directories: 1", r.text)
                self.assertEqual(r.code, 0)
        self.assertTree(["longdirectoryname/"])


class TwoMountRoots(HostileCase):
    """Two file systems named on one command line: under Wine every tmpfs
    root shows the same identity (volume 0, index 2), and only the final
    path tells them apart. (ReFS's 128-bit identities cannot be shown.)"""

    def test_each_named_mount_root_is_a_tree_of_its_own(self):
        if os.geteuid() != 0:
            self.skipTest("only root can mount")
        roots = [self.path("m1"), self.path("m2")]
        for root in roots:
            os.mkdir(root)
            if subprocess.run(["mount", "-t", "tmpfs", "vacora-test", root], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode != 0:
                self.skipTest("tmpfs cannot be mounted here")
            self.addCleanup(subprocess.run, ["umount", root], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
            os.mkdir(os.path.join(root, "e"))
        r = self.tool.run([self.tool.native(root) for root in roots])
        sep = self.tool.sep
        self.assertOutput(r, ['Removing directory: "%s%se" ... OK' % (self.tool.native(root), sep)
                              for root in roots] + [""] + self.summary(2, 2, 2))
        for root in roots:
            self.assertEqual(os.listdir(root), [])
