"""The removal run on real trees: attempt lines, summary, exit code."""

import os

from harness import TreeTestCase, make_tree, tree_state


class RemovalRun(TreeTestCase):
    def attempt(self, rel, outcome="OK"):
        return 'Removing directory: "%s" ... %s' % (self.shown(rel), outcome)

    def test_branch_of_empty_directories_goes_deepest_first(self):
        make_tree(self.tmp, ["a/b/c/"])
        r = self.run_tool(self.shown())
        self.assertOutput(r, [
            self.attempt(self.tool.sep.join(["a", "b", "c"]).replace("\\", "/")),
            self.attempt("a/b"),
            self.attempt("a"),
            "",
            "All directories: 3",
            "Empty directories: 3",
            "Removed directories: 3",
        ])
        self.assertEqual(tree_state(self.tmp), [])

    def test_files_keep_their_parents(self):
        make_tree(self.tmp, ["keep/file.txt", "keep/empty/", "other/deep/er/f", "gone/x/"])
        r = self.run_tool(self.shown())
        self.assertOutput(r, [
            self.attempt("keep/empty"),
            self.attempt("gone/x"),
            self.attempt("gone"),
            "",
            "All directories: 7",
            "Empty directories: 3",
            "Removed directories: 3",
        ])
        self.assertEqual(tree_state(self.tmp),
                         ["keep/", "keep/file.txt", "other/", "other/deep/", "other/deep/er/",
                          "other/deep/er/f"])

    def test_directory_without_subdirectories(self):
        make_tree(self.tmp, ["file"])
        r = self.run_tool(self.shown())
        self.assertOutput(r, ["All directories: 0", "Empty directories: 0", "Removed directories: 0"])
        self.assertEqual(tree_state(self.tmp), ["file"])

    def test_order_ignores_case_and_puts_children_first(self):
        make_tree(self.tmp, ["B/", "a/", "C/x/"])
        r = self.run_tool(self.shown())
        self.assertOutput(r, [
            self.attempt("C/x"),
            self.attempt("C"),
            self.attempt("B"),
            self.attempt("a"),
            "",
            "All directories: 4",
            "Empty directories: 4",
            "Removed directories: 4",
        ])

    def test_non_ascii_names(self):
        names = ["Ärger", "日本語", "emoji-\U0001F600", "ελληνικά"]
        make_tree(self.tmp, [n + "/" for n in names] + ["keep-\u00e9/f"])
        r = self.run_tool(self.shown())
        self.assertEqual(r.code, 0)
        for n in names:
            self.assertIn(('Removing directory: "%s" ... OK' % self.shown(n)).encode("utf-8"), r.stdout)
        self.assertEqual(tree_state(self.tmp), ["keep-\u00e9/", "keep-\u00e9/f"])

    def test_output_uses_platform_line_breaks_only_and_standard_output_only(self):
        make_tree(self.tmp, ["x/"])
        r = self.run_tool(self.shown())
        self.assertEqual(r.stderr, b"")
        out = r.stdout
        if self.tool.windows:
            self.assertNotIn(b"\n", out.replace(b"\r\n", b""))
        else:
            self.assertNotIn(b"\r", out)

    def test_reading_the_tree_leaves_access_times_alone(self):
        if self.tool.windows:
            self.skipTest("the Windows build reads directories through Wine, whose opens on "
                          "Linux update the access time as any read does")
        make_tree(self.tmp, ["keep/f", "keep/sub/g", "keep/gone/"])
        # Two days old: a read now would update them even under relatime.
        old = {}
        for rel in ["", "keep", "keep/sub"]:
            p = self.path(rel)
            st = os.stat(p)
            os.utime(p, ns=(st.st_atime_ns - 2 * 86400 * 10**9, st.st_mtime_ns))
            old[rel] = os.stat(p).st_atime_ns
        for jobs in ["-j=1", "-j=4"]:
            with self.subTest(jobs=jobs):
                r = self.run_tool(jobs, self.shown())
                self.assertEqual(r.code, 0)
                self.assertEqual({rel: os.stat(self.path(rel)).st_atime_ns for rel in old}, old)
        self.assertEqual(tree_state(self.tmp), ["keep/", "keep/f", "keep/sub/", "keep/sub/g"])


class DeepTrees(TreeTestCase):
    def make_chain(self, count, name_len):
        """A chain of `count` directories with names of `name_len` characters,
        made with relative steps so that no single call needs the full path."""
        fd = os.open(self.tmp, os.O_RDONLY)
        try:
            for i in range(count):
                name = ("d%03d" % i).ljust(name_len, "x")
                os.mkdir(name, dir_fd=fd)
                nfd = os.open(name, os.O_RDONLY, dir_fd=fd)
                os.close(fd)
                fd = nfd
            os.close(os.open("leaf.txt", os.O_CREAT | os.O_WRONLY, dir_fd=fd))
        finally:
            os.close(fd)

    def test_tree_deeper_than_the_classic_path_limit(self):
        # 4096 bytes is PATH_MAX on Linux; 260 characters the classic limit on Windows.
        count, name_len = (30, 20) if self.tool.windows else (260, 20)
        self.make_chain(count, name_len)
        make_tree(self.tmp, ["side/"])  # sorts after the chain, so it goes first
        # An empty branch at the bottom of the chain, past the limit.
        fd = os.open(self.tmp, os.O_RDONLY)
        for i in range(count):
            nfd = os.open(("d%03d" % i).ljust(name_len, "x"), os.O_RDONLY, dir_fd=fd)
            os.close(fd)
            fd = nfd
        os.mkdir("empty1", dir_fd=fd)
        os.mkdir("empty1/empty2", dir_fd=fd)
        os.close(fd)
        r = self.run_tool(self.shown())
        self.assertEqual(r.code, 0, r.stdout[-2000:])
        lines = r.stdout.split(self.tool.nl)
        self.assertEqual(lines[0], ('Removing directory: "%s" ... OK' % self.shown("side")).encode())
        self.assertTrue(lines[1].endswith(b'empty2" ... OK'), lines[1][-200:])
        self.assertTrue(lines[2].endswith(b'empty1" ... OK'), lines[2][-200:])
        self.assertGreater(len(lines[1]), 4200 if not self.tool.windows else 600)
        self.assertIn(b"Removed directories: 3", r.stdout)
        self.assertIn(("All directories: %d" % (count + 3)).encode(), r.stdout)
