#!/usr/bin/python3
"""Whole upgrades of the simulated dispenser (on 127.0.0.1), written down so that two builds can
be compared with diff: the operator's log, the FTP commands the dispenser received, the command
files' bytes and what the dispenser kept, in order, with ports, folders and clock times replaced by
placeholders.

    /usr/bin/python3 scripts/upgrade-transcript.py OUT [--build DIR] [--front-end cli|dialog]
                                                       [--scenario NAME]... [--raw]

writes OUT/<front end>/<scenario>.txt for each front end (the command line, ulvek-upgrade, and the
dialog, driven through its controls by ulvek-dialog-upgrade under Qt's offscreen platform) and each
scenario (see SCENARIOS; all unless --scenario says). --raw also keeps each run's unnormalised
output in OUT/<front end>/<scenario>.raw/. The build folder (default build/default) must hold the
programs; nothing is built. Exit status 0 when every run reached its end, else 1 (the transcripts
are written all the same).

The simulator writes each reply just before a listing of the command's folder (--reply-on-listing),
so the replies meet the tool's polls alike on every run, however fast the machine. Listings that
can show nothing new (nothing stored, removed or replied in that folder since its last listing) are
left out together with the change of folder and data connection that led to them: how many such
idle polls fall between two steps depends on the clock, not on the program.
"""

import argparse
import configparser
import datetime
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PACKAGE = "demo-fw-2.1.zip"

# The log lines that end a step in the dialog, as the dispenser's texts word them.
RESET_ACKNOWLEDGED = {
    "zh": "返回结果成功，油机开始复位。请最终人工确认油机升级完成",
    "en": "The return result is successful, the dispenser starts to reset. Finally, please "
    "confirm the upgrade is completed manually",
}
MANUAL_RESET_ASKED = {
    "zh": "返回结果成功，油机升级成功，请手动激活复位",
    "en": "The return result is successful, dispenser upgrade is successful, please  activate "
    "reset manually",
}
UPGRADE_FAILED = {"zh": ". 油机升级失败", "en": ".Dispenser upgrade failed"}


class Scenario:
    def __init__(self, name, dispenser_type, language, until, simulator=(), manual_reset=False,
                 activate_at=None):
        self.name, self.type, self.language, self.until = name, dispenser_type, language, until
        self.simulator, self.manual_reset, self.activate_at = list(simulator), manual_reset, activate_at


SCENARIOS = [
    # Second generation, immediate activation, automatic reset (ActivateSwUpdate).
    Scenario("type2-auto-reset-zh", 2, "zh", RESET_ACKNOWLEDGED),
    Scenario("type2-auto-reset-en", 2, "en", RESET_ACKNOWLEDGED),
    # First generation: the reset is the Reset command; activation at a set time.
    Scenario("type0-reset-command-delayed-en", 0, "en", RESET_ACKNOWLEDGED,
             activate_at="2031/07/04 22:30:15"),
    # First generation, new edition: stays in the folder its account starts in.
    Scenario("type1-start-folder-zh", 1, "zh", RESET_ACKNOWLEDGED),
    # The operator resets by hand after the upgrade result.
    Scenario("type2-manual-reset-zh", 2, "zh", RESET_ACKNOWLEDGED, manual_reset=True),
    # The dispenser refuses the upgrade: no reset follows.
    Scenario("type4-refused-upgrade-en", 4, "en", UPGRADE_FAILED,
             simulator=["--fail-upgrade", "坏的镜像 bad image"]),
]

FRONT_ENDS = ["cli", "dialog"]


def ini_value(path, section, key):
    parser = configparser.ConfigParser(interpolation=None)
    with open(path, encoding="utf-8-sig") as stream:
        parser.read_file(stream)
    return parser[section][key]


class Simulator:
    """The simulated dispenser of one run; stopped when the run ends."""

    def __init__(self, scenario, deploy, folder):
        self.stderr_path = os.path.join(folder, "simulator.err")
        self.kept = os.path.join(folder, "received")
        self.root = os.path.join(folder, "dispenser")
        self.stderr = open(self.stderr_path, "wb")
        self.process = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(REPO, "tools", "dispenser_sim.py"), "--port", "0",
             "--root", self.root, "--type", str(scenario.type), "--deploy", deploy,
             "--reply-on-listing", "--keep-received", self.kept] + scenario.simulator,
            stdout=subprocess.PIPE, stderr=self.stderr)
        words = self.process.stdout.readline().split()
        if len(words) != 3 or words[0] != b"LISTENING" or words[1] != b"127.0.0.1":
            self.stop()
            raise RuntimeError("the simulated dispenser did not start: "
                               + open(self.stderr_path, "rb").read().decode(errors="replace"))
        self.port = int(words[2])

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait()
        self.process.stdout.close()
        self.stderr.close()


