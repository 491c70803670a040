"""--one-file-system: directories on another file system than the named
directory (mount points, links to directories on one) are neither entered
nor attempted; they count as content of their parent, as with find -xdev.
Under Wine a Linux mount point shows as a reparse point on a volume of its
own serial number, as a Windows mount point would, so both builds show it."""

import os
import subprocess
import unittest

from hostile_support import HostileCase, make, state


def file_system_type(path):
    return subprocess.run(["stat", "-f", "-c", "%T", path], stdout=subprocess.PIPE,
                          check=True).stdout.decode().strip()


class OneFileSystem(HostileCase):
    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("only root can mount")
        if self.tool.windows and file_system_type(self.tmp) == "tmpfs":
            self.skipTest("Wine gives every tmpfs the same volume serial number, so a tmpfs "
                          "mounted in a tree that lies on tmpfs looks like the same volume")
        self.mounted = []
        self.addCleanup(self.unmount)
        self.outside = self.path("X")

    def mount_tmpfs(self, path, entries):
        os.makedirs(path, exist_ok=True)
        if subprocess.run(["mount", "-t", "tmpfs", "vacora-test", path], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode != 0:
            self.skipTest("tmpfs cannot be mounted here")
        self.mounted.append(path)
        make(path, entries)

    def unmount(self):
        while self.mounted:
            subprocess.run(["umount", self.mounted.pop()], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)

    def build(self):
        """The tree: empty directories on its own file system, two mount
        points (one holding an empty branch, one empty) and a link to an
        empty directory on a third file system."""
        self.unmount()
        self.reset_tree()
        make(self.tree, ["a/b/", "deep/e/", "z/", "ln/tox -> ../../X"])
        self.mount_tmpfs(os.path.join(self.tree, "m"), ["sub/x/"])
        self.mount_tmpfs(os.path.join(self.tree, "deep", "o"), [])
        self.mount_tmpfs(self.outside, ["e/"])

    def assertOtherFileSystemsUntouched(self):
        self.assertEqual(state(os.path.join(self.tree, "m")), ["sub/", "sub/x/"])
        self.assertEqual(state(os.path.join(self.tree, "deep", "o")), [])
        self.assertEqual(state(self.outside), ["e/"])
        self.assertCanary()

    def test_other_file_systems_are_neither_entered_nor_removed(self):
        # deep and ln keep what lies on other file systems and stay, like a
        # directory holding an excluded one; the listing counts the mount
        # points and the link, never what lies below them.
        everything = [("z", "OK"), ("deep/e", "OK"), ("a/b", "OK"), ("a", "OK")]
        cases = [
            ([], everything, 9),
            (["-j=1"], everything, 9),
            (["-j=8"], everything, 9),
            (["-r=2"], everything, 9),
            (["-r=1"], [("z", "OK")], 5),
            (["-d"], everything, 10),
        ]
        for options, attempts, listed in cases:
            with self.subTest(options=options):
                self.build()
                r = self.clean("--one-file-system", *options)
                self.assertReport(r, attempts, listed)
                self.assertOtherFileSystemsUntouched()
                self.assertTrue(os.path.isdir(os.path.join(self.tree, "deep")))
                self.assertTrue(os.path.islink(os.path.join(self.tree, "ln", "tox")))

    def test_preview_lists_what_the_run_removes(self):
        for options in ([], ["-r=2"], ["-j=1"]):
            with self.subTest(options=options):
                self.build()
                preview = self.clean("-n", "--one-file-system", *options)
                self.assertOtherFileSystemsUntouched()
                run = self.clean("--one-file-system", *options)
                would = [l[len("Would remove directory: "):] for l in preview.text.splitlines()
                         if l.startswith("Would remove")]
                did = [l[len("Removing directory: "):].rsplit(" ... ", 1)[0]
                       for l in run.text.splitlines() if l.startswith("Removing")]
                self.assertEqual(would, did)
                self.assertEqual(preview.code, 0)

    def test_a_named_mount_point_inside_another_named_directory(self):
        # Named, the mount point is a main directory of its own: cleaned on
        # its own file system, and the outer run keeps it.
        if self.tool.windows:
            self.skipTest("Wine shows a Linux mount point as a reparse point, a directory link, and "
                          "a link named as itself whose target lies inside another named directory "
                          "is that directory's")
        self.build()
        m = self.tool.native(os.path.join(self.tree, "m"))
        for options in (["-n"], []):
            with self.subTest(options=options):
                r = self.tool.run(options + ["--one-file-system", "-j=1", m, self.tool.native(self.tree)])
                text = r.text
                self.assertIn(os.path.join(self.tree, "m", "sub", "x").replace("/", self.tool.sep), text)
                self.assertNotIn('"%s"' % m, text)
                self.assertEqual(r.code, 0)
        self.assertEqual(state(os.path.join(self.tree, "m")), [])

    def test_without_the_option_the_run_goes_below_a_mount_point(self):
        # The mount is real to the tool: without the option it enters it and
        # removes the empty branch on the mounted file system. (One mount
        # only: Wine gives every tmpfs one identity, and enters one of them.)
        make(self.tree, ["a/b/"])
        self.mount_tmpfs(os.path.join(self.tree, "m"), ["sub/x/", "f"])
        self.clean()
        self.assertEqual(state(os.path.join(self.tree, "m")), ["f"])
        self.assertEqual(state(self.tree), ["m/", "m/f"])


if __name__ == "__main__":
    unittest.main()
