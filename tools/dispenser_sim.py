#!/usr/bin/python3
"""Simulated dispenser controller: an FTP server with the upgrade agent behind it.

A stand-in for the controller of a fuel dispenser, for tests and demos. It only ever listens on
127.0.0.1. The agent checks every "RCMCommand.xml" it receives byte for byte and answers with the
reply files "RCMData.xml" and "RCMEvent.xml" in the folder where the command arrived. Fault
switches make it misbehave in the ways the tool has to survive.

Run it with /usr/bin/python3 (Debian's pyftpdlib is installed there); see tools/README.md.
"""

import argparse
import configparser
import dataclasses
import datetime
import hmac
import json
import logging
import os
import re
import select
import shutil
import signal
import socket
import sys
import time
from xml.sax.saxutils import escape as xml_escape

from pyftpdlib.authorizers import AuthenticationFailed, DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import DTPHandler, FTPHandler, ThrottledDTPHandler
from pyftpdlib.log import config_logging
from pyftpdlib.servers import FTPServer

LOOPBACK = "127.0.0.1"
COMMAND_FILE = "RCMCommand.xml"
DATA_REPLY = "RCMData.xml"  # activation reply, later the reset reply
EVENT_REPLY = "RCMEvent.xml"  # upgrade result
STEPS = ("activation", "upgrade", "reset")
REPLY_FILE_OF_STEP = {"activation": DATA_REPLY, "upgrade": EVENT_REPLY, "reset": DATA_REPLY}

# Folders the controller's file system holds. The tool walks into the known ones; "/home/Ulvek"
# differs from a known folder only in case and must not be entered; the dot names are hidden.
FOLDER_TREE = ("home", "home/ulvek/Transfer", "home/ULVEK/Transfer", "home/Ulvek", "home/.cache")
# With --plain-upper-home, "/home/ULVEK" holds no transfer folder: a walk that ends there drops
# its files where the agent never looks.
PLAIN_UPPER_HOME_TREE = ("home", "home/ulvek/Transfer", "home/ULVEK", "home/Ulvek", "home/.cache")
AGENT_FOLDER = "home/ulvek/Transfer"  # where --start-in-transfer logs the first account in
HIDDEN_FILE = ".profile"

# Which account a dispenser type logs in with: (user, password) by deployment-setting role.
ACCOUNT_OF_TYPE = {
    0: ("first", "A"),
    1: ("second", "B"),
    2: ("first", "A"),
    3: ("first", "B"),
    4: ("first", "C"),
}
DEPLOY_KEYS = {
    "first": "first_service_user",
    "second": "second_service_user",
    "A": "password_a",
    "B": "password_b",
    "C": "password_c",
}
# The second account (first-generation, new edition) never walks folders: it starts where the
# agent works.
START_FOLDER = {"first": "/", "second": "/home/ulvek/Transfer"}
# How long ago the replies that --old-replies leaves behind were written.
OLD_REPLY_AGE_SECONDS = 3600


# --------------------------------------------------------------------------------------------
# Command files

XML_DECLARATION = '<?xml version="1.0" encoding="UTF-8"?>'
RESET_TEXT = XML_DECLARATION + '\r\n<command name="Reset">\r\n</command>'
_UPDATE_PATTERN = re.compile(
    re.escape(XML_DECLARATION) + r'\r\n<command name="(SwUpdate|ActivateSwUpdate)">\r\n'
    r"<data>\r\n<wait_activate>(YES|NO)</wait_activate>\r\n<activation>\r\n"
    r"<time>(\d\d:\d\d:\d\d)</time>\r\n<date>(\d\d\d\d/\d\d/\d\d)</date>\r\n"
    r"</activation>\r\n</data>\r\n</command>"
)
_NAME_PATTERN = re.compile(r'<command name="([^"\r\n]*)">')


@dataclasses.dataclass
class CommandCheck:
    """What the agent made of a command file. `problem` is None when the file is well-formed."""

    name: str = ""
    wait_activate: str = ""
    time: str = ""
    date: str = ""
    problem: str = None


def _valid_time(text):
    hours, minutes, seconds = (int(part) for part in text.split(":"))
    return hours < 24 and minutes < 60 and seconds < 60


def _valid_date(text):
    try:
        datetime.datetime.strptime(text, "%Y/%m/%d")
    except ValueError:
        return False
    return True


