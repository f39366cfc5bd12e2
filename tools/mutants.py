#!/usr/bin/env python3
"""Measures the native tests by the faults they catch.

Each mutant changes one thing in one portable source file (a comparison, a logical operator, an
arithmetic or bitwise operator, a constant one greater, a negation dropped, a boolean flipped, a
statement removed, a returned value replaced by an empty one). The file is changed in a scratch
copy of the tree, the test programs that link it are built with the native preset, and its
tests run: first the suites named for the file in FILES below, then, if none failed, every
other native test of those programs. The fuzz runs (ctest label "fuzz") are never run.

A mutant is caught (a test failed, crashed or ran out of time), missed, equivalent (missed, and
listed with the reason in tests/mutants/equivalent.txt) or not built (the change does not
compile). The same files always give the same mutants in the same order.

  tools/mutants.sh [-j N] [--timeout S] [--summary FILE] [--list] [SOURCE...]

SOURCE is a path such as src/feed/feed.cpp (default: every file of FILES, in its order).
"""

import argparse
import dataclasses
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCRATCH = os.path.join(REPO, "build", "mutants")
EQUIVALENTS = os.path.join(REPO, "tests", "mutants", "equivalent.txt")

# Source file -> (the suites written for it, in stages from the quickest, and the test programs
# whose other tests may catch the rest). Every program listed links the file; the programs left
# out link it too but test nothing it could change (reference_tests checks crypto and the decoder
# against other libraries, release_tests the vendor's tool, which reads feeds and checks
# signatures with the updater's code).
FILES = {
    "src/program_digest/program_digest.cpp": ([["ProgramDigest"]], ["unit_tests"]),
    "src/feed/feed.cpp": ([["Feed"]], ["unit_tests", "release_tests"]),
    "src/crypto/base64.cpp": ([["Base64", "Verify"], ["Base64Reference"]], ["unit_tests", "release_tests"]),
    "src/update/verify.cpp": ([["Verify"]], ["unit_tests", "release_tests"]),
    "src/update/status.cpp": ([["Status"]], ["unit_tests"]),
    "src/update/update_run.cpp": ([["UpdateRun", "UpdateSteps"]], ["unit_tests"]),
    "src/update/download_folder.cpp": ([["DownloadFolder"]], ["unit_tests"]),
    "src/update/device_wait.cpp": ([["DeviceWait"]], ["unit_tests"]),
    "src/update/markers.cpp": ([["Markers"]], ["unit_tests"]),
    "src/base/command_line.cpp": ([["CommandLine", "CmdCommandLine", "Arguments"]], ["unit_tests"]),
    "src/inflate/inflate.cpp": ([["Inflate"], ["InflateReference"]], ["unit_tests"]),
    "src/inflate/decode_table.cpp": ([["DecodeTable", "Inflate"], ["InflateReference"]], ["unit_tests"]),
}


# ---------------------------------------------------------------------------------------------
# Mutants


@dataclasses.dataclass
class Mutant:
    index: int
    path: str  # relative to the repository
    line: int  # 1-based
    function: str
    operator: str
    original: str  # the whole line, as written
    mutated: str

    def key(self):
        return (self.path, self.function, self.original.strip(), self.mutated.strip())

    def describe(self):
        return f"{self.path}:{self.line} {self.function}: {self.original.strip()}  =>  {self.mutated.strip()}"


