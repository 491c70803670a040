"""Directory links in the tree: loops end, targets outside survive, and a
link is removed only when its target exists and was found empty or is gone.

What Wine 8 shows a Windows program of Linux symbolic links (checked with
FindFirstFileW, GetFileAttributesW and RemoveDirectoryW):
- a link to a directory is a directory with the reparse-point bit
  (attributes 0x410), and a handle opened on it gives its target's identity;
- a link to a file is a plain file (0x20, no reparse-point bit);
- a dangling link (and one that loops past the kernel's limit) is not
  listed at all and its attribute query fails with "file not found";
- RemoveDirectoryW on a link to an empty directory removes the target and
  leaves the link behind, where Windows removes the link itself.
"""

import os
import resource
import shutil
import subprocess
import unittest

from hostile_support import HostileCase, make, state
from shim_support import ShimCase
import privileges


class LinkCases(HostileCase):
    def outside(self, rel=""):
        return self.path(os.path.join("outside", rel)) if rel else self.path("outside")

    def assertOutside(self, expected):
        self.assertEqual(state(self.outside()), sorted(expected))

    def test_link_to_unreadable_directory_holding_files_survives(self):
        self.need_refusals()
        make(self.outside(), ["locked/secret.txt", "locked/sub/deeper.txt"])
        make(self.tree, ["link -> ../outside/locked", "e/"])
        os.chmod(self.outside("locked"), 0)
        r = self.clean(unprivileged=True)
        os.chmod(self.outside("locked"), 0o755)
        # The link's target exists but cannot be searched: it does not
        # count as empty and is never attempted. (Wine opens the target where
        # the link is asked for, so the owner of the link cannot be read and
        # the link is not followed at all: it is content, not listed.)
        self.assertReport(r, [("e", "OK")], 1 if self.tool.windows else 2)
        self.assertTree(["link -> ../outside/locked"])
        self.assertOutside(["locked/", "locked/secret.txt", "locked/sub/", "locked/sub/deeper.txt"])

    def test_links_to_the_directory_itself_and_its_ancestors_are_not_entered(self):
        make(self.tree, ["a/up -> ..", "a/empty/", "b/top -> ../", "c/self -> ."])
        r = self.clean(timeout=120)
        # Listed: a, a/empty, a/up, b, b/top, c, c/self; none of the links is
        # entered, and each link's target holds the link, so it is not empty.
        self.assertReport(r, [("a/empty", "OK")], 7)
        self.assertTree(["a/", "a/up -> ..", "b/", "b/top -> ../", "c/", "c/self -> ."])

    def test_two_links_forming_a_cycle(self):
        make(self.tree, ["x/fx", "x/to_y -> ../y", "y/fy", "y/to_x -> ../x"])
        r = self.clean(timeout=120)
        # x and y, and the two links, which lead to directories listed
        # already and are not entered.
        self.assertReport(r, [], 4)
        self.assertTree(["x/", "x/fx", "x/to_y -> ../y", "y/", "y/fy", "y/to_x -> ../x"])

    def test_ring_of_forty_links_does_not_multiply_paths(self):
        n = 40
        entries = []
        for i in range(n):
            entries += ["d%02d/f" % i, "d%02d/n -> ../d%02d" % (i, (i + 1) % n)]
        make(self.tree, entries)
        r = self.clean(timeout=120)
        # Each directory once and each link once: an unguarded walk would
        # follow the ring to the depth limit of 500 from every directory.
        self.assertReport(r, [], 2 * n)
        self.assertTree(sorted(entries + ["d%02d/" % i for i in range(n)]))

    def test_chain_of_forty_links_and_one_too_many(self):
        # l00 -> l01 -> ... -> l39 -> real: resolving l00 follows 40 links,
        # the most Linux allows. l40 -> l00 is one more and no longer
        # resolves, so it behaves like a dangling link.
        entries = ["real/f"] + ["l%02d -> l%02d" % (i, i + 1) for i in range(39)] + ["l39 -> real"]
        make(self.tree, entries + ["loop/l40 -> ../l00"])
        r = self.clean(timeout=120)
        if self.tool.windows:
            # Wine does not list a link that does not resolve, so "loop"
            # looks empty; the OS refuses to remove it. Wine also spends one
            # link on its Z: drive, so l00 does not resolve either: it is
            # listed, but its target cannot be read, so it is not attempted.
            self.assertReport(r, [("loop", "FAILED", self.os_message("not empty"))], 42)
        else:
            # A link that does not resolve is a file on POSIX, so "loop" holds
            # a file. The 40 links and real are listed once each.
            self.assertReport(r, [], 42)
        self.assertTree(entries + ["real/", "loop/", "loop/l40 -> ../l00"])

    def test_links_that_branch_list_each_directory_once(self):
        # 25 directories, each holding two links to the next: followed
        # along every path they make 2^24 paths. A link is entered only
        # when its target was not entered yet, so each directory is listed
        # once, plus one entry per link.
        levels = 25
        chain = []
        for i in range(levels - 1):
            chain += ["d%02d/%s -> ../d%02d" % (i, l, i + 1) for l in "ab"]
        in_tree = []
        for i in range(levels - 1):
            in_tree += ["d%02d" % i, "d%02d/a" % i, "d%02d/b" % i]
        in_tree.append("d24")

        with self.subTest("the chain in the tree, its end empty"):
            if self.tool.windows:
                self.skipTest("Wine cannot remove a Linux symbolic link through a handle "
                              "(\"Request not supported\"), and hides a link whose target "
                              "is gone, so the chain cannot be cleaned under Wine")
            make(self.tree, chain + ["d24/"])
            r = self.clean(timeout=120)
            # Everything goes, deepest first; a link goes once its target is
            # gone.
            self.assertReport(r, [(p, "OK") for p in reversed(in_tree)], len(in_tree))
            self.assertTree([])

        with self.subTest("the chain in the tree, its end holding a file"):
            self.reset_tree()
            make(self.tree, chain + ["d24/keep.txt"])
            r = self.clean(timeout=120)
            self.assertReport(r, [], len(in_tree))
            self.assertTree(chain + ["d%02d/" % i for i in range(levels)] + ["d24/keep.txt"])

        with self.subTest("the chain outside, reached through one link"):
            self.reset_tree()
            make(self.outside(), chain + ["d24/keep.txt"])
            make(self.tree, ["start -> ../outside/d00"])
            r = self.clean(timeout=120)
            # "start", then two links for each of d00 to d23.
            self.assertReport(r, [], 1 + 2 * (levels - 1))
            self.assertTree(["start -> ../outside/d00"])
            self.assertOutside(chain + ["d%02d/" % i for i in range(levels)] + ["d24/keep.txt"])

    def test_dangling_link(self):
        make(self.tree, ["holder/dangle -> ../../outside/missing", "e/", "gone -> ../outside/missing"])
        r = self.clean()
        if self.tool.windows:
            # Wine lists no dangling link: "gone" is invisible and "holder"
            # looks empty; the OS refuses to remove it, which is reported.
            self.assertReport(r, [("holder", "FAILED", self.os_message("not empty")), ("e", "OK")], 2)
        else:
            # On POSIX a dangling link has no target type and counts as a
            # file: "holder" keeps it, and "gone" is not a directory.
            self.assertReport(r, [("e", "OK")], 2)
        self.assertTree(["holder/", "holder/dangle -> ../../outside/missing",
                         "gone -> ../outside/missing"])

    def test_link_to_a_file_counts_as_a_file(self):
        make(self.outside(), ["file.txt"])
        make(self.tree, ["holder/lf -> ../../outside/file.txt", "e/"])
        r = self.clean()
        self.assertReport(r, [("e", "OK")], 2)
        self.assertTree(["holder/", "holder/lf -> ../../outside/file.txt"])
        self.assertOutside(["file.txt"])

    def test_link_to_empty_directory_outside_goes_and_its_target_stays(self):
        make(self.outside(), ["empty/"])
        make(self.tree, ["lempty -> ../outside/empty", "kept/f"])
        r = self.clean()
        if self.tool.windows:
            # Wine cannot remove a Linux symbolic link through a handle, where
            # Windows removes the link: the refusal is reported, and the
            # target stays all the same.
            self.assertReport(r, [("lempty", "FAILED", "Request not supported.")], 2)
            self.assertTree(["kept/", "kept/f", "lempty -> ../outside/empty"])
        else:
            self.assertReport(r, [("lempty", "OK")], 2)
            self.assertTree(["kept/", "kept/f"])
        self.assertOutside(["empty/"])

    def test_link_to_non_empty_directory_outside_stays(self):
        make(self.outside(), ["full/data.txt", "full/deeper/more.txt"])
        make(self.tree, ["lfull -> ../outside/full"])
        r = self.clean()
        self.assertReport(r, [], 2)
        self.assertTree(["lfull -> ../outside/full"])
        self.assertOutside(["full/", "full/data.txt", "full/deeper/", "full/deeper/more.txt"])

    def test_empty_directories_inside_a_linked_target_are_removed(self):
        # Links are followed as the tool's design asks: an empty directory
        # below a link's target is cleaned like one in the tree, even when
        # the target lies outside it. This is a known limit, stated in the
        # safety notes.
        make(self.outside(), ["full/data.txt", "full/emptysub/"])
        make(self.tree, ["lfull -> ../outside/full"])
        r = self.clean()
        self.assertReport(r, [("lfull/emptysub", "OK")], 2)
        self.assertTree(["lfull -> ../outside/full"])
        self.assertOutside(["full/", "full/data.txt"])

    def test_directory_reached_through_a_link_in_the_tree_is_listed_once(self):
        # Two paths to one directory: it is listed under its own path, and
        # the link to it is an entry of its own that is not entered. The
        # link's target holds a file, so the link stays.
        make(self.tree, ["a/e/", "a/f", "b/to_a -> ../a"])
        r = self.clean()
        self.assertReport(r, [("a/e", "OK")], 4)
        self.assertTree(["a/", "a/f", "b/", "b/to_a -> ../a"])

    def test_link_is_judged_by_what_the_run_left_of_its_target(self):
        # The run goes backwards through the sorted paths. "0link" sorts
        # before its target "a", so its turn comes after "a" is gone, and it
        # goes too; "z" has its turn first, while "a" still holds "e", and
        # stays.
        for link, kept in (("0link", []), ("z", ["z -> a"])):
            with self.subTest(link=link):
                if self.tool.windows and not kept:
                    self.skipTest("Wine hides a link whose target is gone, so the "
                                  "Windows build finds it gone, and cannot remove a "
                                  "Linux symbolic link through a handle anyway")
                self.reset_tree()
                make(self.tree, ["a/e/", "%s -> a" % link])
                r = self.clean()
                if kept:
                    self.assertReport(r, [("a/e", "OK"), ("a", "OK")], 3)
                else:
                    self.assertReport(r, [("a/e", "OK"), ("a", "OK"), ("0link", "OK")], 3)
                self.assertTree(kept)


