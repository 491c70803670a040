"""Directories named on the command line that are directory links, or pass
through one as their last component: the owner rule holds for them as for
the links inside a tree, --no-follow leaves a link named as itself alone,
and the link that is judged is the link that is followed, also when another
user swaps two names at the moment the run opens one."""

import json
import os
import shutil
import time

import privileges
from hostile_support import HostileCase, make, state
import report_schema
from shim_support import ShimCase


def refused_lines(tool, given):
    return ['Not a trusted directory link: "%s" belongs to another user.' % given]


class OwnerOfANamedLink(HostileCase):
    """shared/ and the link shared/innocent -> elsewhere belong to another
    user; a root run named through the link must not clean elsewhere."""

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("links of another user can only be made as root")

    def build(self, link_owner, target_owner):
        self.reset_tree()
        make(self.tree, ["shared/innocent -> ../elsewhere", "elsewhere/empty1/", "elsewhere/f", "e/"])
        os.chown(os.path.join(self.tree, "shared"), privileges.UID, privileges.GID)
        os.lchown(os.path.join(self.tree, "shared", "innocent"), link_owner, link_owner)
        for d in ("elsewhere", "elsewhere/empty1"):
            os.chown(os.path.join(self.tree, d), target_owner, target_owner)

    def test_another_users_named_link_is_refused_before_anything_is_listed(self):
        sep = self.tool.sep
        link = self.shown_in_tree("shared/innocent")
        other = privileges.UID
        # (link owner, target owner): Wine shows a Linux link with its
        # target's owner, so there the target must be the other user's too.
        owners = [(other, other)] + ([] if self.tool.windows else [(other, 0)])
        for link_owner, target_owner in owners:
            for given in (link + sep, link):
                for before in ([], [self.shown_in_tree("e")]):
                    with self.subTest(owners=(link_owner, target_owner), given=given, before=before):
                        self.build(link_owner, target_owner)
                        snapshot = state(self.tree)
                        r = self.tool.run(["-d"] + before + [given])
                        self.assertEqual(r.stdout.decode().splitlines()[0],
                                         refused_lines(self.tool, given)[0])
                        self.assertEqual(r.code, 1)
                        self.assertEqual(state(self.tree), snapshot)

    def test_the_runners_own_named_link_is_followed(self):
        # Root's own link in the other user's directory: the runner's link.
        self.build(0, 0)
        link = self.shown_in_tree("shared/innocent")
        r = self.tool.run(["-n", link + self.tool.sep])
        self.assertOutput(r, ['Would remove directory: "%s%sempty1"' % (link, self.tool.sep), ""] +
                          self.summary(1, 1, 0))


class NoFollowAndANamedLink(HostileCase):
    """With --no-follow a link named as itself is neither entered nor
    removed, as find -P leaves it; named with a trailing separator (POSIX)
    it names its target, which is cleaned."""

    def test_named_link(self):
        sep = self.tool.sep
        link = self.shown_in_tree("in/b")
        for given in (link, link + sep):
            with self.subTest(given=given):
                self.reset_tree()
                make(self.tree, ["in/b -> ../outside/victim", "outside/victim/empty/"])
                r = self.tool.run(["-d", "--no-follow", given])
                entered = given.endswith(sep) and not self.tool.windows
                if entered:
                    self.assertOutput(r, ['Removing directory: "%s%sempty" ... OK' % (link, sep), ""] +
                                      self.summary(1, 1, 1))
                else:
                    self.assertOutput(r, self.summary(0, 0, 0))
                self.assertEqual(state(self.tree), ["in/", "in/b -> ../outside/victim", "outside/",
                                                    "outside/victim/"] +
                                 ([] if entered else ["outside/victim/empty/"]))


