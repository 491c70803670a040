"""Failures stay local and are reported truthfully: directories the OS will
not let go, directories that cannot be read, reads that fail part-way, and
standard output that cannot be written. Refusals are shown by running the
tool as an unprivileged user (see privileges.py), since root passes every
check; read errors are injected with the fault-injection library."""

import os
import re
import resource
import shutil
import signal
import subprocess
import time
import unittest

from harness import Result, read_all
from hostile_support import HostileCase, STILL_THERE, make, state
from shim_support import ShimCase, shim_path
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
        # (Wine opens it before it removes it, which a directory with mode 0
        # refuses.)
        reason = self.os_message("permission denied" if self.tool.windows else "not empty")
        self.assertReport(r, [("locked", "FAILED", reason), ("e", "OK")], 2)
        self.assertTree(["locked/ 0o0", "locked/f", "locked/sub/ 0o755", "locked/sub/g"], modes=True)

    def test_empty_directory_with_mode_zero_is_removed(self):
        # Removing a directory asks for rights on its parent, not on itself.
        make(self.tree, ["zero/", "keep/f"])
        os.chmod(os.path.join(self.tree, "zero"), 0)
        r = self.clean(unprivileged=True)
        if self.tool.windows:
            # Wine opens a directory before it removes it, and Linux refuses
            # to open one with mode 0: the refusal is reported.
            self.assertReport(r, [("zero", "FAILED", self.os_message("permission denied"))], 2)
            self.assertTree(["keep/", "keep/f", "zero/"])
            return
        self.assertReport(r, [("zero", "OK")], 2)
        self.assertTree(["keep/", "keep/f"])

    def test_directories_of_another_owner_that_the_user_may_change(self):
        # Only the owner may ask the OS to leave access times alone: the
        # directories of someone else are read and removed all the same.
        dirs = ["a", "a/b", "keep", "keep/e"]
        for jobs in ["-j=1", "-j=4"]:
            with self.subTest(jobs=jobs):
                self.reset_tree()
                make(self.tree, ["a/b/", "keep/f", "keep/e/"])
                privileges.give_away(self.tmp)
                for rel in dirs if privileges.dropping() else []:
                    os.chown(os.path.join(self.tree, rel), 0, 0)
                    os.chmod(os.path.join(self.tree, rel), 0o777)
                r = privileges.run_unprivileged(self.tool, [jobs, self.tool.native(self.tree)])
                self.assertReport(r, [("keep/e", "OK"), ("a/b", "OK"), ("a", "OK")], 4)
                self.assertTree(["keep/", "keep/f"])

    def test_empty_directory_in_read_only_parent(self):
        # The empty directory is read-only itself as well: the Windows build
        # clears that attribute for the attempt and must put it back when
        # the directory stays.
        make(self.tree, ["ro/empty/"])
        os.chmod(os.path.join(self.tree, "ro", "empty"), 0o555)
        os.chmod(os.path.join(self.tree, "ro"), 0o555)
        r = self.clean(unprivileged=True)
        # FAILED with the OS's reason, "Errors: 1", exit code 1, and no
        # empty line before the summary because nothing was removed. "ro"
        # holds "empty" and is not attempted.
        # Wine accepts the removal and Linux keeps the directory.
        reason = STILL_THERE if self.tool.windows else self.os_message("permission denied")
        self.assertOutput(r, ['Removing directory: "%s" ... FAILED' % self.shown_in_tree("ro/empty"),
                              reason,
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
            # Wine cannot list a directory it may not enter: the read of "p"
            # fails, which counts as an error; "p" shows no entries and is
            # attempted, and the OS refuses.
            self.assertReport(r, [("p", "FAILED", self.os_message("not empty"))], 1,
                              listing_errors=1)
        else:
            self.assertReport(r, [("p/c", "FAILED", self.os_message("permission denied"))], 2)
        self.assertTree(["p/ 0o600", "p/c/ 0o755"], modes=True)


class ImmutableParent(HostileCase):
    """The OS may accept a removal and keep the directory: Wine's
    RemoveDirectoryW does so in an immutable parent. OK is written only when
    the directory is gone."""

    def test_directories_in_an_immutable_parent_are_reported_failed(self):
        if os.geteuid() != 0:
            self.skipTest("only root can make a directory immutable")
        make(self.tree, ["imm/e/", "imm/.hid/"])
        imm = os.path.join(self.tree, "imm")
        if subprocess.run(["chattr", "+i", imm], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode != 0:
            self.skipTest("the file system cannot make a directory immutable")
        self.addCleanup(subprocess.run, ["chattr", "-i", imm])
        # Linux refuses outright; under Wine the removal call may succeed
        # while the directory stays, or fail with Wine's own reason. ".hid"
        # is hidden for Wine, so it takes the path that clears attributes
        # first (and with -k it is kept, never attempted).
        reasons = ({STILL_THERE, self.os_message("not permitted")} if self.tool.windows
                   else {self.os_message("not permitted")})
        for options in ([], ["-k"]):
            with self.subTest(options=options):
                make(self.tree, ["ok/"])
                r = self.clean(*options)
                attempts, summary = self.parse_report(r)
                hidden_kept = self.tool.windows and options == ["-k"]
                self.assertEqual([a[:2] for a in attempts],
                                 [("ok", "OK"), ("imm/e", "FAILED")]
                                 + ([] if hidden_kept else [("imm/.hid", "FAILED")]))
                for rel, _, reason in attempts[1:]:
                    self.assertIn(reason, reasons, rel)
                self.assertSummaryFits(attempts, summary, 4)
                self.assertEqual(r.code, 1)
                self.assertTree(["imm/", "imm/e/", "imm/.hid/"])


class HandleLimit(HostileCase):
    """A tree far deeper than the handles the process may have open: every
    number of workers cleans it completely. Past the run's budget a
    directory is not held open but reached again from the one at hand, a
    step or two away, so a limit never becomes a failed removal and the
    number of opens grows with the tree, not with its square."""

    LEVELS = 600
    # Descriptors, soft and hard: none kept from the listing for the
    # removals, and a few hundred of the 600 kept.
    LIMITS = (128, 1024)

    def setUp(self):
        super().setUp()
        if self.tool.windows:
            self.skipTest("Windows has no small limit of handles per process; under Wine a "
                          "limit of descriptors falls on Wine's own")

    def limiter(self, limit):
        return lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))

    def build(self, comb):
        """A chain d/d/...; a comb has an empty "e" beside every "d"."""
        fd = os.open(self.tree, os.O_RDONLY)
        try:
            for _ in range(self.LEVELS):
                os.mkdir("d", dir_fd=fd)
                if comb:
                    os.mkdir("e", dir_fd=fd)
                below = os.open("d", os.O_RDONLY, dir_fd=fd)
                os.close(fd)
                fd = below
        finally:
            os.close(fd)

    def test_deep_trees_under_a_descriptor_limit(self):
        trace = self.path("trace.txt")
        for comb, jobs, limit in [(c, j, l) for c in (False, True) for j in (1, 8) for l in self.LIMITS]:
            with self.subTest(comb=comb, jobs=jobs, limit=limit):
                self.reset_tree()
                self.build(comb)
                env = None
                if shim_path() and jobs == 1:
                    env = dict(os.environ, LD_PRELOAD=shim_path(), VACORA_SHIM_TRACE=trace,
                               ASAN_OPTIONS="verify_asan_link_order=0")
                r = self.tool.run(["-r=1000", "-j=%d" % jobs, self.tool.native(self.tree)],
                                  preexec_fn=self.limiter(limit), env=env)
                attempts, summary = self.parse_report(r)
                self.assertEqual([a for a in attempts if a[1] != "OK"], [])
                dirs = self.LEVELS * (2 if comb else 1)
                self.assertSummaryFits(attempts, summary, dirs)
                self.assertEqual(len(attempts), dirs)
                self.assertEqual(r.code, 0)
                self.assertTree([])
                if env:
                    with open(trace) as f:
                        opens = sum(1 for line in f if line.split(" ")[1] == "open")
                    os.remove(trace)
                    # The listing opens each directory once, the removals
                    # about twice more (down once, up once).
                    self.assertLess(opens, 5 * dirs)


class HeldHandles(HostileCase):
    def test_one_worker_opens_each_directory_once_while_handles_last(self):
        # The directories the listing opened stay open for the removals:
        # parents of removed directories, and directories that keep content
        # and are read again at their turn.
        if self.tool.windows:
            self.skipTest("Wine's server opens directories for lookups of its own, so the "
                          "opens of the Windows build do not show its walk")
        if not shim_path():
            self.skipTest("the fault-injection library is not built")
        make(self.tree, ["a/b/c/", "a/b/f", "a/e/", "k/x/", "k/f", "z/y/"])
        trace = self.path("trace.txt")
        env = dict(os.environ, LD_PRELOAD=shim_path(), VACORA_SHIM_TRACE=trace,
                   ASAN_OPTIONS="verify_asan_link_order=0")
        r = self.tool.run(["-j=1", self.tool.native(self.tree)], env=env)
        self.assertReport(r, [("z/y", "OK"), ("z", "OK"), ("k/x", "OK"), ("a/e", "OK"),
                              ("a/b/c", "OK")], 8)
        dirs = ["a", "b", "c", "e", "k", "tree", "x", "y", "z"]
        with open(trace) as f:
            opened = sorted(n for _, call, n, *_ in (line.split(" ") for line in f)
                            if call == "open" and n in dirs)
        self.assertEqual(opened, dirs)
        self.assertTree(["a/", "a/b/", "a/b/f", "k/", "k/f"])


class ReadErrors(ShimCase):
    """A directory read that fails part-way leaves the directory's content
    unknown: what was listed is never taken for all there is."""

    # The first read fails; two entries come first; all five entries
    # (".", ".." and three files) come and the read that would say "end"
    # fails.
    FAIL_FROM = (1, 3, 6)
    FILES = ["f1", "f2", "f3"]
    EIO = "Input/output error"

    def setUp(self):
        super().setUp()
        if self.tool.windows:
            self.skipTest("Wine lists a directory with readdir and takes a failed read for "
                          "its end, so the Windows build is never told of the error")

    def test_real_directory_whose_read_fails_is_left_to_the_os(self):
        for n in self.FAIL_FROM:
            with self.subTest(fail_from=n):
                make(self.tree, ["victim/" + f for f in self.FILES] + ["e/"])
                r = self.run_shimmed([self.tool.native(self.tree)],
                                     self.shim_env(read_fail="victim", read_fail_from=n))
                # Reported as an error, and attempted at its turn, whatever
                # the partial listing showed; the OS refuses it, and its
                # files stay.
                self.assertEqual(r.stderr.decode(), self.listing_failures(["victim"], self.EIO))
                self.assertReport(r, [("victim", "FAILED", self.os_message("not empty")),
                                      ("e", "OK")], 2, listing_errors=1)
                self.assertTree(["victim/"] + ["victim/" + f for f in self.FILES])

    def test_directories_after_a_failed_read_are_not_dropped_silently(self):
        # One entry per read: the listing of the main directory stops
        # after its second, third or fifth entry ("." and ".." count),
        # and the directories after it are not listed. The run says so,
        # counts it as an error and ends with exit code 1, for every -j.
        names = ["a", "b", "c", "d", "e"]
        for jobs in ("-j=1", "-j=4"):
            for n in (1, 3, 5):
                with self.subTest(jobs=jobs, fail_from=n):
                    self.reset_tree()
                    make(self.tree, [d + "/" for d in names])
                    r = self.run_shimmed([jobs, self.tool.native(self.tree)],
                                         self.shim_env(read_fail="tree", read_fail_from=n))
                    self.assertEqual(r.stderr.decode(), self.listing_failures([""], self.EIO))
                    attempts, summary = self.parse_report(r)
                    self.assertEqual(r.code, 1)
                    self.assertEqual(summary["Errors"], 1)
                    self.assertEqual(summary["Removed directories"], len(attempts))
                    self.assertTrue(all(a[1] == "OK" for a in attempts), attempts)
                    # Only what was listed went; the rest is still there.
                    gone = {a[0] for a in attempts}
                    self.assertLess(len(gone), len(names))
                    self.assertTree([d + "/" for d in names if d not in gone])

    def test_read_that_fails_once_is_reported(self):
        # A failure that the next read does not repeat (strace fails just
        # the second getdents64 of the run, the main directory's second
        # read of 3,000 entries): what that read would have delivered is
        # missing from the listing, and the run says so.
        if not shutil.which("strace"):
            self.skipTest("strace is not installed")
        names = ["d%04d" % i for i in range(3000)]
        make(self.tree, [d + "/" for d in names])
        cmd = ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "inject=getdents64:error=EIO:when=2",
               self.tool.exe, "-j=1", self.tool.native(self.tree)]
        # LeakSanitizer cannot work under ptrace.
        env = dict(os.environ)
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              stdin=subprocess.DEVNULL, timeout=300, env=env)
        if b"inject" in proc.stderr and b"Reading directory" not in proc.stderr:
            self.skipTest("strace cannot inject faults here: %s" % proc.stderr.decode()[:200])
        self.assertEqual(proc.stderr.decode(), self.listing_failures([""], self.EIO))
        self.assertEqual(proc.returncode, 1)
        lines = proc.stdout.decode().split("\n")
        self.assertEqual(lines[-2], "Errors: 1")
        removed = int(lines[-3].split(": ")[1])
        self.assertGreater(removed, 0)
        self.assertLess(removed, len(names))
        self.assertEqual(len(os.listdir(self.tree)), len(names) - removed)
        self.assertCanary()

    def test_link_whose_target_cannot_be_read_completely_is_kept(self):
        outside = self.path("outside")
        # (what the link's target holds, the reads that fail)
        cases = [(self.FILES, n) for n in self.FAIL_FROM] + [([], 1), ([], 3)]
        for held, n in cases:
            with self.subTest(target=held, fail_from=n):
                self.reset_tree()
                shutil.rmtree(outside, ignore_errors=True)
                make(outside, ["victim/"] + ["victim/" + f for f in held])
                make(self.tree, ["l -> ../outside/victim", "e/"])
                r = self.run_shimmed([self.tool.native(self.tree)],
                                     self.shim_env(read_fail="victim", read_fail_from=n))
                # The OS would remove the link whatever its target holds:
                # without a complete read it is not attempted at all, even
                # when the target is in fact empty.
                self.assertEqual(r.stderr.decode(), self.listing_failures(["l"], self.EIO))
                self.assertReport(r, [("e", "OK")], 2, listing_errors=1)
                self.assertTree(["l -> ../outside/victim"])
                self.assertEqual(state(outside), ["victim/"] + ["victim/" + f for f in held])


