"""The empty directories that programs need are kept: repository metadata,
bare Git repositories, database data directories, mailboxes, the system's and
the user's own folders; a named directory that a protection keeps whole, and
the system's root, are refused before anything is listed. The real programs
are used where the machine has them (git, PostgreSQL); the other layouts are
fixtures of their real shape."""

import json
import os
import shutil
import subprocess
import tempfile

from hostile_support import HostileCase, make, state
import privileges
import report_schema

GIT = shutil.which("git")
PG_BIN = "/usr/lib/postgresql/15/bin"


def git(*args, cwd=None):
    subprocess.run([GIT, "-c", "user.name=t", "-c", "user.email=t@example.org", "-c", "init.defaultBranch=main"]
                   + list(args), cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Protections(HostileCase):
    def lines_of(self, result):
        return result.text.split(self.tool.nl.decode())

    def kept_lines(self, result):
        return [l for l in self.lines_of(result) if l.startswith("Kept: ")]

    def kept(self, rel, reason):
        return 'Kept: "%s" (%s)' % (self.shown_in_tree(rel), reason)

    def would_remove(self, result):
        return [l[len("Would remove directory: "):].strip('"') for l in self.lines_of(result)
                if l.startswith("Would remove directory: ")]

    def removing(self, result):
        return [l[len("Removing directory: "):].rsplit(" ... ", 1)[0].strip('"') for l in self.lines_of(result)
                if l.startswith("Removing directory: ")]

    def assertPreviewIsTheRun(self, *options):
        """The preview lists exactly what the run then attempts."""
        preview = self.clean("-n", *options)
        run = self.clean(*options)
        self.assertEqual(self.would_remove(preview), self.removing(run))
        return preview, run

    # -- layouts made by the real programs ------------------------------------------

    def test_git_repositories_work_after_the_run(self):
        if not GIT:
            self.skipTest("git is not installed")
        work = os.path.join(self.tree, "r")
        git("init", "-q", work)
        git("commit", "-q", "--allow-empty", "-m", "x", cwd=work)
        git("gc", "-q", cwd=work)
        os.makedirs(os.path.join(work, "src", "empty"))
        git("init", "-q", "--bare", os.path.join(self.tree, "b.git"))
        before_git = state(os.path.join(work, ".git"))
        before_bare = state(os.path.join(self.tree, "b.git"))
        self.assertIn("refs/heads/", before_git, "git gc left no empty refs/heads to protect")
        preview, run = self.assertPreviewIsTheRun()
        self.assertEqual(self.kept_lines(preview), [self.kept("b.git", "bare Git repository"),
                                                   self.kept("r/.git", "Git repository metadata")])
        self.assertEqual(self.kept_lines(run), [], "a real run's text report names its attempts only")
        self.assertEqual(run.code, 0, run.text)
        self.assertEqual(self.removing(run), [self.shown_in_tree("r/src/empty"), self.shown_in_tree("r/src")])
        self.assertEqual(state(os.path.join(work, ".git")), before_git)
        self.assertEqual(state(os.path.join(self.tree, "b.git")), before_bare)
        subprocess.run([GIT, "status"], cwd=work, check=True, stdout=subprocess.DEVNULL)
        subprocess.run([GIT, "--git-dir", os.path.join(self.tree, "b.git"), "rev-parse", "--git-dir"], check=True,
                       stdout=subprocess.DEVNULL)
        self.assertCanary()

    def test_a_postgresql_cluster_starts_after_the_run(self):
        initdb, pg_ctl = os.path.join(PG_BIN, "initdb"), os.path.join(PG_BIN, "pg_ctl")
        if not os.access(initdb, os.X_OK):
            self.skipTest("PostgreSQL's server is not installed")
        # initdb refuses to run as root: the cluster belongs to nobody.
        as_owner = []
        if os.geteuid() == 0:
            reason = privileges.why_not_available()
            if reason:
                self.skipTest(reason)
            as_owner = ["setpriv", "--reuid=%d" % privileges.UID, "--regid=%d" % privileges.GID, "--clear-groups"]
        data = os.path.join(self.tree, "db", "pgdata")
        sockets = tempfile.mkdtemp(prefix="vacora-pg-")
        self.addCleanup(shutil.rmtree, sockets, True)
        os.makedirs(data)
        if as_owner:
            for p in (self.tmp, self.tree, os.path.dirname(data), data, sockets):
                os.chown(p, privileges.UID, privileges.GID)
        def pg(*args):
            return subprocess.run(as_owner + list(args), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  env=dict(os.environ, LC_ALL="C.UTF-8"), timeout=120)
        made = pg(initdb, "-D", data, "-A", "trust", "-U", "postgres")
        self.assertEqual(made.returncode, 0, made.stdout)
        start = [pg_ctl, "-D", data, "-w", "-o", "-k %s -c listen_addresses=''" % sockets, "-l",
                 os.path.join(sockets, "log")]
        for step in ("start", "stop"):
            r = pg(*start, step)
            self.assertEqual(r.returncode, 0, r.stdout)
        empty_before = [d for d in state(data) if d.endswith("/") and not os.listdir(os.path.join(data, d))]
        self.assertIn("pg_notify/", empty_before)
        preview, run = self.assertPreviewIsTheRun()
        self.assertEqual(self.kept_lines(preview), [self.kept("db/pgdata", "PostgreSQL data directory")])
        self.assertEqual(run.code, 0, run.text)
        for d in empty_before:
            self.assertTrue(os.path.isdir(os.path.join(data, d)), d)
        r = pg(*start, "start")
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertEqual(pg(*start, "stop").returncode, 0)
        # Named itself, it is refused, and nothing is listed.
        refused = self.tool.run([self.tool.native(data)])
        self.assertEqual(refused.code, 1)
        self.assertIn("PostgreSQL data directory", refused.text)
        self.assertIn("--no-protect", refused.text)

    # -- layouts as fixtures -----------------------------------------------------------

    FIXTURE = [
        "mail/inbox/cur/", "mail/inbox/new/", "mail/inbox/tmp/left/",
        "notmail/cur/", "notmail/new/",
        "mysqldata/mysql/", "mysqldata/ibdata1", "mysqldata/shop/",
        "hg/.hg/store/", "svn/.svn/tmp/", "cvswork/CVS/", "bzr/.bzr/", "darcs/_darcs/", "jj/.jj/", "pijul/.pijul/",
        "tagged/.keep", "tagged/inner/",
        "plain/empty/",
    ]
    REMOVED_WITH_PROTECTIONS = ["mail/inbox/tmp/left", "notmail/new", "notmail/cur", "notmail", "plain/empty",
                                "plain", "tagged/inner"]

    def test_fixture_layouts_are_kept_and_the_switch_turns_them_off(self):
        make(self.tree, self.FIXTURE)
        preview = self.clean("-n", "-j=1")
        kept = self.kept_lines(preview)
        self.assertEqual(kept, [
            self.kept("bzr/.bzr", "Bazaar repository metadata"),
            self.kept("cvswork/CVS", "CVS working copy metadata"),
            self.kept("darcs/_darcs", "Darcs repository metadata"),
            self.kept("hg/.hg", "Mercurial repository metadata"),
            self.kept("jj/.jj", "Jujutsu repository metadata"),
            self.kept("mail/inbox/cur", "Maildir mailbox folder"),
            self.kept("mail/inbox/new", "Maildir mailbox folder"),
            self.kept("mail/inbox/tmp", "Maildir mailbox folder"),
            self.kept("mysqldata", "MySQL or MariaDB data directory"),
            self.kept("pijul/.pijul", "Pijul repository metadata"),
            self.kept("svn/.svn", "Subversion working copy metadata"),
        ])
        self.assertEqual(sorted(self.would_remove(preview)),
                         sorted(self.shown_in_tree(r) for r in self.REMOVED_WITH_PROTECTIONS))
        for jobs in ("-j=1", "-j=8"):
            with self.subTest(jobs=jobs):
                self.reset_tree()
                make(self.tree, self.FIXTURE)
                preview, run = self.assertPreviewIsTheRun(jobs, "--exclude-if-present=.keep")
                self.assertEqual(run.code, 0, run.text)
                self.assertEqual(sorted(self.removing(run)),
                                 sorted(self.shown_in_tree(r) for r in self.REMOVED_WITH_PROTECTIONS
                                        if r != "tagged/inner"))
                self.assertIn("tagged/inner/", state(self.tree))
        # Without the built-in protections each layout is cleaned as any
        # tree; the user's own marker still holds.
        self.reset_tree()
        make(self.tree, self.FIXTURE)
        preview, run = self.assertPreviewIsTheRun("--no-protect", "--exclude-if-present=.keep")
        self.assertEqual(self.kept_lines(preview),
                         [self.kept("tagged", "holds a name given with --exclude-if-present")])
        self.assertEqual(run.code, 0, run.text)
        self.assertEqual(state(self.tree), sorted(["mysqldata/", "mysqldata/ibdata1", "tagged/", "tagged/.keep",
                                                   "tagged/inner/"]))
        self.assertCanary()

    def test_json_names_what_was_kept(self):
        make(self.tree, ["r/.git/refs/heads/", "x/"])
        for args in (["-n"], []):
            with self.subTest(args=args):
                r = self.clean("--json", *args)
                self.assertEqual(report_schema.check_stream(r.text.splitlines()), [])
                records = [json.loads(l) for l in r.text.splitlines()]
                kept = [x for x in records if x.get("result") == "kept"]
                self.assertEqual(len(kept), 1, r.text)
                self.assertEqual(kept[0]["path"], self.tool.native(os.path.join(self.tree, "r", ".git")))
                self.assertEqual((kept[0]["reason"], kept[0]["reason_text"]),
                                 ("git-metadata", "Git repository metadata"))
        self.assertEqual(state(self.tree), ["r/", "r/.git/", "r/.git/refs/", "r/.git/refs/heads/"])

    def test_links_to_protected_directories_are_kept(self):
        if self.tool.windows:
            self.skipTest("Wine cannot remove a directory symbolic link, so a run over one fails either way")
        make(self.tree, ["r/.git/refs/heads/", "r/.git/objects/info/", "other/",
                         "other/to_git -> ../r/.git", "other/into_git -> ../r/.git/refs",
                         "other/to_usr -> /usr", "other/plain/"])
        preview, run = self.assertPreviewIsTheRun()
        self.assertEqual(self.kept_lines(preview), [
            self.kept("other/into_git", "Git repository metadata"),
            self.kept("other/to_git", "Git repository metadata"),
            self.kept("other/to_usr", "the system's own directory"),
            self.kept("r/.git", "Git repository metadata"),
        ])
        self.assertEqual(run.code, 0, run.text)
        self.assertEqual(self.removing(run), [self.shown_in_tree("other/plain")])
        self.assertIn("r/.git/refs/heads/", state(self.tree))
        # Kept links are records of their own in the JSON stream too.
        stream = self.clean("--json", "-n").text.splitlines()
        self.assertEqual(report_schema.check_stream(stream), [])
        links = [json.loads(l) for l in stream if '"kept"' in l and '"link": true' in l]
        self.assertEqual(len(links), 3, stream)

    def test_a_tree_inside_a_system_directory_is_cleaned_as_anywhere(self):
        """A tree the user named below a system directory (a tmpfs at
        /dev/shm): a link to one of the tree's own directories is taken as
        the same link anywhere, while one leading elsewhere in the system
        directory stays."""
        if self.tool.windows:
            self.skipTest("Wine cannot remove a directory symbolic link, so a run over one fails either way")
        if not os.path.isdir("/dev/shm") or not os.access("/dev/shm", os.W_OK):
            self.skipTest("no writable /dev/shm")
        inside = tempfile.mkdtemp(prefix="vacora-protect-", dir="/dev/shm")
        self.addCleanup(shutil.rmtree, inside, True)
        outside = tempfile.mkdtemp(prefix="vacora-protect-", dir="/dev/shm")
        self.addCleanup(shutil.rmtree, outside, True)
        make(outside, ["e/"])
        make(inside, ["a/", "a/m -> ../z", "z/", "b/c/", "out -> %s" % outside])
        self.tree = inside
        preview, run = self.assertPreviewIsTheRun()
        self.assertEqual(self.kept_lines(preview), [self.kept("out", "the system's own directory")])
        self.assertEqual(sorted(self.would_remove(preview)),
                         sorted(self.shown_in_tree(r) for r in ["z", "b/c", "b", "a/m", "a"]))
        self.assertEqual(run.code, 0, run.text)
        self.assertEqual(state(inside), ["out -> %s" % outside])
        self.assertEqual(state(outside), ["e/"])

    def test_system_directories_are_known_by_identity_not_name(self):
        if self.tool.windows:
            self.skipTest("the Windows build's system directories are the Windows directory and Program "
                          "Files (test_windows_known_folders)")
        make(self.tree, ["backup/etc/", "backup/usr/lib/", "mnt/"])
        mnt = os.path.join(self.tree, "mnt")
        # The running system's /etc, reached under another path; read-only,
        # so that nothing below it can be touched whatever happens here.
        mounted = subprocess.run(["mount", "-o", "bind,ro", "/etc", mnt], stderr=subprocess.DEVNULL).returncode == 0
        if mounted:
            self.addCleanup(subprocess.run, ["umount", "-l", mnt])
            if not os.statvfs(mnt).f_flag & os.ST_RDONLY:
                self.skipTest("the bind mount is not read-only")
        preview = self.clean("-n")
        self.assertEqual(self.kept_lines(preview),
                         [self.kept("mnt", "the system's own directory")] if mounted else [])
        self.assertEqual(sorted(self.would_remove(preview)),
                         sorted(self.shown_in_tree(r) for r in ["backup/etc", "backup/usr/lib", "backup/usr",
                                                                "backup"] + ([] if mounted else ["mnt"])))

    def test_the_users_own_folders_are_kept(self):
        if self.tool.windows:
            self.skipTest("the Windows build asks the shell for the user's folders (test_windows_known_folders)")
        home = os.path.join(self.tree, "home")
        make(home, ["Music/", "Videos/old/", "Tunes/", "Other/", ".config/user-dirs.dirs"])
        with open(os.path.join(home, ".config", "user-dirs.dirs"), "w") as f:
            f.write('# written by xdg-user-dirs-update\nXDG_MUSIC_DIR="$HOME/Tunes"\n')
        env = dict(os.environ, HOME=home)
        env.pop("XDG_CONFIG_HOME", None)
        r = self.tool.run(["-n", self.tool.native(self.tree)], env=env)
        self.assertEqual(self.kept_lines(r), [self.kept("home/Tunes", "the user's own folder"),
                                             self.kept("home/Videos", "the user's own folder")])
        self.assertEqual(sorted(self.would_remove(r)),
                         sorted(self.shown_in_tree(x) for x in ["home/Music", "home/Other", "home/Videos/old"]))

    def test_windows_known_folders(self):
        if not self.tool.windows:
            self.skipTest("known folders are the shell's (Wine reports them)")
        # The system drive's root and the Windows directory are refused as
        # the root; past that switch, the Windows directory as the system's.
        for root in ("C:\\", "C:\\windows"):
            with self.subTest(root=root):
                r = self.tool.run(["-n", root])
                self.assertEqual(r.code, 1)
                self.assertIn("--no-preserve-root", r.text.splitlines()[0])
        r = self.tool.run(["-n", "--no-preserve-root", "C:\\windows"])
        self.assertEqual(r.code, 1)
        self.assertIn("the system's own directory", r.text.splitlines()[0])
        # The profile and its known folders, as Wine reports them, are kept
        # (also at the depth limit, where the listing does not open them).
        user = os.environ.get("USER") or os.environ.get("LOGNAME") or "root"
        profile = "C:\\users\\" + user
        r = self.tool.run(["-n", "-r=1", profile])
        self.assertEqual(r.code, 0, r.text)
        kept = self.kept_lines(r)
        for folder in ("", "\\Desktop", "\\Documents", "\\Music", "\\Pictures", "\\Videos"):
            self.assertIn('Kept: "%s%s" (the user\'s own folder)' % (profile, folder), kept)
        self.assertEqual([p for p in self.would_remove(r) if p.endswith(("Desktop", "Documents", "Music"))], [])
        # Another drive's root is an ordinary directory.
        r = self.tool.run(["-n", "-r=1", "Z:\\"])
        self.assertEqual(r.code, 0, r.text)

    def test_the_root_and_protected_named_directories_are_refused(self):
        make(self.tree, ["r/.git/refs/", "b/HEAD", "b/objects/", "b/refs/", "ok/empty/"])
        root = "C:\\" if self.tool.windows else "/"
        cases = [([root], "--no-preserve-root"),
                 ([self.tool.native(os.path.join(self.tree, "r", ".git"))], "Git repository metadata"),
                 ([self.tool.native(os.path.join(self.tree, "ok")), self.tool.native(os.path.join(self.tree, "b"))],
                  "bare Git repository")]
        if not self.tool.windows:
            cases.append((["/usr"], "the system's own directory"))
        for args, words in cases:
            with self.subTest(args=args):
                r = self.tool.run(args)
                self.assertEqual(r.code, 1)
                first = self.lines_of(r)[0]
                self.assertIn(words, first)
                self.assertTrue(first.startswith("Refusing to clean"), first)
        # Nothing was removed, also in the directory named before the refused one.
        self.assertIn("ok/empty/", state(self.tree))
        r = self.tool.run(["--no-protect", "-d", self.tool.native(os.path.join(self.tree, "r", ".git"))])
        self.assertEqual(r.code, 0, r.text)
        self.assertNotIn("r/.git/", state(self.tree))
