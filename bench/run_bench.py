#!/usr/bin/env python3
"""Empty-directory removal benchmark: Vacora against find and rmlint.

For every tree kind and file system the tree is written afresh before each
run (outside the timing), then one tool cleans it:

  vacora        VACORA ROOT                 (default jobs; output to /dev/null)
  vacora-j1     VACORA -j=1 ROOT            (one thread)
  vacora-jN     VACORA -j=N ROOT
  vacora-2cpu   taskset -c 0,1 VACORA ROOT  (two processors, default jobs)
  base, base-jN the same variants of a second executable (--baseline), to
                compare two builds in one run, interleaved
  find          find ROOT -mindepth 1 -depth -type d -empty -delete
  rmlint        cd SCRATCH && rmlint -T ed ROOT, then sh SCRATCH/rmlint.sh -d -q
                (scan and script are timed one after the other; the sum is
                rmlint's figure, both parts are reported)

Measured per tool: wall time (min and median over the runs), peak resident
memory (ru_maxrss as reported by GNU time; for rmlint the larger of scan
and script, where the script's figure is its largest process) and, in one
extra run under `strace -f -c`, system calls per directory of the tree.
After every timed run the remaining tree is compared with the tree the
generator says must remain (directories that hold a file somewhere below,
and the files).  One more traced run of `vacora -j=1` counts how many
directories Vacora reads a second time at their turn.

On the slow file systems every tool runs on a tree whose calls wait a fixed
time each, as on a network share: slowN is a FUSE passthrough (bench/slowfs.c,
built here with libfuse3) that waits N microseconds in every request it
answers, mounted afresh for each run over a tmpfs copy of the tree; shimN is
the tmpfs tree itself with the test shim preloaded into the tool
(VACORA_SHIM_DELAY_US=N: each open, stat, directory read and removal waits
N microseconds).  Without FUSE (no /dev/fuse, no libfuse3, no fusermount3)
or without the shim, those cases are skipped and say so.

Run `run_bench.py --help` for the options; bench/README.md explains the
figures and how to reproduce them.
"""

import argparse
import datetime
import hashlib
import json
import os
import platform
import re
import shutil
import socket
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_tree  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
MB = 1024 * 1024
GNU_TIME = "/usr/bin/time"

FS_ROOTS = {"tmpfs": "/dev/shm/vacora-bench", "ext4": "/var/tmp/vacora-bench"}
# The slow file systems: how each one waits, and for how long per call.
SLOW_FS = {"slow0": ("fuse", 0), "slow200": ("fuse", 200),
           "slow1000": ("fuse", 1000), "shim200": ("shim", 200),
           "shim1000": ("shim", 1000)}
SLOW_ROOT = "/dev/shm/vacora-bench-slow"
SHIM_PATHS = (("build", "posix", "tests", "fault_shim.so"),)
MARKER = ".vacora-bench-workdir"
TREES_100K = ("leaves", "chains", "mixed", "pnpm", "pnpmws")
SMALL_TREES = ("mixed2k", "mixed10k")
QUICK_DIRS = {"leaves": 20_000, "chains": 20_000, "mixed": 20_000,
              "pnpm": 20_000, "pnpmws": 30_000,
              "mixed1m": 200_000, "mixed2k": 2_000, "mixed10k": 10_000}
RMLINT_SAMPLE = 2_000
TWO_CPUS = "0,1"

# Ratios of Vacora's median wall time to find's median on the same case.
RATIO_TARGETS = (
    ("mixed", "tmpfs", "vacora", 0.09),
    ("mixed", "tmpfs", "vacora-j1", 0.45),
    ("mixed", "tmpfs", "vacora-2cpu", 0.30),
    ("chains", "tmpfs", "vacora", 0.09),
    ("chains", "tmpfs", "vacora-j1", 0.45),
    ("chains", "tmpfs", "vacora-2cpu", 0.30),
    ("mixed", "ext4", "vacora", 0.40),
    ("pnpm", "tmpfs", "vacora", 0.20),
    ("pnpm", "tmpfs", "vacora-2cpu", 0.45),
    ("pnpmws", "tmpfs", "vacora", 0.20),
    ("mixed2k", "tmpfs", "vacora-j1", 0.60),
    ("mixed2k", "tmpfs", "vacora", 0.30),
    ("mixed", "slow200", "vacora", 0.05),
    ("chains", "slow200", "vacora", 0.05),
    ("mixed", "slow1000", "vacora", 0.05),
    ("chains", "slow1000", "vacora", 0.05),
)
# Time per directory on the 1,000,000-directory tree against the
# 100,000-directory one, for Vacora with its default jobs.
SCALING_TARGET = 1.1
# Peak resident set on the large tree, for every Vacora variant.
MEMORY_BYTES_PER_DIR = 80
MEMORY_FLOOR = 16 * MB


# --------------------------------------------------------------- utilities

def log(msg):
    print(msg, file=sys.stderr, flush=True)


def fs_type(path):
    out = subprocess.run(["df", "--output=fstype", path], capture_output=True,
                         text=True, check=True).stdout.split()
    return out[-1] if out else "?"


def prepare_workdir(path):
    """Creates (or reuses) a work directory that this benchmark owns; only
    paths below such a directory are ever removed."""
    path = os.path.abspath(path)
    if path in ("/", os.path.expanduser("~")) or len(path) < 6:
        raise SystemExit("refusing work directory " + path)
    if os.path.isdir(path) and os.listdir(path) and \
            not os.path.exists(os.path.join(path, MARKER)):
        raise SystemExit(path + " exists and is not a benchmark work directory")
    os.makedirs(path, exist_ok=True)
    open(os.path.join(path, MARKER), "w").close()
    return path


def remove_tree(path, workdir):
    if not os.path.abspath(path).startswith(workdir + "/"):
        raise RuntimeError("refusing to remove " + path)
    if os.path.lexists(path):
        subprocess.run(["rm", "-rf", "--one-file-system", "--", path],
                       check=True)


class Ext4Image:
    """An ext4 file system in an image file, loop-mounted for the run, for
    machines whose disk directory is on another file system.  Mounting needs
    root; the image is sparse and removed afterwards."""

    def __init__(self, image, mountpoint, size_gb, inodes):
        self.image, self.mountpoint = image, mountpoint
        self.size_gb, self.inodes = size_gb, inodes
        self.mounted = False

    def __enter__(self):
        if os.path.exists(self.image):
            raise SystemExit(self.image + " exists already")
        with open(self.image, "wb") as f:
            f.truncate(self.size_gb << 30)
        # Inode tables and journal written now, so that no background
        # initialisation runs during the timings.
        subprocess.run(["mkfs.ext4", "-q", "-F", "-N", str(self.inodes), "-E",
                        "lazy_itable_init=0,lazy_journal_init=0", self.image],
                       check=True)
        os.makedirs(self.mountpoint, exist_ok=True)
        subprocess.run(["mount", "-o", "loop", self.image, self.mountpoint],
                       check=True)
        self.mounted = True
        # A fresh file system holds lost+found: mark it as the benchmark's.
        open(os.path.join(self.mountpoint, MARKER), "w").close()
        return self

    def __exit__(self, *exc):
        if self.mounted:
            subprocess.run(["umount", self.mountpoint])
        if os.path.exists(self.image):
            os.remove(self.image)