def sanitized(tool):
    """Why a build cannot run under a memory limit or a failing malloc: a
    sanitizer's runtime reserves terabytes of address space and replaces
    malloc."""
    if tool.sanitizers():
        return "a sanitizer's runtime reserves its shadow memory and allocates on its own"
    return None


# 200 directories of 30 holding one empty directory each: 12,200 directories.
WIDE = ["a%03d/b%02d/c/" % (i, j) for i in range(200) for j in range(30)]
OK_LINE = re.compile(rb'^Removing directory: "(.*)" \.\.\. OK\r?$', re.M)
REMOVED = re.compile(rb"^Removed directories: (\d+)\r?$", re.M)


class Limits(ShimCase):
    """Threads that cannot be started and memory that runs out: the run
    never aborts, never removes a directory that neither its line nor the
    summary accounts for, and its summary counts what went."""

    def gone(self):
        left = {os.path.relpath(os.path.join(d, n), self.tree)
                for d, dirs, _ in os.walk(self.tree) for n in dirs}
        return {p for e in WIDE for p in prefixes(e)} - left

    def assertTrueToTheDisk(self, r):
        """The report's OK lines and summary against what is gone."""
        self.assertGreaterEqual(r.code, 0, "killed by signal %s" % (
            signal.Signals(-r.code).name if r.code < 0 else ""))
        gone = self.gone()
        base = (self.tool.native(self.tree) + self.tool.sep).encode()
        ok = {m[len(base):].decode().replace(self.tool.sep, "/") for m in OK_LINE.findall(r.stdout)}
        self.assertLessEqual(ok, gone, "an OK line for a directory that is still there")
        removed = REMOVED.findall(r.stdout)
        if removed:
            self.assertEqual(int(removed[0]), len(gone), "the summary does not count what went")
        else:
            # No summary at all: then no directory went without its line.
            self.assertEqual(ok, gone)
        return gone

    def test_threads_that_cannot_start(self):
        # The first thread start fails, the second, the fourth: the run goes
        # on with the threads it has and gives the report of one worker.
        make(self.tree, WIDE)
        expected = self.run_shimmed(["-j=1", self.tool.native(self.tree)], self.shim_env())
        self.assertEqual(expected.code, 0)
        for n in (1, 2, 4):
            with self.subTest(fail_from=n):
                make(self.tree, WIDE)
                env = dict(self.shim_env(), VACORA_SHIM_THREAD_FAIL_FROM=str(n))
                r = self.run_shimmed(["-j=8", self.tool.native(self.tree)], env)
                self.assertEqual(r.code, 0)
                self.assertEqual(r.stdout, expected.stdout)
                self.assertTree([])

    def test_memory_that_runs_out(self):
        why = sanitized(self.tool)
        if why:
            self.skipTest(why)
        if self.tool.windows:
            self.skipTest("the Windows build allocates from Wine's own heap, which the "
                          "fault-injection library does not reach")
        make(self.tree, WIDE)
        tally = self.path("tally")
        self.run_shimmed(["-j=8", self.tool.native(self.tree)],
                         dict(self.shim_env(), VACORA_SHIM_MALLOC_TALLY=tally))
        with open(tally) as f:
            total = int(f.read())
        # One allocation fails, at points from the listing to the report's
        # end: the run stops there, and the summary counts every removal,
        # also those the workers made ahead of the report.
        for options in (["-j=8"], ["-j=1"]):
            for share in (0.3, 0.5, 0.7, 0.8, 0.9, 0.97):
                with self.subTest(options=options, share=share):
                    self.reset_tree()
                    make(self.tree, WIDE)
                    env = dict(self.shim_env(), VACORA_SHIM_MALLOC_FAIL_FROM=str(int(total * share)),
                               VACORA_SHIM_MALLOC_FAIL_COUNT="1")
                    r = self.run_shimmed(options + [self.tool.native(self.tree)], env)
                    self.assertTrueToTheDisk(r)
                    self.assertCanary()

    def test_address_space_limits(self):
        why = sanitized(self.tool)
        if why:
            self.skipTest(why)
        if self.tool.windows:
            self.skipTest("Wine itself needs far more address space than the limits tried")
        # From too little to start any worker to enough for all: threads
        # that cannot be had, then allocations that fail.
        for mb in (24, 40, 56, 64, 72, 80, 96):
            with self.subTest(limit_mb=mb):
                self.reset_tree()
                make(self.tree, WIDE)
                limit = mb << 20
                proc = subprocess.run(
                    self.tool.command(["-j=8", self.tool.native(self.tree)]),
                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                    timeout=300, preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit)))
                self.assertTrueToTheDisk(Result(proc.stdout, proc.returncode))
                self.assertCanary()


