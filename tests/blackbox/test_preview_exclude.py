"""What a run shows before and while it works: the preview (-n), the
exclusions (-x), the OS's reason for a refused removal, and the status line
while a big tree is listed."""

import errno
import fcntl
import os
import pty
import re
import shutil
import signal
import stat
import struct
import subprocess
import tempfile
import termios
import threading
import time
import tty

from harness import TreeTestCase, make_tree, remove_tree, tool, tree_state
from hostile_support import STILL_THERE, make
from shim_support import ShimCase
import privileges


def snapshot(root):
    """Everything a run could change below `root` and on `root` itself: each
    entry's type and permission bits (where Wine keeps the read-only
    attribute), the modification time of every directory (which a removal
    or a creation inside it changes) and extended attributes (where Wine
    keeps the hidden and system attributes it sets)."""
    out = []
    for dirpath, dirnames, filenames in os.walk(root):
        names = [""] if dirpath == root else []
        for name in names + sorted(dirnames + filenames):
            full = os.path.join(dirpath, name) if name else dirpath
            st = os.lstat(full)
            try:
                xattrs = sorted((a, os.getxattr(full, a, follow_symlinks=False))
                                for a in os.listxattr(full, follow_symlinks=False))
            except OSError:
                xattrs = None
            mtime = st.st_mtime_ns if stat.S_ISDIR(st.st_mode) else None
            out.append((os.path.relpath(full, root), stat.S_IFMT(st.st_mode),
                        stat.S_IMODE(st.st_mode), mtime, xattrs))
    return out


def summary(listed, empty, removed, errors=0):
    lines = ["All directories: %d" % listed, "Empty directories: %d" % empty,
             "Removed directories: %d" % removed]
    return lines + (["Errors: %d" % errors] if errors else [])


class RunOutput(TreeTestCase):
    """Reading the preview and the report back as lists of paths."""

    def lines_of(self, result):
        text = result.text
        nl = self.tool.nl.decode()
        self.assertTrue(text.endswith(nl), text[-200:])
        return text[:-len(nl)].split(nl)

    def split_report(self, result, pattern):
        """The paths of the lines matching `pattern` (one group: the path),
        which must all come first, and the number of directories listed.
        Checks the empty line and the summary that follow them."""
        lines = self.lines_of(result)
        paths = []
        for line in lines:
            m = re.fullmatch(pattern, line)
            if not m:
                break
            paths.append(m.group(1))
        rest = lines[len(paths):]
        if paths:
            self.assertEqual(rest[:1], [""], lines)
            rest = rest[1:]
        self.assertEqual(len(rest), 3, lines)
        listed = int(re.fullmatch(r"All directories: (\d+)", rest[0]).group(1))
        return paths, listed, rest

    def preview(self, result):
        paths, listed, rest = self.split_report(result, r'Would remove directory: "(.*)"')
        self.assertEqual(rest, summary(listed, len(paths), 0))
        self.assertEqual(result.code, 0)
        return paths, listed

    def removed(self, result):
        paths, listed, rest = self.split_report(result, r'Removing directory: "(.*)" \.\.\. OK')
        self.assertEqual(rest, summary(listed, len(paths), len(paths)))
        self.assertEqual(result.code, 0)
        return paths, listed