def mask_code(text):
    """The text with comments and the insides of string and character literals replaced by
    spaces and '_' (same length, same lines), so that operators are looked for in code only."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            out.append(" " * (end - i))
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:end]))
            i = end
        elif c in "\"'" and not (c == "'" and i > 0 and text[i - 1].isalnum()):
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(c + "_" * (j - i - 1) + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


SKIP_LINE = re.compile(r"^\s*(#|static_assert\b|namespace\b|using\b|template\b)|\.reserve\(")
RELATIONAL = {"<": "<=", "<=": "<", ">": ">=", ">=": ">", "==": "!=", "!=": "=="}
SPACED_BINARY = {
    "&&": "||", "||": "&&", "+": "-", "-": "+", "*": "/", "/": "*", "%": "*",
    "<<": ">>", ">>": "<<", "&": "|", "|": "&", "^": "|",
    "+=": "-=", "-=": "+=", "|=": "&=", "&=": "|=", "<<=": ">>=", ">>=": "<<=",
}
OPERATOR = re.compile(r"(?<=\s)(<<=|>>=|&&|\|\||<=|>=|==|!=|<<|>>|\+=|-=|\|=|&=|[<>+\-*/%&|^])(?=\s)")
LITERAL = re.compile(r"(?<![\w.'])(0[xX][0-9a-fA-F]+|\d+)([uUlLzZ]*)(?![\w.'])")
BOOLEAN = re.compile(r"\b(true|false)\b")
NEGATION = re.compile(r"!(?=[\w(*])")
RETURN = re.compile(r"^(\s*return )(.+);$")
GUARDED = re.compile(r"^(\s*(?:if|while) \(.*\)|\s*else) (\S.*;)$")


def balanced(text):
    return text.count("(") == text.count(")") and text.count("[") == text.count("]") and "{" not in text \
        and "}" not in text


def statement_head(code):
    """The part of a statement before its first operator or call, to tell a declaration
    ("std::uint32_t bits = 0;", with a blank inside) from an expression ("bits = 0;")."""
    return re.split(r"[=(\[;]|\.|->|\+\+|--|[+\-*/%&|^<>]=", code.strip(), maxsplit=1)[0].strip()


def function_names(masked_lines):
    """The function each line belongs to: definitions start at column 0 in this code base."""
    names, current = [], "-"
    for line in masked_lines:
        if line and not line[0].isspace() and not re.match(r"(#|}|namespace\b|//|template\b)", line):
            stripped = line.rstrip()
            head = stripped.split("(", 1)[0]
            if "(" in stripped and not stripped.endswith(";") and "=" not in head:
                m = re.search(r"([\w:~]+)\s*$", head)
                current = m.group(1) if m else "-"
            else:
                current = "-"
        names.append(current)
    return names


def line_mutants(code, original):
    """(operator, mutated line) for one line; code is the masked line, original the real one."""
    found = []

    def swap(start, end, new):
        return original[:start] + new + original[end:]

    for m in OPERATOR.finditer(code):
        op = m.group(1)
        # A string is joined with "+": its "-" would not compile, so it is not tried.
        if op in ("+", "-") and (code[:m.start()].rstrip().endswith('"') or code[m.end():].lstrip().startswith('"')):
            continue
        if op in RELATIONAL:
            found.append(("comparison", swap(m.start(), m.end(), RELATIONAL[op])))
        elif op in SPACED_BINARY:
            kind = "logical" if op in ("&&", "||") else "arithmetic"
            found.append((kind, swap(m.start(), m.end(), SPACED_BINARY[op])))
    for m in NEGATION.finditer(code):
        found.append(("negation", swap(m.start(), m.end(), "")))
    for m in BOOLEAN.finditer(code):
        found.append(("boolean", swap(m.start(), m.end(), "false" if m.group(1) == "true" else "true")))
    for m in LITERAL.finditer(code):
        text, suffix = m.group(1), m.group(2)
        value = int(text, 16) if text[:2] in ("0x", "0X") else int(text)
        new = value + 1
        if text[:2] in ("0x", "0X"):
            digits = f"{new:0{len(text) - 2}X}" if any(ch in "ABCDEF" for ch in text[2:]) else f"{new:0{len(text) - 2}x}"
            spelled = text[:2] + digits
        else:
            spelled = str(new)
        found.append(("constant", swap(m.start(), m.end(), spelled + suffix)))
    code = code.rstrip()
    stripped = code.strip()
    indent = original[:len(original) - len(original.lstrip())]
    r = RETURN.match(code)
    if r and balanced(code) and r.group(2).strip() not in ("{}", "std::nullopt", "nullptr", "true", "false"):
        found.append(("return", f"{indent}return {{}};"))
    g = GUARDED.match(code)
    if g and balanced(g.group(2)) and code.count("(") == code.count(")"):
        found.append(("statement", original[:len(g.group(1))] + " {}"))
    elif stripped.endswith(";") and balanced(code) and not stripped.startswith("return") \
            and not re.match(r"(case|default)\b", stripped) and " " not in statement_head(code):
        found.append(("statement", indent))
    return found


def make_mutants(path):
    with open(os.path.join(REPO, path), encoding="utf-8") as f:
        text = f.read()
    lines = text.split("\n")
    masked = mask_code(text).split("\n")
    functions = function_names(masked)
    mutants = []
    for number, (code, original) in enumerate(zip(masked, lines), start=1):
        if not code.strip() or SKIP_LINE.search(code):
            continue
        for operator, mutated in line_mutants(code, original):
            if mutated != original:
                mutants.append(Mutant(0, path, number, functions[number - 1], operator, original, mutated))
    return mutants


def read_equivalents():
    """Blocks of 'file:', 'function:', 'from:', 'to:' and 'why:' lines, separated by blank lines."""
    known = {}
    if not os.path.exists(EQUIVALENTS):
        return known
    block = {}
    with open(EQUIVALENTS, encoding="utf-8") as f:
        for raw in list(f) + [""]:
            line = raw.rstrip("\n")
            if line.startswith("#"):
                continue
            if not line.strip():
                if block:
                    missing = {"file", "function", "from", "to", "why"} - block.keys()
                    if missing:
                        sys.exit(f"{EQUIVALENTS}: a block lacks {', '.join(sorted(missing))}: {block}")
                    known[(block["file"], block["function"], block["from"], block["to"])] = block["why"]
                    block = {}
                continue
            name, _, value = line.partition(":")
            if name.strip() == "why" and "why" in block:
                block["why"] += " " + value.strip()
            else:
                block[name.strip()] = value.strip()
    return known


# ---------------------------------------------------------------------------------------------
# Scratch copies


class Stopped(Exception):
    pass


stop = threading.Event()
running = set()  # process groups to end when stopped
running_lock = threading.Lock()


def run(command, cwd, timeout, log=None):
    """(exit code or None when the time ran out, output). The process runs in its own group so
    that a time-out or a stop ends everything it started."""
    if stop.is_set():
        raise Stopped()
    process = subprocess.Popen(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               start_new_session=True, text=True, errors="replace")
    with running_lock:
        running.add(process)
    try:
        output, _ = process.communicate(timeout=timeout)
        code = process.returncode
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        output, _ = process.communicate()
        code = None
    finally:
        with running_lock:
            running.discard(process)
    if stop.is_set():
        raise Stopped()
    if log:
        log.write(f"$ {' '.join(command)}\n{output}\n")
    return code, output


def tracked_files():
    listing = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"], cwd=REPO,
                             check=True, capture_output=True).stdout
    return [p for p in listing.decode().split("\0") if p and os.path.isfile(os.path.join(REPO, p))]


def sync_copy(copy):
    """Brings the copy's sources to the tree's, rewriting only files that differ so that the
    build redoes only what changed; this also undoes a mutant left by a run that was killed."""
    for path in tracked_files():
        source, target = os.path.join(REPO, path), os.path.join(copy, path)
        with open(source, "rb") as f:
            content = f.read()
        if os.path.exists(target):
            with open(target, "rb") as f:
                if f.read() == content:
                    continue
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(source, target)


class Worker:
    def __init__(self, number):
        self.copy = os.path.join(SCRATCH, f"copy-{number}")
        self.build = os.path.join(self.copy, "build", "native")
        self.log = open(os.path.join(SCRATCH, f"copy-{number}.log"), "w", encoding="utf-8")
        self.mutated = None  # (path, original bytes) while a mutant is in place

    def prepare(self, programs):
        sync_copy(self.copy)
        if not os.path.exists(os.path.join(self.build, "build.ninja")):
            # Ninja and, where it is installed, lld: a mutant's build is one compile and one link.
            command = ["cmake", "--preset", "native", "-G", "Ninja"]
            if shutil.which("ld.lld"):
                command.append("-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld")
            code, output = run(command, self.copy, None, self.log)
            if code != 0:
                sys.exit(f"configuring {self.copy} failed:\n{output}")
        # The Authenticode tests sign a small Windows program that is built beside them.
        code, _ = run(["ninja", "-C", self.build, "-t", "query", "release_test_program"], self.copy, 60)
        extra = ["release_test_program"] if code == 0 and "release_tests" in programs else []
        code, output = self.build_programs(programs + extra, 7200)
        if code != 0:
            sys.exit(f"building {self.copy} failed:\n{output[-4000:]}")

    def build_programs(self, programs, timeout):
        return run(["cmake", "--build", self.build, "-j", "1", "--target", *programs], self.copy, timeout, self.log)

    def tests(self):
        """Every native test but the fuzz runs, as ctest has them: name -> (program, directory)."""
        code, output = run(["ctest", "--show-only=json-v1", "-LE", "fuzz"], self.build, 600)
        if code != 0:
            sys.exit(f"ctest could not list the tests:\n{output}")
        found = {}
        for test in json.loads(output)["tests"]:
            command = test.get("command") or []
            directory = next((p["value"] for p in test.get("properties", []) if p["name"] == "WORKING_DIRECTORY"), None)
            if command and any(a.startswith("--gtest_filter=") for a in command):
                # Kept relative to the build folder: each scratch copy runs its own programs.
                program = os.path.relpath(command[0], self.build)
                found[test["name"]] = (program, os.path.relpath(directory or os.path.dirname(command[0]), self.build))
        return found

    def run_tests(self, selection, timeout):
        """Runs the selected tests, one process per test program. Returns (verdict, detail):
        verdict is 'pass', 'fail' or 'timeout'."""
        by_program = {}
        for name, (program, directory) in sorted(selection.items()):
            by_program.setdefault((program, directory), []).append(name.split(".", 1)[1])
        for (program, directory), names in sorted(by_program.items()):
            command = [os.path.join(self.build, program), "--gtest_filter=" + ":".join(names),
                       "--gtest_also_run_disabled_tests"]
            code, output = run(command, os.path.join(self.build, directory), timeout)
            if code is None:
                return "timeout", f"{os.path.basename(program)} ran out of time ({timeout:.0f} s)"
            if code != 0:
                failed = sorted(set(re.findall(r"^\[  FAILED  \] (\w+\.\w+)", output, re.M)))
                if failed:
                    return "fail", ", ".join(failed)
                return "fail", f"{os.path.basename(program)} ended with {code} (crash or sanitizer report)"
        return "pass", ""

    def mutate(self, mutant):
        target = os.path.join(self.copy, mutant.path)
        with open(target, "rb") as f:
            original = f.read()
        lines = original.decode().split("\n")
        assert lines[mutant.line - 1] == mutant.original, f"{mutant.describe()}: the copy differs from the tree"
        lines[mutant.line - 1] = mutant.mutated
        self.mutated = (target, original)
        with open(target, "wb") as f:
            f.write("\n".join(lines).encode())

    def restore(self):
        if self.mutated:
            target, original = self.mutated
            with open(target, "wb") as f:
                f.write(original)
            self.mutated = None


# ---------------------------------------------------------------------------------------------
# The run


@dataclasses.dataclass
class Outcome:
    verdict: str  # caught, missed, equivalent, not built
    detail: str


def plan_for(path, all_tests):
    stages, programs = FILES[path]
    names = {os.path.basename(p) for p, _ in all_tests.values()}
    unknown = set(programs) - names
    if unknown:
        sys.exit(f"{path}: no tests found in {', '.join(sorted(unknown))}")
    plan, taken = [], set()
    for suites in stages:
        selection = {n: t for n, t in all_tests.items() if n.split(".")[1] in suites}
        missing = set(suites) - {n.split(".")[1] for n in selection}
        if missing:
            sys.exit(f"{path}: no suite named {', '.join(sorted(missing))}")
        plan.append((sorted({os.path.basename(t[0]) for t in selection.values()}), selection))
        taken |= selection.keys()
    rest = {n: t for n, t in all_tests.items() if n not in taken and os.path.basename(t[0]) in programs}
    plan.append((programs, rest))
    return plan


def judge(worker, mutant, stages, limits, equivalents):
    worker.mutate(mutant)
    try:
        for number, (programs, selection) in enumerate(stages):
            code, output = worker.build_programs(programs, 900)
            if code != 0:
                errors = [l for l in output.splitlines() if "error" in l]
                return Outcome("not built", errors[0].strip() if errors else "the build failed")
            if not selection:
                continue
            verdict, detail = worker.run_tests(selection, limits[number])
            if verdict == "fail":
                return Outcome("caught", detail)
            if verdict == "timeout":
                return Outcome("caught", "timeout: " + detail)
    finally:
        worker.restore()
    reason = equivalents.get(mutant.key())
    if reason:
        return Outcome("equivalent", reason)
    return Outcome("missed", "")


def write_summary(path, files, mutants, outcomes, seconds, jobs, every):
    order = ["caught", "missed", "equivalent", "not built", "error"]
    lines = ["# Mutants: the last run", "",
             f"`tools/mutants.sh` over {len(files)} files: {len(mutants)} mutants"
             + (f" (every {every}th of each file)" if every > 1 else "") + f", {seconds / 60:.0f} min "
             f"with {jobs} scratch copies. Caught counts the mutants that time out, shown in brackets.", "",
             "| File | Mutants | Caught | Missed | Equivalent | Not built | Errors |", "|---|---|---|---|---|---|---|"]
    for f in files:
        mine = [outcomes.get(m.index, Outcome("not run", "")) for m in mutants if m.path == f]
        counts = {v: sum(1 for o in mine if o.verdict == v) for v in order}
        timeouts = sum(1 for o in mine if o.detail.startswith("timeout"))
        caught = f"{counts['caught']}" + (f" ({timeouts})" if timeouts else "")
        lines.append(f"| `{f}` | {len(mine)} | {caught} | {counts['missed']} | {counts['equivalent']} | "
                     f"{counts['not built']} | {counts['error']} |")
    missed = [m for m in mutants if outcomes.get(m.index, Outcome("", "")).verdict == "missed"]
    lines += ["", "## Missed", ""]
    lines += [f"- `{m.path}:{m.line}` {m.function}: `{m.original.strip()}` → `{m.mutated.strip()}`" for m in missed] \
        or ["None."]
    with open(path, "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("-j", type=int, default=1, help="scratch copies used at once, 1 to 3 (default 1)")
    parser.add_argument("--timeout", type=float, default=10,
                        help="a mutant's tests may take this many times as long as the unchanged code's, "
                             "and at least 20 s (default 10)")
    parser.add_argument("--summary", help="write the summary (Markdown) to this file")
    parser.add_argument("--list", action="store_true", help="only list the mutants")
    parser.add_argument("--every", type=int, default=1, metavar="K",
                        help="only every K-th mutant of each file, the first included (a quicker look)")
    parser.add_argument("--recheck", metavar="LAST_RUN",
                        help="run only the mutants that a kept build/mutants/last-run.txt found missed (or did "
                             "not have), taking the others' verdicts from it: added tests uncatch nothing")
    parser.add_argument("sources", nargs="*")
    args = parser.parse_args()
    if not 1 <= args.j <= 3:
        parser.error("-j takes 1 to 3")
    files = args.sources or list(FILES)
    for f in files:
        if f not in FILES:
            parser.error(f"{f} has no entry in the table of tests (FILES in {__file__})")

    mutants = [m for f in files for m in make_mutants(f)[::args.every]]
    for i, m in enumerate(mutants):
        m.index = i
    if args.list:
        for m in mutants:
            print(f"{m.index:4} {m.operator:10} {m.describe()}")
        return 0
    equivalents = read_equivalents()
    earlier = {}
    if args.recheck:
        with open(args.recheck, encoding="utf-8") as f:
            for line in f:
                verdict, _, described, detail = line.rstrip("\n").split("\t")
                if verdict not in ("missed", "equivalent", "error", "not run"):
                    earlier[described] = Outcome(verdict, detail)

    os.makedirs(SCRATCH, exist_ok=True)
    workers = [Worker(n + 1) for n in range(args.j)]
    all_programs = ["unit_tests", "reference_tests", "release_tests"]

    def on_signal(number, frame):
        raise KeyboardInterrupt()
    signal.signal(signal.SIGTERM, on_signal)
    started = time.monotonic()
    outcomes = {}
    try:
        print(f"preparing {len(workers)} scratch copies in {SCRATCH} (the first time builds each one)", flush=True)
        preparing = [threading.Thread(target=w.prepare, args=(all_programs,)) for w in workers]
        for t in preparing:
            t.start()
        for t in preparing:
            t.join()
        all_tests = workers[0].tests()
        plans, limits, measured = {}, {}, {}
        for f in files:
            plans[f] = plan_for(f, all_tests)
            # The unchanged code must pass every test of the programs used, whose time sets the
            # limit of each stage that runs them.
            for programs, _ in plans[f]:
                for program in programs:
                    if program not in measured:
                        begun = time.monotonic()
                        verdict, detail = workers[0].run_tests(
                            {n: t for n, t in all_tests.items() if os.path.basename(t[0]) == program}, 1800)
                        if verdict != "pass":
                            sys.exit(f"the unchanged code fails {program}: {detail}")
                        measured[program] = time.monotonic() - begun
            limits[f] = [max(20.0, args.timeout * sum(measured[p] for p in programs)) for programs, _ in plans[f]]
        print(f"{len(mutants)} mutants in {len(files)} files", flush=True)

        for m in mutants:
            if m.describe() in earlier:
                outcomes[m.index] = earlier[m.describe()]
        queue = [m for m in mutants if m.index not in outcomes]
        lock = threading.Lock()

        def work(worker):
            while True:
                with lock:
                    if not queue:
                        return
                    mutant = queue.pop(0)
                try:
                    outcome = judge(worker, mutant, plans[mutant.path], limits[mutant.path], equivalents)
                except Stopped:
                    raise
                except Exception as error:  # reported, and the run goes on with the next mutant
                    outcome = Outcome("error", f"{type(error).__name__}: {error}")
                with lock:
                    outcomes[mutant.index] = outcome
                    print(f"[{len(outcomes)}/{len(mutants)}] {outcome.verdict.upper():10} {mutant.describe()}"
                          + (f"  ({outcome.detail})" if outcome.detail else ""), flush=True)

        def guarded(worker):
            try:
                work(worker)
            except Stopped:
                pass
            finally:
                worker.restore()

        threads = [threading.Thread(target=guarded, args=(w,)) for w in workers]
        for t in threads:
            t.start()
        for t in threads:
            while t.is_alive():
                t.join(0.5)
    except KeyboardInterrupt:
        stop.set()
        with running_lock:
            for process in list(running):
                try:
                    os.killpg(process.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        for t in threading.enumerate():
            if t is not threading.current_thread():
                t.join()
        print("stopped; the scratch copies are back to the tree's sources", file=sys.stderr)
        return 130
    finally:
        for w in workers:
            w.restore()

    seconds = time.monotonic() - started
    with open(os.path.join(SCRATCH, "last-run.txt"), "w", encoding="utf-8") as out:
        for m in mutants:
            o = outcomes.get(m.index, Outcome("not run", ""))
            out.write(f"{o.verdict}\t{m.operator}\t{m.describe()}\t{o.detail}\n")
    if args.summary:
        write_summary(args.summary, files, mutants, outcomes, seconds, len(workers), args.every)
    counts = {}
    for o in outcomes.values():
        counts[o.verdict] = counts.get(o.verdict, 0) + 1
    print(", ".join(f"{v}: {n}" for v, n in sorted(counts.items())), f"({seconds / 60:.1f} min)")
    return 1 if counts.get("missed") else 0


if __name__ == "__main__":
    sys.exit(main())
