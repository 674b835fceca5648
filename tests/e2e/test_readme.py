"""The README's first screen: the set-up command run verbatim on a fresh tool home with the distribution built beside
kuzo, every other command and path it names run or looked for, and no name there that only contributors need."""
import json
import re
import shlex
import shutil
import subprocess

import pytest

from conftest import BUILD_DIR, KUZO, SOURCE_DIR, copy_hello
from live_session import LiveSession


def clean(text):
    """Console text without the spinner's line rewrites."""
    return re.sub(r"\r|\x1b\[K", "", text)


@pytest.fixture
def github(standin):
    return standin("github.py", "--fixture", SOURCE_DIR / "tests" / "fixtures" / "github")


def readme_command(marker):
    lines = (SOURCE_DIR / "README.md").read_text().splitlines()
    return lines[lines.index(marker) + 1].strip().strip("`")


def test_readme_build_command_builds_and_tests_hello_offline(isolated):
    command = readme_command("<!-- build-command -->")
    if BUILD_DIR.resolve() != (SOURCE_DIR / "build").resolve():
        pytest.skip("the command builds in ./build, which is not this build tree")
    hello = SOURCE_DIR / "examples" / "hello"
    shutil.rmtree(hello / "build", ignore_errors=True)
    # The distribution found beside ./build/kuzo, in this build tree, is the point of the command.
    env = isolated.merged_env({"KUZO_DISTRO_JSON": None})
    result = subprocess.run(["bash", "-c", command], cwd=SOURCE_DIR, env=env, stdin=subprocess.DEVNULL,
                            capture_output=True, text=True, timeout=900)
    try:
        assert result.returncode == 0, result.stdout[-4000:] + result.stderr[-4000:]
        assert "[ok] configured." in result.stdout and "[ok] built." in result.stdout
        log = (hello / "build" / "linux-cxx17" / "bin" / "Testing" / "Temporary" / "LastTest.log").read_text()
        assert "hello_test" in log and "Test Passed." in log
        assert (isolated.toolhome / ".distro.mode").read_text() == "all"
    finally:
        shutil.rmtree(hello / "build", ignore_errors=True)
        (hello / "seafile-ignore.txt").unlink(missing_ok=True)


# What a reader sees before scrolling: it names no file of the caches or locks and no library kuzo uses, which
# docs/internals.md describes for contributors.
FIRST_SCREEN = 60
INTERNAL_FILES = [".scan-cache", ".ignore-answers", ".recipe-memo", ".kuzostore", ".kuzo-configured", ".kuzo.done",
                  ".kuzo.lock", "fetch.db", "CMakeCache.txt", ".modules"]
LIBRARIES = ["libgit2", "libcurl", "libcpprest", "libssl", "libcrypto", "libsqlite", "libgumbo", "zlib", "Crypto++",
             "Boost", "OpenSSL"]


def first_screen():
    return "\n".join((SOURCE_DIR / "README.md").read_text().splitlines()[:FIRST_SCREEN])


def code_spans(text):
    """The README's `...` spans, blanks and line breaks inside one folded to single blanks."""
    return [" ".join(span.split()) for span in re.findall(r"`([^`]+)`", text)]


@pytest.mark.parametrize("name", INTERNAL_FILES)
def test_the_first_screen_leaves_cache_and_lock_files_to_the_contributors_notes(name):
    assert name not in first_screen()
    assert name in (SOURCE_DIR / "docs" / "internals.md").read_text()


@pytest.mark.parametrize("pattern", [re.escape(name) for name in LIBRARIES] + [
    r"\blib(?!rar)\w",  # any lib... word: library and libraries are no library names
    r"\.lock\b|\block files?\b",
])
def test_the_first_screen_names_no_library_and_no_lock_file(pattern):
    assert not re.findall(pattern, first_screen(), re.IGNORECASE)