class Preview(RunOutput):
    # A little of everything: files that keep their parents, branches that
    # empty in cascade, a depth to limit, directories with the read-only
    # attribute (Windows: mode without write bits) and the hidden one (Wine
    # shows names that begin with a dot as hidden), names that differ in case,
    # and a link to a directory that is empty. Not the link for the Windows
    # build: Wine cannot remove a Linux symbolic link through a handle, so
    # the real run would fail where the preview, which asks the OS nothing,
    # lists it.
    MIXED = ["keep/file.txt", "keep/empty/", "cascade/a/b/c/", "cascade/a/side/",
             "mixed/has/f", "mixed/none/x/", "deep/d1/d2/d3/", ".hidden/", "ro/", "rop/inner/",
             "Upper/", "lower/"]
    LINK = "lnk -> cascade/a/side"
    READ_ONLY = ["ro", "rop/inner"]

    def make_mixed(self):
        root = self.path("tree")
        if os.path.isdir(root):
            remove_tree(root)
        make_tree(root, self.MIXED + ([] if self.tool.windows else [self.LINK]))
        for d in self.READ_ONLY:
            os.chmod(os.path.join(root, d), 0o555)
        return root

    def relative(self, paths, main):
        prefix = self.tool.native(main) + self.tool.sep
        for p in paths:
            self.assertTrue(p.startswith(prefix) or p == self.tool.native(main), p)
        return [p[len(prefix):].replace(self.tool.sep, "/") if p.startswith(prefix) else "."
                for p in paths]

    def test_preview_is_the_real_run_that_follows_it(self):
        variants = [
            ([], ""),
            (["-d"], "cascade"),
            (["-r=2"], ""),
            (["-k"], ""),
            (["-x=side", "--exclude=D?"], ""),
            (["-j=4"], ""),
        ]
        for options, main_rel in variants:
            with self.subTest(options=options):
                root = self.make_mixed()
                main = os.path.join(root, main_rel) if main_rel else root
                args = options + [self.tool.native(main)]
                before = snapshot(root)
                would, listed = self.preview(self.run_tool("-n", *args))
                self.assertEqual(snapshot(root), before, "the preview changed the tree")
                went, listed_then = self.removed(self.run_tool(*args))
                self.assertEqual(went, would)
                self.assertEqual(listed_then, listed)
                if not options:
                    self.assertEqual(sorted(self.relative(would, main)), sorted([
                        "keep/empty", "cascade/a/b/c", "cascade/a/b", "cascade/a/side",
                        "cascade/a", "cascade", "mixed/none/x", "mixed/none", "deep/d1/d2/d3",
                        "deep/d1/d2", "deep/d1", "deep", ".hidden", "ro", "rop/inner", "rop",
                        "Upper", "lower"] + ([] if self.tool.windows else ["lnk"])))
                    self.assertEqual(tree_state(root), ["keep/", "keep/file.txt", "mixed/",
                                                        "mixed/has/", "mixed/has/f"])

    def test_nothing_to_preview(self):
        make_tree(self.tmp, ["keep/f"])
        r = self.run_tool("--dry-run", self.shown())
        self.assertOutput(r, summary(1, 0, 0))


