"""The tool's command line driving real runs: depth, directory, flags."""

import os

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
        # path: its content is cleaned, and, as rmdir, rm and find find, the
        # OS does not remove it under that name. "sl" names the link, which
        # goes as a link. The target stays either way. On Windows a trailing
        # separator changes nothing; Wine cannot remove a Linux symbolic link
        # through a handle at all.
        sep = self.tool.sep
        link = self.shown("R/sl")
        for given in (link + sep, link):
            with self.subTest(directory=given):
                make_tree(self.tmp, ["R/dir/x/", "R/sl -> dir"])
                r = self.run_tool("-d", given)
                if self.tool.windows:
                    main = ['Removing directory: "%s" ... FAILED' % given, "Request not supported."]
                elif given.endswith(sep):
                    main = ['Removing directory: "%s" ... FAILED' % given, "Not a directory"]
                else:
                    main = ['Removing directory: "%s" ... OK' % given]
                removed = 1 if len(main) == 2 else 2
                self.assertOutput(r, ['Removing directory: "%s%sx" ... OK' % (link, sep)] + main + [""] +
                                  summary(2, 2, removed) + (["Errors: 1"] if removed == 1 else []),
                                  0 if removed == 2 else 1)
                self.assertEqual(tree_state(self.path("R")), ["dir/"] + (["sl -> dir"] if removed == 1 else []))
                if os.path.islink(self.path("R/sl")):
                    os.remove(self.path("R/sl"))

    def test_unusable_directories(self):
        cases = [
            [self.shown("missing")],
            [self.shown("file.txt")],
            [self.shown("work"), "-d"],           # only the last argument is the directory
            [self.shown("work"), "other"],
            ["-d"],
            ["-r=3"],
            [""],                                 # never the current directory
            [self.shown("work"), ""],
        ]
        for args in cases:
            with self.subTest(args=args):
                self.assertOutput(self.run_tool(*args, cwd=self.tmp), error_lines(DIR_MESSAGE), code=1)
        self.assertTrue(os.path.isdir(self.path("work/a/b")))

    def test_ignored_arguments(self):
        work = self.shown("work")
        cases = [
            ["other", "plain", work],
            ["-d=1", work],                                  # -d refuses a value but exists
            ["--", "-h", "--bogus", work],                   # after the marker nothing is an option
        ]
        for args in cases:
            with self.subTest(args=args):
                make_tree(self.tmp, ["work/a/b/"])
                r = self.run_tool(*args)
                self.assertEqual(r.code, 0)
                self.assertIn(self.tool.lines('Removing directory: "%s%sa" ... OK' % (work, self.tool.sep)),
                              r.stdout)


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
            (["-q", "-Z", work], "-q"),                  # the first one is named
        ]
        if self.tool.windows:
            cases += [(["/s", work], "/s"), (["/dry-run", work], "/dry-run")]
        for args, typed in cases:
            with self.subTest(args=args):
                self.assertOutput(self.run_tool(*args), error_lines(unknown_message(typed)), code=1)
        self.assertEqual(tree_state(self.path("work")), ["a/", "a/b/", "keep/", "keep/f"])


class DryRunForms(TreeTestCase):
    def test_forms(self):
        make_tree(self.tmp, ["a/b/", "keep/f"])
        before = tree_state(self.tmp)
        expected = ['Would remove directory: "%s"' % self.shown("a/b"),
                    'Would remove directory: "%s"' % self.shown("a"), ""] + summary(3, 2, 0)
        # -n refuses a value, but is given all the same.
        for args in (["-n"], ["--dry-run"], ["-n=1"], ["-n", "-n"]):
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