class KuzoHelp:
    """kuzo's options, those taking a value, and targets, as `kuzo --help` lists them."""

    def __init__(self, text):
        self.options, self.valued, self.targets = set(), set(), set()
        for line in text.splitlines():
            listed = re.match(r"\s*(-[?\w-]*(?:, -[?\w-]*)*)( <.*)?$", line)
            if listed:
                names = [name.rstrip(",") for name in listed.group(1).split(", ")]
                self.options.update(names)
                if listed.group(2):
                    self.valued.update(names)
            target = re.match(r"\s*\* -t (\S+)$", line)
            if target:
                self.targets.add(target.group(1))

    def unknown_words(self, words):
        """The option words and -t values among `words` that kuzo does not know."""
        unknown, expecting = [], None
        for word in words:
            if expecting:
                if expecting in ("-t", "--target") and word not in self.targets:
                    unknown.append(word)
                expecting = None
            elif word.startswith("-"):
                name = word.split("=", 1)[0]
                if name not in self.options:
                    unknown.append(word)
                elif name in self.valued and "=" not in word:
                    expecting = name
        return unknown

    def command_of(self, words):
        """The first word after the options: a command or the project's directory."""
        expecting = False
        for word in words:
            if expecting:
                expecting = False
            elif word.startswith("-"):
                expecting = word in self.valued
            else:
                return word
        return None


class FirstScreen:
    """Runs the commands of the README's first screen in a world of their own, then looks for the paths it names."""

    def __init__(self, isolated, github, help_text):
        self.help = KuzoHelp(help_text)
        self.world = isolated.root / "world"
        self.projects = [copy_hello(self.world / "examples" / "hello"), self.world / "app"]
        shutil.copytree(SOURCE_DIR / "tests" / "fixtures" / "github_app", self.projects[1])
        self.env = isolated.merged_env({
            "KUZO_DISTRO_JSON": BUILD_DIR / "distribution" / "distro.json", "KUZO_DISTRO_MODE": "all",
            "KUZO_GITHUB_API_ROOT": github.url, "KUZO_GITHUB_ROOT": github.url})
        self.endpoint = isolated.env["KUZO_ENDPOINT"]
        self.prefix = isolated.root / "prefix"
        self.places = {}  # a word of the README standing for a place the test chose
        self.targets = set()

    def kuzo(self, words, timeout=600):
        return subprocess.run([str(KUZO), "--dont-upgrade", *words], cwd=self.world, env=self.env,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=timeout)

    def local_words(self, words):
        """The words with the project's directory made absolute in the world; the project and the target."""
        directory = self.help.command_of(words)
        project = (self.world / directory).resolve()
        target = next((after for before, after in zip(words, words[1:]) if before in ("-t", "--target")),
                      "wasm-cxx17")
        self.targets.add(target)
        return [str(project) if word == directory else word for word in words], project, target

    def builds(self, span):
        words, project, target = self.local_words(shlex.split(span)[1:])
        log = project / "build" / target / "bin" / "Testing" / "Temporary" / "LastTest.log"
        log.unlink(missing_ok=True)
        result = self.kuzo(words)
        output = clean(result.stdout + result.stderr)
        if result.returncode != 0 or "[ok] built." not in output:
            return f"ended with {result.returncode}:\n{output[-3000:]}"
        if "--test" in words and not (log.exists() and "Test Passed." in log.read_text()):
            return "ran no test"
        return None

    def lives(self, span):
        words, project, target = self.local_words(shlex.split(span)[1:])
        session = LiveSession([str(KUZO), "--dont-upgrade", *words], self.env)
        try:
            session.wait_banners(1, 600)
            session.settle(1.5, 120)
            source = next(p for p in sorted(project.rglob("*.cpp")) if "build" not in p.relative_to(project).parts)
            subprocess.run(["touch", str(source)], check=True)
            session.wait_banners(2, 120)
            status = session.interrupt(30)
            return None if status == 0 else f"ended with {status} on Ctrl-C"
        except AssertionError as error:
            return str(error)
        finally:
            session.kill()

    def reaches_the_service(self, span):
        result = self.kuzo(shlex.split(span)[1:], timeout=120)
        if result.returncode == 1 and f"Cannot reach the service at {self.endpoint}" in result.stdout + result.stderr:
            return None
        return f"ended with {result.returncode} before asking the service:\n{clean(result.stdout + result.stderr)}"

    def runs_kuzo(self, span):
        words = shlex.split(span)
        unknown = self.help.unknown_words(words[1:])
        if words[0] != "kuzo" or unknown:
            return f"kuzo knows no {unknown}"
        command = self.help.command_of(words[1:])
        if command is None:
            result = self.kuzo(words[1:], timeout=120)
            return None if result.returncode == 0 and result.stdout.strip() else f"ended with {result.returncode}"
        if command in ("connect", "build", ".run"):
            return self.reaches_the_service(span)
        monitored = any(word in ("-m", "--monitor") for word in words)
        return self.lives(span) if monitored else self.builds(span)

    def installs(self, span):
        words = shlex.split(span)
        at = words.index("--prefix") + 1
        self.places[words[at]] = str(self.prefix)
        words[at] = str(self.prefix)
        words[words.index("--install") + 1] = str(BUILD_DIR)
        result = subprocess.run(words, capture_output=True, text=True, timeout=300)
        return None if result.returncode == 0 else result.stdout + result.stderr

    def fetches(self, span):
        deps = json.loads(span)
        (self.projects[1] / ".kuzo" / "deps").write_text(span)
        result = self.kuzo(["-t", "linux-cxx17", str(self.projects[1])])
        output = clean(result.stdout)
        lines = output.splitlines()
        missing = [name for name, settings in deps.items()
                   if not any(line.startswith(f"{name}@: {settings.get('@', '')} [") for line in lines)]
        if result.returncode != 0 or missing:
            return f"ended with {result.returncode}, {missing} not fetched:\n{output[-3000:]}"
        return None

    def knows_options(self, span):
        unknown = self.help.unknown_words(span.split())
        return f"kuzo knows no {unknown}" if unknown else None

    def is_target(self, span):
        return None if span in self.help.targets else f"kuzo --help lists no target {span}"

    def exists(self, span):
        for word, place in self.places.items():
            if span.startswith(word):
                span = place + span[len(word):]
        candidates = [span.replace("<target>", target) for target in self.targets or {"<target>"}]
        roots = [self.world, *self.projects] + ([] if "build" in span.split("/") else [SOURCE_DIR])
        if any((root / path).exists() for root in roots for path in candidates):
            return None
        return "is nowhere"