class Exclusions(RunOutput):
    def attempt(self, rel):
        return 'Removing directory: "%s" ... OK' % self.shown(rel)

    def test_exact_names_protect_their_ancestors(self):
        make_tree(self.tmp, ["proj/.git/", "proj/node_modules/pkg/", "proj/src/empty/",
                             "proj/build/out/", "other/"])
        r = self.run_tool("-x=.git", "-x=node_modules", self.shown())
        # Neither excluded directory is listed or counted; "proj" holds them
        # and stays.
        self.assertOutput(r, [self.attempt("proj/src/empty"), self.attempt("proj/src"),
                              self.attempt("proj/build/out"), self.attempt("proj/build"),
                              self.attempt("other"), ""] + summary(6, 5, 5))
        self.assertEqual(tree_state(self.tmp), ["proj/", "proj/.git/", "proj/node_modules/",
                                                "proj/node_modules/pkg/"])

    def test_deep_exclusion_keeps_the_whole_branch(self):
        make_tree(self.tmp, ["a/b/c/keepme/", "a/b/c/gone/", "a/b/side/"])
        r = self.run_tool("-d", "-x=keepme", self.shown("a"))
        self.assertOutput(r, [self.attempt("a/b/side"), self.attempt("a/b/c/gone"), ""]
                          + summary(5, 2, 2))
        self.assertEqual(tree_state(self.tmp), ["a/", "a/b/", "a/b/c/", "a/b/c/keepme/"])

    def test_masks(self):
        names = ["build", "Build.tmp", "x.tmp", "a", "ab", "abc", "cache", "data"]
        cases = [
            (["-x=*.tmp"], ["Build.tmp", "x.tmp"]),
            (["-x=?b"], ["ab"]),
            (["-x=a*"], ["a", "ab", "abc"]),
            (["-x=BUILD"], ["build"]),                  # any case
            (["-x=b?ild*"], ["build", "Build.tmp"]),
            (["-x=c?che", "--exclude=A"], ["a", "cache"]),
            (["-x=*a*a*"], ["data"]),
            (["-x=*"], names),
            (["-x=dat"], []),                           # a mask matches whole names
            (["-x=zzz"], []),
        ]
        for options, kept in cases:
            with self.subTest(options=options):
                make_tree(self.tmp, [n + "/" for n in names])
                went, listed = self.removed(self.run_tool(*(options + [self.shown()])))
                self.assertEqual(listed, len(names) - len(kept))
                self.assertEqual(tree_state(self.tmp), sorted(n + "/" for n in kept))

    def test_masks_match_alike_on_every_build(self):
        # Characters compared by code point under Unicode's simple case
        # folding, whatever the build: letters whose fold is another
        # letter, and characters outside the 16-bit range, which "?" takes
        # as one.
        cases = [
            ("\u00df", "\u1e9e", True),          # ß, capital sharp s
            ("k", "\u212a", True),                # Kelvin sign
            ("s", "\u017f", True),                # long s
            ("\u03c3", "\u03c2", True),           # σ, final sigma
            ("\u01c5", "\u01c6", True),           # ǅ, ǆ
            ("\u00e4rger", "\u00c4RGER", True),
            ("?", "\U0001F600", True),            # one emoji, one character
            ("??", "\U0001F600", False),
            ("x?y", "x\U00010348y", True),
            ("e", "\u00e9", False),               # no folding of accents
            ("ss", "\u00df", False),              # simple folding: ß is not "ss"
        ]
        for i, (mask, name, excluded) in enumerate(cases):
            with self.subTest(mask=mask, name=name):
                top = "t%d" % i
                make_tree(self.path(top), [name + "/", "other/"])
                went, _ = self.removed(self.run_tool("-x=" + mask, self.shown(top)))
                self.assertEqual(tree_state(self.path(top)), [name + "/"] if excluded else [])
                self.assertEqual(len(went), 1 if excluded else 2)

    def test_excluded_link_stays(self):
        # Without -x each link would go, its target being empty; with it the
        # link is content of "holder", which stays.
        cases = [
            # The target lies outside the tree and stays.
            ("outside", ["tree/holder/lnk -> ../../outside/empty", "outside/empty/"], [],
             ["tree/", "tree/holder/", "tree/holder/lnk -> ../../outside/empty", "outside/",
              "outside/empty/"]),
            # The target is in the tree and goes on its own path.
            ("inside", ["tree/target/", "tree/holder/lnk -> ../target"], ["tree/target"],
             ["tree/", "tree/holder/", "tree/holder/lnk -> ../target"]),
        ]
        for name, entries, removed, end_state in cases:
            with self.subTest(name):
                if name == "inside" and self.tool.windows:
                    self.skipTest("Wine does not see a dangling link, and the run leaves one "
                                  "once it removed the target: its parent looks empty")
                shutil.rmtree(self.path("tree"), ignore_errors=True)
                shutil.rmtree(self.path("outside"), ignore_errors=True)
                make_tree(self.tmp, entries)
                r = self.run_tool("-j=1", "-x=lnk", self.shown("tree"))
                self.assertOutput(r, [self.attempt(rel) for rel in removed]
                                  + ([""] if removed else []) + summary(1 + len(removed),
                                                                        len(removed), len(removed)))
                self.assertEqual(tree_state(self.tmp), sorted(end_state))

    def test_preview_leaves_out_what_is_excluded(self):
        make_tree(self.tmp, ["a/.git/", "a/b/", "c/"])
        r = self.run_tool("-n", "-x=.GIT", self.shown())
        self.assertOutput(r, ['Would remove directory: "%s"' % self.shown("c"),
                              'Would remove directory: "%s"' % self.shown("a/b"), ""]
                          + summary(3, 2, 0))
        self.assertEqual(tree_state(self.tmp), ["a/", "a/.git/", "a/b/", "c/"])


