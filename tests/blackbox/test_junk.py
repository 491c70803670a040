"""--junk: a directory whose only content at its turn is junk files (and
subdirectories removed before it) loses those files and then itself. Only
plain files (regular, one hard link) whose name matches go, each checked
against the listing right before its removal; without --junk nothing
changes."""

import json
import os

from hostile_support import make, state
from shim_support import ShimCase

FILE_CHANGED = "The file changed during the run and was left in place."
JUNK_LEFT = "A file in the directory could not be removed, so the directory was left in place."

# A photo tree copied from a Mac: Finder's .DS_Store at every level and
# AppleDouble companions beside the photos that were since moved away.
MAC_TREE = [".DS_Store", "Photos/.DS_Store", "Photos/2019/.DS_Store", "Photos/2019/._IMG_0001.JPG",
            "Photos/2019/Paris/.DS_Store", "Photos/2020/.DS_Store", "Photos/2020/Keep/IMG_0002.JPG",
            "Photos/2020/Keep/.DS_Store"]

# Wine keeps the hidden and system attributes in this extended attribute
# (Samba's form); read-only is a mode without write bits.
DOS_ATTRIB = "user.DOSATTRIB"
HIDDEN_SYSTEM = b"0x6"


class JunkCase(ShimCase):
    maxDiff = None

    def file_line(self, rel, outcome="OK"):
        return 'Removing file: "%s" ... %s' % (self.shown_in_tree(rel), outcome)

    def summary(self, all_count, empty, removed, errors=0, files=None):
        """The summary; `files`: the count of removed files, shown with --junk."""
        lines = ["All directories: %d" % all_count, "Empty directories: %d" % empty,
                 "Removed directories: %d" % removed]
        if files is not None:
            lines.append("Removed files: %d" % files)
        return lines + (["Errors: %d" % errors] if errors else [])

    def preview_as_run(self, preview):
        """The run's report that a preview foretells, every attempt OK."""
        out = []
        for line in preview.text.split(self.tool.nl.decode()):
            for verb, noun in (("Would remove file: ", "file"), ("Would remove directory: ", "directory")):
                if line.startswith(verb):
                    line = "Removing %s: %s ... OK" % (noun, line[len(verb):])
            out.append(line)
        return out

    def assertSameRun(self, preview, run):
        """The preview lists exactly the lines of the run, in its order."""
        expected = self.preview_as_run(preview)
        got = run.text.split(self.tool.nl.decode())
        cut = lambda lines: [l for l in lines if l.startswith("Removing ")]
        self.assertEqual(cut(got), cut(expected))


