"""The report for programs and for quiet runs: --json writes the same
attempts and counts as the text report, as JSON Lines that give every name
back exactly; -q/--quiet keeps only the failed attempts and the summary."""

import errno
import json
import os
import signal
import unittest

from hostile_support import HostileCase, STILL_THERE, escaped, make, state
import report_schema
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
        """The records of a JSON Lines report after its header; every line
        must be a record that the schema takes, in the stream's order."""
        lines = result.stdout.split(self.tool.nl)
        self.assertEqual(lines[-1], b"", "the report does not end with a line break")
        self.assertEqual(report_schema.check_stream(lines[:-1]), [])
        records = [json.loads(line) for line in lines[:-1]]
        self.assertEqual(records[0], {"type": "header", "version": 1})
        return records[1:]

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
            self.assertEqual(a["type"], "attempt")
            self.assertEqual(set(a) - {"type", "path", "path_hex", "result", "reason", "reason_key", "code", "link"},
                             set(), a)
            self.assertIn(a["result"], ("removed", "failed", "would-remove"))
            # A failure has its key; the OS's code comes with the OS's reason, only.
            self.assertEqual("reason_key" in a, a["result"] == "failed", a)
            self.assertEqual("code" in a, a.get("reason_key") == "os-error", a)
        self.assertEqual(set(objects[-1]), {"type", "all", "empty", "removed", "errors", "interrupted"})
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
        self.assertEqual(set(nl), {"type", "path", "result"})
        self.assertIn('\\n', json.dumps(nl["path"]))
        self.assertEqual(len(r.stdout.split(b"\n")), len(objects) + 2)  # the header, the last break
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
        # The reason's key and the OS's code beside its words (under Wine the
        # directory stays without a refusal).
        key = {"reason_key": "still-there"} if self.tool.windows else {"reason_key": "os-error", "code": errno.EACCES}
        self.assertEqual([{k: a[k] for k in ("reason_key", "code") if k in a} for a in objects[:-1]], [key] * 2)
        self.assertEqual(objects[-1], {"type": "summary", "all": 7, "empty": 5, "removed": 3, "errors": 2,
                                       "interrupted": False})
        r = self.run_refused("--json", "-q", "-n")
        self.assertEqual(self.parse_json(r), [{"type": "summary", "all": 7, "empty": 6, "removed": 0, "errors": 0,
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
        self.assertEqual(report_schema.check_stream(lines[:-1]), [])
        objects = [json.loads(line) for line in lines[1:-1]]
        gone = sorted(n for n in names if not os.path.exists(os.path.join(self.tree, n)))
        self.assertEqual(sorted(os.path.basename(a["path"].replace("\\", "/")) for a in objects[:-1]), gone)
        self.assertEqual({a["result"] for a in objects[:-1]}, {"removed"})
        self.assertEqual(objects[-1], {"type": "summary", "all": self.COUNT, "empty": len(gone),
                                       "removed": len(gone), "errors": 0, "interrupted": True})
        self.assertCanary()


class UnreadableInJson(JsonCase):
    """A directory that cannot be listed (here the directory named, which
    cannot be opened) is a record of its own, in the stream before the
    attempts, with the OS's reason and code."""

    def setUp(self):
        super().setUp()
        self.need_refusals()

    def test_listing_failure_is_a_record(self):
        self.reset_tree()
        make(self.tree, ["x/"])
        os.chmod(self.tree, 0)
        try:
            for options in (["--json"], ["--json", "-q"], ["--json", "-n"]):
                with self.subTest(options=options):
                    r = self.clean(*options, unprivileged=True)
                    records = self.parse_json(r)
                    self.assertEqual(records[0]["type"], "listing-failure", records)
                    self.assertEqual(records[0]["path"], self.tool.native(self.tree))
                    self.assertEqual(records[0]["reason"], self.os_message("permission denied"))
                    # EACCES; ERROR_ACCESS_DENIED.
                    self.assertEqual(records[0]["code"], 5 if self.tool.windows else errno.EACCES)
                    self.assertEqual(records[-1]["errors"], 1)
                    self.assertEqual(r.code, 1)
        finally:
            os.chmod(self.tree, 0o755)


class Schema(unittest.TestCase):
    """The schema takes every kind of record the tool writes and refuses
    records that break it; its validator agrees with jsonschema where that
    package is there."""

    GOOD = [
        {"type": "header", "version": 1},
        {"type": "attempt", "path": "/d/a", "result": "removed"},
        {"type": "attempt", "path": "/d/\ufffd", "path_hex": "2f64ff", "result": "failed", "reason": "x",
         "reason_key": "os-error", "code": 13, "link": True},
        {"type": "attempt", "path": "/d/a", "result": "failed", "reason": "x", "reason_key": "changed"},
        {"type": "attempt", "path": "/d/a", "result": "would-remove", "uncertain": True},
        {"type": "attempt", "path": "/d/Thumbs.db", "result": "removed", "kind": "file"},
        {"type": "listing-failure", "path": "/d/l", "reason": "Permission denied", "reason_key": "os-error",
         "code": 13},
        {"type": "listing-failure", "path": "/d/l", "reason": "x", "reason_key": "untrusted-link"},
        {"type": "listing-failure", "path": "/d/l", "reason": "x", "reason_key": "changed"},
        {"type": "gone", "path": "/d/\ufffd", "path_hex": "2f64ff"},
        {"type": "kept", "path": "/d/.git", "result": "kept", "reason": "git-metadata",
         "reason_text": "Git repository metadata"},
        {"type": "kept", "path": "/d/l", "result": "kept", "reason": "system-directory",
         "reason_text": "the system's own directory", "link": True},
        {"type": "summary", "all": 3, "empty": 2, "removed": 1, "errors": 0, "interrupted": False},
        {"type": "summary", "all": 3, "empty": 2, "removed": 1, "removed_files": 4, "errors": 0,
         "interrupted": True},
    ]
    BAD = [
        {"path": "/d/a", "result": "removed"},                                      # no type
        {"type": "header", "version": 2},
        {"type": "attempt", "path": "/d/a", "result": "gone"},
        {"type": "attempt", "path": "/d/a", "result": "removed", "link": False},
        {"type": "attempt", "path": "/d/a", "result": "removed", "extra": 1},
        {"type": "attempt", "path": "/d/a", "path_hex": "2f6", "result": "removed"},
        {"type": "attempt", "path": "/d/a", "result": "failed", "reason_key": "Permission denied"},
        {"type": "attempt", "path": "/d/a", "result": "failed", "reason_key": "os-error", "code": "13"},
        {"type": "listing-failure", "path": "/d/l", "reason": "x", "reason_key": "os-error"},  # no code
        {"type": "listing-failure", "path": "/d/l", "code": 13},                   # no reason key
        {"type": "listing-failure", "path": "/d/l", "reason": "x", "reason_key": "untrusted-link",
         "code": 13},                                                                # code without the OS
        {"type": "listing-failure", "path": "/d/l", "reason_key": "changed"},      # no reason
        {"type": "listing-failure", "path": "/d/l", "reason": "x", "reason_key": "still-there"},
        {"type": "gone", "path": "/d/a", "result": "removed"},
        {"type": "kept", "path": "/d/.git", "result": "kept", "reason": "Kept: version control.",
         "reason_text": "x"},                                                        # reason not a key
        {"type": "kept", "path": "/d/.git", "reason": "git-metadata", "reason_text": "x"},  # no result
        {"type": "summary", "all": -1, "empty": 0, "removed": 0, "errors": 0, "interrupted": False},
        {"type": "summary", "all": 1, "empty": 0, "removed": 0, "errors": True, "interrupted": False},
        {"type": "other"},
    ]

    def test_records(self):
        for record in self.GOOD:
            with self.subTest(record=record):
                self.assertEqual(report_schema.check_record(record), [])
        for record in self.BAD:
            with self.subTest(record=record):
                self.assertNotEqual(report_schema.errors(record), [])
                if report_schema._LIBRARY is not None:
                    self.assertFalse(report_schema._LIBRARY.is_valid(record))

    def test_stream_order(self):
        header, summary = json.dumps(self.GOOD[0]), json.dumps(self.GOOD[-2])
        attempt = json.dumps(self.GOOD[1])
        self.assertEqual(report_schema.check_stream([header, attempt, summary]), [])
        for lines in ([attempt, summary], [header, summary, attempt], [header, attempt],
                      [header, header, summary], [header, '{"path": "/d", "type": "attempt", "result": "removed"}',
                                                  summary]):
            with self.subTest(lines=lines):
                self.assertNotEqual(report_schema.check_stream(lines), [])
