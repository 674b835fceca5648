#!/usr/bin/python3
"""Builds a corpus of real C and C++ libraries, Debian source packages, by convention with kuzo and tests them, as
a new user would: `kuzo <dir> -t linux-cxx17 --test all`, with the least configuration a README reader would write
(bench/library_corpus/<package>.conf). Prints one table row per library: status, programs, tests found and passed,
configuration lines, and for a library that does not build and pass, the one line kuzo gave.

Each library is first built with no configuration at all; only when that fails and it has configuration lines is
it built again, in a fresh copy, with them. So a library whose configuration a change of the conventions made
needless shows 0 configuration lines.

A configuration file holds comment lines (#) and lines `<file>: <text>  # <why>`: the text is appended as a line
to that file of the library's tree (`.kuzoignore`, `tests/.kuzoignore`, `.kuzo/opts`, ...), except for the file
name `kuzo`, whose text is words added to kuzo's command line (`-x dir/`, `-s dir`). Every line needs its why.

The sources are fetched with `apt-get source` (a deb-src line for Debian's archive is added when missing, as root)
into a folder outside the repository, kept there for the next run, as upstream made them (without Debian's patches
and its debian/ folder); each build works on a fresh copy in a scratch
folder with its own HOME, KUZO_HOME_DIR and TMPDIR, the distribution found beside the kuzo executable, standard
input from /dev/null and a time limit per library.

With --least, each configuration line of a library that builds is then left out in turn, for good when the build
does as well without it (same status, as many tests passed), so that the count is of the lines kuzo still needs.

Usage: library_corpus.py [--kuzo PATH] [--cache DIR] [--only PKG,...] [--least] [--time-limit S] [-j N] [--keep DIR]
The table goes to standard output, progress to standard error; two runs of one kuzo give the same table."""
import argparse
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parents[1]
CONFIG_DIR = Path(__file__).resolve().with_suffix("")
sys.path.insert(0, str(SOURCE_DIR / "tests" / "standins"))
import isolation  # noqa: E402

TARGET = "linux-cxx17"

# Debian 12 source packages and the versions the table in docs/library-corpus.md was made with. Each has its
# bench/library_corpus/<package>.conf, whose head tells the shape that earned it its place.
CORPUS = [
    ("bzip2", "1.0.8-5"), ("cjson", "1.7.15-1+deb12u4"), ("cmark", "0.30.2-6"), ("double-conversion", "3.2.1-1"),
    ("http-parser", "2.9.4-5"), ("libb2", "0.98.1-1.1"), ("libconfig", "1.5-0.4"), ("libcsv", "3.0.3+dfsg-6"),
    ("libjsoncpp", "1.9.5-4"), ("libogg", "1.3.5-3"), ("libyaml", "0.2.5-1"), ("lmdb", "0.9.24-1"),
    ("lua5.4", "5.4.4-3+deb12u1"), ("lz4", "1.9.4-1"), ("mujs", "1.3.2-1"), ("pugixml", "1.13-0.2"),
    ("tinyxml2", "9.0.0+dfsg-3.1"), ("utf8proc", "2.8.0-1"), ("xxhash", "0.8.1-1"), ("yajl", "2.1.0-3+deb12u2"),
    ("zlib", "1:1.2.13.dfsg-1"), ("zopfli", "1.0.3-1"),
]

DEB_SRC_FILE = Path("/etc/apt/sources.list.d/kuzo-library-corpus-src.sources")
DEB_SRC = """Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
"""
NEEDS_DEB_SRC = ("the corpus needs Debian's source packages: add a deb-src entry for bookworm main (as "
                 f"{DEB_SRC_FILE} would hold) and run apt-get update, as root")


def say(text):
    print(text, file=sys.stderr, flush=True)


def fail(text):
    say(f"library_corpus: {text}")
    sys.exit(1)


# --- configuration -------------------------------------------------------------------------------------------------

