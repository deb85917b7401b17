"""The whole update run and the idle tray updater, for bench.py (--only whole,idle).

whole: the agent in client/server mode (bench_agent.exe: Initialize, Search,
Update, Install) against nginx (catalogs and archives), the data-service double
and the SQL Server stand-in, on a release of N files in ten modules plus M
scripts; against the usual tools doing the same work: one curl process
fetching every archive over one kept-alive connection, unzip of each archive
into the same folders, the sqlite3 shell running the same batches, history
rows and backup. Both sides in a private Wine prefix, alternating. It also
prints the agent's time by step (from its trace) and, for the same archives
taken file by file in turn, the plain WinINet loop against the engine's
downloader and the two ways between them, and where an archive's time goes
by step (the loop's, the downloader's, the download thread's, and the pieces
alone: thread hand-over, progress event, folder, cache-entry removal).

idle: Velmora.exe in a private prefix with every peer answering "nothing new",
left in the tray; samples its CPU time, resident memory and thread count from
/proc and its handle count through bench_agent.exe.
"""
import json
import os
import random
import shutil
import socket
import sqlite3
import statistics
import subprocess
import sys
import time
import urllib.request
import zipfile

MODULES = "SAHFCEGIJK"  # ten client modules, none folded into another
SCRIPT_MODULES = "SAHFC"
STAMP = "2008-03-14 09:05"
SDBCFG = ("CREATE TABLE SDBCFG (PRD_CD TEXT, CON_CD TEXT, DB_FG TEXT, VER_FG TEXT, SIN_FG TEXT, CUR_CD TEXT, "
          "CUR_TY TEXT, SETUP_DT TEXT, DUMMY1 TEXT, DUMMY2 TEXT, LEVEL_CD TEXT, TEMP_CD TEXT, SUMMTD_FG TEXT, "
          "XP_FG TEXT, REG_NB TEXT, PASS_CD TEXT, CUST_CD TEXT, SUBLANG TEXT, FSTLANG TEXT, MOD_CNT TEXT, "
          "MOD_CNT_ENC TEXT, KEY_LOCK_NB TEXT, KEY_LOCK_DT TEXT, MOD_DT TEXT, PATCH_VER_FG TEXT, CUST_NM TEXT, "
          "CVT_CHK INTEGER)",
          "INSERT INTO SDBCFG VALUES ('015', 'KR02', '1', '1', '1', 'KRW', '1', '2008-01-01 00:00:00', '', '', "
          "'1', '', '0', '0', 'REG-77', '', 'C-9', 'JPN', 'KOR', '3', '', 'KL-1001', '2008-01-01 00:00:00', "
          "'2008-01-01 00:00:00', '0', 'Customer', 0)")


def wine_path(path):
    return "Z:" + path.replace("/", "\\")


def zip_date(text):
    day, clock = text.split(" ")
    y, m, d = (int(x) for x in day.split("-"))
    hh, mm = (int(x) for x in clock.split(":"))
    return (y, m, d, hh, mm, 0)


def write_zip(path, name, data, date=STAMP):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with zipfile.ZipFile(path, "w") as z:
        info = zipfile.ZipInfo(name, zip_date(date))
        info.compress_type = zipfile.ZIP_DEFLATED
        z.writestr(info, data)


def catalog_xml(rows):
    lines = ['<?xml version="1.0" encoding="utf-8"?>', "<catalog>"]
    for name, folder_type, path, size in rows:
        lines.append('  <fileinfo name="%s"><folderType>%s</folderType><version>1.0.0.1</version><path>%s</path>'
                     '<date>%s</date><size>%d</size></fileinfo>' % (name, folder_type, path, STAMP, size))
    lines.append("</catalog>")
    return ("\r\n".join(lines) + "\r\n").encode()


def product_database(path):
    """The product database with its configuration row."""
    with sqlite3.connect(path) as db:
        for statement in SDBCFG:
            db.execute(statement)