def check_command_file(data):
    """Checks the bytes of a command file against the three command formats, byte for byte."""
    match = _NAME_PATTERN.search(data.decode("ascii", errors="replace"))
    check = CommandCheck(name=match.group(1) if match else "")

    def rejected(problem):
        check.problem = problem
        return check

    if not data:
        return rejected("empty command file")
    if data.startswith(b"\xef\xbb\xbf"):
        return rejected("byte-order mark before the XML declaration")
    if re.search(rb"(?<!\r)\n|\r(?!\n)", data):
        return rejected("lines must be separated by CR LF")
    if data.endswith(b"\r\n"):
        return rejected("line end after the last line")
    if any(byte > 0x7F for byte in data):
        return rejected("command file is not plain ASCII")

    text = data.decode("ascii")
    if check.name == "Reset":
        return check if text == RESET_TEXT else rejected("not in the Reset format")
    if check.name not in ("SwUpdate", "ActivateSwUpdate"):
        return rejected("unknown command '%s'" % check.name if check.name else "no command name")

    match = _UPDATE_PATTERN.fullmatch(text)
    if not match:
        return rejected("not in the %s format" % check.name)
    _, check.wait_activate, check.time, check.date = match.groups()
    if not _valid_time(check.time):
        return rejected("invalid activation time " + check.time)
    if not _valid_date(check.date):
        return rejected("invalid activation date " + check.date)
    if check.name == "ActivateSwUpdate" and (check.time, check.date) != ("00:00:00", "2001/01/01"):
        return rejected("ActivateSwUpdate must carry 00:00:00 and 2001/01/01")
    return check


def command_suits_type(name, dispenser_type):
    """Dispensers of the first generation reset with Reset, the second with ActivateSwUpdate."""
    if name == "SwUpdate":
        return True
    return name == ("Reset" if dispenser_type <= 1 else "ActivateSwUpdate")


def firmware_pair_present(folder):
    """True when the folder holds a non-empty "<E>.gz" beside a non-empty "<E>.ai"."""

    def non_empty_file(name):
        path = os.path.join(folder, name)
        return os.path.isfile(path) and os.path.getsize(path) > 0

    for name in os.listdir(folder):
        if name.endswith(".gz") and non_empty_file(name) and non_empty_file(name[:-3] + ".ai"):
            return True
    return False


# --------------------------------------------------------------------------------------------
# Reply files

REPLY_FORMS = ("normal", "malformed", "oversized", "empty", "huge")
# How a reply's text is written: declared encoding, bytes written.
REPLY_ENCODINGS = {
    "utf-8": ("UTF-8", "utf-8"),
    "gbk": ("GBK", "gbk"),
    "gbk-declared-utf-8": ("UTF-8", "gbk"),  # a controller that declares one and writes the other
}
# What --huge-reply makes a reply file: 2 GiB, most of it a hole the file system keeps no room for.
HUGE_REPLY_BYTES = 2 * 1024 ** 3


def reply_text(file_name, command, acknowledge, comment, form="normal", encoding="utf-8"):
    """The bytes of a reply: root -> reply record -> acknowledge, comment.

    "malformed" breaks off before the root is closed; "oversized" pads a well-formed reply with a
    log element to well over the 1024 bytes the tool parses in; "empty" is a file of no bytes, as a
    controller that crashes between creating a reply and writing it leaves behind. A "huge" reply
    starts as a normal one; write_atomically then makes the file HUGE_REPLY_BYTES long. `encoding`
    is one of REPLY_ENCODINGS.
    """
    if form == "empty":
        return b""
    declared, written = REPLY_ENCODINGS[encoding]
    root = os.path.splitext(file_name)[0]
    lines = [
        '<?xml version="1.0" encoding="%s"?>' % declared,
        "<%s>" % root,
        '<reply command="%s">' % xml_escape(command, {'"': "&quot;"}),
        "<acknowledge>%s</acknowledge>" % xml_escape(acknowledge),
        "<comment>%s</comment>" % xml_escape(comment),
    ]
    if form == "oversized":
        lines.append("<log>")
        lines.extend("step %03d of the controller's upgrade log: done" % n for n in range(1, 41))
        lines.append("</log>")
    lines.append("</reply>")
    if form != "malformed":
        lines.append("</%s>" % root)
    return "\r\n".join(lines).encode(written)


def write_atomically(folder, name, data, length=None):
    """Writes a hidden temporary file and renames it, so no listing ever shows half a reply.
    With `length`, the file is then made that long (a hole after the data)."""
    temporary = os.path.join(folder, ".%s.tmp" % name)
    with open(temporary, "wb") as stream:
        stream.write(data)
        if length is not None:
            stream.truncate(length)
    os.replace(temporary, os.path.join(folder, name))


# --------------------------------------------------------------------------------------------
# Events for tests