class SwapAtTheOpen(ShimCase):
    """The tree belongs to a user who holds a link of their own (to a
    directory of root's) beside root's link, and swaps the two names
    exactly while the root run opens root's link. What the run follows must
    be the link it judged: the user's link is never followed."""

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("links of another user can only be made as root")
        if self.tool.windows:
            self.skipTest("Wine shows a Linux symbolic link with its target's owner, and opens "
                          "the target where the link itself is asked for")

    def build(self):
        self.reset_tree()
        make(self.path("rootstuff"), ["r1/", "f"])
        make(self.path("victim"), ["precious/", "f"])
        make(self.tree, ["rootlink -> %s" % self.path("rootstuff"),
                         "userlink -> %s" % self.path("victim"), "e/"])
        os.chown(self.tree, privileges.UID, privileges.GID)
        os.lchown(os.path.join(self.tree, "userlink"), privileges.UID, privileges.GID)
        os.chown(os.path.join(self.tree, "e"), privileges.UID, privileges.GID)

    def test_swapped_link_is_not_followed(self):
        for options in (["-j=1"], ["-j=8"], ["-n", "-j=1"]):
            with self.subTest(options=options):
                self.build()
                env = self.shim_env()
                env["VACORA_SHIM_EXCHANGE_AT"] = "open:rootlink:1"
                env["VACORA_SHIM_EXCHANGE_A"] = os.path.join(self.tree, "rootlink")
                env["VACORA_SHIM_EXCHANGE_B"] = os.path.join(self.tree, "userlink")
                r = self.run_shimmed(options + [self.tool.native(self.tree)], env)
                shown = r.stdout.decode()
                self.assertNotIn("precious", shown)
                self.assertEqual(state(self.path("victim")), ["f", "precious/"])
                self.assertEqual(r.code, 0)

    def test_without_a_swap_roots_link_is_followed(self):
        self.build()
        r = self.run_shimmed(["-j=1", self.tool.native(self.tree)], self.shim_env())
        self.assertReport(r, [("rootlink/r1", "OK"), ("e", "OK")], 3)
        self.assertEqual(state(self.path("victim")), ["f", "precious/"])


class LinksBetweenNamedDirectories(HostileCase):
    """A named link whose target is another named directory, or lies inside
    one, is that directory: one tree, -d applied once to the directory
    itself; a named directory that an earlier tree removed is gone, not a
    failure, and never attempted again."""

    def run_named(self, *args):
        return self.tool.run([a if a.startswith("-") else self.shown_in_tree(a) for a in args])

    def test_link_into_another_named_directory(self):
        for order in (("D", "L"), ("L", "D")):
            with self.subTest(order=order):
                self.reset_tree()
                make(self.tree, ["D/a/", "D/f", "L -> D/a"])
                r = self.run_named(*order)
                self.assertReport(r, [("D/a", "OK")], 1)
                self.assertEqual(r.stderr, b"")
                self.assertTree(["D/", "D/f", "L -> D/a"])

    def test_link_to_another_named_directory_is_that_directory(self):
        for order in (("L", "D"), ("D", "L")):
            for preview in (False, True):
                with self.subTest(order=order, preview=preview):
                    self.reset_tree()
                    make(self.tree, ["D/a/", "L -> D"])
                    r = self.run_named(*(("-n",) if preview else ()) + ("-d",) + order)
                    if preview:
                        self.assertOutput(r, ['Would remove directory: "%s"' % self.shown_in_tree(p)
                                              for p in ("D/a", "D")] + [""] + self.summary(2, 2, 0))
                        continue
                    self.assertReport(r, [("D/a", "OK"), ("D", "OK")], 2)
                    self.assertTree(["L -> D"])

    def test_named_directory_reached_through_a_link_of_another_tree(self):
        # A/l leads to Y/sub, which holds the named Y/sub/deeper: A's tree
        # keeps it as content, and its own run removes it (-d), once.
        self.reset_tree()
        # Y/sub keeps a file, so the link stays (Wine cannot remove one).
        make(self.tree, ["A/l -> ../Y/sub", "Y/sub/deeper/", "Y/sub/f"])
        r = self.run_named("-d", "A", "Y/sub/deeper")
        self.assertReport(r, [("Y/sub/deeper", "OK")], 3)
        self.assertEqual(r.stderr, b"")
        self.assertTree(["A/", "A/l -> ../Y/sub", "Y/", "Y/sub/", "Y/sub/f"])

    def test_preview_lists_what_the_run_attempts(self):
        # Y/sub is the target of A/l; A's tree empties it first, so Y's tree
        # does not meet Y/sub/deeper again, in the preview as in the run.
        for options in ([], ["-d"]):
            with self.subTest(options=options):
                self.reset_tree()
                make(self.tree, ["A/l -> ../Y/sub", "Y/sub/deeper/", "Y/sub/f"])
                preview = self.run_named("-n", *options, "A", "Y")
                run = self.run_named(*options, "A", "Y")
                base = self.shown_in_tree("")
                would = [l.split('"')[1][len(base) + 1:].replace(self.tool.sep, "/")
                         for l in preview.stdout.decode().splitlines() if l.startswith("Would")]
                attempted = [a[0] for a in self.parse_report(run)[0]]
                self.assertEqual(would, attempted)
                self.assertEqual(would, ["A/l/deeper"])

    def test_min_age_judges_every_tree_by_the_times_before_the_run(self):
        # Removing Y/sub/deeper through A/l makes Y/sub new; Y/sub was old
        # before the run, whichever tree comes first.
        old = time.time() - 7200
        for order in (("A", "Y"), ("Y", "A")):
            with self.subTest(order=order):
                self.reset_tree()
                make(self.tree, ["A/l -> ../Y/sub", "Y/sub/deeper/", "Y/f"])
                for p in ("Y/sub/deeper", "Y/sub", "Y", "A", "A/l"):
                    os.utime(os.path.join(self.tree, p), (old, old), follow_symlinks=False)
                r = self.run_named("--min-age=1h", *order)
                self.assertIn('"%s" ... OK' % self.shown_in_tree("Y/sub"), r.stdout.decode())
                self.assertFalse(os.path.exists(os.path.join(self.tree, "Y", "sub")))


