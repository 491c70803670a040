"""The tool's command line driving real runs: depth, directory, flags."""

import os
import shutil

from harness import TreeTestCase, make_tree, tree_state
from test_screens import (DIR_MESSAGE, EMPTY_MASK_MESSAGE, depth_message, error_lines, jobs_message,
                          unknown_message)

CHAIN = 20  # levels of the test chain; deeper than every depth tried below


def summary(listed, empty=0, removed=0):
    return ["All directories: %d" % listed, "Empty directories: %d" % empty,
            "Removed directories: %d" % removed]


class Depth(TreeTestCase):
    """A chain d1/d2/.../d20 with a file at its bottom: nothing in it is
    empty, so the number of directories listed shows the depth in force."""

    def setUp(self):
        super().setUp()
        make_tree(self.tmp, ["/".join("d%d" % i for i in range(1, CHAIN + 1)) + "/f"])

    def listed(self, *args):
        r = self.run_tool(*(list(args) + [self.shown()]))
        return r

    def test_accepted_values(self):
        cases = [
            (["-r=7"], 7),
            (["-r", "7"], 7),
            (["--recurse=7"], 7),
            (["--recurse", "7"], 7),
            (['-r="7"'], 7),
            (['--recurse="7"'], 7),
            (["-r= 7 "], 7),
            (["-r="], CHAIN),          # empty: the default 500
            (["-r=   "], CHAIN),       # blanks only: the same
            (["-r", "   "], CHAIN),
            (['-r=""'], CHAIN),
            (["-r=$10"], 16),
            (["-r=%101"], 5),
            (["-r=&17"], 15),
            (["-r=0x0c"], 12),
            (["-r=X3"], 3),
            (["-r=+3"], 3),
            (["-r=0003"], 3),
            (["-r=2147483647"], CHAIN),
            (["-r=1"], 1),
            (["-r=0"], 1),             # depth 0 lists the first level as 1 does
            (["-r=-0"], 1),
            (["-r=9", "-r=4"], 4),     # the last occurrence counts
            ([], CHAIN),
        ]
        for args, count in cases:
            with self.subTest(args=args):
                self.assertOutput(self.listed(*args), summary(count))

    def test_refused_values(self):
        # (arguments, value shown in the message)
        cases = [
            (["-r=abc"], "abc"),
            (["--recurse=abc"], "abc"),
            (["-r", "abc"], "abc"),
            (['-r=" abc "'], "abc"),
            (["-r=-1"], "-1"),
            (["-r=-$10"], "-$10"),
            (["-r=7a"], "7a"),
            (["-r=1.5"], "1.5"),
            (["-r=0x"], "0x"),
            (["-r=%2"], "%2"),
            (["-r=2147483648"], "2147483648"),
            (["-r=4294967303"], "4294967303"),      # 2^32 + 7
            (["-r=$100000005"], "$100000005"),      # low 32 bits: 5
            (["-r=$FFFFFFFF"], "$FFFFFFFF"),        # low 32 bits: -1
            (["-r=-2147483649"], "-2147483649"),
            (["-r=99999999999999999999"], "99999999999999999999"),
        ]
        for args, shown in cases:
            with self.subTest(args=args):
                self.assertOutput(self.listed(*args), error_lines(depth_message(shown)), code=1)
        self.assertEqual(len(tree_state(self.tmp)), CHAIN + 1)

    def test_r_before_the_directory_takes_it_as_its_value(self):
        d = self.shown()
        self.assertOutput(self.run_tool("-r", d), error_lines(depth_message(d)), code=1)

    def test_r_without_value_before_another_option(self):
        # "-r -d": -d is no value, so r keeps an empty value (the default).
        self.assertOutput(self.listed("-r", "-k"), summary(CHAIN))


