"""Makes the binary packages of one build tree with CPack and checks what a
user installs from them:

- what each package holds: the executable (stripped), the LICENSE, the
  README, the shell completions, and on POSIX the manual page;
- POSIX: the packaged executable is static and runs in a root that holds
  nothing but itself and a tree; the tarball is named with the architecture;
  the Debian package's files and fields (dpkg-deb, lintian when installed),
  and that it installs into and purges from a dpkg root of its own;
- Windows: vacora.exe carries its manifest, no link time, and runs under
  Wine;
- the completions offer exactly the options of the help table (bash and
  fish are asked for real completions, zsh checks the syntax);
- the manual page and the README name every option of the help table and
  state the number notation as the help screen does;
- a second build of the same source, in another directory, packs to the
  same bytes (skipped for sanitizer builds, which are never released).

  check_packages.py BUILD_DIR [RUNNER]
"""

import gzip
import hashlib
import os
import platform
import re
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import xml.etree.ElementTree as ET
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "blackbox"))
from test_version_resource import PeFile  # noqa: E402

RT_MANIFEST = 24
COMPLETIONS = ["vacora.bash", "_vacora", "vacora.fish", "vacora.ps1"]
SUPPORTED_OS = {  # Windows 7, 8, 8.1, 10 and 11
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
}


def cache_value(build, name):
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition("=")
            if key.split(":")[0] == name:
                return value
    return ""


def run(cmd, text=True, **kwargs):
    return subprocess.run(cmd, capture_output=True, text=text, **kwargs)


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def make_packages(build, out):
    subprocess.run(["cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", out],
                   check=True, cwd=build, stdout=subprocess.DEVNULL)
    return sorted(n for n in os.listdir(out) if n.endswith((".zip", ".tar.gz", ".deb")))


def table_options(help_text):
    """(forms, takes a value) of each entry of the help screen's options
    table: (["-r", "--recurse"], True)."""
    lines = help_text.splitlines()
    start = lines.index("Available options:") + 1
    options = []
    for line in lines[start:]:
        if not line.strip():
            break
        names = line[:27].split()
        if names:
            forms = [n.rstrip(",").split("=")[0] for n in names]
            options.append((forms, "=" in names[-1]))
    return options


