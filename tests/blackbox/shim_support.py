"""Runs the tool with the fault-injection library (tests/shim/fault_shim.c)
preloaded, to fail its directory reads or to hold it at one system call
while the test changes the tree.

run_tests.py passes the library's path in VACORA_SHIM. Under Wine the
library is preloaded into Wine's processes: the tool's own and the
wineserver, which does the final removal of every file and directory. The
wineserver reads its settings when it starts, so every run under Wine gets a
server of its own, in a prefix kept for these runs beside the library.
"""

import fcntl
import os
import shutil
import subprocess
import time

from harness import Result
from hostile_support import HostileCase
import wine_prefix



def shim_path():
    path = os.environ.get("VACORA_SHIM", "")
    return path if path and os.path.exists(path) else None


def _make_shim_prefix(module):
    """A Wine prefix whose wineserver is started afresh for every run, one
    per test module: CTest runs the modules at once, and each restarts its
    own server."""
    base = os.path.join(os.path.dirname(shim_path()), "wineprefix-shim", module)
    prefix, home = os.path.join(base, "prefix"), os.path.join(base, "home")
    env = dict(os.environ, WINEPREFIX=prefix, HOME=home, WINEDEBUG="-all")
    env.pop("DISPLAY", None)
    os.makedirs(prefix, exist_ok=True)
    os.makedirs(home, exist_ok=True)
    with open(os.path.join(base, "lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        done = os.path.join(prefix, ".vacora-ready")
        if not os.path.exists(done):
            wine_prefix.boot(env)
            wine_prefix.stop_server(env)
            open(done, "w").close()
    return env


_prefix = wine_prefix.MadeOnce(_make_shim_prefix)


class ShimCase(HostileCase):
    """A hostile-tree test whose runs may fail reads or pause; `self.pause_dir`
    is where a paused run leaves its marker and waits for the word to go."""

    def setUp(self):
        super().setUp()
        if shim_path() is None:
            self.skipTest("the fault-injection library was not built (no --shim)")
        self.pause_dir = self.path("pause")
        os.mkdir(self.pause_dir)

    def shim_env(self, read_fail=None, read_fail_from=1, pause=None, trace=None, open_fail=None,
                 open_fail_from=1):
        """The environment of a run: `read_fail` names the directory whose
        reads fail from read number `read_fail_from` on; `open_fail` the
        object whose opens fail from open number `open_fail_from` on;
        `pause` is (call, name, n); `trace` a file to log the calls in."""
        env = dict(_prefix.get(type(self).__module__) if self.tool.windows else os.environ)
        env["LD_PRELOAD"] = shim_path()
        # The sanitizer runtime must otherwise come first in the process.
        env["ASAN_OPTIONS"] = "verify_asan_link_order=0"
        if read_fail:
            env["VACORA_SHIM_READ_FAIL"] = read_fail
            env["VACORA_SHIM_READ_FAIL_FROM"] = str(read_fail_from)
        if open_fail:
            env["VACORA_SHIM_OPEN_FAIL"] = open_fail
            env["VACORA_SHIM_OPEN_FAIL_FROM"] = str(open_fail_from)
        if pause:
            call, name, n = pause
            env["VACORA_SHIM_PAUSE"] = "%s:%s:%d" % (call, name, n)
            env["VACORA_SHIM_PAUSE_DIR"] = self.pause_dir
        if trace:
            env["VACORA_SHIM_TRACE"] = trace
        return env

    def _fresh_server(self, env):
        if self.tool.windows:
            wine_prefix.stop_server(env)
            self.addCleanup(wine_prefix.stop_server, env)

    def run_shimmed(self, args, env, timeout=300):
        """Runs the tool to its end; returns a Result."""
        self._fresh_server(env)
        # Standard error is kept where Wine's helpers cannot hold it open.
        err = subprocess.DEVNULL if self.tool.windows else subprocess.PIPE
        proc = subprocess.run(self.tool.command(args), stdout=subprocess.PIPE,
                              stderr=err, stdin=subprocess.DEVNULL,
                              env=env, timeout=timeout)
        return Result(proc.stdout, proc.returncode, proc.stderr or b"")

    def start_shimmed(self, args, env, stdout=subprocess.PIPE):
        """Starts the tool; the caller waits for the pause and lets it go."""
        self._fresh_server(env)
        proc = subprocess.Popen(self.tool.command(args), stdout=stdout,
                                stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, env=env)
        self.addCleanup(self._end, proc)
        return proc

    def _end(self, proc):
        self.release()
        try:
            proc.wait(timeout=120)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        if proc.stdout:
            proc.stdout.close()

    def wait_paused(self, proc, timeout=120):
        """Waits until the run is held at the chosen call; returns the call
        and the name it holds at."""
        marker = os.path.join(self.pause_dir, "paused")
        end = time.monotonic() + timeout
        while not os.path.exists(marker):
            if proc.poll() is not None:
                self.fail("the run ended (code %s) before it reached the pause" % proc.returncode)
            if time.monotonic() > end:
                self.fail("the run did not reach the pause")
            time.sleep(0.005)
        time.sleep(0.01)  # the marker's text is written right after it is made
        with open(marker) as f:
            return f.read().split()

    def release(self):
        open(os.path.join(self.pause_dir, "go"), "w").close()

    def reset_pause(self):
        """Makes the pause ready for the next run."""
        for name in ("paused", "go"):
            try:
                os.remove(os.path.join(self.pause_dir, name))
            except FileNotFoundError:
                pass

    def rehearse(self, build, options, call, name, until="remove"):
        """Runs the tool once, with a trace, on a twin of the test's tree:
        `build(root)` makes the scenario below `root` (the tree is
        root/tree). Returns how many `call`s on `name` the tool made before
        its first `until` call on `name`: pausing at the last of them holds
        a run at its last look before it acts."""
        twin = self.path("twin")
        os.mkdir(twin)
        build(twin)
        trace = self.path("trace.txt")
        self.run_shimmed(list(options) + [self.tool.native(os.path.join(twin, "tree"))],
                         self.shim_env(trace=trace))
        with open(trace) as f:
            # "PID CALL NAME TID"; the thread does not matter here.
            lines = [(f[0], f[1], " ".join(f[2:-1])) for f in
                     (line.split(" ") for line in f.read().splitlines())]
        acting = [i for i, (_, c, n) in enumerate(lines) if c == until and n == name]
        self.assertTrue(acting, "the rehearsal never got to %s %s" % (until, name))
        before = lines[:acting[0]]
        # On POSIX the tool acts itself; under Wine the wineserver does the
        # removal, and the looks are those of the tool's process.
        looks = [l for l in before if l[1] == call and l[2] == name]
        pid = lines[acting[0]][0] if not self.tool.windows else (looks[-1][0] if looks else None)
        shutil.rmtree(twin)
        os.remove(trace)
        return sum(1 for l in looks if l[0] == pid)

    def finish(self, proc, timeout=300):
        """Lets a paused run go and returns its Result."""
        self.release()
        out = proc.stdout.read() if proc.stdout else b""
        proc.wait(timeout=timeout)
        return Result(out, proc.returncode)