class Prefix:
    """A private copy of the build's Wine prefix with its own wineserver and
    keep-alive process, as tests/support/run-test.sh makes one."""

    def __init__(self, build, folder, env):
        self.build, self.folder = build, folder
        shared = os.path.join(build, "wineprefix")
        shutil.rmtree(folder, ignore_errors=True)
        wine_env = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "support",
                                "wine-env.sh")
        subprocess.run(["sh", "-c", '. "$0"; velmora_copy_prefix "$1" "$2"', wine_env, shared, folder], check=True)
        self.env = dict(env, WINEPREFIX=folder)
        subprocess.run(["wineserver", "-p"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.keepalive = subprocess.Popen(["wine64", os.path.join(build, "bin", "velmora_keepalive.exe")],
                                          env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL, start_new_session=True)

    def run(self, *command, **kw):
        return subprocess.run(["wine64"] + list(command), env=self.env, capture_output=True, text=True, **kw)

    def close(self):
        self.keepalive.terminate()
        try:
            self.keepalive.wait(10)
        except subprocess.TimeoutExpired:
            self.keepalive.kill()
        subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
        shutil.rmtree(self.folder, ignore_errors=True)


class Peers:
    """The data-service double (tests/base_net/ostra_service.py) and the SQL
    Server stand-in's folder and environment."""

    def __init__(self, args, folder):
        top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        self.folder = folder
        os.makedirs(os.path.join(folder, "ostra"), exist_ok=True)
        port_file = os.path.join(folder, "ostra", "port")
        self.ostra = subprocess.Popen([sys.executable, os.path.join(top, "tests", "base_net", "ostra_service.py"),
                                       "--port-file", port_file, "--history-pass", "lkjhgfdsapoiuytr"],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(200):
            if os.path.exists(port_file) and os.path.getsize(port_file) > 0:
                break
            time.sleep(0.05)
        with open(port_file) as f:
            self.ostra_url = "http://127.0.0.1:%s" % f.read().strip()
        self.standin = os.path.join(folder, "standin")
        os.makedirs(self.standin, exist_ok=True)
        self.env = dict(os.environ, ODBCSYSINI=os.path.join(args.build, "tests", "sqlserver_standin", "odbc"),
                        VELMORA_STANDIN_DIR=self.standin)

    def call(self, path, body=b""):
        request = urllib.request.Request(self.ostra_url + path, data=body, method="POST" if body is not None else "GET")
        with urllib.request.urlopen(request) as answer:
            return answer.read()

    def answer(self, site_url, modules=MODULES):
        """The double's normal answers, but the update server is the site, and no private files."""
        self.call("/_control/reset")
        self.call("/_control/data", json.dumps({
            "modules": [[["PRD_CD", "015"], ["MODULE_CD", m], ["MOD_CNT", "1"]] for m in modules],
            "menu": [], "url": [["URL_ADDR", site_url]]}).encode())

    def wsdl(self):
        return self.call("/OstraDataService/OstraDataService.asmx?wsdl", None)

    def fresh_database(self):
        """The stand-in's server state anew and the product database with its configuration row."""
        for name in ("msdb.db", "mwtarvex.db", "statements.log", "standin.log"):
            if os.path.exists(os.path.join(self.standin, name)):
                os.remove(os.path.join(self.standin, name))
        shutil.rmtree(os.path.join(self.standin, "drives"), ignore_errors=True)
        product_database(os.path.join(self.standin, "mwtarvex.db"))

    def close(self):
        self.ostra.terminate()
        self.ostra.wait(10)


def median(values):
    return statistics.median(values)


def publish_release(root, name, files, scripts, rng):
    """Site <root>/<name>: ten module catalogs with the files, COMMON and PRIVATE
    empty, the script catalog with the scripts. Returns (what the usual tools
    fetch: [(relative url, local archive, folder to unpack into or None)],
    the statements of the scripts in running order, [(installed file, size)])."""
    site = os.path.join(root, name)
    shutil.rmtree(site, ignore_errors=True)
    fetch, files_written = [], []
    per_module = [files // len(MODULES) + (1 if i < files % len(MODULES) else 0) for i in range(len(MODULES))]
    number = 0
    for module, count in zip(MODULES, per_module):
        rows = []
        for i in range(count):
            number += 1
            folder = "mod%s\\sub%d" % (module, i % 10)
            file_name = "file%05d.dat" % number
            size = rng.randint(1024, 8192)
            text = "".join(rng.choice("abcdefghij \n") for _ in range(256))
            body = (text * (size // len(text) + 1))[:size].encode()
            rows.append((file_name, "0", folder, size))
            rel = "UserFolder/%s/%s.zip" % (folder.replace("\\", "/"), file_name)
            write_zip(os.path.join(site, rel), file_name, body)
            fetch.append((rel, folder.replace("\\", "/")))
            files_written.append(("%s/%s" % (folder.replace("\\", "/"), file_name), size))
        write_zip(os.path.join(site, module + ".xml.zip"), module + ".xml", catalog_xml(rows))
        fetch.insert(0, (module + ".xml.zip", None))
    for catalog in ("COMMON", "PRIVATE"):
        write_zip(os.path.join(site, catalog + ".xml.zip"), catalog + ".xml", catalog_xml([]))
        fetch.insert(0, (catalog + ".xml.zip", None))
    names, dates, statements = [], set(), []
    for i in range(scripts):
        module = SCRIPT_MODULES[i % len(SCRIPT_MODULES)]
        day = 20080101 + (i // len(SCRIPT_MODULES)) % 28 + 100 * ((i // len(SCRIPT_MODULES)) // 28)
        names.append(("X%sT%d.SQL" % (module, day), module, str(day)))
        dates.add(str(day))
    script_xml = '<?xml version="1.0"?>\r\n<catalog>\r\n' + "".join(
        '<fileinfo name="%s"><folderType>60</folderType></fileinfo>\r\n' % n for n, _, _ in names) + "</catalog>\r\n"
    write_zip(os.path.join(site, "Script.xml.zip"), "Script.xml", script_xml.encode())
    write_zip(os.path.join(site, "Script.ini.zip"), "Script.ini",
              ("[DATE]\r\n" + "".join("%s=1\r\n" % d for d in sorted(dates))).encode())
    fetch.insert(0, ("Script.ini.zip", None))
    fetch.insert(0, ("Script.xml.zip", None))
    for number, (script, module, day) in enumerate(names):
        table = "BENCH_%s_%d" % (module, number)
        batch = ["CREATE TABLE %s (ID INTEGER, NAME NVARCHAR(40))" % table]
        batch += ["INSERT INTO %s (ID, NAME) VALUES (%d, 'name %d')" % (table, k, k) for k in range(4)]
        text = "".join(b + "\r\nGO\r\n" for b in batch)
        rel = "SpecialFolder/60/Script/%s.zip" % script
        write_zip(os.path.join(site, rel), script, text.encode())
        fetch.append((rel, None))
        statements += batch
        statements.append("DELETE FROM KTRDIARY WHERE MODULE_CD = '%s' AND VER_INFO = 'T%s'" % (module, day))
        statements.append("INSERT INTO KTRDIARY (MODULE_CD, UPGRADE_DT, VER_INFO, SOLUTION_CD) VALUES "
                          "('%s', datetime('now'), 'T%s', 'X')" % (module, day))
    return fetch, statements, files_written


def tools_script(work, base_url, fetch, statements, database, backup):
    """The usual tools' run as one shell script: curl, unzip of each, sqlite3."""
    downloads = os.path.join(work, "tools-download")
    install = os.path.join(work, "tools-install")
    with open(os.path.join(work, "curl.conf"), "w") as f:
        for rel, _ in fetch:
            f.write('url = "%s/%s"\noutput = "%s/%s"\n' % (base_url, rel, downloads, rel))
    with open(os.path.join(work, "tools.sql"), "w") as f:
        # The shell keeps SQLite's default durability, as the SQL Server
        # stand-in's driver does: both sides commit each statement alike.
        f.write("CREATE TABLE IF NOT EXISTS KTRDIARY (MODULE_CD NVARCHAR(10) NOT NULL, UPGRADE_DT DATETIME NOT NULL, "
                "VER_INFO NVARCHAR(20), SOLUTION_CD NVARCHAR(10));\n")
        f.write("VACUUM INTO '%s';\n" % backup)
        for statement in statements:
            f.write(statement + ";\n")
    lines = ["set -e", "curl -s -f --create-dirs -K '%s/curl.conf'" % work,
             "mkdir -p " + " ".join("'%s'" % os.path.join(install, folder)
                                    for folder in sorted(set(folder for _, folder in fetch if folder)))]
    for rel, folder in fetch:
        target = os.path.join(install, folder) if folder else os.path.join(downloads, os.path.dirname(rel))
        lines.append("unzip -q -o '%s/%s' -d '%s'" % (downloads, rel, target))
    lines.append("sqlite3 '%s' < '%s/tools.sql'" % (database, work))
    path = os.path.join(work, "tools.sh")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path, downloads, install


def bench_whole(args):
    files_sizes = [int(x) for x in args.files.split(",")]
    script_counts = [int(x) for x in args.scripts.split(",")]
    work = os.path.join(args.work, "whole")
    os.makedirs(work, exist_ok=True)
    peers = Peers(args, work)
    prefix = Prefix(args.build, os.path.join(work, "wineprefix"), peers.env)
    program = os.path.join(work, "program")
    os.makedirs(program, exist_ok=True)
    shutil.copy(os.path.join(args.build, "bin", "bench_agent.exe"), program)
    with open(os.path.join(program, "OstraDataService.wsdl"), "wb") as f:
        f.write(peers.wsdl())
    results = {}
    try:
        for files in files_sizes:
            for scripts in script_counts:
                results[(files, scripts)] = whole_pair(args, work, peers, prefix, program, files, scripts)
        history_call(args, work, peers, prefix, program)
    finally:
        prefix.close()
        peers.close()
    summary(results, files_sizes, script_counts)


def history_call(args, work, peers, prefix, program):
    """One script's upgrade-history record through the data service, as the
    agent sends it, against the double's own time for the same request."""
    out = prefix.run(os.path.join(program, "bench_agent.exe"), "soap",
                     wine_path(os.path.join(program, "OstraDataService.wsdl")), "50")
    fields = dict(part.split("=") for part in out.stdout.split() if "=" in part)
    if out.returncode != 0 or "per_call_ms" not in fields:
        print("history call: failed: %s" % out.stderr[-500:])
        return
    raw = peers.call("/_control/last", None)
    port = int(peers.ostra_url.rsplit(":", 1)[1])
    started = time.perf_counter()
    for _ in range(50):
        with socket.create_connection(("127.0.0.1", port)) as connection:
            connection.sendall(raw)
            while connection.recv(65536):
                pass
    double_ms = (time.perf_counter() - started) * 1000.0 / 50
    print("history record per script (50 calls): %.1f ms each; of it the service description loaded anew %.1f ms, "
          "the envelope %.1f ms, a request on a loaded client %.1f ms; the double alone answers in %.1f ms" % (
              float(fields["per_call_ms"]), float(fields["init_ms"]), float(fields["envelope_ms"]),
              float(fields["probe_call_ms"]), double_ms))
    sys.stdout.flush()


def whole_pair(args, work, peers, prefix, program, files, scripts):
    name = "whole%d_%d" % (files, scripts)
    fetch, statements, files_written = publish_release(args.root, name, files, scripts,
                                                       random.Random(files * 1000 + scripts))
    base_url = "http://127.0.0.1:%d/%s" % (args.port, name)
    install = os.path.join(work, "agent-install")
    temp = os.path.join(work, "agent-tmp")
    database = os.path.join(work, "tools.db")
    backup = os.path.join(work, "tools-backup.db")
    script, downloads, tools_install = tools_script(work, base_url, fetch, statements, database, backup)
    env = dict(prefix.env, TMP=wine_path(temp), TEMP=wine_path(temp))

    # The agent's per-item trace: where its time goes, step by step.
    trace = env.get("VELMORA_BENCH_TRACE", "")
    if trace.upper().startswith("Z:"):
        trace_file = trace[2:].replace("\\", "/")
    else:
        trace_file = os.path.join(work, "agent-trace.tsv")
        env["VELMORA_BENCH_TRACE"] = wine_path(trace_file)

    def agent():
        for folder in (install, temp):
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
        peers.fresh_database()
        peers.answer(base_url)
        out = subprocess.run(["wine64", os.path.join(program, "bench_agent.exe"), "run", base_url, wine_path(install)],
                             env=env, capture_output=True, text=True)
        fields = dict(part.split("=") for part in out.stdout.split() if "=" in part)
        if out.returncode != 0 or "ms" not in fields:
            sys.exit("bench_agent run failed: %s%s" % (out.stdout, out.stderr))
        got = sum(len(fs) for _, _, fs in os.walk(install))
        fields["steps"] = trace_steps(trace_file, float(fields["search_ms"]))
        return float(fields["ms"]), int(fields["peak_kb"]), fields, got

    def tools():
        for folder in (downloads, tools_install):
            shutil.rmtree(folder, ignore_errors=True)
        for path in (database, backup):
            if os.path.exists(path):
                os.remove(path)
        product_database(database)
        started = time.perf_counter()
        out = subprocess.run(["/usr/bin/time", "-f", "%M", "sh", script], capture_output=True, text=True)
        ms = (time.perf_counter() - started) * 1000.0
        if out.returncode != 0:
            sys.exit("the usual tools failed: %s" % out.stderr[-2000:])
        return ms, int(out.stderr.strip().splitlines()[-1]), {}, sum(len(fs) for _, _, fs in os.walk(tools_install))

    # The platform's floor under Wine, in the same prefix: a plain WinINet loop
    # (one session, one connection) fetching the same archives, and a plain
    # Win32 loop writing the same files.
    urls = os.path.join(work, "floor-urls.txt")
    with open(urls, "w") as f:
        f.write("".join(rel + "\n" for rel, _ in fetch))
    writes = os.path.join(work, "floor-files.txt")
    with open(writes, "w") as f:
        f.write("".join("%s\t%d\n" % (path, size) for path, size in files_written))
    floor_folder = os.path.join(work, "floor")

    def floor():
        shutil.rmtree(floor_folder, ignore_errors=True)
        os.makedirs(os.path.join(floor_folder, "fetched"))
        os.makedirs(os.path.join(floor_folder, "written"))
        got = {}
        for command in (["fetch", base_url, wine_path(urls), wine_path(os.path.join(floor_folder, "fetched")), "plain"],
                        ["write", wine_path(writes), wine_path(os.path.join(floor_folder, "written"))]):
            out = subprocess.run(["wine64", os.path.join(program, "bench_agent.exe")] + command, env=env,
                                 capture_output=True, text=True)
            if out.returncode != 0:
                sys.exit("bench_agent %s failed: %s" % (command[0], out.stderr))
            got.update(part.split("=") for part in out.stdout.split() if "=" in part)
        return float(got["fetch_ms"]), float(got["write_ms"])

    def mix():
        # The engine's downloader against the plain loop, file by file in turn.
        shutil.rmtree(floor_folder, ignore_errors=True)
        os.makedirs(floor_folder)
        out = subprocess.run(["wine64", os.path.join(program, "bench_agent.exe"), "fetch", base_url, wine_path(urls),
                              wine_path(floor_folder), "mix"], env=env, capture_output=True, text=True)
        if out.returncode != 0:
            sys.exit("bench_agent fetch mix failed: %s" % out.stderr)
        return dict(part.split("=") for part in out.stdout.split() if "=" in part)

    def breakdown():
        # Where an archive's time goes, by step (BenchAgent.cpp, Breakdown).
        shutil.rmtree(floor_folder, ignore_errors=True)
        os.makedirs(floor_folder)
        out = subprocess.run(["wine64", os.path.join(program, "bench_agent.exe"), "breakdown", base_url,
                              wine_path(urls), wine_path(floor_folder)], env=env, capture_output=True, text=True)
        if out.returncode != 0:
            sys.exit("bench_agent breakdown failed: %s" % out.stderr)
        return {k: float(v) for k, v in (part.split("=") for part in out.stdout.split() if "=" in part)}

    sides = [("agent", agent), ("curl+unzip+sqlite3", tools)]
    floors = []
    times = {n: [] for n, _ in sides}
    peaks = {n: 0 for n, _ in sides}
    phases = {"search_ms": [], "update_ms": [], "install_ms": []}
    counts = {}
    steps, mixes, breakdowns = [], [], []
    for round_ in range(args.whole_runs):
        for name_, run in (sides if round_ % 2 == 0 else list(reversed(sides))):
            ms, peak, fields, got = run()
            times[name_].append(ms)
            peaks[name_] = max(peaks[name_], peak)
            counts[name_] = got
            for key in phases:
                if key in fields:
                    phases[key].append(float(fields[key]))
            if fields.get("steps"):
                steps.append(fields["steps"])
        floors.append(floor())
        mixes.append(mix())
        breakdowns.append(breakdown())
    agent_median = median(times["agent"])
    print("whole update run, %d files in %d modules + %d scripts (ratio: the usual tools' time / the agent's)"
          % (files, len(MODULES), scripts, ))
    for name_, _ in sides:
        m = median(times[name_])
        ratio = "" if name_ == "agent" else "   ratio %.2f" % (m / agent_median)
        print("  %-22s median %9.1f ms (%.0f-%.0f)   peak %7d KB   %d files installed%s" % (
            name_, m, min(times[name_]), max(times[name_]), peaks[name_], counts[name_], ratio))
    print("  agent's steps (medians): search %.0f ms, update (backup, download) %.0f ms, install %.0f ms" % tuple(
        median(phases[k]) for k in ("search_ms", "update_ms", "install_ms")))
    if steps:
        print("  agent's time by step (medians, ms): " + ", ".join(
            "%s %.0f" % (name_, median([st[name_] for st in steps])) for name_ in steps[0]))
    print("  per archive, the same files in turn (medians, ms): plain WinINet loop %.2f; with a session per file %.2f; "
          "and a side file renamed %.2f; the engine's downloader %.2f" % tuple(
              median([float(m[k]) for m in mixes]) for k in ("plain_ms", "perfile_ms", "perfilepart_ms", "nocache_ms")))
    b = {k: median([d[k] for d in breakdowns]) for k in breakdowns[0]}
    print("  per archive by step (medians of the mean per file, ms; the files in turn by three ways):")
    print("    plain loop, session per file, side file renamed: session %.2f, request and answer %.2f, "
          "side file and body %.2f, rename %.2f, handles closed %.2f; in all %.2f" % tuple(
              b[k] for k in ("loop_open_ms", "loop_request_ms", "loop_body_ms", "loop_rename_ms", "loop_close_ms",
                             "loop_ms")))
    print("    the engine's downloader: to the headers' report %.2f, body to the last report %.2f, "
          "end and rename %.2f; in all %.2f (%.2f of the loop; %.1f reports)" % (
              b["engine_headers_ms"], b["engine_body_ms"], b["engine_end_ms"], b["engine_ms"],
              b["engine_ms"] / b["loop_ms"], b["engine_reports"]))
    print("    the download thread's way (folder, downloader, %.1f progress events to a message thread, "
          "cache-entry removal): %.2f" % (b["thread_events"], b["thread_ms"]))
    print("    pieces alone: a hand-over to a transfer thread and back %.2f, a progress event to the message thread "
          "and handled %.2f, the item's folder made again %.2f, a cache-entry removal (Wine's WinINet, also when "
          "there is no entry) %.2f" % (b["handover_ms"], b["event_ms"], b["folder_ms"], b["cache_ms"]))
    fetch_floor, write_floor = median([f[0] for f in floors]), median([f[1] for f in floors])
    print("  platform floor (medians): a plain WinINet loop fetching the %d archives %.0f ms (%.2f ms each); "
          "a plain Win32 loop writing the %d files %.0f ms" % (len(fetch), fetch_floor, fetch_floor / len(fetch),
                                                               len(files_written), write_floor))
    sys.stdout.flush()
    return {"agent": agent_median, "tools": median(times["curl+unzip+sqlite3"]), "agent_peak": peaks["agent"],
            "tools_peak": peaks["curl+unzip+sqlite3"], "floor": fetch_floor + write_floor}


def trace_steps(path, search_ms):
    """The agent's run in steps, from the times of its trace (see BenchAgent.cpp)."""
    try:
        with open(path, encoding="utf-8") as f:
            rows = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    except OSError:
        return None

    def times(step, kind=None):
        return [float(r[0]) for r in rows if r[1] == step and (kind is None or r[2] == kind)]

    try:
        status = [float(r[0]) for r in rows if r[1] == "status"]
        initialized, searched = times("initialized")[0], times("searched")[0]
        db, client = times("update", "DB"), times("update", "Client")
        idb, iclient = times("install", "DB"), times("install", "Client")
        update_end = client[-1] if client else (db[-1] if db else searched)
        install_files_from = iclient[0] if iclient else times("installed")[0]
        steps = {
            "initialize": search_ms - (searched - initialized),
            "search: data service": status[4] - initialized,
            "search: database": status[5] - status[4],
            "search: catalogs": searched - status[5],
            "update: lock, backup": (db or client)[0] - searched,
            "update: scripts": (client[0] if client else update_end) - db[0] if db else 0.0,
            "update: files": client[-1] - client[0] if client else 0.0,
            "update: end": times("updated")[0] - update_end,
            "install: start record": times("install started")[0] - times("install start")[0],
            "install: scripts and records": install_files_from - times("install started")[0],
            "install: files": iclient[-1] - iclient[0] if iclient else 0.0,
            "install: module records": times("installed")[0] - (iclient[-1] if iclient else install_files_from),
            "end": times("deleted")[0] - times("installed")[0],
        }
    except (IndexError, ValueError):
        return None
    return steps


def summary(results, files_sizes, script_counts):
    print("whole run per size (medians; per file: time / N at M = %d; per script: (t(M=%d) - t(M=%d)) / %d)" % (
        script_counts[0], script_counts[-1], script_counts[0], script_counts[-1] - script_counts[0]))
    print("  %6s %5s %10s %10s %6s %14s %14s %10s" % ("N", "M", "agent ms", "tools ms", "ratio", "agent peak KB",
                                                     "tools peak KB", "floor ms"))
    for (n, m), r in sorted(results.items()):
        print("  %6d %5d %10.0f %10.0f %6.2f %14d %14d %10.0f" % (
            n, m, r["agent"], r["tools"], r["tools"] / r["agent"], r["agent_peak"], r["tools_peak"], r["floor"]))
    print("  (floor: the plain WinINet loop fetching the same archives plus the plain Win32 loop writing the files)")
    per_file, per_script = {}, {}
    for n in files_sizes:
        low = results[(n, script_counts[0])]
        per_file[n] = {side: low[side] / n for side in ("agent", "tools")}
        if len(script_counts) > 1:
            high = results[(n, script_counts[-1])]
            per_script[n] = {side: (high[side] - low[side]) / (script_counts[-1] - script_counts[0])
                             for side in ("agent", "tools")}
        print("  N=%d: per file agent %.2f ms, tools %.2f ms%s" % (
            n, per_file[n]["agent"], per_file[n]["tools"],
            "; per script agent %.2f ms, tools %.2f ms" % (per_script[n]["agent"], per_script[n]["tools"])
            if n in per_script else ""))
    first, last = files_sizes[0], files_sizes[-1]
    if first != last:
        print("  growth N=%d to N=%d: per file agent x%.2f, tools x%.2f%s" % (
            first, last, per_file[last]["agent"] / per_file[first]["agent"],
            per_file[last]["tools"] / per_file[first]["tools"],
            "; per script agent x%.2f, tools x%.2f" % (
                per_script[last]["agent"] / per_script[first]["agent"],
                per_script[last]["tools"] / per_script[first]["tools"]) if per_script else ""))
    sys.stdout.flush()


# ---- idle ----

def proc_sample(pid):
    """(cpu seconds, RSS KB, anonymous RSS KB, threads) of a Linux process."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    cpu = (int(fields[11]) + int(fields[12])) / ticks
    status = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            status[key] = value.strip()
    return cpu, int(status["VmRSS"].split()[0]), int(status.get("RssAnon", "0 kB").split()[0]), int(status["Threads"])


def wineserver_pid(prefix_folder):
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if "wineserver" not in os.path.basename(os.readlink("/proc/%s/exe" % pid)):
                continue
            with open("/proc/%s/environ" % pid, "rb") as f:
                if ("WINEPREFIX=" + prefix_folder).encode() in f.read().split(b"\0"):
                    return int(pid)
        except OSError:
            continue
    return None


def bench_idle(args):
    if not os.environ.get("DISPLAY"):
        sys.exit("idle: needs a display for the tray (run bench/run.sh under xvfb-run -a)")
    work = os.path.join(args.work, "idle")
    os.makedirs(work, exist_ok=True)
    peers = Peers(args, work)
    prefix = Prefix(args.build, os.path.join(work, "wineprefix"), peers.env)
    velmora = None
    try:
        # Nothing new anywhere: one module whose one file is installed and
        # current, no scripts.
        name = "idle"
        site = os.path.join(args.root, name)
        shutil.rmtree(site, ignore_errors=True)
        body = b"0123456789"
        write_zip(os.path.join(site, "UserFolder", "current.dat.zip"), "current.dat", body)
        for catalog, rows in (("S", [("current.dat", "0", "", len(body))]), ("COMMON", []), ("PRIVATE", [])):
            write_zip(os.path.join(site, catalog + ".xml.zip"), catalog + ".xml", catalog_xml(rows))
        write_zip(os.path.join(site, "Script.xml.zip"), "Script.xml", b'<?xml version="1.0"?>\r\n<catalog>\r\n</catalog>\r\n')
        write_zip(os.path.join(site, "Script.ini.zip"), "Script.ini", b"[DATE]\r\n")
        site_url = "http://127.0.0.1:%d/%s" % (args.port, name)
        install = os.path.join(work, "install")
        os.makedirs(install, exist_ok=True)
        with open(os.path.join(install, "current.dat"), "wb") as f:
            f.write(body)
        stamp = time.mktime(zip_date(STAMP) + (0, 0, -1))
        os.utime(os.path.join(install, "current.dat"), (stamp, stamp))
        peers.fresh_database()
        peers.answer(site_url, ["S"])
        program = os.path.join(work, "program")
        os.makedirs(program, exist_ok=True)
        for source, target in (("Velmora.exe", "Velmora.exe"), ("velmora_standin.exe", "Sandrel.exe"),
                               ("bench_agent.exe", "bench_agent.exe")):
            shutil.copy(os.path.join(args.build, "bin", source), os.path.join(program, target))
        with open(os.path.join(program, "OstraDataService.wsdl"), "wb") as f:
            f.write(peers.wsdl())
        out = prefix.run(os.path.join(program, "bench_agent.exe"), "setup", wine_path(install))
        if out.returncode != 0:
            sys.exit("bench_agent setup failed: %s" % out.stderr)

        floor_pid = prefix.keepalive.pid
        velmora = subprocess.Popen(["wine64", os.path.join(program, "Velmora.exe")], cwd=program, env=prefix.env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        settle = 30.0
        print("idle: Velmora.exe started; %.0f s to settle, then %.1f minutes in the tray" % (settle, args.idle_minutes))
        sys.stdout.flush()
        time.sleep(settle)
        pid = velmora.pid if velmora.poll() is None else None
        if pid is None:
            sys.exit("idle: Velmora.exe ended")
        server = wineserver_pid(prefix.folder)
        samples = []
        end = time.time() + args.idle_minutes * 60.0
        interval = 5.0
        while True:
            now = time.time()
            cpu, rss, anon, threads = proc_sample(pid)
            server_cpu = proc_sample(server)[0] if server else 0.0
            handles = prefix.run(os.path.join(program, "bench_agent.exe"), "handles", "Velmora.exe")
            fields = dict(p.split("=") for p in handles.stdout.split() if "=" in p)
            samples.append((now, cpu, rss, anon, threads, int(fields.get("handles", -1)),
                            int(fields.get("threads", -1)), server_cpu))
            if now >= end:
                break
            time.sleep(max(0.0, min(interval, end - time.time())))
        floor = proc_sample(floor_pid) if os.path.exists("/proc/%d" % floor_pid) else None
        report_idle(samples, floor, server is not None)
    finally:
        if velmora and velmora.poll() is None:
            velmora.terminate()
            try:
                velmora.wait(10)
            except subprocess.TimeoutExpired:
                velmora.kill()
        prefix.close()
        peers.close()


def report_idle(samples, floor, with_server):
    first, last = samples[0], samples[-1]
    seconds = last[0] - first[0]
    share = 100.0 * (last[1] - first[1]) / seconds if seconds > 0 else 0.0
    server_share = 100.0 * (last[7] - first[7]) / seconds if seconds > 0 else 0.0
    print("idle in the tray, %.0f s, %d samples (the helper's handle query runs in the same prefix)" % (
        seconds, len(samples)))
    print("  CPU: %.3f %% of one core (Velmora.exe process)%s" % (
        share, "; wineserver of its prefix %.3f %%" % server_share if with_server else ""))
    print("  resident memory: start %d KB, end %d KB, max %d KB; of it anonymous (the process's own): "
          "start %d KB, end %d KB" % (first[2], last[2], max(s[2] for s in samples), first[3], last[3]))
    print("  threads (Linux) start %d end %d; Windows threads start %d end %d; handles start %d end %d" % (
        first[4], last[4], first[6], last[6], first[5], last[5]))
    half = samples[len(samples) // 2:]
    grows_memory = last[3] - min(s[3] for s in half) > 512
    grows_handles = last[5] > max(s[5] for s in samples[:max(1, len(samples) // 2)])
    print("  growth: memory %s, handles %s" % ("yes" if grows_memory else "no", "yes" if grows_handles else "no"))
    if floor:
        print("  platform floor (an idle Wine process with one hidden window, velmora_keepalive.exe): "
              "resident %d KB, anonymous %d KB" % (floor[1], floor[2]))
    sys.stdout.flush()
