#!/usr/bin/env python3
"""Runs the engine side by side with the usual tools and prints each side's
median and the ratio (usual tool's time / engine's time: 1.0 is as fast, more
is faster). Started by bench/run.sh, which prepares Wine, the build and nginx.

usage: bench.py --build DIR --work DIR --port N [--runs N] [--only PARTS] [--quick]

The parts "whole" (a whole update run of the agent against curl, unzip and the
sqlite3 shell) and "idle" (Velmora.exe in the tray) live in whole.py.
"""
import argparse
import os
import random
import statistics
import subprocess
import sys
import time
import zipfile

ARGS = None


def wine_path(path):
    return "Z:" + path.replace("/", "\\")


def engine_fields(exe_name, *arguments):
    """Runs one of the bench executables under Wine: the fields it printed."""
    exe = os.path.join(ARGS.build, "bin", exe_name)
    out = subprocess.run(["wine64", exe] + list(arguments), capture_output=True, text=True)
    if out.returncode != 0:
        sys.exit("%s %s failed: %s%s" % (exe_name, arguments[0], out.stdout, out.stderr))
    return dict(part.split("=") for part in out.stdout.split())


def engine(*arguments):
    """Runs bench_engine.exe under Wine: (ms, peak KB, count) as it measured them."""
    fields = engine_fields("bench_engine.exe", *arguments)
    return float(fields["ms"]), int(fields["peak_kb"]), int(fields["count"])


def check_phases(url, install):
    """Where the check's time goes: the engine built with its phase timers,
    run ARGS.runs times; prints each phase's median."""
    phases, totals = {}, []
    for _ in range(ARGS.runs):
        fields = engine_fields("bench_check_phases.exe", "check", url, wine_path(install))
        totals.append(float(fields["ms"]))
        for item in fields["phases"].split(","):
            name, ms = item.split(":")
            phases.setdefault(name, []).append(float(ms))
    print("  breakdown (engine with phase timers, medians of %d runs, ms): %s; total %.1f" % (
        ARGS.runs, ", ".join("%s %.1f" % (name, statistics.median(values)) for name, values in phases.items()),
        statistics.median(totals)))
    sys.stdout.flush()


def native(command, stdin=None):
    """Runs a Linux command under /usr/bin/time: (ms of wall time, peak KB)."""
    started = time.perf_counter()
    out = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, stdin=stdin, capture_output=True, text=True)
    ms = (time.perf_counter() - started) * 1000.0
    if out.returncode != 0:
        sys.exit("%s failed: %s" % (command[0], out.stderr))
    return ms, int(out.stderr.strip().splitlines()[-1])


def compare(title, sides, prepare=None):
    """Runs the sides alternately ARGS.runs times; sides: [(name, run)], the engine first."""
    times = {name: [] for name, _ in sides}
    peaks = {name: 0 for name, _ in sides}
    for round_ in range(ARGS.runs):
        order = sides if round_ % 2 == 0 else list(reversed(sides))
        for name, run in order:
            if prepare:
                prepare()
            ms, peak = run()[:2]
            times[name].append(ms)
            peaks[name] = max(peaks[name], peak)
    engine_name = sides[0][0]
    engine_median = statistics.median(times[engine_name])
    print("%s" % title)
    for name, _ in sides:
        median = statistics.median(times[name])
        ratio = "" if name == engine_name else "   ratio %.2f" % (median / engine_median)
        print("  %-22s median %9.1f ms (%.0f-%.0f)   peak %7d KB%s" % (name, median, min(times[name]),
                                                                   max(times[name]), peaks[name], ratio))
    sys.stdout.flush()
    return {name: statistics.median(values) for name, values in times.items()}


def bench_download():
    data = os.path.join(ARGS.root, "big.bin")
    size = ARGS.download_mib * 1024 * 1024
    if not os.path.exists(data) or os.path.getsize(data) != size:
        with open(data, "wb") as f:
            block = random.Random(1).randbytes(1024 * 1024)
            for _ in range(ARGS.download_mib):
                f.write(block)
    url = "http://127.0.0.1:%d/big.bin" % ARGS.port
    target = os.path.join(ARGS.work, "big.out")

    def no_target():  # neither side pays for the last run's file
        if os.path.exists(target):
            os.remove(target)
    compare("download of %d MiB over loopback (ratio: the other side's time / the engine's)" % ARGS.download_mib, [
        ("engine", lambda: engine("download", url, wine_path(target))),
        ("plain WinINet loop", lambda: engine("wininet", url, wine_path(target))),
        ("same, 256 KiB reads", lambda: engine("wininet", url, wine_path(target), "256")),
        ("curl", lambda: native(["curl", "-s", "-o", target, url])),
    ], prepare=no_target)
    os.remove(target)


