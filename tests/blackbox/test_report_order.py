"""The number of worker threads changes nothing a user can see: with -j=1,
-j=2, -j=8 and -j=16 a run on the same tree writes the same bytes, ends
with the same exit code and leaves the same tree behind. The trees are the
ones where a parallel walk could most easily go its own way: names whose
sorted order interleaves sibling subtrees, links whose targets may be
entered from more than one place, directories the OS refuses to remove,
the main directory, hidden directories and a depth limit."""

import collections
import os
import random
import shutil
import subprocess
import unittest

from harness import TreeTestCase, make_tree, remove_tree, tree_state
from hostile_support import state
import privileges
from shim_support import ShimCase

JOBS = (1, 2, 8, 16)

# Names that sort around each other: in the path order a sibling such as
# "a-b" lands between "a" and "a/x", so the removal order is not a
# depth-first walk of each directory (Windows' word sort ignores the dash
# and puts "a-b" next to "ab" instead).
TANGLED = ["a", "a b", "a-b", "a.b", "ab"]


def tangled_tree():
    entries = []
    for i, top in enumerate(TANGLED):
        for j, sub in enumerate(TANGLED):
            base = "%s/%s" % (top, sub)
            entries.append(base + "/x/")
            if (i + j) % 3 == 0:
                entries.append(base + "/keep")
            if j % 2:
                entries.append(base + "/%s/%s/" % (TANGLED[i], TANGLED[j]))
        entries.append(top + "/e/")
    return entries