class LinkTargetFailsAtItsTurn(ShimCase):
    """A link goes only when its target was read completely at its turn and
    found empty, or is gone: a target that cannot be opened then keeps its
    link, whatever the reason."""

    def build(self):
        self.reset_tree()
        make(self.path("outside"), ["full/data.txt", "full/sub/more.txt"])
        deep = "/".join("d%02d" % i for i in range(1, 16))
        make(self.tree, ["%s/link -> %s" % (deep, self.path("outside/full"))])
        return deep

    def assertLinkKept(self, r, deep):
        attempts, _ = self.parse_report(r)
        self.assertNotIn(deep + "/link", [a[0] for a in attempts])
        self.assertTrue(os.path.islink(os.path.join(self.tree, deep, "link")))
        self.assertEqual(state(self.path("outside")),
                         ["full/", "full/data.txt", "full/sub/", "full/sub/more.txt"])
        self.assertCanary()

    def opens_of_link(self, jobs):
        """How many opens of the link a run makes; the last is its turn's."""
        trace = self.path("trace.txt")
        self.run_shimmed([jobs, self.tool.native(self.tree)], self.shim_env(trace=trace))
        with open(trace) as f:
            opens = sum(1 for line in f if line.split(" ")[1:3] == ["open", "link"])
        os.remove(trace)
        return opens

    def test_target_that_cannot_be_opened_keeps_its_link(self):
        for jobs in ("-j=1", "-j=8"):
            for failing in ("every open", "the open at its turn"):
                with self.subTest(jobs=jobs, failing=failing):
                    deep = self.build()
                    # Opens of the link fail (EIO): all of them, so that the
                    # listing cannot enter it either, or only the last, which
                    # reads its target at its turn after the listing entered it.
                    start = 1 if failing == "every open" else self.opens_of_link(jobs)
                    r = self.run_shimmed([jobs, self.tool.native(self.tree)],
                                         self.shim_env(open_fail="link", open_fail_from=start))
                    self.assertLinkKept(r, deep)

    def test_descriptor_limit_keeps_the_link(self):
        if self.tool.windows:
            self.skipTest("Wine needs far more descriptors than these limits to start at all")
        # Limits around the descriptors that the walk 15 levels down holds:
        # at some of them the listing enters the link and its turn runs out.
        for jobs in ("-j=1", "-j=8"):
            for limit in range(14, 40):
                with self.subTest(jobs=jobs, limit=limit):
                    deep = self.build()
                    def cap(limit=limit):
                        resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))
                    r = self.tool.run([jobs, self.tool.native(self.tree)], preexec_fn=cap)
                    self.assertLinkKept(r, deep)