def test_every_command_and_path_of_the_first_screen_does_what_it_says(isolated, github):
    if not KUZO.exists():
        pytest.skip(f"{KUZO} is not built yet")
    help_text = subprocess.run([str(KUZO), "--dont-upgrade", "--help"], env=isolated.env, capture_output=True,
                               text=True, timeout=60).stdout
    screen = FirstScreen(isolated, github, help_text)
    covered_above = readme_command("<!-- build-command -->")
    # What each kind of span must do; commands run in the README's order, paths are looked for once all have run.
    kinds = [
        (lambda s: s == covered_above, lambda s: None),  # run verbatim by the test above
        (lambda s: s.startswith("kuzo "), screen.runs_kuzo),
        (lambda s: s.startswith("cmake --install "), screen.installs),
        (lambda s: s.startswith("{"), screen.fetches),
        (lambda s: s.startswith("-"), screen.knows_options),
        (lambda s: re.fullmatch(r"\w+(-\w+)+", s), screen.is_target),
        (lambda s: " " not in s, screen.exists),
    ]
    failures, looks = [], []
    for span in code_spans(first_screen()):
        check = next((check for matches, check in kinds if matches(span)), None)
        if check is None:
            failures.append(f"`{span}`: no check covers it")
        elif check == screen.exists:
            looks.append(span)
        elif trouble := check(span):
            failures.append(f"`{span}`: {trouble}")
    failures += [f"`{span}`: {trouble}" for span in looks if (trouble := screen.exists(span))]
    assert not failures, "\n".join(failures)
