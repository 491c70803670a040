"""Another process changes the tree while a large run removes it: nothing
that held a file is gone afterwards, and the report adds up."""

import os
import re
import subprocess
import sys
import textwrap
import unittest

from hostile_support import HostileCase

BRANCHES, LEAVES = 200, 100
SUMMARY_KEYS = ("All directories", "Empty directories", "Removed directories", "Errors")

# Started before the tool: creates a file in every leaf of its share (index
# % 4 == 0 or 2) and removes the empty leaves of another share (index % 4 ==
# 1), in a shuffled order, racing the run. Leaves with index % 4 == 3 are
# left to the tool alone. Writes the files it created, one path a line.
MEDDLER = textwrap.dedent("""
    import os, random, sys
    root, log = sys.argv[1], sys.argv[2]
    leaves = [(b, l) for b in range(%d) for l in range(%d)]
    random.Random(5).shuffle(leaves)
    made = []
    for b, l in leaves:
        leaf = os.path.join(root, "b%%03d" %% b, "l%%03d" %% l)
        i = b * %d + l
        try:
            if i %% 4 in (0, 2):
                fd = os.open(os.path.join(leaf, "f"), os.O_CREAT | os.O_EXCL | os.O_WRONLY)
                os.write(fd, b"data")
                os.close(fd)
                made.append(leaf)
            elif i %% 4 == 1:
                os.rmdir(leaf)
        except OSError:
            pass  # the run was there first
    with open(log, "w") as f:
        f.write("\\n".join(made))
""" % (BRANCHES, LEAVES, LEAVES))


class ConcurrentChange(HostileCase):
    def leaf(self, b, l):
        return os.path.join(self.tree, "b%03d" % b, "l%03d" % l)

    def test_files_created_during_a_large_run_all_survive(self):
        for b in range(BRANCHES):
            for l in range(LEAVES):
                os.makedirs(self.leaf(b, l))
        log = self.path("made.txt")
        meddler = subprocess.Popen([sys.executable, "-c", MEDDLER, self.tree, log])
        try:
            r = self.tool.run([self.tool.native(self.tree)], timeout=600)
        finally:
            meddler.wait(timeout=600)
        made = open(log).read().split("\n") if os.path.getsize(log) else []

        # Nothing that held a file is gone.
        for leaf in made:
            self.assertTrue(os.path.isfile(os.path.join(leaf, "f")), leaf)
        # Leaves nobody else touched are gone.
        for b in range(BRANCHES):
            for l in range(LEAVES):
                if (b * LEAVES + l) % 4 == 3:
                    self.assertFalse(os.path.exists(self.leaf(b, l)))
        self.assertCanary()

        # The report adds up, and says what the disk shows.
        nl = self.tool.nl.decode()
        lines = r.text.split(nl)
        attempt = re.compile(r'^Removing directory: "(.*)" \.\.\. (OK|FAILED)$')
        outcomes = [attempt.match(line).groups() for line in lines if line.startswith("Removing")]
        ok = [p for p, o in outcomes if o == "OK"]
        failed = [p for p, o in outcomes if o == "FAILED"]
        summary = dict(line.split(": ", 1) for line in lines
                       if line.split(": ", 1)[0] in SUMMARY_KEYS)
        # The run may list less than was made: the meddler starts first.
        self.assertLessEqual(int(summary["All directories"]), BRANCHES * (LEAVES + 1))
        self.assertGreaterEqual(int(summary["All directories"]), len(outcomes))
        self.assertEqual(int(summary["Empty directories"]), len(outcomes))
        self.assertEqual(int(summary["Removed directories"]), len(ok))
        self.assertEqual(int(summary.get("Errors", "0")), len(failed))
        self.assertEqual(r.code, 1 if failed else 0)
        on_disk = lambda shown: os.path.isdir(self.from_shown(shown))
        self.assertEqual([p for p in ok if on_disk(p)], [], "reported OK but still there")
        self.assertEqual([p for p in failed if not on_disk(p)], [], "reported FAILED but gone")

    def from_shown(self, shown):
        base = self.tool.native(self.tree)
        self.assertTrue(shown.startswith(base), shown)
        return self.tree + shown[len(base):].replace(self.tool.sep, "/")


if __name__ == "__main__":
    unittest.main()