UNREAD_NOTE = "Not all of its content could be read: the outcome depends on what the OS finds."


class UnreadContent(ShimCase):
    """The preview lists every directory that the run attempts, also those
    whose content the listing could not read: each of those with a note on
    the next line, since the OS decides at its turn."""

    def previewed(self, result):
        """(rel, whether a note follows) for each line of a preview."""
        lines = result.text.split(self.tool.nl.decode())
        out, i = [], 0
        while lines[i].startswith("Would remove directory: "):
            path = lines[i][len('Would remove directory: "'):-1]
            note = lines[i + 1] == UNREAD_NOTE
            out.append((self.relative(path), note))
            i += 2 if note else 1
        return out

    def attempted(self, result):
        return [(a[0], a[1]) for a in self.parse_report(result)[0]]

    def relative(self, path):
        base = self.shown_in_tree("") + self.tool.sep
        self.assertTrue(path.startswith(base), path)
        return path[len(base):].replace(self.tool.sep, "/")

    def test_directories_that_cannot_be_read(self):
        self.need_refusals()
        # Mode 0311: the unprivileged user may enter them and remove
        # entries, not list them.
        make(self.tree, ["dir/", "full/f", "plain/"])
        for d in ("dir", "full"):
            os.chmod(os.path.join(self.tree, d), 0o311)
        preview = self.clean("-n", unprivileged=True)
        self.assertEqual(sorted(self.previewed(preview)),
                         [("dir", True), ("full", True), ("plain", False)])
        self.assertEqual(preview.code, 0)
        r = self.clean(unprivileged=True)
        attempts = self.attempted(r)
        self.assertEqual(sorted(a[0] for a in attempts), ["dir", "full", "plain"])
        if not self.tool.windows:
            # (Wine opens a directory to remove it, which mode 0311 refuses.)
            self.assertEqual(sorted(attempts), [("dir", "OK"), ("full", "FAILED"), ("plain", "OK")])

    def test_directory_whose_read_fails_part_way(self):
        if self.tool.windows:
            self.skipTest("Wine takes a failed read for the end of a directory, so the Windows "
                          "build is never told of the error")
        # One entry per read: the first read fails, or the one after the
        # three entries (".", ".." and "inner") that would say "end".
        for n, listed in ((1, [("dir", True)]), (4, [("dir", True), ("dir/inner", False)])):
            with self.subTest(fail_from=n):
                self.reset_tree()
                make(self.tree, ["dir/inner/"])
                env = self.shim_env(read_fail="dir", read_fail_from=n)
                preview = self.run_shimmed(["-n", self.tool.native(self.tree)], env)
                self.assertEqual(sorted(self.previewed(preview)), listed)
                self.assertEqual(preview.stderr.decode(),
                                 self.listing_failures(["dir"], "Input/output error"))
                self.assertEqual(preview.code, 1)
                r = self.run_shimmed([self.tool.native(self.tree)], env)
                self.assertEqual(sorted(a[0] for a in self.attempted(r)), [p for p, _ in listed])
                self.assertEqual(r.code, 1)


