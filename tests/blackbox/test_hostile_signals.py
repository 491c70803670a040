"""An interrupt ends a run cleanly: the attempt in progress finishes, every
removal that happened has its line, the summary follows, and the process
ends as the interrupt asks (on POSIX by the same signal, so a shell sees
it; on Windows with exit code 1). The fault-injection library holds the run
at a chosen call, so that the signal arrives at a known point, and standard
output goes to a file, which keeps what a pipe would buffer."""

import array
import fcntl
import os
import pty
import signal
import subprocess
import termios
import time
import tty
import unittest

from harness import Result, read_all
from shim_support import ShimCase

COUNT = 3000
# Long names: the report is far larger than any output buffer.
NAMES = ["d%04d-%s" % (i, "x" * 100) for i in range(COUNT)]


class SignalCase(ShimCase):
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


class Interrupts(SignalCase):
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
        # A line of its own says so, just before the counts.
        self.assertIsNotNone(self.interrupted_at, r.stdout[-300:])
        lines = r.stdout.split(self.tool.nl)
        self.assertEqual(lines[self.interrupted_at + 1], b"All directories: %d" % summary["All directories"])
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
                    elif options:
                        self.assertGreaterEqual(len(attempts), held)
                        self.assertLess(len(attempts), COUNT)
                    else:
                        # Several workers: the others go on while one is
                        # held, and on a fast file system may make every
                        # attempt before the signal comes; each attempt made
                        # has its line (above).
                        self.assertGreaterEqual(len(attempts), held)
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


class InterruptOnATerminal(SignalCase):
    """On a terminal the interrupt's echo ("^C") stands where the cursor
    is: the summary of an interrupted run begins on a fresh line, and the
    line that tells of the interrupt stands on its own."""

    def test_summary_starts_on_a_fresh_line(self):
        if self.tool.windows:
            self.skipTest("Wine gives a program whose output is a Linux terminal no console to "
                          "write to, so the console case cannot be made here")
        for n in NAMES[:200]:
            os.mkdir(os.path.join(self.tree, n))
        master, slave = pty.openpty()
        tty.setraw(slave)
        self.reset_pause()
        proc = self.start_shimmed(["-q", "-j=1", self.tool.native(self.tree)],
                                  self.shim_env(pause=("remove", "d*", 50)), stdout=slave)
        os.close(slave)
        self.wait_paused(proc)
        os.kill(proc.pid, signal.SIGINT)
        self.release()
        out = b""
        while True:
            try:
                data = os.read(master, 65536)
            except OSError:
                break
            if not data:
                break
            out += data
        os.close(master)
        self.assertEqual(proc.wait(timeout=120), -signal.SIGINT)
        lines = out.split(b"\n")
        self.assertEqual(lines[:2], [b"", b"Interrupted: the run stopped before its end."], out[:200])
        self.assertTrue(lines[2].startswith(b"All directories: "), out[:200])
        self.assertCanary()


class BlockedReport(SignalCase):
    """Standard output is a pipe that nobody reads: after an interrupt, the
    report that cannot be written is given up within seconds, and the
    process still ends as the interrupt asks."""

    def start_blocked(self, options):
        """Starts the tool on the tree with its output into a pipe nobody
        drains; returns the process and the pipe's reading end once the
        report has stopped going into the pipe (the writer is blocked)."""
        make_tree(self.tree)
        rfd, wfd = os.pipe()
        self.addCleanup(os.close, rfd)
        try:
            proc = self.start_shimmed(list(options) + [self.tool.native(self.tree)],
                                      self.shim_env(), stdout=wfd)
        finally:
            os.close(wfd)
        # Blocked: for a second, neither the pipe nor the tree changes.
        last, same = None, 0
        while same < 20:
            time.sleep(0.05)
            self.assertIsNone(proc.poll(), "the run ended with its report blocked")
            now = (in_pipe(rfd), len(self.gone()))
            same = same + 1 if now == last and now[0] > 0 else 0
            last = now
        return proc, rfd

    def end(self, proc, rfd):
        """Waits for the process to end; returns its Result with what the
        pipe holds."""
        try:
            code = proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            self.fail("the run was still there 60 s after the interrupt")
        return Result(read_all(rfd), code)

    def gone(self):
        return [n for n in NAMES if not os.path.exists(os.path.join(self.tree, n))]

    def test_blocked_report_is_given_up(self):
        for sig, why_not in self.signals():
            for options in (["-j=1"], []):
                with self.subTest(signal=sig.name, options=options):
                    if why_not:
                        self.skipTest(why_not)
                    self.reset_tree()
                    proc, rfd = self.start_blocked(options)
                    before = self.gone()
                    os.kill(proc.pid, sig)
                    r = self.end(proc, rfd)
                    self.assertEqual(r.code, self.expected_code(sig))
                    # No attempt started after the signal, and what arrived
                    # is the report's beginning: lines of attempts made, the
                    # last one perhaps cut short; the summary is missing.
                    self.assertEqual(self.gone(), before)
                    lines = r.text.split(self.tool.nl.decode())
                    whole = lines[:-1]
                    expected = ['Removing directory: "%s" ... OK' % self.shown_in_tree(n)
                                for n in NAMES[::-1]]
                    self.assertEqual(whole, expected[:len(whole)])
                    self.assertTrue(expected[len(whole)].startswith(lines[-1]))
                    self.assertLessEqual(len(whole), len(before))
                    self.assertCanary()

    def test_second_interrupt_ends_the_process_at_once(self):
        # Both interrupts come before the report could be given up: the
        # process ends by the second, not after the wait that the first
        # allows. (Windows: the second Ctrl+C ends it as Ctrl+C ends a
        # program that does not handle it, with STATUS_CONTROL_C_EXIT.)
        if "thread" in self.tool.sanitizers():
            self.skipTest("ThreadSanitizer holds a signal back from a thread blocked in a write "
                          "until the write returns, so the second may never be handled")
        first, second = ((signal.SIGINT, signal.SIGINT) if self.tool.windows
                         else (signal.SIGTERM, signal.SIGINT))
        proc, rfd = self.start_blocked([])
        os.kill(proc.pid, first)
        if self.tool.windows:
            # Wine passes the interrupt on to a thread of the program's own,
            # with no sign outside when it has.
            time.sleep(0.5)
        else:
            wait_taken(proc.pid)
        os.kill(proc.pid, second)
        r = self.end(proc, rfd)
        self.assertEqual(r.code, 0xC000013A & 0xFF if self.tool.windows else -second)
        self.assertCanary()


def in_pipe(fd):
    """The number of bytes waiting in the pipe `fd` reads from."""
    buf = array.array("i", [0])
    fcntl.ioctl(fd, termios.FIONREAD, buf)
    return buf[0]


def wait_taken(pid):
    """Waits until no signal sent to the process `pid` is still pending."""
    end = time.monotonic() + 30
    while time.monotonic() < end:
        with open("/proc/%d/status" % pid) as f:
            pending = [l.split()[1] for l in f if l.startswith(("ShdPnd:", "SigPnd:"))]
        if all(int(p, 16) == 0 for p in pending):
            return
        time.sleep(0.01)


def make_tree(root):
    for n in NAMES:
        os.makedirs(os.path.join(root, n), exist_ok=True)


if __name__ == "__main__":
    unittest.main()
