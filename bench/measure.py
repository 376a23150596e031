#!/usr/bin/env python3
"""Times the converter and peer tools on the same images; prints a table.

For each image every command runs RUNS times, in turns (so a slow spell of
a shared machine touches all of them alike). The table shows the median
wall time, the median CPU time (user and system, of the command and its
children), the median peak resident memory (from /usr/bin/time -f %M),
and the ratios the benchmark is judged by (of wall times).

With --floor FLOOR_WRITER (bench/build-floor.sh builds it), each turn also
hands the converter's output files to the floor writer right after the
converter: it formats and writes the same bytes again from their parsed
lines and reports how long that took. The floor of an image is the
statistics' median time plus that median: what reading the DWARF and
writing the converter's output costs at the least.

usage: measure.py --tool VETRASC [--runs N] [--floor FLOOR_WRITER] IMAGE...
"""
import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def section_size(image, name):
    out = subprocess.run(["readelf", "-SW", image], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        fields = line.replace("[ ", "[").split()
        if len(fields) > 5 and fields[1] == name:
            return int(fields[5], 16)
    return 0


def cpu_of_children():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run_once(argv, scratch):
    """Wall seconds, CPU seconds and peak resident KB of one run (output
    discarded).

    The peak comes from /usr/bin/time: a child of this Python process would
    report at least the interpreter's own size, which the exec inherits. The
    CPU time is what the finished children of this process used during the
    run: the command's threads and /usr/bin/time's own few milliseconds."""
    report = os.path.join(scratch, "peak.txt")
    with open(os.devnull, "wb") as null:
        cpu = cpu_of_children()
        start = time.perf_counter()
        status = subprocess.call(["/usr/bin/time", "-f", "%M", "-o", report] + argv, stdout=null, stderr=null)
        seconds = time.perf_counter() - start
        cpu = cpu_of_children() - cpu
    with open(report) as f:
        peak = int(f.read().split()[-1])
    return seconds, cpu, peak, status


def floor_once(floor, base, scratch):
    """The floor writer's format-and-write seconds on the converter's
    output files of `base`."""
    files = [base + "." + kind for kind in ("SYM", "MEB", "LIN") if os.path.exists(base + "." + kind)]
    if not files:
        sys.exit("the converter wrote no output for the floor writer")
    folder = os.path.join(scratch, "floor")
    os.makedirs(folder, exist_ok=True)
    done = subprocess.run([floor, folder] + files, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit("floor writer failed: %s" % done.stderr.strip())
    return float(done.stdout.split()[-1])


def commands(tool, image, scratch):
    base = os.path.join(scratch, "conv")
    return [
        ("vetrasc", [tool, image, "-o", base]),
        ("llvm-dwarfdump --debug-info --debug-line",
         ["llvm-dwarfdump", "--debug-info", "--debug-line", image]),
        ("llvm-dwarfdump --statistics", ["llvm-dwarfdump", "--statistics", image]),
        ("readelf --debug-dump=info,line", ["readelf", "--debug-dump=info,line", image]),
        ("vetrasc -a", [tool, image, "-a", "-o", base]),
        ("objcopy -O srec", ["objcopy", "-O", "srec", image, os.path.join(scratch, "image.srec")]),
    ]


def measure(tool, image, runs, floor):
    """Per command: (median wall s, median peak KB, wall times of the turns,
    median CPU s); with a floor writer also FLOOR: its median and times."""
    scratch = tempfile.mkdtemp(prefix="vetrasc-bench-")
    try:
        cmds = commands(tool, image, scratch)
        times = {name: [] for name, _ in cmds}
        cpus = {name: [] for name, _ in cmds}
        peaks = {name: [] for name, _ in cmds}
        writes = []
        for _ in range(runs):
            for name, argv in cmds:
                seconds, cpu, peak, status = run_once(argv, scratch)
                if status not in (0,) and not name.startswith("vetrasc"):
                    sys.exit("%s failed on %s" % (name, image))
                times[name].append(seconds)
                cpus[name].append(cpu)
                peaks[name].append(peak)
                # Before "vetrasc -a" writes over the same files.
                if floor and name == "vetrasc":
                    writes.append(floor_once(floor, os.path.join(scratch, "conv"), scratch))
        result = {name: (statistics.median(times[name]), statistics.median(peaks[name]), times[name],
                         statistics.median(cpus[name]))
                  for name, _ in cmds}
        if writes:
            result[FLOOR] = (statistics.median(writes), writes)
        return result
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


FLOOR = "floor writer"


def paired(own, other):
    """The median of the turn-by-turn ratios own[i] / other[i]."""
    return statistics.median(a / b for a, b in zip(own, other))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--floor", help="the floor writer (bench/build-floor.sh)")
    parser.add_argument("images", nargs="+")
    args = parser.parse_args()

    results = []
    for image in args.images:
        info = section_size(image, ".debug_info")
        line = section_size(image, ".debug_line")
        results.append((image, info, line, measure(args.tool, image, args.runs, args.floor)))

    dump = "llvm-dwarfdump --debug-info --debug-line"
    stats = "llvm-dwarfdump --statistics"
    print("medians of %d runs; time in seconds, peak resident memory in MB" % args.runs)
    print()
    print("| image | .debug_info MB | .debug_line MB | command | time s | CPU s | peak MB | vs vetrasc |")
    print("|---|---:|---:|---|---:|---:|---:|---:|")
    for image, info, line, r in results:
        own = r["vetrasc"][0]
        own_a = r["vetrasc -a"][0]
        for name, value in r.items():
            if name == FLOOR:
                continue
            seconds, peak, _, cpu = value
            ref = own_a if name == "objcopy -O srec" else own
            ratio = "" if name.startswith("vetrasc") else "%.2f" % (ref / seconds)
            print("| %s | %.1f | %.1f | %s | %.3f | %.3f | %.1f | %s |"
                  % (os.path.basename(image), info / 2**20, line / 2**20, name, seconds, cpu, peak / 1024, ratio))
    print()
    print("vs vetrasc: the converter's wall time over the tool's (vetrasc -a for objcopy); "
          "CPU s: user and system time.")
    print()
    print("| image | vetrasc s | vetrasc CPU s | dump s | statistics s "
          "| vetrasc / dump time | vetrasc / statistics time | same turns: / dump | / statistics "
          "| vetrasc / dump peak |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for image, _, _, r in results:
        print("| %s | %.3f | %.3f | %.3f | %.3f | %.2f | %.2f | %.2f | %.2f | %.2f |" % (
            os.path.basename(image), r["vetrasc"][0], r["vetrasc"][3], r[dump][0], r[stats][0],
            r["vetrasc"][0] / r[dump][0], r["vetrasc"][0] / r[stats][0],
            paired(r["vetrasc"][2], r[dump][2]), paired(r["vetrasc"][2], r[stats][2]),
            r["vetrasc"][1] / r[dump][1]))
    print()
    print("same turns: the median over the turns of the ratio of two times taken one right after the other "
          "(steadier than the ratio of medians on a shared machine).")
    if args.floor:
        print()
        print("| image | statistics s | format and write s | floor s | vetrasc s | vetrasc / floor "
              "| same turns: / floor |")
        print("|---|---:|---:|---:|---:|---:|---:|")
        for image, _, _, r in results:
            write, writes = r[FLOOR]
            floors = [a + b for a, b in zip(r[stats][2], writes)]
            print("| %s | %.3f | %.3f | %.3f | %.3f | %.2f | %.2f |" % (
                os.path.basename(image), r[stats][0], write, r[stats][0] + write, r["vetrasc"][0],
                r["vetrasc"][0] / (r[stats][0] + write), paired(r["vetrasc"][2], floors)))
        print()
        print("floor: the statistics' median time plus the floor writer's median time to format and write "
              "the converter's output again (same turns: each turn's statistics time plus its write).")
    # Growth between successive images of one series: the same name up to
    # the size and the DWARF version (bench-gcc-160-d4.elf: bench-gcc).
    def series(image):
        return os.path.basename(image).rsplit("-", 2)[0]

    steps = [(a, b) for a, b in zip(results, results[1:]) if series(a[0]) == series(b[0])]
    if steps:
        print()
        print("| step | input x | vetrasc time x | vetrasc peak x | dwarfdump time x | statistics time x |")
        print("|---|---:|---:|---:|---:|---:|")
        for (n0, i0, _, r0), (n1, i1, _, r1) in steps:
            print("| %s: %.1f -> %.1f MB | %.2f | %.2f | %.2f | %.2f | %.2f |" % (
                series(n1).replace("bench-", "", 1), i0 / 2**20, i1 / 2**20, i1 / i0,
                r1["vetrasc"][0] / r0["vetrasc"][0], r1["vetrasc"][1] / r0["vetrasc"][1],
                r1[dump][0] / r0[dump][0], r1[stats][0] / r0[stats][0]))

if __name__ == "__main__":
    main()