def prefixes(entry):
    parts = entry.rstrip("/").split("/")
    return ["/".join(parts[:k]) for k in range(1, len(parts) + 1)]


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

    def test_the_guard_line_goes_to_standard_error(self):
        # Standard output full: the line that tells why the run could not
        # finish cannot go there, so it goes to standard error.
        make(self.tree, ["a/", "keep/f"])
        with open("/dev/full", "wb") as full:
            proc = subprocess.run(self.tool.command([self.tool.native(self.tree)]), stdin=subprocess.DEVNULL,
                                  stdout=full, stderr=subprocess.PIPE, timeout=300)
        self.assertEqual(proc.returncode, 1)
        lines = proc.stderr.decode("utf-8", "replace").splitlines()
        self.assertTrue(any(l.startswith("EInOutError: ") for l in lines), lines)

    def test_run_whose_report_fills_the_buffer(self):
        # About 250 KB of report: the first write fails long before the
        # end, and the run stops there.
        for how in ("closed", "full", "broken pipe"):
            with self.subTest(stdout=how):
                names = ["d%04d-%s" % (i, "x" * 100) for i in range(1500)]
                make(self.tree, [n + "/" for n in names] + ["k%04d/f" % i for i in range(0, 1500, 100)])
                # One worker: the removals follow the report's order.
                code = self.run_with_stdout(how, ["-j=1", self.tool.native(self.tree)])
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


