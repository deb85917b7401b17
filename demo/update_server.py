#!/usr/bin/env python3
"""The demo's update server: serves the self-patcher's catalog and files on 127.0.0.1.

usage: update_server.py --content DIR --root ROOT --port-file F [--file NAME=PATH]...

Reads the catalog DIR/server/Sandrel/Sandrel.xml and publishes into ROOT (emptied first),
served as /Sandrel/:
  Sandrel.xml.zip                       the catalog, zipped
  UserFolder/<path>/<name>.zip          each listed file, zipped and stamped with its catalog date,
                                        taken from --file NAME=PATH or DIR/server/files/<path>/<name>
Binds a free port, writes it to F, and prints one line per request until it is stopped.
"""
import argparse
import io
import os
import sys
import shutil
import xml.etree.ElementTree as ET
import zipfile
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer


def zipped(name, data, date):
    day, _, clock = date.partition(" ")
    year, month, mday = (int(x) for x in day.split("-"))
    hour, minute = (int(x) for x in (clock or "0:0").split(":")[:2])
    info = zipfile.ZipInfo(name, (year, month, mday, hour, minute, 0))
    info.compress_type = zipfile.ZIP_DEFLATED
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        archive.writestr(info, data)
    return buffer.getvalue()


def publish(content, files, root):
    catalog_path = os.path.join(content, "server", "Sandrel", "Sandrel.xml")
    with open(catalog_path, "rb") as f:
        catalog = f.read()
    folder = os.path.join(root, "Sandrel")
    os.makedirs(os.path.join(folder, "UserFolder"), exist_ok=True)
    with open(os.path.join(folder, "Sandrel.xml.zip"), "wb") as f:
        f.write(zipped("Sandrel.xml", catalog, "2024-05-01 10:00"))
    for entry in ET.fromstring(catalog).iter("fileinfo"):
        name = entry.get("name")
        sub = (entry.findtext("path") or "").strip().replace("\\", "/")
        date = entry.findtext("date").strip()
        relative = (sub + "/" if sub else "") + name
        source = files.get(name) or os.path.join(content, "server", "files", relative)
        with open(source, "rb") as f:
            data = f.read()
        target = os.path.join(folder, "UserFolder", relative + ".zip")
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(zipped(name, data, date))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--content", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--file", action="append", default=[])
    args = parser.parse_args()
    files = dict(item.split("=", 1) for item in args.file)
    root = os.path.abspath(args.root)
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    publish(os.path.abspath(args.content), files, root)

    class Handler(SimpleHTTPRequestHandler):
        def __init__(self, *a, **kw):
            super().__init__(*a, directory=root, **kw)

        def log_message(self, fmt, *a):
            sys.stdout.write("update server: %s\n" % (fmt % a))
            sys.stdout.flush()

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(args.port_file + ".tmp", args.port_file)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
