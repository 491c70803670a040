"""--min-age: a directory modified less than AGE before the listing reads it
stays, and so does everything above it; older empty directories go as
always, in the real run and in the preview alike."""

import os
import time

from hostile_support import HostileCase, make, state
from test_screens import EMPTY_MIN_AGE_MESSAGE, error_lines, min_age_message


def MIN_AGE_TOO_LARGE(value):
    return "Invalid min-age value: %s. It is too large: at most 2147483647 seconds (about 68 years)." % value


def MIN_AGE_FRACTION(value):
    return "Invalid min-age value: %s. It is not a whole number of seconds." % value

HOUR = 3600
# (directory, its age in seconds when the run starts)
AGES = [
    ("old/", 2 * HOUR),
    ("old/empty/", 2 * HOUR),
    ("young/", 60),
    ("p/", 2 * HOUR),
    ("p/q/", 2 * HOUR),
    ("p/q/young/", 5),
    ("p/sib/", 2 * HOUR),
    # A young directory's old children are judged by their own age.
    ("y/", 60),
    ("y/old/", 2 * HOUR),
    ("y/old/deeper/", 2 * HOUR),
    ("edge/", 11 * 60),
    ("future/", -HOUR),
]
# What a run with a minimum age of 10 minutes keeps: the young directories
# and their ancestors.
KEPT = ["young/", "p/", "p/q/", "p/q/young/", "y/", "future/"]


class MinAge(HostileCase):
    def make_aged(self, ages=AGES):
        self.reset_tree()
        make(self.tree, [d for d, _ in ages])
        now = time.time()
        # Deepest first: setting a directory's times leaves its parent's alone.
        for d, age in sorted(ages, key=lambda a: -a[0].count("/")):
            os.utime(os.path.join(self.tree, d), (now - age, now - age))

    def removed(self, r, word="Removing directory: "):
        base = self.tool.native(self.tree) + self.tool.sep
        out = []
        for line in r.text.split(self.tool.nl.decode()):
            if line.startswith(word):
                path = line[len(word):].split('"')[1]
                out.append(path[len(base):].replace(self.tool.sep, "/") + "/")
        return out

    def test_young_directories_and_their_ancestors_stay(self):
        everything = sorted(d for d, _ in AGES)
        gone = sorted(set(everything) - set(KEPT))
        for options in (["--min-age=10m"], ["--min-age=600"], ["--min-age", "600s"], ['--min-age="10m"'],
                        ["--min-age=+10m"],
                        ["--min-age=10m", "-j=1"], ["--min-age=10m", "-j=8"]):
            with self.subTest(options=options):
                self.make_aged()
                preview = self.clean("-n", *options)
                self.assertEqual(preview.code, 0)
                self.assertEqual(sorted(self.removed(preview, "Would remove directory: ")), gone)
                self.assertEqual(state(self.tree), everything)
                self.make_aged()
                r = self.clean(*options)
                self.assertEqual(r.code, 0, r.text)
                # Deepest first, as always.
                removed = self.removed(r)
                self.assertEqual(sorted(removed), gone)
                self.assertLess(removed.index("y/old/deeper/"), removed.index("y/old/"))
                self.assertTrue(r.text.endswith(self.tool.lines(*self.summary(len(AGES), len(gone),
                                                                              len(gone))).decode()))
                self.assertTree(KEPT)

    def test_units_and_the_main_directory(self):
        # (option, kept) for one directory 90 minutes old below a main
        # directory of the same age, with -d.
        cases = [("--min-age=0", []), ("--min-age=5399", []), ("--min-age=89m", []),
                 ("--min-age=91m", ["sub/"]), ("--min-age=2h", ["sub/"]), ("--min-age=1d", ["sub/"]),
                 ("--min-age=2147483647", ["sub/"]), ("--min-age=5500s", ["sub/"]),
                 ("--min-age=1h29m", []), ("--min-age=1h31m", ["sub/"]), ("--min-age=1.4h", []),
                 ("--min-age=1.6h", ["sub/"]), ("--min-age=1w", ["sub/"]), ("--min-age=1M", ["sub/"]),
                 ("--min-age=68y", ["sub/"])]
        for option, kept in cases:
            with self.subTest(option=option):
                self.make_aged([("sub/", 90 * 60)])
                t = time.time() - 90 * 60
                os.utime(self.tree, (t, t))
                r = self.clean("-d", option)
                self.assertEqual(r.code, 0, r.text)
                if kept:
                    self.assertOutput(r, self.summary(2, 0, 0))
                    self.assertTree(kept)
                else:
                    self.assertFalse(os.path.exists(self.tree))
                    os.mkdir(self.tree)
                    self.assertCanary()

    def test_refused_values(self):
        self.make_aged()
        before = state(self.tree)
        d = self.tool.native(self.tree)
        cases = [("--min-age=soon", "soon", min_age_message), ("--min-age=-5", "-5", min_age_message),
                 ("--min-age=1h30", "1h30", min_age_message), ("--min-age=10x", "10x", min_age_message),
                 ("--min-age=h", "h", min_age_message), ("--min-age=+", "+", min_age_message),
                 ("--min-age=-0", "-0", min_age_message),
                 ('--min-age=" 5 m"', "5 m", min_age_message),
                 ("--min-age=0.5s", "0.5s", MIN_AGE_FRACTION),
                 ("--min-age=2147483648", "2147483648", MIN_AGE_TOO_LARGE),
                 ("--min-age=24856d", "24856d", MIN_AGE_TOO_LARGE),
                 ("--min-age=25000d", "25000d", MIN_AGE_TOO_LARGE),
                 ("--min-age=99999999999999999999s", "99999999999999999999s", MIN_AGE_TOO_LARGE)]
        for option, shown, message in cases:
            with self.subTest(option=option):
                self.assertOutput(self.run_tool(option, d), error_lines(message(shown)), code=1)
        for args in (["--min-age=", d], ['--min-age=""', d], ["--min-age= ", d], [d, "--min-age"]):
            with self.subTest(args=args):
                self.assertOutput(self.run_tool(*args), error_lines(EMPTY_MIN_AGE_MESSAGE), code=1)
        self.assertEqual(state(self.tree), before)
        self.assertCanary()

    def test_a_link_counts_by_its_own_time(self):
        if self.tool.windows:
            self.skipTest("Wine shows a Linux symbolic link with its target's times")
        # (link age, target age, kept): the target's time does not count.
        for link_age, target_age, kept in ((2 * HOUR, 60, False), (60, 2 * HOUR, True)):
            with self.subTest(link_age=link_age, target_age=target_age):
                self.reset_tree()
                target = self.path("target")
                os.makedirs(target, exist_ok=True)
                make(self.tree, ["lnk -> %s" % target])
                now = time.time()
                os.utime(target, (now - target_age, now - target_age))
                lnk = os.path.join(self.tree, "lnk")
                os.utime(lnk, (now - link_age, now - link_age), follow_symlinks=False)
                r = self.clean("--min-age=10m")
                self.assertEqual(os.path.lexists(lnk), kept, r.text)
                self.assertTrue(os.path.isdir(target))
                self.assertCanary()