class SameReportForEveryJobCount(TreeTestCase):
    def setUp(self):
        super().setUp()
        self.tree = self.path("tree")
        self.outside = self.path("outside")

    def end_state(self):
        return tuple(state(p) if os.path.isdir(p) else None
                     for p in (self.tree, self.outside))

    def compare(self, entries, options=(), outside=(), prepare=None, undo=None,
                unprivileged=False, jobs=JOBS):
        """Builds the tree afresh for each job count, runs the tool on it and
        checks that every run matches the first; returns the first run's
        (report, exit code)."""
        runs = []
        for j in jobs:
            if undo:
                undo()
            remove_tree(self.tree)
            remove_tree(self.outside)
            os.mkdir(self.tree)
            make_tree(self.tree, entries)
            if outside:
                make_tree(self.outside, outside)
            if prepare:
                prepare()
            args = ["-j=%d" % j] + list(options) + [self.tool.native(self.tree)]
            if unprivileged:
                privileges.give_away(self.tmp)
                r = privileges.run_unprivileged(self.tool, args)
            else:
                r = self.tool.run(args)
                if not self.tool.windows:
                    self.assertEqual(r.stderr, b"", "-j=%d wrote to standard error" % j)
            runs.append((j, r.text, r.code, self.end_state()))
        _, text, code, end = runs[0]
        for j, t, c, e in runs[1:]:
            self.assertEqual(t, text, "report of -j=%d differs from -j=%d" % (j, jobs[0]))
            self.assertEqual(c, code, "exit code of -j=%d" % j)
            self.assertEqual(e, end, "tree left by -j=%d" % j)
        # The same error for every job count would also be the same bytes.
        self.assertIn("Removed directories: ", text)
        return text, code

    def test_names_whose_order_interleaves_sibling_subtrees(self):
        text, code = self.compare(tangled_tree())
        self.assertEqual(code, 0)
        self.assertIn("... OK", text)

    def test_names_that_differ_only_in_case(self):
        if self.tool.windows:
            self.skipTest("the Windows order leaves names that differ only in case in no fixed "
                          "order (Wine shows them side by side; see SiblingsThatDifferInCaseOnly)")
        entries = ["A/x/", "a/x/", "A/y/keep", "a/Y/", "a/y/z/", "B/", "b/c/",
                   "b/C/keep", "a-/", "a /x/"]
        text, code = self.compare(entries)
        self.assertEqual(code, 0)
        self.assertIn("... OK", text)

    def test_links_inside_and_to_directories_outside_the_tree(self):
        # ext is reached through l1 and, below it, through d/l3 again; full
        # holds a file and keeps its link.
        outside = ["ext/", "ext/sub/", "ext/sub/deeper/", "full/f", "full/e/"]
        entries = ["l1 -> ../outside/ext", "d/l2 -> ../../outside/full",
                   "d/l3 -> ../../outside/ext/sub", "d/e/", "k/f", "k/in -> ../d/e",
                   "m/x/"]
        text, code = self.compare(entries, outside=outside)
        self.assertIn("... OK", text)

    def test_a_pnpm_store(self):
        outside = ["ext/sub/", "ext/sub/deeper/", "full/f"]
        entries = pnpm_tree()
        if self.tool.windows:
            # Wine cannot remove a directory symbolic link (Request not
            # supported), and the directory holding one it refused then
            # reads as empty or not depending on the moment: there only the
            # preview, which removes nothing, is compared.
            self.compare(entries, options=["-n"], outside=outside)
            return
        reports = {}
        for options in (["-n"], []):
            with self.subTest(options=options):
                reports[tuple(options)] = self.compare(entries, options=options, outside=outside)
        text, code = reports[()]
        self.assertEqual(code, 0)
        # A link judged before its target's turn stays, even where the
        # target goes later; one judged after it goes with it.
        links = [e for e in entries if " -> " in e]
        kept = [l for l in links if l in tree_state(self.tree)]
        self.assertLess(len(kept), len(links))
        self.assertTrue(any(not os.path.exists(os.path.join(self.tree, l.split(" -> ")[0])) for l in kept))

        def attempts(text):
            return [l.split('"')[1] for l in text.splitlines() if l.startswith(("Removing", "Would"))]

        self.assertEqual(attempts(reports[("-n",)][0]), attempts(text))

    def test_immutable_parent(self):
        if os.geteuid() != 0 or shutil.which("chattr") is None:
            self.skipTest("setting the immutable flag needs root and chattr")
        imm = os.path.join(self.tree, "imm")

        def flag(on):
            return subprocess.run(["chattr", "+i" if on else "-i", imm],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode

        def undo():
            if os.path.isdir(imm):
                flag(False)

        os.makedirs(imm)
        if flag(True) != 0:
            self.skipTest("the temporary directory's file system has no immutable flag")
        flag(False)
        self.addCleanup(undo)
        entries = ["imm/e/", "imm/f", "imm/s/t/", "a/e/", "z/e/"]
        text, code = self.compare(entries, prepare=lambda: flag(True), undo=undo)
        self.assertEqual(code, 1)
        self.assertIn("... FAILED", text)
        undo()

    def test_unreadable_and_read_only_directories(self):
        reason = privileges.why_not_available()
        if reason:
            self.skipTest(reason)

        def prepare():
            os.chmod(os.path.join(self.tree, "locked"), 0)
            os.chmod(os.path.join(self.tree, "ro", "e"), 0o555)
            os.chmod(os.path.join(self.tree, "ro"), 0o555)

        entries = ["locked/f", "locked/sub/", "ro/e/", "a/e/", "a b/e/", "a-b/e/", "z/"]
        text, code = self.compare(entries, prepare=prepare, unprivileged=True)
        self.assertEqual(code, 1)
        self.assertIn("... FAILED", text)

    def test_main_directory_hidden_directories_and_depth(self):
        empty = ["x/y/", "x/z/", ".h/", ".h/e/", "w/.v/"]
        cases = [
            (empty, ["-d"]),
            (empty, ["-k"]),
            (empty, ["-d", "-k"]),
            (empty + ["w/keep"], ["-d"]),
            (tangled_tree(), ["-r=2"]),
            (tangled_tree(), ["-r=1", "-d"]),
        ]
        for entries, options in cases:
            with self.subTest(options=options, files="w/keep" in entries):
                self.compare(entries, options=options)

    def test_mount_points_and_an_overlay(self):
        # A mount point shows one identity in its parent's listing (the
        # directory it covers) and another once opened (the mounted root);
        # overlayfs over layers on other file systems gives its directories
        # listed and opened identities that differ as well. Neither is a
        # change: every job count lists the same, attempts each mount point
        # at its turn with the OS's reason, and cleans the overlay.
        if os.geteuid() != 0:
            self.skipTest("only root can mount")
        mounted = []

        def mount(*args):
            target = args[-1]
            if subprocess.run(["mount"] + list(args), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode != 0:
                return False
            mounted.append(target)
            return True

        def undo():
            while mounted:
                subprocess.run(["umount", mounted.pop()], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)

        self.addCleanup(undo)
        layers = self.path("layers")
        overlay = {"ok": True}

        def prepare():
            for m in ("m", "n", "deep/o"):
                if not mount("-t", "tmpfs", "vacora-test", os.path.join(self.tree, m)):
                    self.skipTest("tmpfs cannot be mounted here")
            make_tree(os.path.join(self.tree, "n"), ["sub/x/", "full/f", "e/"])
            # Lower and upper layers on file systems of their own.
            remove_tree(layers)
            lower, upper = os.path.join(layers, "lower"), os.path.join(layers, "upper")
            os.makedirs(lower)
            os.makedirs(upper)
            if not (mount("-t", "tmpfs", "vacora-test", lower) and
                    mount("-t", "tmpfs", "vacora-test", upper)):
                self.skipTest("tmpfs cannot be mounted here")
            make_tree(lower, ["a/b/c/", "a/d/", "e/f/", "g/", "k/f1/file", "k/e/"])
            make_tree(upper, ["up/a/x/", "up/h/i/", "work/"])
            overlay["ok"] = mount("-t", "overlay", "vacora-test", "-o",
                                  "lowerdir=%s,upperdir=%s/up,workdir=%s/work" % (lower, upper, upper),
                                  os.path.join(self.tree, "ov"))

        entries = ["a/b/", "a/c/", "m/", "n/", "deep/o/", "deep/e/", "ov/", "z/"]
        reports = {}
        for options in ([], ["-n"], ["-r=1"], ["-r=2", "-n"], ["-r=2"]):
            with self.subTest(options=options):
                text, code = self.compare(entries, options=options, prepare=prepare, undo=undo)
                reports[tuple(options)] = text
                self.assertEqual(code, 0 if "-n" in options else 1)
        undo()
        if not overlay["ok"]:
            self.skipTest("overlayfs cannot be mounted here (mount points were shown)")

        def attempts(text):
            return [l.split('"')[1] for l in text.splitlines() if l.startswith(("Removing", "Would"))]

        # The preview lists exactly what the run attempts. Wine shows a Linux
        # mount point as a reparse point, a directory link, that the preview
        # takes for removable as Windows would, and that Wine cannot remove.
        if not self.tool.windows:
            self.assertEqual(attempts(reports[("-n",)]), attempts(reports[()]))
            self.assertEqual(attempts(reports[("-r=2", "-n")]), attempts(reports[("-r=2",)]))
        shown = [a[len(self.tool.native(self.tree)) + 1:].replace("\\", "/") for a in attempts(reports[()])]
        for path in ("m", "deep/o", "ov/a/b/c", "ov/a/b", "ov/a", "ov/h/i", "ov/k/e", "ov/g"):
            self.assertIn(path, shown)
        # Wine gives every tmpfs one identity (serial number 0, file index 1),
        # so it takes n for a second link to m's target and does not enter it.
        if not self.tool.windows:
            for path in ("n/sub/x", "n/sub", "n/e"):
                self.assertIn(path, shown)
            self.assertIn('"%s/m" ... FAILED\nDevice or resource busy\n' % self.tree, reports[()])


def pnpm_tree(packages=90, seed=1913):
    """A node_modules as pnpm lays it out: a store of packages, each with
    links to its dependencies' store entries beside it, and links to some of
    them at the top. Some packages keep a file, the others are emptied by
    the run, so a link's target may be emptied before its turn or after it,
    by another worker. Also a link to a link, links to a directory outside
    the tree (the first is entered, the second judged by it) and a link
    that leads nowhere."""
    rnd = random.Random(seed)
    entries = []
    store = ["p%02d@1.0.%d" % (i, i % 3) for i in range(packages)]
    for i, entry in enumerate(store):
        own = "node_modules/.pnpm/%s/node_modules/p%02d/" % (entry, i)
        entries.append(own)
        for top in rnd.sample(["lib", "dist", "src", "esm", "types"], rnd.randint(0, 3)):
            entries.append(own + top + "/")
            for k in range(rnd.randint(0, 3)):
                entries.append("%s%s/m%d/x/" % (own, top, k))
            if i % 4 == 1:
                entries.append(own + top + "/keep")
        for j in sorted(rnd.sample([j for j in range(packages) if j != i], rnd.randint(0, 4))):
            entries.append("node_modules/.pnpm/%s/node_modules/p%02d -> ../../%s/node_modules/p%02d"
                           % (entry, j, store[j], j))
        if i % 5 == 0:
            entries.append("node_modules/p%02d -> .pnpm/%s/node_modules/p%02d" % (i, entry, i))
    entries += [
        "node_modules/alias -> p05",
        "node_modules/.pnpm/%s/node_modules/ext -> ../../../../../outside/ext" % store[7],
        "node_modules/.pnpm/%s/node_modules/ext -> ../../../../../outside/ext" % store[3],
        "node_modules/.pnpm/%s/node_modules/full -> ../../../../../outside/full" % store[9],
        "node_modules/.pnpm/%s/node_modules/gone -> ../../p99@9.9.9/node_modules/gone" % store[12],
    ]
    return entries


class SiblingsThatDifferInCaseOnly(TreeTestCase):
    """Under Wine the Windows build meets such names side by side, as in a
    Windows directory with case sensitivity switched on, and a lookup by
    one name may reach the other: whether a removed directory is still
    there is told by its identity, so workers removing both at once report
    both as they end, gone and OK."""

    def test_all_go_and_every_attempt_is_ok(self):
        tree = self.path("tree")
        entries = ["AB/", "ab/", "aB/", "Xy/q/", "xY/q/", "XY/", "k/AB/", "k/ab/", "k/Ab/"]
        for attempt in range(6):
            remove_tree(tree)
            os.mkdir(tree)
            make_tree(tree, entries)
            r = self.tool.run(["-j=8", self.tool.native(tree)])
            self.assertNotIn("FAILED", r.text, "run %d" % attempt)
            self.assertEqual(r.code, 0)
            self.assertEqual(os.listdir(tree), [])
            self.assertIn("Removed directories: 12", r.text)


class ManyJobsOnALargeTree(TreeTestCase):
    """20,000 directories, about half of them empty at their turn: the
    report of 16 workers is that of one, and nothing is written to standard
    error (which is where a sanitizer's findings would go)."""

    DIRS = 20_000

    def large_tree(self):
        rnd = random.Random(4711)
        entries, frontier, dirs = [], collections.deque([""]), 0
        while frontier and dirs < self.DIRS:
            parent = frontier.popleft()
            wide = dirs < 200
            for k in range(rnd.randint(1, 6) if wide else rnd.choice((0, 0, 1, 2, 3, 5))):
                path = "%s%s%d/" % (parent, rnd.choice(TANGLED + ["B", "b", "c"]), k)
                entries.append(path)
                frontier.append(path)
                dirs += 1
                if rnd.random() < 0.2:
                    entries.append(path + "keep")
        return entries

    def test_sixteen_jobs_against_one(self):
        tree = self.path("tree")
        entries = self.large_tree()
        results = []
        for j in (1, 16):
            remove_tree(tree)
            os.mkdir(tree)
            make_tree(tree, entries)
            r = self.tool.run(["-j=%d" % j, self.tool.native(tree)], timeout=600)
            if not self.tool.windows:
                self.assertEqual(r.stderr, b"")
            results.append((r.text, r.code, state(tree)))
        self.assertEqual(results[1][0], results[0][0], "report of -j=16")
        self.assertEqual(results[1][1:], results[0][1:])
        self.assertEqual(results[0][1], 0)
        self.assertGreater(results[0][0].count("... OK"), self.DIRS // 4)


class WorkersThatFollowLatency(ShimCase):
    """Where every call waits (the test shim's delay, as on a network
    share), the default number of workers grows past one per processor; the
    run still writes the bytes of -j=1, ends with its exit code and leaves
    its tree."""

    DELAY_US = 150

    def entries(self):
        entries = tangled_tree()
        for i in range(40):
            for k in range(6):
                entries.append("w%02d/%s%d/x/" % (i, TANGLED[k % len(TANGLED)], k))
            if i % 3 == 0:
                entries.append("w%02d/a/keep" % i)
        return entries

    def test_grown_run_against_one_job(self):
        tree = self.path("tree")
        threads = self.path("threads")
        for options in (["-n"], []):
            with self.subTest(options=options):
                results = []
                for grown in (False, True):
                    remove_tree(tree)
                    os.mkdir(tree)
                    make_tree(tree, self.entries())
                    args = list(options) + [self.tool.native(tree)]
                    if grown:
                        env = self.shim_env()
                        env["VACORA_SHIM_DELAY_US"] = str(self.DELAY_US)
                        if not self.tool.windows:
                            env["VACORA_SHIM_THREADS"] = threads
                        r = self.run_shimmed(args, env)
                    else:
                        r = self.tool.run(["-j=1"] + args)
                    results.append((r.text, r.code, state(tree)))
                self.assertEqual(results[1][0], results[0][0], "report of the grown run")
                self.assertEqual(results[1][1:], results[0][1:])
                self.assertTrue(("Would remove" if options else "... OK") in results[0][0])
                # The Windows build's calls reach the shim through Wine's
                # own threads and its server, which count threads of their
                # own: there only the report is compared.
                if not self.tool.windows:
                    with open(threads) as f:
                        self.assertGreater(int(f.read()), 16, "workers on a slow file system")


if __name__ == "__main__":
    unittest.main()
