#!/usr/bin/env python3
"""Empty-directory removal benchmark: Vacora against find and rmlint.

For every tree kind and file system the tree is written afresh before each
run (outside the timing), then one tool cleans it:

  vacora   VACORA ROOT                      (standard output to /dev/null)
  find     find ROOT -mindepth 1 -depth -type d -empty -delete
  rmlint   cd SCRATCH && rmlint -T ed ROOT, then sh SCRATCH/rmlint.sh -d -q
           (scan and script are timed one after the other; the sum is
           rmlint's figure, both parts are reported)

Measured per tool: wall time (min and median over the runs), peak resident
memory (ru_maxrss as reported by GNU time; for rmlint the larger of scan
and script, where the script's figure is its largest process) and, in one
extra run
under `strace -f -c`, system calls per directory of the tree.  After every
timed run the remaining tree is compared with the tree the generator says
must remain (directories that hold a file somewhere below, and the files).

Run `run_bench.py --help` for the options; bench/README.md explains the
figures and how to reproduce them.
"""

import argparse
import datetime
import hashlib
import json
import os
import platform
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

FS_ROOTS = {"tmpfs": "/dev/shm/vacora-bench", "disk": "/var/tmp/vacora-bench"}
MARKER = ".vacora-bench-workdir"
TREES_100K = ("leaves", "chains", "mixed")
QUICK_DIRS = {"leaves": 20_000, "chains": 20_000, "mixed": 20_000,
              "mixed1m": 200_000}
RMLINT_SAMPLE = 2_000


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