class EventLog:
    """One JSON object per line in the events file (when given), and a short line on stderr."""

    def __init__(self, path, quiet=False):
        self.path = path
        self.quiet = quiet

    def emit(self, kind, **fields):
        # A name in another code page than UTF-8 holds stand-ins for its bytes: shown replaced.
        fields = {key: value.encode("utf-8", "surrogateescape").decode("utf-8", "replace")
                  if isinstance(value, str) else value for key, value in fields.items()}
        record = json.dumps(dict(event=kind, **fields), ensure_ascii=False, separators=(",", ":"))
        if not self.quiet:
            print("EVENT " + record, file=sys.stderr, flush=True)
        if self.path:
            with open(self.path, "a", encoding="utf-8") as stream:
                stream.write(record + "\n")


# --------------------------------------------------------------------------------------------
# The upgrade agent


class UpgradeAgent:
    """Acts on command files. `schedule(seconds, callback)` runs a callback later and returns an
    object with cancel(); the server passes its I/O loop's timer."""

    def __init__(self, settings, events, schedule):
        self.settings = settings
        self.events = events
        self.schedule = schedule
        self.on_outage = lambda: None  # the server sets what an outage does
        self.pending = {}  # folder -> scheduled replies not written yet
        self.paced = {}  # folder -> [listings still to come, call] with --reply-on-listing

    class PacedCall:
        """A reply due at a later listing of its folder rather than after a delay."""

        def __init__(self, listings, callback):
            self.listings, self.callback, self.cancelled = listings, callback, False

        def cancel(self):
            self.cancelled = True

    def before_listing(self, folder):
        """The client is about to list `folder`: with --reply-on-listing the replies due at this
        listing are written first, so the listing shows them."""
        calls = self.paced.get(folder, [])
        for call in list(calls):
            if call.cancelled:
                calls.remove(call)
                continue
            call.listings -= 1
            if call.listings <= 0:
                calls.remove(call)
                call.callback()

    def on_command_file(self, folder, ftp_folder):
        if self.settings.pickup_delay <= 0:
            self._act_on_command_file(folder, ftp_folder)
            return
        # The agent looks at the folder only now and then; a command replaced before it looks is
        # never seen.
        path = os.path.join(folder, COMMAND_FILE)
        with open(path, "rb") as stream:
            received = stream.read()

        def pick_up():
            try:
                with open(path, "rb") as stream:
                    current = stream.read()
            except FileNotFoundError:
                return
            if current != received:
                name = check_command_file(received).name
                self.events.emit("overwritten", name=name, folder=ftp_folder)
                return
            self._act_on_command_file(folder, ftp_folder)

        self.schedule(self.settings.pickup_delay, pick_up)

    def _act_on_command_file(self, folder, ftp_folder):
        with open(os.path.join(folder, COMMAND_FILE), "rb") as stream:
            check = check_command_file(stream.read())
        if check.problem is None and not command_suits_type(check.name, self.settings.type):
            check.problem = "command %s does not suit dispenser type %d" % (
                check.name,
                self.settings.type,
            )
        if check.problem is None and check.name == "SwUpdate" and not firmware_pair_present(folder):
            check.problem = "firmware files missing"

        step = "activation" if check.name == "SwUpdate" else "reset"
        if check.name == "SwUpdate":
            self._start_new_upgrade(folder)
        else:
            self._consume_data_reply(folder)

        if check.problem is not None:
            self.events.emit("rejected", name=check.name, reason=check.problem, folder=ftp_folder)
            self._reply_later(1, step, folder, ftp_folder, check.name, "NAK", check.problem)
            return

        details = {}
        if check.name != "Reset":
            details = dict(wait_activate=check.wait_activate, time=check.time, date=check.date)
        self.events.emit("command", name=check.name, folder=ftp_folder, **details)

        failure = self._failure_comment(step)
        if failure is not None:
            self._reply_later(1, step, folder, ftp_folder, check.name, "NAK", failure)
            return  # a refused activation installs nothing, so no upgrade result follows
        self._reply_later(1, step, folder, ftp_folder, check.name, "ACK", "")
        if step == "activation":
            failure = self._failure_comment("upgrade")
            acknowledge = "ACK" if failure is None else "NAK"
            comment = failure or ""
            self._reply_later(2, "upgrade", folder, ftp_folder, check.name, acknowledge, comment)

    def _start_new_upgrade(self, folder):
        # A new activation makes the replies of an earlier upgrade meaningless.
        for call in self.pending.pop(folder, []):
            call.cancel()
        if self.settings.old_replies:
            return  # this controller leaves them until it writes new ones
        for name in (DATA_REPLY, EVENT_REPLY):
            try:
                os.remove(os.path.join(folder, name))
            except FileNotFoundError:
                pass

    def _consume_data_reply(self, folder):
        # The answer to the previous command has served its purpose once a new command arrives;
        # removing it at once means the next "RCMData.xml" in this folder is the reset reply.
        if self.settings.old_replies:
            return
        try:
            os.remove(os.path.join(folder, DATA_REPLY))
        except FileNotFoundError:
            pass

    def _failure_comment(self, step):
        return getattr(self.settings, "fail_" + step)

    def _reply_later(self, delays, step, folder, ftp_folder, command, acknowledge, comment):
        calls = self.pending.setdefault(folder, [])

        def write():
            calls.remove(call)
            self._write_reply(step, folder, ftp_folder, command, acknowledge, comment)

        if self.settings.reply_on_listing:
            # The n-th reply to a command is written just before the n-th listing of its folder
            # after the command: replies meet the client's polls alike on every run.
            call = self.PacedCall(delays, write)
            self.paced.setdefault(folder, []).append(call)
        else:
            call = self.schedule(delays * self.settings.reply_delay, write)
        calls.append(call)

    def _write_reply(self, step, folder, ftp_folder, command, acknowledge, comment):
        name = REPLY_FILE_OF_STEP[step]
        if step in self.settings.no_reply:
            self.events.emit("no-reply", step=step, file=name, folder=ftp_folder)
            return
        form = "normal"
        if step in self.settings.malformed_reply:
            form = "malformed"
        elif step in self.settings.oversized_reply:
            form = "oversized"
        elif step in self.settings.empty_reply:
            form = "empty"
        elif step in self.settings.huge_reply:
            form = "huge"
        write_atomically(
            folder,
            name,
            reply_text(name, command, acknowledge, comment, form, self.settings.reply_encoding),
            HUGE_REPLY_BYTES if form == "huge" else None,
        )
        if step == self.settings.outage_after:
            self.on_outage()
        self.events.emit(
            "reply",
            step=step,
            file=name,
            folder=ftp_folder,
            acknowledge=acknowledge,
            comment=comment,
            form=form,
        )


