"""Another process changes the tree in the window between the listing and a
removal: the fault-injection library holds the run at a chosen call while
the test makes the change, so each case is exact. Every run uses one worker
(-j=1), so that the removal held is the one the case names.

A removal acts on exactly the object the listing saw, or on nothing; a
change by others is seen at each directory's turn and reported."""

import os
import shutil
import unittest

from hostile_support import CHANGED, make, state
from shim_support import ShimCase


class RaceCase(ShimCase):
    def outside(self, rel=""):
        return self.path(os.path.join("outside", rel)) if rel else self.path("outside")

    def run_with_change(self, pause, change, options=("-j=1",)):
        """Runs the tool held at `pause`, calls `change` there, and returns
        the parsed report and the Result."""
        self.reset_pause()
        proc = self.start_shimmed(list(options) + [self.tool.native(self.tree)],
                                  self.shim_env(pause=pause))
        self.wait_paused(proc)
        change()
        r = self.finish(proc)
        attempts, summary = self.parse_report(r)
        self.assertSummaryFits(attempts, summary)
        self.assertEqual(r.code, 1 if any(a[1] != "OK" for a in attempts) else 0)
        return attempts, summary


class DirectoryReplaced(RaceCase):
    VICTIMS = ["y1", "y2", "y3"]

    def test_listed_directory_replaced_by_a_link_to_outside(self):
        # "x" is listed with three empty subdirectories; then it moves away
        # and a link to a directory holding three empty directories of the
        # same names takes its place. Those must survive: each listed
        # subdirectory is either found changed (FAILED) or removed where it
        # now is, in the moved "x".
        moved = self.path("moved-x")
        pauses = [
            # Before the first removal: the whole removal phase comes after.
            ("remove", "zz", 1),
            # At the removal call of the first subdirectory, after every
            # check the tool makes.
            ("remove", "y3", 1),
        ]
        for pause in pauses:
            with self.subTest(pause=pause):
                if self.tool.windows and pause[1] == "y3":
                    self.skipTest("Wine's server removes a directory by its whole Linux "
                                  "path when the last handle on it closes, so a link put "
                                  "in place at that moment is followed")
                self.reset_tree()
                for p in (moved, self.outside()):
                    shutil.rmtree(p, ignore_errors=True)
                make(self.tree, ["x/keep.txt"] + ["x/%s/" % v for v in self.VICTIMS] + ["zz/"])
                make(self.outside(), [v + "/" for v in self.VICTIMS])

                def swap():
                    os.rename(os.path.join(self.tree, "x"), moved)
                    os.symlink("../outside", os.path.join(self.tree, "x"))

                attempts, _ = self.run_with_change(pause, swap)
                self.assertEqual(state(self.outside()), [v + "/" for v in self.VICTIMS])
                self.assertEqual(attempts[0], ("zz", "OK", None))
                shown = {a[0]: a for a in attempts[1:]}
                for v in self.VICTIMS:
                    a = shown.pop("x/" + v, None)
                    self.assertIsNotNone(a, "x/%s was not attempted" % v)
                    if a[1] == "OK":
                        self.assertFalse(os.path.exists(os.path.join(moved, v)),
                                         "%s reported OK, but the listed directory is still "
                                         "there, moved with its parent" % a[0])
                    else:
                        self.assertEqual(a[2], CHANGED)
                        self.assertTrue(os.path.isdir(os.path.join(moved, v)), a)
                # "x" holds a file as listed; if it is attempted at all, it
                # is found changed.
                self.assertIn(shown, ({}, {"x": ("x", "FAILED", CHANGED)}))
                self.assertTrue(os.path.isfile(os.path.join(moved, "keep.txt")))
                self.assertCanary()

    def test_empty_directory_replaced_before_its_removal(self):
        # What stands at the name when its turn comes is not the directory
        # the listing saw: a link to an empty directory outside, or another
        # empty directory. Nothing is removed. With -r=1 the listing never
        # opens w and knows it from its parent's listing alone, which is
        # then read again.
        replacements = {
            "a link to outside": lambda w: os.symlink("../outside/w", w),
            "another directory": lambda w: os.mkdir(w),
        }
        for (what, replace), options in [(r, o) for r in replacements.items()
                                         for o in (("-j=1",), ("-j=1", "-r=1"))]:
            with self.subTest(replacement=what, options=options):
                self.reset_tree()
                shutil.rmtree(self.outside(), ignore_errors=True)
                make(self.tree, ["w/", "zz/"])
                make(self.outside(), ["w/"])
                w = os.path.join(self.tree, "w")

                def swap():
                    os.rename(w, self.outside("moved-w"))
                    replace(w)

                attempts, _ = self.run_with_change(("remove", "zz", 1), swap, options)
                self.assertEqual(attempts, [("zz", "OK", None), ("w", "FAILED", CHANGED)])
                self.assertEqual(state(self.outside()), ["moved-w/", "w/"])
                self.assertTrue(os.path.isdir(w))
                self.assertCanary()