class ExclusionThroughLinks(HostileCase):
    """An excluded directory is protected by its identity: no link, to it or
    to a directory anywhere below it, leads a run or a preview into it."""

    REPO = [".git/HEAD", ".git/objects/pack/", ".git/objects/info/", ".git/refs/heads/",
            ".git/refs/tags/"]

    def build(self):
        self.reset_tree()
        make(self.path("outside"), ["repo/objects/", "repo/config", "proj/.git/objects/pack/"])
        make(self.tree, self.REPO + [
            "d/g -> ../.git",                  # the excluded directory itself
            "e/o -> ../.git/objects",          # a directory inside it
            "e/x/",                            # a plain empty directory beside
            "f/deep/p -> ../../.git/objects/pack",  # one deeper still, and empty
            "a/.git -> ../../outside/repo",    # an excluded link ...
            "b/r -> ../../outside/repo",       # ... and another way to its target
            "c/op -> ../../outside/proj/.git/objects",  # below an excluded name never listed
        ])

    def test_links_do_not_lead_into_what_is_excluded(self):
        kept = sorted(self.REPO + [".git/", ".git/objects/", ".git/refs/", "d/", "d/g -> ../.git",
                                   "e/", "e/o -> ../.git/objects", "f/", "f/deep/",
                                   "f/deep/p -> ../../.git/objects/pack", "a/",
                                   "a/.git -> ../../outside/repo", "b/", "b/r -> ../../outside/repo",
                                   "c/", "c/op -> ../../outside/proj/.git/objects"])
        outside = ["proj/", "proj/.git/", "proj/.git/objects/", "proj/.git/objects/pack/", "repo/",
                   "repo/config", "repo/objects/"]
        # Listed: a, b, b/r, c, c/op, d, d/g, e, e/o, e/x, f, f/deep,
        # f/deep/p; the links are kept, not entered, and so is everything
        # above them.
        for options in ([], ["-j=1"], ["-j=8"]):
            with self.subTest(options=options):
                self.build()
                r = self.clean("-x=.git", *options)
                self.assertReport(r, [("e/x", "OK")], 13)
                self.assertTree(kept)
                self.assertEqual(state(self.path("outside")), outside)
        with self.subTest("the preview"):
            self.build()
            r = self.clean("-n", "-x=.git")
            self.assertOutput(r, ['Would remove directory: "%s"' % self.shown_in_tree("e/x"), ""]
                              + self.summary(13, 1, 0))
            self.assertTree(kept + ["e/x/"])


