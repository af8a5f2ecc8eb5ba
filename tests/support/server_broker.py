#!/usr/bin/python3
"""Starts and stops Linux programs on behalf of tests that run under Wine.

A Windows program under Wine can start a Linux program but gets no usable handle, pipes or exit
code for it, so the tests' servers (the simulated dispenser, a plain FTP server) and helper
scripts are run from here instead. The broker listens on 127.0.0.1 only and writes its port to the
file given; each request is one connection with one JSON line in and one JSON line out:

  {"start": [argv...], "port": null}  start a server; wait for "LISTENING 127.0.0.1 <port>" on its
                                       output (or, with "port": N, for that port to accept)
                                       -> {"id": K, "port": P} or {"error": text, "output": text}
  {"output": K}                        -> {"output": text, "running": bool}
  {"stop": K}                          -> {"stopped": true}
  {"run": [argv...]}                   run to its end -> {"status": exit status, "output": text}

Arguments that are Windows paths of the Wine prefix ("C:\\...", "Z:/...") are turned into the Linux
paths they stand for, through the prefix's dosdevices links.
"""

import json
import os
import re
import signal
import socket
import socketserver
import subprocess
import sys
import threading
import time

ANNOUNCEMENT = re.compile(rb"^LISTENING 127\.0\.0\.1 (\d+)\r?$", re.M)
START_TIMEOUT = 15.0
RUN_TIMEOUT = 120.0
DRIVE_PATH = re.compile(r"^([A-Za-z]):[\\/]")


def linux_path(argument):
    match = DRIVE_PATH.match(argument)
    if not match:
        return argument
    prefix = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
    drive = os.path.realpath(os.path.join(prefix, "dosdevices", match.group(1).lower() + ":"))
    rest = argument[match.end():].replace("\\", "/")
    return os.path.join(drive, rest)


class Server:
    def __init__(self, argv):
        self.output = bytearray()
        self.lock = threading.Lock()
        self.grew = threading.Condition(self.lock)
        self.process = subprocess.Popen(
            argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            start_new_session=True)
        self.reader = threading.Thread(target=self.collect, daemon=True)
        self.reader.start()

    def collect(self):
        for chunk in iter(lambda: self.process.stdout.read1(4096), b""):
            with self.lock:
                self.output += chunk
                self.grew.notify_all()
        with self.lock:
            self.grew.notify_all()

    def wait_for_announcement(self):
        deadline = time.monotonic() + START_TIMEOUT
        with self.lock:
            while True:
                found = ANNOUNCEMENT.search(bytes(self.output))
                if found:
                    return int(found.group(1))
                left = deadline - time.monotonic()
                if left <= 0 or self.process.poll() is not None:
                    return None
                self.grew.wait(min(left, 0.1))

    def wait_for_port(self, port):
        deadline = time.monotonic() + START_TIMEOUT
        while time.monotonic() < deadline and self.process.poll() is None:
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=1):
                    return port
            except OSError:
                time.sleep(0.02)
        return None

    def text(self):
        with self.lock:
            return self.output.decode("utf-8", "replace")

    def stop(self):
        if self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGTERM)
                self.process.wait(timeout=2)
            except (ProcessLookupError, subprocess.TimeoutExpired):
                pass
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()


servers = {}
servers_lock = threading.Lock()
next_id = [1]


def handle(request):
    if "start" in request:
        server = Server([linux_path(a) for a in request["start"]])
        wanted = request.get("port")
        port = server.wait_for_port(wanted) if wanted else server.wait_for_announcement()
        if port is None:
            server.stop()
            return {"error": "did not start", "output": server.text()}
        with servers_lock:
            key = next_id[0]
            next_id[0] += 1
            servers[key] = server
        return {"id": key, "port": port}
    if "output" in request:
        with servers_lock:
            server = servers.get(request["output"])
        if server is None:
            return {"error": "no such server"}
        return {"output": server.text(), "running": server.process.poll() is None}
    if "stop" in request:
        with servers_lock:
            server = servers.pop(request["stop"], None)
        if server is not None:
            server.stop()
        return {"stopped": True}
    if "run" in request:
        try:
            done = subprocess.run([linux_path(a) for a in request["run"]],
                                  stdin=subprocess.DEVNULL, capture_output=True,
                                  timeout=RUN_TIMEOUT)
        except (OSError, subprocess.TimeoutExpired) as error:
            return {"status": -1, "output": str(error)}
        return {"status": done.returncode,
                "output": (done.stdout + done.stderr).decode("utf-8", "replace")}
    return {"error": "unknown request"}


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        line = self.rfile.readline()
        try:
            answer = handle(json.loads(line))
        except (ValueError, TypeError, KeyError) as error:
            answer = {"error": "bad request: %s" % error}
        self.wfile.write(json.dumps(answer).encode() + b"\n")


class Broker(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: server_broker.py PORT_FILE")
    broker = Broker(("127.0.0.1", 0), Handler)

    def end(*_):
        with servers_lock:
            for server in servers.values():
                server.stop()
        os._exit(0)

    signal.signal(signal.SIGTERM, end)
    signal.signal(signal.SIGINT, end)
    port_file = sys.argv[1]
    with open(port_file + ".new", "w") as out:
        out.write("%d\n" % broker.server_address[1])
    os.replace(port_file + ".new", port_file)
    broker.serve_forever()


if __name__ == "__main__":
    main()
