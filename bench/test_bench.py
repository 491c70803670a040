#!/usr/bin/env python3
"""Checks of the benchmark's own machinery on small trees:
python3 -m unittest discover -s bench -p 'test_*.py'"""

import os
import shutil
import tempfile
import unittest

import gen_tree
import run_bench


def cleanup_reference(root):
    """Removes every empty directory below root, deepest first."""
    for dirpath, _, _ in os.walk(root, topdown=False):
        if dirpath != root and not os.listdir(dirpath):
            os.rmdir(dirpath)


class TreeTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="bench-test-")

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def write(self, kind, dirs, name):
        root = os.path.join(self.tmp, name)
        tree = gen_tree.build(kind, dirs)
        return tree, root, gen_tree.write_tree(tree, root)

    def test_trees_are_deterministic_and_counted(self):
        for kind, dirs, depth in (("leaves", 1000, 2), ("chains", 500, 50),
                                  ("mixed", 3000, None)):
            with self.subTest(kind=kind):
                _, a, man = self.write(kind, dirs, kind + "-a")
                _, b, _ = self.write(kind, dirs, kind + "-b")
                listing = run_bench.walk_remaining(a)
                self.assertEqual(listing, run_bench.walk_remaining(b))
                self.assertEqual(man["dirs"],
                                 sum(1 for p in listing if p.endswith("/")))
                self.assertEqual(man["files"],
                                 sum(1 for p in listing if not p.endswith("/")))
                rel_bytes = sum(len(p) - 1 for p in listing if p.endswith("/"))
                self.assertEqual(man["rel_path_bytes"], rel_bytes)
                if depth:
                    self.assertEqual(man["max_depth"], depth)

    def test_default_sizes(self):
        self.assertEqual(gen_tree.build("leaves").dir_count, 100_400)
        self.assertEqual(gen_tree.build("chains").dir_count, 100_000)
        self.assertEqual(gen_tree.build("mixed").dir_count, 100_000)

    def test_mixed_has_a_file_in_about_a_quarter(self):
        tree = gen_tree.build("mixed", 20_000)
        share = sum(tree.has_file) / tree.dir_count
        self.assertTrue(0.22 < share < 0.28, share)

    def test_expected_end_state_matches_a_plain_cleanup(self):
        for kind, dirs in (("leaves", 1000), ("chains", 500), ("mixed", 3000)):
            with self.subTest(kind=kind):
                tree, root, man = self.write(kind, dirs, kind)
                cleanup_reference(root)
                left = run_bench.walk_remaining(root)
                expected = gen_tree.remaining_paths(tree)
                self.assertEqual(left, expected)
                self.assertEqual(man["kept_dirs"],
                                 sum(1 for p in left if p.endswith("/")))

    def test_end_state_comparison(self):
        exp = ["a/", "a/keep.txt", "b/"]
        dig = run_bench.digest(exp)
        same = run_bench.compare_end_state(list(exp), exp, dig)
        self.assertTrue(same["same"])
        diff = run_bench.compare_end_state(["a/", "a/keep.txt", "c/"], exp, dig)
        self.assertFalse(diff["same"])
        self.assertEqual((diff["missing"], diff["extra"]), (1, 1))
        self.assertEqual(diff["examples"], ["-b/", "+c/"])
        gone = run_bench.compare_end_state(None, [], run_bench.digest([]))
        self.assertTrue(gone["root_removed"])
        self.assertTrue(gone["same_below_root"])
        self.assertIn("removed DIR itself, same below it",
                      run_bench.state_text([gone]))
        gone_kept = run_bench.compare_end_state(None, exp, dig)
        self.assertFalse(gone_kept["same_below_root"])

    def test_listed_path_bytes(self):
        man = {"dirs": 2, "rel_path_bytes": len("a") + len("a/b")}
        # "/r/a" and "/r/a/b", each with one byte more
        self.assertEqual(gen_tree.listed_path_bytes(man, "/r/"), 5 + 7)


class StraceParseTest(unittest.TestCase):
    SAMPLE = """\
% time     seconds  usecs/call     calls    errors syscall
------ ----------- ----------- --------- --------- ----------------
 32.25    4.003957         199     20080           unlinkat
 18.68    2.319206          19    120564           fcntl
  7.52    0.933268          23     40196        13 openat
------ ----------- ----------- --------- --------- ----------------
100.00   12.414173          29    180840        13 total
"""

    def test_total_and_top(self):
        total, top = run_bench.parse_strace_summary(self.SAMPLE)
        self.assertEqual(total, 180840)
        self.assertEqual(top[0], ("fcntl", 120564))
        self.assertEqual(len(top), 3)

    def test_missing_summary_is_an_error(self):
        with self.assertRaises(RuntimeError):
            run_bench.parse_strace_summary("strace: exec failed\n")


if __name__ == "__main__":
    unittest.main()
