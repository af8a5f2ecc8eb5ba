#!/usr/bin/python3
"""Self-checks of the simulated dispenser: command-file checks, reply texts, the agent, and live
FTP sessions against 127.0.0.1."""

import configparser
import ftplib
import io
import json
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # keep the source tree clean

import dispenser_sim as sim  # noqa: E402

DEPLOY_FILE = os.path.join(os.path.dirname(HERE), "deploy.example.ini")
CRLF = "\r\n"


def swupdate(wait="NO", time_text="08:30:00", date_text="2025/03/01", name="SwUpdate"):
    return CRLF.join(
        [
            '<?xml version="1.0" encoding="UTF-8"?>',
            '<command name="%s">' % name,
            "<data>",
            "<wait_activate>%s</wait_activate>" % wait,
            "<activation>",
            "<time>%s</time>" % time_text,
            "<date>%s</date>" % date_text,
            "</activation>",
            "</data>",
            "</command>",
        ]
    ).encode("ascii")


def activate(wait="NO"):
    return swupdate(wait, "00:00:00", "2001/01/01", "ActivateSwUpdate")


RESET = b'<?xml version="1.0" encoding="UTF-8"?>\r\n<command name="Reset">\r\n</command>'


def read_reply(data):
    """Reads a reply the way the tool does: root -> first child element -> acknowledge, comment."""
    record = list(ElementTree.fromstring(data))[0]
    return record.find("acknowledge").text or "", record.find("comment").text or ""


class CommandFileCheckTest(unittest.TestCase):
    def test_accepts_the_three_formats_at_their_exact_sizes(self):
        cases = [
            (RESET, 74, "Reset", ""),
            (swupdate("NO"), 206, "SwUpdate", "NO"),
            (swupdate("YES", "23:59:59", "2024/02/29"), 207, "SwUpdate", "YES"),
            (activate("NO"), 214, "ActivateSwUpdate", "NO"),
            (activate("YES"), 215, "ActivateSwUpdate", "YES"),
        ]
        for data, size, name, wait in cases:
            with self.subTest(name=name, size=size):
                self.assertEqual(len(data), size)
                check = sim.check_command_file(data)
                self.assertIsNone(check.problem)
                self.assertEqual((check.name, check.wait_activate), (name, wait))
        check = sim.check_command_file(swupdate("YES", "23:59:59", "2024/02/29"))
        self.assertEqual((check.time, check.date), ("23:59:59", "2024/02/29"))

    def test_rejects_every_deviation_from_the_formats(self):
        good = swupdate()
        cases = {
            "LF only": good.replace(b"\r\n", b"\n"),
            "one bare LF": good.replace(b"\r\n", b"\n", 1),
            "bare CR": good.replace(b"\r\n", b"\r", 1),
            "CR LF after the last line": good + b"\r\n",
            "byte-order mark": b"\xef\xbb\xbf" + good,
            "day that does not exist": swupdate(date_text="2025/02/29"),
            "month 13": swupdate(date_text="2025/13/01"),
            "hour 24": swupdate(time_text="24:00:00"),
            "one-digit hour": swupdate(time_text="8:30:00"),
            "date and time swapped": swupdate(time_text="2025/03/01", date_text="08:30:00"),
            "unknown command name": swupdate(name="Update"),
            "lower-case wait value": swupdate(wait="yes"),
            "indented line": good.replace(b"<data>", b" <data>"),
            "ActivateSwUpdate with a real date": swupdate(name="ActivateSwUpdate"),
            "Reset with a trailing blank": RESET + b" ",
            "non-ASCII byte": good.replace(b"08:30:00", b"08:30:0\xd9"),
            "empty file": b"",
        }
        for label, data in cases.items():
            with self.subTest(label):
                self.assertIsNotNone(sim.check_command_file(data).problem)

    def test_reset_command_must_suit_the_dispenser_generation(self):
        for dispenser_type, reset_name in [(0, "Reset"), (1, "Reset"), (2, "ActivateSwUpdate"),
                                           (3, "ActivateSwUpdate"), (4, "ActivateSwUpdate")]:
            with self.subTest(type=dispenser_type):
                self.assertTrue(sim.command_suits_type("SwUpdate", dispenser_type))
                self.assertTrue(sim.command_suits_type(reset_name, dispenser_type))
                other = "Reset" if reset_name == "ActivateSwUpdate" else "ActivateSwUpdate"
                self.assertFalse(sim.command_suits_type(other, dispenser_type))