def bench_unzip():
    for count, size in ((2000, 2000), (4, 20 * 1024 * 1024)):
        archive = os.path.join(ARGS.work, "files%d.zip" % count)
        rnd = random.Random(2)
        listing = os.path.join(ARGS.work, "files%d.txt" % count)  # what the plain loop writes
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z, open(listing, "w") as names:
            for i in range(count):
                text = "".join(rnd.choice("abcdefgh \n") for _ in range(min(size, 4096)))
                body = (text * (size // len(text) + 1))[:size]
                z.writestr("pkg/sub%d/file%05d.txt" % (i % 20, i), body)
                names.write("pkg\\sub%d\\file%05d.txt\t%d\n" % (i % 20, i, size))
        out = os.path.join(ARGS.work, "unzipped")

        def clear():
            subprocess.run(["rm", "-rf", out])
            os.makedirs(out)
        label = "%d small files" % count if count > 100 else "%d files of %d MiB" % (count, size // (1 << 20))
        compare("unpacking %s (plain Win32 loop: the same files written, no inflating)" % label, [
            ("engine", lambda: engine("unzip", wine_path(archive), wine_path(out))),
            ("plain Win32 loop", lambda: engine("write", wine_path(listing), wine_path(out))),
            ("unzip", lambda: native(["unzip", "-q", "-o", archive, "-d", out])),
        ], prepare=clear)


def catalog_xml(count):
    lines = ['<?xml version="1.0"?>', "<catalog>"]
    for i in range(count):
        lines.append('  <fileinfo name="file%05d.dat"><folderType>0</folderType><version>1.0</version>'
                     '<path>bin\\part%d</path><date>2024-05-01 10:00</date><size>10</size></fileinfo>'
                     % (i, i % 20))
    lines.append("</catalog>")
    return "\r\n".join(lines) + "\r\n"


def bench_catalog():
    stamp = time.mktime((2024, 5, 1, 10, 0, 30, 0, 0, -1))
    for count in (2000, 5000, 20000):
        name = "Catalog%d" % count
        site = os.path.join(ARGS.root, "site", name)
        os.makedirs(site, exist_ok=True)
        xml = catalog_xml(count)
        with open(os.path.join(ARGS.work, name + ".xml"), "w") as f:
            f.write(xml)
        with zipfile.ZipFile(os.path.join(site, name + ".xml.zip"), "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr(name + ".xml", xml)
        install = os.path.join(ARGS.work, "install%d" % count)
        for i in range(count):  # every local file current
            folder = os.path.join(install, "bin", "part%d" % (i % 20))
            os.makedirs(folder, exist_ok=True)
            path = os.path.join(folder, "file%05d.dat" % i)
            if not os.path.exists(path):
                with open(path, "w") as f:
                    f.write("0123456789")
                os.utime(path, (stamp, stamp))
        url = "http://127.0.0.1:%d/site/%s" % (ARGS.port, name)
        compare("catalog check of %d entries, every file current (ratio: MSXML's time / the check's)" % count, [
            ("engine check", lambda: engine("check", url, wine_path(install))),
            ("bare MSXML load+select", lambda: engine("msxml", wine_path(os.path.join(ARGS.work, name + ".xml")))),
        ])
        check_phases(url, install)


def bench_script():
    batches = ARGS.batches
    lines_engine, lines_shell = [], []
    lines_engine.append("CREATE TABLE BENCH (ID INTEGER, NAME NVARCHAR(40))\r\nGO\r\n")
    lines_shell.append("CREATE TABLE BENCH (ID INTEGER, NAME NVARCHAR(40));\n")
    for i in range(1, batches + 1):
        statement = "INSERT INTO BENCH (ID, NAME) VALUES (%d, 'name %d')" % (i, i)
        lines_engine.append(statement + "\r\nGO\r\n")
        lines_shell.append(statement + ";\n")
    script = os.path.join(ARGS.work, "XAD20080301.SQL")
    with open(script, "w") as f:
        f.write("".join(lines_engine))
    statements = os.path.join(ARGS.work, "statements.sql")
    with open(statements, "w") as f:
        f.write("PRAGMA synchronous = NORMAL;\n" + "".join(lines_shell))
    for label, folder in (("disk", ARGS.work), ("memory-backed storage (/dev/shm)", ARGS.shm)):
        database = os.path.join(folder, "bench.db")

        def fresh():
            for suffix in ("", "-journal"):
                if os.path.exists(database + suffix):
                    os.remove(database + suffix)

        def shell():
            with open(statements) as f:
                return native(["sqlite3", database], stdin=f)
        compare("script runner, %d single-statement batches on %s (connect and run on both sides)" % (batches, label), [
            ("engine script runner", lambda: engine("script", database, wine_path(script))),
            ("sqlite3 shell", shell),
        ], prepare=fresh)
        fresh()


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--shm", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--download-mib", type=int, default=200)
    parser.add_argument("--batches", type=int, default=1000)
    parser.add_argument("--only", default="download,unzip,catalog,script")
    parser.add_argument("--quick", action="store_true",
                        help="whole: N = 500, 2,000 and M = 20, 200 only; idle: 1 minute")
    parser.add_argument("--files", default="500,2000,5000", help="whole: the release sizes N")
    parser.add_argument("--scripts", default="20,200", help="whole: the script counts M")
    parser.add_argument("--whole-runs", type=int, default=3, help="whole: runs of each side per size")
    parser.add_argument("--idle-minutes", type=float, default=10.0)
    ARGS = parser.parse_args()
    if ARGS.quick:
        ARGS.files = "500,2000"
        ARGS.idle_minutes = min(ARGS.idle_minutes, 1.0)
    import whole
    parts = {"download": bench_download, "unzip": bench_unzip, "catalog": bench_catalog, "script": bench_script,
             "whole": lambda: whole.bench_whole(ARGS), "idle": lambda: whole.bench_idle(ARGS)}
    for part in ARGS.only.split(","):
        parts[part]()


if __name__ == "__main__":
    main()
