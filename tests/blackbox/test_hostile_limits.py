"""Small limits of descriptors and of address space: a run either does its
work or says what it could not do and ends with exit code 1; it never claims
success with a short count, gives up a chain that find cleans under the same
limit, or aborts."""

import os
import re
import resource
import signal
import subprocess

from harness import Result
from hostile_support import HostileCase, state

NO_DESCRIPTOR_LIMIT = ("Windows has no small limit of handles per process; under Wine a limit of "
                       "descriptors falls on Wine's own server and loader, which need far more")
ALL = re.compile(rb"^All directories: (\d+)$", re.M)
REMOVED = re.compile(rb"^Removed directories: (\d+)$", re.M)
ERRORS = re.compile(rb"^Errors: (\d+)$", re.M)


def limited(limit):
    """A preexec_fn for a limit of `limit` descriptors, soft and hard."""
    return lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))


class DescriptorLimits(HostileCase):
    def setUp(self):
        super().setUp()
        if self.tool.windows:
            self.skipTest(NO_DESCRIPTOR_LIMIT)

    def run_limited(self, cmd, limit, extra_fds=()):
        proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              stdin=subprocess.DEVNULL, timeout=300, preexec_fn=limited(limit),
                              pass_fds=extra_fds)
        return Result(proc.stdout, proc.returncode, proc.stderr)

    def test_almost_no_descriptors(self):
        # With one or two descriptors free the workers cannot open what they
        # must list: each such directory is named on standard error and the
        # run ends with exit code 1; a success lists and removes everything.
        names = ["a", "b", "c", "d", "e"]
        # A sanitizer's runtime opens files of its own as it checks (UBSan's
        # type checks read the process's memory map), and with no descriptor
        # left for it, in the main thread's table or a worker's, reports
        # errors that are not there.
        limits = (12, 16) if self.tool.sanitizers() else (4, 5, 6, 8, 16)
        for jobs in ("-j=1", "-j=2", "-j=8"):
            for limit in limits:
                with self.subTest(jobs=jobs, limit=limit):
                    self.reset_tree()
                    for n in names:
                        os.mkdir(os.path.join(self.tree, n))
                    r = self.run_limited(self.tool.command([jobs, self.tree]), limit)
                    self.assertIn(r.code, (0, 1), r.stderr)
                    gone = [n for n in names if not os.path.lexists(os.path.join(self.tree, n))]
                    self.assertEqual(int(REMOVED.search(r.stdout).group(1)), len(gone))
                    if r.code == 0:
                        self.assertEqual(gone, names)
                        self.assertEqual(ALL.search(r.stdout).group(1), b"5")
                        self.assertEqual(r.stderr, b"")
                    else:
                        errors = int(ERRORS.search(r.stdout).group(1))
                        failed = r.stdout.count(b"... FAILED") + r.stderr.count(b"... FAILED")
                        self.assertEqual(errors, failed)
                        self.assertGreater(failed, 0)
                        self.assertIn(b"Too many open files", r.stdout + r.stderr)
                    self.assertCanary()

    def build_chain(self, levels, comb):
        path = self.tree
        for _ in range(levels):
            path = os.path.join(path, "d")
            os.mkdir(path)
            if comb:
                os.mkdir(os.path.join(os.path.dirname(path), "e"))

    def test_chains_that_find_cleans(self):
        # Whatever limit find cleans a chain under, with the same descriptors
        # open beside it, the run cleans it too, with every job count.
        find = ["find", self.tree, "-mindepth", "1", "-depth", "-type", "d", "-empty", "-delete"]
        cleaned_somewhere = False
        # Under ThreadSanitizer all workers share one table of descriptors
        # (elsewhere each has its own), so eight workers' opens on the way
        # exceed the tightest of these limits: one worker only there.
        job_counts = ("-j=1",) if "thread" in self.tool.sanitizers() else ("-j=1", "-j=8")
        # (levels, comb, limit, descriptors open beside the run): short chains
        # under a handful of descriptors, and a deep comb under a moderate
        # limit of which most is taken already.
        cases = [(levels, comb, limit, extra)
                 for levels, comb in ((20, False), (40, False), (40, True))
                 for limit in (8, 12, 16, 20, 24) for extra in (0, 4)]
        cases.append((450, True, 400, 300))
        for levels, comb, limit, extra in cases:
            fds = [os.open(os.devnull, os.O_RDONLY) for _ in range(extra)]
            try:
                self.reset_tree()
                self.build_chain(levels, comb)
                if self.run_limited(find, limit, fds).code != 0 or state(self.tree):
                    continue
                cleaned_somewhere = True
                for jobs in job_counts:
                    with self.subTest(levels=levels, comb=comb, limit=limit, open=extra, jobs=jobs):
                        self.reset_tree()
                        self.build_chain(levels, comb)
                        r = self.run_limited(self.tool.command([jobs, self.tree]), limit, fds)
                        self.assertEqual((r.code, r.stderr[:300]), (0, b""), r.stdout[-300:])
                        self.assertEqual(state(self.tree), [])
                        self.assertEqual(int(REMOVED.search(r.stdout).group(1)), levels * (2 if comb else 1))
            finally:
                for fd in fds:
                    os.close(fd)
        self.assertTrue(cleaned_somewhere, "find cleaned no chain under these limits")
        self.assertCanary()


class AddressSpaceLimits(HostileCase):
    def test_long_argument_list(self):
        # From the least address space the program starts in, upwards: the
        # argument list is copied inside the error guard, so a limit that
        # cannot take it is answered with the guard's line, never an abort.
        if self.tool.windows:
            self.skipTest("Wine itself needs far more address space than the limits tried")
        if self.tool.sanitizers():
            self.skipTest("a sanitizer's runtime reserves far more address space than the limits tried")
        step = 256 << 10

        def run(args, limit):
            return subprocess.run(
                self.tool.command(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                stdin=subprocess.DEVNULL, timeout=120, cwd=self.tmp,
                preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit)))

        start = next((mb for mb in range(step, 64 << 20, step) if run(["-V"], mb).returncode == 0), None)
        self.assertIsNotNone(start, "the program does not start under 64 MB")
        args = [str(i) for i in range(15000)]
        # At the very least that starts, the C++ runtime may have had no room
        # for its emergency pool of exceptions, and then nothing can be
        # thrown at all: the limits tried begin one step above.
        for limit in range(start + step, start + (8 << 20), step):
            with self.subTest(limit_kb=limit >> 10):
                p = run(args, limit)
                self.assertNotIn(b"terminate called", p.stderr)
                self.assertEqual(p.returncode, 1, "ended by %s" % (
                    signal.Signals(-p.returncode).name if p.returncode < 0 else p.returncode))
                first = p.stdout.split(self.tool.nl)[0]
                self.assertIn(first, (b"EOutOfMemory: Out of memory",
                                      b"Not an existing directory: \"0\""))
