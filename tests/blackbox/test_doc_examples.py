"""Every example of the README (the block of the build's own platform) and,
for the POSIX build, of the man page, run as written on trees that hold a
directory link, a file and a directory of an excluded name among their
entries: each ends with exit code 0, reports no failure and leaves the
link, the file and everything the link leads to that is not empty."""

import glob
import os
import re
import shlex
import shutil

from harness import TreeTestCase, make_tree, tree_state

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

# What each directory an example names holds.
ENTRIES = ["a/b/", "keep/f", "lnk -> %(target)s", ".git/e/", "node_modules/e/", "x.tmp/e/", "f"]


def readme_examples(windows):
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        text = f.read()
    section = text[text.index("### Examples"):]
    blocks = re.findall(r"```(\w*)\n(.*?)```", section, re.S)
    for lang, body in blocks:
        lines = [l for l in body.splitlines() if l.startswith(("vacora ", "vacora.exe "))]
        if not lines:
            continue
        if windows and lines[0].startswith("vacora.exe "):
            return [l.split(" rem ")[0].strip() for l in lines]
        if not windows and lang == "sh":
            return [l.split(" # ")[0].strip() for l in lines]
    return []


def man_examples():
    with open(os.path.join(ROOT, "docs", "vacora.1.in"), encoding="utf-8") as f:
        text = f.read()
    section = text[text.index(".SH EXAMPLES"):text.index(".SH SEE ALSO")]
    return [l[3:].replace("\\-", "-") for l in section.splitlines() if l.startswith(".B vacora")]


class DocumentedExamples(TreeTestCase):
    def build(self, dirs):
        """A tree of ENTRIES in each of `dirs`, whose links lead to a
        directory of their own outside it that holds a file and an empty
        subdirectory."""
        for d in dirs:
            target = os.path.join(self.tmp, "targets", d.replace("/", "_"))
            make_tree(target, ["f", "e/"])
            make_tree(os.path.join(self.tmp, d), [e % {"target": target} for e in ENTRIES])
        # A directory of several entries for the glob: a directory, a link
        # to one (outside) that ends up empty, a file and a directory of an
        # excluded name.
        make_tree(self.path("data/in"), ["one/e/", "two -> %s" % self.path("in_two"), "file.txt",
                                         "node_modules/f"])
        make_tree(self.path("in_two"), ["e/"])

    def args_of(self, line):
        """The arguments of the example `line`, its paths moved below the
        temporary directory; the current directory is cwd."""
        if self.tool.windows:
            words = [w.strip('"') for w in shlex.split(line, posix=False)[1:]]
        else:
            words = shlex.split(line)[1:]
        args = []
        for w in words:
            if w in ("D:\\SomeDir", "/data/SomeDir"):
                args.append(self.tool.native(self.path("data/SomeDir")))
            elif w == "D:\\My Data":
                args.append(self.tool.native(self.path("My Data")))
            elif w.startswith("~/"):
                args.append(self.path(w[2:]))
            elif w == "/data/in/*/":
                args.extend(sorted(glob.glob(self.path("data/in") + "/*/")))
            else:
                args.append(w)
        return args

    def check(self, lines):
        self.assertTrue(lines, "no examples found")
        for line in lines:
            with self.subTest(example=line):
                self.empty_tmp()
                self.build(["data/SomeDir", "My Data", "src", "cwd"])
                r = self.run_tool(*self.args_of(line), cwd=self.path("cwd"))
                self.assertNotIn("FAILED", r.text)
                self.assertEqual(r.code, 0, r.text)
                for d in ("data/SomeDir", "My Data", "src", "cwd"):
                    left = tree_state(self.path(d))
                    for kept in ("f", "keep/f"):
                        self.assertIn(kept, left)
                    self.assertTrue(any(e.startswith("lnk -> ") for e in left))
                for t in os.listdir(self.path("targets")):
                    self.assertIn("f", os.listdir(self.path("targets/" + t)))
                self.assertTrue(os.path.islink(self.path("data/in/two")))
                self.assertTrue(os.path.isdir(self.path("in_two")))
                self.assertTrue(os.path.exists(self.path("data/in/file.txt")))

    def empty_tmp(self):
        for e in os.listdir(self.tmp):
            p = self.path(e)
            shutil.rmtree(p) if os.path.isdir(p) and not os.path.islink(p) else os.remove(p)

    def test_readme_examples(self):
        self.check(readme_examples(self.tool.windows))

    def test_man_page_examples(self):
        if self.tool.windows:
            self.skipTest("the man page's examples are written for the POSIX build")
        self.check(man_examples())


if __name__ == "__main__":
    import unittest
    unittest.main()
