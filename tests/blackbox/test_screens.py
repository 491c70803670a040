"""Help screen, version banner and error screens, byte for byte."""

import os
import stat
import time

from harness import TreeTestCase, tool

DEFAULT_MAKER = "Vacora Project"
DEFAULT_HOME_HOST = "vacora.example"


def build_setting(name, default):
    """A cache variable of the build that made the executable under test (its
    CMakeCache.txt is found above the executable), or `default`."""
    d = os.path.dirname(tool().exe)
    for _ in range(4):
        cache = os.path.join(d, "CMakeCache.txt")
        if os.path.isfile(cache):
            with open(cache, encoding="utf-8", errors="replace") as f:
                for line in f:
                    key, _, value = line.rstrip("\n").partition("=")
                    if key.split(":")[0] == name:
                        return value
            break
        d = os.path.dirname(d)
    return default


def maker():
    return build_setting("VACORA_MAKER", DEFAULT_MAKER)


def home_page_url():
    return "http://%s/products/vacora/" % build_setting("VACORA_HOME_HOST", DEFAULT_HOME_HOST)


def banner_lines():
    tag = "[Win 64-bit]" if tool().windows else "[Linux 64-bit]"
    return [
        "Vacora version 1.0 %s (2018.01.19)" % tag,
        "Recursively removes empty subdirectories from the specified directory.",
        "%s, %s" % (maker(), home_page_url()),
    ]


NUMBER_NOTATION = ("Numbers: decimal, hexadecimal after $, x, X, 0x or 0X, octal after &, "
                   "binary after %, sign allowed.")


def usage_lines(exe):
    return usage_line(exe) + [
        "",
        "Mandatory arguments to long options are mandatory for short options too.",
        "Options are case-sensitive. Options in square brackets are optional.",
        "Every parameter that is not an option must be the name of an existing directory.",
        "",
    ]


def usage_tokens():
    """The usage line's option tokens as the options table below implies
    them: one per entry, in its order, the short form when there is one, the
    value's name, and "..." after an option that may be given again."""
    entries = []  # [forms, description] per table entry
    for line in OPTIONS_TABLE[1:]:
        # An option's names end at the description column, or where a long
        # one runs past it, two blanks before its description.
        names = line[:27] if line[25:27] == "  " else line[:line.index("  ", 6)]
        forms = names.split()
        if forms:
            entries.append([forms, line[len(names):]])
        else:
            entries[-1][1] += " " + line[27:]
    tokens = []
    for forms, description in entries:
        name, _, value = forms[-1].partition("=")
        if not forms[0].startswith("--"):
            name = forms[0].rstrip(",")
        token = "[%s%s]" % (name, "=" + value if value else "")
        tokens.append(token + ("..." if "May be given more than once" in " ".join(description.split()) else ""))
    return tokens


def usage_line(exe):
    """The usage line, wrapped between tokens before 102 characters, with
    continuation lines indented below the first token."""
    head = "Usage: %s " % exe
    lines, line = [], head
    for i, token in enumerate(usage_tokens() + ["Directory..."]):
        if i and len(line) + 1 + len(token) > 102:
            lines.append(line)
            line = " " * len(head) + token
        else:
            line += (" " if i else "") + token
    return lines + [line]


