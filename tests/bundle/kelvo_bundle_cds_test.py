"""kelvo-bundle --cds end to end: the training run leaves an application class-data
archive in the bundle, config.json names it, and the bundle starts from it, also
after it has been moved, copied or installed from its packages; a copy the JVM refuses
it for still maps the runtime's archive, and --check says why. The training run's time
limit, input and accepted status. Refusals are checked with their whole message.

Environment: as kelvo_bundle_test.py.
"""
import json
import os
import shutil
import subprocess
import unittest
import zipfile

from kelvo_bundle_package_test import PACKAGE_OPTIONS, run_through_usr_bin, unpack_rpm
from kelvo_bundle_test import BUNDLE, Fixture, run

# What the class loading log shows for a class of the application archive.
FROM_ARCHIVE = "source: shared objects file (top)\n"


def copy_tree(source, destination):
    """Copies a bundle as cp -a does: links as links, the files' times kept."""
    shutil.copytree(source, destination, symlinks=True)


def share_and_log(bundle, *extra):
    """Adds to the bundle's vmArgs -Xshare:on, which fails the start when an archive
    cannot be used, the class loading log, which shows where each class came from, and
    extra."""
    path = os.path.join(bundle, "config.json")
    with open(path, encoding="utf-8") as f:
        config = json.load(f)
    config["vmArgs"] += ["-Xshare:on", "-Xlog:class+load=info", *extra]
    with open(path, "w", encoding="utf-8") as f:
        json.dump(config, f)


class BundleCdsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fixture = Fixture()

    @classmethod
    def tearDownClass(cls):
        cls.fixture.remove()

    def run_shared(self, bundle, cwd, *arguments):
        """Runs the bundle from cwd with -Xshare:on and the class loading log."""
        share_and_log(bundle)
        return run([os.path.join(bundle, "greeter"), *arguments], cwd=cwd)

    def test_archives_of_a_bundle_run_in_its_directory(self):
        bundle = os.path.join(self.fixture.dir, "cds")
        # The training arguments reach the application: the archive is made at its exit.
        command = self.fixture.bundle_command(bundle) + [
            "--cds", "--cds-run", "-v 'two words'", "--working-directory", "bundle"]
        result = run(command, timeout=240)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))

        # A static archive and a dynamic one on top of it, and no training leftovers.
        self.assertEqual(sorted(os.listdir(bundle)),
                         ["app-top.jsa", "app.jsa", "config.json", "greeter", "jre", "lib"])
        self.assertTrue(os.path.getsize(os.path.join(bundle, "app.jsa")) > 0)
        self.assertTrue(os.path.getsize(os.path.join(bundle, "app-top.jsa")) > 0)
        with open(os.path.join(bundle, "config.json"), encoding="utf-8") as f:
            config = json.load(f)
        self.assertEqual((config["vmArgs"], config["workingDirectory"]),
                         (["-Dgreeter.mode=bundled", "-Xss1m",
                           "-Xlog:cds=off,cds+dynamic=off",
                           "-XX:SharedArchiveFile=$APPDIR/app.jsa:$APPDIR/app-top.jsa"], "bundle"))

        result = run([os.path.join(bundle, "greeter"), "one"])
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, "greeter on amd64, mode bundled: [one]\n", ""))

        # The application's classes come from the archives, also after the bundle has been
        # moved: its class path is relative to its directory, where the program runs.
        moved = os.path.join(self.fixture.dir, "cds-moved")
        os.rename(bundle, moved)
        result = self.run_shared(moved, self.fixture.dir, "x")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("demo.greet.Greeter source: shared objects file\n", result.stdout)
        self.assertIn("demo.words.Words source: shared objects file\n", result.stdout)
        self.assertIn("\ngreeter on amd64, mode bundled: [x]\n", result.stdout)

    def test_refusals(self):
        f = self.fixture
        output = os.path.join(f.dir, "refused")
        cases = [
            ("training arguments without --cds", ["--cds-run", "x"], "--cds-run needs --cds"),
            ("unbalanced quote", ["--cds", "--cds-run", "'x"],
             "bad --cds-run arguments: No closing quotation"),
        ]
        for name, extra, message in cases:
            with self.subTest(name):
                result = run(f.bundle_command(output) + extra)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (1, "", f"kelvo-bundle: error: {message}\n"))
                self.assertFalse(os.path.lexists(output))

    def test_failing_training_run(self):
        f = self.fixture
        output = os.path.join(f.dir, "failed")
        # The application throws in the training run: its whole output is shown, then the
        # line that says what went wrong.
        result = run(f.bundle_command(output, **{"--vm-arg": ["-Dgreeter.mode=fail"]}) + ["--cds"],
                     timeout=240)
        thrown = 'Exception in thread "main" java.lang.IllegalStateException: greeter.mode is fail'
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (1, "", f"{thrown}\n\tat demo.greet.Greeter.main(Greeter.java:13)\n"
                          f"kelvo-bundle: error: the training run failed with status 1: {thrown}\n"))
        self.assertFalse(os.path.lexists(output))
        self.assertEqual([n for n in os.listdir(f.dir) if n.startswith(".kelvo-bundle-")], [])

    def test_training_run_limits_and_input(self):
        f = self.fixture
        output = os.path.join(f.dir, "trained")
        lines = os.path.join(f.dir, "three-lines")
        with open(lines, "w", encoding="utf-8") as g:
            g.write("a\nb\nc\n")
        read = {"--vm-arg": ["-Dgreeter.mode=read"]}
        ended = "the training run took longer than 2 s (--cds-time-limit), and was ended"
        no_display = ("the training run opens a window, and there is no display "
                      "(java.awt.HeadlessException): run kelvo-bundle where there is one "
                      "(DISPLAY set, under xvfb-run, say) or give --cds-run arguments that open "
                      "none")
        # The mode's exit status is the number of lines read from the training input,
        # /dev/null unless given: kelvo-bundle's own input is not passed on.
        cases = [
            ("input from /dev/null", read, [], 0, ""),
            ("status of a given input", read, ["--cds-input", lines], 1,
             "the training run failed with status 3: no output"),
            ("status accepted", read, ["--cds-input", lines, "--cds-status", "3"], 0, ""),
            ("a run that never ends", {"--vm-arg": ["-Dgreeter.mode=hang"]},
             ["--cds-time-limit", "2"], 1, ended),
            ("a window without a display", {"--vm-arg": ["-Dgreeter.mode=window"],
                                            "--add-modules": "java.desktop"}, [], 1, no_display),
        ]
        environment = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        for name, options, extra, status, message in cases:
            with self.subTest(name):
                with open(lines, "rb") as stdin:
                    result = run(f.bundle_command(output, **options) + ["--cds"] + extra,
                                 timeout=240, env=environment, stdin=stdin)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertEqual(result.stdout, "")
                if status == 0:
                    self.assertEqual(result.stderr, "")
                    self.assertTrue(os.path.isfile(os.path.join(output, "app.jsa")))
                    shutil.rmtree(output)
                else:
                    self.assertTrue(result.stderr.endswith(f"kelvo-bundle: error: {message}\n"),
                                    result.stderr)
                    self.assertFalse(os.path.lexists(output))
                self.assertEqual([n for n in os.listdir(f.dir) if n.startswith(".kelvo-bundle-")], [])
        # Nothing of the run that was ended is left running.
        left = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as g:
                    if f.dir.encode() in g.read():
                        left.append(pid)
            except OSError:
                pass
        self.assertEqual(left, [])

    def test_training_run_option_refusals(self):
        f = self.fixture
        output = os.path.join(f.dir, "refused-run")
        fifo = os.path.join(f.dir, "fifo")
        os.mkfifo(fifo)
        cases = [
            (["--cds-time-limit", "5"], "--cds-time-limit needs --cds"),
            (["--cds", "--cds-time-limit", "0"],
             "bad --cds-time-limit '0': give the seconds the training run may take, a number "
             "above 0"),
            (["--cds", "--cds-status", "256"], "bad --cds-status '256': give an exit status from "
             "0 to 255"),
            (["--cds", "--cds-input", fifo], f"the training run's input {fifo} is not a regular file"),
            (["--cds", "--cds-input", os.path.join(f.dir, "absent")],
             f"cannot read the training run's input {os.path.join(f.dir, 'absent')}: No such "
             "file or directory"),
        ]
        for extra, message in cases:
            with self.subTest(message):
                result = run(f.bundle_command(output) + extra)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (1, "", f"kelvo-bundle: error: {message}\n"))
                self.assertFalse(os.path.lexists(output))


