#!/usr/bin/env python3
"""Renders the benchmark's raw figures as Markdown: medians, ranges, per-round ratios and the
goals' verdicts. tools/bench.sh measures and calls this; run it again on a kept data file to
redo the report without measuring.

    bench/report.py FIGURES.tsv > RESULTS.md

Each line of the data file is "name<TAB>round<TAB>value<TAB>unit"; round 0 is a figure measured
once, unit "text" a fact about the run.
"""
import statistics
import sys
from collections import defaultdict

# The goals' limits: ratios to the peer, and megabytes.
INSTALL_LIMIT = 0.7
PAYLOAD_LIMIT = 0.7
START_LIMIT = 1.1
INFLATE_LIMIT = 0.9  # of libdeflate's speed, natively, the payload into fresh memory
CORPUS_LIMIT = 1.0  # of libdeflate's speed, natively, every kind and encoder of the corpus
CORPUS_KINDS = [
    ("text-copyright", "text: copyright files"),
    ("text-man", "text: man pages"),
    ("elf", "ELF libraries"),
    ("pe-dll", "Wine's PE DLLs"),
    ("compressed", "already compressed (png, gz, jar)"),
    ("logs", "log lines"),
    ("patterns", "short repeated patterns (distances 1 to 16)"),
    ("files-4k", "4 KiB files, one by one"),
    ("payload", "the benchmark's payload"),
]
CORPUS_ENCODERS = ["zlib-1", "zlib-6", "zlib-9", "libdeflate-1", "libdeflate-6", "libdeflate-12"]
WINE_DECODE_LIMIT = 0.5  # of zlib's time, the Windows builds under Wine
SHORTCUT_GAP_LIMIT = 1.0  # of NSIS's time from netsh's second call to the saved shortcut
PEAK_LIMIT_MB = 46
SHA512_LIMIT = 1.1  # of OpenSSL's time, the block function Sha512 uses, natively

INSTALLERS = ["ours", "nsis-execwait", "nsis-nsexec", "nsis-zlib", "nsis-lzma", "ours-standin"]
WHOLE_JOB = ["ours", "nsis-execwait", "nsis-nsexec"]
LOADED = ["ours", "nsis-execwait", "ours-standin"]  # the installs timed beside a parallel build
MILESTONES = [
    ("files", "the five files complete"),
    ("netsh", "netsh's second call recorded"),
    ("shortcut", "the shortcut saved"),
    ("schtasks", "schtasks's call recorded"),
    ("copy", "the setup copy in its place (last, after every flush)"),
]


class Figures:
    def __init__(self, lines):
        self.values = defaultdict(dict)  # name -> {round: value}
        self.facts = {}
        for number, line in enumerate(lines, 1):
            line = line.rstrip("\n")
            if not line:
                continue
            parts = line.split("\t")
            if len(parts) != 4:
                sys.exit(f"report: line {number} is not name, round, value, unit: {line!r}")
            name, round_, value, unit = parts
            if unit == "text":
                self.facts[name] = value
            else:
                self.values[name][int(round_)] = float(value)

    def fact(self, name, default="unknown"):
        return self.facts.get(name, default)

    def has(self, name):
        return bool(self.values.get(name))

    def rounds(self, name):
        return self.values.get(name, {})

    def list(self, name):
        return [v for _, v in sorted(self.rounds(name).items())]

    def one(self, name):
        values = self.list(name)
        return values[0] if values else None

    def ratios(self, ours, theirs):
        """Per-round ratios of two figures measured in the same rounds."""
        a, b = self.rounds(ours), self.rounds(theirs)
        return [a[r] / b[r] for r in sorted(a) if r in b and b[r]]

    def gaps(self, who, first, second, prefix=""):
        """Per-round time from one milestone to a later one."""
        a, b = self.rounds(f"{prefix}milestone.{who}.{first}"), self.rounds(f"{prefix}milestone.{who}.{second}")
        return [b[r] - a[r] for r in sorted(a) if r in b]


def median(values):
    return statistics.median(values) if values else None


def number(value, digits=0):
    if value is None:
        return "-"
    return f"{value:,.{digits}f}"


def spread(values, digits=0):
    """median | min | max"""
    if not values:
        return "- | - | -"
    return f"{number(median(values), digits)} | {number(min(values), digits)} | {number(max(values), digits)}"


def both_ratios(f, ours, theirs):
    """The median of the per-round ratios, with the ratio of the medians in brackets."""
    per_round = median(f.ratios(ours, theirs))
    a, b = median(f.list(ours)), median(f.list(theirs))
    of_medians = a / b if a is not None and b else None
    return per_round, f"{number(per_round, 2)} ({number(of_medians, 2)})"


def verdict(value, limit, at_most=True):
    if value is None:
        return "not measured"
    return "met" if (value <= limit if at_most else value >= limit) else "**not met**"


def mb(kib):
    return None if kib is None else kib * 1024 / 1e6


