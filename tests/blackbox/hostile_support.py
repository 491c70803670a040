"""Fixtures for the hostile-tree suites: a tree to clean, a canary beside it
that must survive every run untouched, and an exact picture of what is on
disk that also works for trees far deeper than PATH_MAX."""

import os
import stat

from harness import TreeTestCase, make_tree
import privileges

# Outside the tree, beside it: empty directories and a file that no run may
# touch.
CANARY = ["e1/", "e2/", "e2/sub/", "keep.txt"]


def state(root, modes=False):
    """Every entry below `root`, sorted: directories end in "/", links read
    "name -> target", files are their plain relative path. With `modes`,
    directories also show their permission bits (" 0o755"). Walks by
    descriptor, so no path length limit applies."""
    out = []
    for dirpath, dirnames, filenames, dirfd in os.fwalk(root):
        rel_dir = os.path.relpath(dirpath, root)
        for name in dirnames + filenames:
            rel = name if rel_dir == "." else os.path.join(rel_dir, name)
            st = os.stat(name, dir_fd=dirfd, follow_symlinks=False)
            if stat.S_ISLNK(st.st_mode):
                out.append(rel + " -> " + os.readlink(name, dir_fd=dirfd))
            elif stat.S_ISDIR(st.st_mode):
                out.append(rel + "/" + (" %s" % oct(stat.S_IMODE(st.st_mode)) if modes else ""))
            else:
                out.append(rel)
    return sorted(out)


# Trees are described as for harness.make_tree, links included.
make = make_tree


class HostileCase(TreeTestCase):
    """A temporary directory holding `tree/` (what the tool cleans) and
    `canary/` beside it; every end-state assertion also checks the canary."""

    def setUp(self):
        super().setUp()
        self.tree = self.path("tree")
        os.mkdir(self.tree)
        make(self.path("canary"), CANARY)

    # -- running ---------------------------------------------------------------

    def clean(self, *options, unprivileged=False, timeout=300):
        """Runs the tool on the tree with `options` before the directory."""
        args = list(options) + [self.tool.native(self.tree)]
        if unprivileged:
            privileges.give_away(self.tmp)
            return privileges.run_unprivileged(self.tool, args, timeout=timeout)
        return self.tool.run(args, timeout=timeout)

    def need_refusals(self):
        reason = privileges.why_not_available()
        if reason:
            self.skipTest(reason)

    # -- expected output ---------------------------------------------------------

    def shown_in_tree(self, rel):
        """The tool's text for the path `rel` (written with "/") in the tree."""
        base = self.tool.native(self.tree)
        return base + self.tool.sep + rel.replace("/", self.tool.sep) if rel else base

    def attempt(self, rel, outcome="OK"):
        return 'Removing directory: "%s" ... %s' % (self.shown_in_tree(rel), outcome)

    def summary(self, all_count, empty, removed, errors=0):
        lines = ["All directories: %d" % all_count, "Empty directories: %d" % empty,
                 "Removed directories: %d" % removed]
        if errors:
            lines.append("Errors: %d" % errors)
        return lines

    def report(self, attempts, all_count):
        """The whole report for `attempts`, a list of (rel, outcome)."""
        removed = sum(1 for _, o in attempts if o == "OK")
        lines = [self.attempt(rel, o) for rel, o in attempts]
        if removed:
            lines.append("")
        return lines + self.summary(all_count, len(attempts), removed, len(attempts) - removed)

    # -- end state -----------------------------------------------------------------

    def assertCanary(self):
        self.assertEqual(state(self.path("canary")), sorted(CANARY), "the canary was touched")

    def assertTree(self, expected, modes=False):
        self.assertEqual(state(self.tree, modes), sorted(expected))
        self.assertCanary()

    def assertReport(self, result, attempts, all_count):
        code = 1 if any(o != "OK" for _, o in attempts) else 0
        self.assertOutput(result, self.report(attempts, all_count), code)