def prepare_work_folder(folder, deploy):
    work = os.path.join(folder, "work")
    os.makedirs(os.path.join(work, "download"))
    subprocess.run(["/usr/bin/python3", os.path.join(REPO, "scripts", "make_demo_package.py"),
                    "--deploy", deploy, "--out", os.path.join(work, "download"), PACKAGE],
                   check=True, stdout=subprocess.DEVNULL)
    shutil.copy(os.path.join(REPO, "examples", "rar.sh"), work)
    shutil.copytree(os.path.join(REPO, "examples", "7z"), os.path.join(work, "7z"))
    return work


def run_cli(scenario, build, deploy, work, simulator):
    """ulvek-upgrade as the technician runs it; a manual reset is a second run with --reset-only."""
    user = ini_value(deploy, "Operator", "user")
    password = ini_value(deploy, "Demo", "operator_password")
    common = [os.path.join(build, "ulvek-upgrade"), "--user", user, "--password-stdin", "--deploy",
              deploy, "--language", scenario.language, "--type", str(scenario.type)]
    runs = [common + ["--package", PACKAGE]]
    if scenario.activate_at:
        runs[0] += ["--activate-at", scenario.activate_at]
    if scenario.manual_reset:
        runs[0].append("--manual-reset")
        runs.append(common + ["--reset-only"])
    output, finished = [], True
    for arguments in runs:
        result = subprocess.run(arguments + ["127.0.0.1:%d" % simulator.port], cwd=work,
                                input=(password + "\n").encode(), capture_output=True,
                                timeout=600)
        output.append(result.stdout.decode(errors="replace"))
        output.append(result.stderr.decode(errors="replace"))
        output.append("exit status %d\n" % result.returncode)
        # A refused upgrade ends with status 6; every other scenario with success.
        finished &= result.returncode in (0, 6)
    return "".join(output), finished, ""


def run_dialog(scenario, build, deploy, work, simulator):
    arguments = [os.path.join(build, "ulvek-dialog-upgrade"), deploy, "--port", str(simulator.port),
                 "--type", str(scenario.type), "--language", scenario.language, "--package",
                 PACKAGE, "--simulator-log", simulator.stderr_path, "--until",
                 scenario.until[scenario.language]]
    if scenario.manual_reset:
        arguments += ["--manual-reset", MANUAL_RESET_ASKED[scenario.language]]
    if scenario.activate_at:
        arguments += ["--activate-at", scenario.activate_at]
    environment = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    result = subprocess.run(arguments, cwd=work, env=environment, capture_output=True, timeout=900)
    # Of the standard error only the driver's own lines: Qt's notes vary with the machine.
    own = [line for line in result.stderr.decode(errors="replace").splitlines(keepends=True)
           if line.startswith("ulvek-dialog-upgrade:")]
    output = (result.stdout.decode(errors="replace") + "".join(own)
              + "exit status %d\n" % result.returncode)
    return output, result.returncode == 0, result.stderr.decode(errors="replace")


