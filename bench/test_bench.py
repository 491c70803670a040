#!/usr/bin/env python3
"""Checks of the benchmark's own machinery on small trees:
python3 -m unittest discover -s bench -p 'test_*.py'"""

import contextlib
import io
import os
import shutil
import subprocess
import sys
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

    def test_pnpm_trees_are_deterministic_and_counted(self):
        for kind in ("pnpm", "pnpmws"):
            with self.subTest(kind=kind):
                tree, a, man = self.write(kind, 3000, kind + "-a")
                _, b, _ = self.write(kind, 3000, kind + "-b")
                listing = run_bench.walk_remaining(a)
                self.assertEqual(listing, run_bench.walk_remaining(b))
                links = [p for p in listing if os.path.islink(os.path.join(a, p))]
                self.assertEqual(man["links"], len(links))
                self.assertEqual(man["dirs"], len(links) + sum(1 for p in listing if p.endswith("/")))
                self.assertEqual(man["files"], len(listing) - man["dirs"])
                # Every link leads to a directory of the tree (some through
                # other links).
                for p in links:
                    self.assertTrue(os.path.isdir(os.path.join(a, p)), p)
                # A cleanup that never follows a link keeps every link.
                cleanup_reference(a)
                self.assertEqual(run_bench.walk_remaining(a),
                                 gen_tree.remaining_paths(tree, follow_links=False))

    def test_link_outcomes_follow_the_reverse_path_order(self):
        # Links are judged in the reverse order of the paths: "a/l" comes
        # after all of "b" (emptied by then) and before "0" (still full).
        tree = gen_tree.LinkTree(
            ["0", "0/x", "a", "b", "b/y", "k", "k/z"], ["k/z/f"],
            [("a/l", "../b"), ("a/m", "../0"), ("a/n", "../k"), ("a/o", "../gone")])
        kept_dirs, kept_links = gen_tree._link_outcomes(tree)
        self.assertEqual(kept_links, {"a/m", "a/n"})
        self.assertEqual(kept_dirs, {"a", "k", "k/z"})
        self.assertEqual(gen_tree.remaining_paths(tree),
                         ["a/", "a/m", "a/n", "k/", "k/z/", "k/z/f"])

    def test_a_link_to_a_link_leads_where_that_one_leads_while_it_stands(self):
        # c/o goes (its target e is emptied first), so a/n, judged after
        # it, leads nowhere and goes; c/m stands and leads to the full k, so
        # a/l stays.
        tree = gen_tree.LinkTree(
            ["a", "c", "e", "k", "k/z"], ["k/z/f"],
            [("a/l", "../c/m"), ("a/n", "../c/o"), ("c/m", "../k"), ("c/o", "../e")])
        kept_dirs, kept_links = gen_tree._link_outcomes(tree)
        self.assertEqual(kept_links, {"a/l", "c/m"})
        self.assertEqual(kept_dirs, {"a", "c", "k", "k/z"})

    def test_floor_walk_leaves_what_a_cleanup_leaves(self):
        # The floor figure is only worth comparing if the probe does the
        # whole job, with and without its identity checks.
        cc = shutil.which("cc") or shutil.which("gcc")
        if not cc:
            self.skipTest("no C compiler")
        exe = os.path.join(self.tmp, "floor_walk")
        here = os.path.dirname(os.path.abspath(__file__))
        subprocess.run([cc, "-O2", "-o", exe, os.path.join(here, "floor_walk.c")], check=True)
        for kind, dirs in (("chains", 500), ("mixed", 3000)):
            for flags in ([], ["--identity"]):
                with self.subTest(kind=kind, flags=flags):
                    tree, root, man = self.write(kind, dirs, kind + "".join(flags))
                    out = subprocess.run([exe] + flags + [root], capture_output=True,
                                         text=True, check=True).stdout
                    self.assertEqual(run_bench.walk_remaining(root), gen_tree.remaining_paths(tree))
                    self.assertEqual(out.split(), ["seen", str(man["dirs"]), "removed",
                                                   str(man["dirs"] - man["kept_dirs"])])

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
        total, top, counts = run_bench.parse_strace_summary(self.SAMPLE)
        self.assertEqual(total, 180840)
        self.assertEqual(top[0], ("fcntl", 120564))
        self.assertEqual(len(top), 3)
        self.assertEqual(counts["unlinkat"], 20080)

    def test_missing_summary_is_an_error(self):
        with self.assertRaises(RuntimeError):
            run_bench.parse_strace_summary("strace: exec failed\n")