class CopiedTrees(JunkCase):
    def test_mac_tree_is_cleaned_only_with_junk(self):
        make(self.tree, MAC_TREE)
        before = state(self.tree)
        r = self.clean("-j=1")
        self.assertOutput(r, self.summary(5, 0, 0))
        self.assertTree(before)
        for jobs in ("-j=1", "-j=4"):
            with self.subTest(jobs=jobs):
                self.reset_tree()
                make(self.tree, MAC_TREE)
                preview = self.clean("-n", "--junk", jobs)
                self.assertTree(before)
                r = self.clean("--junk", jobs)
                self.assertOutput(r, [
                    self.file_line("Photos/2019/Paris/.DS_Store"),
                    self.attempt("Photos/2019/Paris"),
                    self.file_line("Photos/2019/._IMG_0001.JPG"),
                    self.file_line("Photos/2019/.DS_Store"),
                    self.attempt("Photos/2019"),
                    "",
                ] + self.summary(5, 2, 2, files=3))
                self.assertSameRun(preview, r)
                self.assertEqual(preview.text.splitlines()[-4:],
                                 self.summary(5, 2, 0, files=0))
                # The main directory is not removed, and keeps its own junk;
                # Keep holds a photo, so its .DS_Store stays with it.
                self.assertTree([".DS_Store", "Photos/", "Photos/.DS_Store", "Photos/2020/",
                                 "Photos/2020/.DS_Store", "Photos/2020/Keep/",
                                 "Photos/2020/Keep/.DS_Store", "Photos/2020/Keep/IMG_0002.JPG"])

    def test_a_tree_of_junk_goes_whole_with_the_main_directory(self):
        make(self.tree, [".DS_Store", "a/Thumbs.db", "a/b/desktop.ini", "a/b/.directory", "c/ehthumbs.db"])
        r = self.clean("--junk", "-d", "-j=2")
        self.assertOutput(r, [
            self.file_line("c/ehthumbs.db"), self.attempt("c"),
            self.file_line("a/b/.directory"), self.file_line("a/b/desktop.ini"), self.attempt("a/b"),
            self.file_line("a/Thumbs.db"), self.attempt("a"),
            'Removing file: "%s%s.DS_Store" ... OK' % (self.shown_in_tree(""), self.tool.sep),
            'Removing directory: "%s" ... OK' % self.shown_in_tree(""),
            ""] + self.summary(4, 4, 4, files=5))
        self.assertFalse(os.path.lexists(self.tree))
        self.assertCanary()

    def test_windows_tree_with_attributes(self):
        # Explorer's Thumbs.db and desktop.ini, read-only, hidden and system.
        # The Windows build clears the attributes and removes them; with -k
        # it keeps such files, and so their directories.
        entries = ["Music/Album/Thumbs.db", "Music/Album/desktop.ini", "Music/desktop.ini"]
        for options in ([], ["-k"]):
            with self.subTest(options=options):
                self.reset_tree()
                make(self.tree, entries)
                for rel in entries:
                    p = os.path.join(self.tree, rel)
                    if self.tool.windows:
                        try:
                            os.setxattr(p, DOS_ATTRIB, HIDDEN_SYSTEM)
                        except OSError:
                            self.skipTest("the file system keeps no extended attributes for Wine")
                    os.chmod(p, 0o444)
                preview = self.clean("-n", "--junk", *options)
                r = self.clean("--junk", *options)
                if self.tool.windows and options:
                    self.assertOutput(r, self.summary(2, 0, 0, files=0))
                    self.assertTree(["Music/", "Music/Album/"] + entries)
                    continue
                self.assertOutput(r, [
                    self.file_line("Music/Album/desktop.ini"), self.file_line("Music/Album/Thumbs.db"),
                    self.attempt("Music/Album"), self.file_line("Music/desktop.ini"), self.attempt("Music"),
                    ""] + self.summary(2, 2, 2, files=3))
                self.assertSameRun(preview, r)
                self.assertTree([])


class WhatStays(JunkCase):
    def test_junk_beside_content_keeps_everything(self):
        # "a" holds a real file; "b" a directory that stays; "c" only junk
        # once its empty subdirectory went, so it goes as well.
        make(self.tree, ["a/.DS_Store", "a/notes.txt", "b/.DS_Store", "b/sub/keep.txt", "c/.DS_Store",
                         "c/sub/"])
        r = self.clean("--junk")
        self.assertOutput(r, [self.attempt("c/sub"), self.file_line("c/.DS_Store"), self.attempt("c"),
                              ""] + self.summary(5, 2, 2, files=1))
        self.assertTree(["a/", "a/.DS_Store", "a/notes.txt", "b/", "b/.DS_Store", "b/sub/",
                         "b/sub/keep.txt"])

    def test_a_junk_name_that_is_no_plain_file_is_content(self):
        outside = self.path("outside")
        make(outside, ["target.txt", "shared.ini"])
        # Wine shows a Linux link to a file as a plain file, whose open
        # reaches the target: the Windows build tells it by the open's final
        # path.
        make(self.tree, ["link/.DS_Store -> %s" % os.path.join(outside, "target.txt"),
                         "dir/Thumbs.db/x.txt", "hardlink/"])
        os.link(os.path.join(outside, "shared.ini"), os.path.join(self.tree, "hardlink", "desktop.ini"))
        # Wine does not list a dangling link at all; Windows has no special
        # files, and Wine would open one as a file.
        if not self.tool.windows:
            make(self.tree, ["dangling/Thumbs.db -> nowhere", "fifo/"])
            os.mkfifo(os.path.join(self.tree, "fifo", ".directory"))
        before = state(self.tree)
        preview = self.clean("-n", "--junk")
        r = self.clean("--junk")
        self.assertOutput(r, self.summary(4 if self.tool.windows else 6, 0, 0, files=0))
        self.assertEqual(preview.text, r.text)
        self.assertTree(before)
        self.assertEqual(state(outside), ["shared.ini", "target.txt"])

    def test_user_masks_add_to_the_built_in_ones(self):
        make(self.tree, ["a/build.TMP", "a/.DS_Store", "b/~lock.x", "c/notes.txt"])
        r = self.clean("--junk", "--junk-mask=*.tmp", "--junk-mask", "~lock.?")
        self.assertOutput(r, [self.file_line("b/~lock.x"), self.attempt("b"), self.file_line("a/.DS_Store"),
                              self.file_line("a/build.TMP"), self.attempt("a"), ""] +
                          self.summary(3, 2, 2, files=3))
        self.assertTree(["c/", "c/notes.txt"])

    def test_junk_masks_are_refused_without_junk_or_empty(self):
        make(self.tree, ["a/x.tmp"])
        for args, message in ((["--junk-mask=*.tmp"], "--junk-mask needs --junk."),
                              (["--junk", "--junk-mask="], "Invalid junk mask: it must not be empty.")):
            with self.subTest(args=args):
                r = self.clean(*args)
                self.assertEqual(r.code, 1)
                self.assertEqual(r.text.split(self.tool.nl.decode())[0], message)
                self.assertTree(["a/", "a/x.tmp"])

    def test_json_records_and_summary(self):
        make(self.tree, ["a/.DS_Store", "b/"])
        r = self.clean("--junk", "--json", "-j=1")
        self.assertEqual(r.code, 0)
        # The typed records of the stream, each without its type, after the header.
        def untyped(text):
            records = [json.loads(l) for l in text.splitlines()]
            self.assertEqual(records[0], {"type": "header", "version": 1})
            return [{k: v for k, v in rec.items() if k != "type"} for rec in records[1:]]

        records = untyped(r.text)
        self.assertEqual(records, [
            {"path": self.shown_in_tree("b"), "result": "removed"},
            {"path": self.shown_in_tree("a/.DS_Store"), "result": "removed", "kind": "file"},
            {"path": self.shown_in_tree("a"), "result": "removed"},
            {"all": 2, "empty": 2, "removed": 2, "removed_files": 1, "errors": 0, "interrupted": False}])
        make(self.tree, ["a/.DS_Store"])
        r = self.clean("--junk", "--json", "-n")
        self.assertEqual(untyped(r.text), [
            {"path": self.shown_in_tree("a/.DS_Store"), "result": "would-remove", "kind": "file"},
            {"path": self.shown_in_tree("a"), "result": "would-remove"},
            {"all": 1, "empty": 1, "removed": 0, "removed_files": 0, "errors": 0, "interrupted": False}])