def notation(source):
    with open(os.path.join(source, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r'set\(VACORA_NUMBER_NOTATION\s+"([^"]*)"\)', f.read()).group(1)


def member_bytes(path):
    """Name and content of each file in a ZIP or tarball (a DEB: its data)."""
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as z:
            return {n: z.read(n) for n in z.namelist()}
    if path.endswith(".deb"):
        data = run(["dpkg-deb", "--fsys-tarfile", path], text=False).stdout
        path = path + ".data.tar"
        with open(path, "wb") as f:
            f.write(data)
    with tarfile.open(path) as t:
        return {m.name: t.extractfile(m).read() for m in t.getmembers() if m.isfile()}


def differing_members(a, b):
    """What differs between two packages, to tell a changed file from
    changed archive metadata."""
    ma, mb = member_bytes(a), member_bytes(b)
    return sorted(n for n in set(ma) | set(mb) if ma.get(n) != mb.get(n)) or "none, the archive itself"


class Checker:
    def __init__(self, build, runner):
        self.build = build
        self.runner = [runner] if runner else []
        self.windows = bool(cache_value(build, "CMAKE_TOOLCHAIN_FILE"))
        self.static = cache_value(build, "VACORA_STATIC") == "ON"
        self.sanitized = cache_value(build, "VACORA_SANITIZE") not in ("", "OFF")
        self.source = cache_value(build, "CMAKE_HOME_DIRECTORY")
        self.problems = []
        self.notes = []

    def expect(self, ok, problem):
        if not ok:
            self.problems.append(problem)
        return ok

    # ---- the executable ---------------------------------------------------

    def tool(self, exe, *args, cwd=None):
        return run(self.runner + [exe] + list(args), cwd=cwd)

    def check_runs(self, exe, tmp):
        """The packaged executable cleans a tree; its help screen gives the
        table the other checks compare against."""
        tree = os.path.join(tmp, "tree")
        os.makedirs(os.path.join(tree, "a", "b"))
        os.makedirs(os.path.join(tree, "keep"))
        open(os.path.join(tree, "keep", "file"), "w").close()
        r = self.tool(exe, "-d", "Z:" + tree.replace("/", "\\") if self.windows else tree)
        self.expect(r.returncode == 0 and os.path.isdir(os.path.join(tree, "keep"))
                    and not os.path.exists(os.path.join(tree, "a")),
                    "the packaged executable did not clean a tree: %r" % r.stdout[-300:])
        return self.tool(exe, "-h").stdout.replace("\r\n", "\n")

    def check_stripped(self, exe, nm):
        out = run([nm, exe]).stdout
        self.expect(not out.splitlines(), "the executable is not stripped")

    def check_static(self, exe, tmp):
        if not self.static:
            self.notes.append("not static (sanitizer build): the packaged executable needs %s" %
                              " ".join(re.findall(r"\(NEEDED\).*\[(.*)\]", run(["readelf", "-d", exe]).stdout)))
            return
        kind = run(["file", exe]).stdout
        self.expect("statically linked" in kind or "static-pie linked" in kind, "file: not statically linked")
        dynamic = run(["readelf", "-d", exe]).stdout
        self.expect("NEEDED" not in dynamic, "readelf: NEEDED entries: %s" % dynamic)
        self.check_hardened_elf(exe, kind, dynamic)
        if os.geteuid() != 0:
            self.notes.append("not root: the chroot run is left out")
            return
        # A root holding nothing but the executable and a tree.
        root = os.path.join(tmp, "root")
        os.makedirs(os.path.join(root, "tree", "x", "y"))
        shutil.copy2(exe, os.path.join(root, "vacora"))
        r = run(["chroot", root, "/vacora", "/tree"])
        self.expect(r.returncode == 0 and r.stdout.endswith("Removed directories: 2\n")
                    and os.listdir(os.path.join(root, "tree")) == [],
                    "chroot run: %d %r" % (r.returncode, r.stdout))
        self.expect(sorted(os.listdir(root)) == ["tree", "vacora"], "the chroot run left files behind")

    def check_hardened_elf(self, exe, kind, dynamic):
        """Built as distributions build theirs: a static PIE with full RELRO,
        the tool's own code with a stack protector, no .comment section."""
        header = run(["readelf", "-hW", exe]).stdout
        if "static-pie linked" in kind:
            self.expect("DYN (Position-Independent Executable" in header, "readelf: not a PIE: %s" % header)
            self.expect("BIND_NOW" in dynamic and "PIE" in dynamic, "readelf: no BIND_NOW/PIE: %s" % dynamic)
        else:
            self.notes.append("the toolchain makes no static PIE: a static executable at a fixed address")
        self.expect("GNU_RELRO" in run(["readelf", "-lW", exe]).stdout, "readelf: no RELRO segment")
        self.expect(".comment" not in run(["readelf", "-SW", exe]).stdout, "the executable has a .comment section")
        library = os.path.join(self.build, "app", "libvacora_app.a")
        self.expect("__stack_chk_fail" in run(["nm", library]).stdout, "the tool's code has no stack protector")

    def check_hardened_pe(self, exe):
        """The PE header asks for an image that may load at any address,
        also above 4 GB, with data that cannot run, and it can: it has
        relocations."""
        with open(exe, "rb") as f:
            data = f.read()
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        characteristics = struct.unpack_from("<H", data, pe + 24 + 70)[0]
        for bit, name in ((0x20, "HIGH_ENTROPY_VA"), (0x40, "DYNAMIC_BASE"), (0x100, "NX_COMPAT")):
            self.expect(characteristics & bit, "PE DLL characteristics 0x%x lack %s" % (characteristics, name))
        sections = run(["x86_64-w64-mingw32-objdump", "-h", exe]).stdout
        self.expect(".reloc" in sections, "the executable has no relocations")

    def check_manifest(self, exe):
        with open(exe, "rb") as f:
            pe = PeFile(f.read())
        found = pe.resources(RT_MANIFEST)
        if not self.expect([n for n, _, _ in found] == [1], "no manifest resource 1: %r" % found):
            return
        ns = {"v1": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3",
              "c": "urn:schemas-microsoft-com:compatibility.v1",
              "ws": "http://schemas.microsoft.com/SMI/2016/WindowsSettings"}
        root = ET.fromstring(found[0][2])
        level = root.find("v3:trustInfo/v3:security/v3:requestedPrivileges/v3:requestedExecutionLevel", ns)
        self.expect(level is not None and level.get("level") == "asInvoker"
                    and level.get("uiAccess") == "false", "manifest: not asInvoker")
        aware = root.find("v3:application/v3:windowsSettings/ws:longPathAware", ns)
        self.expect(aware is not None and aware.text == "true", "manifest: not longPathAware")
        ids = {e.get("Id") for e in root.findall("c:compatibility/c:application/c:supportedOS", ns)}
        self.expect(ids == SUPPORTED_OS, "manifest: supportedOS %s" % sorted(ids))
        self.expect(b"activeCodePage" not in found[0][2], "manifest: sets the active code page")
        dump = run(["x86_64-w64-mingw32-objdump", "-p", exe]).stdout
        self.expect("Entry: ID: 0x000018" in dump, "objdump -p shows no RT_MANIFEST entry")
        # The linker writes no time; stripping writes SOURCE_DATE_EPOCH.
        with open(exe, "rb") as f:
            data = f.read()
        stamp = struct.unpack_from("<I", data, struct.unpack_from("<I", data, 0x3C)[0] + 8)[0]
        epoch = int(os.environ.get("SOURCE_DATE_EPOCH") or cache_value(self.build, "VACORA_SOURCE_DATE_EPOCH"))
        self.expect(stamp in (0, epoch), "the PE header holds the time %d" % stamp)

    # ---- completions and documents ----------------------------------------

    def check_completions(self, files, options):
        """`files` maps each completion script to its unpacked path."""
        words = sorted(f + ("=" if valued else "") for forms, valued in options for f in forms)
        bash = files["vacora.bash"]
        script = ('source "$1"; complete -p vacora; for w in --exclude-i - --; do '
                  'COMP_WORDS=(vacora "$w"); COMP_CWORD=1; COMP_LINE="vacora $w"; '
                  'COMP_POINT=${#COMP_LINE}; _vacora; echo "$w:${COMPREPLY[*]}"; done')
        out = run(["bash", "-c", script, "bash", bash]).stdout.splitlines()
        self.expect(out[:1] == ["complete -o filenames -F _vacora vacora"],
                    "bash: complete -p gives %r" % out[:1])
        replies = dict(line.split(":", 1) for line in out[1:])
        self.expect(replies.get("--exclude-i") == "--exclude-if-present=",
                    "bash: --exclude-i completes to %r" % replies.get("--exclude-i"))
        offered = sorted(replies.get("-", "").split())
        self.expect(offered == words, "bash: '-' offers %s, the table has %s" % (offered, words))
        self.check_bash_names(bash)
        if shutil.which("fish"):
            r = run(["fish", "--no-config", "-c", 'source $argv[1]; complete -C "vacora --exclude-i"',
                     files["vacora.fish"]])
            self.expect(r.stdout.split("\t")[0] == "--exclude-if-present", "fish: --exclude-i completes to %r" % r.stdout)
            r = run(["fish", "--no-config", "-c", 'source $argv[1]; complete -C "vacora --"',
                     files["vacora.fish"]])
            longs = sorted(l.split("\t")[0] for l in r.stdout.splitlines())
            want = sorted(f for forms, _ in options for f in forms if f.startswith("--"))
            self.expect(longs == want, "fish: '--' offers %s, the table has %s" % (longs, want))
        else:
            self.notes.append("fish not installed: its completion is not tried")
        if shutil.which("zsh"):
            r = run(["zsh", "-n", files["_vacora"]])
            self.expect(r.returncode == 0, "zsh: %s" % r.stderr)
        for name in ("_vacora", "vacora.ps1"):
            with open(files[name], encoding="utf-8") as f:
                text = f.read()
            missing = [f for forms, _ in options for f in forms if f not in text]
            self.expect(not missing, "%s misses %s" % (name, missing))

    def check_bash_names(self, bash):
        """bash offers directories whole, a name with a blank as one, and
        after "--" directories only, also for a word that looks like an
        option; with bash-completion loaded its own helper does it."""
        with tempfile.TemporaryDirectory(prefix="vacora-names-") as cwd:
            for d in ("my dir", "my other", "-x dir"):
                os.mkdir(os.path.join(cwd, d))
            open(os.path.join(cwd, "my file"), "w").close()
            script = ('source "$1"; shift; COMP_WORDS=(vacora "$@"); COMP_CWORD=$(($# )); _vacora; '
                      'printf "%s\\n" "${COMPREPLY[@]}"')
            for words, want in ((["my"], ["my dir", "my other"]), (["--", "-"], ["-x dir"]),
                                (["-n", "--", "my o"], ["my other"])):
                r = run(["bash", "-c", script, "bash", bash] + words, cwd=cwd)
                got = sorted(r.stdout.splitlines())
                self.expect(got == want, "bash: %r completes to %r, expected %r" % (words, got, want))
            helper = '_filedir() { COMPREPLY=("helper $1 $cur"); }; ' + script
            r = run(["bash", "-c", helper, "bash", bash, "my"], cwd=cwd)
            self.expect(r.stdout == "helper -d my\n", "bash: _filedir is not used: %r" % r.stdout)

    def check_documents(self, manual, readme, options, help_text):
        statement = notation(self.source)
        self.expect(statement in help_text, "the help screen does not state the number notation")
        with open(readme, encoding="utf-8") as f:
            readme_text = f.read()
        self.expect(statement in readme_text, "the README does not state the number notation")
        missing = [f for forms, _ in options for f in forms if "`%s" % f not in readme_text]
        self.expect(not missing, "the README does not name %s" % missing)
        if manual is None:
            return
        with gzip.open(manual, "rt", encoding="utf-8") as f:
            roff = f.read()
        plain = roff.replace("\\-", "-").replace("\\fB", "").replace("\\fP", "").replace("\\fI", "")
        for section in (".SH EXIT STATUS", ".SH SEE ALSO"):
            self.expect(section in roff, "the manual page has no %s" % section[4:])
        self.expect(re.search(r"\.BR find \(1\),\s*\.BR rmdir \(1\)", roff),
                    "the manual page's SEE ALSO does not name find(1) and rmdir(1)")
        self.expect("After -- " in plain, "the manual page does not state the -- rule")
        self.expect(statement in plain, "the manual page does not state the number notation")
        missing = [f for forms, _ in options for f in forms if f not in plain]
        self.expect(not missing, "the manual page does not name %s" % missing)

    # ---- the packages -----------------------------------------------------

    def check_windows(self, out, names, tmp):
        self.expect(names == ["vacora-1.0.0-win64.zip"], "packages: %s" % names)
        with zipfile.ZipFile(os.path.join(out, names[0])) as z:
            members = z.namelist()
            z.extractall(tmp)
            modes = {i.filename: (i.external_attr >> 16) & 0o7777 for i in z.infolist()}
            self.expect(all(m == (0o755 if n.endswith(".exe") else 0o644) for n, m in modes.items()),
                        "ZIP modes: %s" % {n: oct(m) for n, m in modes.items()})
            self.expect(all(not i.extra for i in z.infolist()), "the ZIP records owners or other fields")
        want = (["LICENSE", "README.md", "THIRD-PARTY-NOTICES.txt"] + sorted("completions/" + c for c in COMPLETIONS)
                + ["report.schema.json", "vacora.exe"])
        self.expect(members == want, "the ZIP holds %s, expected %s in this order" % (members, want))
        with open(os.path.join(tmp, "THIRD-PARTY-NOTICES.txt")) as f:
            text = f.read()
        for needed in ("winpthreads", "mingw-w64", "Runtime Library Exception"):
            self.expect(needed in text, "the notices lack %s" % needed)
        exe = os.path.join(tmp, "vacora.exe")
        if not os.path.isfile(exe):
            return
        self.check_stripped(exe, "x86_64-w64-mingw32-nm")
        self.check_hardened_pe(exe)
        self.check_manifest(exe)
        help_text = self.check_runs(exe, tmp)
        options = table_options(help_text)
        self.check_completions({c: os.path.join(tmp, "completions", c) for c in COMPLETIONS}, options)
        self.check_documents(None, os.path.join(tmp, "README.md"), options, help_text)

    def check_posix(self, out, names, tmp):
        tgz = "vacora-1.0.0-linux-%s.tar.gz" % platform.machine()
        deb = "vacora_1.0.0_%s.deb" % run(["dpkg", "--print-architecture"]).stdout.strip()
        self.expect(names == sorted([tgz, deb]), "packages: %s, expected %s and %s" % (names, tgz, deb))
        if tgz not in names:
            return
        top = tgz[:-len(".tar.gz")]
        notices = ["share/doc/vacora/THIRD-PARTY-NOTICES"] if self.static else []
        files = ["bin/vacora", "share/bash-completion/completions/vacora", "share/doc/vacora/LICENSE",
                 "share/doc/vacora/README.md"] + notices + ["share/doc/vacora/report.schema.json", "share/fish/vendor_completions.d/vacora.fish",
                 "share/man/man1/vacora.1.gz", "share/zsh/site-functions/_vacora"]
        with tarfile.open(os.path.join(out, tgz)) as t:
            members = t.getnames()
            t.extractall(tmp)
            owners = {(m.uid, m.gid, m.uname, m.gname) for m in t.getmembers()}
            self.expect(owners == {(0, 0, "root", "root")}, "tarball owners: %s" % owners)
            modes = {m.name: m.mode for m in t.getmembers()}
            self.expect(all(m == (0o755 if n.endswith("/bin/vacora") else 0o644) for n, m in modes.items()),
                        "tarball modes: %s" % {n: oct(m) for n, m in modes.items()})
        want = ["%s/%s" % (top, f) for f in files]
        self.expect(members == want, "%s holds %s, expected %s in this order" % (tgz, members, want))
        unpacked = os.path.join(tmp, top)
        if self.static:
            with open(os.path.join(unpacked, "share", "doc", "vacora", "THIRD-PARTY-NOTICES")) as f:
                text = f.read()
            for needed in ("GNU C Library", "GNU LESSER GENERAL PUBLIC LICENSE", "Runtime Library Exception"):
                self.expect(needed in text, "the notices lack %s" % needed)
        exe = os.path.join(unpacked, "bin", "vacora")
        if not os.path.isfile(exe):
            return
        self.check_stripped(exe, "nm")
        self.check_static(exe, tmp)
        help_text = self.check_runs(exe, tmp)
        options = table_options(help_text)
        share = os.path.join(unpacked, "share")
        self.check_completions({
            "vacora.bash": os.path.join(share, "bash-completion", "completions", "vacora"),
            "_vacora": os.path.join(share, "zsh", "site-functions", "_vacora"),
            "vacora.fish": os.path.join(share, "fish", "vendor_completions.d", "vacora.fish"),
            # Not packaged for Linux: checked in the build tree.
            "vacora.ps1": os.path.join(self.build, "completions", "vacora.ps1"),
        }, options)
        self.check_documents(os.path.join(share, "man", "man1", "vacora.1.gz"),
                             os.path.join(share, "doc", "vacora", "README.md"), options, help_text)
        if deb in names:
            self.check_deb(os.path.join(out, deb), files, tmp)

    def check_deb(self, deb, files, tmp):
        listing = run(["dpkg-deb", "-c", deb]).stdout
        for line in listing.splitlines():
            perms, owner, path = line.split()[0], line.split()[1], line.split()[-1]
            want = "drwxr-xr-x" if path.endswith("/") else "-rwxr-xr-x" if path == "./usr/bin/vacora" else "-rw-r--r--"
            self.expect((perms, owner) == (want, "root/root"), "DEB member %s: %s %s" % (path, perms, owner))
        paths = sorted(line.split()[-1][2:] for line in listing.splitlines() if not line.endswith("/"))
        # The copyright file stands for LICENSE and the notices; below /usr,
        # zsh looks in its vendor directory.
        files = [f.replace("zsh/site-functions", "zsh/vendor-completions") for f in files
                 if f not in ("share/doc/vacora/LICENSE", "share/doc/vacora/THIRD-PARTY-NOTICES")]
        want = sorted(["usr/" + f for f in files] + [
            "usr/share/doc/vacora/copyright", "usr/share/doc/vacora/changelog.gz"]
            + (["usr/share/lintian/overrides/vacora"] if self.static else []))
        self.expect(paths == want, "the DEB holds %s, expected %s" % (paths, want))
        fields = {}
        for line in run(["dpkg-deb", "-f", deb]).stdout.splitlines():
            if not line.startswith(" "):
                key, _, value = line.partition(": ")
                fields[key] = value
        for key, value in (("Package", "vacora"), ("Version", "1.0.0"), ("Section", "utils")):
            self.expect(fields.get(key) == value, "DEB field %s: %r" % (key, fields.get(key)))
        if self.static:
            self.expect("Depends" not in fields, "DEB: a static executable depends on %r" % fields.get("Depends"))
        else:
            self.expect("libc6" in fields.get("Depends", ""), "DEB: no dependency on libc6")
        copyright = run(["sh", "-c", 'dpkg-deb --fsys-tarfile "$1" | tar xO ./usr/share/doc/vacora/copyright',
                         "sh", deb]).stdout
        self.expect(copyright.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"),
                    "the copyright file is not machine-readable: %r" % copyright[:200])
        if self.static:
            self.expect("License: LGPL-2.1+" in copyright and "GCC-exception-3.1" in copyright,
                        "the copyright file does not name the licences of the static executable")
        if shutil.which("lintian"):
            r = run(["lintian", "--pedantic", deb])
            self.notes.append("lintian: %s" % (r.stdout.strip() or "no findings"))
            self.expect(r.returncode == 0 and not r.stdout.strip(), "lintian: %s" % r.stdout)
        else:
            self.notes.append("lintian not installed")
        # Install into, and purge from, a dpkg root of its own.
        root = os.path.join(tmp, "dpkg-root")
        for d in ("var/lib/dpkg/info", "var/lib/dpkg/updates"):
            os.makedirs(os.path.join(root, d))
        for f in ("status", "available"):
            open(os.path.join(root, "var/lib/dpkg", f), "w").close()
        # The root holds no other package: a dynamic executable's
        # dependencies are taken as met.
        dpkg = ["dpkg", "--root=" + root, "--force-not-root", "--force-script-chrootless"]
        if not self.static:
            dpkg.append("--force-depends")
        r = run(dpkg + ["-i", deb])
        if not self.expect(r.returncode == 0, "dpkg -i: %s" % (r.stdout + r.stderr)):
            return
        exe = os.path.join(root, "usr", "bin", "vacora")
        self.expect(run([exe, "-V"]).stdout.startswith("Vacora version 1.0"), "the installed vacora does not run")
        r = run(dpkg + ["--purge", "vacora"])
        left = [os.path.join(d, f) for d, _, fs in os.walk(os.path.join(root, "usr")) for f in fs]
        self.expect(r.returncode == 0 and not left, "dpkg --purge: %s, left %s" % (r.stdout + r.stderr, left))

    def check_reproducible(self, out, names, tmp):
        """A second build of the same source in another directory gives the
        same packages, byte for byte."""
        if self.sanitized:
            self.notes.append("sanitizer build: the second build is left out")
            return
        # Built by another user (as root: nobody) under umask 027, which
        # must change nothing in the packages.
        as_other = []
        work = tmp
        if os.geteuid() == 0 and shutil.which("setpriv"):
            work = tempfile.mkdtemp(prefix="vacora-pkg-other-")
            os.chown(work, 65534, 65534)
            as_other = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"]
        else:
            self.notes.append("not root: the second build runs as this user, under umask 027")
        as_other += ["sh", "-c", 'umask 027 && exec "$@"', "sh"]
        try:
            self.build_again(out, names, os.path.join(work, "second-build"), os.path.join(work, "second-packages"),
                             as_other)
        finally:
            if work != tmp:
                shutil.rmtree(work, ignore_errors=True)

    def build_again(self, out, names, second, again, as_other):
        settings = ["-DVACORA_TESTS=OFF"]
        # The same compilers and strip as well: the clang build packs with
        # clang's code.
        for name in ("CMAKE_BUILD_TYPE", "CMAKE_TOOLCHAIN_FILE", "CMAKE_C_COMPILER", "CMAKE_CXX_COMPILER",
                     "CMAKE_STRIP", "VACORA_MAKER", "VACORA_HOME_HOST", "VACORA_SOURCE_DATE_EPOCH",
                     "VACORA_STATIC"):
            value = cache_value(self.build, name)
            if value:
                settings.append("-D%s=%s" % (name, value))
        generator = cache_value(self.build, "CMAKE_GENERATOR")
        for cmd in (["cmake", "-S", self.source, "-B", second, "-G", generator] + settings,
                    ["cmake", "--build", second, "-j4"],
                    ["cpack", "--config", os.path.join(second, "CPackConfig.cmake"), "-B", again]):
            r = run(as_other + cmd, cwd=os.path.dirname(second), env=dict(os.environ, HOME=os.path.dirname(second)))
            if not self.expect(r.returncode == 0, "second build: %s" % (r.stdout + r.stderr)[-2000:]):
                return
        names2 = sorted(n for n in os.listdir(again) if n.endswith((".zip", ".tar.gz", ".deb")))
        self.expect(names2 == names, "the second build makes %s" % names2)
        for name in names:
            if name in names2:
                first, second_pkg = os.path.join(out, name), os.path.join(again, name)
                self.expect(sha256(first) == sha256(second_pkg),
                            "%s differs between two builds of one source (members: %s)"
                            % (name, differing_members(first, second_pkg)))
        self.notes.append("reproducible: " + " ".join("%s %s" % (n, sha256(os.path.join(out, n))[:16])
                                                      for n in names))


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    checker = Checker(build, sys.argv[2] if len(sys.argv) == 3 else "")
    with tempfile.TemporaryDirectory(prefix="vacora-pkg-") as tmp:
        out = os.path.join(tmp, "packages")
        names = make_packages(build, out)
        unpacked = os.path.join(tmp, "unpacked")
        os.makedirs(unpacked)
        if checker.windows:
            checker.check_windows(out, names, unpacked)
        else:
            checker.check_posix(out, names, unpacked)
        checker.check_reproducible(out, names, tmp)
    for note in checker.notes:
        print(note)
    for problem in checker.problems:
        print("PROBLEM:", problem)
    if not checker.problems:
        print("packages: %s" % " ".join(names))
    return 1 if checker.problems else 0


if __name__ == "__main__":
    sys.exit(main())