class DirectoryArgument(TreeTestCase):
    def setUp(self):
        super().setUp()
        make_tree(self.tmp, ["work/a/b/", "work/keep/f", "file.txt"])

    def removed_lines(self, shown_main):
        sep = self.tool.sep
        return ['Removing directory: "%s%sa%sb" ... OK' % (shown_main, sep, sep),
                'Removing directory: "%s%sa" ... OK' % (shown_main, sep),
                ""] + summary(3, 2, 2)

    def test_forms_of_the_directory(self):
        sep = self.tool.sep
        work = self.shown("work")
        cases = [
            ([work], self.tmp),
            (["work"], self.tmp),
            (["." + sep + "work"], self.tmp),
            ([os.path.join("work", "keep", "..").replace("/", sep)], self.tmp),
            (["."], self.path("work")),
            (["." + sep], self.path("work")),
        ]
        if self.tool.windows:
            cases += [
                ([work.replace("\\", "/")], self.tmp),   # "/" is read as "\"
                (["z" + work[1:]], self.tmp),           # drive letter in upper case
                (["\\\\?\\" + work], self.tmp),          # the long-path form: shown without its prefix
            ]
        for args, cwd in cases:
            with self.subTest(args=args):
                make_tree(self.tmp, ["work/a/b/"])
                self.assertOutput(self.run_tool(*args, cwd=cwd), self.removed_lines(work))

    def test_directory_past_the_classic_path_limit(self):
        # The path of the directory itself is longer than 260 characters.
        deep = "/".join(["n" * 50] * 6)
        make_tree(self.tmp, [deep + "/x/", deep + "/keep/f"])
        shown = self.shown(deep)
        self.assertGreater(len(shown), 300)
        self.assertOutput(self.run_tool(shown), [
            'Removing directory: "%s%sx" ... OK' % (shown, self.tool.sep), ""] + summary(2, 1, 1))

    def test_directory_on_a_network_share(self):
        # Wine reaches \\server\share through the prefix's dosdevices/unc.
        # The share's own form and its long-path form name the same tree,
        # which is shown in the share's form, also past the classic path
        # limit, and -d removes the main directory from its parent there.
        if not self.tool.windows:
            self.skipTest("network shares are Windows paths")
        server = os.path.join(os.environ["WINEPREFIX"], "dosdevices", "unc", "vacora-%d" % os.getpid())
        os.makedirs(server, exist_ok=True)
        os.symlink(self.tmp, os.path.join(server, "share"))
        self.addCleanup(shutil.rmtree, server, True)
        share = "\\\\vacora-%d\\share" % os.getpid()
        deep = "\\".join(["n" * 50] * 6)
        cases = [
            (share + "\\u", share + "\\u", []),
            ("\\\\?\\UNC" + share[1:] + "\\u", share + "\\u", []),
            (share + "\\" + deep, share + "\\" + deep, []),
            (share + "\\u", share + "\\u", ["-d"]),
        ]
        for given, shown, flags in cases:
            with self.subTest(directory=given, flags=flags):
                make_tree(self.tmp, ["u/a/b/", deep.replace("\\", "/") + "/a/b/"])
                lines = ['Removing directory: "%s\\a\\b" ... OK' % shown,
                         'Removing directory: "%s\\a" ... OK' % shown]
                if flags:
                    lines.append('Removing directory: "%s" ... OK' % shown)
                self.assertOutput(self.run_tool(*(flags + [given])),
                                  lines + [""] + summary(len(lines), len(lines), len(lines)))
                self.assertEqual(os.path.isdir(self.path("u")), not flags)

    def test_trailing_separator(self):
        work = self.shown("work")
        r = self.run_tool("-d", work + self.tool.sep)
        self.assertEqual(r.code, 0)
        self.assertIn(self.tool.lines('Removing directory: "%s\\a\\b" ... OK' % work
                                      if self.tool.windows else
                                      'Removing directory: "%s/a/b" ... OK' % work), r.stdout)
        self.assertTrue(r.stdout.endswith(self.tool.lines(*summary(4, 2, 2))))
        self.assertEqual(tree_state(self.path("work")), ["keep/", "keep/f"])

    def test_main_directory_named_through_a_link(self):
        # "sl/" names the directory the link leads to, as POSIX resolves a
        # path: its content is cleaned, and -d does not attempt it, as the
        # OS does not remove it under that name (rmdir, rm and find find
        # "Not a directory") and the user named neither the link nor the
        # target's own path. "sl" names the link, which goes as a link. The
        # target stays either way. On Windows a trailing separator changes
        # nothing; Wine cannot remove a Linux symbolic link through a handle
        # at all.
        sep = self.tool.sep
        link = self.shown("R/sl")
        for given in (link + sep, link):
            with self.subTest(directory=given):
                make_tree(self.tmp, ["R/dir/x/", "R/sl -> dir"])
                r = self.run_tool("-d", given)
                if self.tool.windows:
                    main = ['Removing directory: "%s" ... FAILED' % given, "Request not supported."]
                elif given.endswith(sep):
                    main = []
                else:
                    main = ['Removing directory: "%s" ... OK' % given]
                attempts = 1 + (1 if main else 0)
                removed = 2 if len(main) == 1 else 1
                failed = attempts - removed
                self.assertOutput(r, ['Removing directory: "%s%sx" ... OK' % (link, sep)] + main + [""] +
                                  summary(attempts, attempts, removed) +
                                  (["Errors: 1"] if failed else []), 1 if failed else 0)
                self.assertEqual(tree_state(self.path("R")), ["dir/"] + (["sl -> dir"] if removed == 1 else []))
                if os.path.islink(self.path("R/sl")):
                    os.remove(self.path("R/sl"))

    def test_unusable_directories(self):
        work = self.shown("work")
        cases = [
            [self.shown("missing")],
            [self.shown("file.txt")],
            ["-d"],
            ["-r=3"],
            ["-x", work],                         # the mask, not the directory
            ["-n", "-r", "7"],
            [""],                                 # never the current directory
            ["--"],
        ]
        for args in cases:
            with self.subTest(args=args):
                self.assertOutput(self.run_tool(*args, cwd=self.tmp), error_lines(DIR_MESSAGE), code=1)
        self.assertTrue(os.path.isdir(self.path("work/a/b")))

    def test_options_after_the_directory(self):
        work = self.shown("work")
        sep = self.tool.sep
        cases = [
            ([work, "-d"], 4),                    # options may stand anywhere
            ([work, "-k", "-r", "5"], 3),
            (["--", work], 3),
        ]
        for args, listed in cases:
            with self.subTest(args=args):
                make_tree(self.tmp, ["work/a/b/"])
                self.assertOutput(self.run_tool(*args), [
                    'Removing directory: "%s%sa%sb" ... OK' % (work, sep, sep),
                    'Removing directory: "%s%sa" ... OK' % (work, sep), ""] + summary(listed, 2, 2))

    def test_every_plain_argument_names_a_directory(self):
        # None is passed over: one that names no directory refuses the run,
        # named as typed.
        work = self.shown("work")
        cases = [
            (["other", "plain", work], "other"),
            ([work, "other"], "other"),
            ([work, ""], ""),
            (["--", "-h", "--bogus", work], "-h"),   # after the marker nothing is an option
            ([work, self.shown("file.txt")], self.shown("file.txt")),
        ]
        for args, named in cases:
            with self.subTest(args=args):
                self.assertOutput(self.run_tool(*args),
                                  error_lines('Not an existing directory: "%s"' % named), code=1)
        self.assertEqual(tree_state(self.path("work")), ["a/", "a/b/", "keep/", "keep/f"])

    def test_current_directory_that_no_longer_exists(self):
        # A relative name cannot be resolved when the current directory was
        # removed; it must never be read against "/" (where "." is the root
        # and the relative path of this fixture leads back to it). -n and
        # -r=0 keep a run on the wrong directory harmless should it happen.
        work = self.path("work")
        from_root = os.path.relpath(work, "/")
        gone = self.path("gone")
        for name in [".", "." + self.tool.sep, from_root]:
            with self.subTest(name=name):
                os.mkdir(gone)
                r = self.run_tool("-n", "-r=0", name, cwd=gone, preexec_fn=lambda: os.rmdir(gone))
                self.assertFalse(os.path.exists(gone))
                self.assertOutput(r, error_lines(DIR_MESSAGE), code=1)
        # An absolute name needs no current directory.
        os.mkdir(gone)
        r = self.run_tool(self.shown("work"), cwd=gone, preexec_fn=lambda: os.rmdir(gone))
        self.assertOutput(r, self.removed_lines(self.shown("work")))


