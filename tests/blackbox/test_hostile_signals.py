"""An interrupt ends a run cleanly: the attempt in progress finishes, every
removal that happened has its line, the summary follows, and the process
ends as the interrupt asks (on POSIX by the same signal, so a shell sees
it; on Windows with exit code 1). The fault-injection library holds the run
at a chosen call, so that the signal arrives at a known point, and standard
output goes to a file, which keeps what a pipe would buffer."""

import os
import signal
import unittest

from shim_support import ShimCase

COUNT = 3000
# Long names: the report is far larger than any output buffer.
NAMES = ["d%04d-%s" % (i, "x" * 100) for i in range(COUNT)]


class Interrupts(ShimCase):
    def signals(self):
        """The signals to send, with the reason for each that cannot be."""
        if not self.tool.windows:
            return [(s, None) for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)]
        return [(signal.SIGINT, None),
                (signal.SIGTERM, "Wine ends the process on SIGTERM without telling the "
                                 "program, and Windows has no such signal"),
                (signal.SIGHUP, "Wine ends the process on SIGHUP without telling the program, "
                                "and the console closing that it stands for cannot be sent to "
                                "a program whose standard streams are files")]

    def expected_code(self, sig):
        return 1 if self.tool.windows else -sig

    def interrupt(self, sig, pause, options, all_count=COUNT):
        """Runs the tool on the tree held at `pause`, sends `sig` there,
        and returns the attempts and the exit code; the summary must count
        `all_count` directories (None: any number)."""
        self.reset_pause()
        out = self.path("report.txt")
        with open(out, "wb") as f:
            proc = self.start_shimmed(list(options) + [self.tool.native(self.tree)],
                                      self.shim_env(pause=pause), stdout=f)
            self.wait_paused(proc)
            os.kill(proc.pid, sig)
            r = self.finish(proc)
        with open(out, "rb") as f:
            r.stdout = f.read()
        attempts, summary = self.parse_report(r)
        self.assertSummaryFits(attempts, summary, all_count)
        return attempts, r.code

    def assertLinesMatchTheDisk(self, attempts):
        """Every directory that went has its OK line, and nothing else has."""
        gone = [n for n in NAMES if not os.path.exists(os.path.join(self.tree, n))]
        self.assertEqual(sorted(a[0] for a in attempts if a[1] == "OK"), gone)
        self.assertEqual([a for a in attempts if a[1] != "OK"], [])

    def test_interrupt_during_the_removals(self):
        held = 1000
        for sig, why_not in self.signals():
            for options in (["-j=1"], []):
                with self.subTest(signal=sig.name, options=options):
                    if why_not:
                        self.skipTest(why_not)
                    make_tree(self.tree)
                    # Held at the removal call of the 1000th directory (Wine's
                    # server removes other files too).
                    attempts, code = self.interrupt(sig, ("remove", "d*", held), options)
                    self.assertEqual(code, self.expected_code(sig))
                    self.assertLinesMatchTheDisk(attempts)
                    if options and not self.tool.windows:
                        # One worker: the attempt held finishes, and no
                        # other starts. (Under Wine the interrupt reaches
                        # the program on a thread of its own, some time after
                        # the signal.)
                        self.assertEqual([a[0] for a in attempts], NAMES[::-1][:held])
                    else:
                        self.assertGreaterEqual(len(attempts), held)
                        self.assertLess(len(attempts), COUNT)
                    self.assertCanary()

    def test_interrupt_during_the_listing(self):
        for sig, why_not in self.signals():
            with self.subTest(signal=sig.name):
                if why_not:
                    self.skipTest(why_not)
                make_tree(self.tree)
                attempts, code = self.interrupt(sig, ("open", NAMES[COUNT // 2], 1), ["-j=1"],
                                               all_count=None)
                self.assertEqual(code, self.expected_code(sig))
                if not self.tool.windows:
                    # The summary alone, and nothing removed.
                    self.assertEqual(attempts, [])
                self.assertLinesMatchTheDisk(attempts)
                self.assertCanary()


def make_tree(root):
    for n in NAMES:
        os.makedirs(os.path.join(root, n), exist_ok=True)


if __name__ == "__main__":
    unittest.main()