OPTIONS_TABLE = [
    "Available options:",
    "  -r, --recurse=X          Recursively removes empty directories up to level X in the directory ",
    "                           structure (default X=500).",
    "  -d, --remove-main-dir    Also removes the input directory given on the command line (if empty).",
    '  -k, --keep-special-dirs  By default, the program deletes empty directories with the "Read-only",    ',
    '                           "Hidden" and "System" attributes set. If you want to keep such directories,',
    "                           use this option.",
    "  -h, --help               Show this help.",
    "  -V, --version            Show application version.",
    "      --home               Opens program home page in the default browser.",
    "  -n, --dry-run            Lists what would be removed without removing anything.",
    "  -x, --exclude=MASK       Excludes directories whose name matches MASK (* and ? allowed, any case): ",
    "                           they are neither entered nor removed, so the directories above them stay.",
    "                           May be given more than once.",
    "  -j, --jobs=N             Removes directories with N worker threads, 1 to 256 (default N=number of ",
    "                           processors, at least 8 and at most 16).",
    "      --json               Reports as JSON Lines: one object per attempt, then one for the summary.",
    "  -q, --quiet              Reports only the failed attempts, with their reasons, and the summary.",
    "      --min-age=AGE        Keeps every directory modified less than AGE ago when it is listed, and ",
    "                           those above it. AGE: seconds, or numbers followed by s, m, h, d, w, M or y.",
    "      --no-follow          Leaves directory links alone: they are neither entered nor removed and ",
    "                           count as content of the directory that holds them.",
    "      --one-file-system    Stays on the file system of the input directory: directories on another ",
    "                           one (mount points; on Windows, other volumes) are neither entered nor",
    "                           removed, so the directories above them stay.",
    '      --exclude-if-present=NAME  Keeps whole every directory that holds an entry named NAME: it is ',
    '                           neither entered nor removed, so the directories above it stay. May be',
    '                           given more than once.',
    '      --no-protect         Turns off the built-in protections of the directories that programs need: ',
    "                           repository metadata, database data directories, mailboxes, the system's",
    "                           and the user's own folders.",
    "      --no-preserve-root   Allows the system's root directory as an input directory.",
    "      --junk               Also removes directories that hold only junk files, removing those files ",
    "                           first. Junk files: .DS_Store, .directory, ._*, Thumbs.db, ehthumbs.db,",
    "                           desktop.ini and the names --junk-mask adds.",
    "      --junk-mask=MASK     With --junk, also counts files whose name matches MASK as junk (* and ? ",
    "                           allowed, any case). May be given more than once.",
]


def examples_lines(exe):
    d = "D:\\SomeDir" if tool().windows else "/data/SomeDir"
    here = ".\\" if tool().windows else "./"
    return [
        "",
        "Examples:",
        "",
        'Delete all empty subdirectories from "%s", but do not delete "%s" even if it is empty:' % (d, d),
        "  %s %s" % (exe, d),
        "",
        'Delete all empty subdirectories from "%s", and delete "%s" if it is empty.' % (d, d),
        "  %s -d %s" % (exe, d),
        "",
        "Remove all empty subdirectories from the current directory.",
        "  %s %s" % (exe, here),
    ]


def help_lines(exe=None):
    exe = exe or tool().exe_name
    return (banner_lines() + [""] + usage_lines(exe) + OPTIONS_TABLE + ["", NUMBER_NOTATION] +
            examples_lines(exe))


def error_lines(message, exe=None):
    exe = exe or tool().exe_name
    return [message, ""] + usage_lines(exe) + ['Try "%s --help" for more info.' % exe]


DIR_MESSAGE = "The last parameter should be the name of an existing directory."
EMPTY_MASK_MESSAGE = "Invalid exclude mask: it must not be empty."


def unknown_message(option):
    return "Unknown option: " + option


def jobs_message(value):
    return "Invalid jobs value: %s. Should be an integer from 1 to 256." % value


EMPTY_MIN_AGE_MESSAGE = "Invalid min-age value: it must not be empty."


def min_age_message(value):
    return ("Invalid min-age value: %s. Should be a number of seconds, or numbers each followed by "
            "s, m, h, d, w, M or y (1h30m)." % value)


def depth_message(value):
    return "Invalid recurse depth value: %s. Should be a non-negative integer." % value


