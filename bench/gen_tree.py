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


def build(kind, dirs=None):
    dirs = dirs or DEFAULT_DIRS[kind]
    if kind == "leaves":
        return leaves_tree(dirs)
    if kind == "chains":
        return chains_tree(dirs)
    if kind in ("mixed", "mixed1m"):
        return mixed_tree(dirs)
    raise ValueError("unknown kind: " + kind)


def write_tree(tree, dest):
    """Creates the tree below dest; returns the manifest (counts, bytes)."""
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


def remaining_paths(tree):
    """Sorted relative paths of what a correct cleanup leaves below the
    root: the kept directories (with a trailing '/') and the files."""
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