def render(f):
    out = []
    w = out.append
    quick = f.fact("run.quick", "0") == "1"
    w("# Benchmark results" + (" (--quick: few rounds, not for the record)" if quick else ""))
    w("")
    w(f"Written by `tools/bench.sh` (measuring) and `bench/report.py` (this report) from a run started "
      f"{f.fact('run.started')}, commit {f.fact('run.commit')}; the contenders' order came from seed "
      f"{f.fact('run.seed')} (`tools/bench.sh --seed {f.fact('run.seed')}` repeats it).")
    w("")
    w(f"Machine: {f.fact('machine.cpu')}, {f.fact('machine.cores')} cores, {f.fact('machine.memory_gib')} GiB "
      f"of memory; load average {f.fact('machine.load_before')} at the start, {f.fact('machine.load_after')} "
      "at the end (other work on the machine shares the cores: figures of one run are comparable with "
      "each other, since the contenders take turns in a new random order each round).")
    w(f"Wine: {f.fact('version.wine')} (wine64, live wineserver, fresh prefix from the test template, no "
      f"display, Wine's menu entries kept in a scratch folder). NSIS: makensis {f.fact('version.nsis')}. "
      f"MinGW-w64 g++ {f.fact('version.mingw')}. Native: {f.fact('version.native')}, Release, no sanitizers.")
    w("")
    payload = f.one("payload.bytes")
    w(f"Payload: five Windows PE files from Wine's own DLLs, {number(payload)} bytes in all "
      "(`bench/make-realistic-payload.sh`: \"Quillon Host.exe\" is 26,000,000 bytes cut from mshtml, "
      "wined3d, shell32, msxml3, windowscodecs and msi; d2d1 as \"WebView2Loader.dll\"; msvcp90 as "
      "\"libstdc++-6.dll\"; the first 200,000 bytes of ole32 and 70,000 of user32 as the two others). "
      "Our setup program is built with this payload (`-DQUILLON_PAYLOAD_DIR`), the NSIS installers from "
      "`bench/nsis/quillon-host.nsi` with the same five files.")
    w("")
    w("Ratios are ours divided by the peer's. A ratio marked \"per round\" is the median of the ratios of "
      "each round, where both ran one after the other under the same load; it is steadier on a shared "
      "machine than the ratio of the medians, which the goals table gives in brackets. The verdicts "
      "take the ratio per round.")
    w("")

    # ---- Goals ----
    w("## Goals")
    w("")
    w("| goal | ours | peer | ratio | |")
    w("|---|---:|---:|---:|---|")
    install_ratio, install_ratio_text = both_ratios(f, "install.ours", "install.nsis-execwait")
    install_loads = f.list("load.ours") + f.list("load.nsis-execwait")
    at_load = f", load average {number(median(install_loads), 1)} at the runs" if install_loads else ""
    w(f"| whole install at most {INSTALL_LIMIT}x NSIS doing the same job (ExecWait form), median, ratio per round"
      f"{at_load} "
      f"| {number(median(f.list('install.ours')))} ms | {number(median(f.list('install.nsis-execwait')))} ms "
      f"| {install_ratio_text} | {verdict(install_ratio, INSTALL_LIMIT)} |")
    loaded_ratio = None
    if f.has("loaded_install.ours"):
        loaded_ratio, loaded_ratio_text = both_ratios(f, "loaded_install.ours", "loaded_install.nsis-execwait")
        loaded_loads = f.list("loaded_load.ours") + f.list("loaded_load.nsis-execwait")
        w(f"| the same beside a parallel build (load average {number(median(loaded_loads), 1)} at the runs, on "
          f"{f.fact('machine.cores')} cores), median, ratio per round "
          f"| {number(median(f.list('loaded_install.ours')))} ms "
          f"| {number(median(f.list('loaded_install.nsis-execwait')))} ms "
          f"| {loaded_ratio_text} | {verdict(loaded_ratio, INSTALL_LIMIT)} |")
    files_ratio, files_ratio_text = both_ratios(f, "files.ours", "files.nsis-zlib")
    w(f"| payload complete at most {PAYLOAD_LIMIT}x NSIS's (solid zlib), median, ratio per round "
      f"| {number(median(f.list('files.ours')))} ms | {number(median(f.list('files.nsis-zlib')))} ms "
      f"| {files_ratio_text} | {verdict(files_ratio, PAYLOAD_LIMIT)} |")
    start_ratio, start_ratio_text = both_ratios(f, "start.ours", "start.peer")
    w(f"| `--print-build` at most {START_LIMIT}x a trivial MinGW program, under Wine, median, ratio per round "
      f"| {number(median(f.list('start.ours')))} ms | {number(median(f.list('start.peer')))} ms "
      f"| {start_ratio_text} | {verdict(start_ratio, START_LIMIT)} |")
    inflate_ratio, inflate_ratio_text = both_ratios(f, "inflate.ours", "inflate.libdeflate")
    w(f"| `inflate_raw` natively at least {INFLATE_LIMIT}x libdeflate (its exact-size buffer), MB/s, ratio per "
      f"round | {number(median(f.list('inflate.ours')))} MB/s | {number(median(f.list('inflate.libdeflate')))} MB/s "
      f"| {inflate_ratio_text} | {verdict(inflate_ratio, INFLATE_LIMIT, at_most=False)} |")
    # inflate_raw runs the last build listed, the one this processor runs fastest.
    chosen = (corpus_implementations(f) or [None])[-1]
    corpus_worst = {case: ratio for case, ratio in corpus_ratios(f).items() if case[2] == chosen}
    if corpus_worst:
        (kind, encoder, implementation), worst = min(corpus_worst.items(), key=lambda item: item[1])
        w(f"| `inflate_raw` natively at least {CORPUS_LIMIT}x libdeflate on every kind of data and encoder of the "
          f"corpus (section 3), decoding alone, ratio per round, the worst | {kind}, {encoder} ({implementation}) "
          f"| libdeflate | {number(worst, 2)} | {verdict(worst, CORPUS_LIMIT, at_most=False)} |")
    wine_ratio, wine_ratio_text = both_ratios(f, "inflate_build.wine", "inflate_build.wine_zlib")
    w(f"| the Windows build decodes the payload under Wine in at most {WINE_DECODE_LIMIT}x zlib's time, median, "
      f"ratio per invocation | {number(median(f.list('inflate_build.wine')), 1)} ms "
      f"| {number(median(f.list('inflate_build.wine_zlib')), 1)} ms | {wine_ratio_text} "
      f"| {verdict(wine_ratio, WINE_DECODE_LIMIT)} |")
    gap_ours = median(f.gaps("ours", "netsh", "shortcut"))
    gap_nsis = median(f.gaps("nsis-execwait", "netsh", "shortcut"))
    gap_ratio = gap_ours / gap_nsis if gap_ours is not None and gap_nsis else None
    w(f"| from netsh's second call to the saved shortcut no longer than NSIS's (ExecWait form), median "
      f"| {number(gap_ours)} ms | {number(gap_nsis)} ms | {number(gap_ratio, 2)} "
      f"| {verdict(gap_ours, gap_nsis) if gap_nsis is not None else 'not measured'} |")
    peak = mb(median(f.list("peak.ours")))
    w(f"| peak memory of the install at most {PEAK_LIMIT_MB} MB (10^6 bytes), median "
      f"| {number(peak, 1)} MB | {PEAK_LIMIT_MB} MB | {number(peak / PEAK_LIMIT_MB if peak else None, 2)} "
      f"| {verdict(peak, PEAK_LIMIT_MB)} |")
    size_ours, size_zlib = f.one("size.ours"), f.one("size.nsis-zlib")
    size_ratio = size_ours / size_zlib if size_ours and size_zlib else None
    w(f"| installer no larger than NSIS's (solid zlib, unpack only) | {number(size_ours)} bytes "
      f"| {number(size_zlib)} bytes | {number(size_ratio, 3)} | {verdict(size_ratio, 1.0)} |")
    chosen = f.fact("sha512.chosen", "")
    sha_ratio, sha_ratio_text = both_ratios(f, f"sha512.ours.{chosen}", f"sha512.openssl.{chosen}")
    w(f"| SHA-512 of {number(f.one('verify.megabytes'))} MB natively in at most {SHA512_LIMIT}x OpenSSL's time "
      f"(our block function {chosen or '-'}), median, ratio per round "
      f"| {number(median(f.list(f'sha512.ours.{chosen}')), 2)} ms "
      f"| {number(median(f.list(f'sha512.openssl.{chosen}')), 2)} ms | {sha_ratio_text} "
      f"| {verdict(sha_ratio, SHA512_LIMIT)} |")
    w("")
    causes(f, w, install_ratio, files_ratio, wine_ratio, loaded_ratio)

    # ---- Install ----
    rounds = len(f.list("install.ours"))
    w("## 1. Installer size and install time against NSIS")
    w("")
    w("Each timed run goes from the start of `wine64 INSTALLER` until it returns. Before each run the "
      "install folder, the state folder, the shortcut and the fake tools' records are removed (so every "
      f"run writes fresh files); {rounds} rounds after one warm-up round, each round running every "
      "installer once in a new random order.")
    w("")
    w("- **ours**: `Quillon-Host-Setup.exe` with no arguments: looks for running hosts (none), creates the "
      "folder, copies itself beside it as \"Quillon Host Setup.new\" (read, hashed and written a chunk at a "
      "time), unpacks the five files, creates the state folder, runs `netsh.exe` twice (firewall rule), saves "
      "the Start-menu shortcut through COM (Wine starts its menu builder), writes the twelve uninstall values, "
      "writes the task definition and runs `schtasks.exe` once, waits for the flushes of the copy, the files, "
      "the shortcut and the uninstall entry (started on threads of their own as each was written), renames "
      "the copy into place as \"Quillon Host Setup.exe\", finds the WebView2 runtime registered and starts "
      "`explorer.exe` with the host's path without waiting. NSIS flushes nothing.")
    w("- **nsis-execwait**, **nsis-nsexec**: NSIS doing the same job (`-DJOB=...`, solid zlib): the five "
      "files, `CopyFiles` of itself, the state folder, netsh twice and schtasks once with the same arguments, "
      "the task definition written with `FileWriteUTF16LE /BOM`, `CreateShortCut` after "
      "`SetShellVarContext all`, the twelve values with `WriteRegStr`/`WriteRegDWORD`, the WebView2 check "
      "with `ReadRegStr` and `Exec` of explorer. The tools run through `ExecWait` or through the nsExec "
      "plug-in (`nsExec::Exec`, hidden console, unpacked from the installer first). Before timing, the "
      "command checks that each did the same job as ours: the fake tools' recorded arguments, the task "
      "definition's bytes, the uninstall values and the files are compared, and the run stops if any differ.")
    w("- **nsis-zlib**, **nsis-lzma**: NSIS only unpacking the five files (solid zlib and LZMA), nothing else.")
    if f.has("install.ours-standin"):
        w("- **ours-standin**: our setup program built with the stand-in payload (five small files instead of "
          "35 MB), doing the whole job otherwise: not a contender, but the floor that no faster unpacking "
          "can take our install below.")
    w("")
    w("netsh, schtasks and taskkill are the recording fakes of the tests (each a Windows process start). "
      "After every run the five files are compared byte for byte with the originals. \"Payload complete\" "
      "is the time from the same start until the last of the five files was complete (its status change "
      "time).")
    w("")
    w("| installer | size, bytes | install median, ms | min | max | ours / this, per round | payload complete, median ms |")
    w("|---|---:|---:|---:|---:|---:|---:|")
    for who in INSTALLERS:
        if not f.has(f"install.{who}"):
            continue
        ratio = "" if who == "ours" else number(median(f.ratios("install.ours", f"install.{who}")), 2)
        w(f"| {who} | {number(f.one(f'size.{who}'))} | {spread(f.list(f'install.{who}'))} | {ratio} "
          f"| {number(median(f.list(f'files.{who}')))} |")
    w("")
    packed = f.one("payload.packed_bytes")
    if size_ours and packed:
        w(f"Our installer is the payload ({number(packed)} bytes of raw DEFLATE) plus "
          f"{number(size_ours - packed)} bytes of program.")
        w("")
    w("### Every round")
    w("")
    w("Install time in ms in the order run, and ours divided by each whole-job peer and by the "
      "unpack-only zlib one.")
    w("")
    w("| round | order | " + " | ".join(INSTALLERS) + " | ours / execwait | ours / nsexec | ours / zlib |")
    w("|---:|---|" + "---:|" * (len(INSTALLERS) + 3))
    for r in sorted(f.rounds("install.ours")):
        cells = [number(f.rounds(f"install.{who}").get(r)) for who in INSTALLERS]
        ratios = []
        for peer in ("nsis-execwait", "nsis-nsexec", "nsis-zlib"):
            a, b = f.rounds("install.ours").get(r), f.rounds(f"install.{peer}").get(r)
            ratios.append(number(a / b, 2) if a and b else "-")
        w(f"| {r} | {f.fact(f'order.{r}', '')} | " + " | ".join(cells + ratios) + " |")
    w("")
    w("### Where the time goes")
    w("")
    w("Milestones of the whole-job installs, ms from the start of the run, medians over the rounds: when each "
      "mark last changed (the files' and the shortcut's status change times, the fake tools' records, "
      "which each call appends to when it starts).")
    w("")
    milestone_table(f, w, WHOLE_JOB)
    if f.has("loaded_install.ours"):
        loaded_rounds = len(f.list("loaded_install.ours"))
        loads = [v for who in LOADED for v in f.list(f"loaded_load.{who}")]
        w("### Beside a parallel build")
        w("")
        w(f"The same whole jobs while a clean build of the native tests runs again and again with twice as many "
          f"jobs as cores ({f.fact('machine.cores')}), {loaded_rounds} rounds in a new random order each, started "
          "once the load average had reached the cores; load average "
          f"just before each run: median {number(median(loads), 1)}, from {number(min(loads), 1)} to "
          f"{number(max(loads), 1)}.")
        w("")
        w("| round | order | " + " | ".join(LOADED) + " | ours / execwait | ours-standin / execwait |")
        w("|---:|---|" + "---:|" * (len(LOADED) + 2))
        for r in sorted(f.rounds("loaded_install.ours")):
            cells = [number(f.rounds(f"loaded_install.{who}").get(r)) for who in LOADED]
            base = f.rounds("loaded_install.nsis-execwait").get(r)
            ratios = [number(f.rounds(f"loaded_install.{who}").get(r) / base, 2) if base and
                      f.rounds(f"loaded_install.{who}").get(r) else "-" for who in ("ours", "ours-standin")]
            w(f"| {r} | {f.fact(f'loaded_order.{r}', '')} | " + " | ".join(cells + ratios) + " |")
        w("")
        w("Milestones beside the build, ms from the start of the run, medians:")
        w("")
        milestone_table(f, w, LOADED, "loaded_")
    if f.has("cpu.ours"):
        loads = [v for who in INSTALLERS for v in f.list(f"load.{who}")]
        w("### Load and processor time")
        w("")
        w(f"The machine's load average (1 minute) just before each timed run: median {number(median(loads), 1)}, "
          f"from {number(min(loads), 1)} to {number(max(loads), 1)}, on {f.fact('machine.cores')} cores. Wall times "
          "stretch with the load, processor times much less: each installer's own processor time (user and "
          "system, `bench/peak_rss.cpp`; its tools, console hosts and Wine's menu builder are processes of their "
          "own, not counted), and the processor time the prefix's wineserver spent during the run (every "
          "Windows process's requests go through it, one at a time), medians in ms:")
        w("")
        w("| installer | wall | own processor time | wineserver's | load average at the runs (median) |")
        w("|---|---:|---:|---:|---:|")
        for who in INSTALLERS:
            if not f.has(f"cpu.{who}"):
                continue
            w(f"| {who} | {number(median(f.list(f'install.{who}')))} | {number(median(f.list(f'cpu.{who}')))} "
              f"| {number(median(f.list(f'server_cpu.{who}')))} | {number(median(f.list(f'load.{who}')), 1)} |")
        w("")

    # ---- Encoding ----
    w("## 2. Payload encoding")
    w("")
    original = f.one("encode.original")
    w("The five files, each as one raw DEFLATE stream, sizes summed; native encoders, one run each.")
    w("")
    w(f"| encoder | compressed bytes | of {number(original)} | encoding time |")
    w("|---|---:|---:|---:|")
    encoders = [("ours", "**ours** (pack tool's streams)"), ("zlib-9", "zlib level 9"),
                ("libdeflate-12", "libdeflate level 12"), ("zopfli-i15", "zopfli, 15 iterations (run once)")]
    for key, label in encoders:
        size = f.one(f"encode.{key}")
        if size is None:
            continue
        seconds = f.one(f"encode_time.{key}")
        time = "(during the build)" if key == "ours" else f"{seconds:.1f} s"
        w(f"| {label} | {number(size)} | {100 * size / original:.2f}% | {time} |")
    w("")
    if f.has("encode.zopfli-i15"):
        w(f"zopfli ran once (`zopfli --deflate --i15`, the five files one after another, on one core while the "
          f"builds ran alongside): its time above is CPU time (user and system); it took "
          f"{f.one('encode_wall.zopfli-i15'):.1f} s of wall time.")
    else:
        w("zopfli skipped (--quick).")
    w(f"Raw DEFLATE is the payload's format, so LZMA's {number(f.one('size.nsis-lzma'))}-byte installer is "
      "not a size target.")
    w("")

    # ---- Unpacking ----
    w("## 3. Unpacking")
    w("")
    decode_rounds = len(f.list("inflate.ours"))
    w(f"The pack tool's five streams decoded natively, {decode_rounds} rounds, each decoding all five streams "
      f"({number(f.one('inflate.bytes_out'))} bytes out) with each decoder in turn, one row at a time "
      "(allocating the output is timed); every output was compared with the original file after its clock "
      "stopped.")
    w("")
    w("| decoder | median MB/s | min | max | ours / this, per round |")
    w("|---|---:|---:|---:|---:|")
    for key, label in [("ours", "**ours**: `inflate_raw`, growing its own buffer"),
                       ("libdeflate", "libdeflate `libdeflate_deflate_decompress`, fresh exact-size buffer"),
                       ("zlib", "zlib `inflate` (window bits -15), fresh exact-size buffer")]:
        ratio = "" if key == "ours" else number(median(f.ratios("inflate.ours", f"inflate.{key}")), 2)
        w(f"| {label} | {spread(f.list(f'inflate.{key}'))} | {ratio} |")
    w("")
    corpus_table(f, w)
    build_table(f, w, "inflate_build", payload,
                "`bench/inflate_timing.cpp` decodes the pack tool's five streams with `inflate_raw`, natively "
                "and in the Windows build under Wine, and with zlib's raw inflate into the same memory, grown "
                "the same way, in the Windows build under Wine")
    if f.has("fresh_touch.wine"):
        w("The same program also times writing one byte into each 4 KiB page of fresh memory as large as the "
          "decoded payload (new pages from the system, no huge pages), which the decoder does as it fills a "
          f"new output: {number(median(f.list('fresh_touch.native')))} ms natively, "
          f"{number(median(f.list('fresh_touch.wine')))} ms under Wine (medians). Natively `inflate_raw` "
          "decodes into a heap block grown with realloc, as the tests and the build tools do; the Windows "
          "build commits 4 KiB pages of a reservation as it grows and gives them back after each file.")
        w("")

    # ---- Verification ----
    megabytes = f.one("verify.megabytes") or 0
    w("## 4. Verification")
    w("")
    w(f"`bench/verify_bench.cpp` (native, {megabytes:.0f} MB of random bytes, the contenders alternating in "
      "every repetition), ms:")
    w("")
    w("| what | median ms | min | max | ours / OpenSSL, per round |")
    w("|---|---:|---:|---:|---:|")
    w(f"| `verify_download` (ours, Ed25519) | {spread(f.list('verify.ours'), 2)} "
      f"| {number(median(f.ratios('verify.ours', 'verify.openssl')), 2)} |")
    w(f"| OpenSSL `EVP_DigestVerify` | {spread(f.list('verify.openssl'), 2)} | |")
    for name in sorted(n for n in f.values if n.startswith("sha512.ours.")):
        block = name.removeprefix("sha512.ours.")
        w(f"| SHA-512, our block function {block} | {spread(f.list(name), 2)} "
          f"| {number(median(f.ratios(name, 'sha512.openssl.' + block)), 2)} |")
        w(f"| SHA-512, OpenSSL (beside {block}) | {spread(f.list('sha512.openssl.' + block), 2)} | |")
    w("")
    build_table(f, w, "verify_build", megabytes * 1e6,
                "`bench/verify_timing.cpp` times `verify_download_with_key` on a file of random bytes signed by "
                "OpenSSL (`bench/make_signed_file.cpp`), natively and in the Windows build under Wine")

    # ---- Start-up ----
    w("## 5. Start-up")
    w("")
    w(f"`wine64 Quillon-Host-Setup.exe --print-build` (the realistic-payload build) against "
      f"`bench/print_build_peer.c` (static MinGW, GUI subsystem, prints \"4\"), {len(f.list('start.ours'))} "
      "rounds in a new random order each, live wineserver; wall time of `wine64` from the shell, output "
      "checked to be \"4\". A third program, `bench/print_build_imports.c`, is the trivial one importing the "
      "same system DLLs as ours, to show what loading them costs.")
    w("")
    w("| program | size, bytes | median ms | min | max | ours / this, per round |")
    w("|---|---:|---:|---:|---:|---:|")
    for key, label in [("ours", "ours, --print-build"), ("peer", "trivial program"),
                       ("peer-imports", "trivial program with our imports")]:
        ratio = "" if key == "ours" else number(median(f.ratios("start.ours", f"start.{key}")), 2)
        w(f"| {label} | {number(f.one(f'start_size.{key}'))} | {spread(f.list(f'start.{key}'))} | {ratio} |")
    w("")

    # ---- Memory ----
    w("## 6. Peak memory of an install")
    w("")
    w(f"The kernel's high-water mark of resident memory (VmHWM, read as `ru_maxrss` by `bench/peak_rss.cpp` "
      f"after the process ends) of the `wine64` process, which Wine's loader turns into the Windows process "
      f"itself; {len(f.list('peak.ours'))} run(s) each. The Windows side, from `bench/peak_memory_win.cpp` "
      "(one more run each): `PeakWorkingSetSize` read after the child ended, which Wine takes from the Linux "
      "process and so reads 0 once that is gone, and the largest working set seen by sampling the child "
      "every millisecond. MB are 10^6 bytes.")
    w("")
    w("| installer | peak resident, MB (median) | min | max | PeakWorkingSetSize after the end, MB | sampled peak, MB |")
    w("|---|---:|---:|---:|---:|---:|")
    for who in INSTALLERS:
        if not f.has(f"peak.{who}"):
            continue
        values = [mb(v) for v in f.list(f"peak.{who}")]
        w(f"| {who} | {spread(values, 1)} | {number(mb(f.one(f'peak_reported.{who}')), 1)} "
          f"| {number(mb(f.one(f'peak_sampled.{who}')), 1)} |")
    w("")
    return "\n".join(out)