def ext4_plan(mode, dir_fstype):
    """'dir' when the ext4 cases run in the disk directory as it is,
    'image' when they need a loop-mounted image."""
    if mode == "auto":
        return "dir" if dir_fstype == "ext4" else "image"
    return mode


def run_measured(argv, cwd=None, stdout=subprocess.DEVNULL, err_path=None,
                 prefix=()):
    """Runs argv to its end; returns (wall seconds, max RSS bytes, exit code).

    The peak memory comes from GNU time, which reaps the tool with wait4 and
    reports its ru_maxrss (for a shell script: the largest of the shell and
    its children).  Taking ru_maxrss straight from a child of this Python
    process would not do: a child forked from it starts with the
    benchmark's own resident set, which the kernel keeps as the child's
    high-water mark across exec, so every tool would show tens of
    megabytes.  GNU time's own floor is about 1 MB.  The wall time is
    measured here around the whole launch.  `prefix` (taskset) goes in
    front of GNU time, so that the tool inherits its processor set."""
    rss_path = (err_path or os.path.join(cwd or "/tmp", "rss")) + ".rss"
    errf = open(err_path, "wb") if err_path else subprocess.DEVNULL
    try:
        t0 = time.perf_counter()
        p = subprocess.Popen(list(prefix) +
                             [GNU_TIME, "-q", "-f", "%M", "-o", rss_path,
                              "--"] + argv, cwd=cwd,
                             stdin=subprocess.DEVNULL, stdout=stdout,
                             stderr=errf)
        rc = p.wait()
        t1 = time.perf_counter()
    finally:
        if err_path:
            errf.close()
    with open(rss_path) as f:
        lines = [x for x in f.read().split() if x.isdigit()]
    rss_kb = int(lines[-1]) if lines else 0
    return t1 - t0, rss_kb * 1024, rc


def strace_calls(argv, out_path, cwd=None, prefix=()):
    """Total system calls of argv and its children, the top entries and the
    count of each call."""
    cmd = list(prefix) + ["strace", "-f", "-c", "-o", out_path, "--"] + argv
    subprocess.run(cmd, cwd=cwd, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out_path) as f:
        return parse_strace_summary(f.read(), out_path)


def parse_strace_summary(text, source="strace output"):
    """(total calls, [(name, calls)] of the six most frequent, {name:
    calls}) from the table that `strace -c` writes."""
    total = None
    counts = {}
    for line in text.splitlines():
        tok = line.split()
        if not tok or tok[0].startswith(("%", "-")):
            continue
        if tok[-1] == "total":
            total = int(tok[3])
        elif len(tok) >= 5 and tok[3].isdigit():
            counts[tok[-1]] = int(tok[3])
    if total is None:
        raise RuntimeError("no strace summary in " + source)
    top = sorted(counts.items(), key=lambda x: -x[1])
    return total, top[:6], counts


_OPEN_RE = re.compile(r"^openat\(.*\)\s+=\s+(\d+)<(.*)>$")
_CALL_RE = re.compile(r"^(getdents64|lseek|newfstatat|close)\((\d+)<(.*?)>(.*)$")
_PID_RE = re.compile(r"^(\d+)\s+(.*)$")
_RESUMED_RE = re.compile(r"^<\.\.\. \w+ resumed>(.*)$")
_UNFINISHED = "<unfinished ...>"
# The calls whose trace shows what a directory read costs.
READ_TRACE = "trace=openat,getdents64,lseek,newfstatat,close"


def parse_directory_reads(text):
    """The handles of each directory in `strace -f -y -e READ_TRACE`
    output: {path: [{"calls": calls on the handle, open and close included,
    "reads": [getdents64 calls of each read through it]}]}.  A read starts
    at the first getdents64 on a handle and again at one after the handle
    was rewound to its start.  A call is taken at its start, where its
    handle is known; only an open waits for its result, also when strace
    split it between threads (`<unfinished ...>`, `<... resumed>`)."""
    pending = {}
    handles = {}   # fd -> (path, record)
    handles_seen = []
    out = {}

    def finish(fd):
        h = handles.pop(fd, None)
        if h:
            out.setdefault(h[0], []).append(h[1])

    for raw in text.splitlines():
        m = _PID_RE.match(raw)
        pid, line = (m.group(1), m.group(2)) if m else ("", raw)
        if line.endswith(_UNFINISHED):
            line = line[:-len(_UNFINISHED)].rstrip()
            if line.startswith("openat("):
                pending[pid] = line
                continue
        else:
            r = _RESUMED_RE.match(line)
            if r:
                if pid not in pending:
                    continue  # taken at its start
                line = pending.pop(pid) + r.group(1)
        m = _OPEN_RE.match(line)
        if m:
            finish(m.group(1))
            handles[m.group(1)] = (m.group(2), {"calls": 1, "reads": [],
                                                "seq": len(handles_seen)})
            handles_seen.append(1)
            continue
        m = _CALL_RE.match(line)
        if not m:
            continue
        name, fd, path, rest = m.groups()
        if name == "newfstatat" and not rest.startswith(', ""'):
            continue  # a name below the handle, not the handle itself
        h = handles.get(fd)
        if h is None or h[0] != path:
            finish(fd)
            h = handles[fd] = (path, {"calls": 0, "reads": [],
                                      "seq": len(handles_seen)})
            handles_seen.append(1)
        rec = h[1]
        rec["calls"] += 1
        if name == "getdents64":
            if not rec["reads"] or rec.get("rewound"):
                rec["reads"].append(0)
                rec["rewound"] = False
            rec["reads"][-1] += 1
        elif name == "lseek" and rest.startswith(", 0, SEEK_SET"):
            rec["rewound"] = True
        elif name == "close":
            finish(fd)
    for fd in list(handles):
        finish(fd)
    for recs in out.values():
        recs.sort(key=lambda r: r["seq"])  # in the order of their opening
        for rec in recs:
            rec.pop("rewound", None)
            rec.pop("seq")
    return out


def second_reads(handles, root):
    """Reads of the directories below `root` (root excluded) after the
    first: how many, their getdents64 calls, and all their calls (a read
    through a handle of its own costs every call on that handle; a read
    through a rewound handle its lseek and getdents64 calls)."""
    prefix = root.rstrip("/") + "/"
    dirs = again = getdents = calls = 0
    for path, recs in handles.items():
        reading = [r for r in recs if r["reads"]]
        if not path.startswith(prefix) or not reading:
            continue
        dirs += 1
        for n in reading[0]["reads"][1:]:
            again, getdents, calls = again + 1, getdents + n, calls + n + 1
        for r in reading[1:]:
            again += len(r["reads"])
            getdents += sum(r["reads"])
            calls += r["calls"]
    return {"dirs_read": dirs, "reread_dirs": again,
            "reread_getdents": getdents, "reread_calls": calls}