class CallerCdsTest(unittest.TestCase):
    """One --cds bundle run in the caller's directory (the default), with its packages,
    and its copies: moved, copied with and without the files' times, a jar replaced."""

    @classmethod
    def setUpClass(cls):
        cls.fixture = Fixture()
        cls.out = os.path.join(cls.fixture.dir, "out")
        cls.bundle = os.path.join(cls.out, "greeter")
        # A fixed heap, so compressed object pointers: the runtime's other archive goes.
        command = cls.fixture.bundle_command(cls.bundle, **{
            "--vm-arg": ["-Dgreeter.mode=bundled", "-Xss1m", "-Xmx256m"]})
        for option, value in PACKAGE_OPTIONS.items():
            command += [option, value]
        # The profile's options go before the application's, archives and all.
        cls.result = run(command + ["--cds", "--profile", "cli", "--deb", "--rpm", "--license",
                                    "MIT"], timeout=300)
        cls.sizes = {name: os.path.getsize(os.path.join(cls.fixture.dir, name + ".jar"))
                     for name in ("greeter", "words")}

    @classmethod
    def tearDownClass(cls):
        cls.fixture.remove()

    def setUp(self):
        self.assertEqual((self.result.returncode, self.result.stdout, self.result.stderr), (0, "", ""))

    def copy(self, name, how):
        """A copy of the bundle made by how (a function of source and destination)."""
        path = os.path.join(self.fixture.dir, name)
        how(self.bundle, path)
        return path

    def assert_archive_used(self, result, greeting):
        self.assertEqual((result.returncode, result.stderr), (0, ""), result.stdout[-2000:])
        for name in ("demo.greet.Greeter", "demo.words.Words"):
            self.assertIn(f"] {name} {FROM_ARCHIVE}", result.stdout)
        self.assertIn("\n" + greeting, result.stdout)

    def test_config_and_files(self):
        with open(os.path.join(self.bundle, "config.json"), encoding="utf-8") as f:
            config = json.load(f)
        times = {name: int(os.stat(os.path.join(self.bundle, "lib", name + ".jar")).st_mtime)
                 for name in ("greeter", "words")}
        self.assertEqual(config, {
            "classPath": ["lib/greeter.jar", "lib/words.jar"],
            "mainClass": "demo.greet.Greeter",
            "vmArgs": ["-XX:TieredStopAtLevel=1", "-XX:-UsePerfData", "-Dgreeter.mode=bundled",
                       "-Xss1m", "-Xmx256m", "-Xlog:cds=off,cds+dynamic=off",
                       "-XX:SharedArchiveFile=$APPDIR/app.jsa"],
            "workingDirectory": "caller",
            "classPathDescriptor": True,
            "appVersion": "1.4.2-3",
            "archivedClassPath": [
                {"file": f"lib/{name}.jar", "size": self.sizes[name], "modified": times[name]}
                for name in ("greeter", "words")],
        })
        self.assertEqual(sorted(os.listdir(self.bundle)),
                         ["app.jsa", "config.json", "greeter", "jre", "lib"])
        # The JVM maps the runtime's archive for compressed object pointers only.
        self.assertEqual(sorted(n for n in os.listdir(os.path.join(self.bundle, "jre/lib/server"))
                                if n.endswith(".jsa")), ["classes.jsa"])

    def test_application_archive_used_wherever_the_bundle_lies(self):
        moved = self.copy("moved", copy_tree)  # the original stays for the other tests
        os.rename(moved, moved + "-again")
        moved += "-again"
        copied = self.copy("copied", lambda a, b: subprocess.run(["cp", "-a", a, b], check=True))
        deb_root = os.path.join(self.fixture.dir, "deb-root")
        self.assertEqual(run(["dpkg-deb", "-x", os.path.join(self.out, "greeter_1.4.2-3_amd64.deb"),
                              deb_root]).returncode, 0)
        rpm_root = os.path.join(self.fixture.dir, "rpm-root")
        unpack_rpm(os.path.join(self.out, "greeter-1.4.2-3.x86_64.rpm"), rpm_root)
        elsewhere = os.path.join(self.fixture.dir, "elsewhere")
        os.mkdir(elsewhere)
        path = dict(os.environ, PATH=moved + os.pathsep + os.environ["PATH"])
        greeting = "greeter on amd64, mode bundled: [x]\n"
        places = [
            ("moved, started through PATH", moved,
             lambda: run(["greeter", "x"], cwd=elsewhere, env=path)),
            ("copied with cp -a", copied,
             lambda: run([os.path.join(copied, "greeter"), "x"], cwd=elsewhere)),
            ("installed from the .deb", os.path.join(deb_root, "opt/greeter"),
             lambda: run_through_usr_bin(deb_root, "greeter", ["x"], self.fixture.dir)),
            ("installed from the .rpm", os.path.join(rpm_root, "opt/greeter"),
             lambda: run([os.path.join(rpm_root, "opt/greeter/greeter"), "x"], cwd=elsewhere)),
        ]
        for name, bundle, start in places:
            with self.subTest(name):
                share_and_log(bundle)
                self.assert_archive_used(start(), greeting)

    def test_refused_archive_keeps_the_runtimes_and_check_says_why(self):
        def replace_words(source, destination):
            copy_tree(source, destination)  # times kept, as cp -a keeps them
            jar = os.path.join(destination, "lib", "words.jar")
            with zipfile.ZipFile(jar, "a") as z:
                z.writestr("extra.txt", "a replaced jar\n")
        cases = [
            ("copied with cp -r", lambda a, b: subprocess.run(["cp", "-r", a, b], check=True),
             "lib/greeter.jar was modified at "),
            ("a jar replaced", replace_words, "lib/words.jar is not the jar they were made with: "),
        ]
        for name, how, difference in cases:
            with self.subTest(name):
                copy = self.copy(name.replace(" ", "-"), how)
                result = run([BUNDLE, "--check", copy, "--quiet"])
                self.assertEqual((result.returncode, result.stderr), (1, ""))
                self.assertTrue(result.stdout.startswith("the JVM refuses app.jsa: " + difference),
                                result.stdout)
                self.assertTrue(result.stdout.endswith("; it still maps the runtime's own archive\n"),
                                result.stdout)
                self.assertEqual(result.stdout.count("\n"), 1, result.stdout)
                # -Xshare:auto, the default: the application's classes come from its jars,
                # the runtime's from its archive.
                path = os.path.join(copy, "config.json")
                with open(path, encoding="utf-8") as f:
                    config = json.load(f)
                config["vmArgs"].append("-Xlog:class+load=info")
                with open(path, "w", encoding="utf-8") as f:
                    json.dump(config, f)
                result = run([os.path.join(copy, "greeter"), "x"], cwd=self.fixture.dir)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn("] java.lang.Object source: shared objects file\n", result.stdout)
                self.assertIn(f"] demo.greet.Greeter source: file:{copy}/lib/greeter.jar\n",
                              result.stdout)
                # The JVM's word of the refusal stays out of the program's output.
                self.assertNotIn("Unable to use shared archive", result.stdout)
        # The bundle as made passes its check.
        result = run([BUNDLE, "--check", self.bundle, "--quiet"])
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))

    def test_child_java_given_the_class_path(self):
        # A program that starts java with its own java.class.path: the child runs, in the
        # caller's directory, with the plain class path.
        copy = self.copy("parent", copy_tree)
        share_and_log(copy, "-Dgreeter.mode=child")
        result = run([os.path.join(copy, "greeter"), "x"], cwd=self.fixture.dir)
        self.assertEqual((result.returncode, result.stderr), (0, ""), result.stdout[-2000:])
        self.assertIn("\ngreeter on amd64, mode child of x: []\n", result.stdout)


if __name__ == "__main__":
    unittest.main()