class Reasons(RunOutput):
    """A removal the OS refuses shows the OS's own message on the line after
    its attempt."""

    def expect_refusal(self, result, refused_rel, reason):
        self.assertOutput(result, [
            'Removing directory: "%s" ... FAILED' % self.shown(refused_rel), reason,
            'Removing directory: "%s" ... OK' % self.shown("free"), ""] + summary(3, 2, 1, 1),
            code=1)

    def test_immutable_parent(self):
        if os.geteuid() != 0:
            self.skipTest("only root may make a directory immutable")
        make_tree(self.tmp, ["imm/empty/", "free/"])
        imm = self.path("imm")
        proc = subprocess.run(["chattr", "+i", imm], stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE)
        if proc.returncode != 0:
            self.skipTest("chattr +i is refused here: %s" % proc.stderr.decode().strip())
        self.addCleanup(subprocess.run, ["chattr", "-i", imm])
        r = self.run_tool(self.shown())
        # Linux refuses with EPERM. Wine accepts the removal and Linux keeps
        # the directory, which the run sees.
        reason = STILL_THERE if self.tool.windows else os.strerror(errno.EPERM)
        self.expect_refusal(r, "imm/empty", reason)
        self.assertEqual(tree_state(self.tmp), ["imm/", "imm/empty/"])

    def test_read_only_parent(self):
        reason = privileges.why_not_available()
        if reason:
            self.skipTest(reason)
        make_tree(self.tmp, ["ro/empty/", "free/"])
        os.chmod(self.path("ro"), 0o555)
        privileges.give_away(self.tmp)
        r = privileges.run_unprivileged(self.tool, [self.shown()])
        # Linux refuses with EACCES. Wine accepts the removal here too and
        # Linux keeps the directory; the OS's own reasons under Wine are
        # shown by the hostile suites (a directory Wine cannot open).
        reason = STILL_THERE if self.tool.windows else os.strerror(errno.EACCES)
        self.expect_refusal(r, "ro/empty", reason)
        self.assertEqual(tree_state(self.tmp), ["ro/", "ro/empty/"])


# ---- The status line -----------------------------------------------------------------------

STATUS = re.compile(r"Listed directories: (\d+)")



def run_held_back(tool, args, tree, stdout, stderr, hold, stopped):
    """Runs the tool with `args` and, from the start of its look at `tree`,
    holds it back (stopped for `stopped` seconds at a time) for as long as
    `hold()` says; returns the exit code. A process group of its own: were the
    stopped tool in the group of the test runner, whose parent may be gone,
    any process of that group ending meanwhile would orphan it, and the
    kernel would send the stopped tool SIGHUP."""
    proc = subprocess.Popen(tool.command(args), stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr,
                            preexec_fn=os.setpgrp)
    try:
        while proc.poll() is None and not in_tree(proc.pid, tree):
            time.sleep(0.001)
        deadline = time.monotonic() + 120
        while proc.poll() is None and time.monotonic() < deadline and hold():
            time.sleep(0.005)
            os.kill(proc.pid, signal.SIGSTOP)
            time.sleep(stopped)
            os.kill(proc.pid, signal.SIGCONT)
        return proc.wait(timeout=300)
    finally:
        if proc.poll() is None:
            os.kill(proc.pid, signal.SIGCONT)
            proc.kill()
            proc.wait()



def held_back_off_a_terminal(run, seconds):
    """Calls `run(out, err, hold)` with a file for standard output and a pipe
    for standard error, `hold` true for `seconds`; returns the exit code and
    what the two streams got."""
    err_r, err_w = os.pipe()
    with tempfile.TemporaryFile() as out:
        try:
            start = time.monotonic()
            code = run(out, err_w, lambda: time.monotonic() - start < seconds)
        finally:
            os.close(err_w)
        os.set_blocking(err_r, False)
        try:
            err = os.read(err_r, 65536)
        except BlockingIOError:
            err = b""
        finally:
            os.close(err_r)
        out.seek(0)
        return code, out.read(), err