class Normaliser:
    """Replaces what changes from run to run by placeholders."""

    def __init__(self, port, folder, started, ended):
        self.port, self.folder = port, folder
        # A time and date in a command file or event is the clock's when it lies within the run.
        self.earliest = started - datetime.timedelta(seconds=5)
        self.latest = ended + datetime.timedelta(seconds=5)

    def is_clock(self, date, time):
        try:
            moment = datetime.datetime.strptime(date + " " + time, "%Y/%m/%d %H:%M:%S")
        except ValueError:
            return False
        return self.earliest <= moment <= self.latest

    def text(self, text):
        text = text.replace(self.folder, "<folder>")
        text = re.sub(r"127\.0\.0\.1:%d\b" % self.port, "127.0.0.1:<port>", text)
        text = re.sub(r"(?im)^(port\s*=\s*)%d\s*$" % self.port, r"\g<1><port>", text)
        return text

    @staticmethod
    def stored_secrets(text):
        """conn.ini's stored dynamic password: told only by a digest of what is stored."""

        def digest(match):
            value = hashlib.sha256(match.group(2).encode("latin-1")).hexdigest()[:16]
            return match.group(1) + "<stored, sha256 %s...>" % value

        return re.sub(r"(?im)^(dynamicpw\s*=)([^\r\n]*)", digest, text)

    def command_file(self, data):
        def clock(match):
            time, date = match.group(2).decode(), match.group(4).decode()
            if not self.is_clock(date, time):
                return match.group(0)
            return match.group(1) + b"<clock time>" + match.group(3) + b"<clock date>" + match.group(5)

        return re.sub(rb"(<time>)([^<]*)(</time>\s*<date>)([^<]*)(</date>)", clock, data)

    def event(self, fields):
        if "time" in fields and "date" in fields and self.is_clock(fields["date"], fields["time"]):
            fields["time"], fields["date"] = "<clock time>", "<clock date>"
        return fields


def escaped(data):
    """Bytes as text: printable ASCII as it is, line ends and everything else as escapes."""
    out = []
    for byte in data:
        if byte == 0x0D:
            out.append("\\r")
        elif byte == 0x0A:
            out.append("\\n\n    ")
        elif byte == 0x5C:
            out.append("\\\\")
        elif 0x20 <= byte < 0x7F:
            out.append(chr(byte))
        else:
            out.append("\\x%02x" % byte)
    return "    " + "".join(out).rstrip(" ")


LISTINGS = ("MLSD", "LIST", "NLST")
DATA_CONNECTIONS = ("EPRT", "PORT", "EPSV", "PASV")


def ftp_transcript(lines, normaliser):
    """The simulator's CMD and EVENT lines, normalised, idle listings left out."""
    entries = []  # [kind, text, fields]
    for line in lines:
        if line.startswith("CMD "):
            words = line[4:].split(" ", 1)
            entries.append(["CMD", words[0].upper(), words[1] if len(words) > 1 else ""])
        elif line.startswith("EVENT "):
            entries.append(["EVENT", json.loads(line[6:]), None])

    out = []
    mode = "A"  # the transfer type in force; TYPE lines are shown as part of each transfer
    cwd = "/"
    changed = set()  # folders with changes since their last listing
    listed = set()
    pending = []  # a change of folder and data connection that may lead to an idle listing
    for index, (kind, first, second) in enumerate(entries):
        if kind == "EVENT":
            if first.get("event") in ("stored", "reply", "no-reply", "command", "overwritten"):
                changed.add(first.get("folder"))
            if first.get("event") == "login":
                cwd, mode = first.get("folder", "/"), "A"
            out.extend(pending)
            pending = []
            out.append("EVENT " + json.dumps(normaliser.event(dict(first)), ensure_ascii=False,
                                              sort_keys=True))
            continue
        command, argument = first, second
        if command == "TYPE":
            mode = argument.strip().upper()[:1]
            continue
        if command in DATA_CONNECTIONS:
            pending.append(command + " <data connection>")
            continue
        if command == "CWD":
            target = argument if argument.startswith("/") else os.path.normpath(
                os.path.join(cwd, argument))
            cwd = target
            out.extend(p for p in pending if not p.startswith("CWD "))
            pending = ["CWD " + argument]
            continue
        if command in LISTINGS:
            folder = os.path.normpath(os.path.join(cwd, argument)) if argument else cwd
            # The reply that this listing brings comes as the next event.
            brings = (index + 1 < len(entries) and entries[index + 1][0] == "EVENT"
                      and entries[index + 1][1].get("folder") == folder)
            if folder in listed and folder not in changed and not brings:
                pending = [p for p in pending if p.startswith("CWD ")]
                continue
            listed.add(folder)
            changed.discard(folder)
            out.extend(pending)
            pending = []
            out.append("%s %s(TYPE %s)" % (command, argument + " " if argument else "", mode))
            continue
        out.extend(pending)
        pending = []
        if command in ("STOR", "RETR", "APPE"):
            out.append("%s %s (TYPE %s)" % (command, argument, mode))
        else:
            out.append((command + " " + argument).rstrip())
    # What is left led to no listing and no transfer.
    return [normaliser.text(line) for line in out]


