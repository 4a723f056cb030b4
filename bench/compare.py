#!/usr/bin/env python3
"""Measures the converter against the I/O it must do, and against a sed | iconv pipeline.

For each shape of playlist that bench/playlists.cpp makes (the benchmark writes them: ascii,
utf8, cr-only, utf16le, bare), times in interleaved rounds, so that all see the same machine:
  program   the built program, its dialogue piped in (it syncs its output to the disk);
  io-limit  cat reading the playlist once and writing the program's output bytes once, then sync;
and for the ascii shape also
  sed-iconv sed stripping comments and blank lines and keeping the last path component, with the
            folder prefix and line end added, iconv widening to UTF-16LE, then sync.
Times are the medians of the rounds; each ratio is the median of the rounds' own ratios, as the
two commands of a round see the disk at the same speed. Then runs the in-memory benchmark (Google Benchmark, the same shapes) and reads GNU time's peak
resident memory of the program at 1 MB and at the full size of each shape. Prints Markdown
tables. Needs python3, GNU time (/usr/bin/time) and the benchmark's build (libbenchmark-dev).

  python3 bench/compare.py [--build build-bench] [--megabytes 100] [--rounds 7] [--dir DIR]
                           [--shapes ascii,utf8,...]
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HEADER = "PLP PLAYLIST\r\nVERSION 1.20\r\n\r\n"
SHAPES = ["ascii", "utf8", "cr-only", "utf16le", "bare"]


def shell(command):
    subprocess.run(["bash", "-c", command], check=True, stdout=subprocess.DEVNULL)


def timed(command):
    start = time.perf_counter()
    shell(command)
    return time.perf_counter() - start


def peak_kib(program, folder, name):
    result = subprocess.run(["/usr/bin/time", "-f", "%M", program], input=f"{folder}/ {name}\n",
                            capture_output=True, text=True, check=True)
    return int(result.stderr.strip().splitlines()[-1])


def same_bytes(a, b):
    with open(a, "rb") as x, open(b, "rb") as y:
        return x.read() == y.read()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build-bench", help="folder of the Release build")
    parser.add_argument("--megabytes", type=int, default=100)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--dir", help="folder for the playlists (on the disk to measure)")
    parser.add_argument("--shapes", default=",".join(SHAPES))
    args = parser.parse_args()
    shapes = args.shapes.split(",")

    program = os.path.abspath(os.path.join(args.build, "m3u2plp"))
    bench = os.path.abspath(os.path.join(args.build, "convert_bench"))
    for needed in (program, bench, "/usr/bin/time"):
        if not os.access(needed, os.X_OK):
            sys.exit(f"{needed} is missing: build with `cmake --workflow --preset bench`, "
                     "and install GNU time")
    folder = tempfile.mkdtemp(prefix="m3u2plp-bench-", dir=args.dir or args.build)
    try:
        commands = {}
        for shape in shapes:
            for name, size in ((shape, args.megabytes * 1_000_000), (shape + "-small", 1_000_000)):
                subprocess.run([bench, "--playlist", shape, str(size), f"{folder}/{name}.m3u"],
                               check=True)
            shell(f"printf '%s/ {shape}\\n' '{folder}' | '{program}'")
            shutil.copy(f"{folder}/{shape}.plp", f"{folder}/{shape}-reference.plp")
            commands[(shape, "program")] = f"printf '%s/ {shape}\\n' '{folder}' | '{program}'"
            commands[(shape, "io-limit")] = (
                f"cat '{folder}/{shape}.m3u' > /dev/null && cat '{folder}/{shape}-reference.plp'"
                f" > '{folder}/{shape}-cat.plp' && sync '{folder}/{shape}-cat.plp'")
        if "ascii" in shapes:
            header = HEADER.replace("\r", "\\r").replace("\n", "\\n")
            commands[("ascii", "sed-iconv")] = (
                f"{{ printf '{header}'; sed -e '/^#/d' -e 's/\\r$//' -e '/^[ \\t\\r]*$/d' "
                f"-e 's|.*[\\\\/]||' -e 's/^/HDD, System\\\\Music\\\\/' -e 's/$/\\r\\r/' "
                f"'{folder}/ascii.m3u'; }} | iconv -f UTF-8 -t UTF-16LE > '{folder}/sed.plp' && "
                f"sync '{folder}/sed.plp'")
            shell(commands[("ascii", "sed-iconv")])
            if not same_bytes(f"{folder}/sed.plp", f"{folder}/ascii-reference.plp"):
                sys.exit("the sed | iconv pipeline does not give the program's bytes")

        # Each shape's program and io-limit in turn, then the slow pipeline against the program
        # apart, so that the pipeline's own writeback does not fall into the others' times.
        times = {key: [] for key in commands}
        ratios = {}  # the median of each round's ratio: a drift of the disk's speed cancels out
        groups = [[(shape, name) for shape in shapes for name in ("program", "io-limit")]]
        if "ascii" in shapes:
            groups.append([("ascii", "program"), ("ascii", "sed-iconv")])
        for keys in groups:
            group = {key: [] for key in keys}
            for round_ in range(args.rounds):
                for key in keys[round_ % len(keys):] + keys[:round_ % len(keys)]:
                    group[key].append(timed(commands[key]))
            for key, values in group.items():
                times[key] += values
            pairs = [(a, b) for a in keys for b in keys if a[0] == b[0] and a[1] != b[1]]
            for a, b in pairs:
                ratios[(a, b)] = statistics.median(x / y for x, y in zip(group[a], group[b]))
        median = {key: statistics.median(values) for key, values in times.items()}

        report = json.loads(subprocess.run(
            [bench, "--benchmark_format=json", "--benchmark_filter=BM_Convert"],
            capture_output=True, text=True, check=True).stdout)
        in_memory = {b["name"].split("/")[1]: b["bytes_per_second"] / 1e9
                     for b in report["benchmarks"]}

        print(f"{args.megabytes} MB playlists, {args.rounds} interleaved rounds, medians.\n")
        print("| shape | program s | io-limit s | program / io-limit | in memory GB/s "
              "| peak KiB, 1 MB | peak KiB, full |")
        print("|---|---|---|---|---|---|---|")
        for shape in shapes:
            program_s, io_s = median[(shape, "program")], median[(shape, "io-limit")]
            ratio = ratios[((shape, "program"), (shape, "io-limit"))]
            print(f"| {shape} | {program_s:.3f} | {io_s:.3f} | {ratio:.2f} | "
                  f"{in_memory.get(shape, float('nan')):.2f} | "
                  f"{peak_kib(program, folder, shape + '-small')} | "
                  f"{peak_kib(program, folder, shape)} |")
        if "ascii" in shapes:
            sed_s = median[("ascii", "sed-iconv")]
            print(f"\nsed | iconv on ascii: {sed_s:.3f} s, "
                  f"{ratios[(('ascii', 'sed-iconv'), ('ascii', 'program'))]:.1f} times the "
                  "program's.")
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