class HelpScreen(TreeTestCase):
    def test_table_lines_have_the_reference_lengths(self):
        lengths = [len(l) for l in OPTIONS_TABLE[1:]]
        self.assertEqual(lengths, [96, 53, 97, 102, 102, 43, 42, 52, 74, 81, 101, 100, 55, 100, 66, 99, 97, 99, 102, 98, 77,
                                   99, 96, 71] + [len(l) for l in OPTIONS_TABLE[25:]])

    def test_usage_line_lists_the_table(self):
        # The tool's first six options keep their original tokens and order;
        # every later option of the table follows in table order.
        exe = tool().exe_name
        lines = self.run_tool("-h").text.splitlines()
        first = next(i for i, l in enumerate(lines) if l.startswith("Usage: "))
        usage = lines[first:first + len(usage_line(exe))]
        self.assertEqual(usage, usage_line(exe))
        words = " ".join(usage).split()
        self.assertEqual(words[2:8], ["[-r=X]", "[-d]", "[-k]", "[-h]", "[-V]", "[--home]"])
        self.assertEqual(words[8:11], ["[-n]", "[-x=MASK]...", "[-j=N]"])
        self.assertEqual(words[-1], "Directory...")
        self.assertTrue(all(len(l) <= 102 for l in usage))

    def test_help_requests(self):
        d = self.shown()
        cases = [
            [],
            ["-h"],
            ["--help"],
            ["-?"],
            [d, "-h"],
            [d, "-?"],
            ["-r=abc", "--help", "/no/such/dir"],
            ["-V", "--home", "-h"],
            ["-x", "--bogus", "-?", "-r"],
            ["--dryrun", "-N", "-h", self.shown()],     # help wins over unknown options
            ["-j=0", "-x=", "--help"],
        ]
        if self.tool.windows:
            cases += [["/?"], ["/h"], [d, "/?"], ["/?", d], ["-d", "/?", "-r=-5", d]]
        for args in cases:
            with self.subTest(args=args):
                self.assertOutput(self.run_tool(*args, cwd=self.tmp), help_lines())

    def test_nothing_is_removed_when_help_is_shown(self):
        os.makedirs(self.path("a/b"))
        self.assertOutput(self.run_tool("-d", self.shown(), "-h"), help_lines())
        self.assertTrue(os.path.isdir(self.path("a/b")))

    def test_options_are_case_sensitive(self):
        # --HELP, -H, --Version and -v are no options of the tool.
        for arg in ("--HELP", "-H", "--Version", "-v", "--Dry-Run"):
            with self.subTest(arg=arg):
                self.assertOutput(self.run_tool(arg, self.shown()), error_lines(unknown_message(arg)),
                                  code=1)

    def test_slash_options_follow_the_platform(self):
        if self.tool.windows:
            self.assertOutput(self.run_tool("/V"), banner_lines())
            self.assertOutput(self.run_tool("/s", self.shown()), error_lines(unknown_message("/s")),
                              code=1)
        else:
            # "/" begins every absolute path: "/?" and "/h" are directories.
            for arg in ("/?", "/h", "/V"):
                with self.subTest(arg=arg):
                    self.assertOutput(self.run_tool(arg), error_lines(DIR_MESSAGE), code=1)

    def test_line_breaks_are_the_platform_ones(self):
        out = self.run_tool("-h").stdout
        if self.tool.windows:
            self.assertNotIn(b"\n", out.replace(b"\r\n", b""))
            self.assertTrue(out.endswith(b".\\\r\n"))
        else:
            self.assertNotIn(b"\r", out)
            self.assertTrue(out.endswith(b"./\n"))


class VersionBanner(TreeTestCase):
    def test_banner_only(self):
        for args in (["-V"], ["--version"], ["-V", "--home"], ["--home", "--version"],
                     ["--version", "-r=abc", "/no/such/dir"], [self.shown(), "-V"],
                     ["--dryrun", "-V", self.shown()], ["-dk", "--version", "-j=0"]):
            with self.subTest(args=args):
                self.assertOutput(self.run_tool(*args), banner_lines())



