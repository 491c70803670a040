"""Wine prefixes of the test suites' own: where Wine lives on this machine,
and how a prefix is made and its server ended."""

import os
import shutil
import subprocess
import tempfile
import time

WINE = "/usr/lib/wine/wine64" if os.path.exists("/usr/lib/wine/wine64") else "wine64"
WINESERVER = ("/usr/lib/wine/wineserver" if os.path.exists("/usr/lib/wine/wineserver")
              else "wineserver")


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
