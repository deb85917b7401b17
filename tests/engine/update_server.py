#!/usr/bin/env python3
"""Local update server for the tests: static files plus ZIP archives made on request.

usage: update_server.py --port-file F [--root DIR] [--seed DIR]...

Serves the folder ROOT (default: a folder "root" beside the port file) on
127.0.0.1 on a free port, which it writes to F. Other test folders may reuse it.

A GET of /p answers, in this order:
  1. a fault listed for /p in ROOT/_faults.json (see below);
  2. the file ROOT/p when it exists;
  3. for /p ending in ".zip": the archive described by ROOT/p.json (see below), or,
     when ROOT/p without ".zip" is a file, an archive whose one deflated entry is
     that file under its own name, stamped with the file's modification time;
  4. otherwise 404 with a small HTML page as the body.
Every request is appended to ROOT/_requests.log as "<path> <status>".

_faults.json maps a path to a fault, read at every request:
  {"status": 404}                     answer that status with an HTML page
  {"serve": "q"}                      answer what a GET of /q would (q relative to ROOT)
  {"hold": S}                         say nothing for S seconds (at most 10), then answer
  {"stall": {"after": N, "seconds": S}} send N body bytes, wait S seconds (at most 10), go on
  {"throttle": {"chunk": N, "delay": S}} send the body in N-byte pieces, S seconds apart
  {"cut": N}                          announce the full length, send N bytes, close
  "times": K (optional)               the fault applies to the first K requests only

An archive description (p.json):
  {"entries": [{"name": "stored/path", "text": "...", "base64": "...", "source": "file in ROOT",
                "method": "deflate" | "store", "date": "YYYY-MM-DD HH:MM"}],
   "damage": "crc" | "data" (optional: break the first entry)}
"""
import argparse
import base64
import io
import json
import os
import shutil
import socket
import struct
import threading
import time
import zipfile
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import unquote, urlsplit

MAX_STALL = 10.0
MAX_THROTTLE_TOTAL = 20.0

ROOT = "."
LOCK = threading.Lock()
FAULT_COUNTS = {}


def parse_date(text):
    day, _, clock = text.partition(" ")
    year, month, mday = (int(x) for x in day.split("-"))
    hour, minute = (int(x) for x in (clock or "0:0").split(":")[:2])
    return (year, month, mday, hour, minute, 0)


def entry_bytes(described):
    if "text" in described:
        return described["text"].encode("utf-8")
    if "base64" in described:
        return base64.b64decode(described["base64"])
    if "source" in described:
        with open(os.path.join(ROOT, described["source"]), "rb") as f:
            return f.read()
    return b""


def build_zip(entries, damage=None):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for described in entries:
            info = zipfile.ZipInfo(described["name"], parse_date(described.get("date", "2008-03-14 09:05")))
            info.compress_type = zipfile.ZIP_STORED if described.get("method") == "store" else zipfile.ZIP_DEFLATED
            archive.writestr(info, entry_bytes(described))
    data = bytearray(buffer.getvalue())
    if damage:
        # The first local header starts at 0: CRC at 14, name length at 26, extra at 28.
        name_len, extra_len = struct.unpack_from("<HH", data, 26)
        start = 30 + name_len + extra_len
        if damage == "crc":
            data[14] ^= 0xFF
            central = data.rfind(b"PK\x01\x02")
            if central >= 0:
                data[central + 16] ^= 0xFF
        elif damage == "data" and start < len(data):
            data[start] ^= 0xFF
            data[start + 1:start + 4] = b"\xff\xff\xff"
    return bytes(data)


def zip_of_file(path):
    mtime = time.localtime(os.path.getmtime(path))
    info = zipfile.ZipInfo(os.path.basename(path), tuple(mtime[:6]))
    info.compress_type = zipfile.ZIP_DEFLATED
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        with open(path, "rb") as f:
            archive.writestr(info, f.read())
    return buffer.getvalue()


def load_fault(path):
    try:
        with open(os.path.join(ROOT, "_faults.json"), encoding="utf-8") as f:
            faults = json.load(f)
    except (OSError, ValueError):
        return None
    fault = faults.get(path)
    if not fault:
        return None
    with LOCK:
        used = FAULT_COUNTS.get(path, 0)
        if "times" in fault and used >= int(fault["times"]):
            return None
        FAULT_COUNTS[path] = used + 1
    return fault


class Handler(BaseHTTPRequestHandler):
    server_version = "VelmoraTestServer/1.0"

    def log_message(self, fmt, *args):
        print("%s %s" % (self.address_string(), fmt % args), flush=True)

    def record(self, status):
        with LOCK:
            with open(os.path.join(ROOT, "_requests.log"), "a", encoding="utf-8") as f:
                f.write("%s %d\n" % (self.request_path, status))

    def send_error_page(self, status):
        body = ("<html><body><h1>%d</h1>error page</body></html>" % status).encode()
        # Recorded before the client can have the answer: a test reads the
        # log as soon as its request is answered.
        self.record(status)
        self.send_response(status)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def find_body(self, path):
        local = os.path.normpath(os.path.join(ROOT, path.lstrip("/")))
        if os.path.commonpath([local, ROOT]) != ROOT:
            return None
        if os.path.isfile(local):
            with open(local, "rb") as f:
                return f.read()
        if local.endswith(".zip"):
            if os.path.isfile(local + ".json"):
                with open(local + ".json", encoding="utf-8") as f:
                    described = json.load(f)
                return build_zip(described.get("entries", []), described.get("damage"))
            if os.path.isfile(local[:-4]):
                return zip_of_file(local[:-4])
        return None

    def do_GET(self):
        self.request_path = unquote(urlsplit(self.path).path)
        fault = load_fault(self.request_path) or {}
        if "hold" in fault:
            time.sleep(min(float(fault["hold"]), MAX_STALL))
        if "status" in fault:
            self.send_error_page(int(fault["status"]))
            return
        body = self.find_body(fault["serve"] if "serve" in fault else self.request_path)
        if body is None:
            self.send_error_page(404)
            return
        self.record(200)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.send_body(body, fault)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def send_body(self, body, fault):
        if "cut" in fault:
            self.wfile.write(body[:int(fault["cut"])])
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
            self.close_connection = True
            return
        if "stall" in fault:
            after = int(fault["stall"].get("after", 0))
            self.wfile.write(body[:after])
            self.wfile.flush()
            time.sleep(min(float(fault["stall"].get("seconds", 1)), MAX_STALL))
            self.wfile.write(body[after:])
            return
        if "throttle" in fault:
            chunk = max(1, int(fault["throttle"].get("chunk", 1024)))
            delay = float(fault["throttle"].get("delay", 0.05))
            deadline = time.monotonic() + MAX_THROTTLE_TOTAL
            for at in range(0, len(body), chunk):
                self.wfile.write(body[at:at + chunk])
                self.wfile.flush()
                if time.monotonic() < deadline:
                    time.sleep(delay)
            return
        self.wfile.write(body)


def main():
    global ROOT
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--root")
    parser.add_argument("--seed", action="append", default=[])
    args = parser.parse_args()
    ROOT = os.path.abspath(args.root or os.path.join(os.path.dirname(os.path.abspath(args.port_file)), "root"))
    os.makedirs(ROOT, exist_ok=True)
    for seed in args.seed:
        shutil.copytree(seed, ROOT, dirs_exist_ok=True)
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    temp = args.port_file + ".tmp"
    with open(temp, "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(temp, args.port_file)
    print("serving %s on port %d" % (ROOT, server.server_address[1]), flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