class Screen:
    """Just enough of a terminal to see what a person would see: the lines of
    text, and every state of the line the cursor is on after each piece of
    output. Wine's console writes through escape sequences (cursor moves,
    erasing), a POSIX program writes the bytes themselves; both end up here.
    """

    CSI = re.compile(rb"\x1b\[([?0-9;]*)([@-~])")

    def __init__(self):
        self.rows = [[]]
        self.row = 0
        self.col = 0
        self.states = []  # (row, text) after each piece of output

    def text(self, r):
        return "".join(self.rows[r]).rstrip()

    def put(self, chars):
        line = self.rows[self.row]
        for ch in chars:
            while len(line) < self.col:
                line.append(" ")
            if self.col < len(line):
                line[self.col] = ch
            else:
                line.append(ch)
            self.col += 1

    def move_to_row(self, r):
        while len(self.rows) <= r:
            self.rows.append([])
        self.row = r

    def feed(self, data):
        pos = 0
        while pos < len(data):
            m = self.CSI.match(data, pos)
            if m:
                self.escape(m.group(1).decode(), m.group(2).decode())
                pos = m.end()
            else:
                end = pos
                while end < len(data) and data[end] not in b"\r\n\x1b\b":
                    end += 1
                if end > pos:
                    self.put(data[pos:end].decode("utf-8", "replace"))
                    pos = end
                else:
                    ch = data[pos:pos + 1]
                    pos += 1
                    if ch == b"\r":
                        self.col = 0
                    elif ch == b"\n":
                        self.move_to_row(self.row + 1)
                        self.col = 0
                    elif ch == b"\b":
                        self.col = max(0, self.col - 1)
            self.states.append((self.row, self.text(self.row)))

    def escape(self, params, final):
        if params.startswith("?"):
            return  # cursor shown or hidden
        nums = [int(p) if p else 0 for p in params.split(";")] if params else []
        n = nums[0] if nums and nums[0] else 1
        line = self.rows[self.row]
        if final == "K":
            mode = nums[0] if nums else 0
            if mode == 0:
                del line[self.col:]
            elif mode == 1:
                line[:self.col + 1] = [" "] * min(len(line), self.col + 1)
            else:
                line.clear()
        elif final == "G":
            self.col = n - 1
        elif final == "C":
            self.col += n
        elif final == "D":
            self.col = max(0, self.col - n)
        elif final in "Hf":
            self.move_to_row((nums[0] if nums and nums[0] else 1) - 1)
            self.col = (nums[1] if len(nums) > 1 and nums[1] else 1) - 1
        elif final == "A":
            self.row = max(0, self.row - n)
        elif final == "B":
            self.move_to_row(self.row + n)
        elif final == "J":
            if (nums[0] if nums else 0) == 2:
                self.rows = [[] for _ in self.rows]
        # Colours and modes ("m", "h", "l") change nothing that is read here.

    def lines(self):
        out = [self.text(r) for r in range(len(self.rows))]
        while out and not out[-1]:
            out.pop()
        return out


def in_tree(pid, root):
    """Whether the process holds a handle inside `root`, i.e. its listing has
    begun."""
    try:
        for fd in os.listdir("/proc/%d/fd" % pid):
            try:
                if os.readlink("/proc/%d/fd/%s" % (pid, fd)).startswith(root):
                    return True
            except OSError:
                pass
    except OSError:
        pass
    return False


def read_terminal(master, sink):
    """Hands everything the terminal shows to `sink` until its last writer
    is gone."""
    while True:
        try:
            data = os.read(master, 65536)
        except OSError:
            return
        if not data:
            return
        sink(data)


def open_terminal():
    """A pseudo-terminal that passes the bytes as written (no "\n" turned
    into "\r\n") and is wide enough that no report line wraps."""
    master, slave = pty.openpty()
    tty.setraw(slave)
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 300, 0, 0))
    return master, slave