class ReplyTextTest(unittest.TestCase):
    def test_normal_replies_read_as_the_tool_reads_them(self):
        for acknowledge, comment in [("ACK", ""), ("NAK", "固件文件缺失 <gz> & \"ai\"")]:
            with self.subTest(acknowledge=acknowledge):
                data = sim.reply_text(sim.EVENT_REPLY, "SwUpdate", acknowledge, comment)
                self.assertLess(len(data), 1024)
                self.assertFalse(data.startswith(b"\xef\xbb\xbf"))
                self.assertEqual(read_reply(data), (acknowledge, comment))

    def test_replies_in_gbk_declared_or_not(self):
        for encoding, declared in [("gbk", b'encoding="GBK"'),
                                   ("gbk-declared-utf-8", b'encoding="UTF-8"')]:
            with self.subTest(encoding=encoding):
                data = sim.reply_text(sim.DATA_REPLY, "SwUpdate", "NAK", "磁盘已满", "normal",
                                      encoding)
                self.assertIn(declared, data)
                self.assertIn("磁盘已满".encode("gbk"), data)
        self.assertIn("磁盘已满".encode("utf-8"),
                      sim.reply_text(sim.DATA_REPLY, "SwUpdate", "NAK", "磁盘已满"))

    def test_faulty_forms(self):
        malformed = sim.reply_text(sim.DATA_REPLY, "Reset", "ACK", "", form="malformed")
        with self.assertRaises(ElementTree.ParseError):
            ElementTree.fromstring(malformed)
        oversized = sim.reply_text(sim.DATA_REPLY, "Reset", "ACK", "", form="oversized")
        self.assertGreater(len(oversized), 1024)
        self.assertEqual(read_reply(oversized), ("ACK", ""))
        self.assertEqual(sim.reply_text(sim.EVENT_REPLY, "SwUpdate", "ACK", "", form="empty"), b"")


class ManualClock:
    """Stands in for the server's timer: replies are written when the test says so."""

    class Call:
        def __init__(self, due, callback):
            self.due, self.callback, self.cancelled = due, callback, False

        def cancel(self):
            self.cancelled = True

    def __init__(self):
        self.calls = []

    def schedule(self, seconds, callback):
        call = self.Call(seconds, callback)
        self.calls.append(call)
        return call

    def run_until(self, seconds):
        for call in sorted(self.calls, key=lambda c: c.due):
            if call.due <= seconds and not call.cancelled:
                call.cancelled = True
                call.callback()


class RecordedEvents:
    def __init__(self):
        self.records = []

    def emit(self, kind, **fields):
        self.records.append(dict(event=kind, **fields))

    def kinds(self):
        return [record["event"] for record in self.records]


class UpgradeAgentTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        self.clock = ManualClock()
        self.events = RecordedEvents()

    def agent(self, *arguments):
        settings = sim.parse_arguments(["--root", self.folder, "--reply-delay", "1", *arguments])
        return sim.UpgradeAgent(settings, self.events, self.clock.schedule)

    def put(self, name, data):
        with open(os.path.join(self.folder, name), "wb") as stream:
            stream.write(data)

    def reply(self, name):
        path = os.path.join(self.folder, name)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as stream:
            return read_reply(stream.read())

    def send(self, agent, command):
        self.put(sim.COMMAND_FILE, command)
        agent.on_command_file(self.folder, "/home/ulvek/Transfer")

    def test_upgrade_replaces_old_replies_and_answers_in_order(self):
        agent = self.agent()
        self.put("V1.zip.gz", b"\x1f\x8b")
        self.put("V1.zip.ai", b"ai")
        self.put(sim.EVENT_REPLY, sim.reply_text(sim.EVENT_REPLY, "SwUpdate", "NAK", "old"))
        self.send(agent, swupdate("YES"))
        self.assertIsNone(self.reply(sim.EVENT_REPLY))  # the stale result is gone at once
        self.clock.run_until(1)
        self.assertEqual(self.reply(sim.DATA_REPLY), ("ACK", ""))
        self.assertIsNone(self.reply(sim.EVENT_REPLY))
        self.clock.run_until(2)
        self.assertEqual(self.reply(sim.EVENT_REPLY), ("ACK", ""))
        command = self.events.records[0]
        self.assertEqual(command["event"], "command")
        self.assertEqual((command["wait_activate"], command["time"], command["date"]),
                         ("YES", "08:30:00", "2025/03/01"))
        self.assertFalse([n for n in os.listdir(self.folder) if n.endswith(".tmp")])

    def test_rejections_answer_nak_with_the_reason(self):
        cases = [
            ("firmware missing", [], swupdate(), "firmware files missing"),
            ("empty firmware file", [("P.gz", b"gz"), ("P.ai", b"")], swupdate(), "firmware"),
            ("names differ", [("P.gz", b"gz"), ("Q.ai", b"ai")], swupdate(), "firmware"),
            ("Reset on type 2", [], RESET, "does not suit"),
            ("LF line ends", [], RESET.replace(b"\r\n", b"\n"), "CR LF"),
        ]
        for label, files, command, reason in cases:
            with self.subTest(label):
                for name in os.listdir(self.folder):
                    os.remove(os.path.join(self.folder, name))
                self.events.records.clear()
                for name, data in files:
                    self.put(name, data)
                self.send(self.agent(), command)
                self.clock.run_until(10)
                self.assertEqual(self.events.kinds(), ["rejected", "reply"])
                acknowledge, comment = self.reply(sim.DATA_REPLY)
                self.assertEqual(acknowledge, "NAK")
                self.assertIn(reason, comment)
                self.assertIsNone(self.reply(sim.EVENT_REPLY))

    def test_fault_switches_shape_the_replies(self):
        self.put("P.gz", b"gz")
        self.put("P.ai", b"ai")
        agent = self.agent("--fail-upgrade", "校验失败", "--no-reply", "activation",
                           "--oversized-reply", "reset", "--type", "1")
        self.send(agent, swupdate())
        self.clock.run_until(2)
        self.assertIsNone(self.reply(sim.DATA_REPLY))
        self.assertEqual(self.reply(sim.EVENT_REPLY), ("NAK", "校验失败"))
        self.send(agent, RESET)
        self.clock.run_until(3)
        with open(os.path.join(self.folder, sim.DATA_REPLY), "rb") as stream:
            self.assertGreater(len(stream.read()), 1024)

    def test_an_empty_reply_is_a_file_of_no_bytes(self):
        self.put("P.gz", b"gz")
        self.put("P.ai", b"ai")
        self.send(self.agent("--empty-reply", "upgrade"), swupdate())
        self.clock.run_until(2)
        self.assertEqual(self.reply(sim.DATA_REPLY), ("ACK", ""))
        self.assertEqual(os.path.getsize(os.path.join(self.folder, sim.EVENT_REPLY)), 0)
        self.assertEqual([r["form"] for r in self.events.records if r["event"] == "reply"],
                         ["normal", "empty"])

    def test_a_huge_reply_starts_well_formed_and_is_two_gibibytes_long(self):
        self.put("P.gz", b"gz")
        self.put("P.ai", b"ai")
        self.send(self.agent("--huge-reply", "upgrade"), swupdate())
        self.clock.run_until(2)
        path = os.path.join(self.folder, sim.EVENT_REPLY)
        self.assertEqual(os.path.getsize(path), sim.HUGE_REPLY_BYTES)
        with open(path, "rb") as stream:
            self.assertTrue(stream.read(64).startswith(b"<?xml"))

    def test_replies_paced_by_listings_come_at_the_listings_after_the_command(self):
        self.put("P.gz", b"gz")
        self.put("P.ai", b"ai")
        agent = self.agent("--reply-on-listing")
        self.send(agent, swupdate())
        self.clock.run_until(10)  # no timer writes them
        agent.before_listing(os.path.join(self.folder, "elsewhere"))
        self.assertIsNone(self.reply(sim.DATA_REPLY))
        agent.before_listing(self.folder)
        self.assertEqual(self.reply(sim.DATA_REPLY), ("ACK", ""))
        self.assertIsNone(self.reply(sim.EVENT_REPLY))
        agent.before_listing(self.folder)
        self.assertEqual(self.reply(sim.EVENT_REPLY), ("ACK", ""))
        # A new upgrade drops the replies of the last one, written or due, and starts counting anew.
        agent = self.agent("--reply-on-listing", "--fail-upgrade", "second")
        self.send(agent, swupdate())
        agent.before_listing(self.folder)
        self.send(agent, swupdate())
        self.assertIsNone(self.reply(sim.DATA_REPLY))
        agent.before_listing(self.folder)
        self.assertEqual(self.reply(sim.DATA_REPLY), ("ACK", ""))
        self.assertIsNone(self.reply(sim.EVENT_REPLY))
        agent.before_listing(self.folder)
        self.assertEqual(self.reply(sim.EVENT_REPLY), ("NAK", "second"))

    def test_failed_activation_is_not_followed_by_an_upgrade_result(self):
        self.put("P.gz", b"gz")
        self.put("P.ai", b"ai")
        self.send(self.agent("--fail-activation", "busy"), swupdate())
        self.clock.run_until(10)
        self.assertEqual(self.reply(sim.DATA_REPLY), ("NAK", "busy"))
        self.assertIsNone(self.reply(sim.EVENT_REPLY))


