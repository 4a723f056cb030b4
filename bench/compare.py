#!/usr/bin/env python3
"""Measures the converter against the least the job costs: the memory and the I/O it must do.

For each shape of playlist that bench/playlists.cpp makes (convert_bench --playlist writes them),
100 MB of it (the 1000-tracks shape is its own 100 KB):
  in memory   convert_bench's BM_Convert/SHAPE (reader and writer, no file system), beside
              BM_MemoryLimit/SHAPE in the same run (one loop reading the input once and writing
              the output's bytes once): the rate, and the fraction of the limit it reaches; a
              round runs convert_bench once a shape (each build's in turn), and takes the best
              of its --repetitions short runs of each, interleaved;
  whole run   the program, its dialogue on its standard input, from its start to its exit,
              against io_limit (bench/io_limit.c: the same reads, writes, hints, syncs and rename,
              and nothing converted), in interleaved rounds of --runs turns of each shape's
              commands (the 1000-tracks shape, a matter of milliseconds, --small-runs turns);
  peak        GNU time's peak resident memory of the program at 1 MB and at the full size.
Each figure is the median of its rounds, with the lowest and highest in brackets; each whole-run
ratio is the median of the ratios of runs paired in their turn, as the runs of one turn see the
machine and the disk alike, with the lowest and highest of the rounds' own medians in brackets;
before each run, the disk is left to finish the requests in flight (another job's). Each
command's output of its previous turn is deleted before each run, untimed, so that every run
writes a new file and replaces none, as a playlist's first conversion does; with --replace-output,
each run replaces its own output of its previous turn, seconds old. The last
column names the goals (WHOLE_GOAL, MEMORY_GOAL, PEAK_GOAL_KIB below) that the median misses.

With --baseline-program (and --baseline-bench: a convert_bench built from these sources against
the other build's libraries) the other build is measured in the same rounds, and a last table
gives this build's figures as multiples of the other's. Needs python3, GNU time (/usr/bin/time)
and the bench preset's build (libbenchmark-dev).

  python3 bench/compare.py [--build build-bench] [--program P] [--bench B] [--io-limit L]
                           [--baseline-program P] [--baseline-bench B] [--megabytes 100]
                           [--rounds 7] [--memory-rounds 5] [--min-time 0.5] [--repetitions 5]
                           [--runs 5] [--small-runs 25] [--replace-output] [--dir DIR]
                           [--shapes ascii,utf8,...] [--sed]
"""

import argparse
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HEADER = "PLP PLAYLIST\r\nVERSION 1.20\r\n\r\n"
SHAPES = ["ascii", "utf8", "cr-only", "utf16le", "bare", "file-uri", "bad-percent", "blanks",
          "cp1252", "utf16le-multi", "deep", "long-name", "1000-tracks"]
SMALL = {"1000-tracks"}  # shapes of their own size, timed over many runs a round
# The goals: the whole run at most this many times the I/O limit, and in memory at least this
# fraction of the memory limit; peak memory under 6 MiB at every size.
WHOLE_GOAL = {"ascii": 1.1, "utf8": 1.2, "deep": 1.5, "1000-tracks": 1.3}
WHOLE_GOAL_ELSE = 1.25
MEMORY_GOAL = {"ascii": 0.35, "utf8": 0.25}
PEAK_GOAL_KIB = 6 * 1024


def run_once(argv, stdin_path):
    """Seconds from the start of "argv" to its exit, its standard input read from stdin_path."""
    actions = [(os.POSIX_SPAWN_OPEN, 0, stdin_path, os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)]
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter() - start
    if status != 0:
        sys.exit(f"{' '.join(argv)} failed (wait status {status})")
    return elapsed


def inflight_of(folder):
    """The kernel's count of the requests in flight on the disk that holds "folder", or None."""
    device = os.stat(folder).st_dev
    path = f"/sys/dev/block/{os.major(device)}:{os.minor(device)}/inflight"
    return path if os.access(path, os.R_OK) else None


def settle(inflight, longest=1.0):
    """Waits, untimed, until the disk has no request in flight (another job's writes), at most
    "longest" seconds, so that no timed run starts behind them."""
    end = time.perf_counter() + longest
    while inflight and time.perf_counter() < end:
        with open(inflight) as counts:
            if not any(int(n) for n in counts.read().split()):
                return
        time.sleep(0.002)


def shell(command):
    subprocess.run(["bash", "-c", command], check=True, stdout=subprocess.DEVNULL)