# --------------------------------------------------------------------------------------------
# FTP server


class AccountTable(DummyAuthorizer):
    """Accepts exactly the account the tool must use for the simulated type (and the first user
    with the dynamic password, when one is configured). Everyone sees the whole tree."""

    def __init__(self, settings, credentials):
        super().__init__()
        self.settings = settings
        self.credentials = credentials
        for role in START_FOLDER:
            self.add_user(credentials[role], "unused", settings.root, perm="elradfmwMT")

    def user_role(self, username):
        for role in START_FOLDER:
            if hmac.compare_digest(username.encode(), self.credentials[role].encode()):
                return role
        return "unknown"

    def password_role(self, password):
        candidates = [("A", "A"), ("B", "B"), ("C", "C")]
        if self.settings.dynamic_password is not None:
            candidates.append(("dynamic", "dynamic"))
        for role, key in candidates:
            expected = self.settings.dynamic_password if key == "dynamic" else self.credentials[key]
            if hmac.compare_digest(password.encode(), expected.encode()):
                return role
        return "wrong"

    def validate_authentication(self, username, password, handler):
        user, secret = self.user_role(username), self.password_role(password)
        handler.login_roles = (user, secret)
        if self.settings.refuse_login or self.settings.refusal is not None:
            raise AuthenticationFailed("Login refused.")
        if (user, secret) == ACCOUNT_OF_TYPE[self.settings.type]:
            return
        if (user, secret) == ("first", "dynamic"):
            return
        raise AuthenticationFailed("Login incorrect.")


class DispenserDTPHandler(ThrottledDTPHandler):
    """Data channel that can break off an upload to simulate a link that drops mid-transfer, and
    take uploads slowly (read_limit bytes a second; 0 for no limit)."""

    read_limit = 0

    def handle_read(self):
        super().handle_read()
        control = self.cmd_channel
        if control.drop_this_upload and self.tot_bytes_received > 0 and not self._closed:
            control.drop_this_upload = False
            name = os.path.basename(self.file_obj.name) if self.file_obj else ""
            control.events.emit("dropped", file=name, bytes=self.tot_bytes_received)
            control.close()

    handle_read_event = handle_read  # the base class binds its own method under this name