class SecondReadsTest(unittest.TestCase):
    # Two threads, as strace shows them: calls split between the threads,
    # fd 5 closed by one thread while another gets it back for another
    # directory, fd 6 rewound and read again, a handle opened without being
    # read, an fstat of a name below a handle.
    THREADS = """\
100 openat(AT_FDCWD</>, "/r", O_RDONLY|O_DIRECTORY) = 3</r>
100 getdents64(3</r>, 0x1 /* 4 entries */, 32768) = 96
100 getdents64(3</r>, 0x1 /* 0 entries */, 32768) = 0
100 openat(3</r>, "a", O_RDONLY|O_NOFOLLOW|O_DIRECTORY) = 5</r/a>
101 openat(3</r>, "b", O_RDONLY|O_NOFOLLOW|O_DIRECTORY <unfinished ...>
100 newfstatat(5</r/a>, "",  <unfinished ...>
101 <... openat resumed>)             = 6</r/b>
100 <... newfstatat resumed>{st_mode=S_IFDIR|0755, ...}, AT_EMPTY_PATH) = 0
100 getdents64(5</r/a>,  <unfinished ...>
101 getdents64(6</r/b>, 0x3 /* 2 entries */, 32768) = 48
100 <... getdents64 resumed>0x2 /* 3 entries */, 32768) = 72
100 close(5</r/a> <unfinished ...>
101 openat(3</r>, "c", O_RDONLY|O_NOFOLLOW|O_DIRECTORY) = 5</r/c>
100 <... close resumed>)             = 0
101 getdents64(5</r/c>, 0x2 /* 2 entries */, 32768) = 48
101 lseek(6</r/b>, 0, SEEK_SET) = 0
101 getdents64(6</r/b>, 0x3 /* 2 entries */, 32768) = 48
101 getdents64(6</r/b>, 0x3 /* 0 entries */, 32768) = 0
101 newfstatat(6</r/b>, "x", {st_mode=S_IFDIR|0755, ...}, AT_SYMLINK_NOFOLLOW) = 0
100 openat(3</r>, "a", O_RDONLY|O_NOFOLLOW|O_DIRECTORY) = 7</r/a>
100 newfstatat(7</r/a>, "", {st_mode=S_IFDIR|0755, ...}, AT_EMPTY_PATH) = 0
100 lseek(7</r/a>, 0, SEEK_SET) = 0
100 getdents64(7</r/a>, 0x2 /* 3 entries */, 32768) = 72
100 close(7</r/a>) = 0
100 openat(3</r>, "c", O_RDONLY|O_NOFOLLOW|O_DIRECTORY) = 8</r/c>
100 close(8</r/c>) = 0
"""

    def test_threads_reused_and_rewound_handles(self):
        reads = run_bench.parse_directory_reads(self.THREADS)
        self.assertEqual(reads["/r/a"], [{"calls": 4, "reads": [1]},
                                         {"calls": 5, "reads": [1]}])
        self.assertEqual(reads["/r/b"], [{"calls": 5, "reads": [1, 2]}])
        self.assertEqual(reads["/r/c"], [{"calls": 2, "reads": [1]},
                                         {"calls": 2, "reads": []}])
        self.assertEqual(run_bench.second_reads(reads, "/r"),
                         {"dirs_read": 3, "reread_dirs": 2,
                          "reread_getdents": 3, "reread_calls": 8})

    @unittest.skipIf(shutil.which("strace") is None, "strace is not installed")
    def test_counts_what_a_real_trace_shows(self):
        # A stand-in for the tool that lists every directory and then reads
        # the ones holding a file once more, by path and through a handle.
        tmp = tempfile.mkdtemp(prefix="bench-test-")
        self.addCleanup(shutil.rmtree, tmp)
        root = os.path.join(tmp, "t")
        for d in ("a/b", "c", "d"):
            os.makedirs(os.path.join(root, d))
        for f in ("a/f", "c/f"):
            open(os.path.join(root, f), "w").close()
        tool = os.path.join(tmp, "tool.py")
        with open(tool, "w") as f:
            f.write("import os, sys\n"
                    "root = sys.argv[-1]\n"
                    "dirs = [d for d, _, _ in os.walk(root)]\n"
                    "for d in dirs:\n"
                    "    if os.path.exists(os.path.join(d, 'f')):\n"
                    "        fd = os.open(d, os.O_RDONLY | os.O_DIRECTORY)\n"
                    "        list(os.scandir(fd))\n"
                    "        os.close(fd)\n")
        wrapper = os.path.join(tmp, "vacora")
        with open(wrapper, "w") as f:
            f.write("#!/bin/sh\nexec %s %s \"$@\"\n" % (sys.executable, tool))
        os.chmod(wrapper, 0o755)
        args = run_bench.parse_args(["--vacora", wrapper])
        args.vacora = wrapper
        ws = type("Ws", (), {"root": root, "scratch": tmp})()
        counts = run_bench.count_second_reads(args, ws)
        self.assertEqual((counts["dirs_read"], counts["reread_dirs"],
                          counts["reread_getdents"]), (4, 2, 4))
        # open, fstat, two getdents64 and close for each
        self.assertEqual(counts["reread_calls"], 2 * 5)