class LinkReplacedByFile(RaceCase):
    """The OS unlinks a file as readily as a link: a listed link that has
    become a file by its turn must not be unlinked."""

    def build(self, root):
        make(os.path.join(root, "outside"), ["target/"])
        make(os.path.join(root, "tree"), ["l -> ../outside/target", "zz/"])

    def to_file(self):
        link = os.path.join(self.tree, "l")
        os.remove(link)
        with open(link, "w") as f:
            f.write("precious")

    def check(self, attempts):
        with open(os.path.join(self.tree, "l")) as f:
            self.assertEqual(f.read(), "precious")
        self.assertEqual(state(self.outside()), ["target/"])
        self.assertEqual(attempts[0], ("zz", "OK", None))
        self.assertCanary()

    def test_link_replaced_by_a_file_before_its_turn(self):
        self.build(self.tmp)
        attempts, _ = self.run_with_change(("remove", "zz", 1), self.to_file)
        self.check(attempts)
        # The file is content of the tree now: the link is not attempted,
        # or attempted and found changed.
        self.assertIn(attempts[1:], ([], [("l", "FAILED", CHANGED)]))

    def test_link_replaced_by_a_file_at_the_last_look_before_its_unlink(self):
        if self.tool.windows:
            self.skipTest("Wine cannot remove a Linux symbolic link through a handle "
                          "(\"Request not supported\"), and its server would unlink by the "
                          "whole Linux path when the last handle closes, after every look "
                          "the program can take")
        # The tool's last look at "l" before it unlinks it is its identity
        # check; the change comes right before that look.
        looks = self.rehearse(self.build, ["-j=1"], "stat", "l")
        self.assertGreater(looks, 0, "the link is unlinked without a look at it")
        self.build(self.tmp)
        attempts, _ = self.run_with_change(("stat", "l", looks), self.to_file)
        self.check(attempts)
        self.assertEqual(attempts[1:], [("l", "FAILED", CHANGED)])


class ChangesByOthers(RaceCase):
    def test_changes_before_a_directory_turn_are_seen_and_reported(self):
        make(self.tree, ["p/f.txt", "q/r/", "q/f.txt", "s/t/", "zz/", "0links/t -> ../../outside/t"])
        make(self.outside(), ["t/"])

        def meddle():
            os.remove(os.path.join(self.tree, "p", "f.txt"))  # p is emptied
            shutil.rmtree(os.path.join(self.tree, "q"))  # q goes with r
            for t in (os.path.join(self.tree, "s", "t"), self.outside("t")):
                with open(os.path.join(t, "new.txt"), "w") as f:
                    f.write("arrived")  # t and the link's target gain a file

        attempts, summary = self.run_with_change(("remove", "zz", 1), meddle)
        # Each directory is judged at its turn: the emptied "p" is
        # attempted and goes; "q" and "r", gone already, are attempted and
        # reported OK. "t" was listed empty, so its removal call is the
        # test: the OS refuses it, and the disk then shows it holds a file,
        # so it is kept as a run that listed it now would keep it; "s"
        # holds it. The link's target was empty when listed; the OS would
        # unlink the link whatever the target holds, and the look at its
        # turn keeps it.
        self.assertEqual(attempts, [("zz", "OK", None), ("q/r", "OK", None), ("q", "OK", None),
                                    ("p", "OK", None)])
        self.assertEqual(summary["All directories"], 8)
        self.assertTree(["0links/", "0links/t -> ../../outside/t", "s/", "s/t/", "s/t/new.txt"])
        self.assertEqual(state(self.outside()), ["t/", "t/new.txt"])


if __name__ == "__main__":
    unittest.main()