class UnknownOptions(TreeTestCase):
    """An option the tool does not know is refused before anything is
    removed, named as it was typed."""

    def test_refused_before_anything_is_removed(self):
        make_tree(self.tmp, ["work/a/b/", "work/keep/f"])
        work = self.shown("work")
        cases = [
            (["--dryrun", work], "--dryrun"),
            (["-N", work], "-N"),
            (["-dk", work], "-dk"),                      # short options do not combine
            (["--dryrun=yes", work], "--dryrun=yes"),    # with its value, as typed
            (["-d", work, "--bogus"], "--bogus"),        # after the directory too
            (["-r=abc", "--bogus", work], "--bogus"),    # before the depth is checked
            (["--x", work], "--x"),                      # a short name in the long form
            (["-exclude=a", work], "-exclude=a"),        # a long name in the short form
            (["--=5", work], "--=5"),
            (["-r", "-5", work], "-5"),                  # an option, not the value of -r
            (["-Y", "-Z", work], "-Y"),                  # the first one is named
        ]
        if self.tool.windows:
            cases += [(["/s", work], "/s"), (["/dry-run", work], "/dry-run")]
        for args, typed in cases:
            with self.subTest(args=args):
                self.assertOutput(self.run_tool(*args), error_lines(unknown_message(typed)), code=1)
        self.assertEqual(tree_state(self.path("work")), ["a/", "a/b/", "keep/", "keep/f"])