def walk_remaining(root):
    """Relative paths of everything left below root ('/' after directories),
    sorted; None when root itself is gone."""
    if not os.path.isdir(root):
        return None
    out = []
    stack = [""]
    while stack:
        rel = stack.pop()
        with os.scandir(os.path.join(root, rel) if rel else root) as it:
            for e in it:
                r = rel + "/" + e.name if rel else e.name
                if e.is_dir(follow_symlinks=False):
                    out.append(r + "/")
                    stack.append(r)
                else:
                    out.append(r)
    out.sort()
    return out


def digest(paths):
    h = hashlib.sha256()
    for p in paths:
        h.update(p.encode("utf-8", "surrogateescape") + b"\0")
    return h.hexdigest()


def median(xs):
    return statistics.median(xs) if xs else None


# ------------------------------------------------------------------ tools

class Tool:
    name = "?"

    def __init__(self, args):
        self.args = args

    def timed(self, root, scratch, err_path):
        """Returns a dict with wall, rss, rc and optional parts."""
        raise NotImplementedError

    def syscalls(self, root, scratch, dirs):
        raise NotImplementedError


_JOBS_RE = re.compile(r"^vacora-j(\d+)$")


def vacora_variant(name):
    """(prefix, options) of a Vacora column: `vacora` (default jobs),
    `vacora-jN` (-j=N), `vacora-2cpu` (on two processors, default jobs);
    the same after `base` for the baseline executable; None for any other
    name."""
    if name.startswith("base"):
        name = "vacora" + name[len("base"):]
    if name == "vacora":
        return (), ()
    if name == "vacora-2cpu":
        return ("taskset", "-c", TWO_CPUS), ()
    m = _JOBS_RE.match(name)
    if m and int(m.group(1)) > 0:
        return (), ("-j=%d" % int(m.group(1)),)
    return None


def tool_label(name):
    if name.startswith("base"):
        return "baseline" + tool_label("vacora" + name[len("base"):])[6:]
    if name == "vacora":
        return "vacora (default jobs)"
    if name == "vacora-2cpu":
        return "vacora on 2 CPUs (taskset -c %s)" % TWO_CPUS
    v = vacora_variant(name)
    if v:
        return "vacora " + " ".join(v[1])
    return "rmlint scan+script" if name == "rmlint" else name


class Plain(Tool):
    """A tool that is one process: Vacora in one of its variants, or find."""

    def __init__(self, args, name):
        super().__init__(args)
        self.name = name
        v = vacora_variant(name)
        self.prefix, self.options = v if v else ((), ())

    def argv(self, root):
        if self.name == "find":
            return ["find", root, "-mindepth", "1", "-depth", "-type", "d",
                    "-empty", "-delete"]
        exe = self.args.baseline if self.name.startswith("base") else \
            self.args.vacora
        return [exe] + list(self.options) + [root]

    def timed(self, root, scratch, err_path, env=()):
        wall, rss, rc = run_measured(self.argv(root), err_path=err_path,
                                     prefix=tuple(env) + self.prefix)
        return {"wall": wall, "rss": rss, "rc": rc}

    def syscalls(self, root, scratch, dirs):
        total, top, counts = strace_calls(
            self.argv(root), os.path.join(scratch, "strace.txt"),
            prefix=self.prefix)
        return {"calls": total, "per_dir": total / dirs, "top": top,
                "counts": counts}


class Rmlint(Tool):
    name = "rmlint"

    @staticmethod
    def scan_argv(root):
        return ["rmlint", "-T", "ed", root]

    @staticmethod
    def script_argv(script):
        # -d: do not ask for confirmation; -q: no progress prefix per line.
        return ["/bin/sh", script, "-d", "-q"]

    @staticmethod
    def entries(script):
        with open(script, errors="surrogateescape") as f:
            return sum(1 for line in f if line.startswith("handle_emptydir '"))

    def timed(self, root, scratch, err_path, env=()):
        os.makedirs(scratch, exist_ok=True)
        w1, r1, rc1 = run_measured(self.scan_argv(root), cwd=scratch,
                                   err_path=err_path)
        script = os.path.join(scratch, "rmlint.sh")
        n = self.entries(script) if os.path.exists(script) else 0
        w2, r2, rc2 = run_measured(self.script_argv(script), cwd=scratch,
                                   err_path=err_path + ".script")
        return {"wall": w1 + w2, "rss": max(r1, r2), "rc": rc1 or rc2,
                "scan": w1, "script": w2, "scan_rss": r1, "script_rss": r2,
                "listed": n}

    def syscalls(self, root, scratch, dirs):
        """The scan is traced whole.  The script starts one rmdir process per
        directory, which under strace takes many minutes for 100,000 of them,
        so only its first RMLINT_SAMPLE removals are traced and the count is
        scaled to all of its entries."""
        os.makedirs(scratch, exist_ok=True)
        scan, top, _ = strace_calls(self.scan_argv(root),
                                    os.path.join(scratch, "strace-scan.txt"),
                                    cwd=scratch)
        script = os.path.join(scratch, "rmlint.sh")
        with open(script, errors="surrogateescape") as f:
            lines = f.readlines()
        entries = sum(1 for x in lines if x.startswith("handle_emptydir '"))
        sample_lines, kept = [], 0
        for x in lines:
            if x.startswith("handle_emptydir '"):
                kept += 1
                if kept > self.args.rmlint_sample:
                    continue
            sample_lines.append(x)
        sample = os.path.join(scratch, "rmlint-sample.sh")
        with open(sample, "w", errors="surrogateescape") as f:
            f.writelines(sample_lines)
        traced = min(entries, self.args.rmlint_sample)
        calls, stop, _ = strace_calls(
            self.script_argv(sample),
            os.path.join(scratch, "strace-script.txt"), cwd=scratch)
        script_calls = calls * entries / traced if traced else calls
        total = scan + script_calls
        return {"calls": total, "per_dir": total / dirs,
                "scan_per_dir": scan / dirs,
                "script_per_dir": script_calls / dirs,
                "script_per_entry": calls / traced if traced else None,
                "script_traced": traced, "script_entries": entries,
                "top": top, "script_top": stop}


def make_tool(args, name):
    return Rmlint(args) if name == "rmlint" else Plain(args, name)


def known_tool(name):
    return name in ("find", "rmlint") or vacora_variant(name) is not None


def is_vacora(name):
    return vacora_variant(name) is not None


# -------------------------------------------------------------- the suite

