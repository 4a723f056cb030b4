#!/usr/bin/env python3
"""Measures the converter against the I/O it must do and against a sed | iconv pipeline.

Generates a playlist of #EXTINF lines and Windows paths with CR LF line ends, then times, in
interleaved rounds so that all three see the same machine:
  program   the built program, its dialogue piped in (it syncs its output to the disk);
  io-limit  cat reading the playlist once and writing the program's output bytes once, then sync;
  sed-iconv sed stripping comments and blank lines and keeping the last path component, with the
            folder prefix and line end added, iconv widening to UTF-16LE, then sync.
Also runs the in-memory benchmark (Google Benchmark) and GNU time's peak resident memory of the
program at 1 MB and at the full size. Prints a Markdown table.

  python3 bench/compare.py [--build build-bench] [--megabytes 100] [--rounds 7] [--dir DIR]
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


def generate(path, size):
    with open(path, "wb") as out:
        out.write(b"#EXTM3U\r\n")
        written, i = 9, 0
        while written < size:
            n = str(i)
            block = (f"#EXTINF:215,Artist {i % 97} - Title {n}\r\n"
                     f"C:\\Users\\Music\\Artist {i % 97}\\Album {i % 13}\\{n} Title.mp3\r\n")
            data = block.encode()
            out.write(data)
            written += len(data)
            i += 1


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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build-bench", help="folder of the Release build")
    parser.add_argument("--megabytes", type=int, default=100)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--dir", help="folder for the playlists (on the disk to measure)")
    args = parser.parse_args()

    program = os.path.abspath(os.path.join(args.build, "m3u2plp"))
    bench = os.path.abspath(os.path.join(args.build, "convert_bench"))
    folder = tempfile.mkdtemp(prefix="m3u2plp-bench-", dir=args.dir or args.build)
    try:
        big, small = os.path.join(folder, "big.m3u"), os.path.join(folder, "small.m3u")
        generate(big, args.megabytes * 1_000_000)
        generate(small, 1_000_000)
        shell(f"printf '%s/ big\\n' '{folder}' | '{program}'")
        shutil.copy(os.path.join(folder, "big.plp"), os.path.join(folder, "reference.plp"))

        header = HEADER.replace("\r", "\\r").replace("\n", "\\n")
        commands = {
            "program": f"printf '%s/ big\\n' '{folder}' | '{program}'",
            "io-limit": f"cat '{big}' > /dev/null && cat '{folder}/reference.plp' > "
                        f"'{folder}/cat.plp' && sync '{folder}/cat.plp'",
            "sed-iconv": f"{{ printf '{header}'; sed -e '/^#/d' -e 's/\\r$//' -e '/^[ \\t\\r]*$/d' "
                         f"-e 's|.*[\\\\/]||' -e 's/^/HDD, System\\\\Music\\\\/' -e 's/$/\\r\\r/' "
                         f"'{big}'; }} | iconv -f UTF-8 -t UTF-16LE > '{folder}/sed.plp' && "
                         f"sync '{folder}/sed.plp'",
        }
        shell(commands["sed-iconv"])
        if not filecmp_equal(os.path.join(folder, "sed.plp"), os.path.join(folder, "reference.plp")):
            sys.exit("the sed | iconv pipeline does not give the program's bytes")

        times = {name: [] for name in commands}
        names = list(commands)
        for round_ in range(args.rounds):
            order = names[round_ % len(names):] + names[:round_ % len(names)]
            for name in order:
                times[name].append(timed(commands[name]))
        median = {name: statistics.median(values) for name, values in times.items()}

        memory = json.loads(subprocess.run(
            [bench, "--benchmark_format=json", "--benchmark_filter=BM_Convert"],
            capture_output=True, text=True, check=True).stdout)
        in_memory = {b["name"]: b["bytes_per_second"] / 1e9 for b in memory["benchmarks"]}

        size = os.path.getsize(big)
        print(f"Input: {size / 1e6:.0f} MB, {args.rounds} interleaved rounds, medians.\n")
        print("| measure | value |")
        print("|---|---|")
        for name in names:
            print(f"| {name}: seconds | {median[name]:.3f} |")
        print(f"| program / io-limit | {median['program'] / median['io-limit']:.2f} |")
        print(f"| sed-iconv / program | {median['sed-iconv'] / median['program']:.1f} |")
        for name, rate in in_memory.items():
            print(f"| in memory, {name}: GB of input per second | {rate:.2f} |")
        print(f"| peak resident memory, 1 MB input: KiB | {peak_kib(program, folder, 'small')} |")
        print(f"| peak resident memory, {size / 1e6:.0f} MB input: KiB | "
              f"{peak_kib(program, folder, 'big')} |")
    finally:
        shutil.rmtree(folder)


def filecmp_equal(a, b):
    with open(a, "rb") as x, open(b, "rb") as y:
        return x.read() == y.read()


if __name__ == "__main__":
    main()