class StatusLine(TreeTestCase):
    """The listing of a big tree shows a status line on a terminal, and
    nothing reaches standard error otherwise.

    The tree is big for the build (listing costs much more under Wine), it
    is listed by one worker, and once the listing has begun the tool is held
    back: stopped for all but 5 ms of each tenth of a second (SIGSTOP and
    SIGCONT, which it cannot notice), so that its listing lasts well past
    half a second on any machine."""

    @classmethod
    def setUpClass(cls):
        base = "/dev/shm" if os.access("/dev/shm", os.W_OK) else None
        cls.big = tempfile.mkdtemp(prefix="vacora-status-", dir=base)
        tops, per_top = (30, 100) if tool().windows else (300, 200)
        for i in range(tops):
            top = os.path.join(cls.big, "d%03d" % i)
            os.mkdir(top)
            for j in range(per_top):
                leaf = os.path.join(top, "e%03d" % j)
                os.mkdir(leaf)
                os.close(os.open(os.path.join(leaf, "f"), os.O_CREAT | os.O_WRONLY))
        # With the empty directory that each run adds and removes.
        cls.listed = tops * (per_top + 1) + 1

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.big, ignore_errors=True)

    def report(self):
        shown = self.tool.native(os.path.join(self.big, "zz-empty"))
        return ['Removing directory: "%s" ... OK' % shown, ""] + summary(self.listed, 1, 1)

    def run_held_back(self, stdout, stderr, hold):
        """Runs the tool on the big tree, with one empty directory that sorts
        last so that the first report line comes at once, and holds it back
        from the start of its listing for as long as `hold()` says; returns
        the exit code."""
        os.mkdir(os.path.join(self.big, "zz-empty"))
        return run_held_back(self.tool, ["-j=1", self.tool.native(self.big)], self.big, stdout, stderr, hold,
                             stopped=0.095)

    def test_status_line_on_a_terminal(self):
        # Standard output and standard error on one terminal, as a person
        # sees them.
        master, slave = open_terminal()
        screen = Screen()
        raw = bytearray()
        lock = threading.Lock()

        def sink(data):
            with lock:
                raw.extend(data)
                screen.feed(data)

        def counts():
            return [int(m.group(1)) for _, t in screen.states for m in [STATUS.fullmatch(t)] if m]

        def until_two_counts():
            with lock:
                return len(set(counts())) < 2

        reader = threading.Thread(target=read_terminal, args=(master, sink))
        reader.start()
        try:
            code = self.run_held_back(slave, slave, until_two_counts)
        finally:
            os.close(slave)
            reader.join(timeout=60)
            os.close(master)
        self.assertEqual(code, 0)

        seen = counts()
        self.assertGreaterEqual(len(set(seen)), 2, "no status line seen: %r" % bytes(raw[:500]))
        self.assertEqual(seen, sorted(seen), "the count went back")
        self.assertLessEqual(seen[-1], self.listed)
        # The report as it stays on the screen: nothing of the status line.
        self.assertEqual(screen.lines(), self.report())
        # The status line was gone before the first report line was written.
        first_report = next(i for i, (_, t) in enumerate(screen.states)
                            if t.startswith("Removing directory:"))
        last_status = max(i for i, (_, t) in enumerate(screen.states[:first_report])
                          if STATUS.fullmatch(t))
        self.assertIn("", [t for _, t in screen.states[last_status:first_report]])
        if not self.tool.windows:
            # The bytes themselves: each count rewrites the line, and the line
            # is blanked before the report begins.
            m = re.fullmatch(rb"((?:\rListed directories: \d+)+)\r( +)\r(.*)", bytes(raw), re.S)
            self.assertIsNotNone(m, bytes(raw[:300]))
            self.assertGreaterEqual(len(m.group(2)), len("Listed directories: %d" % seen[-1]))
            self.assertEqual(m.group(3), self.tool.lines(*self.report()))

    def test_nothing_on_standard_error_otherwise(self):
        # A pipe, read once the tool has ended (under Wine, helper processes
        # may keep its far end open). Held back for 1.5 s: on a terminal the
        # status line would show.
        code, out, err = held_back_off_a_terminal(
            lambda out, err_w, hold: self.run_held_back(out, err_w, hold), 1.5)
        self.assertEqual((code, out), (0, self.tool.lines(*self.report())))
        self.assertEqual(err, b"")


REMOVAL = re.compile(r"Removing: (\d+) of (\d+) \((\d+) %\)")