def file_lines(name, data, normaliser):
    if name.endswith(".xml"):
        return ["%s (%d bytes)" % (name, len(data)), escaped(normaliser.command_file(data))]
    return ["%s %d bytes sha256 %s" % (name, len(data), hashlib.sha256(data).hexdigest())]


def write_transcript(path, scenario, front_end, output, simulator, work, normaliser):
    lines = ["upgrade transcript: %s, %s" % (front_end, scenario.name), ""]
    lines.append("== what the operator saw")
    lines.extend(normaliser.text(output).splitlines())
    lines.append("")
    lines.append("== what the dispenser received (FTP commands and the simulator's events)")
    with open(simulator.stderr_path, "rb") as stream:
        received = stream.read().decode("utf-8", errors="replace").splitlines()
    lines.extend(ftp_transcript(received, normaliser))
    lines.append("")
    lines.append("== the files stored, in the order they arrived")
    for name in sorted(os.listdir(simulator.kept)) if os.path.isdir(simulator.kept) else []:
        with open(os.path.join(simulator.kept, name), "rb") as stream:
            lines.extend(file_lines(name, stream.read(), normaliser))
    lines.append("")
    lines.append("== the dispenser's files at the end")
    for folder, folders, files in sorted(os.walk(simulator.root)):
        folders.sort()
        for name in sorted(files):
            with open(os.path.join(folder, name), "rb") as stream:
                relative = os.path.relpath(os.path.join(folder, name), simulator.root)
                lines.extend(file_lines(relative, stream.read(), normaliser))
    lines.append("")
    lines.append("== conn.ini in the working folder")
    conn = os.path.join(work, "conn.ini")
    if os.path.exists(conn):
        with open(conn, "rb") as stream:
            text = normaliser.stored_secrets(normaliser.text(stream.read().decode("latin-1")))
            lines.append(escaped(text.encode("latin-1")))
    else:
        lines.append("(none)")
    with open(path, "w", encoding="utf-8") as stream:
        stream.write("\n".join(lines) + "\n")


def run(scenario, front_end, build, deploy, out, raw):
    folder = tempfile.mkdtemp(prefix="ulvek-transcript-")
    try:
        work = prepare_work_folder(folder, deploy)
        simulator = Simulator(scenario, deploy, folder)
        started = datetime.datetime.now()
        try:
            runner = run_cli if front_end == "cli" else run_dialog
            output, finished, noise = runner(scenario, build, deploy, work, simulator)
        finally:
            simulator.stop()
        normaliser = Normaliser(simulator.port, folder, started, datetime.datetime.now())
        target = os.path.join(out, front_end)
        os.makedirs(target, exist_ok=True)
        write_transcript(os.path.join(target, scenario.name + ".txt"), scenario, front_end, output,
                         simulator, work, normaliser)
        if raw:
            kept = os.path.join(target, scenario.name + ".raw")
            shutil.rmtree(kept, ignore_errors=True)
            os.makedirs(kept)
            shutil.copy(simulator.stderr_path, kept)
            with open(os.path.join(kept, "output.txt"), "w", encoding="utf-8") as stream:
                stream.write(output + noise)
        return finished
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("out", help="folder for the transcripts")
    parser.add_argument("--build", default=os.path.join(REPO, "build", "default"))
    parser.add_argument("--front-end", choices=FRONT_ENDS, action="append")
    parser.add_argument("--scenario", choices=[s.name for s in SCENARIOS], action="append")
    parser.add_argument("--raw", action="store_true", help="keep each run's unnormalised output")
    arguments = parser.parse_args(argv)
    build = os.path.abspath(arguments.build)
    deploy = os.path.join(build, "deploy.ini")
    programs = {"cli": "ulvek-upgrade", "dialog": "ulvek-dialog-upgrade"}
    front_ends = arguments.front_end or FRONT_ENDS
    for needed in [deploy] + [os.path.join(build, programs[f]) for f in front_ends]:
        if not os.path.exists(needed):
            sys.exit("upgrade-transcript: %s not found; build first" % needed)
    all_finished = True
    for front_end in front_ends:
        for scenario in SCENARIOS:
            if arguments.scenario and scenario.name not in arguments.scenario:
                continue
            finished = run(scenario, front_end, build, deploy, os.path.abspath(arguments.out),
                           arguments.raw)
            print("%s %s: %s" % (front_end, scenario.name, "done" if finished else "DID NOT FINISH"),
                  flush=True)
            all_finished &= finished
    return 0 if all_finished else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
