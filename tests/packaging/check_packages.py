"""Makes the binary package of one build tree with CPack and checks what a
user unpacks: the executable (stripped), the LICENSE and the README, and on
POSIX the manual page.

  check_packages.py BUILD_DIR
"""

import os
import subprocess
import sys
import tarfile
import tempfile
import zipfile


def cache_value(build, name):
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition("=")
            if key.split(":")[0] == name:
                return value
    return ""


def symbol_count(nm, exe):
    """How many symbols the executable still holds (0 once stripped)."""
    out = subprocess.run([nm, exe], capture_output=True, text=True).stdout
    return len(out.splitlines())


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    windows = bool(cache_value(build, "CMAKE_TOOLCHAIN_FILE"))
    with tempfile.TemporaryDirectory(prefix="vacora-pkg-") as out:
        subprocess.run(["cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", out],
                       check=True, cwd=build, stdout=subprocess.DEVNULL)
        problems = []
        if windows:
            [name] = [n for n in os.listdir(out) if n.endswith(".zip")]
            with zipfile.ZipFile(os.path.join(out, name)) as z:
                members = set(z.namelist())
                if "vacora.exe" in members:
                    z.extract("vacora.exe", out)
            want = {"vacora.exe", "LICENSE", "README.md"}
            exe = os.path.join(out, "vacora.exe")
            nm = "x86_64-w64-mingw32-nm"
        else:
            [name] = [n for n in os.listdir(out) if n.endswith(".tar.gz")]
            with tarfile.open(os.path.join(out, name)) as t:
                files = [m for m in t.getmembers() if m.isfile()]
                top = {m.name.split("/", 1)[0] for m in files}
                members = {m.name.split("/", 1)[1] for m in files if "/" in m.name}
                t.extractall(out, members=[m for m in files if m.name.endswith("/bin/vacora")])
            if len(top) != 1:
                problems.append("expected one top directory, found %s" % sorted(top))
            want = {"bin/vacora", "share/man/man1/vacora.1",
                    "share/doc/vacora/LICENSE", "share/doc/vacora/README.md"}
            exe = os.path.join(out, next(iter(top)), "bin", "vacora") if top else ""
            nm = "nm"
        if members != want:
            problems.append("%s holds %s, expected %s" % (name, sorted(members), sorted(want)))
        if os.path.isfile(exe) and symbol_count(nm, exe):
            problems.append("the executable is not stripped")
        for p in problems:
            print(p)
        if not problems:
            print("%s: %s" % (name, " ".join(sorted(members))))
        return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
