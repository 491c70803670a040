"""The screens name what the user typed, and a name typed there can no more
forge a line or drive the terminal than a name on disk: control characters
are written as the report writes them, in both builds."""

import os
import re

from harness import TreeTestCase

# Every byte of C0, DEL and the C1 range in UTF-8 (C2 80 to C2 9F), and a
# lone 0x80 to 0x9F; the line breaks of the platform are the only controls
# a screen may hold.
CONTROL = re.compile(rb"[\x00-\x09\x0b\x0c\x0e-\x1f\x7f\x80-\x9f]")

FORGED = '\x1b[2Jno\nRemoving directory: "x" ... OK\a\u009b'
FORGED_SHOWN = r'\x1B[2Jno\nRemoving directory: "x" ... OK\x07\xC2\x9B'


class EscapedScreens(TreeTestCase):
    def assertScreen(self, r, first_line):
        lines = r.stdout.split(self.tool.nl)
        self.assertEqual(lines[0].decode("utf-8", "surrogateescape"), first_line)
        self.assertIsNone(CONTROL.search(r.stdout.replace(self.tool.nl, b"")), r.stdout[:300])
        self.assertIn(b"Usage: ", r.stdout)
        self.assertEqual(r.code, 1)

    def test_typed_text_is_escaped(self):
        d = self.tool.native(self.tmp)
        cases = [
            ([d, "no" + FORGED], 'Not an existing directory: "no%s"' % FORGED_SHOWN),
            (["--bogus" + FORGED, d], "Unknown option: --bogus" + FORGED_SHOWN),
            (["-d=" + FORGED, d], "Option does not accept value: -d=" + FORGED_SHOWN),
            (["-r=1" + FORGED, d],
             "Invalid recurse depth value: 1%s. Should be a non-negative integer." % FORGED_SHOWN),
            (["-j=1" + FORGED, d], "Invalid jobs value: 1%s. Should be an integer from 1 to 256." % FORGED_SHOWN),
            (["--min-age=1" + FORGED, d],
             "Invalid min-age value: 1%s. Should be a number of seconds, or numbers each followed by s, m, "
             "h, d, w, M or y (1h30m)." % FORGED_SHOWN),
            # Printable text, the backslash included, stays as typed.
            ([d, r"no\such"], r'Not an existing directory: "no\such"'),
            (["--bogus\\x1B", d], "Unknown option: --bogus\\x1B"),
        ]
        for args, first in cases:
            with self.subTest(args=args):
                self.assertScreen(self.run_tool(*args), first)

    def test_byte_that_is_not_utf8(self):
        if self.tool.windows:
            self.skipTest("Windows hands a program its arguments as UTF-16, which holds no lone byte")
        d = self.tool.native(self.tmp)
        arg = os.fsdecode(b"no\x9bsuch")
        self.assertScreen(self.run_tool(d, arg), r'Not an existing directory: "no\x9Bsuch"')

    def test_program_name(self):
        # A Windows file name holds no C0 control, but C1 ones it may.
        name, shown = ("va\u009bcora.exe", b"va\\xC2\\x9Bcora.exe") if self.tool.windows else (
            "va\x1bcora\x9b", b"va\\x1Bcora\\xC2\\x9B")
        exe = self.tool.copy_as(name, self.tmp)
        r = self.tool.run(["-r=x", self.tool.native(self.tmp)], exe=exe)
        self.assertScreen(r, "Invalid recurse depth value: x. Should be a non-negative integer.")
        self.assertIn(b"Usage: " + shown + b" [-r=X]", r.stdout)
        self.assertIn(b'Try "' + shown + b' --help" for more info.', r.stdout)