def read_config(package):
    """[(file, text)] of bench/library_corpus/<package>.conf; a line without its why is refused."""
    path = CONFIG_DIR / f"{package}.conf"
    if not path.exists():
        fail(f"{path} is missing: every library of the corpus has one, if only to say it needs nothing")
    lines = []
    for number, line in enumerate(path.read_text().splitlines(), 1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        where = f"{path.name}:{number}"
        entry, _, why = line.rpartition("  # ")
        target, colon, text = entry.partition(": ")
        if not entry or not why.strip() or not colon:
            fail(f"{where}: a line is '<file>: <text>  # <why it is needed>'")
        target = target.strip()
        if target != "kuzo" and (target.startswith("/") or ".." in Path(target).parts):
            fail(f"{where}: {target} is not a file inside the library")
        lines.append((target, text.rstrip()))
    return lines


def apply_config(tree, lines):
    """Appends each line to its file of the tree; returns the extra kuzo words."""
    words = []
    for target, text in lines:
        if target == "kuzo":
            words += shlex.split(text)
            continue
        path = tree / target
        path.parent.mkdir(parents=True, exist_ok=True)
        before = path.read_text() if path.exists() else ""
        if before and not before.endswith("\n"):
            before += "\n"
        path.write_text(before + text + "\n")
    return words


# --- fetching ------------------------------------------------------------------------------------------------------

def has_sources(package):
    shown = subprocess.run(["apt-cache", "showsrc", package], capture_output=True, text=True,
                           stdin=subprocess.DEVNULL)
    return shown.returncode == 0 and "Package:" in shown.stdout


def ensure_deb_src(package):
    if has_sources(package):
        return
    if os.geteuid() != 0 or not Path("/etc/apt/sources.list.d").is_dir():
        fail(NEEDS_DEB_SRC)
    say(f"adding {DEB_SRC_FILE} and running apt-get update")
    DEB_SRC_FILE.write_text(DEB_SRC)
    updated = subprocess.run(["apt-get", "update", "-q"], capture_output=True, text=True, stdin=subprocess.DEVNULL)
    if updated.returncode != 0 or not has_sources(package):
        fail(NEEDS_DEB_SRC + f" (apt-get update: {updated.stderr.strip().splitlines()[-1:]})")


def fetch(cache, package, version):
    """The package's upstream tree in the cache, fetched once: (tree, version fetched). Debian's patches are left
    unapplied and its debian/ folder out: what a user cloning the library at that version has."""
    for marker in sorted(cache.glob(f"{package}_*/upstream")):
        got = marker.parent.name.split("_", 1)[1]
        if got == version:
            return marker.parent / "tree", got
    ensure_deb_src(package)
    if not shutil.which("dpkg-source"):
        fail("apt-get source unpacks the sources with dpkg-source: apt-get install dpkg-dev")
    for wanted in (f"{package}={version}", package):
        scratch = Path(tempfile.mkdtemp(prefix=f".{package}-", dir=cache))
        try:
            got = subprocess.run(["apt-get", "source", "-q", "--download-only", "--only-source", wanted], cwd=scratch,
                                 capture_output=True, text=True, stdin=subprocess.DEVNULL)
            dscs = list(scratch.glob("*.dsc"))
            if got.returncode == 0 and len(dscs) == 1:
                fetched = re.search(r"^Version: (\S+)", dscs[0].read_text(errors="replace"), re.M).group(1)
                got = subprocess.run(["dpkg-source", "-x", "--skip-patches", dscs[0].name, "tree"], cwd=scratch,
                                     capture_output=True, text=True, stdin=subprocess.DEVNULL)
            if got.returncode == 0 and (scratch / "tree").is_dir():
                shutil.rmtree(scratch / "tree" / "debian")
                place = cache / f"{package}_{fetched}"
                shutil.rmtree(place, ignore_errors=True)
                place.mkdir()
                (scratch / "tree").rename(place / "tree")
                (place / "upstream").write_text(wanted + "\n")
                if fetched != version:
                    say(f"{package}: {version} is no longer in the archive, fetched {fetched}")
                return place / "tree", fetched
            last = (got.stderr.strip().splitlines() or ["no output"])[-1]
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
    return None, last


# --- building ------------------------------------------------------------------------------------------------------

def distribution_of(kuzo):
    """The distribution kuzo finds beside its executable: an installed prefix's, else its build tree's."""
    for candidate in (kuzo.parent.parent / "share" / "kuzo" / "distribution" / "distro.json",
                      kuzo.parent / "distribution" / "distro.json"):
        if candidate.exists():
            return candidate
    fail(f"no distribution beside {kuzo} (share/kuzo/distribution/distro.json or distribution/distro.json)")


def clean_text(text):
    """kuzo's output without spinner redraws and colours."""
    text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", text)
    lines = []
    for line in text.split("\n"):
        line = line.split("\r")[-1] if "\r" in line.rstrip("\r") else line.rstrip("\r")
        lines.append(line.rstrip())
    return lines


ERROR_PATTERNS = [r"fatal error: .*", r"error: .*", r"undefined reference to .*", r"multiple definition of .*",
                  r"CMake Error.*", r"No such file or directory.*"]


def build_errors(lines):
    """The compiler, linker and CMake errors of a build log, each as one line."""
    errors = []
    for line in lines:
        if "ld returned" in line:
            continue
        for rank, pattern in enumerate(ERROR_PATTERNS):
            found = re.search(pattern, line)
            if found:
                errors.append((rank, found.group(0).split("; ")[0]))
                break
    return errors


def all_build_errors(tree, env, limit, jobs):
    """Ninja stops at the first failure, which the order of parallel jobs picks: the build is carried on past every
    failure so that the reason chosen from all of them is the same from run to run."""
    binary = tree / "build" / TARGET / "bin"
    cache = binary / "CMakeCache.txt"
    if not cache.exists():
        return []
    ninja = re.search(r"^CMAKE_MAKE_PROGRAM:FILEPATH=(.*)$", cache.read_text(errors="replace"), re.M)
    if not ninja:
        return []
    try:
        carried = subprocess.run([ninja.group(1), "-C", str(binary), "-k", "0", "-j", str(jobs)], env=env,
                                 stdin=subprocess.DEVNULL, capture_output=True, text=True, errors="replace",
                                 timeout=limit)
    except subprocess.TimeoutExpired:
        return []
    return build_errors(clean_text(carried.stdout + carried.stderr))


def kuzo_reason(lines, tree, more_errors):
    """kuzo's one line about the failure, with the path of the library's copy taken out; for a failed build, the
    first of its errors (by kind, then text)."""
    marked = [line for line in lines if "[err]" in line]
    reason = marked[-1] if marked else next((line for line in reversed(lines) if line.strip()), "no output")
    reason = re.sub(r"^.*?\[err\]\s*", "", reason)
    if re.match(r"build failed", reason):
        errors = [(rank, normalise(text, tree)) for rank, text in build_errors(lines) + more_errors]
        if errors:
            reason = f"build failed: {min(errors)[1]}"
    return normalise(reason, tree)


def normalise(text, tree):
    text = text.replace(str(tree) + "/", "").replace(str(tree), ".")
    text = re.sub(r"/tmp/[^\s'\"`:]*/", "", text)
    text = re.sub(r"(\.c(pp|c)?):\d+(:\d+)?", r"\1", text)
    return text[:200]


def recipe_programs(tree):
    recipe = tree / "build" / TARGET / "recipe"
    count = 0
    for cmakelists in recipe.rglob("CMakeLists.txt"):
        count += len(re.findall(r"^\s*add_executable\(", cmakelists.read_text(errors="replace"), re.M))
    return count


def built_everything(tree, programs):
    """Every program of the recipe is built, and the library when there is no program."""
    binary = tree / "build" / TARGET / "bin"
    outputs = [path for path in binary.rglob("*") if path.is_file() and "CMakeFiles" not in path.parts]
    built = sum(1 for path in outputs if os.access(path, os.X_OK) and path.suffix not in (".so", ".a", ".sh"))
    return built == programs and (programs > 0 or any(path.suffix == ".a" for path in outputs))


def ctest_results(tree):
    """(tests found, tests passed, names of failed tests, names of tests never ended) from the build folder."""
    temporary = tree / "build" / TARGET / "bin" / "Testing" / "Temporary"
    # Read before listing the tests: `ctest -N` writes the log anew.
    log, checkpoint = temporary / "LastTest.log", temporary / "CTestCheckpoint.txt"
    text = log.read_text(errors="replace") if log.exists() else ""
    ended = set(checkpoint.read_text().split()) if checkpoint.exists() else None
    listed = {}
    if (temporary.parent.parent / "CTestTestfile.cmake").exists():
        shown = subprocess.run(["ctest", "--test-dir", str(temporary.parent.parent), "-N"], capture_output=True,
                               text=True, stdin=subprocess.DEVNULL)
        listed = dict(re.findall(r"Test\s+#(\d+): (.+)$", shown.stdout, re.M))
    passed, failed = 0, []
    for block in re.split(r"^(?=\d+/\d+ Testing?: )", text, flags=re.M)[1:]:
        name = re.match(r"\d+/\d+ Testing?: (.*)", block).group(1).strip()
        if re.search(r"^Test Passed\.", block, re.M):
            passed += 1
        else:
            failed.append(name)
    unfinished = sorted(name.strip() for number, name in listed.items() if ended is not None and number not in ended)
    return len(listed), passed, sorted(set(failed)), unfinished


def build(kuzo, env, pristine, work, package, lines, limit, jobs):
    """One build of a fresh copy: a dict of the row's figures."""
    tree = work / package
    shutil.rmtree(tree, ignore_errors=True)
    shutil.copytree(pristine, tree, symlinks=True)
    words = apply_config(tree, lines)
    argv = [str(kuzo), str(tree), "-t", TARGET, "--test", "all", "--dont-upgrade", "--distro-install", "all",
            "-j", str(jobs), *words]
    log = work / f"{package}{'.configured' if lines else ''}.log"
    started = time.monotonic()
    with open(log, "wb") as out:
        process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT, env=env,
                                   cwd=work, start_new_session=True)
        try:
            status = process.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            status = None
    seconds = time.monotonic() - started
    output = clean_text(log.read_text(errors="replace"))
    found, passed, failed, unfinished = ctest_results(tree)
    row = {"programs": recipe_programs(tree), "found": found, "passed": passed, "config": len(lines),
           "seconds": seconds, "log": log}
    if status is None:
        row["status"], row["reason"] = "fails", f"no end within the time limit of {limit} s"
        if unfinished:
            row["status"] = "tests fail"
            row["reason"] += f"; tests still running: {', '.join(unfinished)}"
    elif status == 0:
        row["status"], row["reason"] = "passes", ""
    elif failed:
        shown = ", ".join(failed[:4]) + (f" and {len(failed) - 4} more" if len(failed) > 4 else "")
        row["status"], row["reason"] = "tests fail", normalise(f"failed: {shown}", tree)
    else:
        more = all_build_errors(tree, env, limit, jobs) if any("build failed" in line for line in output) else []
        row["status"], row["reason"] = "fails", kuzo_reason(output, tree, more)
        if row["reason"].startswith("No test") and built_everything(tree, row["programs"]):
            row["status"] = "builds, no test"
    return row