class SortedFilesystem(AbstractedFS):
    """Lists every folder in name order, so that the order of a walk does not depend on the
    file system the simulator runs on. With `crowd` > 0 the transfer folders list that many
    made-up files after their real entries (made as they are sent, never stored)."""

    crowd = 0
    naming_one_entry = False  # MLST asks for the facts of one entry: no made-up files then

    def listdir(self, path):
        return sorted(super().listdir(path))

    def _crowded(self, basedir):
        return (self.crowd > 0 and not self.naming_one_entry
                and os.path.basename(basedir) in ("Transfer", "transfer"))

    def format_mlsx(self, basedir, listing, perms, facts, ignore_err=True):
        yield from super().format_mlsx(basedir, listing, perms, facts, ignore_err)
        if self._crowded(basedir):
            for n in range(self.crowd):
                yield ("type=file;size=10;modify=20260101000000;perm=r; filler-%07d.dat\r\n"
                       % n).encode("ascii")

    def format_list(self, basedir, listing, ignore_err=True):
        yield from super().format_list(basedir, listing, ignore_err)
        if self._crowded(basedir):
            for n in range(self.crowd):
                yield ("-rw-r--r--   1 owner    group          10 Jan 01 00:00 filler-%07d.dat\r\n"
                       % n).encode("ascii")


