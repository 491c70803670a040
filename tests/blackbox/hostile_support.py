"""Fixtures for the hostile-tree suites: a tree to clean, a canary beside it
that must survive every run untouched, and an exact picture of what is on
disk that also works for trees far deeper than PATH_MAX."""

import os
import re
import shutil
import stat

from harness import TreeTestCase, make_tree
import privileges

# Outside the tree, beside it: empty directories and a file that no run may
# touch.
CANARY = ["e1/", "e2/", "e2/sub/", "keep.txt"]

ATTEMPT = re.compile(r'^Removing directory: "(.*)" \.\.\. (OK|FAILED)$')
SUMMARY_KEYS = ("All directories", "Empty directories", "Removed directories", "Errors")


def state(root, modes=False):
    """Every entry below `root`, sorted: directories end in "/", links read
    "name -> target", files are their plain relative path. With `modes`,
    directories also show their permission bits (" 0o755"). Walks by
    descriptor, so no path length limit applies."""
    out = []
    for dirpath, dirnames, filenames, dirfd in os.fwalk(root):
        rel_dir = os.path.relpath(dirpath, root)
        for name in dirnames + filenames:
            rel = name if rel_dir == "." else os.path.join(rel_dir, name)
            st = os.stat(name, dir_fd=dirfd, follow_symlinks=False)
            if stat.S_ISLNK(st.st_mode):
                out.append(rel + " -> " + os.readlink(name, dir_fd=dirfd))
            elif stat.S_ISDIR(st.st_mode):
                out.append(rel + "/" + (" %s" % oct(stat.S_IMODE(st.st_mode)) if modes else ""))
            else:
                out.append(rel)
    return sorted(out)


# Trees are described as for harness.make_tree, links included.
make = make_tree

# The tool's own reasons, on the line after " ... FAILED".
CHANGED = "The directory changed during the run and was left in place."
STILL_THERE = "The directory is still there after its removal."

# The OS's messages as each build shows them: strerror on POSIX, Wine's
# FormatMessageW texts for the Windows build.
# The line before the summary of a run that an interrupt cut short.
INTERRUPTED_LINE = "Interrupted: the run stopped before its end."

OS_MESSAGES = {
    "not empty": {"posix": "Directory not empty", "windows": "Directory is not empty."},
    "not permitted": {"posix": "Operation not permitted", "windows": "Access denied."},
    "permission denied": {"posix": "Permission denied", "windows": "Access denied."},
}


def _utf8_length(b, i):
    """The length of the valid UTF-8 sequence at b[i] (a surrogate's 3-byte
    form included), or 0."""
    c = b[i]
    if c < 0x80:
        return 1
    for n, lead, mask, low in ((2, 0xC0, 0xE0, 0x80), (3, 0xE0, 0xF0, 0x800),
                               (4, 0xF0, 0xF8, 0x10000)):
        if c & mask == lead:
            break
    else:
        return 0
    if i + n > len(b) or any(x & 0xC0 != 0x80 for x in b[i + 1:i + n]):
        return 0
    cp = c & (0x7F >> n)
    for x in b[i + 1:i + n]:
        cp = cp << 6 | (x & 0x3F)
    return n if low <= cp <= 0x10FFFF else 0


def escaped(b):
    """The bytes `b` as the report shows them: control characters (C0, DEL,
    U+0080 to U+009F, and bytes 0x80 to 0x9F outside valid UTF-8) escaped."""
    out, i = bytearray(), 0
    names = {0x09: b"\\t", 0x0A: b"\\n", 0x0D: b"\\r"}
    while i < len(b):
        c = b[i]
        if c < 0x20 or c == 0x7F:
            out += names.get(c, b"\\x%02X" % c)
            i += 1
            continue
        n = _utf8_length(b, i)
        if n == 0:
            out += b"\\x%02X" % c if 0x80 <= c <= 0x9F else bytes([c])
            n = 1
        elif n == 2 and c == 0xC2 and b[i + 1] <= 0x9F:
            out += b"\\xC2\\x%02X" % b[i + 1]
        else:
            out += b[i:i + n]
        i += n
    return bytes(out)


def escaped_text(text):
    return escaped(text.encode("utf-8", "surrogateescape")).decode("utf-8", "surrogateescape")


