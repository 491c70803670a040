"""Wine prefixes of the test suites' own: where Wine lives on this machine,
and how a prefix is made and its server started and ended.

Run as a program, it is CTest's Wine fixture for the build tree's prefix
(WINEPREFIX): `boot` makes it and keeps one server for the test run, which
ends by itself 30 s after its last client; `stop` ends that server."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

WINE = "/usr/lib/wine/wine64" if os.path.exists("/usr/lib/wine/wine64") else "wine64"
WINESERVER = ("/usr/lib/wine/wineserver" if os.path.exists("/usr/lib/wine/wineserver")
              else "wineserver")


class MadeOnce:
    """Prefixes made at most once each, by `make(*key)`: one that could not
    be made is not tried again by every test, its failure is raised again."""

    def __init__(self, make):
        self._make = make
        self._made = {}

    def get(self, *key):
        if key not in self._made:
            try:
                self._made[key] = (self._make(*key), None)
            except Exception as e:  # noqa: BLE001 - kept and raised again as it was
                self._made[key] = (None, e)
        env, failure = self._made[key]
        if failure is not None:
            raise failure
        return env


def start_server(env, command_prefix=(), persist=30):
    """Starts the prefix's server, to stay `persist` seconds after its last
    client (a server already running stays as it is)."""
    subprocess.run(list(command_prefix) + [WINESERVER, "-p%d" % persist], env=env,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=60)


def stop_server(env, command_prefix=()):
    """Ends the prefix's server, if one runs, and waits until it is gone."""
    for flag in ("-k", "-w"):
        subprocess.run(list(command_prefix) + [WINESERVER, flag], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)


def boot(env, command_prefix=(), make_dirs=None, tries=3):
    """Makes the prefix env["WINEPREFIX"] with wineboot. On a loaded
    machine wineboot now and then fails (exit 1) or stalls; the half-made
    prefix is wiped and made again, and the last failure says what Wine
    printed. `make_dirs()` makes the prefix and home directories (with their
    owner). Wine's output goes to a file, never a pipe: the processes
    wineboot starts keep its descriptors and outlive it, so reading a pipe
    to its end waits for them too."""
    prefix = env["WINEPREFIX"]
    # Without Wine's Mono and Gecko installers, which the tool needs neither
    # of and which would try to download them.
    env = dict(env, WINEDLLOVERRIDES="mscoree,mshtml=")
    for attempt in range(1, tries + 1):
        if make_dirs:
            make_dirs()
        else:
            os.makedirs(prefix, exist_ok=True)
        with tempfile.TemporaryFile() as output:
            try:
                code = subprocess.run(list(command_prefix) + [WINE, "wineboot", "-i"], env=env,
                                      stdin=subprocess.DEVNULL, stdout=output, stderr=output,
                                      timeout=240).returncode
            except subprocess.TimeoutExpired:
                code = "timed out"
            if code == 0:
                return
            output.seek(0)
            printed = output.read().decode(errors="replace")[-2000:]
        stop_server(env, command_prefix)
        if attempt == tries:
            raise RuntimeError("wineboot -i failed %d times (last: %s): %s" % (tries, code, printed))
        shutil.rmtree(prefix, ignore_errors=True)
        time.sleep(attempt)


def main(command):
    env = dict(os.environ, WINEDEBUG="-all")
    if command == "stop":
        try:
            stop_server(env)
        except subprocess.TimeoutExpired:
            pass  # a server that will not end is no failure of the tests
        return 0

    def prepare():
        os.makedirs(env["WINEPREFIX"], exist_ok=True)
        start_server(env)

    try:
        boot(env, make_dirs=prepare)
    except (RuntimeError, subprocess.TimeoutExpired) as e:
        # The tests that need the prefix are not run on a broken one.
        print(e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