def milestone_table(f, w, installers, prefix=""):
    """The median time of each milestone of the installers' runs, named with prefix."""
    w("| milestone | " + " | ".join(installers) + " |")
    w("|---|" + "---:|" * len(installers))
    for mark, label in MILESTONES:
        name = prefix + ("files.{}" if mark == "files" else "milestone.{}." + mark)
        w(f"| {label} | " + " | ".join(number(median(f.list(name.format(who)))) for who in installers) + " |")
    w("| the installer ended | " + " | ".join(number(median(f.list(f"{prefix}install.{who}"))) for who in installers)
      + " |")
    w("")


def causes(f, w, install_ratio, files_ratio, wine_ratio=None, loaded_ratio=None):
    """Why a time goal is not met, from the figures that show it."""
    ours_wine, zlib_wine = median(f.list("inflate_build.wine")), median(f.list("inflate_build.wine_zlib"))
    touch_wine, ours_native = median(f.list("fresh_touch.wine")), median(f.list("inflate_build.native"))
    if wine_ratio is not None and wine_ratio > WINE_DECODE_LIMIT and ours_wine and zlib_wine and touch_wine:
        decode_ours, decode_zlib = ours_wine - touch_wine, zlib_wine - touch_wine
        w(f"**Why the Windows build does not decode in {WINE_DECODE_LIMIT}x zlib's time under Wine.** Both decoders "
          f"fill the same kind of fresh memory, whose first touch of each 4 KiB page costs {number(touch_wine, 1)} ms "
          f"for the whole payload (section 3) whatever decodes into it; without it, the decoding itself takes "
          f"{number(decode_ours, 1)} ms against zlib's {number(decode_zlib, 1)} ms, "
          f"{number(decode_ours / decode_zlib, 2)}x, so even memory that cost nothing would leave the goal unmet: what "
          f"remains is the decoding itself. The same program natively takes {number(ours_native, 1)} ms "
          "(section 3).")
        w("")
    if install_ratio is not None and install_ratio > INSTALL_LIMIT and f.has("install.ours-standin"):
        floor = median(f.ratios("install.ours-standin", "install.nsis-execwait"))
        w(f"**Why the whole install is not at {INSTALL_LIMIT}x.** Our setup program with next to nothing to "
          f"unpack (ours-standin, section 1) takes {number(median(f.list('install.ours-standin')))} ms, "
          f"{number(floor, 2)}x NSIS's whole job, per round. Everything after the files is the same work in both: "
          "two netsh runs and one schtasks run (each a Windows process start, and under Wine a console host "
          "started with each, since they are console programs started without a window), the shortcut through COM, the uninstall values, "
          "the task definition and the explorer start, run one after another and each tool waited for. "
          "So even a payload unpacked in no time at all "
          + ("could not bring the install to the goal." if floor > INSTALL_LIMIT else
             "would bring the install within reach of the goal only with the unpack at almost no cost."))
        w("")
    if loaded_ratio is not None and loaded_ratio > INSTALL_LIMIT:
        # The run cut at its milestones, each stretch's per-round median, ours against NSIS's.
        marks = ["start", "files", "netsh", "shortcut", "schtasks", "end"]
        labels = {"files": "start to the five files complete", "netsh": "the files to netsh's second call",
                  "shortcut": "netsh's second call to the saved shortcut",
                  "schtasks": "the shortcut to schtasks's call",
                  "end": "schtasks's call to the end (ours: waiting for the flushes, then the setup copy's rename)"}

        def stretches(who):
            times = {"start": {r: 0.0 for r in f.rounds(f"loaded_install.{who}")},
                     "files": f.rounds(f"loaded_files.{who}"), "end": f.rounds(f"loaded_install.{who}")}
            for mark in ("netsh", "shortcut", "schtasks"):
                times[mark] = f.rounds(f"loaded_milestone.{who}.{mark}")
            return {b: median([times[b][r] - times[a][r] for r in times[b] if r in times[a]])
                    for a, b in zip(marks, marks[1:])}
        ours, nsis = stretches("ours"), stretches("nsis-execwait")
        parts = [f"from {labels[m]} {number(ours[m])} ms against {number(nsis[m])}" for m in marks[1:]]
        excess = {m: ours[m] - nsis[m] for m in marks[1:]
                  if ours[m] is not None and nsis[m] is not None and ours[m] > nsis[m]}
        worst = max(excess, key=excess.get) if excess else None
        floor = median(f.ratios("loaded_install.ours-standin", "loaded_install.nsis-execwait"))
        w(f"**Why the whole install is not at {INSTALL_LIMIT}x NSIS's beside a parallel build.** The loaded "
          "rounds (section 1, \"Beside a parallel build\") cut at the milestones, per-round medians, ours against "
          "NSIS's (ExecWait form): " + "; ".join(parts) + "."
          + (f" Ours loses most in the stretch from {labels[worst]}: {number(excess[worst])} ms more than NSIS's."
             if worst else " Ours is ahead of NSIS in every stretch, but not by enough.")
          + f" Our setup program with next to nothing to unpack (ours-standin) takes {number(floor, 2)}x NSIS's "
          "whole job per round under the same load: the floor that no faster unpacking goes below.")
        w("")
    touch = median(f.list("fresh_touch.wine"))
    decode = median(f.list("inflate_build.wine"))
    if files_ratio is not None and files_ratio > PAYLOAD_LIMIT and touch and decode:
        w(f"**Why the payload is not complete at {PAYLOAD_LIMIT}x NSIS's.** Each file is held whole in memory "
          f"before it is written, so its {number(f.one('inflate.bytes_out'))} decoded bytes land in memory "
          f"that is new to the process. On this machine, writing to each 4 KiB page of fresh memory for the "
          f"first time costs {number(touch)} ms for the whole payload under Wine "
          f"({number(median(f.list('fresh_touch.native')))} ms natively; section 3), "
          f"of the {number(decode)} ms the Windows build takes to decode it. NSIS streams each file "
          "through a small buffer that it touches once, so it pays this only once for a few kilobytes. Wine "
          "offers no larger pages to a program (large-page requests fail), so within the whole-file rule this "
          "cost stays whatever the decoder.")
        w("")


