"""Failures stay local and are reported truthfully: directories the OS will
not let go, directories that cannot be read, and standard output that
cannot be written. Refusals are shown by running the tool as an
unprivileged user (see privileges.py), since root passes every check."""

import os
import signal
import subprocess
import unittest

from hostile_support import HostileCase, make, state
import privileges


class Refusals(HostileCase):
    def setUp(self):
        super().setUp()
        self.need_refusals()

    def test_unreadable_directory_holding_files(self):
        make(self.tree, ["locked/f", "locked/sub/g", "e/"])
        os.chmod(os.path.join(self.tree, "locked"), 0)
        r = self.clean(unprivileged=True)
        # It cannot be searched, so it shows no entries and is attempted;
        # the OS refuses, and the refusal is reported.
        self.assertReport(r, [("locked", "FAILED"), ("e", "OK")], 2)
        self.assertTree(["locked/ 0o0", "locked/f", "locked/sub/ 0o755", "locked/sub/g"], modes=True)

    def test_empty_directory_with_mode_zero_is_removed(self):
        # Removing a directory asks for rights on its parent, not on itself.
        make(self.tree, ["zero/", "keep/f"])
        os.chmod(os.path.join(self.tree, "zero"), 0)
        r = self.clean(unprivileged=True)
        if self.tool.windows:
            # Wine opens a directory before it removes it, and Linux refuses
            # to open one with mode 0: the refusal is reported.
            self.assertReport(r, [("zero", "FAILED")], 2)
            self.assertTree(["keep/", "keep/f", "zero/"])
            return
        self.assertReport(r, [("zero", "OK")], 2)
        self.assertTree(["keep/", "keep/f"])

    def test_empty_directory_in_read_only_parent(self):
        # The empty directory is read-only itself as well: the Windows build
        # clears that attribute for the attempt and must put it back when
        # the directory stays.
        make(self.tree, ["ro/empty/"])
        os.chmod(os.path.join(self.tree, "ro", "empty"), 0o555)
        os.chmod(os.path.join(self.tree, "ro"), 0o555)
        r = self.clean(unprivileged=True)
        # FAILED, "Errors: 1", exit code 1, and no empty line before the
        # summary because nothing was removed. "ro" holds "empty" and is
        # not attempted.
        self.assertOutput(r, ['Removing directory: "%s" ... FAILED' % self.shown_in_tree("ro/empty"),
                              "All directories: 2", "Empty directories: 1",
                              "Removed directories: 0", "Errors: 1"], code=1)
        if self.tool.windows:
            # Wine clears the read-only attribute of a directory (it adds
            # the write bits) but ignores setting it again, so the restore
            # cannot be shown: the directory is left with mode 0o755.
            self.assertTree(["ro/", "ro/empty/"])
            return
        self.assertTree(["ro/ 0o555", "ro/empty/ 0o555"], modes=True)

    def test_directory_listed_through_a_parent_that_cannot_be_entered(self):
        # "p" may be read but not entered: its listing names "c", but "c"
        # can be neither searched nor queried nor removed. A failed query
        # proves nothing, so the attempt is FAILED, never OK.
        make(self.tree, ["p/c/"])
        os.chmod(os.path.join(self.tree, "p"), 0o600)
        r = self.clean(unprivileged=True)
        if self.tool.windows:
            # Wine cannot list a directory it may not enter: "p" shows no
            # entries and is attempted, and the OS refuses.
            self.assertReport(r, [("p", "FAILED")], 1)
        else:
            self.assertReport(r, [("p/c", "FAILED")], 2)
        self.assertTree(["p/ 0o600", "p/c/ 0o755"], modes=True)


class BrokenOutput(HostileCase):
    """Standard output closed, full, or a pipe nobody reads: the run goes as
    far as it can, never dies of a signal, never hangs, and ends with exit
    code 1, because the report it owed was not delivered."""

    def run_with_stdout(self, how, args):
        cmd = self.tool.command(args)
        if how == "closed":
            return subprocess.run(["sh", "-c", 'exec "$@" >&-', "sh"] + cmd,
                                  stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  timeout=300).returncode
        if how == "full":
            with open("/dev/full", "wb") as full:
                return subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=full,
                                      stderr=subprocess.DEVNULL, timeout=300).returncode
        assert how == "broken pipe"
        rfd, wfd = os.pipe()
        os.close(rfd)
        try:
            return subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=wfd,
                                  stderr=subprocess.DEVNULL, timeout=300).returncode
        finally:
            os.close(wfd)

    def check_code(self, code):
        self.assertGreaterEqual(code, 0, "killed by signal %s" % (signal.Signals(-code).name
                                                                 if code < 0 else ""))
        # Also when the whole report fits the output buffer and its only
        # write is the last one: a report that never arrived is no success.
        self.assertEqual(code, 1)

    def test_small_run(self):
        for how in ("closed", "full", "broken pipe"):
            with self.subTest(stdout=how):
                make(self.tree, ["a/b/", "c/", "keep/f"])
                code = self.run_with_stdout(how, [self.tool.native(self.tree)])
                # The whole run fits the output buffer: it is done before
                # the first write fails.
                self.assertTree(["keep/", "keep/f"])
                self.check_code(code)

    def test_run_whose_report_fills_the_buffer(self):
        # About 250 KB of report: the first write fails long before the
        # end, and the run stops there.
        for how in ("closed", "full", "broken pipe"):
            with self.subTest(stdout=how):
                names = ["d%04d-%s" % (i, "x" * 100) for i in range(1500)]
                make(self.tree, [n + "/" for n in names] + ["k%04d/f" % i for i in range(0, 1500, 100)])
                code = self.run_with_stdout(how, [self.tool.native(self.tree)])
                self.check_code(code)
                left = sorted(n for n in os.listdir(self.tree) if n.startswith("d"))
                # The walk runs from the end of the sorted list: what is left
                # is a beginning of it, and the run got somewhere.
                self.assertEqual(left, names[:len(left)])
                self.assertGreater(len(left), 0)
                self.assertLess(len(left), len(names))
                for i in range(0, 1500, 100):
                    self.assertEqual(os.listdir(os.path.join(self.tree, "k%04d" % i)), ["f"])
                self.assertCanary()
                for n in left:
                    os.rmdir(os.path.join(self.tree, n))


if __name__ == "__main__":
    unittest.main()