RANKS = {"passes": 3, "tests fail": 2, "builds, no test": 1, "fails": 0}


def least(row, build_with, lines, package):
    """Leaves out, one at a time, each line whose absence builds no worse: the lines that this kuzo still needs. A
    build that fails is left as it is: the lines it needs past its failure cannot be told."""
    kept = list(lines)
    for line in lines:
        trial = [other for other in kept if other is not line]
        tried = build_with(trial)
        if (RANKS[tried["status"]], tried["passed"]) >= (RANKS[row["status"]], row["passed"]):
            say(f"{package}: not needed: {line[0]}: {line[1]}")
            kept, row = trial, tried
    return row


# --- the table -----------------------------------------------------------------------------------------------------

STATUSES = ("passes", "tests fail", "builds, no test", "fails")


def table(rows):
    head = ["library", "version", "status", "programs", "tests found", "tests passed", "configuration lines",
            "reason"]
    out = ["| " + " | ".join(head) + " |", "|" + "|".join(" --- " for _ in head) + "|"]
    for package, version, row in rows:
        reason = row["reason"].replace("|", "\\|")
        out.append(f"| {package} | {version} | {row['status']} | {row['programs']} | {row['found']} | "
                   f"{row['passed']} | {row['config']} | {reason} |")
    bare = sum(1 for _, _, r in rows if r["status"] == "passes" and r["config"] == 0)
    configured = sum(1 for _, _, r in rows if r["status"] == "passes" and r["config"] > 0)
    others = ", ".join(f"{sum(1 for _, _, r in rows if r['status'] == status)} {status}" for status in STATUSES[1:])
    out += ["", f"{len(rows)} libraries: {bare} build and pass their tests with no configuration, {configured} with "
                f"configuration, {len(rows) - bare - configured} not at all ({others})."]
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--kuzo", type=Path, default=SOURCE_DIR / "build" / "kuzo", help="the kuzo executable")
    default_cache = Path(os.environ.get("XDG_CACHE_HOME") or Path.home() / ".cache") / "kuzo-library-corpus"
    parser.add_argument("--cache", type=Path, default=default_cache, help="where the sources are kept")
    parser.add_argument("--only", default="", help="comma-separated packages")
    parser.add_argument("--time-limit", type=int, default=180, help="seconds per build of one library")
    parser.add_argument("-j", type=int, default=4, help="compilers at once (kuzo's -j)")
    parser.add_argument("--least", action="store_true",
                        help="leave out each configuration line that the build does as well without")
    parser.add_argument("--keep", type=Path, help="build the copies here and keep them with their logs")
    args = parser.parse_args()

    kuzo = args.kuzo.resolve()
    if not os.access(kuzo, os.X_OK):
        fail(f"{kuzo} is not an executable")
    cache = args.cache.resolve()
    if cache == SOURCE_DIR or SOURCE_DIR in cache.parents:
        fail(f"{cache} is inside the repository; choose a folder outside it")
    cache.mkdir(parents=True, exist_ok=True)
    only = {name for name in args.only.split(",") if name}
    unknown = only - {package for package, _ in CORPUS}
    if unknown:
        fail(f"not in the corpus: {', '.join(sorted(unknown))}")

    root = Path(tempfile.mkdtemp(prefix="kuzo-corpus-"))
    env = isolation.isolated_environ(root)
    env["KUZO_DISTRO_JSON"] = str(distribution_of(kuzo))
    work = args.keep.resolve() if args.keep else root / "work"
    work.mkdir(parents=True, exist_ok=True)
    rows = []
    try:
        for package, version in CORPUS:
            if only and package not in only:
                continue
            lines = read_config(package)
            pristine, fetched = fetch(cache, package, version)
            if pristine is None:
                rows.append((package, version, {"status": "fails", "programs": 0, "found": 0, "passed": 0,
                                                "config": len(lines), "reason": f"not fetched: {fetched}"}))
                continue
            row = build(kuzo, env, pristine, work, package, [], args.time_limit, args.j)
            if row["status"] != "passes" and lines:
                row = build(kuzo, env, pristine, work, package, lines, args.time_limit, args.j)
                if args.least and row["status"] != "fails":
                    # A trial slower than twice the build it is compared with does no better: a test left to run
                    # for minutes without a line that keeps it out ends sooner.
                    trial_limit = min(args.time_limit, int(2 * row["seconds"]) + 30)
                    row = least(row, lambda kept: build(kuzo, env, pristine, work, package, kept, trial_limit,
                                                        args.j), lines, package)
            kept = f" ({row['log']})" if args.keep else ""
            say(f"{package}: {row['status']} in {row['seconds']:.0f} s{kept} {row['reason']}")
            rows.append((package, fetched, row))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print(table(rows))


if __name__ == "__main__":
    main()
