#!/usr/bin/env python3
"""Two or three machines keep one catalogue in step through real Syncthing
instances on 127.0.0.1, each device knowing all the others, each machine with a
private engine home, its own XDG homes and its own copy of the program folder.
The sync driver acts as each machine's program. Every scenario ends, once the
machines have met and the engines are idle, with the catalogue's promise
checked on every machine:

 I1 every memo stored on any machine and deleted on none is listed, once, with
    the title it was stored with, its row opening the file that holds the very
    bytes stored (each memo's text is its own: its title and a memo-id);
 I2 a memo deleted on any machine stays deleted unless an undo took it back;
 I3 no row names a missing file; every memo file in memodata/ is listed;
 I4 memo.csv is the same bytes on every machine; [NUMBER] in memo.ini is at or
    above every memo's number; the caption is the one a user saved last (by the
    real time of the saves);
 I5 no conflict copy is left; nothing in the program folder outside memodata/
    but memo.ini (and the files .stignore keeps to one machine) is made; the
    engines stay at rest for a while once idle, the programs still following.

Usage: machines.py DRIVER [--machines N] [--seconds S] [--long] [--only NAME,...]
                          [--report-only NAME,...] [--keep] [-v]
Each scenario runs once and must hold on that try. --long (or
PATAPATA_SYNC_LONG=1) runs only the ten-minute connected run instead. A table
of figures is printed per scenario and for the whole run. Exit status 0 when
every scenario holds (or is only reported), 1 when one does not, 2 when an
engine could not be brought up or stopped answering.
"""

import argparse
import collections
import json
import os
import re
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.parse
import urllib.request
import xml.etree.ElementTree as ET

FOLDER_ID = "catalogue"
NAMES = "ABCDEFGH"
# The README's .stignore lines, used when they cannot be read from it: the
# lock, the temporaries and the working memo belong to one machine.
STIGNORE = ["memo.lock", ".memo.ini.tmp*", ".memo.csv.tmp*", ".*.txt.tmp*", "memowork.txt"]
# What the program folder may hold besides memodata/: the engine's marker and
# ignores, the settings file, and what .stignore keeps to one machine.
ROOT_ALLOWED = {".stfolder", ".stignore", "memo.ini", "memodata", "memo.lock", "memowork.txt"}
STORED_TOLD = re.compile(r"^[0-9]+\.txtで登録しました。$")
MEMO_FILE = re.compile(r"^[1-9][0-9]{0,4}\.txt$")
QUIET_SECONDS = 10


def readme_stignore():
    """The lines the README asks a user to put in .stignore."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except OSError:
        return STIGNORE
    m = re.search(r"`\.stignore`[^\n]*\n\s*\n```\n(.*?)```", text, re.S)
    lines = m.group(1).split() if m else []
    return lines or STIGNORE


def _end_with_parent():
    """An engine or a driver never outlives this script, however it ends."""
    try:
        import ctypes
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


def is_engine_temporary(name):
    """A pull in progress or given up: not synced, cleaned by the engine."""
    return name.startswith(".syncthing.") and name.endswith(".tmp")


VERBOSE = False


def say(text):
    if VERBOSE:
        print("   %s %s" % (time.strftime("%H:%M:%S"), text), file=sys.stderr, flush=True)


class EngineError(Exception):
    """The engine did not come up or answer within its bound."""


class NotSettled(Exception):
    """The folder kept changing past the bound: the programs or the engines
    never came to rest (a fault of the scenario, not of the set-up)."""


def free_ports(count):
    socks = []
    try:
        for _ in range(count):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.bind(("127.0.0.1", 0))
            socks.append(s)
        return [s.getsockname()[1] for s in socks]
    finally:
        for s in socks:
            s.close()


def memo_bytes(title, memo_id):
    """The text the driver stores for a memo, byte for byte."""
    return (title + "\r\n\r\nmemo-id " + memo_id + "\r\n").encode("utf-8")


class Ledger:
    """What the users did, as the drivers printed it: the checker's truth."""

    def __init__(self):
        self.stored = {}      # title -> (machine, memo id, file it went to)
        self.deleted = {}     # title -> machine
        self.undone = set()
        self.captions = []    # (real ns, caption, machine)
        self.refused = collections.Counter()
        self.messages = collections.Counter()

    def take(self, machine, lines, told=()):
        for line in lines:
            rec = line.rstrip("\n").split("\t")
            kind = rec[0]
            if kind == "stored" and len(rec) >= 4:
                self.stored[rec[2]] = (machine, rec[3], rec[1])
            elif kind == "gone":
                self.deleted[rec[1]] = machine
            elif kind == "undone":
                self.undone.add(rec[1])
            elif kind == "saved" and len(rec) >= 3:
                self.captions.append((int(rec[2]), rec[1], machine))
            elif kind in ("unstored", "unsaved", "undeleted", "unlisted", "not undone"):
                self.refused[kind] += 1
        for line in told:
            if line.startswith("told\t"):
                text = line[5:].rstrip("\n")
                if not STORED_TOLD.match(text):
                    self.messages[text] += 1

    def live(self):
        """The memos that must be listed: stored, and not deleted or undone."""
        return {t: v for t, v in self.stored.items()
                if t not in self.deleted or t in self.undone}

    def gone(self):
        return {t for t in self.deleted if t not in self.undone}

    def last_caption(self):
        return max(self.captions)[1] if self.captions else None


