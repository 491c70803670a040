#!/usr/bin/env python3
"""Deterministic directory trees for the empty-directory benchmark.

Every tree is described first as a plain structure (children per node in
breadth-first order, plus which nodes hold a file) and then written with
os.mkdir relative to an open directory descriptor, depth first, so that each
mkdir resolves only one path component.  The same kind and size always give
the same tree, byte for byte.

Kinds:
  leaves    empty leaf directories under a few hundred parents
  chains    chains of empty directories, 50 deep
  mixed     a few levels of fan-out; about a quarter of the directories
            hold one file (seeded random)
  mixed1m   the mixed shape with 1,000,000 directories
  mixed2k, mixed10k  the mixed shape with 2,000 and 10,000 directories
  pnpm      a node_modules laid out as pnpm lays it out: a store of
            packages, each with links to its dependencies' store entries,
            and links to the direct dependencies at the top
  pnpmws    a pnpm workspace: a larger store with deeper packages, every
            package hoisted into the store's own node_modules, workspace
            packages linking to each other, and links that lead through
            other links (up to three in a row)

Usage: gen_tree.py KIND DEST [--dirs N] [--manifest FILE]
DEST must not exist yet or must be an empty directory; the tree is written
below it (DEST itself is the tree's root and is not counted).
"""

import argparse
import array
import json
import os
import random
import sys
import time

DEFAULT_DIRS = {
    "leaves": 100_000,
    "chains": 100_000,
    "mixed": 100_000,
    "mixed1m": 1_000_000,
    "mixed2k": 2_000,
    "mixed10k": 10_000,
    "pnpm": 100_000,
    "pnpmws": 150_000,
}

CHAIN_DEPTH = 50
LEAVES_PER_PARENT = 250
FILE_NAME = "keep.txt"
FILE_SHARE = 0.25
MIXED_SEED = 20240601
# Names are what one finds in a source or media tree; an index keeps them
# unique among siblings.
MIXED_WORDS = ("src", "lib", "docs", "build", "cache", "tmp", "assets",
               "data", "test", "img", "old", "backup", "include", "res")


class Tree:
    """A tree in breadth-first order: node 0 is the root (DEST itself).

    first_child[i] .. first_child[i] + child_count[i] - 1 are the children of
    node i; name_of(i) gives the name of node i among its siblings.
    """

    def __init__(self, child_count, has_file, name_of):
        self.child_count = child_count
        self.has_file = has_file
        self.name_of = name_of
        n = len(child_count)
        self.first_child = array.array("q", bytes(8 * n))
        nxt = 1
        for i in range(n):
            self.first_child[i] = nxt
            nxt += child_count[i]
        if nxt != n:
            raise ValueError("child counts do not add up to the node count")

    @property
    def dir_count(self):
        return len(self.child_count) - 1


def _bfs_tree(counts_per_node, total, has_file, name_of):
    child_count = array.array("q", counts_per_node)
    if len(child_count) != total + 1:
        raise ValueError("wrong node count")
    return Tree(child_count, has_file, name_of)


