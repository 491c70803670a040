"""Another process changes the tree in the window between the listing and a
removal: the fault-injection library holds the run at a chosen call while
the test makes the change, so each case is exact. Every run uses one worker
(-j=1), so that the removal held is the one the case names.

A removal acts on exactly the object the listing saw, or on nothing; a
change by others is seen at each directory's turn and reported."""

import os
import shutil
import unittest

from hostile_support import CHANGED, STILL_THERE, make, state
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


class SwappedAtTheListingsOpen(RaceCase):
    """Two names change places exactly while the listing opens one of them,
    and change back right after: the directory read is not the one the
    parent's listing showed, and the run must not take it for that one."""

    def test_directory_swapped_while_the_listing_opens_it(self):
        if self.tool.windows:
            self.skipTest("Wine's server opens directories for lookups of its own, so the swap at "
                          "the first open of the name does not fall on the listing's open")
        for options in (["-j=1"], ["-j=8"]):
            with self.subTest(options=options):
                self.reset_tree()
                shutil.rmtree(self.outside(), ignore_errors=True)
                # "a" holds a file; what opens in its place is empty.
                make(self.tree, ["a/keep.txt", "b/"])
                make(self.outside(), ["o/"])
                env = self.shim_env()
                env["VACORA_SHIM_EXCHANGE_AT"] = "open:a:1"
                env["VACORA_SHIM_EXCHANGE_A"] = os.path.join(self.tree, "a")
                env["VACORA_SHIM_EXCHANGE_B"] = self.outside("o")
                r = self.run_shimmed(options + [self.tool.native(self.tree)], env)
                attempts, _ = self.parse_report(r)
                self.assertEqual(attempts, [("b", "OK", None), ("a", "FAILED", CHANGED)])
                self.assertEqual(r.code, 1)
                self.assertEqual(state(self.outside()), ["o/"])
                self.assertTrue(os.path.isfile(os.path.join(self.tree, "a", "keep.txt")))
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


class MainDirectoryReplaced(RaceCase):
    """With -d the main directory goes through the directory that held it
    when the run began, and only while what stands at its name is what stood
    there then; its path is never resolved again. The swaps come after the
    listing: on POSIX at the first removal in the tree, with one worker and
    with several; under Wine, whose server carries out every removal by its
    Linux path (so a swap at the first removal reaches that removal), at the
    last look at the main directory before its own removal, with one."""

    def pauses(self, build, main_rel):
        if not self.tool.windows:
            return [(("remove", "zz", 1), jobs) for jobs in (1, 4)]
        name = os.path.basename(main_rel)
        twin = self.path("twin")
        build(twin)
        trace = self.path("trace.txt")
        self.run_shimmed(["-d", "-j=1", self.tool.native(os.path.join(twin, main_rel))],
                         self.shim_env(trace=trace))
        with open(trace) as f:
            lines = [(f[0], f[1], " ".join(f[2:-1])) for f in
                     (line.split(" ") for line in f.read().splitlines())]
        shutil.rmtree(twin)
        os.remove(trace)
        removal = [i for i, (_, c, n) in enumerate(lines) if c == "remove" and n == name]
        self.assertTrue(removal, "the rehearsal never removed %s" % name)
        looks = [l for l in lines[:removal[0]] if l[1] == "open" and l[2] == name]
        return [(("open", name, sum(1 for l in looks if l[0] == looks[-1][0])), 1)]

    def run_main(self, main, change, pause, jobs):
        self.reset_pause()
        proc = self.start_shimmed(["-d", "-j=%d" % jobs, self.tool.native(main)], self.shim_env(pause=pause))
        self.wait_paused(proc)
        change()
        r = self.finish(proc)
        lines = r.text.split(self.tool.nl.decode())
        shown = 'Removing directory: "%s" ... ' % self.tool.native(main)
        at = [i for i, line in enumerate(lines) if line.startswith(shown)]
        self.assertEqual(len(at), 1, r.text)
        outcome = lines[at[0]][len(shown):]
        return outcome, (lines[at[0] + 1] if outcome == "FAILED" else None), r

    def test_main_directory_replaced_by_a_link(self):
        moved = self.path("moved-tree")

        def build(root):
            make(os.path.join(root, "tree"), ["zz/"])
            make(os.path.join(root, "outside"), ["empty/"])

        for pause, jobs in self.pauses(build, "tree"):
            with self.subTest(jobs=jobs):
                shutil.rmtree(self.outside(), ignore_errors=True)
                shutil.rmtree(self.tree)
                build(self.tmp)

                def swap():
                    os.rename(self.tree, moved)
                    os.symlink("outside/empty", self.tree)

                outcome, reason, r = self.run_main(self.tree, swap, pause, jobs)
                self.assertEqual((outcome, reason), ("FAILED", CHANGED))
                self.assertEqual(r.code, 1)
                self.assertEqual(os.readlink(self.tree), "outside/empty")
                self.assertEqual(state(self.outside()), ["empty/"])
                self.assertTrue(os.path.isdir(moved))
                os.remove(self.tree)
                shutil.rmtree(moved)
                os.mkdir(self.tree)
                self.assertCanary()

    def test_parent_of_the_main_directory_replaced_by_a_link(self):
        # Where the parent's path now leads, a link of the main directory's
        # name stands: it is outside the tree and was never listed.
        main_rel = os.path.join("tree", "p", "main")
        other, moved = self.path("other"), os.path.join(self.tree, "p-moved")

        def build(root):
            make(os.path.join(root, main_rel), ["zz/"])
            make(os.path.join(root, "outside"), ["target/"])
            make(os.path.join(root, "other"), ["main -> ../outside/target"])

        for pause, jobs in self.pauses(build, main_rel):
            with self.subTest(jobs=jobs):
                for d in (other, self.outside(), self.tree):
                    shutil.rmtree(d, ignore_errors=True)
                build(self.tmp)

                def swap():
                    os.rename(os.path.join(self.tree, "p"), moved)
                    os.symlink("../other", os.path.join(self.tree, "p"))

                outcome, reason, r = self.run_main(self.path(main_rel), swap, pause, jobs)
                self.assertEqual(os.readlink(os.path.join(other, "main")), "../outside/target")
                self.assertEqual(state(self.outside()), ["target/"])
                # The main directory the listing saw goes where it now is.
                # Wine's server removes it by its old path, which now leads
                # to the link, and refuses: it stays, reported FAILED.
                if outcome == "OK":
                    self.assertEqual(state(moved), [])
                    self.assertEqual(r.code, 0)
                else:
                    self.assertTrue(self.tool.windows, r.text)
                    self.assertIn(reason, (CHANGED, STILL_THERE))
                    self.assertEqual(state(moved), ["main/"])
                self.assertCanary()


if __name__ == "__main__":
    unittest.main()