def plan_cases(args):
    """The cases in the order they run: the tmpfs trees, then the ext4
    ones."""
    trees_by_fs = {"tmpfs": args.trees.split(","),
                   "ext4": args.ext4_trees.split(",")}
    tools_all = args.tools.split(",")
    if not args.vacora:
        tools_all = [t for t in tools_all if not is_vacora(t)]
    if not args.baseline:
        tools_all = [t for t in tools_all if not t.startswith("base")]
    cases = []
    for fs in args.fs.split(","):
        if fs in SLOW_FS:
            skip = slow_fs_missing(args, fs)
            if skip:
                log("%s: skipped (%s)" % (fs, skip))
                args.skipped[fs] = skip
                continue
            tools = [x for x in args.slow_tools.split(",")
                     if not is_vacora(x) or
                     (args.baseline if x.startswith("base") else args.vacora)]
            for t in args.slow_trees.split(","):
                cases.append({"tree": t, "fs": fs, "tools": tools,
                              "runs": args.runs if args.runs is not None
                              else args.runs_slow,
                              "dirs": args.slow_dirs, "strace": False})
            continue
        for t in trees_by_fs[fs]:
            if not t:
                continue
            tools = [x for x in tools_all
                     if x != "rmlint" or rmlint_wanted(args, t)]
            big = t == "mixed1m"
            if args.runs is not None:
                runs = args.runs
            elif big:
                runs = args.runs_1m
            elif fs == "ext4":
                runs = args.runs_ext4
            elif t in SMALL_TREES:
                runs = args.runs_small
            else:
                runs = args.runs_100k
            strace = args.strace == "all" or (
                args.strace == "tmpfs" and fs == "tmpfs" and not big)
            cases.append({"tree": t, "fs": fs, "tools": tools, "runs": runs,
                          "strace": strace})
    return cases


def rmlint_wanted(args, tree):
    """rmlint's script starts one rmdir process per directory (about 1 ms
    each, 90 s for 100,000 directories, some 20 minutes for 1,000,000), so
    by default it runs on the mixed tree only."""
    if args.rmlint == "none":
        return False
    if args.rmlint == "all":
        return True
    if args.rmlint == "100k":
        return tree != "mixed1m"
    return tree == "mixed"


class Workspace:
    """One tree kind and size on one file system: writes it afresh for each
    run and knows what a correct cleanup leaves behind."""

    def __init__(self, kind, dirs, workdir, trees_cache):
        key = (kind, dirs)
        if key not in trees_cache:
            t0 = time.perf_counter()
            tree = gen_tree.build(kind, dirs)
            expected = gen_tree.remaining_paths(tree)
            # find and rmlint never follow a link: for them a link is
            # content, and it stays.
            unfollowed = gen_tree.remaining_paths(tree, follow_links=False)
            trees_cache[key] = (tree, expected, digest(expected), unfollowed,
                                digest(unfollowed))
            log("  planned %s (%d dirs) in %.1fs" % (
                kind, tree.dir_count, time.perf_counter() - t0))
        (self.tree, self.expected, self.expected_digest, self.unfollowed,
         self.unfollowed_digest) = trees_cache[key]
        self.kind, self.workdir = kind, workdir
        self.root = os.path.join(workdir, kind)
        self.scratch = os.path.join(workdir, "scratch")
        self.need_inodes = gen_tree.inode_count(self.tree) + 1000

    def fresh(self):
        """Writes the tree anew and an empty scratch directory; syncs."""
        self.clean()
        free = os.statvfs(self.workdir).f_favail
        if free < self.need_inodes:
            raise SystemExit("%s has %d free inodes; the %s tree needs %d"
                             % (self.workdir, free, self.kind,
                                self.need_inodes))
        man = gen_tree.write_tree(self.tree, self.root)
        os.makedirs(self.scratch)
        subprocess.run(["sync"], check=True)
        return man

    def end_state(self, tool):
        if is_vacora(tool):
            return compare_end_state(walk_remaining(self.root), self.expected,
                                     self.expected_digest)
        return compare_end_state(walk_remaining(self.root), self.unfollowed,
                                 self.unfollowed_digest)

    def clean(self):
        remove_tree(self.root, self.workdir)
        remove_tree(self.scratch, self.workdir)


def case_dirs(args, kind):
    return QUICK_DIRS[kind] if args.quick else args.dirs[kind]


# ------------------------------------------------------- slow file systems

def slowfs_source():
    return os.path.join(HERE, "slowfs.c")


def slow_fs_missing(args, fs):
    """Why the slow file system `fs` cannot run here, or None."""
    how, _ = SLOW_FS[fs]
    if how == "shim":
        return None if args.shim else "no test shim: build the posix " \
            "preset with -DVACORA_TESTS=ON or give --shim"
    if not os.path.exists("/dev/fuse"):
        return "no /dev/fuse"
    if shutil.which("fusermount3") is None:
        return "no fusermount3 (package fuse3)"
    if not args.slowfs:
        return "slowfs not built: " + args.slowfs_error
    return None


def build_slowfs(args):
    """Compiles bench/slowfs.c into the slow work directory; records why
    not where it cannot."""
    args.slowfs, args.slowfs_error = None, ""
    if not any(SLOW_FS.get(fs, ("",))[0] == "fuse"
               for fs in args.fs.split(",")):
        return
    flags = subprocess.run(["pkg-config", "fuse3", "--cflags", "--libs"],
                           capture_output=True, text=True)
    if flags.returncode != 0:
        args.slowfs_error = "no libfuse3 (package libfuse3-dev)"
        return
    out = os.path.join(prepare_workdir(SLOW_ROOT), "slowfs")
    cc = subprocess.run(["cc", "-O2", "-o", out, slowfs_source()] +
                        flags.stdout.split(), capture_output=True, text=True)
    if cc.returncode != 0:
        args.slowfs_error = "cc failed: " + cc.stderr[-300:]
        return
    args.slowfs = out


class SlowMount:
    """The FUSE passthrough of a work directory, mounted for one run."""

    def __init__(self, args, source, delay_us):
        self.args, self.source, self.delay = args, source, delay_us
        self.mountpoint = source.rstrip("/") + "-mnt"

    def __enter__(self):
        os.makedirs(self.mountpoint, exist_ok=True)
        subprocess.run([self.args.slowfs, "--source=" + self.source,
                        "--delay-us=%d" % self.delay, self.mountpoint],
                       check=True)
        return self

    def view(self, path):
        return os.path.join(self.mountpoint,
                            os.path.relpath(path, self.source))

    def __exit__(self, *exc):
        subprocess.run(["fusermount3", "-u", self.mountpoint], check=True)


def run_one(args, fs, tool, ws, err):
    """One timed run of `tool` on the fresh tree of `ws`, on `fs`."""
    how, delay = SLOW_FS.get(fs, (None, 0))
    if how == "fuse":
        with SlowMount(args, ws.workdir, delay) as mnt:
            return tool.timed(mnt.view(ws.root), mnt.view(ws.scratch), err)
    if how == "shim":
        return tool.timed(ws.root, ws.scratch, err,
                          env=("env", "LD_PRELOAD=" + args.shim,
                               "VACORA_SHIM_DELAY_US=%d" % delay))
    return tool.timed(ws.root, ws.scratch, err)