class FlagsTakeNoValue(TreeTestCase):
    """A value given to an option that takes none is refused, never
    dropped: "-d=no" must not switch -d on."""

    def test_refused_before_anything_is_removed(self):
        make_tree(self.tmp, ["work/a/b/", "work/keep/f"])
        work = self.shown("work")
        cases = [
            (["-d=no", work], "-d=no"),
            (["--remove-main-dir=false", work], "--remove-main-dir=false"),
            (["--dry-run=yes", work], "--dry-run=yes"),
            (["-n=1", work], "-n=1"),
            (["-k=", work], "-k="),                              # an empty value too
            (["--keep-special-dirs=0", work], "--keep-special-dirs=0"),
            (['-d=""', work], '-d=""'),
            ([work, "-d=1"], "-d=1"),                            # after the directory too
            (["-d=no", "--bogus", work], "-d=no"),               # the first in the line is named
            (["--bogus", "-d=no", work], "--bogus"),
            (["-r=abc", "-n=1", work], "-n=1"),                  # before the depth is checked
        ]
        for args, typed in cases:
            with self.subTest(args=args):
                message = (unknown_message(typed) if typed.startswith("--bogus")
                           else "Option does not accept value: " + typed)
                self.assertOutput(self.run_tool(*args), error_lines(message), code=1)
        self.assertEqual(tree_state(self.path("work")), ["a/", "a/b/", "keep/", "keep/f"])


class DryRunForms(TreeTestCase):
    def test_forms(self):
        make_tree(self.tmp, ["a/b/", "keep/f"])
        before = tree_state(self.tmp)
        expected = ['Would remove directory: "%s"' % self.shown("a/b"),
                    'Would remove directory: "%s"' % self.shown("a"), ""] + summary(3, 2, 0)
        for args in (["-n"], ["--dry-run"], ["-n", "-n"]):
            with self.subTest(args=args):
                self.assertOutput(self.run_tool(*args, self.shown()), expected)
                self.assertEqual(tree_state(self.tmp), before)


