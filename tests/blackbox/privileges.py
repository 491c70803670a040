"""Runs the tool as an unprivileged throwaway user.

CI and the development machines run as root, and root passes every
permission check: a directory with mode 0 is still readable and a read-only
parent still lets its children go. Tests that need the OS to refuse
something therefore run the tool as nobody (uid and gid 65534) through
`setpriv`, on a fixture that nobody owns. When the tests already run as an
ordinary user, the tool runs as that user and nothing changes hands.

The executable (and the Wine wrapper) are copied into a directory every user
can reach, because the build tree may sit below a directory that only root
can enter. The Windows build needs a Wine prefix owned by the user that runs
it; one is made the first time it is needed (wineboot as nobody) and kept in
/tmp for later runs, with a lock so that parallel runs do not both set it up.
"""

import atexit
import fcntl
import hashlib
import os
import shutil
import stat
import subprocess
import tempfile

from harness import Result
import wine_prefix

UID = 65534
GID = 65534



def dropping():
    """True when the tool must be run as another user to meet refusals."""
    return os.geteuid() == 0


def why_not_available():
    """None when refusals can be shown; else the reason why not."""
    if dropping() and shutil.which("setpriv") is None:
        return "running as root and setpriv is missing, so no refusal can be shown"
    return None


def give_away(path):
    """Hands `path` and everything below it to the unprivileged user; links
    themselves change owner, never their targets. Works on deep trees."""
    if not dropping():
        return
    os.lchown(path, UID, GID)
    if os.path.isdir(path) and not os.path.islink(path):
        for _, dirnames, filenames, dirfd in os.fwalk(path):
            for name in dirnames + filenames:
                os.chown(name, UID, GID, dir_fd=dirfd, follow_symlinks=False)


def _prefix_command():
    if not dropping():
        return []
    return ["setpriv", "--reuid=%d" % UID, "--regid=%d" % GID, "--clear-groups", "--"]


class _Staging:
    """Copies of the executable and the wrapper that the user can run."""

    def __init__(self):
        self.dir = None

    def get(self, path):
        if self.dir is None:
            self.dir = tempfile.mkdtemp(prefix="vacora-unpriv-")
            os.chmod(self.dir, 0o755)
            atexit.register(shutil.rmtree, self.dir, True)
        target = os.path.join(self.dir, os.path.basename(path))
        if not os.path.exists(target):
            shutil.copy2(path, target)
            os.chmod(target, 0o755)
        return target


_staging = _Staging()


def _make_wine_prefix():
    """A Wine prefix and home directory owned by the unprivileged user."""
    uid = UID if dropping() else os.geteuid()
    key = hashlib.sha1(("%d" % uid).encode()).hexdigest()[:10]
    base = os.path.join(tempfile.gettempdir(), "vacora-wine-unpriv-" + key)
    os.makedirs(base, exist_ok=True)
    os.chmod(base, 0o755)
    home, prefix = os.path.join(base, "home"), os.path.join(base, "prefix")
    env = dict(os.environ, HOME=home, WINEPREFIX=prefix, WINEDEBUG="-all")
    env.pop("DISPLAY", None)
    with open(os.path.join(base, "lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        def make_dirs():
            for d in (home, prefix):
                os.makedirs(d, exist_ok=True)
                if dropping():
                    os.chown(d, UID, GID)

        make_dirs()
        # One server for the whole test run; it ends 30 s after its last
        # client.
        wine_prefix.start_server(env, _prefix_command())
        done = os.path.join(prefix, ".vacora-ready")
        if not os.path.exists(done):
            wine_prefix.boot(env, _prefix_command(), make_dirs)
            open(done, "w").close()
    return env


_wine_prefix = wine_prefix.MadeOnce(_make_wine_prefix)


def run_unprivileged(tool, args, timeout=300, stdout=subprocess.PIPE, cwd=None):
    """Runs the tool with `args` as the unprivileged user; returns a Result."""
    exe = _staging.get(tool.exe) if dropping() else tool.exe
    cmd = [exe] + list(args)
    env = None
    if tool.runner:
        runner = _staging.get(tool.runner) if dropping() else tool.runner
        cmd = [runner] + cmd
        env = _wine_prefix.get()
    # Standard error goes nowhere: helper processes that Wine starts on the
    # first run stay alive with it, and a pipe would not end until they do.
    proc = subprocess.run(_prefix_command() + cmd, stdout=stdout, stderr=subprocess.DEVNULL,
                          stdin=subprocess.DEVNULL, timeout=timeout, env=env, cwd=cwd)
    return Result(proc.stdout if proc.stdout is not None else b"", proc.returncode)


def mode_of(path):
    return stat.S_IMODE(os.lstat(path).st_mode)