def fs_label(fs, workdir):
    how, delay = SLOW_FS.get(fs, (None, 0))
    if how == "fuse":
        return "FUSE over tmpfs, %d us a call" % delay
    if how == "shim":
        return "tmpfs, shim %d us a call" % delay
    return fs_type(workdir)


def run_case(args, case, workdirs, trees_cache):
    """The timed runs of the case's tools, interleaved run by run."""
    kind, fs = case["tree"], case["fs"]
    ws = Workspace(kind, case.get("dirs") or case_dirs(args, kind),
                   workdirs[fs], trees_cache)
    tools = [make_tool(args, n) for n in case["tools"]]
    result = {"tree": kind, "fs": fs, "fstype": fs_label(fs, ws.workdir),
              "root": ws.root, "runs": case["runs"],
              "tools": {t.name: {"runs": []} for t in tools}}
    try:
        for r in range(case["runs"]):
            for tool in tools:  # interleaved, so that drift hits all alike
                manifest = ws.fresh()
                err = os.path.join(ws.workdir, "stderr-%s.txt" % tool.name)
                m = run_one(args, fs, tool, ws, err)
                m["end_state"] = ws.end_state(tool.name)
                result["tools"][tool.name]["runs"].append(m)
                log_run(kind, fs, tool.name, r + 1, m, err)
    finally:
        ws.clean()
    result["manifest"] = manifest
    result["listed_path_bytes"] = gen_tree.listed_path_bytes(manifest,
                                                             ws.root)
    return result


def log_run(kind, fs, tool, run, m, err):
    log("  %s/%s %s run %d: %.3fs rss %.1fMB rc %d  %s%s" % (
        kind, fs, tool, run, m["wall"], m["rss"] / MB, m["rc"],
        m["end_state"]["summary"],
        "  (scan %.2fs + script %.2fs)" % (m["scan"], m["script"])
        if "scan" in m else ""))
    if m["rc"] != 0:
        for p in (err, err + ".script"):
            if os.path.exists(p):
                with open(p, errors="replace") as f:
                    tail = f.read()[-600:]
                if tail.strip():
                    log("    stderr: " + tail.strip())


def count_syscalls(args, case, workdirs, trees_cache, result):
    """One run of each tool under strace on a tree of the case's shape: the
    case's own tree, or a smaller one of the same kind (--strace-dirs), since
    the calls per directory do not depend on the tree's size.  Then one run
    of Vacora on one thread that records which directories it reads more
    than once."""
    kind, fs = case["tree"], case["fs"]
    dirs = case_dirs(args, kind)
    if args.strace_dirs and args.strace_dirs < dirs:
        dirs = args.strace_dirs
    ws = Workspace(kind, dirs, workdirs[fs], trees_cache)
    try:
        for name in case["tools"]:
            manifest = ws.fresh()
            s = make_tool(args, name).syscalls(ws.root, ws.scratch,
                                               manifest["dirs"])
            s["tree_dirs"] = manifest["dirs"]
            result["tools"][name]["strace"] = s
            log("  %s/%s %s: %.1f system calls per directory (%d dirs)" % (
                kind, fs, name, s["per_dir"], manifest["dirs"]))
        if args.vacora and any(is_vacora(n) for n in case["tools"]):
            manifest = ws.fresh()
            rr = count_second_reads(args, ws)
            rr["tree_dirs"] = manifest["dirs"]
            rr["kept_dirs"] = manifest["kept_dirs"]
            result["second_reads"] = rr
            log("  %s/%s vacora -j=1: %d of %d directories read again, "
                "%d calls" % (kind, fs, rr["reread_dirs"], manifest["dirs"],
                              rr["reread_calls"]))
    finally:
        ws.clean()


def count_second_reads(args, ws):
    trace = os.path.join(ws.scratch, "reads.txt")
    cmd = ["strace", "-f", "-y", "-qq", "-e", READ_TRACE, "-o", trace, "--",
           args.vacora, "-j=1", ws.root]
    subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    with open(trace, errors="surrogateescape") as f:
        return second_reads(parse_directory_reads(f.read()), ws.root)


def compare_end_state(rem, expected, expected_digest):
    if rem is None:
        return {"summary": "ROOT REMOVED, nothing left", "same": False,
                "root_removed": True, "same_below_root": not expected,
                "missing": len(expected), "extra": 0, "examples": []}
    if digest(rem) == expected_digest:
        return {"summary": "end state as expected", "same": True,
                "root_removed": False, "same_below_root": True,
                "missing": 0, "extra": 0, "examples": []}
    rs, es = set(rem), set(expected)
    missing = sorted(es - rs)
    extra = sorted(rs - es)
    return {"summary": "END STATE DIFFERS: %d missing, %d extra" % (
                len(missing), len(extra)),
            "same": False, "root_removed": False, "same_below_root": False,
            "missing": len(missing), "extra": len(extra),
            "examples": (["-" + x for x in missing[:3]] +
                         ["+" + x for x in extra[:3]])}


# ---------------------------------------------------------------- report

def fmt_s(x):
    return "-" if x is None else ("%.3f" % x if x < 10 else "%.2f" % x)


def summarize(result):
    rows = {}
    for name, t in result["tools"].items():
        walls = [r["wall"] for r in t["runs"]]
        row = {"min": min(walls), "median": median(walls),
               "rss": max(r["rss"] for r in t["runs"]),
               "rc": sorted({r["rc"] for r in t["runs"]}),
               "states": [r["end_state"] for r in t["runs"]],
               "per_dir": t.get("strace", {}).get("per_dir")}
        row["valid"] = row["rc"] == [0] and all(s["same"]
                                                for s in row["states"])
        if name == "rmlint":
            row["scan_median"] = median([r["scan"] for r in t["runs"]])
            row["script_median"] = median([r["script"] for r in t["runs"]])
            row["listed"] = t["runs"][0]["listed"]
        rows[name] = row
    return rows


def state_text(states):
    if all(s["same"] for s in states):
        return "same"
    s = next(s for s in states if not s["same"])
    if s["root_removed"]:
        return ("removed DIR itself" +
                (", same below it" if s["same_below_root"] else
                 ", %d paths missing below it" % s["missing"]))
    return "DIFFERS (%d missing, %d extra: %s)" % (
        s["missing"], s["extra"], " ".join(s["examples"]))


def memory_limit(dirs):
    return MEMORY_BYTES_PER_DIR * dirs + MEMORY_FLOOR


