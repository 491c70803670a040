"""Runs the real Vacora executable on real directory trees.

The runner (run_tests.py) sets VACORA_EXE, VACORA_PLATFORM ("posix" or
"windows") and VACORA_RUNNER (the Wine wrapper for the Windows build, empty
for the POSIX one). Tests build trees with the standard library on the Linux
side; the Windows build sees them through Wine's Z: drive.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from dataclasses import dataclass


@dataclass
class Result:
    stdout: bytes
    code: int
    stderr: bytes = b""

    @property
    def text(self):
        return self.stdout.decode("utf-8", "surrogateescape")



def read_all(fd):
    """Everything the pipe `fd` delivers until its writers are gone."""
    chunks = []
    while True:
        b = os.read(fd, 1 << 16)
        if not b:
            return b"".join(chunks)
        chunks.append(b)

class Tool:
    def __init__(self, exe, platform, runner):
        self.exe = os.path.abspath(exe)
        self.platform = platform
        self.runner = runner or ""
        self.windows = platform == "windows"
        self.nl = b"\r\n" if self.windows else b"\n"
        self.sep = "\\" if self.windows else "/"
        self.exe_name = os.path.basename(self.exe)

    def sanitizers(self):
        """The sanitizer runtimes the executable was built with ("address",
        "thread"); none for the Windows build."""
        if self.windows:
            return set()
        with open(self.exe, "rb") as f:
            image = f.read()
        return {name for name, symbol in (("address", b"__asan_init"), ("thread", b"__tsan_init"))
                if symbol in image}

    def native(self, path):
        """The form in which the tool sees a Linux path."""
        path = os.path.abspath(path)
        if not self.windows:
            return path
        return "Z:" + path.replace("/", "\\")

    def command(self, args, exe=None):
        cmd = [exe or self.exe] + list(args)
        return ([self.runner] if self.runner else []) + cmd

    def run(self, args, cwd=None, exe=None, timeout=300, stdout=subprocess.PIPE, env=None,
            preexec_fn=None, **kwargs):
        # Under Wine, helper processes that the first start leaves running
        # inherit the error stream and would hold a pipe open for as long as
        # they live; the tool itself writes nothing there.
        # A file, unlike a pipe, does not keep anyone waiting for them; what
        # Wine writes there is shown when a run ends with nothing on standard
        # output, which the tool itself never does.
        # A Wine client that lost its server before the tool wrote a line
        # ("wine client error", a broken connection under load) has not run
        # the tool's report; that one start is tried again, once.
        for attempt in (1, 2):
            err = tempfile.TemporaryFile() if self.windows else subprocess.PIPE
            try:
                proc = subprocess.run(self.command(args, exe), cwd=cwd, stdout=stdout,
                                      stderr=err, stdin=subprocess.DEVNULL,
                                      timeout=timeout, env=env, preexec_fn=preexec_fn, **kwargs)
                lost_server = False
                if self.windows:
                    err.seek(0)
                    wine_err = err.read()
                    if stdout == subprocess.PIPE and not proc.stdout:
                        sys.stderr.write("Wine wrote, for a run without output (exit code %d):\n%s\n"
                                         % (proc.returncode, wine_err.decode("utf-8", "replace")[:4000]))
                        lost_server = b"wine client error" in wine_err
            finally:
                if self.windows:
                    err.close()
            if not lost_server or attempt == 2:
                break
        return Result(proc.stdout if proc.stdout is not None else b"", proc.returncode,
                      proc.stderr or b"")

    def copy_as(self, new_name, directory):
        """A copy of the executable under another name, in `directory`."""
        target = os.path.join(directory, new_name)
        shutil.copy2(self.exe, target)
        return target

    def lines(self, *lines):
        """The bytes of `lines`, each ended by the platform's line break."""
        return b"".join(l.encode("utf-8", "surrogateescape") + self.nl for l in lines)


_tool = None


def tool():
    global _tool
    if _tool is None:
        _tool = Tool(os.environ["VACORA_EXE"], os.environ.get("VACORA_PLATFORM", "posix"),
                     os.environ.get("VACORA_RUNNER", ""))
    return _tool


def make_tree(root, entries):
    """Creates `entries` below `root`: "x/" a directory, "x -> t" a symbolic
    link to t, anything else a file holding one byte."""
    for item in entries:
        if " -> " in item:
            name, target = item.split(" -> ", 1)
            path = os.path.join(root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            os.symlink(target, path)
            continue
        path = os.path.join(root, item)
        if item.endswith("/"):
            os.makedirs(path, exist_ok=True)
        else:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(b"x")


def tree_state(root):
    """Every entry below `root` as a sorted list of relative paths, directories
    with a trailing "/", links as "name -> target"."""
    out = []
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            full = os.path.join(dirpath, name)
            rel = os.path.relpath(full, root)
            if os.path.islink(full):
                out.append(rel + " -> " + os.readlink(full))
            elif os.path.isdir(full):
                out.append(rel + "/")
            else:
                out.append(rel)
    return sorted(out)


def remove_tree(path, ignore_errors=False):
    """Removes `path` and all below it, first giving back the permissions a
    test may have taken away."""
    if not os.path.lexists(path):
        return
    for dirpath, dirnames, _ in os.walk(path):
        for d in dirnames:
            p = os.path.join(dirpath, d)
            if not os.path.islink(p):
                try:
                    os.chmod(p, 0o755)
                except OSError:
                    pass
    shutil.rmtree(path, ignore_errors=ignore_errors)


class TreeTestCase(unittest.TestCase):
    """A test with a fresh temporary directory `self.tmp` and the tool."""

    def setUp(self):
        self.tool = tool()
        self.tmp = tempfile.mkdtemp(prefix="vacora-bb-")
        self.addCleanup(self._cleanup)

    def _cleanup(self):
        remove_tree(self.tmp, ignore_errors=True)

    def path(self, rel=""):
        return os.path.join(self.tmp, rel) if rel else self.tmp

    def shown(self, rel=""):
        """How the tool writes the path of `rel` below the temporary dir."""
        p = self.tool.native(self.path(rel)) if rel else self.tool.native(self.tmp)
        return p

    def run_tool(self, *args, **kwargs):
        return self.tool.run(list(args), **kwargs)

    def assertOutput(self, result, lines, code=0):
        self.assertEqual(result.stdout.decode("utf-8", "surrogateescape"),
                         self.tool.lines(*lines).decode("utf-8", "surrogateescape"))
        self.assertEqual(result.code, code)
