"""The report for programs and for quiet runs: --json writes the same
attempts and counts as the text report, as JSON Lines that give every name
back exactly; -q/--quiet keeps only the failed attempts and the summary."""

import json
import os
import signal

from hostile_support import HostileCase, STILL_THERE, escaped, make, state
from shim_support import ShimCase
import test_hostile_names

UNCERTAIN_NOTE = b"Not all of its content could be read: the outcome depends on what the OS finds."

# Names that are not UTF-8 (POSIX only: Wine shows them as U+FFFD).
RAW_NAMES = [b"bad\xff", b"\xc3\x28", b"lone\xed\xa0\x80", b"\x80\x80", b"mixed-\xc3\xa4\xfe", b"cut\xe6\x97"]


def exact_path(obj, windows):
    """The path an attempt object names, as the bytes the text report shows."""
    if "path_hex" not in obj:
        return obj["path"].encode("utf-8")
    raw = bytes.fromhex(obj["path_hex"])
    if windows:
        # UTF-16 code units, four hex digits each; the text report shows
        # them as WTF-8.
        return raw.decode("utf-16-be", "surrogatepass").encode("utf-8", "surrogatepass")
    return raw


class JsonCase(HostileCase):
    def parse_json(self, result):
        """The objects of a JSON Lines report; every line must be one."""
        lines = result.stdout.split(self.tool.nl)
        self.assertEqual(lines[-1], b"", "the report does not end with a line break")
        return [json.loads(line) for line in lines[:-1]]

    def as_text(self, objects, preview=False):
        """The text report that the JSON objects stand for."""
        *attempts, summary = objects
        nl = self.tool.nl
        out = b""
        for a in attempts:
            path = b'"' + escaped(exact_path(a, self.tool.windows)) + b'"'
            if a["result"] == "would-remove":
                out += b"Would remove directory: " + path + nl
                if a.get("uncertain"):
                    out += UNCERTAIN_NOTE + nl
                continue
            out += b"Removing directory: " + path + (b" ... OK" if a["result"] == "removed" else b" ... FAILED") + nl
            if "reason" in a:
                out += a["reason"].encode("utf-8") + nl
        if (summary["empty"] if preview else summary["removed"]) > 0:
            out += nl
        out += b"All directories: %d%sEmpty directories: %d%sRemoved directories: %d%s" % (
            summary["all"], nl, summary["empty"], nl, summary["removed"], nl)
        if summary["errors"]:
            out += b"Errors: %d%s" % (summary["errors"], nl)
        return out

    def assertAttemptObjects(self, objects):
        for a in objects[:-1]:
            self.assertEqual(set(a) - {"path", "path_hex", "result", "reason", "link"}, set(), a)
            self.assertIn(a["result"], ("removed", "failed", "would-remove"))
        self.assertEqual(set(objects[-1]), {"all", "empty", "removed", "errors", "interrupted"})
        self.assertIs(objects[-1]["interrupted"], False)


class JsonReport(JsonCase):
    def make_hostile(self):
        for name, holds_file, shown in test_hostile_names.ExactNames.NAMES:
            if shown or not self.tool.windows:
                make(self.tree, [name + ("/f" if holds_file else "/")])
        make(self.tree, ["deep/er/est/", "deep/keep/f", "lnk -> %s" % self.path("target"), "full/f"])
        os.mkdir(self.path("target"))
        if not self.tool.windows:
            base = os.fsencode(self.tree)
            for raw in RAW_NAMES:
                os.mkdir(os.path.join(base, raw))
            os.mkdir(os.path.join(base, b"keep\xfe"))
            open(os.path.join(base, b"keep\xfe", b"f"), "wb").close()

    def run_on_fresh_tree(self, *options):
        self.reset_tree()
        if os.path.isdir(self.path("target")):
            os.rmdir(self.path("target"))
        self.make_hostile()
        r = self.clean(*options)
        return r, state(self.tree)

    def test_json_equals_the_text_report(self):
        text, text_state = self.run_on_fresh_tree("-j=1")
        self.assertIn(b"Removing directory", text.stdout)
        for options in (["-j=1"], ["-j=4"], ["--jobs=16"], []):
            with self.subTest(options=options):
                r, end_state = self.run_on_fresh_tree("--json", *options)
                objects = self.parse_json(r)
                self.assertAttemptObjects(objects)
                self.assertEqual(self.as_text(objects), text.stdout)
                self.assertEqual(r.code, text.code)
                self.assertEqual(end_state, text_state)
                links = [a for a in objects[:-1] if a.get("link")]
                self.assertEqual([exact_path(a, self.tool.windows) for a in links],
                                 [os.fsencode(self.tool.native(self.tree)) + os.fsencode(self.tool.sep) + b"lnk"])
                self.assertTrue(all(a["link"] is True for a in links))
        self.assertCanary()

    def test_names_that_are_not_utf8_come_back_exactly(self):
        if self.tool.windows:
            self.skipTest("Wine shows bytes that are not UTF-8 as U+FFFD and cannot make names "
                          "with unpaired surrogates")
        r, _ = self.run_on_fresh_tree("--json", "-n")
        objects = self.parse_json(r)
        base = os.fsencode(self.tree) + b"/"
        by_name = {exact_path(a, False)[len(base):]: a for a in objects[:-1]}
        for raw in RAW_NAMES:
            with self.subTest(name=raw):
                a = by_name[raw]
                self.assertEqual(bytes.fromhex(a["path_hex"]), base + raw)
                # Each ill-formed piece stands as U+FFFD in "path".
                self.assertEqual(a["path"], (base + raw).decode("utf-8", "replace"))
        # Valid names carry no second field; newlines and quotes are escaped.
        nl = by_name[b"nl\nname"]
        self.assertEqual(set(nl), {"path", "result"})
        self.assertIn('\\n', json.dumps(nl["path"]))
        self.assertEqual(len(r.stdout.split(b"\n")), len(objects) + 1)
        self.assertNotIn(b"keep\xfe", by_name)

    def test_preview_equals_the_text_preview(self):
        text, _ = self.run_on_fresh_tree("-n")
        for options in (["-j=1"], ["-j=8"]):
            with self.subTest(options=options):
                r, end_state = self.run_on_fresh_tree("--json", "-n", *options)
                objects = self.parse_json(r)
                self.assertAttemptObjects(objects)
                self.assertEqual({a["result"] for a in objects[:-1]}, {"would-remove"})
                self.assertEqual(self.as_text(objects, preview=True), text.stdout)
                self.assertEqual(r.code, 0)
        self.assertIn("full/f", end_state)
        self.assertIn("deep/er/est/", end_state)