class Jobs(TreeTestCase):
    TREE = ["a/x/", "b/y/z/", "c/", "keep/f", "keep/e/", "keep/deeper/e/"]

    def report(self, *options):
        make_tree(self.tmp, self.TREE)
        return self.run_tool(*(list(options) + [self.shown()]))

    def test_accepted_values_give_the_report_of_one_thread(self):
        one = self.report("-j=1")
        self.assertEqual(one.code, 0)
        self.assertEqual(tree_state(self.tmp), ["keep/", "keep/f"])
        cases = [["-j=2"], ["-j", "8"], ["--jobs=256"], ["--jobs", "3"], ["-j=$10"], ["-j=+4"],
                 ['-j="4"'], ["-j= 4 "], ["-j=%11"], ["-j="], ["-j=0", "-j=5"], []]
        for args in cases:
            with self.subTest(args=args):
                r = self.report(*args)
                self.assertEqual((r.code, r.stdout), (0, one.stdout))
                self.assertEqual(tree_state(self.tmp), ["keep/", "keep/f"])

    def test_refused_values(self):
        make_tree(self.tmp, self.TREE)
        before = tree_state(self.tmp)
        d = self.shown()
        cases = [
            (["-j=0"], "0"), (["-j=-0"], "-0"), (["-j=-1"], "-1"), (["--jobs=257"], "257"),
            (["-j=$101"], "$101"), (["-j=abc"], "abc"), (["-j=1.5"], "1.5"), (["-j=4x"], "4x"),
            (["-j=2147483648"], "2147483648"), (['-j=" 0 "'], "0"), (["-j", "0"], "0"),
            (["-j=4", "-j=0"], "0"),                     # the last occurrence counts
        ]
        for args, shown in cases:
            with self.subTest(args=args):
                self.assertOutput(self.run_tool(*args, d), error_lines(jobs_message(shown)), code=1)
        # Directly followed by the directory, -j takes it as its value.
        self.assertOutput(self.run_tool("-j", d), error_lines(jobs_message(d)), code=1)
        self.assertEqual(tree_state(self.tmp), before)


class ExcludeForms(TreeTestCase):
    def test_forms_of_the_mask(self):
        for args in (["-x=skip"], ["-x", "skip"], ["--exclude=skip"], ["--exclude", "skip"],
                     ['-x="skip"'], ["-x=nothing", "--exclude=skip"]):
            with self.subTest(args=args):
                make_tree(self.tmp, ["skip/", "gone/"])
                self.assertOutput(self.run_tool(*(args + [self.shown()])), [
                    'Removing directory: "%s" ... OK' % self.shown("gone"), ""] + summary(1, 1, 1))
                self.assertEqual(tree_state(self.tmp), ["skip/"])

    def test_empty_masks_are_refused(self):
        make_tree(self.tmp, ["gone/"])
        d = self.shown()
        for args in (["-x=", d], ['-x=""', d], ["--exclude=", d], ["-x=a", "-x=", d],
                     ["-x", "-d", d], [d, "-x"]):
            with self.subTest(args=args):
                self.assertOutput(self.run_tool(*args), error_lines(EMPTY_MASK_MESSAGE), code=1)
        self.assertEqual(tree_state(self.tmp), ["gone/"])


class RunThroughTheCommandLine(TreeTestCase):
    def attempt(self, rel=""):
        return 'Removing directory: "%s" ... OK' % (self.shown(rel) if rel else self.shown())

    def test_remove_main_dir(self):
        make_tree(self.tmp, ["root/a/b/"])
        for flag in ("-d", "--remove-main-dir"):
            with self.subTest(flag=flag):
                make_tree(self.tmp, ["root/a/b/"])
                self.assertOutput(self.run_tool(flag, self.shown("root")), [
                    self.attempt("root/a/b"), self.attempt("root/a"), self.attempt("root"), "",
                    "All directories: 3", "Empty directories: 3", "Removed directories: 3"])
                self.assertEqual(tree_state(self.tmp), [])

    def test_without_d_the_main_dir_stays(self):
        make_tree(self.tmp, ["root/a/b/"])
        self.assertOutput(self.run_tool(self.shown("root")), [
            self.attempt("root/a/b"), self.attempt("root/a"), ""] + summary(2, 2, 2))
        self.assertEqual(tree_state(self.tmp), ["root/"])

    def test_keep_special_dirs_still_removes_plain_empty_dirs(self):
        for flag in ("-k", "--keep-special-dirs"):
            with self.subTest(flag=flag):
                make_tree(self.tmp, ["root/a/", "root/f"])
                self.assertOutput(self.run_tool(flag, "-d", self.shown("root")), [
                    self.attempt("root/a"), ""] + summary(2, 1, 1))

    def test_depth_limits_the_run(self):
        make_tree(self.tmp, ["root/a/b/c/"])
        for flag in ("-r=1", "-r=0"):
            with self.subTest(flag=flag):
                self.assertOutput(self.run_tool(flag, "-d", self.shown("root")), summary(2, 0, 0))
                self.assertEqual(tree_state(self.path("root")), ["a/", "a/b/", "a/b/c/"])
        self.assertOutput(self.run_tool("-r=3", self.shown("root")), [
            self.attempt("root/a/b/c"), self.attempt("root/a/b"), self.attempt("root/a"), ""]
            + summary(3, 3, 3))


