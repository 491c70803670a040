"""scripts/run.sh builds in the checkout that holds it and runs the tool in
the caller's directory with the caller's arguments.

The script runs in a copy of its checkout whose build steps are stand-ins
(a cmake and an install-deps.sh that only record how they were called, and
a tool that shows its directory and arguments), so the test neither builds
nor removes anything. It is the same for both builds.
"""

import os
import shutil
import stat
import subprocess

from harness import TreeTestCase

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "run.sh")


def write_script(path, body):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body)
    os.chmod(path, stat.S_IRWXU)


class RunScript(TreeTestCase):
    def test_builds_in_its_checkout_and_runs_where_it_is_called(self):
        repo = os.path.realpath(self.path("repo"))
        log = self.path("calls.log")
        os.makedirs(os.path.join(repo, "scripts"))
        shutil.copy2(SCRIPT, os.path.join(repo, "scripts", "run.sh"))
        record = 'echo "$(basename "$0") $PWD $*" >> "%s"\n' % log
        write_script(os.path.join(repo, "scripts", "install-deps.sh"), record)
        write_script(self.path("bin/cmake"), record)
        write_script(os.path.join(repo, "build", "posix", "app", "vacora"),
                     'pwd\nfor a in "$@"; do echo "[$a]"; done\n')
        caller = os.path.realpath(self.path("caller"))
        os.makedirs(caller)
        env = dict(os.environ, PATH=self.path("bin") + os.pathsep + os.environ.get("PATH", ""))

        proc = subprocess.run(["../repo/scripts/run.sh", ".", "a b", "-n"], cwd=caller, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout.decode().splitlines(), [caller, "[.]", "[a b]", "[-n]"])
        with open(log) as f:
            calls = f.read().splitlines()
        names = [c.split(" ", 2) for c in calls]
        self.assertEqual([n[0] for n in names], ["install-deps.sh", "cmake", "cmake"])
        self.assertEqual(names[0][2], "build")
        # Both build steps run in the checkout, the second one builds.
        self.assertEqual([n[1] for n in names[1:]], [repo, repo])
        self.assertIn("--build", names[2][2])