class Machine:
    def __init__(self, name, root, driver, gui_port, listen_port, stignore):
        self.name = name
        self.home = os.path.join(root, name + "-engine")
        self.folder = os.path.join(root, name)
        self.driver = driver
        self.gui_port = gui_port
        self.listen_port = listen_port
        self.api_key = secrets.token_hex(16)
        self.proc = None
        self.log_path = os.path.join(root, name + "-engine.log")
        self.device_id = None
        self.peers = []
        # Extra arguments of every driver call: this machine's clock.
        self.clock = []
        # What a machine keeps outside the shared folder (the merge's base of the
        # log, the trash) is its own.
        self.env = dict(os.environ, XDG_STATE_HOME=os.path.join(root, name + "-state"),
                        XDG_DATA_HOME=os.path.join(root, name + "-data"),
                        XDG_CONFIG_HOME=os.path.join(root, name + "-config"),
                        XDG_CACHE_HOME=os.path.join(root, name + "-cache"))
        os.makedirs(os.path.join(self.folder, ".stfolder"))
        self.stignore = ("\n".join(stignore) + "\n").encode("utf-8")
        with open(os.path.join(self.folder, ".stignore"), "wb") as f:
            f.write(self.stignore)

    # --- the engine -------------------------------------------------------------
    def generate(self):
        out = subprocess.run(
            ["syncthing", "generate", "--home=" + self.home, "--no-default-folder",
             "--skip-port-probing"],
            capture_output=True, text=True, timeout=60, check=True)
        m = re.search(r"Device ID:\s*([A-Z0-9-]{63})", out.stdout + out.stderr)
        if not m:
            raise EngineError(self.name + ": no device ID from syncthing generate")
        self.device_id = m.group(1)

    def configure(self, peers):
        """Loopback only: no discovery, relays, NAT traversal or reports; every
        other device at its static address; one folder shared with them all."""
        self.peers = peers
        path = os.path.join(self.home, "config.xml")
        tree = ET.parse(path)
        cfg = tree.getroot()
        for el in cfg.findall("device") + cfg.findall("folder"):
            cfg.remove(el)
        gui = cfg.find("gui")
        gui.set("tls", "false")
        gui.find("address").text = "127.0.0.1:%d" % self.gui_port
        gui.find("apikey").text = self.api_key
        opts = cfg.find("options")
        for el in opts.findall("listenAddress"):
            opts.remove(el)
        ET.SubElement(opts, "listenAddress").text = "tcp://127.0.0.1:%d" % self.listen_port
        for tag, value in [("globalAnnounceEnabled", "false"), ("localAnnounceEnabled", "false"),
                           ("relaysEnabled", "false"), ("natEnabled", "false"),
                           ("urAccepted", "-1"), ("urSeen", "3"),
                           ("crashReportingEnabled", "false"), ("autoUpgradeIntervalH", "0"),
                           ("startBrowser", "false"), ("reconnectionIntervalS", "1"),
                           ("setLowPriority", "false")]:
            el = opts.find(tag)
            if el is None:
                el = ET.SubElement(opts, tag)
            el.text = value
        folder = ET.Element("folder", {
            "id": FOLDER_ID, "label": FOLDER_ID, "path": self.folder, "type": "sendreceive",
            "rescanIntervalS": "10", "fsWatcherEnabled": "true", "fsWatcherDelayS": "1",
            "ignorePerms": "false", "autoNormalize": "true"})
        ET.SubElement(folder, "filesystemType").text = "basic"
        for m in [self] + peers:
            ET.SubElement(folder, "device", {"id": m.device_id})
        ET.SubElement(folder, "minDiskFree", {"unit": "%"}).text = "1"
        ET.SubElement(folder, "maxConflicts").text = "10"
        cfg.insert(0, folder)
        for i, m in enumerate([self] + peers):
            dev = ET.Element("device", {"id": m.device_id, "name": m.name,
                                        "compression": "metadata"})
            ET.SubElement(dev, "address").text = (
                "dynamic" if m is self else "tcp://127.0.0.1:%d" % m.listen_port)
            cfg.insert(1 + i, dev)
        tree.write(path)

    def start(self):
        env = dict(os.environ, STNODEFAULTFOLDER="1", STNOUPGRADE="1", STNORESTART="1")
        log = open(self.log_path, "ab")
        self.proc = subprocess.Popen(
            ["syncthing", "serve", "--home=" + self.home, "--no-browser", "--no-restart",
             "--no-upgrade"],
            stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT, env=env,
            preexec_fn=_end_with_parent)
        log.close()

    def stop(self):
        if self.proc is None or self.proc.poll() is not None:
            return
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(timeout=15)

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def rest(self, method, path, **params):
        url = "http://127.0.0.1:%d%s" % (self.gui_port, path)
        if params:
            url += "?" + urllib.parse.urlencode(params)
        req = urllib.request.Request(url, method=method, headers={"X-API-Key": self.api_key})
        try:
            with urllib.request.urlopen(req, timeout=30) as resp:
                body = resp.read()
            return json.loads(body) if body.strip() else None
        except (urllib.error.URLError, OSError, ValueError) as e:
            raise EngineError("%s: %s %s: %s" % (self.name, method, path, e)) from e

    def wait_up(self, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise EngineError("%s: syncthing ended (%d); see %s" % (
                    self.name, self.proc.returncode, self.log_path))
            try:
                if self.rest("GET", "/rest/system/ping").get("ping") == "pong":
                    return
            except EngineError:
                pass
            time.sleep(0.2)
        raise EngineError(self.name + ": no answer to /rest/system/ping")

    def linked(self):
        conns = self.rest("GET", "/rest/system/connections")["connections"]
        return all(conns.get(p.device_id, {}).get("connected", False) for p in self.peers)

    def set_links(self, up):
        """This machine's links to every other device paused, or resumed."""
        for p in self.peers:
            self.rest("POST", "/rest/system/resume" if up else "/rest/system/pause",
                      device=p.device_id)

    def state(self):
        """Whether this side is in step: its folder's state, what it still
        needs, and every other side's completion as this side sees it."""
        self.rest("POST", "/rest/db/scan", folder=FOLDER_ID)
        st = self.rest("GET", "/rest/db/status", folder=FOLDER_ID)
        settled = (st["state"] == "idle" and st["needFiles"] == 0 and st["needDeletes"] == 0
                   and st["needDirectories"] == 0 and st.get("pullErrors", 0) == 0)
        for p in self.peers:
            comp = self.rest("GET", "/rest/db/completion", folder=FOLDER_ID,
                             device=p.device_id)
            settled = settled and (comp["completion"] == 100 and comp.get("needItems", 0) == 0
                                   and comp.get("needDeletes", 0) == 0)
        return settled, (st["sequence"], st["globalFiles"], st["globalDeleted"],
                         st["localFiles"], st["inSyncFiles"])

    # --- the program ------------------------------------------------------------
    def drive(self, ledger, *args, check=False):
        out = subprocess.run([self.driver, self.folder] + list(args) + self.clock,
                             capture_output=True, text=True, timeout=60, env=self.env)
        if ledger is not None:
            ledger.take(self.name, out.stdout.splitlines(), out.stderr.splitlines())
        if check and out.returncode != 0:
            raise AssertionError("%s: driver %s failed: %s%s" % (
                self.name, " ".join(args), out.stdout, out.stderr))
        return out

    def run_args(self, **plan):
        args = [self.driver, self.folder, "run"]
        for k, v in plan.items():
            args += ["--" + k.replace("_", "-"), str(v)]
        return args + self.clock

    def rows(self):
        """The rows a program started now lists: (file, title)."""
        out = self.drive(None, "list")
        return [tuple(r.split("\t")[1:3]) for r in out.stdout.splitlines()
                if r.startswith("row\t")]

    def read(self, *parts):
        try:
            with open(os.path.join(self.folder, *parts), "rb") as f:
                return f.read()
        except OSError:
            return None

    def names(self, sub=""):
        base = os.path.join(self.folder, sub)
        return sorted(os.listdir(base)) if os.path.isdir(base) else []

    def conflict_copies(self):
        return [os.path.join(sub, n) for sub in ("", "memodata") for n in self.names(sub)
                if ".sync-conflict-" in n and not is_engine_temporary(n)]

    def setting(self, marker):
        data = self.read("memo.ini")
        if data is None:
            return None
        lines = re.split(rb"\r\n|\r|\n", data)
        for i, line in enumerate(lines[:-1]):
            if line == marker:
                return lines[i + 1].decode("cp932", "replace")
        return None


def wait_linked(machines, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            if all(m.linked() for m in machines):
                return
        except (EngineError, KeyError):
            pass
        time.sleep(0.5)
    raise NotSettled("the engines did not link within %d s" % timeout)


def settle(machines, timeout=180, stable=3):
    """Waits until every engine is idle with nothing to pull, every other side
    complete, every link up, and nothing moving, `stable` polls in a row."""
    started = time.monotonic()
    last, run = None, 0
    while time.monotonic() < started + timeout:
        try:
            states = [m.state() for m in machines]
            linked = all(m.linked() for m in machines)
        except (EngineError, KeyError):
            states, linked = [(False, None)], False
        snap = tuple(s[1] for s in states)
        if linked and all(s[0] for s in states) and snap == last:
            run += 1
            if run >= stable:
                say("settled in %.1f s" % (time.monotonic() - started))
                return
        else:
            run = 0
        last = snap
        time.sleep(0.5)
    raise NotSettled("the engines did not settle within %d s" % timeout)


def stays_quiet(machines, out, when, seconds=QUIET_SECONDS):
    """Once idle, nothing changes for a while: no program keeps writing."""
    settle(machines)
    first = [m.state()[1] for m in machines]
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        time.sleep(1)
        now = [m.state()[1] for m in machines]
        if now != first:
            out.fault("I5 the folder changed again %s, after the engines were idle" % when)
            settle(machines)
            return


def converge(machines, ledger, out, rounds=4):
    """The programs start again (their start-up call) until a round changes
    nothing on disk: a merge writes, and what it writes travels."""
    settle(machines)
    for n in range(rounds):
        before = [m.state()[1] for m in machines]
        for m in machines:
            m.drive(ledger, "startup")
        settle(machines)
        after = [m.state()[1] for m in machines]
        say("start-up round %d: %s -> %s" % (n + 1, before, after))
        if after == before:
            stays_quiet(machines, out, "after the start-ups")
            return
    out.fault("I5 the programs' start-ups still changed the folder after %d rounds" % rounds)


class Set:
    """N machines, each engine knowing every other."""

    def __init__(self, root, driver, count):
        ports = free_ports(2 * count)
        stignore = readme_stignore()
        self.machines = [Machine(NAMES[i], root, driver, ports[2 * i], ports[2 * i + 1],
                                 stignore) for i in range(count)]
        self.first = self.machines[0]
        self.last = self.machines[-1]

    def __enter__(self):
        try:
            for m in self.machines:
                m.generate()
            for m in self.machines:
                m.configure([p for p in self.machines if p is not m])
            for m in self.machines:
                m.start()
            for m in self.machines:
                m.wait_up()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        for m in self.machines:
            m.stop()

    def apart(self):
        """Every engine but the first stops: what each machine writes now stays
        on it. (A pause of the devices does as well, but the engines then take
        long to dial each other again.)"""
        for m in self.machines[1:]:
            m.stop()

    def meet(self):
        self.first.rest("POST", "/rest/db/scan", folder=FOLDER_ID)
        for m in self.machines[1:]:
            m.start()
        for m in self.machines[1:]:
            m.wait_up()
        wait_linked(self.machines)


class Outcome:
    def __init__(self, name):
        self.name = name
        self.faults = []
        self.figures = collections.OrderedDict()
        self.ledger = Ledger()

    def fault(self, what):
        self.faults.append(what)

    def expect(self, ok, what):
        if not ok:
            self.fault(what)


def memo_id_in(data):
    m = re.search(rb"\r\nmemo-id ([^\r\n]*)\r\n", data or b"")
    return m.group(1).decode("utf-8", "replace") if m else None


def check_machine(m, ledger, out, figures):
    """I1, I2, I3 and the per-machine parts of I4 and I5 on one machine."""
    live, gone = ledger.live(), ledger.gone()
    by_id = {v[1]: t for t, v in ledger.stored.items()}
    rows = m.rows()
    no_file = other = again = 0
    good = collections.Counter()
    for file, title in rows:
        data = m.read("memodata", file) if MEMO_FILE.match(file) else None
        if data is None:
            no_file += 1
            out.fault("I3 %s: row %s %r names a missing file" % (m.name, file, title))
        elif title in ledger.stored and data == memo_bytes(title, ledger.stored[title][1]):
            good[title] += 1
        else:
            other += 1
            out.fault("I1 %s: row %s %r opens another memo (%s)" % (
                m.name, file, title, by_id.get(memo_id_in(data), "not one stored here")))
        if title in gone:
            again += 1
            out.fault("I2 %s: deleted %r listed again (%s)" % (m.name, title, file))
    listed = 0
    for title in live:
        if good[title] == 1:
            listed += 1
        elif good[title] == 0:
            out.fault("I1 %s: %r not listed" % (m.name, title))
        else:
            out.fault("I1 %s: %r listed %d times" % (m.name, title, good[title]))
    figures["listed"].append(listed)
    figures["no file"].append(no_file)
    figures["other memo"].append(other)
    figures["listed again"].append(again)
    files = {f for f, _ in rows}
    numbers = [int(n[:-4]) for n in m.names("memodata") if MEMO_FILE.match(n)]
    for n in m.names("memodata"):
        if MEMO_FILE.match(n) and n not in files:
            out.fault("I3 %s: memo file %s not listed" % (m.name, n))
    numbers += [int(f[:-4]) for f in files if MEMO_FILE.match(f)]
    number = m.setting(b"[NUMBER]")
    if number is None or not number.isdigit() or (numbers and int(number) < max(numbers)):
        out.fault("I4 %s: [NUMBER] %r behind memo %d" % (m.name, number, max(numbers or [0])))
    copies = m.conflict_copies()
    figures["conflict copies"].append(len(copies))
    for c in copies:
        out.fault("I5 %s: conflict copy %s left" % (m.name, c))
    for n in m.names():
        if n not in ROOT_ALLOWED and not is_engine_temporary(n):
            out.fault("I5 %s: %s made outside memodata/" % (m.name, n))
    if m.read(".stignore") != m.stignore:
        out.fault("I5 %s: .stignore changed" % m.name)


def check_all(machine_set, out):
    """The invariants on every machine once they have met and are idle; the
    figures of the table."""
    ledger = out.ledger
    figures = collections.defaultdict(list)
    for m in machine_set.machines:
        check_machine(m, ledger, out, figures)
    logs = {m.name: m.read("memodata", "memo.csv") for m in machine_set.machines}
    out.expect(len(set(logs.values())) == 1, "I4 memo.csv differs between the machines")
    last = ledger.last_caption()
    if last is not None:
        for m in machine_set.machines:
            caption = m.setting(b"[TITLE]")
            out.expect(caption == last, "I4 %s: caption %r, saved last: %r" % (
                m.name, caption, last))
    f = out.figures
    f["stored"] = len(ledger.stored)
    f["deleted"] = len(ledger.deleted)
    f["undone"] = len(ledger.undone)
    f["expected"] = len(ledger.live())
    for key in ("listed", "no file", "other memo", "listed again", "conflict copies"):
        f[key] = figures[key]
    f["messages"] = sum(ledger.messages.values())
    f["refused"] = sum(ledger.refused.values())
    if last is not None:
        f["captions"] = len(ledger.captions)


# --- the scenarios ------------------------------------------------------------------


def set_up(machine_set, out, base_titles):
    """One catalogue made on the first machine, with a few memos, brought to
    every other."""
    first = machine_set.first
    first.drive(out.ledger, "startup", check=True)
    for i, t in enumerate(base_titles):
        first.drive(out.ledger, "store", t, "base-%d-%s" % (i, secrets.token_hex(4)), check=True)
    settle(machine_set.machines)
    for m in machine_set.machines[1:]:
        m.drive(out.ledger, "startup", check=True)
    settle(machine_set.machines)


def apart(machine_set, out, seconds):
    """Every machine alone: each stores two memos, deletes a memo of the
    catalogue they shared, and saves the settings with a caption of its own
    (one after the other, so the last save is known)."""
    ms = machine_set.machines
    base = ["土台のメモ %d" % (i + 1) for i in range(2 * len(ms))]
    set_up(machine_set, out, base)
    machine_set.apart()
    for i, m in enumerate(ms):
        for k in (1, 2):
            m.drive(out.ledger, "store", "ﾒﾓ %s 離れて %d" % (m.name, k),
                    "%s-apart-%d-%s" % (m.name, k, secrets.token_hex(4)), check=True)
        title = base[i]
        file = out.ledger.stored[title][2]
        if m.drive(out.ledger, "delete", file).returncode == 0:
            out.ledger.deleted[title] = m.name
    for m in ms:
        m.drive(out.ledger, "settings", "caption", "%sの見出し" % m.name, check=True)
        # The later save is the newer one by its time on disk too.
        time.sleep(1.1)
    machine_set.meet()
    converge(ms, out.ledger, out)
    check_all(machine_set, out)


class LinkFlapper(threading.Thread):
    """One machine's links to every other paused and resumed every `period`
    seconds, until stopped; they end resumed."""

    def __init__(self, machine, period):
        super().__init__(daemon=True)
        self.machine, self.period = machine, period
        self.done = threading.Event()
        self.flips = 0

    def run(self):
        up = True
        while not self.done.wait(self.period):
            up = not up
            try:
                self.machine.set_links(up)
                self.flips += 1
            except EngineError:
                pass
        if not up:
            self.stop_links_down()

    def stop_links_down(self):
        for _ in range(5):
            try:
                self.machine.set_links(True)
                return
            except EngineError:
                time.sleep(1)


def read_lines(proc, sink):
    for line in proc.stdout:
        sink.append(line)


def make_running(deletes=False, captions=0, flap=0, ahead=0):
    def running(machine_set, out, seconds):
        """Every program running and connected, one store a second in turn
        across the machines; with deletes, after every third store of a
        machine a delete of the oldest memo of the next machine it lists, every
        second delete taken back at its next store; with captions, a settings
        save after every so many stores; with flap, the last machine's links
        paused and resumed every so many seconds; with ahead, the last
        machine's clock that many seconds ahead."""
        ms = machine_set.machines
        if ahead:
            machine_set.last.clock = ["--clock-ahead", str(ahead)]
        set_up(machine_set, out, [])
        nonce = secrets.token_hex(4)
        procs = []
        for i, m in enumerate(ms):
            plan = dict(seconds=seconds, every=len(ms), offset=i, tag="ﾒﾓ " + m.name,
                        id_prefix="%s-%s" % (nonce, m.name))
            if deletes:
                plan.update(delete_every=3, delete_tag="ﾒﾓ " + ms[(i + 1) % len(ms)].name,
                            undo_every=2)
            if captions:
                plan.update(caption_every=captions)
            err = open(os.path.join(os.path.dirname(m.folder), m.name + "-run.err"), "w+")
            p = subprocess.Popen(m.run_args(**plan), stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, stderr=err, text=True, env=m.env,
                                 preexec_fn=_end_with_parent)
            lines = []
            reader = threading.Thread(target=read_lines, args=(p, lines), daemon=True)
            reader.start()
            procs.append((m, p, err, lines, reader))
        flapper = LinkFlapper(machine_set.last, flap) if flap else None
        if flapper:
            flapper.start()
        try:
            deadline = time.monotonic() + 2 * seconds + 60
            while any(not any(l.startswith("stores done") for l in lines)
                      for _, p, _, lines, _ in procs):
                if time.monotonic() > deadline or any(p.poll() is not None
                                                      for _, p, _, _, _ in procs):
                    raise AssertionError("a running program ended before its stores were done")
                time.sleep(0.5)
            if flapper:
                flapper.done.set()
                flapper.join()
                out.figures["link flips"] = flapper.flips
            # The programs keep following while the engines settle; then the
            # folder must stay at rest, the programs still running.
            stays_quiet(ms, out, "with the programs running")
        finally:
            if flapper and flapper.is_alive():
                flapper.done.set()
                flapper.join()
            for m, p, err, lines, reader in procs:
                p.stdin.close()
            for m, p, err, lines, reader in procs:
                try:
                    p.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
                reader.join(timeout=10)
                err.seek(0)
                out.ledger.take(m.name, lines, err.read().splitlines())
                err.close()
        # A running program shows what its log holds.
        for m, p, err, lines, reader in procs:
            shown = sorted(tuple(l.rstrip("\n").split("\t")[1:3]) for l in lines
                           if l.startswith("shown\t"))
            on_disk = sorted(m.rows())
            out.expect(shown == on_disk, "%s: the running program shows %d rows, its log holds %d"
                       % (m.name, len(shown), len(on_disk)))
        converge(ms, out.ledger, out)
        # A store or a save refused loses what the user did; a delete refused
        # (the log changed under it) is told and can be made again.
        failed = {k: n for k, n in out.ledger.refused.items() if k in ("unstored", "unsaved")}
        out.expect(not failed, "commands failed: %s" % failed)
        if deletes:
            out.expect(out.ledger.deleted, "no memo was deleted")
        check_all(machine_set, out)
    return running


def scenarios(count, seconds, long_run):
    """(name, function, seconds) of the scenarios for count machines."""
    if long_run:
        return [("connected %d s, stores, deletes and undos on every machine" % seconds,
                 make_running(deletes=True), seconds)]
    if count == 2:
        short = seconds or 20
        return [
            ("apart, stores, deletes and settings saves on every machine", apart, 0),
            ("connected %g s, a store every second in turn" % short, make_running(), short),
            ("connected %g s, stores, deletes, undos and settings saves" % short,
             make_running(deletes=True, captions=4), short),
        ]
    connected = seconds or 120
    return [
        ("apart, stores, deletes and settings saves on every machine", apart, 0),
        ("connected %g s, stores, deletes and undos on every machine" % connected,
         make_running(deletes=True), connected),
        ("connected 40 s, stores, deletes, undos, the last machine's links paused and "
         "resumed every 4 s", make_running(deletes=True, flap=4), 40),
        ("connected 40 s, stores, deletes, undos and settings saves, the last machine's "
         "clock 120 s ahead", make_running(deletes=True, captions=3, ahead=120), 40),
    ]


COLUMNS = [("stored", "stored"), ("deleted", "deleted"), ("undone", "undone"),
           ("expected", "to list"), ("listed", "listed"), ("no file", "no file"),
           ("other memo", "other memo"), ("listed again", "again"),
           ("conflict copies", "copies"), ("messages", "msgs")]


def cell(value):
    if isinstance(value, list):
        return "/".join(str(v) for v in value)
    return "-" if value is None else str(value)


def table(results):
    head = ["scenario"] + [c[1] for c in COLUMNS] + ["s", "result"]
    rows = [[r[0][:48]] + [cell(r[1].figures.get(k)) for k, _ in COLUMNS] +
            ["%.0f" % r[2], r[3]] for r in results]
    widths = [max(len(x[i]) for x in [head] + rows) for i in range(len(head))]
    for line in [head] + rows:
        print("  ".join(x.ljust(w) for x, w in zip(line, widths)).rstrip())


def print_outcome(out, took, machines):
    print("== %s (%.1f s)" % (out.name, took))
    table([(out.name, out, took, "")])
    for k, v in out.figures.items():
        if k not in dict(COLUMNS):
            print("   %s %s" % (k, cell(v)))
    for text, n in out.ledger.messages.most_common(5):
        print("   message x%d: %s" % (n, text))
    if out.faults:
        kinds = collections.Counter(f.split(" ")[0] if re.match(r"I[1-5] ", f) else "other"
                                    for f in out.faults)
        print("   faults: " + ", ".join("%s %d" % kv for kv in sorted(kinds.items())))
    # The few faults of the whole folder first, then those of single rows.
    shown = sorted(out.faults, key=lambda f: not re.match(r"(I4|I5|[^I])", f))
    for fault in shown[:15]:
        print("   FAULT " + fault)
    if len(shown) > 15:
        print("   ... and %d faults more" % (len(shown) - 15))


def run_one(name, scenario, seconds, driver, count, keep):
    """Runs one scenario on a fresh set of machines; the outcome, or None when
    an engine failed (its log's end printed)."""
    root = tempfile.mkdtemp(prefix="sync-machines-")
    out = Outcome(name)
    started = time.monotonic()
    try:
        with Set(root, driver, count) as machine_set:
            scenario(machine_set, out, seconds)
    except EngineError as e:
        print("== %s\nENGINE: %s" % (name, e))
        for m in NAMES[:count]:
            log = os.path.join(root, m + "-engine.log")
            if os.path.exists(log):
                with open(log, errors="replace") as f:
                    print("-- %s's engine log (end):\n%s" % (m, "".join(f.readlines()[-20:])))
        shutil.rmtree(root, ignore_errors=True)
        return None, 0
    except (AssertionError, NotSettled, subprocess.TimeoutExpired) as e:
        out.fault(str(e))
    took = time.monotonic() - started
    print_outcome(out, took, count)
    if keep:
        print("   folders kept in " + root)
    else:
        shutil.rmtree(root, ignore_errors=True)
    return out, took


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("driver")
    ap.add_argument("--machines", type=int, default=2, choices=[2, 3])
    ap.add_argument("--seconds", type=float, default=0,
                    help="how long the machines store while connected (20 for two, 120 "
                    "for three; the long run: 600)")
    ap.add_argument("--long", action="store_true",
                    default=os.environ.get("PATAPATA_SYNC_LONG") == "1",
                    help="only the long connected run (600 s unless --seconds)")
    ap.add_argument("--only", default="", help="scenarios to run, separated by commas")
    ap.add_argument("--report-only", default="",
                    help="scenarios (separated by commas) known not to hold yet: their faults "
                    "are printed but do not fail the run")
    ap.add_argument("--keep", action="store_true", help="keep the folders for a look")
    ap.add_argument("-v", "--verbose", action="store_true", help="say what is waited for")
    args = ap.parse_args()
    global VERBOSE
    VERBOSE = args.verbose
    # Each scenario's figures show as it ends, also through a pipe.
    sys.stdout.reconfigure(line_buffering=True)
    seconds = args.seconds or (600 if args.long else 0)
    chosen = scenarios(args.machines, seconds, args.long)
    only = [s for s in args.only.split(",") if s]
    known = [s for s in args.report_only.split(",") if s]
    if only:
        chosen = [s for s in chosen if any(o in s[0] for o in only)]

    # A TERM (the timeout above us, CI's cancel) unwinds, so every engine is stopped.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    driver = os.path.abspath(args.driver)
    failed = False
    results = []
    print("%d machines" % args.machines)
    for name, scenario, secs in chosen:
        out, took = run_one(name, scenario, secs, driver, args.machines, args.keep)
        if out is None:
            return 2
        reported = any(k in name for k in known)
        verdict = ("holds" if not out.faults else
                   "known, reported" if reported else "DOES NOT HOLD")
        print("   " + verdict)
        sys.stdout.flush()
        results.append((name, out, took, verdict))
        failed = failed or (bool(out.faults) and not reported)
    print("== %d machines: the goal is listed = to list, no file 0, other memo 0, again 0, "
          "copies 0" % args.machines)
    table(results)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