class Races(JunkCase):
    def run_held(self, pause, change, *options):
        self.reset_pause()
        proc = self.start_shimmed(["-j=1", "--junk"] + list(options) + [self.tool.native(self.tree)],
                                  self.shim_env(pause=pause))
        self.wait_paused(proc)
        change()
        return self.finish(proc)

    def test_junk_file_replaced_before_its_turn_is_left(self):
        # Held at the last look at "a/.DS_Store" before its removal, the
        # file is replaced by another of the same name.
        def build(root):
            make(os.path.join(root, "tree"), ["a/.DS_Store", "a/Thumbs.db"])

        if self.tool.windows:
            # Wine's server opens the file a second time for its removal,
            # after every look of the tool's own; it deletes by the Linux
            # path when that handle closes, which no pause can show.
            pause = ("open", ".DS_Store", 2)
        else:
            looks = self.rehearse(build, ["-j=1", "--junk"], "stat", ".DS_Store", until="remove")
            self.assertGreater(looks, 0)
            pause = ("stat", ".DS_Store", looks)
        build(self.tmp)
        dsstore = os.path.join(self.tree, "a", ".DS_Store")

        def replace():
            # Made beside it first, so that it cannot take over the old
            # file's number.
            with open(dsstore + ".new", "wb") as f:
                f.write(b"new")
            os.replace(dsstore + ".new", dsstore)

        r = self.run_held(pause, replace)
        self.assertOutput(r, [self.file_line("a/.DS_Store", "FAILED"), FILE_CHANGED,
                              self.attempt("a", "FAILED"), JUNK_LEFT] +
                          self.summary(1, 1, 0, errors=2, files=0), code=1)
        # Its companion comes after it and is never attempted.
        self.assertTree(["a/", "a/.DS_Store", "a/Thumbs.db"])
        with open(dsstore, "rb") as f:
            self.assertEqual(f.read(), b"new")

    def test_content_that_appears_after_the_junk_went_keeps_the_directory(self):
        # Held at the removal of the junk file, a real file is put beside it:
        # the file has gone, the directory fails with the OS's reason.
        make(self.tree, ["a/.DS_Store"])
        r = self.run_held(("remove", ".DS_Store", 1),
                          lambda: make(self.tree, ["a/new.txt"]))
        self.assertOutput(r, [self.file_line("a/.DS_Store"), self.attempt("a", "FAILED"),
                              self.os_message("not empty"), ""] +
                          self.summary(1, 1, 0, errors=1, files=1), code=1)
        self.assertTree(["a/", "a/new.txt"])