class NoFollow(HostileCase):
    """--no-follow: a directory link is neither entered nor removed; it is
    content of its directory, as a file is."""

    def test_links_are_content(self):
        make(self.path("outside"), ["empty/", "full/emptysub/", "full/f"])
        entries = ["lempty -> ../outside/empty", "holder/lfull -> ../../outside/full",
                   "only/l -> ../../outside/empty"]
        for options in (["--no-follow"], ["--no-follow", "-j=1"], ["-n", "--no-follow"]):
            with self.subTest(options=options):
                self.reset_tree()
                make(self.tree, entries + ["e/", "holder/sub/"])
                r = self.clean(*options)
                # Listed: e, holder, holder/sub, only.
                if "-n" in options:
                    self.assertOutput(r, ['Would remove directory: "%s"' % self.shown_in_tree(p)
                                          for p in ("holder/sub", "e")] + [""] + self.summary(4, 2, 0))
                    continue
                self.assertReport(r, [("holder/sub", "OK"), ("e", "OK")], 4)
                self.assertTree(entries + ["holder/", "only/"])
                self.assertEqual(state(self.path("outside")),
                                 ["empty/", "full/", "full/emptysub/", "full/f"])


class ProtectedLinks(HostileCase):
    """Only links of the user running the tool, or root's in a directory root
    owns, are followed; anyone else's link is content of its directory. A
    privileged run is thereby never led by a link someone else planted."""

    SYSTEM = ["var/lib/app/cache/", "etc/app.d/"]
    WOULD = ["var/lib/app/cache", "var/lib/app", "var/lib", "var", "etc/app.d", "etc"]

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("links of another user can only be made as root")

    def build(self, link_owner, dir_owner, target_owner):
        self.reset_tree()
        sysdir = self.path("system")
        if os.path.exists(sysdir):
            shutil.rmtree(sysdir)
        make(sysdir, self.SYSTEM)
        make(self.tree, ["shared/innocent -> %s" % sysdir, "e/"])
        for dirpath, dirnames, _ in os.walk(sysdir):
            for d in [dirpath] + [os.path.join(dirpath, n) for n in dirnames]:
                os.chown(d, target_owner, target_owner)
        os.chown(os.path.join(self.tree, "shared"), dir_owner, dir_owner)
        os.lchown(os.path.join(self.tree, "shared", "innocent"), link_owner, link_owner)

    def preview_lines(self, followed):
        paths = ["shared/innocent/" + p for p in self.WOULD] + ["shared/innocent", "shared"] \
            if followed else []
        lines = ['Would remove directory: "%s"' % self.shown_in_tree(p) for p in paths + ["e"]]
        # Listed: e and shared, and when followed the link and its six.
        return lines + [""] + self.summary(9 if followed else 2, len(lines), 0)

    def test_whose_links_a_root_run_follows(self):
        other = privileges.UID
        # (link, its directory, the target): followed?
        cases = [
            ((0, 0, 0), True),
            ((0, other, other), True),            # the runner's own link
            ((other, 0, 0), False),               # planted in a shared directory
            ((other, other, 0), False),           # in the planter's own directory
            ((other, other, other), False),
        ]
        for owners, followed in cases:
            with self.subTest(owners=owners):
                if self.tool.windows and owners[0] != owners[2]:
                    self.skipTest("Wine opens a Linux symbolic link's target where the link itself "
                                  "is asked for, so the Windows build sees the target's owner")
                self.build(*owners)
                r = self.clean("-n")
                self.assertOutput(r, self.preview_lines(followed))

    def test_a_run_leaves_a_foreign_link_and_its_target_alone(self):
        self.build(privileges.UID, privileges.UID, privileges.UID)
        r = self.clean()
        self.assertReport(r, [("e", "OK")], 2)
        self.assertTree(["shared/", "shared/innocent -> %s" % self.path("system")])
        self.assertEqual(state(self.path("system")), ["etc/", "etc/app.d/", "var/", "var/lib/",
                                                     "var/lib/app/", "var/lib/app/cache/"])

    def test_an_unprivileged_run_follows_roots_links_in_roots_directories(self):
        if self.tool.windows:
            self.skipTest("Wine shows every file of another Linux user as owned by "
                          "Anonymous Logon, root's included")
        self.need_refusals()
        os.chmod(self.tmp, 0o755)
        for owners, followed in (((0, 0, 0), True), ((0, privileges.UID, 0), False)):
            with self.subTest(owners=owners):
                self.build(*owners)
                r = privileges.run_unprivileged(self.tool, ["-n", self.tool.native(self.tree)])
                self.assertOutput(r, self.preview_lines(followed))


class MountLoop(HostileCase):
    def test_directory_mounted_below_itself_is_listed_not_entered(self):
        # A bind mount of the tree inside itself has the identity of the
        # main directory, with no link to see: without the identity check
        # the listing would go down to the depth limit, multiplying at
        # every level.
        if os.geteuid() != 0:
            self.skipTest("only root can mount")
        make(self.tree, ["a/loop/", "e/", "keep/f"])
        loop = os.path.join(self.tree, "a", "loop")
        if subprocess.run(["mount", "--bind", self.tree, loop], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode != 0:
            self.skipTest("bind mounts are not available here")
        self.addCleanup(subprocess.run, ["umount", loop])
        r = self.clean(timeout=120)
        # a, a/loop, e and keep: "loop" shows the tree's content at its turn
        # and stays, and so does "a".
        self.assertReport(r, [("e", "OK")], 4)
        self.assertEqual(sorted(os.listdir(loop)), ["a", "keep"])


if __name__ == "__main__":
    unittest.main()