class HomePage(TreeTestCase):
    """--home writes nothing and ends with 0. A fake xdg-open first on PATH
    keeps a real browser from starting and records what it was asked."""

    def fake_opener(self):
        bindir = self.path("fakebin")
        os.makedirs(bindir)
        record = self.path("opened.txt")
        script = os.path.join(bindir, "xdg-open")
        with open(script, "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$@" >> "%s"\n' % record)
        os.chmod(script, stat.S_IRWXU)
        env = dict(os.environ)
        env["PATH"] = bindir + os.pathsep + env.get("PATH", "")
        return env, record

    def test_home_writes_nothing_and_exits_0(self):
        env, record = self.fake_opener()
        os.makedirs(self.path("tree/a"))
        for args in (["--home"], ["--home", "-r=abc", "/no/such/dir"], ["-d", "--home", self.shown("tree")],
                     ["--bogus", "--home", self.shown("tree")]):
            with self.subTest(args=args):
                self.assertOutput(self.run_tool(*args, env=env), [])
        self.assertTrue(os.path.isdir(self.path("tree/a")))

    def test_home_opens_the_home_page(self):
        # Under Wine, ShellExecuteA hands the URL to Wine's browser launcher,
        # which runs the host's xdg-open: the fake one here.
        env, record = self.fake_opener()
        self.assertOutput(self.run_tool("--home", env=env), [])
        # The opener is started and not waited for: give it a moment.
        for _ in range(200):
            if os.path.exists(record):
                break
            time.sleep(0.05)
        with open(record) as f:
            self.assertEqual(f.read(), home_page_url() + "\n")

    def test_home_without_any_opener(self):
        env = dict(os.environ)
        env["PATH"] = self.path("empty-bin")
        self.assertOutput(self.run_tool("--home", env=env), [])


class ErrorScreens(TreeTestCase):
    def test_depth_error_screen(self):
        self.assertOutput(self.run_tool("-r=abc", self.shown()), error_lines(depth_message("abc")), code=1)

    def test_directory_error_screen(self):
        self.assertOutput(self.run_tool(self.shown("missing")), error_lines(DIR_MESSAGE), code=1)

    def test_bad_depth_wins_over_bad_directory(self):
        self.assertOutput(self.run_tool("-r=-1", self.shown("missing")), error_lines(depth_message("-1")),
                          code=1)

    def test_order_of_the_argument_errors(self):
        # An unknown option or a value given to a flag, then the depth, the
        # jobs, the exclude masks, the minimum age and the directory: the
        # first that fails decides.
        missing = self.shown("missing")
        cases = [
            (["-r=abc", "-j=0", "-x=", "--bogus", missing], unknown_message("--bogus")),
            (["-r=abc", "-j=0", "-x=", "-d=1", missing], "Option does not accept value: -d=1"),
            (["-r=abc", "-j=0", "-x=", missing], depth_message("abc")),
            (["-x=", "-j=0", missing], jobs_message("0")),
            (["--min-age=soon", "-x=", missing], EMPTY_MASK_MESSAGE),
            (["--min-age=soon", missing], min_age_message("soon")),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.assertOutput(self.run_tool(*args), error_lines(message), code=1)


class RenamedExecutable(TreeTestCase):
    def test_own_name_everywhere(self):
        # The last name is long enough to wrap the usage line.
        names = ["cleaner", "x.y", "remove-the-empty-directories-below-the-project-tree"]
        if self.tool.windows:
            names = [n + ".exe" for n in names]
        for name in names:
            with self.subTest(name=name):
                exe = self.tool.copy_as(name, self.tmp)
                self.assertOutput(self.tool.run([], exe=exe), help_lines(name))
                self.assertOutput(self.tool.run(["-r=abc", self.shown()], exe=exe),
                                  error_lines(depth_message("abc"), name), code=1)
                self.assertOutput(self.tool.run([self.shown("missing")], exe=exe),
                                  error_lines(DIR_MESSAGE, name), code=1)