# How far the workers may run ahead of the report's writer (README), and the
# output buffer in which lines wait before they are written out.
WINDOW = 16384
OUTPUT_BUFFER = 64 * 1024


class BlockedOutput(HostileCase):
    """Standard output a pipe that nobody reads: the writer blocks, and the
    workers stop at most WINDOW turns ahead of it, whatever the tree's
    shape. Chains are the hard case: a directory's turn follows its only
    child's at once, without a new subtree to start."""

    # 12 chains of 1,638 levels: the 11th chain's deepest turn lies just
    # inside the window, the rest of that chain beyond it. (Paths stay under
    # the 4,096 bytes that Wine can hand to Linux.)
    CHAINS, LEVELS = 12, 1638

    def make_chains(self):
        for k in range(self.CHAINS):
            os.mkdir(os.path.join(self.tree, "c%02d" % k))
            fd = os.open(os.path.join(self.tree, "c%02d" % k), os.O_RDONLY)
            for _ in range(self.LEVELS - 1):
                os.mkdir("d", dir_fd=fd)
                below = os.open("d", os.O_RDONLY, dir_fd=fd)
                os.close(fd)
                fd = below
            os.close(fd)

    def left(self):
        """The directories of the chains still on disk."""
        n = 0
        for k in range(self.CHAINS):
            try:
                fd = os.open(os.path.join(self.tree, "c%02d" % k), os.O_RDONLY)
            except FileNotFoundError:
                continue
            n += 1
            while True:
                try:
                    below = os.open("d", os.O_RDONLY, dir_fd=fd)
                except FileNotFoundError:
                    break
                os.close(fd)
                fd = below
                n += 1
            os.close(fd)
        return n

    def remove_chains(self):
        """Removes what is left of the chains, deepest first (deeper than
        the recursion that the temporary directory's removal can take)."""
        for k in range(self.CHAINS):
            top = os.path.join(self.tree, "c%02d" % k)
            depth = 0
            while os.path.isdir(os.path.join(top, *["d"] * (depth + 1))):
                depth += 1
            for level in range(depth, -1, -1):
                if os.path.isdir(os.path.join(top, *["d"] * level)):
                    os.rmdir(os.path.join(top, *["d"] * level))

    def report_lines(self):
        """The report's lines in the run's order: the last chain first, each
        from its deepest directory up."""
        out = []
        for k in reversed(range(self.CHAINS)):
            for level in reversed(range(self.LEVELS)):
                rel = "/".join(["c%02d" % k] + ["d"] * level)
                out.append(self.tool.lines(self.attempt(rel)))
        return out

    def test_workers_stay_within_the_window_of_a_blocked_report(self):
        if self.tool.windows:
            self.skipTest("Wine hands every path to Linux whole, so chains deep enough to "
                          "show the window take many minutes there; the window is the "
                          "same code in both builds")
        self.make_chains()
        total = self.CHAINS * self.LEVELS
        self.addCleanup(self.remove_chains)
        rfd, wfd = os.pipe()
        try:
            proc = subprocess.Popen(self.tool.command(["-j=8", "-r=2000", self.tool.native(self.tree)]),
                                    stdout=wfd, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        finally:
            os.close(wfd)
        try:
            # Until the workers have stopped: removals began, and the tree
            # stays as it is.
            last, same, end = None, 0, time.monotonic() + 280
            while same < 6 and time.monotonic() < end:
                time.sleep(0.5)
                self.assertIsNone(proc.poll(), "the run ended with its report blocked")
                now = self.left()
                same = same + 1 if now == last and now < total else 0
                last = now
        finally:
            proc.kill()
            proc.wait()
        delivered = read_all(rfd)
        os.close(rfd)
        lines = self.report_lines()
        reported = 0
        while delivered.startswith(lines[reported]):
            delivered = delivered[len(lines[reported]):]
            reported += 1
        gone = total - self.left()
        # Besides the window: the lines waiting in the output buffer when
        # the writer blocked, and the one it was at.
        waiting, size = 0, 0
        while size + len(lines[reported + waiting]) <= 2 * OUTPUT_BUFFER:
            size += len(lines[reported + waiting])
            waiting += 1
        self.assertGreater(gone, reported)
        self.assertLessEqual(gone, reported + waiting + 1 + WINDOW,
                             "%d directories went, %d were reported" % (gone, reported))
        self.assertCanary()


if __name__ == "__main__":
    unittest.main()