class RefusedRuns(JsonCase):
    """Runs with refusals: an empty directory in a read-only parent, whose
    removal the OS refuses (Wine accepts it and the directory stays)."""

    TREE = ["ro/e1/", "ro/e2/", "gone/a/", "keep/f", "also/"]
    READ_ONLY = ["ro"]

    def setUp(self):
        super().setUp()
        self.need_refusals()

    def run_refused(self, *options):
        self.reset_tree()
        make(self.tree, self.TREE)
        for d in self.READ_ONLY:
            os.chmod(os.path.join(self.tree, d), 0o555)
        return self.clean(*options, unprivileged=True)

    def reason(self):
        return STILL_THERE if self.tool.windows else self.os_message("permission denied")

    def failed_lines(self):
        return [self.attempt("ro/e2", "FAILED"), self.reason(), self.attempt("ro/e1", "FAILED"), self.reason()]

    def test_quiet_shows_exactly_the_failed_attempts_and_the_summary(self):
        full = self.run_refused("-j=1")
        self.assertEqual(full.code, 1)
        for options in (["-q"], ["--quiet"], ["-q", "-j=4"], ["-q", "-q"]):
            with self.subTest(options=options):
                r = self.run_refused(*options)
                self.assertOutput(r, self.failed_lines() + self.summary(7, 5, 3, 2), code=1)
                self.assertTree(["keep/", "keep/f", "ro/", "ro/e1/", "ro/e2/"])

    def test_quiet_preview_and_quiet_json(self):
        r = self.run_refused("-q", "-n")
        self.assertOutput(r, self.summary(7, 6, 0), code=0)
        full = self.parse_json(self.run_refused("--json"))
        r = self.run_refused("--json", "-q", "-j=4")
        self.assertEqual(r.code, 1)
        objects = self.parse_json(r)
        self.assertEqual(objects, [a for a in full if a.get("result") in (None, "failed")])
        self.assertEqual([a["reason"] for a in objects[:-1]], [self.reason()] * 2)
        self.assertEqual(objects[-1], {"all": 7, "empty": 5, "removed": 3, "errors": 2, "interrupted": False})
        r = self.run_refused("--json", "-q", "-n")
        self.assertEqual(self.parse_json(r), [{"all": 7, "empty": 6, "removed": 0, "errors": 0,
                                               "interrupted": False}])

    def test_quiet_run_without_failures_shows_the_summary_alone(self):
        self.reset_tree()
        make(self.tree, ["a/b/", "keep/f"])
        r = self.clean("-q")
        self.assertOutput(r, self.summary(3, 2, 2))
        self.assertTree(["keep/", "keep/f"])


class InterruptedJson(ShimCase):
    COUNT = 2000

    def test_interrupt_is_in_the_summary(self):
        names = ["d%04d" % i for i in range(self.COUNT)]
        for n in names:
            os.mkdir(os.path.join(self.tree, n))
        out = self.path("report.json")
        with open(out, "wb") as f:
            proc = self.start_shimmed(["--json", "-j=1", self.tool.native(self.tree)],
                                      self.shim_env(pause=("remove", "d*", 500)), stdout=f)
            self.wait_paused(proc)
            os.kill(proc.pid, signal.SIGINT)
            r = self.finish(proc)
        with open(out, "rb") as f:
            lines = f.read().split(self.tool.nl)
        self.assertEqual(r.code, 1 if self.tool.windows else -signal.SIGINT)
        objects = [json.loads(line) for line in lines[:-1]]
        gone = sorted(n for n in names if not os.path.exists(os.path.join(self.tree, n)))
        self.assertEqual(sorted(os.path.basename(a["path"].replace("\\", "/")) for a in objects[:-1]), gone)
        self.assertEqual({a["result"] for a in objects[:-1]}, {"removed"})
        self.assertEqual(objects[-1], {"all": self.COUNT, "empty": len(gone), "removed": len(gone), "errors": 0,
                                       "interrupted": True})
        self.assertCanary()