class RemovalProgress(TreeTestCase):
    """Where the report does not show each attempt on the screen (it goes
    to a file, or the run is quiet), a long removal phase shows its progress
    on a terminal's standard error, with the phase's total, and erases it
    before the summary; nothing goes to standard error that is no terminal.
    The tool is held back as for the status line of the listing."""

    def make_empty_tree(self):
        remove_tree(self.tmp)
        os.makedirs(self.tmp, exist_ok=True)
        tops, per_top = (20, 40) if self.tool.windows else (200, 100)
        for i in range(tops):
            for j in range(per_top):
                os.makedirs(os.path.join(self.tmp, "d%03d" % i, "e%03d" % j))
        return tops * (per_top + 1)

    def run_held_back(self, options, stdout, stderr, hold):
        return run_held_back(self.tool, ["-j=1"] + options + [self.shown()], self.tmp, stdout, stderr, hold,
                             stopped=0.045)

    def on_terminal(self, options, report_to_terminal):
        """Runs on a fresh tree with standard error on a terminal (and
        standard output too, or a file); returns the screen, the progress
        states seen, the file's report and the tree's size."""
        total = self.make_empty_tree()
        master, slave = open_terminal()
        screen = Screen()
        lock = threading.Lock()

        def sink(data):
            with lock:
                screen.feed(data)

        def progress():
            return [tuple(int(g) for g in m.groups()) for _, t in screen.states
                    for m in [REMOVAL.fullmatch(t)] if m]

        def until_three():
            with lock:
                return len(set(progress())) < 3

        reader = threading.Thread(target=read_terminal, args=(master, sink))
        reader.start()
        with tempfile.TemporaryFile() as out:
            try:
                code = self.run_held_back(options, slave if report_to_terminal else out, slave, until_three)
            finally:
                os.close(slave)
                reader.join(timeout=60)
                os.close(master)
            out.seek(0)
            report = out.read()
        self.assertEqual(code, 0)
        return screen, progress(), report, total

    def assertProgress(self, seen, total):
        self.assertGreaterEqual(len(set(seen)), 3, "no progress seen")
        self.assertEqual(seen, sorted(seen), "the progress went back")
        for done, of, percent in seen:
            self.assertEqual(of, total)
            self.assertLessEqual(done, total)
            self.assertEqual(percent, done * 100 // total)

    def test_progress_with_the_report_in_a_file(self):
        screen, seen, report, total = self.on_terminal([], report_to_terminal=False)
        self.assertProgress(seen, total)
        # Erased: nothing stays on the screen.
        self.assertEqual(screen.lines(), [])
        self.assertTrue(report.endswith(self.tool.lines(*summary(total, total, total))), report[-200:])
        self.assertEqual(tree_state(self.tmp), [])

    def test_progress_of_a_quiet_run_on_the_terminal(self):
        screen, seen, report, total = self.on_terminal(["-q"], report_to_terminal=True)
        self.assertProgress(seen, total)
        self.assertEqual(screen.lines(), summary(total, total, total))
        self.assertEqual(report, b"")

    def test_no_progress_without_a_terminal(self):
        self.make_empty_tree()
        code, _, err = held_back_off_a_terminal(
            lambda out, err_w, hold: self.run_held_back(["-q"], out, err_w, hold), 2)
        self.assertEqual((code, err), (0, b""))


class QuickListing(TreeTestCase):
    def test_no_status_line_on_a_terminal(self):
        make_tree(self.tmp, ["a/b/", "keep/f"])
        master, slave = open_terminal()
        screen = Screen()
        proc = subprocess.Popen(self.tool.command([self.shown()]),
                                stdin=subprocess.DEVNULL, stdout=slave, stderr=slave)
        os.close(slave)
        read_terminal(master, screen.feed)
        os.close(master)
        self.assertEqual(proc.wait(timeout=120), 0)
        self.assertEqual([t for _, t in screen.states if "Listed" in t], [])
        self.assertEqual(screen.lines(), [
            'Removing directory: "%s" ... OK' % self.shown("a/b"),
            'Removing directory: "%s" ... OK' % self.shown("a"), ""] + summary(3, 2, 2))