class SeveralDirectories(TreeTestCase):
    """Every plain argument names a directory: each is listed and cleaned
    as its own tree, in the order given, under one report and one summary;
    a directory is cleaned once however often, and under whatever path, it
    is named."""

    TREE = ["one/a/b/", "one/keep/f", "two/c/", "two/inner/x/", "three/", "file.txt"]
    ONE = ["one/a/b", "one/a"]
    TWO = ["two/inner/x", "two/inner", "two/c"]

    def setUp(self):
        super().setUp()
        make_tree(self.tmp, self.TREE)

    def refresh(self):
        make_tree(self.tmp, self.TREE)

    def lines(self, removed, listed, preview=False):
        if preview:
            attempts = ['Would remove directory: "%s"' % self.shown(rel) for rel in removed]
            return attempts + [""] + summary(listed, len(removed), 0)
        attempts = ['Removing directory: "%s" ... OK' % self.shown(rel) for rel in removed]
        return attempts + ([""] if removed else []) + summary(listed, len(removed), len(removed))

    def run_on(self, *args, **kwargs):
        """Runs with `args`, each name taken below the temporary directory
        unless it is an option or written in full already."""
        return self.run_tool(*[a if a.startswith(("-", self.shown())) else self.shown(a) for a in args],
                             **kwargs)

    def test_each_tree_in_the_order_given_under_one_summary(self):
        for args, removed in ((["one", "two"], self.ONE + self.TWO),
                              (["two", "one"], self.TWO + self.ONE),
                              (["-j=1", "two", "one"], self.TWO + self.ONE)):
            with self.subTest(args=args):
                self.refresh()
                self.assertOutput(self.run_on("-n", *args), self.lines(removed, 6, preview=True))
                self.assertOutput(self.run_on(*args), self.lines(removed, 6))
                self.assertEqual(tree_state(self.tmp), ["file.txt", "one/", "one/keep/", "one/keep/f",
                                                        "three/", "two/"])

    def test_remove_main_dir_applies_to_each(self):
        r = self.run_on("-d", "one/a", "two", "three")
        self.assertOutput(r, self.lines(["one/a/b", "one/a"] + self.TWO + ["two", "three"], 7))
        self.assertEqual(tree_state(self.tmp), ["file.txt", "one/", "one/keep/", "one/keep/f"])

    def test_a_directory_named_again_is_cleaned_once(self):
        sep = self.tool.sep
        os.symlink("one", self.path("lone"))
        cases = [
            ["one", "one"],
            ["one", "one" + sep],
            ["one", "one/a/.."],
            ["one", "lone"],                      # the same directory through a link
            ["one", "one", "one"],
        ]
        if self.tool.windows:
            cases.append(["one", "ONE"])          # names are found in any case there
        for args in cases:
            with self.subTest(args=args):
                self.refresh()
                self.assertOutput(self.run_on(*[a.replace("/", sep) for a in args]),
                                  self.lines(self.ONE, 3))
        # Named relatively and absolutely.
        self.refresh()
        self.assertOutput(self.run_tool("one", self.shown("one"), cwd=self.tmp), self.lines(self.ONE, 3))

    def test_a_directory_inside_another_is_a_main_directory_too(self):
        # Each named directory is cleaned by a run of its own, before the
        # named directory it lies in, which keeps it as content: it is
        # removed only with -d, and so is what holds it.
        sep = self.tool.sep
        os.symlink("one", self.path("lone"))
        cases = [
            (["one/a", "one"], ["one/a/b"], 2),
            (["one", "one/a"], ["one/a/b"], 2),           # the inner one first, whatever the order
            (["one/a/b", "one", "one/a"], [], 1),
            (["lone/a", "one"], ["lone/a/b"], 2),         # inside, through a link on its path
            (["two/inner", "one", "two"], ["two/inner/x"] + self.ONE + ["two/c"], 5),
            (["-d", "two/inner", "two"], self.TWO + ["two"], 4),
            (["-d", "one/a", "one"], self.ONE, 4),        # "one" keeps a file and stays
        ]
        for args, removed, listed in cases:
            with self.subTest(args=args):
                self.refresh()
                named = [a.replace("/", sep) for a in args]
                self.assertOutput(self.run_on(*(["-n"] + named)), self.lines(removed, listed, preview=bool(removed)))
                self.assertOutput(self.run_on(*named), self.lines(removed, listed))

    def test_a_nested_named_directory_keeps_its_own_rules(self):
        # Its own depth, its own name's rule (a named directory is cleaned
        # when its name matches a mask) and its own file system.
        for e in os.listdir(self.tmp):
            shutil.rmtree(self.path(e)) if os.path.isdir(self.path(e)) else os.remove(self.path(e))
        make_tree(self.tmp, ["data/cache/x/", "data/a/b/c/", "data/f"])
        cases = [
            (["-x=cache", "data", "data/cache"], ["data/cache/x", "data/a/b/c", "data/a/b", "data/a"], 4),
            (["-r=1", "data", "data/a/b"], ["data/a/b/c"], 3),
        ]
        for args, removed, listed in cases:
            with self.subTest(args=args):
                self.assertOutput(self.run_on("-n", *args), self.lines(removed, listed, preview=True))

    def test_one_that_is_no_directory_refuses_the_run(self):
        before = tree_state(self.tmp)
        cases = [
            (["one", "missing", "two"], "missing"),
            (["missing", "gone", "one"], "missing"),     # the first is named
            (["one", "file.txt"], "file.txt"),
            (["-d", "one", "two", "missing"], "missing"),
        ]
        for args, named in cases:
            with self.subTest(args=args):
                self.assertOutput(self.run_on(*args),
                                  error_lines('Not an existing directory: "%s"' % self.shown(named)),
                                  code=1)
                self.assertEqual(tree_state(self.tmp), before)

    def test_a_mask_matching_the_main_directory(self):
        # The directory named is cleaned, masks applying below it; under -d
        # it is not removed when its own name matches a mask, as no
        # directory of a matching name ever is.
        cases = [
            (["-d", "-x=cache", "cache"], ["cache/a"], 1, ["cache/", "cache/cache/"]),
            (["-d", "-x=CACHE", self.shown("cache") + self.tool.sep], ["cache/a"], 1, ["cache/", "cache/cache/"]),
            (["-d", "-x=c*", "cache", "plain"], ["cache/a", "plain/a", "plain"], 3,
             ["cache/", "cache/cache/"]),
            (["-x=cache", "cache"], ["cache/a"], 1, ["cache/", "cache/cache/"]),
            (["-d", "-x=other", "cache"], ["cache/cache", "cache/a", "cache"], 3, []),
        ]
        for args, removed, listed, left in cases:
            with self.subTest(args=args):
                for e in os.listdir(self.tmp):
                    shutil.rmtree(self.path(e)) if os.path.isdir(self.path(e)) else os.remove(self.path(e))
                make_tree(self.tmp, ["cache/a/", "cache/cache/", "plain/a/"])
                self.assertOutput(self.run_on(*args), self.lines(removed, listed))
                self.assertEqual([e for e in tree_state(self.tmp) if e.startswith("cache")], left)

    def test_directories_inside_each_other_through_links(self):
        # "x/a" is r/a, and lies inside "y/b" (r), whose path leads through
        # r/a: each lies inside the other. The first named gets the run.
        make_tree(self.tmp, ["r/a/e/", "r/f/", "r/a/b -> ..", "x -> r", "y -> r/a"])
        sep = self.tool.sep
        xa, yb = self.shown("x") + sep + "a", self.shown("y") + sep + "b"
        for first, second in ((xa, yb), (yb, xa)):
            with self.subTest(first=first):
                alone = self.run_tool("-n", first)
                self.assertEqual(alone.code, 0)
                self.assertOutput(self.run_tool("-n", first, second), alone.text.splitlines())