def make_handler(settings, events, agent, credentials):
    protocol = dict(FTPHandler.proto_cmds)
    if settings.list_only:
        # A server that lists with LIST only: no facts in listings, SIZE and MDTM still there.
        protocol.pop("MLSD", None)
        protocol.pop("MLST", None)
    # A server without SIZE or MDTM answers them as unknown commands (500).
    if settings.no_size or settings.hide_sizes:
        protocol.pop("SIZE", None)
    if settings.no_mdtm:
        protocol.pop("MDTM", None)

    class SlowDTPHandler(DispenserDTPHandler):
        read_limit = settings.upload_rate

    class ListingFilesystem(SortedFilesystem):
        crowd = settings.crowded_folder

    class DispenserFTPHandler(FTPHandler):
        authorizer = AccountTable(settings, credentials)
        dtp_handler = SlowDTPHandler
        abstracted_fs = ListingFilesystem
        proto_cmds = protocol
        banner = "Dispenser controller FTP service ready."
        auth_failed_timeout = 0.1
        # Names keep the very bytes the client sent, on disk and in listings: UTF-8 where they
        # are, and any other code page's bytes through as they came.
        encoding = "utf8"
        unicode_errors = "surrogateescape"
        drop_first_gz_upload = [settings.drop_control_during_upload]  # shared by all sessions
        facts_failed = set()  # (command, file) pairs that failed once already, for all sessions
        listings_to_refuse = [settings.refuse_listing]  # shared by all sessions
        stored_count = [0]  # files kept with --keep-received, for all sessions

        def __init__(self, *args, **kwargs):
            self.logout_said = False
            super().__init__(*args, **kwargs)
            self.events = events
            self.login_roles = ("unknown", "wrong")
            self.drop_this_upload = False
            if settings.hide_sizes:
                self._current_facts = [f for f in self._current_facts if f != "size"]
                self._available_facts = [f for f in self._available_facts if f != "size"]

        def respond(self, resp, logfun=logging.debug):
            if settings.slow_login and not self.authenticated:
                time.sleep(settings.slow_login)  # the greeting and every reply until logged in
            super().respond(resp, logfun)

        def pre_process_command(self, line, cmd, arg):
            shown = line
            if cmd in ("USER", "PASS"):
                shown = cmd + " ****"  # account names and passwords are never logged
            if not settings.quiet:
                print("CMD " + shown, file=sys.stderr, flush=True)
            if cmd in ("MLSD", "LIST") and self.authenticated and self.listings_to_refuse[0] > 0:
                # As a controller whose data connection fails now and then.
                self.listings_to_refuse[0] -= 1
                if self.data_channel is not None:
                    self.data_channel.close()
                    self.data_channel = None
                events.emit("listing-refused", command=cmd)
                self.respond("425 Can't open data connection.")
                return
            if cmd in ("MLSD", "LIST") and self.authenticated and settings.reply_on_listing:
                folder = self.fs.ftpnorm(arg) if arg else self.fs.cwd
                agent.before_listing(self.fs.ftp2fs(folder))
            super().pre_process_command(line, cmd, arg)

        def ftp_MLST(self, path):
            self.fs.naming_one_entry = True
            try:
                return super().ftp_MLST(path)
            finally:
                self.fs.naming_one_entry = False

        def handle_auth_failed(self, msg, password):
            if settings.refusal is None:
                super().handle_auth_failed(msg, password)
                return
            # The refusal as given, the account and password as the client sent them, with their
            # letters as they are (the library would capitalise the text).
            text = settings.refusal.replace("{user}", self.username or "")
            text = text.replace("{password}", password)

            def refuse():
                self.add_channel()
                if not self._closed:
                    self.respond("530 " + text)
                self.on_login_failed(self.username, password)

            self.del_channel()
            self.ioloop.call_later(self.auth_failed_timeout, refuse, _errback=self.handle_error)

        def on_login(self, username):
            user, secret = self.login_roles
            self.fs.cwd = START_FOLDER[user]
            if settings.start_in_transfer and user == "first":
                self.fs.cwd = "/" + AGENT_FOLDER
            if settings.session_times:
                self.logout_said = False
                events.emit("login", user=user, password=secret, ok=True, folder=self.fs.cwd,
                            at=time.monotonic())
            else:
                events.emit("login", user=user, password=secret, ok=True, folder=self.fs.cwd)

        def say_logout(self):
            # Once per logged-in session, before the client can hear that it ended.
            if settings.session_times and self.authenticated and not self.logout_said:
                self.logout_said = True
                events.emit("logout", user=self.login_roles[0], at=time.monotonic())

        def ftp_QUIT(self, line):
            self.say_logout()
            return super().ftp_QUIT(line)

        def close(self):
            self.say_logout()
            super().close()

        def on_login_failed(self, username, password):
            user, secret = self.login_roles
            events.emit("login", user=user, password=secret, ok=False)

        def ftp_STOR(self, file, mode="w"):
            if self.drop_first_gz_upload[0] and file.endswith(".gz"):
                self.drop_first_gz_upload[0] = False
                self.drop_this_upload = True
            return super().ftp_STOR(file, mode)

        def _fails_once(self, command, path):
            # A server that stumbles once over a file's facts (a busy flash, a lock): the first
            # SIZE and the first MDTM of each reply file get a transient error.
            name = os.path.basename(path)
            if not settings.facts_fail_once or name not in (DATA_REPLY, EVENT_REPLY):
                return False
            if (command, name) in self.facts_failed:
                return False
            self.facts_failed.add((command, name))
            events.emit("facts-failed", command=command, file=name)
            self.respond("451 Requested action aborted: local error in processing.")
            return True

        def ftp_SIZE(self, path):
            if not self._fails_once("SIZE", path):
                return super().ftp_SIZE(path)
            return None

        def ftp_MDTM(self, path):
            if not self._fails_once("MDTM", path):
                return super().ftp_MDTM(path)
            return None

        def on_file_received(self, file):
            folder, name = os.path.split(file)
            ftp_folder = self.fs.fs2ftp(folder)
            if settings.short_store and name.endswith(".gz"):
                # The transfer was confirmed, yet the controller kept only half of it.
                with open(file, "r+b") as stream:
                    stream.truncate(os.path.getsize(file) // 2)
                events.emit("truncated", file=name, size=os.path.getsize(file))
            events.emit("stored", file=name, folder=ftp_folder, size=os.path.getsize(file),
                        file_hex=os.fsencode(name).hex())
            if settings.keep_received:
                # A copy of what arrived, numbered in arrival order: a command file is replaced
                # by the next one, and the agent acts on it.
                self.stored_count[0] += 1
                copy = b"%03d-%s" % (self.stored_count[0], os.fsencode(name))
                shutil.copyfile(file, os.path.join(os.fsencode(settings.keep_received), copy))
            if name == COMMAND_FILE:
                agent.on_command_file(folder, ftp_folder)

        def on_incomplete_file_received(self, file):
            events.emit("incomplete", file=os.path.basename(file))

    return DispenserFTPHandler


# --------------------------------------------------------------------------------------------
# Start-up


def read_credentials(deploy_file):
    parser = configparser.ConfigParser(interpolation=None)
    if not parser.read(deploy_file, encoding="utf-8"):
        raise ValueError("cannot read the deployment file %s" % deploy_file)
    if not parser.has_section("Dispenser"):
        raise ValueError("the deployment file has no [Dispenser] section")
    credentials = {}
    for role, key in DEPLOY_KEYS.items():
        value = parser.get("Dispenser", key, fallback="")
        if not value:
            raise ValueError("the deployment file lacks Dispenser/%s" % key)
        credentials[role] = value
    return credentials


def read_dynamic_password(path):
    with open(path, "rb") as stream:
        text = stream.read().decode("utf-8")
    for line_end in ("\r\n", "\n"):
        if text.endswith(line_end):
            return text[: -len(line_end)]
    return text


def prepare_root(root, settings):
    tree = PLAIN_UPPER_HOME_TREE if settings.plain_upper_home else FOLDER_TREE
    for folder in tree:
        os.makedirs(os.path.join(root, folder), exist_ok=True)
    if settings.old_replies:
        # The replies of an upgrade finished an hour ago, still lying in every transfer folder.
        written = time.time() - OLD_REPLY_AGE_SECONDS
        for folder in (f for f in tree if f.endswith("/Transfer")):
            for name, command in ((DATA_REPLY, "ActivateSwUpdate"), (EVENT_REPLY, "SwUpdate")):
                write_atomically(os.path.join(root, folder), name,
                                 reply_text(name, command, "ACK", ""))
                os.utime(os.path.join(root, folder, name), (written, written))
    profile = os.path.join(root, HIDDEN_FILE)
    if not os.path.exists(profile):
        with open(profile, "w", encoding="ascii") as stream:
            stream.write("export PATH=/bin:/usr/bin\n")


def command_line_text(value):
    # Arguments reach Python through the file-system encoding; comments are UTF-8 whatever it is.
    return os.fsencode(value).decode("utf-8", errors="replace")


def parse_arguments(argv):
    repository = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description="Simulated dispenser controller (127.0.0.1 only).")
    parser.add_argument("--port", type=int, default=0, help="FTP port, 0 for any free port")
    parser.add_argument("--root", help="the controller's file system (created if missing)")
    parser.add_argument(
        "--deploy",
        default=os.path.join(repository, "deploy.example.ini"),
        help="deployment file with the [Dispenser] accounts",
    )
    parser.add_argument("--type", type=int, choices=range(5), default=2, help="dispenser type 0..4")
    parser.add_argument(
        "--dynamic-password-file", help="file holding an extra password for the first user"
    )
    parser.add_argument("--refuse-login", action="store_true", help="refuse every login")
    parser.add_argument(
        "--refusal",
        metavar="TEXT",
        type=command_line_text,
        help="refuse every login with 530 and TEXT, where {user} and {password} stand for what "
        "the client sent",
    )
    parser.add_argument("--events", help="append one JSON object per line for each event")
    parser.add_argument(
        "--quiet",
        action="store_true",
        help="no CMD and EVENT lines on stderr (events still go to --events): for long runs",
    )
    parser.add_argument("--reply-delay", type=float, default=0.3, help="seconds before each reply")
    for step in STEPS:
        parser.add_argument(
            "--fail-" + step,
            metavar="COMMENT",
            type=command_line_text,
            help="answer the %s step with NAK and this comment" % step,
        )
    for switch, what in (
        ("--no-reply", "never write the reply of STEP"),
        ("--malformed-reply", "write text that is not well-formed XML for STEP"),
        ("--oversized-reply", "write a well-formed reply of more than 1024 bytes for STEP"),
        ("--empty-reply", "write the reply of STEP as a file of no bytes"),
        ("--huge-reply", "write the reply of STEP as a file of 2 GiB"),
    ):
        parser.add_argument(
            switch, action="append", default=[], choices=STEPS, metavar="STEP", help=what
        )
    parser.add_argument(
        "--reply-encoding",
        choices=sorted(REPLY_ENCODINGS),
        default="utf-8",
        help="write replies in this encoding (gbk-declared-utf-8: GBK bytes under a UTF-8 "
        "declaration)",
    )
    parser.add_argument(
        "--drop-control-during-upload",
        action="store_true",
        help="close the connections during the first upload of a .gz file",
    )
    parser.add_argument("--silent", action="store_true", help="accept connections, never answer")
    parser.add_argument(
        "--old-replies",
        action="store_true",
        help="start with the ACK replies of an earlier upgrade in every transfer folder, and never "
        "remove a reply before writing its successor",
    )
    parser.add_argument(
        "--pickup-delay",
        type=float,
        default=0.0,
        metavar="SECONDS",
        help="the agent reads a command file only this long after it arrived",
    )
    parser.add_argument(
        "--plain-upper-home", action="store_true", help="/home/ULVEK holds no Transfer folder"
    )
    parser.add_argument(
        "--start-in-transfer",
        action="store_true",
        help="the first service account starts in /home/ulvek/Transfer",
    )
    parser.add_argument(
        "--short-store",
        action="store_true",
        help="keep only half of every stored .gz file, yet confirm the transfer",
    )
    parser.add_argument(
        "--slow-login",
        type=float,
        default=0.0,
        metavar="SECONDS",
        help="pause before the greeting and before every reply until logged in",
    )
    parser.add_argument(
        "--session-times",
        action="store_true",
        help="login events carry the time they happened at (seconds of the system's monotonic "
        "clock), and a logout event follows when a logged-in session quits or its connection "
        "closes",
    )
    parser.add_argument(
        "--outage-after",
        choices=STEPS,
        metavar="STEP",
        help="after writing the reply of STEP, drop every connection and stop listening for "
        "--outage-seconds, then listen again on the same port",
    )
    parser.add_argument("--outage-seconds", type=float, default=3.0, metavar="SECONDS")
    parser.add_argument(
        "--upload-rate",
        type=int,
        default=0,
        metavar="BYTES",
        help="take uploads at this many bytes a second at most (0: as fast as they come)",
    )
    parser.add_argument(
        "--list-only", action="store_true", help="offer no MLSD: listings come with LIST only"
    )
    parser.add_argument("--no-size", action="store_true", help="offer no SIZE command")
    parser.add_argument("--no-mdtm", action="store_true", help="offer no MDTM command")
    parser.add_argument(
        "--facts-fail-once",
        action="store_true",
        help="answer the first SIZE and the first MDTM of each reply file with 451",
    )
    parser.add_argument(
        "--hide-sizes",
        action="store_true",
        help="tell no file sizes: no size fact in MLSD listings, no SIZE command",
    )
    parser.add_argument(
        "--crowded-folder",
        type=int,
        default=0,
        metavar="N",
        help="the transfer folders list N made-up files after their real entries",
    )
    parser.add_argument(
        "--refuse-listing",
        type=int,
        default=0,
        metavar="N",
        help="answer the first N listings (MLSD or LIST) with 425",
    )
    parser.add_argument(
        "--reply-on-listing",
        action="store_true",
        help="write each reply just before the client's next listing of the command's folder "
        "(the second reply of an upgrade before the listing after that) instead of after "
        "--reply-delay",
    )
    parser.add_argument(
        "--keep-received",
        metavar="DIR",
        help="copy every stored file into DIR as NNN-<name>, numbered in arrival order",
    )
    settings = parser.parse_args(argv)
    if not settings.silent and not settings.root:
        parser.error("--root is required")
    if settings.reply_delay < 0:
        parser.error("--reply-delay must not be negative")
    if not 0 <= settings.port <= 65535:
        parser.error("--port must be 0..65535")
    if settings.upload_rate < 0:
        parser.error("--upload-rate must not be negative")
    if settings.crowded_folder < 0 or settings.refuse_listing < 0:
        parser.error("counts must not be negative")
    if settings.pickup_delay < 0 or settings.slow_login < 0 or settings.outage_seconds < 0:
        parser.error("delays must not be negative")
    return settings


