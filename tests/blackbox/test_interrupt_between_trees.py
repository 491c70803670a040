"""With several directories, an interrupt ends the run with the tree in
progress: the trees cleaned before it keep their lines, the summary counts
them, and no later tree is listed or touched."""

import os
import signal
import unittest

from harness import make_tree, tree_state
from shim_support import ShimCase


class InterruptBetweenTrees(ShimCase):
    def test_no_tree_starts_after_an_interrupt(self):
        if self.tool.windows:
            self.skipTest("Wine hands Ctrl+C to the program on a thread of its own, some time "
                          "after the signal, so which tree is in progress then is not known")
        first, held, last = self.path("first"), self.path("held"), self.path("last")
        make_tree(first, ["a/", "b/"])
        make_tree(held, ["hold-here/"])
        make_tree(last, ["c/", "d/"])
        out = self.path("report.txt")
        with open(out, "wb") as f:
            # Held while the second tree is listed.
            proc = self.start_shimmed(["-j=1", first, held, last],
                                      self.shim_env(pause=("open", "hold-here", 1)), stdout=f)
            self.wait_paused(proc)
            os.kill(proc.pid, signal.SIGINT)
            r = self.finish(proc)
        with open(out, "rb") as f:
            lines = f.read().decode().splitlines()
        self.assertEqual(r.code, -signal.SIGINT)
        self.assertEqual(lines[:3], ['Removing directory: "%s/b" ... OK' % first,
                                     'Removing directory: "%s/a" ... OK' % first, ""])
        self.assertEqual(lines[3], "Interrupted: the run stopped before its end.")
        self.assertEqual(lines[5:], ["Empty directories: 2", "Removed directories: 2"])
        self.assertEqual(tree_state(first), [])
        self.assertEqual(tree_state(held), ["hold-here/"])
        self.assertEqual(tree_state(last), ["c/", "d/"])
        self.assertCanary()


if __name__ == "__main__":
    unittest.main()