class VariantsTest(unittest.TestCase):
    @unittest.skipIf(shutil.which("taskset") is None, "taskset is not installed")
    def test_options_and_processor_set_reach_the_tool(self):
        tmp = tempfile.mkdtemp(prefix="bench-test-")
        self.addCleanup(shutil.rmtree, tmp)
        fake = os.path.join(tmp, "vacora")
        with open(fake, "w") as f:
            f.write("#!/bin/sh\n{ echo \"$@\"; grep Cpus_allowed_list "
                    "/proc/self/status; } >> %s/seen\n" % tmp)
        os.chmod(fake, 0o755)
        args = run_bench.parse_args(["--vacora", fake])
        args.vacora = fake
        for name in ("vacora", "vacora-j1", "vacora-j15", "vacora-2cpu"):
            m = run_bench.make_tool(args, name).timed("/R", tmp,
                                                     os.path.join(tmp, "err"))
            self.assertEqual(m["rc"], 0)
        with open(os.path.join(tmp, "seen")) as f:
            seen = f.read().splitlines()
        self.assertEqual(seen[0::2], ["/R", "-j=1 /R", "-j=15 /R", "/R"])
        self.assertEqual(seen[7].split()[-1], "0-1")
        if os.sched_getaffinity(0) != {0, 1}:
            self.assertNotEqual(seen[1].split()[-1], "0-1")
        for bad in ("vacora-j0", "vacora-x", "fd"):
            with self.assertRaises(SystemExit), \
                    contextlib.redirect_stderr(io.StringIO()):
                run_bench.parse_args(["--tools", bad])


def fake_case(tree, fs, dirs, walls, bad=()):
    """A case result with the given median wall time per tool; tools in
    `bad` left the wrong end state."""
    state = {"same": True}
    tools = {}
    for name, wall in walls.items():
        st = {"same": False, "root_removed": False} if name in bad else state
        tools[name] = {"runs": [{"wall": wall, "rss": 10 * run_bench.MB,
                                 "rc": 0, "end_state": st}]}
    return {"tree": tree, "fs": fs, "tools": tools,
            "manifest": {"dirs": dirs}}


class TargetsTest(unittest.TestCase):
    def test_ratios_to_find_scaling_and_memory(self):
        results = [
            fake_case("mixed", "tmpfs", 100_000,
                      {"vacora": 0.18, "vacora-j1": 0.90, "vacora-2cpu": 0.60,
                       "find": 2.0}),
            fake_case("chains", "tmpfs", 100_000,
                      {"vacora": 0.20, "vacora-j1": 0.80, "find": 2.0},
                      bad=("vacora-j1",)),
            fake_case("mixed", "ext4", 100_000, {"vacora": 4.2, "find": 10.0}),
            fake_case("mixed1m", "tmpfs", 1_000_000,
                      {"vacora": 1.9, "vacora-j1": 9.0, "find": 20.0}),
        ]
        big = results[3]["tools"]["vacora-j1"]["runs"][0]
        big["rss"] = run_bench.memory_limit(1_000_000) + 1
        lines = run_bench.targets(results, run_bench.scaling(results))
        self.assertEqual([l.rsplit(", ", 1)[1] for l in lines], [
            "met",        # mixed, default jobs: 0.18 / 2.0 = 0.09
            "met",        # mixed, -j=1: 0.45
            "met",        # mixed, two processors: 0.30
            "MISSED",     # chains, default jobs: 0.10
            "NOT VALID (exit code or end state wrong)",  # chains, -j=1
            "MISSED",     # ext4: 0.42
            "met",        # 1.9 against 1.8 us per directory: 1.06
            "met",        # memory of the default jobs
            "MISSED",     # memory of -j=1: one byte over the limit
        ], lines)
        self.assertIn("1.06", lines[6])


if __name__ == "__main__":
    unittest.main()
