"""scripts/run.sh builds in the checkout that holds it, in a build directory
of its own, and runs the tool in the caller's directory with the caller's
arguments; a failed build step shows its output. scripts/install-deps.sh
says what is missing where it cannot install it.

The scripts run in a copy of their checkout whose build steps are stand-ins
(a cmake and an install-deps.sh that only record how they were called, and
a tool that shows its directory and arguments), on a PATH that holds only
the stand-ins and the few real tools the scripts use, so the test neither
builds, installs nor removes anything. It is the same for both builds.
"""

import os
import shutil
import stat
import subprocess

from harness import TreeTestCase

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")
# What the scripts call besides the build tools.
BASIC_TOOLS = ["bash", "sh", "dirname", "basename", "cat", "grep", "printf", "echo"]


def write_script(path, body):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body)
    os.chmod(path, stat.S_IRWXU)


class Scripts(TreeTestCase):
    def setUp(self):
        super().setUp()
        self.repo = os.path.realpath(self.path("repo"))
        self.log = self.path("calls.log")
        os.makedirs(os.path.join(self.repo, "scripts"))
        for name in ("run.sh", "install-deps.sh"):
            shutil.copy2(os.path.join(SCRIPTS, name), os.path.join(self.repo, "scripts", name))
        self.record = 'echo "$(basename "$0") $PWD $*" >> "%s"\n' % self.log
        self.bin = self.path("bin")
        os.makedirs(self.bin)
        for tool in BASIC_TOOLS:
            real = shutil.which(tool)
            if real:
                os.symlink(real, os.path.join(self.bin, tool))

    def stand_in(self, name, body=None):
        write_script(os.path.join(self.bin, name), self.record if body is None else body)

    def run_script(self, name, *args, cwd=None):
        env = {"PATH": self.bin, "HOME": self.tmp}
        return subprocess.run([os.path.join(self.repo, "scripts", name)] + list(args), cwd=cwd or self.tmp,
                              env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)

    def calls(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [c.split(" ", 2) for c in f.read().splitlines()]


class RunScript(Scripts):
    def setUp(self):
        super().setUp()
        write_script(os.path.join(self.repo, "scripts", "install-deps.sh"), self.record)
        write_script(os.path.join(self.repo, "build", "run", "app", "vacora"),
                     'pwd\nfor a in "$@"; do echo "[$a]"; done\n')

    def test_builds_in_its_checkout_and_runs_where_it_is_called(self):
        for tool in ("cmake", "g++", "ninja"):
            self.stand_in(tool)
        caller = os.path.realpath(self.path("caller"))
        os.makedirs(caller)
        proc = self.run_script("run.sh", ".", "a b", "-n", cwd=caller)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout.decode().splitlines(), [caller, "[.]", "[a b]", "[-n]"])
        self.assertEqual(proc.stderr, b"")
        names = self.calls()
        # The build tools are there: nothing to install.
        self.assertEqual([n[0] for n in names], ["cmake", "cmake"])
        # Its own build directory, without the tests, then the build of the tool.
        configure, build = names[0][2].split(), names[1][2].split()
        self.assertEqual(configure[:4], ["-S", self.repo, "-B", os.path.join(self.repo, "build", "run")])
        self.assertIn("-DVACORA_TESTS=OFF", configure)
        self.assertIn("Ninja", configure)
        self.assertEqual(build[:2], ["--build", os.path.join(self.repo, "build", "run")])

    def test_installs_what_is_missing(self):
        # No compiler and no ninja: install-deps.sh is asked for what a run needs.
        self.stand_in("cmake")
        proc = self.run_script("run.sh", "-V")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        names = self.calls()
        self.assertEqual([n[0] for n in names], ["install-deps.sh", "cmake", "cmake"])
        self.assertEqual(names[0][2], "run")

    def test_a_failed_build_shows_its_output(self):
        for tool in ("g++", "ninja"):
            self.stand_in(tool)
        # ninja writes a compiler's errors on standard output.
        self.stand_in("cmake", self.record + 'case "$1" in --build) echo "main.cc:3:1: error: expected \';\'";'
                                             ' echo "ninja: build stopped"; exit 1;; esac\n')
        proc = self.run_script("run.sh", "-V")
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(proc.stdout, b"")
        err = proc.stderr.decode()
        self.assertIn("main.cc:3:1: error: expected ';'\nninja: build stopped\n", err)
        self.assertIn("the build failed", err)


class InstallDeps(Scripts):
    def test_without_apt_it_names_what_is_missing(self):
        # Neither dpkg-query nor apt-get.
        proc = self.run_script("install-deps.sh", "run")
        self.assertEqual(proc.returncode, 1)
        err = proc.stderr.decode()
        self.assertIn("Missing: cmake ninja-build g++", err)
        self.assertIn("apt-get is not there", err)
        self.assertNotIn("command not found", err)

    def test_without_root_or_sudo_it_says_how(self):
        self.stand_in("dpkg-query", "exit 1\n")
        self.stand_in("apt-get")
        self.stand_in("id", "echo 1000\n")
        proc = self.run_script("install-deps.sh", "run")
        self.assertEqual(proc.returncode, 1)
        err = proc.stderr.decode()
        self.assertIn("sudo is not there", err)
        self.assertIn("apt-get install cmake ninja-build g++", err)
        self.assertEqual(self.calls(), [], "apt-get was called")

    def test_nothing_missing_installs_nothing(self):
        self.stand_in("dpkg-query", "echo 'install ok installed'\n")
        self.stand_in("apt-get")
        proc = self.run_script("install-deps.sh", "build")
        self.assertEqual((proc.returncode, proc.stdout, proc.stderr), (0, b"", b""))
        self.assertEqual(self.calls(), [])