def run_measured(argv, cwd=None, stdout=subprocess.DEVNULL, err_path=None):
    """Runs argv to its end; returns (wall seconds, max RSS bytes, exit code).

    The peak memory comes from GNU time, which reaps the tool with wait4 and
    reports its ru_maxrss (for a shell script: the largest of the shell and
    its children).  Taking ru_maxrss straight from a child of this Python
    process would not do: a child forked from it starts with the
    benchmark's own resident set, which the kernel keeps as the child's
    high-water mark across exec, so every tool would show tens of
    megabytes.  GNU time's own floor is about 1 MB.  The wall time is
    measured here around the whole launch."""
    rss_path = (err_path or os.path.join(cwd or "/tmp", "rss")) + ".rss"
    errf = open(err_path, "wb") if err_path else subprocess.DEVNULL
    try:
        t0 = time.perf_counter()
        p = subprocess.Popen([GNU_TIME, "-q", "-f", "%M", "-o", rss_path,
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


def strace_calls(argv, out_path, cwd=None):
    """Total system calls of argv and its children, and the top entries."""
    cmd = ["strace", "-f", "-c", "-o", out_path, "--"] + argv
    subprocess.run(cmd, cwd=cwd, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out_path) as f:
        return parse_strace_summary(f.read(), out_path)


def parse_strace_summary(text, source="strace output"):
    """(total calls, [(name, calls)] of the six most frequent) from the
    table that `strace -c` writes."""
    total = None
    top = []
    for line in text.splitlines():
        tok = line.split()
        if not tok or tok[0].startswith(("%", "-")):
            continue
        if tok[-1] == "total":
            total = int(tok[3])
        elif len(tok) >= 5 and tok[3].isdigit():
            top.append((tok[-1], int(tok[3])))
    if total is None:
        raise RuntimeError("no strace summary in " + source)
    top.sort(key=lambda x: -x[1])
    return total, top[:6]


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


class Vacora(Tool):
    name = "vacora"

    def argv(self, root):
        return [self.args.vacora, root]

    def timed(self, root, scratch, err_path):
        wall, rss, rc = run_measured(self.argv(root), err_path=err_path)
        return {"wall": wall, "rss": rss, "rc": rc}

    def syscalls(self, root, scratch, dirs):
        total, top = strace_calls(self.argv(root),
                                  os.path.join(scratch, "strace.txt"))
        return {"calls": total, "per_dir": total / dirs, "top": top}


class Find(Tool):
    name = "find"

    def argv(self, root):
        return ["find", root, "-mindepth", "1", "-depth", "-type", "d",
                "-empty", "-delete"]

    timed = Vacora.timed
    syscalls = Vacora.syscalls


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

    def timed(self, root, scratch, err_path):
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
        scan, top = strace_calls(self.scan_argv(root),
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
        calls, stop = strace_calls(self.script_argv(sample),
                                   os.path.join(scratch, "strace-script.txt"),
                                   cwd=scratch)
        script_calls = calls * entries / traced if traced else calls
        total = scan + script_calls
        return {"calls": total, "per_dir": total / dirs,
                "scan_per_dir": scan / dirs,
                "script_per_dir": script_calls / dirs,
                "script_per_entry": calls / traced if traced else None,
                "script_traced": traced, "script_entries": entries,
                "top": top, "script_top": stop}


TOOLS = {"vacora": Vacora, "find": Find, "rmlint": Rmlint}


# -------------------------------------------------------------- the suite

def plan_cases(args):
    trees = args.trees.split(",")
    fss = args.fs.split(",")
    cases = []
    for fs in fss:
        for t in trees:
            if t == "mixed1m" and fs not in args.fs_1m.split(","):
                continue
            tools = [x for x in args.tools.split(",")]
            if "rmlint" in tools and not rmlint_wanted(args, t, fs):
                tools.remove("rmlint")
            if "vacora" in tools and not args.vacora:
                tools.remove("vacora")
            big = t == "mixed1m"
            if args.runs is not None:
                runs = args.runs
            elif big:
                runs = args.runs_1m
            elif fs == "disk":
                runs = args.runs_disk
            else:
                runs = args.runs_100k
            strace = args.strace == "all" or (
                args.strace == "tmpfs" and fs == "tmpfs" and not big)
            cases.append({"tree": t, "fs": fs, "tools": tools, "runs": runs,
                          "strace": strace})
    return cases


def rmlint_wanted(args, tree, fs):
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
            trees_cache[key] = (tree, expected, digest(expected))
            log("  planned %s (%d dirs) in %.1fs" % (
                kind, tree.dir_count, time.perf_counter() - t0))
        self.tree, self.expected, self.expected_digest = trees_cache[key]
        self.kind, self.workdir = kind, workdir
        self.root = os.path.join(workdir, kind)
        self.scratch = os.path.join(workdir, "scratch")
        self.need_inodes = (self.tree.dir_count + sum(self.tree.has_file)
                            + 1000)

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

    def end_state(self):
        return compare_end_state(walk_remaining(self.root), self.expected,
                                 self.expected_digest)

    def clean(self):
        remove_tree(self.root, self.workdir)
        remove_tree(self.scratch, self.workdir)


def case_dirs(args, kind):
    return QUICK_DIRS[kind] if args.quick else args.dirs[kind]


def run_case(args, case, workdirs, trees_cache):
    """The timed runs of the case's tools, interleaved run by run."""
    kind, fs = case["tree"], case["fs"]
    ws = Workspace(kind, case_dirs(args, kind), workdirs[fs], trees_cache)
    tools = [TOOLS[n](args) for n in case["tools"]]
    result = {"tree": kind, "fs": fs, "fstype": fs_type(ws.workdir),
              "root": ws.root, "runs": case["runs"],
              "tools": {t.name: {"runs": []} for t in tools}}
    try:
        for r in range(case["runs"]):
            for tool in tools:  # interleaved, so that drift hits all alike
                manifest = ws.fresh()
                err = os.path.join(ws.workdir, "stderr-%s.txt" % tool.name)
                m = tool.timed(ws.root, ws.scratch, err)
                m["end_state"] = ws.end_state()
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
    the calls per directory do not depend on the tree's size."""
    kind, fs = case["tree"], case["fs"]
    dirs = case_dirs(args, kind)
    if args.strace_dirs and args.strace_dirs < dirs:
        dirs = args.strace_dirs
    ws = Workspace(kind, dirs, workdirs[fs], trees_cache)
    try:
        for name in case["tools"]:
            manifest = ws.fresh()
            s = TOOLS[name](args).syscalls(ws.root, ws.scratch,
                                           manifest["dirs"])
            s["tree_dirs"] = manifest["dirs"]
            result["tools"][name]["strace"] = s
            log("  %s/%s %s: %.1f system calls per directory (%d dirs)" % (
                kind, fs, name, s["per_dir"], manifest["dirs"]))
    finally:
        ws.clean()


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


def render(results, meta):
    out = []
    out.append("# Vacora benchmark results")
    out.append("")
    out.append("%s, %s, Python %s; %s" % (
        meta["date"], meta["host"], meta["python"], meta["machine"]))
    out.append("Vacora: `%s`%s" % (meta["vacora"] or "(not run)",
                                  meta["vacora_rev"]))
    out.append("Runs per case: see the `runs` column; wall time is the "
               "process's own, the tree written afresh and `sync`ed before "
               "each run.")
    out.append("")
    out.append("| tree | fs | tool | runs | wall min s | wall median s | "
               "syscalls/dir | peak RSS MB | Vacora ratio | end state, notes |")
    out.append("|---|---|---|---|---|---|---|---|---|---|")
    for res in results:
        rows = summarize(res)
        vac = rows.get("vacora")
        for name, row in rows.items():
            ratio = "-"
            if vac and name != "vacora":
                ratio = "%.2f" % (vac["median"] / row["median"])
            label = name
            extra = ""
            if name == "rmlint":
                label = "rmlint scan+script"
                extra = "; scan %s s + script %s s, %d dirs listed" % (
                    fmt_s(row["scan_median"]), fmt_s(row["script_median"]),
                    row["listed"])
            per_dir = "-" if row["per_dir"] is None else "%.1f" % row["per_dir"]
            rc = "" if row["rc"] == [0] else " exit %s" % row["rc"]
            out.append("| %s | %s (%s) | %s | %d | %s | %s | %s | %.1f | %s | %s%s%s |"
                       % (res["tree"], res["fs"], res["fstype"], label,
                          len(res["tools"][name]["runs"]), fmt_s(row["min"]),
                          fmt_s(row["median"]), per_dir,
                          row["rss"] / MB, ratio, state_text(row["states"]),
                          rc, extra))
    out.append("")
    out.append("Vacora ratio: Vacora's median wall time divided by the "
               "peer's (below 1 means Vacora is faster). Syscalls/dir: "
               "all system calls (children included) of one run under "
               "`strace -f -c`, divided by the number of directories of the "
               "tree; %s; rmlint's script part is traced on its first %d "
               "removals and scaled." % (
                   "counted on a %d-directory tree of the same kind" %
                   meta["strace_dirs"] if meta["strace_dirs"] else
                   "counted on the tree itself", meta["rmlint_sample"]))
    out.append("")

    out.append("## Trees")
    out.append("")
    out.append("| tree | fs | dirs | files | dirs left | max depth | "
               "bytes of listed paths | memory target (3x + 10 MB) | "
               "Vacora peak RSS |")
    out.append("|---|---|---|---|---|---|---|---|---|")
    for res in results:
        m = res["manifest"]
        b = res["listed_path_bytes"]
        vac = summarize(res).get("vacora")
        out.append("| %s | %s | %d | %d | %d | %d | %.1f MB | %.1f MB | %s |"
                   % (res["tree"], res["fs"], m["dirs"], m["files"],
                      m["kept_dirs"], m["max_depth"], b / MB,
                      (3 * b + 10 * MB) / MB,
                      "%.1f MB" % (vac["rss"] / MB) if vac else "-"))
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
                s["fs"], s["tool"], s["small"] * 1e6, s["small_dirs"],
                s["large"] * 1e6, s["large_dirs"], s["large"] / s["small"]))
        out.append("")

    out.append("## Targets")
    out.append("")
    for line in targets(results, scal):
        out.append("- " + line)
    out.append("")

    traces = [(res, n, t["strace"]) for res in results
              for n, t in res["tools"].items() if "strace" in t]
    if traces:
        out.append("## Most frequent system calls")
        out.append("")
        for res, n, s in traces:
            top = ", ".join("%s %d" % x for x in s["top"])
            line = "- %s/%s %s: %s" % (res["tree"], res["fs"], n, top)
            if n == "rmlint":
                line += ("; script: %.0f calls per removed directory (%s)" % (
                    s["script_per_entry"] or 0,
                    ", ".join("%s %d" % x for x in s["script_top"])))
            out.append(line)
        out.append("")
    return "\n".join(out)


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


def targets(results, scal):
    by = {(r["tree"], r["fs"]): summarize(r) for r in results}
    lines = []

    def verdict(ok):
        return "met" if ok else "MISSED"

    t = by.get(("mixed", "tmpfs"), {})
    if "vacora" in t and "find" in t:
        r = t["vacora"]["median"] / t["find"]["median"]
        lines.append("mixed/tmpfs, Vacora/find <= 0.7: %.2f, %s" % (
            r, verdict(r <= 0.7)))
    if "vacora" in t and "rmlint" in t:
        r = t["vacora"]["median"] / t["rmlint"]["median"]
        lines.append("mixed/tmpfs, Vacora below rmlint scan+script: "
                     "ratio %.3f, %s" % (r, verdict(r < 1)))
    for kind in TREES_100K:
        t = by.get((kind, "disk"), {})
        if "vacora" in t and "find" in t:
            r = t["vacora"]["median"] / t["find"]["median"]
            lines.append("%s/disk, Vacora/find <= 1.0: %.2f, %s" % (
                kind, r, verdict(r <= 1.0)))
    for s in scal or []:
        if s["tool"] == "vacora":
            r = s["large"] / s["small"]
            lines.append("%s, time per directory %d vs %d dirs <= 1.3: "
                         "%.2f, %s" % (s["fs"], s["large_dirs"],
                                       s["small_dirs"], r, verdict(r <= 1.3)))
    for res in results:
        if res["tree"] != "mixed1m":
            continue
        row = summarize(res).get("vacora")
        if row:
            lim = 3 * res["listed_path_bytes"] + 10 * MB
            lines.append("mixed1m/%s, peak RSS <= 3 x listed path bytes + "
                         "10 MB (%.1f MB): %.1f MB, %s" % (
                             res["fs"], lim / MB, row["rss"] / MB,
                             verdict(row["rss"] <= lim)))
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


def main(argv=None):
    ap = argparse.ArgumentParser(
        description="Benchmark Vacora against find and rmlint on fresh "
                    "copies of generated trees.")
    ap.add_argument("--vacora", default=None,
                    help="path of the vacora executable (default: "
                         "build/posix/vacora or build/posix/app/vacora; without it only "
                         "the peers run)")
    ap.add_argument("--quick", action="store_true",
                    help="smoke test: 20,000-directory trees (200,000 for "
                         "mixed1m), 1 run each")
    ap.add_argument("--trees", default="leaves,chains,mixed,mixed1m")
    ap.add_argument("--fs", default="tmpfs,disk",
                    help="file systems: tmpfs (%s), disk (%s)" % (
                        FS_ROOTS["tmpfs"], FS_ROOTS["disk"]))
    ap.add_argument("--fs-1m", default="tmpfs",
                    help="file systems for the 1,000,000-directory tree "
                         "(default tmpfs; 'tmpfs,disk' adds ~4 min)")
    ap.add_argument("--tools", default="vacora,find,rmlint")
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
    ap.add_argument("--runs-disk", type=int, default=3)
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
    ap.add_argument("--disk-dir", default=FS_ROOTS["disk"])
    ap.add_argument("--out", default=os.path.join(HERE, "results",
                                                  "latest.md"))
    args = ap.parse_args(argv)
    args.dirs = dict(gen_tree.DEFAULT_DIRS)
    if args.quick and args.runs is None:
        args.runs = 1
    if args.vacora is None:
        args.vacora = default_vacora()
    if args.vacora:
        args.vacora = os.path.abspath(args.vacora)
        if not os.access(args.vacora, os.X_OK):
            raise SystemExit("not executable: " + args.vacora)
    else:
        log("no vacora executable given or found; running the peers only")
    for tool in ("strace", "rmlint", "find"):
        if shutil.which(tool) is None:
            raise SystemExit(tool + " is not installed")
    if not os.access(GNU_TIME, os.X_OK) or subprocess.run(
            [GNU_TIME, "-f", "%M", "true"], capture_output=True).returncode:
        raise SystemExit("GNU time is needed for the peak memory: "
                         "apt-get install time")

    FS_ROOTS["tmpfs"], FS_ROOTS["disk"] = args.tmpfs_dir, args.disk_dir
    cases = plan_cases(args)
    workdirs = {fs: prepare_workdir(FS_ROOTS[fs])
                for fs in {c["fs"] for c in cases}}
    for fs, d in workdirs.items():
        t = fs_type(d)
        log("%s: %s is %s" % (fs, d, t))
        if fs == "tmpfs" and t != "tmpfs":
            log("  warning: %s is not on tmpfs" % d)
        if fs == "disk" and t == "tmpfs":
            log("  warning: %s is on tmpfs, not on the disk" % d)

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
    meta = {"date": datetime.datetime.now().strftime("%Y-%m-%d %H:%M"),
            "host": socket.gethostname(), "python": platform.python_version(),
            "machine": "%s, %d CPUs" % (platform.platform(), os.cpu_count()),
            "vacora": args.vacora, "rmlint_sample": args.rmlint_sample,
            "strace_dirs": args.strace_dirs,
            "vacora_rev": vacora_revision(args.vacora) if args.vacora else "",
            "seconds": time.perf_counter() - t0}
    text = render(results, meta)
    text += "\nWhole run: %.0f s.\n" % meta["seconds"]
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    with open(args.out, "w") as f:
        f.write(text)
    with open(os.path.splitext(args.out)[0] + ".json", "w") as f:
        json.dump({"meta": meta, "results": results}, f, indent=1)
    print(text)
    return 0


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