def leaves_tree(dirs):
    """dirs empty leaves spread over dirs/250 parents (100,000 -> 400 x 250)."""
    parents = max(1, dirs // LEAVES_PER_PARENT)
    per = [dirs // parents + (1 if p < dirs % parents else 0)
           for p in range(parents)]
    counts = [parents] + per + [0] * dirs
    names = _index_names("p", "leaf", parents)
    return _bfs_tree(counts, parents + dirs, bytearray(parents + dirs + 1),
                     names)


def chains_tree(dirs):
    """dirs / 50 chains of 50 empty directories each."""
    chains = max(1, dirs // CHAIN_DEPTH)
    total = chains * CHAIN_DEPTH
    # Breadth first: root -> chains tops, then each level has one child per
    # node until the last level.
    counts = [chains] + [1] * (chains * (CHAIN_DEPTH - 1)) + [0] * chains
    names = _index_names("c", "d", chains)
    return _bfs_tree(counts, total, bytearray(total + 1), names)


def _index_names(top_prefix, inner_prefix, top_count):
    def name_of(tree, i, sibling_index):
        if i <= top_count:
            return "%s%04d" % (top_prefix, sibling_index)
        return "%s%03d" % (inner_prefix, sibling_index)
    return name_of


def mixed_tree(dirs, seed=MIXED_SEED):
    """A realistic shape: wide at the top, narrowing fan-out further down.

    Nodes are expanded breadth first; the root has 24 children, a node of
    depth 1 has 4 to 12, deeper nodes have no children with probability 0.45
    and else 1 to 6.  Expansion stops when `dirs` directories exist, so the
    larger tree is the smaller one's shape continued further down.  Each
    directory holds a file with probability 0.25.
    """
    rnd = random.Random(seed)
    counts = array.array("q")
    depth = array.array("b", [0])
    made = 0
    i = 0
    while made < dirs:
        if i >= len(depth):
            # Every node was expanded and all the last ones got no children;
            # does not happen with the fixed seed and these fan-outs.
            raise RuntimeError("tree generation ran dry")
        d = depth[i]
        if d == 0:
            k = 24
        elif d == 1:
            k = rnd.randint(4, 12)
        else:
            k = 0 if rnd.random() < 0.45 else rnd.randint(1, 6)
        k = min(k, dirs - made)
        counts.append(k)
        depth.extend([d + 1] * k)
        made += k
        i += 1
    counts.extend([0] * (dirs + 1 - len(counts)))
    frnd = random.Random(seed + 1)
    has_file = bytearray(dirs + 1)
    for j in range(1, dirs + 1):
        if frnd.random() < FILE_SHARE:
            has_file[j] = 1
    word_salt = seed + 2

    def name_of(tree, node, sibling_index):
        # The word depends on the node only, so the name is the same
        # whatever order the tree is written in.
        w = MIXED_WORDS[(node * 2654435761 + word_salt) % len(MIXED_WORDS)]
        return "%s%d" % (w, sibling_index)

    return Tree(counts, has_file, name_of)


PNPM_SEED = 20240603
PNPM_WORDS = ("core", "util", "parse", "glob", "path", "color", "stream",
              "json", "types", "loader", "plugin", "cli", "http", "fs",
              "lodash", "babel", "eslint", "react", "vite", "test")
PNPM_TOP_DIRS = ("lib", "dist", "src", "types", "esm", "cjs", "bin", "docs",
                 "test", "build")
PNPM_INNER_WORDS = ("lib", "utils", "internal", "helpers", "core", "modules",
                    "data", "es", "legacy", "vendor")


class LinkTree:
    """A tree with directory links, given as plain lists: the directories
    (relative paths, each after its parent), the files, and the links
    (relative path, target text).  Links count as directories: Vacora lists
    and judges them like directories."""

    def __init__(self, dirs, files, links):
        self.dirs, self.files, self.links = dirs, files, links

    @property
    def dir_count(self):
        return len(self.dirs) + len(self.links)


def inode_count(tree):
    """Inodes the tree takes when written (directories, files, links)."""
    if isinstance(tree, LinkTree):
        return len(tree.dirs) + len(tree.files) + len(tree.links)
    return tree.dir_count + sum(tree.has_file)


def pnpm_tree(dirs, seed=PNPM_SEED):
    """node_modules as pnpm lays it out, until `dirs` directories and links
    exist:

      node_modules/.pnpm/NAME@VER/node_modules/NAME/...   the package
      node_modules/.pnpm/NAME@VER/node_modules/DEP  -> ../../DEP@V/node_modules/DEP
      node_modules/NAME -> .pnpm/NAME@VER/node_modules/NAME   (direct dependencies)

    One package in eight has a scoped name (@scope/name: one directory
    more, store entry @scope+name@VER).  A package holds a small tree of
    directories; its files are what a cleanup removed, except in about half
    of the packages, where a quarter of the directories keep one file.  Each
    package links to 0 to 5 others; one in ten is a direct dependency."""
    rnd = random.Random(seed)
    out_dirs = ["node_modules", "node_modules/.pnpm"]
    made_dirs = set(out_dirs)
    files, links = [], []
    packages = []  # (name, store entry)
    made = 2
    pkg_nodes = []  # per package: its directories and files, made below
    # The links come to about 2.6 per package: the directories leave room.
    budget = lambda: dirs - int(2.6 * len(packages))  # noqa: E731
    while made < budget():
        i = len(packages)
        word = PNPM_WORDS[rnd.randrange(len(PNPM_WORDS))]
        name = "%s-%d" % (word, i)
        if rnd.random() < 0.125:
            name = "@%s/%s" % (PNPM_WORDS[rnd.randrange(len(PNPM_WORDS))], name)
        version = "%d.%d.%d" % (rnd.randint(0, 9), rnd.randint(0, 20),
                                rnd.randint(0, 9))
        store = "%s@%s" % (name.replace("/", "+"), version)
        packages.append((name, store))
        base = "node_modules/.pnpm/%s/node_modules" % store
        pdirs = [base[:-len("/node_modules")], base]
        if "/" in name:
            pdirs.append(base + "/" + name.split("/")[0])
        root = base + "/" + name
        pdirs.append(root)
        keeps_files = rnd.random() < 0.5
        pfiles = []
        # The package's own tree: a few top directories, fan-out shrinking
        # further down.
        level = [(root, 0)]
        while level and made + len(pdirs) < budget():
            nxt = []
            for path, depth in level:
                if depth == 0:
                    k = rnd.randint(1, 5)
                    names = rnd.sample(PNPM_TOP_DIRS, k)
                elif depth < 4 and rnd.random() < 0.6:
                    k = rnd.randint(1, 4)
                    names = ["%s%d" % (PNPM_INNER_WORDS[rnd.randrange(
                        len(PNPM_INNER_WORDS))], j) for j in range(k)]
                else:
                    names = []
                for n in names:
                    if made + len(pdirs) >= budget():
                        break
                    c = path + "/" + n
                    pdirs.append(c)
                    nxt.append((c, depth + 1))
                    if keeps_files and rnd.random() < 0.25:
                        pfiles.append(c + "/" + FILE_NAME)
            level = nxt
        out_dirs.extend(pdirs)
        files.extend(pfiles)
        made += len(pdirs)
        pkg_nodes.append(base)
    # Dependencies, once every store entry is known.
    for i, (name, store) in enumerate(packages):
        base = pkg_nodes[i]
        k = min(rnd.randint(0, 5), len(packages) - 1)
        deps = set()
        while len(deps) < k:
            j = rnd.randrange(len(packages))
            if j != i and packages[j][0] != name:
                deps.add(j)
        own_scope = name.split("/")[0] if "/" in name else None
        for j in sorted(deps):
            dname, dstore = packages[j]
            up = "../../"
            if "/" in dname:
                scope = dname.split("/")[0]
                if scope != own_scope and base + "/" + scope not in made_dirs:
                    out_dirs.append(base + "/" + scope)
                    made_dirs.add(base + "/" + scope)
                up = "../../../"
            links.append((base + "/" + dname,
                          "%s%s/node_modules/%s" % (up, dstore, dname)))
    # Direct dependencies at the top.
    for i, (name, store) in enumerate(packages):
        if i % 10:
            continue
        if "/" in name:
            scope = "node_modules/" + name.split("/")[0]
            if scope not in made_dirs:
                out_dirs.append(scope)
                made_dirs.add(scope)
            links.append(("node_modules/" + name,
                          "../.pnpm/%s/node_modules/%s" % (store, name)))
        else:
            links.append(("node_modules/" + name,
                          ".pnpm/%s/node_modules/%s" % (store, name)))
    return LinkTree(out_dirs, files, links)


def pnpm_workspace_tree(dirs, seed=PNPM_SEED + 1):
    """A pnpm workspace, until `dirs` directories and links exist:

      node_modules/.pnpm/NAME@VER/node_modules/NAME/...   the package
      node_modules/.pnpm/node_modules/NAME -> ../NAME@VER/node_modules/NAME
                                              (every package, hoisted)
      node_modules/.pnpm/NAME@VER/node_modules/DEP -> ../../DEP@V/node_modules/DEP
          or, for one dependency in three, -> ../../node_modules/DEP
                                              (through the hoisted link)
      node_modules/NAME -> .pnpm/node_modules/NAME   (through the hoisted link)
      packages/wsK/{src,test,...}/...                 the workspace's packages
      packages/wsK/node_modules/DEP -> ../../../node_modules/NAME
          (a link to a top link: three links in a row) or -> ../../wsJ
          (another workspace package, which holds links of its own)

    Packages are deeper than in `pnpm` (depth up to 7); about half keep one
    file in a fifth of their directories.  No scoped names."""
    rnd = random.Random(seed)
    out_dirs = ["node_modules", "node_modules/.pnpm", "node_modules/.pnpm/node_modules",
                "packages"]
    files, links = [], []
    packages = []  # (name, store entry)
    workspace = max(2, dirs // 2000)
    # Links: about 2.5 per store package plus the hoisted one; the
    # workspace's own come to about 8 each.
    budget = lambda: dirs - int(3.6 * len(packages)) - 12 * workspace  # noqa: E731
    made = len(out_dirs)

    def package_tree(root, keeps_files, max_depth):
        pdirs, pfiles = [], []
        level = [(root, 0)]
        while level and made + len(pdirs) < budget():
            nxt = []
            for path, depth in level:
                if depth == 0:
                    names = rnd.sample(PNPM_TOP_DIRS, rnd.randint(1, 5))
                elif depth < max_depth and rnd.random() < 0.45:
                    names = ["%s%d" % (PNPM_INNER_WORDS[rnd.randrange(
                        len(PNPM_INNER_WORDS))], j) for j in range(rnd.randint(1, 3))]
                else:
                    names = []
                for n in names:
                    c = path + "/" + n
                    pdirs.append(c)
                    nxt.append((c, depth + 1))
                    if keeps_files and rnd.random() < 0.2:
                        pfiles.append(c + "/" + FILE_NAME)
            level = nxt
        return pdirs, pfiles

    ws_dirs = []
    for k in range(workspace):
        root = "packages/ws%d" % k
        pdirs, pfiles = package_tree(root, rnd.random() < 0.5, 5)
        ws_dirs.extend([root, root + "/node_modules"] + pdirs)
        files.extend(pfiles)
        made += 2 + len(pdirs)
    while made < budget():
        i = len(packages)
        name = "%s-%d" % (PNPM_WORDS[rnd.randrange(len(PNPM_WORDS))], i)
        version = "%d.%d.%d" % (rnd.randint(0, 9), rnd.randint(0, 20), rnd.randint(0, 9))
        store = "%s@%s" % (name, version)
        packages.append((name, store))
        base = "node_modules/.pnpm/%s/node_modules" % store
        pdirs, pfiles = package_tree(base + "/" + name, rnd.random() < 0.5, 7)
        out_dirs.extend([base[:-len("/node_modules")], base, base + "/" + name] + pdirs)
        files.extend(pfiles)
        made += 3 + len(pdirs)
    out_dirs.extend(ws_dirs)
    for i, (name, store) in enumerate(packages):
        links.append(("node_modules/.pnpm/node_modules/" + name,
                      "../%s/node_modules/%s" % (store, name)))
        base = "node_modules/.pnpm/%s/node_modules" % store
        k = min(rnd.randint(0, 5), len(packages) - 1)
        deps = set()
        while len(deps) < k:
            j = rnd.randrange(len(packages))
            if j != i:
                deps.add(j)
        for j in sorted(deps):
            dname, dstore = packages[j]
            if rnd.random() < 1 / 3:
                links.append((base + "/" + dname, "../../node_modules/" + dname))
            else:
                links.append((base + "/" + dname, "../../%s/node_modules/%s" % (dstore, dname)))
    top = sorted(set(rnd.randrange(len(packages)) for _ in range(len(packages) // 10)))
    for j in top:
        links.append(("node_modules/" + packages[j][0], ".pnpm/node_modules/" + packages[j][0]))
    for k in range(workspace):
        nm = "packages/ws%d/node_modules/" % k
        for j in sorted(set(rnd.choice(top) for _ in range(6))):
            links.append((nm + packages[j][0], "../../../node_modules/" + packages[j][0]))
        for w in sorted(set(rnd.randrange(workspace) for _ in range(2)) - {k}):
            links.append((nm + "ws%d" % w, "../../ws%d" % w))
    return LinkTree(out_dirs, files, links)


def _write_link_tree(tree, dest):
    os.makedirs(dest, exist_ok=True)
    if os.listdir(dest):
        raise RuntimeError(dest + " is not empty")
    root_fd = os.open(dest, os.O_RDONLY | os.O_DIRECTORY)
    try:
        for d in tree.dirs:
            os.mkdir(d, 0o755, dir_fd=root_fd)
        for f in tree.files:
            os.close(os.open(f, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644,
                             dir_fd=root_fd))
        for path, text in tree.links:
            os.symlink(text, path, dir_fd=root_fd)
    finally:
        os.close(root_fd)
    kept = set(p[:-1] for p in remaining_paths(tree) if p.endswith("/"))
    kept.update(p for p in _link_outcomes(tree)[1])
    paths = tree.dirs + [p for p, _ in tree.links]
    return {
        "dirs": tree.dir_count,
        "links": len(tree.links),
        "files": len(tree.files),
        "max_depth": max(p.count("/") + 1 for p in paths),
        "rel_path_bytes": sum(len(p.encode()) for p in paths),
        "kept_dirs": sum(1 for p in paths if p in kept),
        "kept_rel_path_bytes": sum(len(p.encode()) for p in paths
                                   if p in kept),
    }


def _link_outcomes(tree):
    """What Vacora leaves of a LinkTree: (kept directories, kept links).

    It takes the directories and links in the reverse order of their full
    paths, each once: a directory goes when nothing is left in it; a link
    goes when its target holds nothing at that moment or is gone (the links
    here lead to directories that are listed as real ones, so no link is
    entered).  A link that leads to another link leads where that one leads
    while it stands, and nowhere once it is gone.  Names are lowercase
    ASCII, so the order of the paths' bytes is the order Vacora's collation
    gives."""
    entries = {d: 0 for d in tree.dirs}
    entries[""] = 0
    for p in tree.dirs + tree.files + [p for p, _ in tree.links]:
        entries[os.path.dirname(p)] += 1
    targets = {}
    for p, text in tree.links:
        targets[p] = os.path.normpath(os.path.join(os.path.dirname(p), text))
    kept_dirs, kept_links, gone_links = set(), set(), set()
    for p in sorted(list(tree.dirs) + list(targets), reverse=True):
        if p in targets:
            t = targets[p]
            while t in targets and t not in gone_links:
                t = targets[t]
            goes = t not in entries or entries[t] == 0
            if goes:
                gone_links.add(p)
            if not goes:
                kept_links.add(p)
        else:
            goes = entries[p] == 0
            if goes:
                del entries[p]
            else:
                kept_dirs.add(p)
        if goes:
            entries[os.path.dirname(p)] -= 1
    return kept_dirs, kept_links


def _link_tree_remaining(tree, follow_links):
    """Sorted relative paths of what a cleanup leaves of a LinkTree: with
    `follow_links`, as Vacora judges links (by their targets, in its order);
    without, as find does (links are content, never removed)."""
    if follow_links:
        kept_dirs, kept_links = _link_outcomes(tree)
    else:
        kept_links = set(p for p, _ in tree.links)
        kept_dirs = set()
        for p in list(tree.files) + list(kept_links):
            d = os.path.dirname(p)
            while d and d not in kept_dirs:
                kept_dirs.add(d)
                d = os.path.dirname(d)
    out = [d + "/" for d in kept_dirs] + list(kept_links) + list(tree.files)
    out.sort()
    return out


def build(kind, dirs=None):
    dirs = dirs or DEFAULT_DIRS[kind]
    if kind == "leaves":
        return leaves_tree(dirs)
    if kind == "chains":
        return chains_tree(dirs)
    if kind in ("mixed", "mixed1m", "mixed2k", "mixed10k"):
        return mixed_tree(dirs)
    if kind == "pnpm":
        return pnpm_tree(dirs)
    if kind == "pnpmws":
        return pnpm_workspace_tree(dirs)
    raise ValueError("unknown kind: " + kind)


def write_tree(tree, dest):
    """Creates the tree below dest; returns the manifest (counts, bytes)."""
    if isinstance(tree, LinkTree):
        return _write_link_tree(tree, dest)
    os.makedirs(dest, exist_ok=True)
    if os.listdir(dest):
        raise RuntimeError(dest + " is not empty")
    flags = os.O_RDONLY | os.O_DIRECTORY
    root_fd = os.open(dest, flags)
    cc, fc, hf, name_of = (tree.child_count, tree.first_child,
                           tree.has_file, tree.name_of)
    keeps = kept_mask(tree)

    rel_bytes = 0          # sum of len(relative path) over all directories
    kept_dirs = 0
    kept_rel_bytes = 0
    files = 0
    max_depth = 0
    # Explicit stack of (node, rel_path, depth); a node is opened (relative
    # to the root's descriptor) only when it is taken off the stack, so the
    # number of open descriptors stays at two whatever the fan-out.
    stack = [(0, "", 0)]
    try:
        while stack:
            node, rel, depth = stack.pop()
            fd = os.open(rel, flags, dir_fd=root_fd) if rel else os.dup(root_fd)
            try:
                if hf[node] and node != 0:
                    ffd = os.open(FILE_NAME, os.O_WRONLY | os.O_CREAT | os.O_EXCL,
                                  0o644, dir_fd=fd)
                    os.close(ffd)
                    files += 1
                s = fc[node]
                children = []
                for si, c in enumerate(range(s, s + cc[node])):
                    name = name_of(tree, c, si)
                    os.mkdir(name, 0o755, dir_fd=fd)
                    crel = name if not rel else rel + "/" + name
                    blen = len(crel.encode())
                    rel_bytes += blen
                    if keeps[c]:
                        kept_dirs += 1
                        kept_rel_bytes += blen
                    if depth + 1 > max_depth:
                        max_depth = depth + 1
                    # Childless, fileless nodes are done once made.
                    if cc[c] or hf[c]:
                        children.append((c, crel, depth + 1))
                stack.extend(reversed(children))
            finally:
                os.close(fd)
    finally:
        os.close(root_fd)
    return {
        "dirs": tree.dir_count,
        "files": files,
        "max_depth": max_depth,
        "rel_path_bytes": rel_bytes,
        "kept_dirs": kept_dirs,
        "kept_rel_path_bytes": kept_rel_bytes,
    }


def kept_mask(tree):
    """Per node: 1 when a file lies somewhere in its subtree, so that a
    correct cleanup keeps it."""
    cc, fc = tree.child_count, tree.first_child
    n = len(cc)
    keeps = bytearray(tree.has_file)
    parent = array.array("q", bytes(8 * n))
    for i in range(n):
        for c in range(fc[i], fc[i] + cc[i]):
            parent[c] = i
    # Children come after their parent in breadth-first order, so one
    # backward pass carries every mark up to the root.
    for i in range(n - 1, 0, -1):
        if keeps[i]:
            keeps[parent[i]] = 1
    return keeps


def remaining_paths(tree, follow_links=True):
    """Sorted relative paths of what a correct cleanup leaves below the
    root: the kept directories (with a trailing '/') and the files (and the
    links of a LinkTree, as its cleanup judges them)."""
    if isinstance(tree, LinkTree):
        return _link_tree_remaining(tree, follow_links)
    cc, fc, hf = tree.child_count, tree.first_child, tree.has_file
    keeps = kept_mask(tree)
    out = []
    rel = [""] * len(cc)
    for i in range(len(cc)):
        for si, c in enumerate(range(fc[i], fc[i] + cc[i])):
            name = tree.name_of(tree, c, si)
            rel[c] = name if i == 0 else rel[i] + "/" + name
            if keeps[c]:
                out.append(rel[c] + "/")
        if hf[i] and i != 0:
            out.append(rel[i] + "/" + FILE_NAME)
        if i:
            rel[i] = None  # its children have their paths now
    out.sort()
    return out


def listed_path_bytes(manifest, root):
    """Sum of len(full path) + 1 over all directories below root, when the
    tree lives at root (full path = root + "/" + relative path)."""
    prefix = len(os.fsencode(root.rstrip("/"))) + 1
    n = manifest["dirs"]
    return manifest["rel_path_bytes"] + n * (prefix + 1)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("kind", choices=sorted(DEFAULT_DIRS))
    ap.add_argument("dest")
    ap.add_argument("--dirs", type=int, default=None,
                    help="number of directories (default: the kind's size)")
    ap.add_argument("--manifest", help="write the counts as JSON here")
    args = ap.parse_args(argv)
    t0 = time.perf_counter()
    tree = build(args.kind, args.dirs)
    t1 = time.perf_counter()
    man = write_tree(tree, args.dest)
    t2 = time.perf_counter()
    man["kind"] = args.kind
    text = json.dumps(man, indent=1, sort_keys=True)
    if args.manifest:
        with open(args.manifest, "w") as f:
            f.write(text + "\n")
    print(text)
    print("plan %.1fs, write %.1fs" % (t1 - t0, t2 - t1), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