class StopFlag:
    def __init__(self):
        self.raised = False
        for number in (signal.SIGTERM, signal.SIGINT):
            signal.signal(number, self._raise)

    def _raise(self, _number, _frame):
        self.raised = True


def announce(port):
    print("LISTENING %s %d" % (LOOPBACK, port), flush=True)


def serve_silently(settings, stop):
    """Accepts connections and never sends a byte, for the tool's timeouts."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((LOOPBACK, settings.port))
    listener.listen(16)
    announce(listener.getsockname()[1])
    held = []
    while not stop.raised:
        readable, _, _ = select.select([listener], [], [], 0.1)
        if readable:
            connection, _ = listener.accept()
            held.append(connection)
    for connection in held + [listener]:
        connection.close()


def serve(settings, stop):
    credentials = read_credentials(settings.deploy)
    settings.dynamic_password = None
    if settings.dynamic_password_file:
        settings.dynamic_password = read_dynamic_password(settings.dynamic_password_file)
    settings.root = os.path.abspath(settings.root)
    prepare_root(settings.root, settings)
    if settings.keep_received:
        os.makedirs(settings.keep_received, exist_ok=True)

    config_logging(level=logging.WARNING)  # the library's own lines would name the user
    events = EventLog(settings.events, settings.quiet)
    server = None

    def schedule(seconds, callback):
        return server.ioloop.call_later(seconds, callback)

    agent = UpgradeAgent(settings, events, schedule)
    handler = make_handler(settings, events, agent, credentials)
    server = FTPServer((LOOPBACK, settings.port), handler)
    port = server.address[1]
    ioloop = server.ioloop
    listening = [server]

    def outage():
        # Like a controller whose FTP service restarts: every connection drops, and for a while
        # nothing listens on the port. The agent's own work goes on.
        for channel in list(ioloop.socket_map.values()):
            if isinstance(channel, (FTPHandler, DTPHandler)):
                channel.close()
        listening[0].close()
        events.emit("outage", seconds=settings.outage_seconds)

        def back():
            listening[0] = FTPServer((LOOPBACK, port), handler, ioloop=ioloop)
            events.emit("restarted", port=port)

        ioloop.call_later(settings.outage_seconds, back)

    agent.on_outage = outage
    announce(port)
    try:
        while not stop.raised:
            ioloop.loop(timeout=0.1, blocking=False)
    finally:
        ioloop.close()


def main(argv=None):
    settings = parse_arguments(sys.argv[1:] if argv is None else argv)
    stop = StopFlag()
    try:
        if settings.silent:
            serve_silently(settings, stop)
        else:
            serve(settings, stop)
    except (OSError, ValueError, UnicodeDecodeError) as error:
        print("dispenser_sim: %s" % error, file=sys.stderr, flush=True)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