class NamedDirectoryGoneBeforeItsTurn(ShimCase):
    """A named directory that disappears while an earlier tree is cleaned
    is gone at its own turn: not a failure, never attempted."""

    def test_gone_named_directory(self):
        make(self.tree, ["one/pausehere/", "two/e/"])
        self.reset_pause()
        proc = self.start_shimmed(["-d", "-j=1", self.tool.native(os.path.join(self.tree, "one")),
                                   self.tool.native(os.path.join(self.tree, "two"))],
                                  self.shim_env(pause=("open", "pausehere", 1)))
        self.wait_paused(proc)
        shutil.rmtree(os.path.join(self.tree, "two"))
        r = self.finish(proc)
        one = self.shown_in_tree("one")
        self.assertOutput(r, ['Removing directory: "%s%spausehere" ... OK' % (one, self.tool.sep),
                              'Removing directory: "%s" ... OK' % one, ""] + self.summary(2, 2, 2))
        self.assertTree([])

    def test_json_has_a_record_for_a_named_directory_gone_or_refused_at_its_turn(self):
        # While the first tree is held, the second named directory is
        # removed, or replaced by a link of another user (to a directory of
        # theirs: Wine shows a Linux link with its target's owner).
        def removed(two):
            shutil.rmtree(two)

        def foreign_link(two):
            shutil.rmtree(two)
            os.symlink(os.path.join("..", "elsewhere"), two)
            os.lchown(two, privileges.UID, privileges.GID)
            for d in ("elsewhere", "elsewhere/empty1"):
                os.chown(os.path.join(self.tree, d), privileges.UID, privileges.GID)

        reason = "A directory link of another user: not followed."
        cases = [("gone", removed, {"type": "gone"}, 0),
                 ("refused", foreign_link, {"type": "listing-failure", "reason": reason,
                                            "reason_key": "untrusted-link"}, 1)]
        for what, change, record, errors in cases:
            with self.subTest(what):
                if change is foreign_link and os.geteuid() != 0:
                    self.skipTest("links of another user can only be made as root")
                self.reset_tree()
                make(self.tree, ["one/pausehere/", "shared/two/e/", "elsewhere/empty1/", "elsewhere/f"])
                os.chown(os.path.join(self.tree, "shared"), privileges.UID, privileges.GID)
                two = os.path.join(self.tree, "shared", "two")
                self.reset_pause()
                proc = self.start_shimmed(["--json", "-j=1", self.tool.native(os.path.join(self.tree, "one")),
                                           self.tool.native(two)],
                                          self.shim_env(pause=("open", "pausehere", 1)))
                self.wait_paused(proc)
                change(two)
                r = self.finish(proc)
                lines = r.stdout.decode().splitlines()
                self.assertEqual(report_schema.check_stream(lines), [])
                records = [json.loads(line) for line in lines]
                self.assertEqual(records[-2], dict(record, path=self.tool.native(two)), records)
                self.assertEqual(records[-1]["errors"], errors)
                self.assertEqual(r.code, errors)
                self.assertTrue(os.path.isdir(os.path.join(self.tree, "elsewhere", "empty1")))


if __name__ == "__main__":
    import unittest
    unittest.main()