def peak_kib(program, answers):
    with open(answers, "rb") as dialogue:
        result = subprocess.run(["/usr/bin/time", "-f", "%M", program], stdin=dialogue,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                                check=True)
    return int(result.stderr.strip().splitlines()[-1])


def same_bytes(a, b):
    with open(a, "rb") as x, open(b, "rb") as y:
        return x.read() == y.read()


def spread(values, digits=2):
    """The median, then the lowest and the highest."""
    if not values:
        return "n/a"
    return (f"{statistics.median(values):.{digits}f} "
            f"({min(values):.{digits}f}-{max(values):.{digits}f})")


def in_memory(bench, shapes, min_time, repetitions):
    """One run of convert_bench over "shapes": {shape: (convert GB/s, limit GB/s or None)}.

    Each rate is the best of "repetitions" short runs, the conversion's and the limit's
    interleaved: another job on the machine only ever slows a loop down."""
    pattern = "|".join(shapes)
    output = subprocess.run(
        [bench, "--benchmark_format=json", f"--benchmark_min_time={min_time / repetitions}",
         f"--benchmark_repetitions={repetitions}", "--benchmark_enable_random_interleaving=true",
         f"--benchmark_filter=^BM_(Convert|MemoryLimit)/({pattern})(/|$)"],
        capture_output=True, text=True, check=True).stdout
    if not output.strip():
        return {}  # an older convert_bench, without these shapes
    report = json.loads(output)
    rates = {}
    for b in report["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration":
            continue  # the means and deviations of the repetitions
        kind, shape = b["name"].split("/")[:2]
        best = rates.setdefault(shape, {})
        best[kind] = max(b["bytes_per_second"] / 1e9, best.get(kind, 0.0))
    return {shape: (r.get("BM_Convert"), r.get("BM_MemoryLimit")) for shape, r in rates.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build-bench", help="folder of the Release build")
    parser.add_argument("--program", help="the program to measure (BUILD/m3u2plp)")
    parser.add_argument("--bench", help="its convert_bench (BUILD/convert_bench)")
    parser.add_argument("--io-limit", help="the I/O skeleton (BUILD/io_limit)")
    parser.add_argument("--baseline-program", help="another build's program, measured alongside")
    parser.add_argument("--baseline-bench", help="a convert_bench of the other build's libraries")
    parser.add_argument("--megabytes", type=int, default=100)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--memory-rounds", type=int, default=5)
    parser.add_argument("--min-time", type=float, default=0.5,
                        help="seconds each in-memory benchmark runs a round")
    parser.add_argument("--repetitions", type=int, default=5,
                        help="short in-memory runs a round, of which the best counts")
    parser.add_argument("--runs", type=int, default=5,
                        help="whole runs of each command a round, each timed against the other "
                             "commands' runs of its turn")
    parser.add_argument("--small-runs", type=int, default=25)
    parser.add_argument("--replace-output", action="store_true",
                        help="each whole run replaces its output of the previous turn, in place "
                             "of writing a new file")
    parser.add_argument("--dir", help="folder for the playlists (on the disk to measure)")
    parser.add_argument("--shapes", default=",".join(SHAPES))
    parser.add_argument("--sed", action="store_true",
                        help="also time a sed | iconv pipeline doing the job on the ascii shape")
    args = parser.parse_args()
    shapes = args.shapes.split(",")

    def built(path, name):
        return os.path.abspath(path or os.path.join(args.build, name))

    builds = {"this": (built(args.program, "m3u2plp"), built(args.bench, "convert_bench"))}
    if args.baseline_program:
        builds["baseline"] = (os.path.abspath(args.baseline_program),
                              args.baseline_bench and os.path.abspath(args.baseline_bench))
    io_limit = built(args.io_limit, "io_limit")
    generator = builds["this"][1]
    needed = [io_limit, "/usr/bin/time"] + [p for pair in builds.values() for p in pair if p]
    for path in needed:
        if not os.access(path, os.X_OK):
            sys.exit(f"{path} is missing: build with `cmake --workflow --preset bench`, "
                     "and install GNU time")
    folder = tempfile.mkdtemp(prefix="m3u2plp-bench-", dir=args.dir or args.build)
    try:
        commands = {}  # (shape, what) -> (argv, stdin)
        outputs = {}  # (shape, what) -> the file the command writes
        notes = []
        for shape in shapes:
            for name, size in ((shape, args.megabytes * 1_000_000), (shape + "-small", 1_000_000)):
                subprocess.run([generator, "--playlist", shape, str(size), f"{folder}/{name}.m3u"],
                               check=True)
                with open(f"{folder}/{name}.answers", "w") as answers:
                    answers.write(f"{folder}/ {name}\n")
            for build, (program, _) in builds.items():
                # Each build replaces an output of its own (from a link to the same playlist): the
                # other build's, just written, would cost it more to replace.
                name = shape if build == "this" else f"{shape}-{build}"
                if build != "this":
                    os.link(f"{folder}/{shape}.m3u", f"{folder}/{name}.m3u")
                    with open(f"{folder}/{name}.answers", "w") as answers:
                        answers.write(f"{folder}/ {name}\n")
                commands[(shape, build)] = ([program], f"{folder}/{name}.answers")
                outputs[(shape, build)] = f"{folder}/{name}.plp"
                run_once(*commands[(shape, build)])
                if build == "this":
                    shutil.copy(f"{folder}/{shape}.plp", f"{folder}/{shape}-reference.plp")
                elif not same_bytes(f"{folder}/{name}.plp", f"{folder}/{shape}-reference.plp"):
                    notes.append(f"{shape}: the {build} build's output differs from this build's")
            answers = f"{folder}/{shape}.answers"
            commands[(shape, "io-limit")] = (
                [io_limit, f"{folder}/{shape}.m3u", f"{folder}/{shape}-io.plp",
                 f"@{folder}/{shape}-reference.plp"], answers)
            outputs[(shape, "io-limit")] = f"{folder}/{shape}-io.plp"
            run_once(*commands[(shape, "io-limit")])

        # What setting up wrote (the playlists, the first outputs) reaches the disk before any run
        # is timed, so that no run waits on it.
        os.sync()

        # Interleaved rounds: each round times every shape's commands in turn, in an order that
        # turns from round to round, --runs turns of them (--small-runs for the small shapes).
        # Each command replaces its own output of its previous turn. On a disk that is told of
        # the blocks a file frees (`discard`), replacing a file takes its blocks' discard, and on
        # the virtual disk measured that took 0.15 ms a MB where the host had written them out,
        # 0.5 ms and up (and changing with the host's load) where the file was seconds old: half
        # a 100 MB run, and the most of the spread between rounds. When the host writes them out
        # is its own affair, alike for every command; paired runs a turn apart see it alike, as
        # they do another job's bursts (a run's processor time doubles in some). Measured, the
        # program against itself on 5 shapes, runs of 7 rounds: the medians over 0.86-1.14 with
        # one turn a round, the rounds' ratios, and the second build replacing the first's
        # output (12 runs); 0.93-1.08 with their own outputs, three turns and the pairs (7 runs);
        # 0.96-1.03 with five turns (6 runs).
        names = list(builds) + ["io-limit"]
        inflight = inflight_of(folder)
        times = {key: [] for key in commands}
        for round_ in range(args.rounds):
            for shape in shapes:
                keys = [(shape, name) for name in names]
                keys = keys[round_ % len(keys):] + keys[:round_ % len(keys)]
                runs = args.small_runs if shape in SMALL else args.runs
                round_times = {key: [] for key in keys}
                for _ in range(runs):
                    for key in keys:
                        if not args.replace_output:
                            # The discard of its blocks, which the unlink starts, is waited for.
                            # Replacing a file seconds old weighs the disk's discard in every run
                            # and makes the program's own work look smaller than a user sees it,
                            # who replaces a playlist written long ago or writes a new one:
                            # measured on ascii, utf16le-multi and file-uri, the program over the
                            # I/O limit came out at 0.96, 1.22 and 1.18 replacing its own output
                            # of the previous turn, 1.10, 1.50 and 1.56 writing a new one.
                            os.unlink(outputs[key])
                        settle(inflight)
                        round_times[key].append(run_once(*commands[key]))
                for key, values in round_times.items():
                    times[key].append(values)

        def ratios(a, b):
            """Command a's time over b's: the median of the ratios of runs paired in their turn
            (the runs a turn apart see the machine and the disk alike), and each round's median
            of its pairs."""
            rounds = [[x / y for x, y in zip(xs, ys)] for xs, ys in zip(times[a], times[b])]
            return (statistics.median([r for pairs in rounds for r in pairs]),
                    [statistics.median(pairs) for pairs in rounds])

        def ratio_spread(ratio, digits=2):
            """The median of the pairs, then the lowest and the highest of the rounds' medians."""
            middle, rounds = ratio
            return (f"{middle:.{digits}f} "
                    f"({min(rounds):.{digits}f}-{max(rounds):.{digits}f})")

        # In memory: each round runs, shape by shape, every build's convert_bench on that shape
        # in turn, so that the runs compared are seconds apart.
        memory = {build: {shape: ([], []) for shape in shapes} for build in builds}
        benches = [(build, bench) for build, (_, bench) in builds.items() if bench]
        for round_ in range(args.memory_rounds):
            for shape in shapes:
                turn = benches[round_ % len(benches):] + benches[:round_ % len(benches)]
                for build, bench in turn:
                    results = in_memory(bench, [shape], args.min_time, args.repetitions)
                    for name, (rate, limit) in results.items():
                        if rate:
                            memory[build][name][0].append(rate)
                        if rate and limit:
                            memory[build][name][1].append(rate / limit)

        cpu = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo")
                    if line.startswith("model name")), platform.processor())
        print(f"{args.megabytes} MB playlists (1000-tracks: 100 KB), {args.rounds} interleaved "
              f"rounds whole ({args.runs} turns a round, 1000-tracks {args.small_runs}), "
              f"{args.memory_rounds} in memory; {os.cpu_count()} cores ({cpu}); "
              f"playlists in {folder}.")
        print("Each figure: the median of the rounds (lowest-highest); each whole-run ratio: the "
              "median of the runs paired in their turn (the rounds' lowest-highest).")
        for note in notes:
            print(f"Note: {note}.")
        for build, (program, bench) in builds.items():
            print(f"\n{build} build: {program}\n")
            print("| shape | in memory, GB/s | × the memory limit | whole run × the I/O limit "
                  "| peak KiB, 1 MB | peak KiB, full | goals not met (median) |")
            print("|---|---|---|---|---|---|---|")
            for shape in shapes:
                rates, fractions = memory[build][shape]
                whole = ratios((shape, build), (shape, "io-limit"))
                peaks = [peak_kib(program, f"{folder}/{shape}{size}.answers")
                         for size in ("-small", "")]
                missed = []
                if whole[0] > WHOLE_GOAL.get(shape, WHOLE_GOAL_ELSE):
                    missed.append(f"whole run <= {WHOLE_GOAL.get(shape, WHOLE_GOAL_ELSE)}")
                if shape in MEMORY_GOAL and (not fractions or
                                             statistics.median(fractions) < MEMORY_GOAL[shape]):
                    missed.append(f"in memory >= {MEMORY_GOAL[shape]}")
                if max(peaks) >= PEAK_GOAL_KIB:
                    missed.append("peak < 6 MiB")
                print(f"| {shape} | {spread(rates)} | {spread(fractions)} | "
                      f"{ratio_spread(whole)} | {peaks[0]} | {peaks[1]} | "
                      f"{', '.join(missed) or 'none'} |")
        if "baseline" in builds:
            print("\nThis build as a multiple of the baseline (time: below 1 is faster; "
                  "in memory: rate, above 1 is faster)\n")
            print("| shape | in memory, rate | whole run, time |")
            print("|---|---|---|")
            for shape in shapes:
                this_rates, base_rates = memory["this"][shape][0], memory["baseline"][shape][0]
                speedup = [x / y for x, y in zip(this_rates, base_rates)]
                print(f"| {shape} | {spread(speedup, 3)} | "
                      f"{ratio_spread(ratios((shape, 'this'), (shape, 'baseline')), 3)} |")

        if args.sed and "ascii" in shapes:
            header = HEADER.replace("\r", "\\r").replace("\n", "\\n")
            sed = (f"{{ printf '{header}'; sed -e '/^#/d' -e 's/\\r$//' -e '/^[ \\t\\r]*$/d' "
                   f"-e 's|.*[\\\\/]||' -e 's/^/HDD, System\\\\Music\\\\/' -e 's/$/\\r\\r/' "
                   f"'{folder}/ascii.m3u'; }} | iconv -f UTF-8 -t UTF-16LE > '{folder}/sed.plp' "
                   f"&& sync '{folder}/sed.plp'")
            shell(sed)
            if not same_bytes(f"{folder}/sed.plp", f"{folder}/ascii-reference.plp"):
                sys.exit("the sed | iconv pipeline does not give the program's bytes")
            pipeline, program = [], []
            for _ in range(args.rounds):
                program.append(run_once(*commands[("ascii", "this")]))
                start = time.perf_counter()
                shell(sed)
                pipeline.append(time.perf_counter() - start)
            print(f"\nsed | iconv on ascii: "
                  f"{spread([x / y for x, y in zip(pipeline, program)], 1)} times the program's.")
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