def corpus_implementations(f):
    """The builds of inflate_raw the corpus figures hold ("portable", "bmi2", ...)."""
    found = []
    for name in f.values:
        if name.startswith("corpus.") and ".ours-" in name:
            implementation = name.rsplit(".ours-", 1)[1]
            if implementation not in found:
                found.append(implementation)
    return sorted(found, key=lambda n: (n != "portable", n))


def corpus_ratios(f):
    """(kind, encoder, implementation) -> ours over libdeflate, the median of the per-round ratios."""
    ratios = {}
    cases = [(kind, encoder) for kind, _ in CORPUS_KINDS for encoder in CORPUS_ENCODERS]
    cases.append(("zopfli-text", "zopfli"))
    for kind, encoder in cases:
        for implementation in corpus_implementations(f):
            base = f"corpus.{kind}.{encoder}"
            values = f.ratios(f"{base}.ours-{implementation}", f"{base}.libdeflate")
            if values:
                ratios[(kind, encoder, implementation)] = median(values)
    return ratios


def corpus_table(f, w):
    ratios = corpus_ratios(f)
    if not ratios:
        return
    implementations = corpus_implementations(f)
    rounds = len(f.list(f"corpus.{CORPUS_KINDS[0][0]}.{CORPUS_ENCODERS[0]}.libdeflate"))
    w(f"Decoding alone on many kinds of data (`bench/make-corpus.sh` gathers them from the machine's own "
      f"files, `bench/inflate_corpus.cpp` encodes each kind with zlib at levels 1, 6 and 9 and libdeflate at "
      f"1, 6 and 12, and decodes), natively, {rounds} rounds: in each, every build of `inflate_raw` and "
      "libdeflate's raw decoder decode each case about 16 MB's worth in turn, the order alternating by round, "
      "into the same memory kept from one decode to the next (what fresh memory costs is above). Each cell "
      "is ours divided by libdeflate, in MB/s, the median of the per-round ratios: above 1, ours is faster. "
      + ", ".join(f"**{i}**" for i in implementations) + " are the builds of the fast loop, the last the one "
      "`inflate_raw` chooses on this processor; libdeflate's median speed is in the last column.")
    w("")
    w("| data | build | " + " | ".join(CORPUS_ENCODERS) + " | libdeflate, MB/s |")
    w("|---|---|" + "---:|" * len(CORPUS_ENCODERS) + "---|")
    for kind, label in CORPUS_KINDS:
        for implementation in implementations:
            cells = [number(ratios.get((kind, encoder, implementation)), 2) for encoder in CORPUS_ENCODERS]
            speeds = [median(f.list(f"corpus.{kind}.{encoder}.libdeflate")) for encoder in CORPUS_ENCODERS]
            known = [v for v in speeds if v]
            lib = f"{number(min(known))} to {number(max(known))}" if known else ""
            w(f"| {label} | {implementation} | " + " | ".join(cells) + f" | {lib} |")
    for implementation in implementations:
        ratio = ratios.get(("zopfli-text", "zopfli", implementation))
        if ratio is not None:
            w(f"| text by zopfli (its first MiB, `--i5`) | {implementation} | {number(ratio, 2)} (zopfli) |"
              + " |" * (len(CORPUS_ENCODERS) - 1)
              + f" {number(median(f.list('corpus.zopfli-text.zopfli.libdeflate')))} |")
    w("")


def build_table(f, w, name, handled_bytes, what):
    invocations = len(f.list(f"{name}.native"))
    w(f"{what}; {invocations} invocations of each build, alternating, each giving the median of 3 rounds:")
    w("")
    w("| build | median ms | min | max | MB/s (median) |")
    w("|---|---:|---:|---:|---:|")
    for key, label in [("native", "native"), ("wine", "Windows (MinGW), under Wine"),
                       ("wine_zlib", "zlib's raw inflate in the Windows build, under Wine, same memory")]:
        values = f.list(f"{name}.{key}")
        if not values:
            continue
        m = median(values)
        rate = number(handled_bytes / 1e3 / m) if m and handled_bytes else "-"
        w(f"| {label} | {spread(values, 1)} | {rate} |")
    w("")


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: report.py FIGURES.tsv")
    with open(sys.argv[1], encoding="utf-8") as lines:
        print(render(Figures(lines)))


if __name__ == "__main__":
    main()
