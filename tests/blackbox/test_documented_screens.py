"""Every screen that the README and the manual page show is the tool's own:
each shown output is compared with what the tool writes for the same
command on a tree made to match, the JSON lines are checked against the
schema as well, and the manual page names every member the JSON report
writes. The first run of the Windows build under Wine through
cmake/wine-run.sh writes nothing of Wine's on standard error."""

import os
import shutil
import subprocess
import tempfile
import unittest

from hostile_support import HostileCase, make
import privileges
import report_schema
import wine_prefix

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def read(rel):
    with open(os.path.join(SOURCE, rel), encoding="utf-8") as f:
        return f.read()


def code_blocks(markdown):
    """The fenced code blocks of `markdown`, each as its lines."""
    blocks, current = [], None
    for line in markdown.splitlines():
        if line.startswith("```"):
            if current is None:
                current = []
            else:
                blocks.append(current)
                current = None
        elif current is not None:
            current.append(line)
    return blocks


def block_starting(markdown, first):
    found = [b for b in code_blocks(markdown) if b and b[0].startswith(first)]
    assert len(found) == 1, "README: %d blocks begin with %r" % (len(found), first)
    return found[0]


README = read("README.md")
MANUAL = read("docs/vacora.1.in")


class DocumentedScreens(HostileCase):
    def shown(self, result, base, shown_base):
        """The output as the README shows it: the platform's line breaks as
        LF, and the tree's path as `shown_base` with its separators."""
        text = result.stdout.decode("utf-8").replace("\r\n", "\n")
        native = self.tool.native(base)
        out = []
        for line in text.split("\n")[:-1]:
            while native in line:
                start = line.index(native)
                end = start + len(native)
                # The rest of the path, up to the closing quote.
                close = line.find('"', end)
                close = len(line) if close < 0 else close
                rest = line[end:close].replace(self.tool.sep, "\\" if shown_base.startswith("D:") else "/")
                line = line[:start] + shown_base + rest + line[close:]
            out.append(line)
        return out

    def test_error_screen(self):
        block = block_starting(README, "$ vacora -r=abc /data/SomeDir")
        # On Windows "/data" would be an option.
        r = self.tool.run(["-r=abc", "D:\\SomeDir" if self.tool.windows else "/data/SomeDir"])
        self.assertEqual(r.code, 1)
        got = r.stdout.decode().replace("\r\n", "\n").split("\n")[:-1]
        if self.tool.windows:
            # The Windows screen names the executable as it is called, and
            # its usage block wraps for that name.
            got = [l.replace(self.tool.exe_name, "vacora") for l in got]
            self.assertEqual((got[0], got[-1]), (block[1], block[-1]))
            return
        self.assertEqual(got, block[1:])

    def test_run_and_preview_of_the_examples(self):
        for first, options in (('Removing directory: "D:\\SomeDir\\a\\b"', ["-d"]),
                               ('Would remove directory: "D:\\SomeDir\\a\\b"', ["-n", "-d"])):
            with self.subTest(options=options):
                block = block_starting(README, first)
                some = os.path.join(self.tree, "SomeDir")
                make(some, ["a/b/"])
                r = self.tool.run(options + [self.tool.native(some)])
                self.assertEqual(r.code, 0)
                self.assertEqual(self.shown(r, some, "D:\\SomeDir"), block)
                shutil.rmtree(some, ignore_errors=True)

    def test_json_examples(self):
        blocks = [b for b in code_blocks(README) if b and b[0].startswith('{"type": "header"')]
        self.assertEqual(len(blocks), 2)
        for b in blocks:
            self.assertEqual(report_schema.check_stream(b), [])
        self.need_refusals()
        if self.tool.windows:
            self.skipTest("Wine lets a directory in a read-only one go, and the README shows Linux paths")
        some = os.path.join(self.tree, "SomeDir")
        make(some, ["a/b/", "a/keep/f", "ro/x/", "lnk -> %s" % self.path("target")])
        os.mkdir(self.path("target"))
        os.chmod(os.path.join(some, "ro"), 0o555)
        privileges.give_away(self.tmp)
        r = privileges.run_unprivileged(self.tool, ["--json", some])
        self.assertEqual(self.shown(r, some, "/data/SomeDir"), blocks[0])
        os.chmod(os.path.join(some, "ro"), 0o755)
        shutil.rmtree(some)
        os.mkdir(some)
        os.chmod(some, 0)
        try:
            r = privileges.run_unprivileged(self.tool, ["--json", some])
        finally:
            os.chmod(some, 0o755)
        self.assertEqual(self.shown(r, some, "/data/SomeDir"), blocks[1])

    def test_uncertain_note(self):
        block = block_starting(README, 'Would remove directory: "/data/SomeDir/locked"')
        self.need_refusals()
        if self.tool.windows:
            self.skipTest("the README shows the Linux screen, and Wine reads what Linux refuses")
        some = os.path.join(self.tree, "SomeDir")
        make(some, ["locked/x/"])
        os.chmod(os.path.join(some, "locked"), 0o300)  # may be entered, not read
        privileges.give_away(self.tmp)
        try:
            r = privileges.run_unprivileged(self.tool, ["-n", some])
        finally:
            os.chmod(os.path.join(some, "locked"), 0o755)
        self.assertEqual(self.shown(r, some, "/data/SomeDir")[:2], block)

    def test_manual_names_every_member_the_report_writes(self):
        paragraph = MANUAL[MANUAL.index(".B \\-\\-json\n"):]
        paragraph = paragraph[:paragraph.index("\n.TP\n")]
        written = {"header": ["version"],
                   "attempt": ["path", "result", "reason", "reason_key", "code", "link", "uncertain", "path_hex"],
                   "listing-failure": ["reason_key", "code", "untrusted\\-link"],
                   "gone": ["path"],
                   "summary": ["all", "empty", "removed", "errors", "interrupted"]}
        for kind, members in written.items():
            self.assertIn(kind.replace("-", "\\-"), paragraph)
            for m in members:
                self.assertIn(m.replace("_", "_"), paragraph, "the manual page's --json lacks %s" % m)
        for value in ("removed", "failed", "would\\-remove"):
            self.assertIn(value, paragraph)

    def test_first_run_under_wine_is_quiet(self):
        if not self.tool.windows:
            self.skipTest("the Windows build only")
        prefix = tempfile.mkdtemp(prefix="vacora-fresh-prefix-")
        env = dict(os.environ, WINEPREFIX=os.path.join(prefix, "pfx"))
        try:
            proc = subprocess.run([self.tool.runner, self.tool.exe, "-V"], env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
        finally:
            subprocess.run([wine_prefix.WINESERVER, "-k"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            shutil.rmtree(prefix, ignore_errors=True)
        self.assertEqual(proc.returncode, 0)
        self.assertTrue(proc.stdout.startswith(b"Vacora version "), proc.stdout)
        self.assertEqual(proc.stderr, b"")


if __name__ == "__main__":
    unittest.main()