def render(results, meta):
    out = []
    out.append("# Vacora benchmark results")
    out.append("")
    out.append("%s, %s, Python %s; %s" % (
        meta["date"], meta["host"], meta["python"], meta["machine"]))
    out.append("Vacora: `%s`%s" % (meta["vacora"] or "(not run)",
                                  meta["vacora_rev"]))
    if meta.get("baseline"):
        out.append("Baseline (the base rows): `%s`" % meta["baseline"])
    out.append("Runs per case: see the `runs` column; wall time is the "
               "process's own, the tree written afresh and `sync`ed before "
               "each run.")
    out.append("")
    out.append("| tree | fs | tool | runs | wall min s | wall median s | "
               "ratio to find | syscalls/dir | peak RSS MB | "
               "end state, notes |")
    out.append("|---|---|---|---|---|---|---|---|---|---|")
    for res in results:
        rows = summarize(res)
        find = rows.get("find")
        for name, row in rows.items():
            ratio = "-"
            if find and name != "find":
                ratio = "%.2f" % (row["median"] / find["median"])
            extra = ""
            if name == "rmlint":
                extra = "; scan %s s + script %s s, %d dirs listed" % (
                    fmt_s(row["scan_median"]), fmt_s(row["script_median"]),
                    row["listed"])
            per_dir = "-" if row["per_dir"] is None else "%.1f" % row["per_dir"]
            rc = "" if row["rc"] == [0] else " exit %s" % row["rc"]
            out.append("| %s | %s (%s) | %s | %d | %s | %s | %s | %s | %.1f "
                       "| %s%s%s |"
                       % (res["tree"], res["fs"], res["fstype"],
                          tool_label(name), len(res["tools"][name]["runs"]),
                          fmt_s(row["min"]), fmt_s(row["median"]), ratio,
                          per_dir, row["rss"] / MB,
                          state_text(row["states"]), rc, extra))
    out.append("")
    out.append("Ratio to find: the tool's median wall time divided by "
               "find's on the same case (below 1 means faster than find). "
               "Syscalls/dir: all system calls (children included) of one "
               "run under `strace -f -c`, divided by the number of "
               "directories of the tree; %s; rmlint's script part is traced "
               "on its first %d removals and scaled." % (
                   "counted on a %d-directory tree of the same kind" %
                   meta["strace_dirs"] if meta["strace_dirs"] else
                   "counted on the tree itself", meta["rmlint_sample"]))
    out.append("")

    out.append("## Trees")
    out.append("")
    out.append("| tree | fs | dirs | files | dirs left | max depth | "
               "bytes of listed paths | memory limit (%d B/dir + %d MB) | "
               "Vacora peak RSS, largest of its variants |" % (
                   MEMORY_BYTES_PER_DIR, MEMORY_FLOOR // MB))
    out.append("|---|---|---|---|---|---|---|---|---|")
    for res in results:
        m = res["manifest"]
        b = res["listed_path_bytes"]
        vac = [r["rss"] for n, r in summarize(res).items() if is_vacora(n)]
        out.append("| %s | %s | %d | %d | %d | %d | %.1f MB | %.1f MB | %s |"
                   % (res["tree"], res["fs"], m["dirs"], m["files"],
                      m["kept_dirs"], m["max_depth"], b / MB,
                      memory_limit(m["dirs"]) / MB,
                      "%.1f MB" % (max(vac) / MB) if vac else "-"))
    out.append("")
    out.append("Bytes of listed paths: the sum of len(full path) + 1 over all "
               "directories of the tree where it was written.")
    out.append("")

    scal = scaling(results)
    if scal:
        out.append("## Scaling (mixed tree)")
        out.append("")
        out.append("| fs | tool | us/dir small | us/dir large | ratio |")
        out.append("|---|---|---|---|---|")
        for s in scal:
            out.append("| %s | %s | %.2f (%d dirs) | %.2f (%d dirs) | %.2f |" % (
                s["fs"], tool_label(s["tool"]), s["small"] * 1e6,
                s["small_dirs"], s["large"] * 1e6, s["large_dirs"],
                s["large"] / s["small"]))
        out.append("")

    out.append("## Targets")
    out.append("")
    for line in targets(results, scal, meta.get("skipped")):
        out.append("- " + line)
    out.append("")

    rereads = [r for r in results if "second_reads" in r]
    if rereads:
        out.append("## Directories read again at their turn (vacora -j=1)")
        out.append("")
        out.append("| tree | dirs | dirs that keep content | reads again | "
                   "their getdents64 calls | all their calls | per "
                   "directory of the tree | share of Vacora's calls |")
        out.append("|---|---|---|---|---|---|---|---|")
        for res in rereads:
            out.append(second_reads_row(res))
        out.append("")
        out.append("Counted with `strace -f -y -e %s` on the system-call "
                   "tree: a directory is read again when getdents64 runs on "
                   "a second handle opened on it, or on its first one after "
                   "a rewind. All their calls: every call on such a second "
                   "handle (open, fstat, lseek, getdents64, close), or the "
                   "rewind and the getdents64 calls; share: of all calls of "
                   "`vacora -j=1` under `strace -c` on the same tree."
                   % READ_TRACE)
        out.append("")

    traces = [(res, n, t["strace"]) for res in results
              for n, t in res["tools"].items() if "strace" in t]
    if traces:
        out.append("## Most frequent system calls")
        out.append("")
        for res, n, s in traces:
            top = ", ".join("%s %d" % x for x in s["top"])
            line = "- %s/%s %s: %s" % (res["tree"], res["fs"], tool_label(n),
                                       top)
            if n == "rmlint":
                line += ("; script: %.0f calls per removed directory (%s)" % (
                    s["script_per_entry"] or 0,
                    ", ".join("%s %d" % x for x in s["script_top"])))
            out.append(line)
        out.append("")
    return "\n".join(out)


def second_reads_row(res):
    rr = res["second_reads"]
    base = res["tools"].get("vacora-j1", {}).get("strace")
    share = ("%.1f %%" % (100.0 * rr["reread_calls"] / base["calls"])
             if base else "-")
    return "| %s | %d | %d | %d | %d | %d | %.2f | %s |" % (
        res["tree"], rr["tree_dirs"], rr["kept_dirs"], rr["reread_dirs"],
        rr["reread_getdents"], rr["reread_calls"],
        rr["reread_calls"] / rr["tree_dirs"], share)


def scaling(results):
    by = {(r["tree"], r["fs"]): r for r in results}
    out = []
    for fs in FS_ROOTS:
        small, large = by.get(("mixed", fs)), by.get(("mixed1m", fs))
        if not small or not large:
            continue
        s_rows, l_rows = summarize(small), summarize(large)
        for tool in l_rows:
            if tool in s_rows:
                out.append({
                    "fs": fs, "tool": tool,
                    "small": s_rows[tool]["median"] / small["manifest"]["dirs"],
                    "large": l_rows[tool]["median"] / large["manifest"]["dirs"],
                    "small_dirs": small["manifest"]["dirs"],
                    "large_dirs": large["manifest"]["dirs"]})
    return out


def verdict(ok, valid=True):
    if not valid:
        return "NOT VALID (exit code or end state wrong)"
    return "met" if ok else "MISSED"


def targets(results, scal, skipped=None):
    """One line per target: the measured figure and whether it is met.  A
    run whose exit code or end state is wrong meets no target."""
    by = {(r["tree"], r["fs"]): summarize(r) for r in results}
    skipped = skipped or {}
    lines = []
    for tree, fs, tool, limit in RATIO_TARGETS:
        t = by.get((tree, fs), {})
        if fs in skipped:
            lines.append("%s/%s, %s / find <= %.2f: skipped (%s)" % (
                tree, fs, tool_label(tool), limit, skipped[fs]))
        elif tool in t and "find" in t:
            r = t[tool]["median"] / t["find"]["median"]
            lines.append("%s/%s, %s / find <= %.2f: %.3f, %s" % (
                tree, fs, tool_label(tool), limit, r,
                verdict(r <= limit, t[tool]["valid"])))
    for s in scal or []:
        if s["tool"] == "vacora":
            r = s["large"] / s["small"]
            valid = (by[("mixed", s["fs"])]["vacora"]["valid"] and
                     by[("mixed1m", s["fs"])]["vacora"]["valid"])
            lines.append("%s, %s, time per directory %d vs %d dirs <= %.1f: "
                         "%.2f, %s" % (s["fs"], tool_label("vacora"),
                                       s["large_dirs"], s["small_dirs"],
                                       SCALING_TARGET, r,
                                       verdict(r <= SCALING_TARGET, valid)))
    for res in results:
        if res["tree"] != "mixed1m":
            continue
        lim = memory_limit(res["manifest"]["dirs"])
        for name, row in summarize(res).items():
            if is_vacora(name):
                lines.append("mixed1m/%s, %s, peak RSS <= %d B/dir + %d MB "
                             "(%.1f MB): %.1f MB, %s" % (
                                 res["fs"], tool_label(name),
                                 MEMORY_BYTES_PER_DIR, MEMORY_FLOOR // MB,
                                 lim / MB, row["rss"] / MB,
                                 verdict(row["rss"] <= lim, row["valid"])))
    if not lines:
        lines.append("(no Vacora figures in this run)")
    return lines


# ------------------------------------------------------------------ main

def default_vacora():
    for rel in (("build", "posix", "vacora"),
                ("build", "posix", "app", "vacora")):
        p = os.path.join(REPO, *rel)
        if os.access(p, os.X_OK):
            return p
    return None


def vacora_revision(path):
    """When the executable was built, and the repository's revision now."""
    built = datetime.datetime.fromtimestamp(os.path.getmtime(path))
    text = " (built %s" % built.strftime("%Y-%m-%d %H:%M")
    try:
        rev = subprocess.run(["git", "-C", REPO, "rev-parse", "--short",
                              "HEAD"], capture_output=True, text=True,
                             check=True).stdout.strip()
        text += "; repository HEAD at the run: %s" % rev
    except (OSError, subprocess.CalledProcessError):
        pass
    return text + ")"


def parse_args(argv):
    ap = argparse.ArgumentParser(
        description="Benchmark Vacora against find and rmlint on fresh "
                    "copies of generated trees.")
    ap.add_argument("--vacora", default=None,
                    help="path of the vacora executable (default: "
                         "build/posix/vacora or build/posix/app/vacora; "
                         "without it only the peers run)")
    ap.add_argument("--quick", action="store_true",
                    help="smoke test: 20,000-directory trees (200,000 for "
                         "mixed1m), 1 run each")
    ap.add_argument("--trees",
                    default="mixed2k,mixed10k,leaves,chains,mixed,pnpm,pnpmws,mixed1m",
                    help="trees on tmpfs")
    ap.add_argument("--ext4-trees", default="mixed",
                    help="trees on ext4 (default mixed; each run of a tool "
                         "on a 100,000-directory tree takes 5 to 15 s there)")
    ap.add_argument("--fs",
                    default="tmpfs,ext4,slow0,slow200,slow1000,shim200",
                    help="file systems: tmpfs (%s), ext4 (%s), and the slow "
                         "ones: slow0, slow200, slow1000 (FUSE, 0/200/1000 "
                         "us a call), shim200, shim1000 (the test shim's "
                         "delay on tmpfs)" % (
                             FS_ROOTS["tmpfs"], FS_ROOTS["ext4"]))
    ap.add_argument("--slow-trees", default="mixed,chains",
                    help="trees on the slow file systems")
    ap.add_argument("--slow-dirs", type=int, default=10_000,
                    help="directories of each tree on the slow file systems")
    ap.add_argument("--slow-tools", default="vacora,base,find",
                    help="tools on the slow file systems (a -j=1 run of "
                         "10,000 directories at 1000 us takes a minute)")
    ap.add_argument("--runs-slow", type=int, default=3,
                    help="runs per case on the slow file systems (find "
                         "takes some 2 minutes per run at 1000 us)")
    ap.add_argument("--shim", default=None,
                    help="the test shim (default: build/posix/tests/"
                         "fault_shim.so)")
    ap.add_argument("--baseline", default=None,
                    help="a second vacora executable, run as the base* "
                         "tools beside the first")
    ap.add_argument("--ext4", choices=("auto", "dir", "image"),
                    default="auto",
                    help="where the ext4 cases run: auto = the ext4 "
                         "directory if it is on ext4, else a loop-mounted "
                         "ext4 image (needs root); dir = that directory "
                         "whatever it is on; image = always the image")
    ap.add_argument("--ext4-image", default=None,
                    help="image file for --ext4 image (default: beside the "
                         "ext4 directory; it must be on a real disk)")
    ap.add_argument("--tools",
                    default="vacora,vacora-j1,vacora-2cpu,find,rmlint",
                    help="vacora (default jobs), vacora-jN (-j=N), "
                         "vacora-2cpu (taskset -c %s, default jobs), base, "
                         "base-jN, base-2cpu (the same of --baseline), find, "
                         "rmlint" % TWO_CPUS)
    ap.add_argument("--rmlint", choices=("mixed", "100k", "all", "none"),
                    default="mixed",
                    help="where rmlint runs: mixed = the 100,000-directory "
                         "mixed tree on each file system (default); 100k = "
                         "every 100,000-directory tree (adds ~5 minutes); "
                         "all = the 1,000,000-directory tree too (adds ~20 "
                         "minutes per run)")
    ap.add_argument("--runs", type=int, default=None,
                    help="runs per case, overriding the three below")
    ap.add_argument("--runs-100k", type=int, default=5)
    ap.add_argument("--runs-ext4", type=int, default=3)
    ap.add_argument("--runs-small", type=int, default=11,
                    help="runs of the 2,000- and 10,000-directory trees, "
                         "whose times are a few tens of milliseconds")
    ap.add_argument("--runs-1m", type=int, default=3)
    ap.add_argument("--rmlint-runs", type=int, default=1,
                    help="timed runs of rmlint (its script takes ~1 ms per "
                         "directory; default 1)")
    ap.add_argument("--rmlint-sample", type=int, default=RMLINT_SAMPLE,
                    help="removals of rmlint's script traced by strace")
    ap.add_argument("--strace", choices=("tmpfs", "all", "none"),
                    default="tmpfs",
                    help="where the system-call run happens: tmpfs = the "
                         "100k trees on tmpfs (the counts do not depend on "
                         "the file system); all = every case")
    ap.add_argument("--strace-dirs", type=int, default=20_000,
                    help="size of the tree of the system-call run (same "
                         "kind, same shape; default 20,000, which counts "
                         "the same per directory as 100,000 in a fifth of "
                         "the time; 0: the case's own tree)")
    ap.add_argument("--tmpfs-dir", default=FS_ROOTS["tmpfs"])
    ap.add_argument("--ext4-dir", default=FS_ROOTS["ext4"])
    ap.add_argument("--out", default=os.path.join(HERE, "results",
                                                  "latest.md"))
    args = ap.parse_args(argv)
    args.dirs = dict(gen_tree.DEFAULT_DIRS)
    if args.quick and args.runs is None:
        args.runs = 1
    for name in args.tools.split(","):
        if not known_tool(name):
            ap.error("unknown tool: " + name)
    for fs in args.fs.split(","):
        if fs not in FS_ROOTS and fs not in SLOW_FS:
            ap.error("unknown file system: " + fs)
    args.skipped = {}
    return args


def check_prerequisites(args):
    if args.vacora is None:
        args.vacora = default_vacora()
    if args.vacora:
        args.vacora = os.path.abspath(args.vacora)
        if not os.access(args.vacora, os.X_OK):
            raise SystemExit("not executable: " + args.vacora)
    else:
        log("no vacora executable given or found; running the peers only")
    if args.baseline:
        args.baseline = os.path.abspath(args.baseline)
        if not os.access(args.baseline, os.X_OK):
            raise SystemExit("not executable: " + args.baseline)
    if args.shim is None:
        for rel in SHIM_PATHS:
            p = os.path.join(REPO, *rel)
            if os.path.exists(p):
                args.shim = p
    build_slowfs(args)
    needed = ["strace", "find"]
    if "rmlint" in args.tools.split(","):
        needed.append("rmlint")
    if "vacora-2cpu" in args.tools.split(","):
        needed.append("taskset")
    for tool in needed:
        if shutil.which(tool) is None:
            raise SystemExit(tool + " is not installed")
    if not os.access(GNU_TIME, os.X_OK) or subprocess.run(
            [GNU_TIME, "-f", "%M", "true"], capture_output=True).returncode:
        raise SystemExit("GNU time is needed for the peak memory: "
                         "apt-get install time")


def ext4_image_for(args, cases):
    """The loop-mounted image the ext4 cases need, or None."""
    if not any(c["fs"] == "ext4" for c in cases):
        return None
    base = args.ext4_dir
    probe = base if os.path.exists(base) else os.path.dirname(base)
    if ext4_plan(args.ext4, fs_type(probe)) == "dir":
        return None
    image = args.ext4_image or base.rstrip("/") + ".img"
    where = fs_type(os.path.dirname(os.path.abspath(image)))
    if where == "tmpfs":
        log("  warning: the ext4 image %s lies on tmpfs" % image)
    inodes = max(500_000, 2 * max(
        case_dirs(args, c["tree"]) for c in cases if c["fs"] == "ext4"))
    return Ext4Image(image, base, size_gb=8, inodes=inodes)


def main(argv=None):
    args = parse_args(argv)
    check_prerequisites(args)
    FS_ROOTS["tmpfs"], FS_ROOTS["ext4"] = args.tmpfs_dir, args.ext4_dir
    cases = plan_cases(args)
    image = ext4_image_for(args, cases)
    for fs in SLOW_FS:
        FS_ROOTS[fs] = SLOW_ROOT
    if image:
        log("ext4: loop-mounting an image %s at %s" % (image.image,
                                                       image.mountpoint))
        image.__enter__()
    try:
        results, seconds = run_suite(args, cases)
    finally:
        if image:
            image.__exit__(None, None, None)
    meta = {"date": datetime.datetime.now().strftime("%Y-%m-%d %H:%M"),
            "host": socket.gethostname(), "python": platform.python_version(),
            "machine": "%s, %d CPUs" % (platform.platform(), os.cpu_count()),
            "vacora": args.vacora, "rmlint_sample": args.rmlint_sample,
            "baseline": args.baseline, "skipped": args.skipped,
            "strace_dirs": args.strace_dirs,
            "ext4": "loop-mounted image" if image else "directory",
            "vacora_rev": vacora_revision(args.vacora) if args.vacora else "",
            "seconds": seconds}
    text = render(results, meta)
    text += "\nWhole run: %.0f s.\n" % meta["seconds"]
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    with open(args.out, "w") as f:
        f.write(text)
    with open(os.path.splitext(args.out)[0] + ".json", "w") as f:
        json.dump({"meta": meta, "results": results}, f, indent=1)
    print(text)
    return 0


def run_suite(args, cases):
    workdirs = {fs: prepare_workdir(FS_ROOTS[fs])
                for fs in {c["fs"] for c in cases}}
    for fs, d in workdirs.items():
        t = fs_type(d)
        log("%s: %s is %s" % (fs, d, t))
        if t != fs and fs not in SLOW_FS:
            log("  warning: %s is not on %s" % (d, fs))
    trees_cache = {}
    results = []
    t0 = time.perf_counter()
    for case in cases:
        log("%s on %s: %s, %d runs%s" % (
            case["tree"], case["fs"], ",".join(case["tools"]), case["runs"],
            ", strace" if case["strace"] else ""))
        c0 = time.perf_counter()
        results.append(run_full_case(args, case, workdirs, trees_cache))
        log("  (%.0f s for this case, %.0f s so far)" % (
            time.perf_counter() - c0, time.perf_counter() - t0))
    return results, time.perf_counter() - t0


def run_full_case(args, case, workdirs, trees_cache):
    """Timed runs, then the system-call run.  rmlint gets its own (smaller)
    number of runs: it is measured after the others and its figures are
    merged into the case."""
    others = [t for t in case["tools"] if t != "rmlint"]
    res = None
    if others:
        res = run_case(args, dict(case, tools=others), workdirs, trees_cache)
    if "rmlint" in case["tools"]:
        rm = run_case(args, dict(case, tools=["rmlint"],
                                 runs=args.rmlint_runs),
                      workdirs, trees_cache)
        if res is None:
            res = rm
        else:
            res["tools"]["rmlint"] = rm["tools"]["rmlint"]
    if case["strace"]:
        count_syscalls(args, case, workdirs, trees_cache, res)
    return res


if __name__ == "__main__":
    sys.exit(main())