class SimulatorProcess:
    """Starts the simulator on a free port and stops it again."""

    def __init__(self, *arguments):
        self.scratch = tempfile.mkdtemp()
        self.root = os.path.join(self.scratch, "root")
        self.events_file = os.path.join(self.scratch, "events.jsonl")
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "dispenser_sim.py"), "--root", self.root,
             "--events", self.events_file, "--deploy", DEPLOY_FILE, *arguments],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
        )
        ready, _, _ = select.select([self.process.stdout], [], [], 10)
        line = self.process.stdout.readline() if ready else ""
        if not line.startswith("LISTENING 127.0.0.1 "):
            self.stop()
            raise RuntimeError("simulator did not start: %r" % line)
        self.port = int(line.split()[2])

    def events(self):
        if not os.path.exists(self.events_file):
            return []
        with open(self.events_file, encoding="utf-8") as stream:
            return [json.loads(line) for line in stream]

    def stop(self):
        self.process.terminate()
        try:
            _, self.stderr = self.process.communicate(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            _, self.stderr = self.process.communicate()
        shutil.rmtree(self.scratch, ignore_errors=True)
        return self.process.returncode


def deployment():
    parser = configparser.ConfigParser(interpolation=None)
    parser.read(DEPLOY_FILE, encoding="utf-8")
    return parser["Dispenser"]


def wait_for(predicate, seconds=5.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    return predicate()


class LiveSessionTest(unittest.TestCase):
    def start(self, *arguments):
        simulator = SimulatorProcess(*arguments)
        self.addCleanup(simulator.stop)
        return simulator

    def connect(self, simulator, user, password):
        ftp = ftplib.FTP(timeout=5)
        self.addCleanup(ftp.close)
        ftp.connect("127.0.0.1", simulator.port)
        ftp.set_pasv(False)  # the tool speaks active mode only
        ftp.login(user, password)
        return ftp

    def fetch(self, ftp, name):
        buffer = io.BytesIO()
        try:
            ftp.retrbinary("RETR " + name, buffer.write)
        except ftplib.error_perm:
            return None
        return buffer.getvalue()

    def test_full_upgrade_in_active_mode(self):
        accounts = deployment()
        simulator = self.start("--type", "2", "--reply-delay", "0.05")
        with self.assertRaises(ftplib.error_perm) as refused:
            self.connect(simulator, accounts["first_service_user"], accounts["password_b"])
        self.assertTrue(str(refused.exception).startswith("530"))

        ftp = self.connect(simulator, accounts["first_service_user"], accounts["password_a"])
        self.assertEqual(ftp.pwd(), "/")
        self.assertIn("home", ftp.nlst())
        self.assertEqual(sorted(ftp.nlst("/home")), [".cache", "ULVEK", "Ulvek", "ulvek"])
        ftp.cwd("/home/ulvek/Transfer")
        ftp.storbinary("STOR P.zip.gz", io.BytesIO(b"\x1f\x8b" * 5000))
        ftp.storbinary("STOR P.zip.ai", io.BytesIO(b"ai-image"))
        ftp.storbinary("STOR RCMCommand.xml", io.BytesIO(swupdate("NO")))

        self.assertTrue(wait_for(lambda: "RCMData.xml" in ftp.nlst()))
        activation = self.fetch(ftp, "RCMData.xml")
        self.assertEqual(read_reply(activation), ("ACK", ""))
        self.assertTrue(wait_for(lambda: "RCMEvent.xml" in ftp.nlst()))
        self.assertEqual(read_reply(self.fetch(ftp, "RCMEvent.xml")), ("ACK", ""))

        ftp.storbinary("STOR RCMCommand.xml", io.BytesIO(activate("NO")))
        reset = wait_for(lambda: (self.fetch(ftp, "RCMData.xml") or activation) != activation
                         and self.fetch(ftp, "RCMData.xml"))
        self.assertIn(b'command="ActivateSwUpdate"', reset)
        self.assertEqual(read_reply(reset), ("ACK", ""))

        kinds = [event["event"] for event in simulator.events()]
        self.assertEqual(kinds.count("command"), 2)
        self.assertEqual(kinds.count("reply"), 3)
        self.assertEqual(simulator.events()[0], {"event": "login", "user": "first",
                                                 "password": "B", "ok": False})
        ftp.quit()
        self.assertEqual(simulator.stop(), 0)
        log = simulator.stderr
        self.assertIn("CMD STOR RCMCommand.xml", log)
        self.assertIn("CMD PASS ****", log)
        for key in ("first_service_user", "password_a", "password_b"):
            self.assertNotIn(accounts[key], log)

    def test_accounts_by_type_and_dynamic_password(self):
        accounts = deployment()
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as stream:
            stream.write("Dyn-Pass-7\n")
        self.addCleanup(os.remove, stream.name)
        simulator = self.start("--type", "1", "--dynamic-password-file", stream.name)
        second = self.connect(simulator, accounts["second_service_user"], accounts["password_b"])
        self.assertEqual(second.pwd(), "/home/ulvek/Transfer")
        first = self.connect(simulator, accounts["first_service_user"], "Dyn-Pass-7")
        self.assertEqual(first.pwd(), "/")
        for user, password in [("first_service_user", "password_a"),
                               ("second_service_user", "password_a")]:
            with self.subTest(user=user, password=password):
                with self.assertRaises(ftplib.error_perm):
                    self.connect(simulator, accounts[user], accounts[password])

    def test_refuse_login(self):
        accounts = deployment()
        simulator = self.start("--refuse-login")
        with self.assertRaises(ftplib.error_perm):
            self.connect(simulator, accounts["first_service_user"], accounts["password_a"])

    def test_dropped_upload_breaks_the_control_connection_once(self):
        accounts = deployment()
        simulator = self.start("--drop-control-during-upload")
        ftp = self.connect(simulator, accounts["first_service_user"], accounts["password_a"])
        with self.assertRaises((ftplib.Error, OSError, EOFError)):
            ftp.storbinary("STOR P.gz", io.BytesIO(b"x" * 200000))
        again = self.connect(simulator, accounts["first_service_user"], accounts["password_a"])
        again.storbinary("STOR P.gz", io.BytesIO(b"x" * 200000))
        self.assertEqual(again.size("P.gz"), 200000)
        self.assertIn("dropped", [event["event"] for event in simulator.events()])

    def test_file_facts_refused_or_failing_once(self):
        accounts = deployment()
        refused = self.start("--no-size", "--no-mdtm", "--list-only", "--old-replies")
        ftp = self.connect(refused, accounts["first_service_user"], accounts["password_a"])
        ftp.cwd("/home/ulvek/Transfer")
        for command in ("SIZE", "MDTM", "MLSD"):
            with self.subTest(command=command):
                with self.assertRaises(ftplib.error_perm) as error:
                    ftp.sendcmd(command + " RCMData.xml")
                self.assertTrue(str(error.exception).startswith("500"))
        self.assertNotIn("SIZE", ftp.sendcmd("FEAT"))

        flaky = self.start("--facts-fail-once", "--old-replies")
        ftp = self.connect(flaky, accounts["first_service_user"], accounts["password_a"])
        ftp.cwd("/home/ulvek/Transfer")
        ftp.voidcmd("TYPE I")
        for name in (sim.DATA_REPLY, sim.EVENT_REPLY):
            for command in ("SIZE", "MDTM"):
                with self.subTest(name=name, command=command):
                    with self.assertRaises(ftplib.error_temp) as error:
                        ftp.sendcmd("%s %s" % (command, name))
                    self.assertTrue(str(error.exception).startswith("451"))
                    self.assertTrue(ftp.sendcmd("%s %s" % (command, name)).startswith("213"))
        ftp.storbinary("STOR P.gz", io.BytesIO(b"x" * 100))
        self.assertEqual(ftp.size("P.gz"), 100)  # other files are not affected
        self.assertEqual([e["event"] for e in flaky.events()].count("facts-failed"), 4)

    def test_refusal_repeats_what_the_client_sent_letter_for_letter(self):
        accounts = deployment()
        simulator = self.start("--refusal", "user {user} pass {password}; not {password}_old")
        with self.assertRaises(ftplib.error_perm) as refused:
            self.connect(simulator, accounts["first_service_user"], accounts["password_a"])
        self.assertEqual(str(refused.exception),
                         "530 user %s pass %s; not %s_old" % (accounts["first_service_user"],
                                                             accounts["password_a"],
                                                             accounts["password_a"]))

    def test_listing_switches(self):
        accounts = deployment()
        simulator = self.start("--refuse-listing", "1", "--crowded-folder", "3", "--hide-sizes")
        ftp = self.connect(simulator, accounts["first_service_user"], accounts["password_a"])
        ftp.cwd("/home/ulvek/Transfer")
        ftp.storbinary("STOR P.gz", io.BytesIO(b"gz"))
        with self.assertRaises(ftplib.error_temp) as refused:
            ftp.retrlines("MLSD", lambda line: None)
        self.assertTrue(str(refused.exception).startswith("425"))
        lines = []
        ftp.retrlines("MLSD", lines.append)
        names = [line.split(" ", 1)[1] for line in lines]
        self.assertEqual(names, ["P.gz", "filler-0000000.dat", "filler-0000001.dat",
                                 "filler-0000002.dat"])
        self.assertNotIn("size=", lines[0])
        with self.assertRaises(ftplib.error_perm):
            ftp.size("P.gz")
        self.assertEqual([e["event"] for e in simulator.events()].count("listing-refused"), 1)
        home = []
        ftp.retrlines("MLSD /home", home.append)
        self.assertFalse([line for line in home if "filler" in line])

    def test_silent_server_never_answers(self):
        simulator = self.start("--silent")
        with socket.create_connection(("127.0.0.1", simulator.port), timeout=5) as connection:
            connection.settimeout(0.3)
            with self.assertRaises(socket.timeout):
                connection.recv(1)
        self.assertEqual(simulator.stop(), 0)


if __name__ == "__main__":
    unittest.main()
