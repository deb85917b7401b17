#!/usr/bin/env python3
"""Starts the local peers of an update run for one test program.

usage: peers.py --port-file F [--history-pass P] [--peer NAME=SCRIPT]...

The update server (tests/engine/update_server.py) serves the folder "root"
beside F and its port is written to F, so the update-server helpers of the
engine tests work unchanged. The data-service double (tests/base_net/ostra_service.py)
runs with its files in the folder "ostra" beside F; every further --peer runs
SCRIPT with its files in the folder NAME beside F. Each peer's port is in
<folder>/port. Ends its peers when it is ended.
"""
import argparse
import os
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)


def start(script, port_file, extra):
    if os.path.exists(port_file):
        os.remove(port_file)
    process = subprocess.Popen([sys.executable, script, "--port-file", port_file] + extra)
    deadline = time.time() + 10
    while not (os.path.exists(port_file) and os.path.getsize(port_file) > 0):
        if process.poll() is not None or time.time() > deadline:
            raise SystemExit("peer %s did not start" % script)
        time.sleep(0.05)
    return process


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--history-pass", default="")
    parser.add_argument("--peer", action="append", default=[])
    args = parser.parse_args()
    folder = os.path.dirname(os.path.abspath(args.port_file))
    children = []

    def stop(*_):
        for child in children:
            child.terminate()
        for child in children:
            try:
                child.wait(5)
            except subprocess.TimeoutExpired:
                child.kill()
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    peers = [("ostra", os.path.join(TESTS, "base_net", "ostra_service.py"),
              ["--history-pass", args.history_pass] if args.history_pass else [])]
    for spec in args.peer:
        name, _, script = spec.partition("=")
        peers.append((name, script, []))
    for name, script, extra in peers:
        os.makedirs(os.path.join(folder, name), exist_ok=True)
        children.append(start(script, os.path.join(folder, name, "port"), extra))
    # The update server last: its port file is the one the test runner waits for.
    port_file = os.path.join(folder, "update.port")
    children.append(start(os.path.join(TESTS, "engine", "update_server.py"), port_file,
                          ["--root", os.path.join(folder, "root")]))
    with open(port_file) as f:
        port = f.read().strip()
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(port)
    os.replace(tmp, args.port_file)
    while True:
        for child in children:
            if child.poll() is not None:
                stop()
        time.sleep(0.5)


if __name__ == "__main__":
    main()