class HostileCase(TreeTestCase):
    """A temporary directory holding `tree/` (what the tool cleans) and
    `canary/` beside it; every end-state assertion also checks the canary."""

    def setUp(self):
        super().setUp()
        self.tree = self.path("tree")
        os.mkdir(self.tree)
        make(self.path("canary"), CANARY)

    def reset_tree(self):
        """Empties the tree for the next case of a table."""
        shutil.rmtree(self.tree)
        os.mkdir(self.tree)

    # -- running ---------------------------------------------------------------

    def clean(self, *options, unprivileged=False, timeout=300):
        """Runs the tool on the tree with `options` before the directory."""
        args = list(options) + [self.tool.native(self.tree)]
        if unprivileged:
            privileges.give_away(self.tmp)
            return privileges.run_unprivileged(self.tool, args, timeout=timeout)
        return self.tool.run(args, timeout=timeout)

    def need_refusals(self):
        reason = privileges.why_not_available()
        if reason:
            self.skipTest(reason)

    # -- expected output ---------------------------------------------------------

    def shown_in_tree(self, rel):
        """The tool's text for the path `rel` (written with "/") in the tree."""
        base = self.tool.native(self.tree)
        return escaped_text(base + self.tool.sep + rel.replace("/", self.tool.sep) if rel else base)

    def attempt(self, rel, outcome="OK"):
        return 'Removing directory: "%s" ... %s' % (self.shown_in_tree(rel), outcome)

    def os_message(self, key):
        return OS_MESSAGES[key][self.tool.platform]

    def summary(self, all_count, empty, removed, errors=0):
        lines = ["All directories: %d" % all_count, "Empty directories: %d" % empty,
                 "Removed directories: %d" % removed]
        if errors:
            lines.append("Errors: %d" % errors)
        return lines

    def report(self, attempts, all_count, listing_errors=0):
        """The whole report for `attempts`, a list of (rel, outcome) or (rel,
        outcome, the reason on the next line), after `listing_errors`
        directories whose listing failed."""
        removed = sum(1 for a in attempts if a[1] == "OK")
        lines = []
        for a in attempts:
            lines.append(self.attempt(a[0], a[1]))
            lines.extend(a[2:])
        if removed:
            lines.append("")
        return lines + self.summary(all_count, len(attempts), removed,
                                    len(attempts) - removed + listing_errors)

    def listing_failures(self, rels, reason):
        """What standard error holds for the directories `rels` whose
        listing failed with `reason`."""
        return "".join('Reading directory: "%s" ... FAILED\n%s\n' % (self.shown_in_tree(r), reason)
                       for r in rels)

    # -- end state -----------------------------------------------------------------

    def assertCanary(self):
        self.assertEqual(state(self.path("canary")), sorted(CANARY), "the canary was touched")

    def assertTree(self, expected, modes=False):
        self.assertEqual(state(self.tree, modes), sorted(expected))
        self.assertCanary()

    def assertReport(self, result, attempts, all_count, listing_errors=0):
        code = 1 if listing_errors or any(a[1] != "OK" for a in attempts) else 0
        self.assertOutput(result, self.report(attempts, all_count, listing_errors), code)

    def parse_report(self, result):
        """The attempts of a report as (rel, outcome, reason or None) and its
        summary as a dict; fails on any line that fits neither. The index of
        the line that tells of an interrupt goes to self.interrupted_at."""
        base = self.tool.native(self.tree) + self.tool.sep
        lines = result.text.split(self.tool.nl.decode())
        self.assertEqual(lines[-1], "", "the report does not end with a line break")
        attempts, summary, i = [], {}, 0
        self.interrupted_at = None
        while i < len(lines) - 1:
            line = lines[i]
            m = ATTEMPT.match(line)
            if m:
                self.assertTrue(m.group(1).startswith(base), line)
                rel = m.group(1)[len(base):].replace(self.tool.sep, "/")
                reason = None
                if m.group(2) == "FAILED" and not ATTEMPT.match(lines[i + 1]):
                    i += 1
                    reason = lines[i]
                attempts.append((rel, m.group(2), reason))
            elif line == INTERRUPTED_LINE:
                self.interrupted_at = i
            elif ": " in line and line.split(": ")[0] in SUMMARY_KEYS:
                key, value = line.split(": ", 1)
                summary[key] = int(value)
            else:
                self.assertEqual(line, "", "a line that is neither an attempt nor the summary")
            i += 1
        return attempts, summary

    def assertSummaryFits(self, attempts, summary, all_count=None):
        """The summary counts what the attempts show."""
        ok = sum(1 for a in attempts if a[1] == "OK")
        expected = {"Empty directories": len(attempts), "Removed directories": ok}
        if len(attempts) > ok:
            expected["Errors"] = len(attempts) - ok
        if all_count is not None:
            expected["All directories"] = all_count
        else:
            self.assertGreaterEqual(summary.get("All directories", -1), len(attempts))
            expected["All directories"] = summary.get("All directories")
        self.assertEqual(summary, expected)
