#!/usr/bin/env python3
"""Two machines keep one catalogue in step through two real Syncthing instances
on 127.0.0.1, each with a private home and its own copy of the program folder.
The sync driver acts as each machine's program. Every scenario ends, once the
engine is idle on both sides, with the catalogue's promise checked on both
machines: every memo stored on either is listed on both, each row opens the
memo it was stored as, numbers are unique, no conflict copy is left, and a
memo deleted on one machine stays deleted.

Usage: two_machines.py DRIVER [--seconds S] [--only NAME,...] [--report-only NAME,...]
                          [--connected-tries N] [--keep] [-v]
A connected scenario (two engines racing) that does not hold is run again, up
to N tries in all (2 by default); every try is printed. Exit status 0 when every
scenario holds (or is only reported), 1 when one does not, 2 when an engine
could not be brought up or stopped answering.
"""

import argparse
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
import time
import urllib.error
import urllib.parse
import urllib.request
import xml.etree.ElementTree as ET

FOLDER_ID = "catalogue"
# What the README asks a user to put in .stignore, and the working memo, which
# belongs to the machine whose editor has it open.
STIGNORE = ["memo.lock", ".memo.ini.tmp*", ".memo.csv.tmp*", ".*.txt.tmp*", "memowork.txt"]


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


def say(text):
    if VERBOSE:
        print("   %s %s" % (time.strftime("%H:%M:%S"), text), file=sys.stderr, flush=True)


VERBOSE = False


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


class Machine:
    def __init__(self, name, root, driver, gui_port, listen_port):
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
        # What a machine keeps outside the shared folder (the merge's base of the
        # log, the trash) is its own.
        self.env = dict(os.environ, XDG_STATE_HOME=os.path.join(root, name + "-state"),
                        XDG_DATA_HOME=os.path.join(root, name + "-data"))
        self.other = None
        os.makedirs(os.path.join(self.folder, ".stfolder"))
        with open(os.path.join(self.folder, ".stignore"), "w", encoding="utf-8") as f:
            f.write("\n".join(STIGNORE) + "\n")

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

    def configure(self, other):
        """Loopback only: no discovery, relays, NAT traversal or reports; the
        other device at its static address; one folder shared with it."""
        self.other = other
        path = os.path.join(self.home, "config.xml")
        tree = ET.parse(path)
        cfg = tree.getroot()
        for dev in cfg.findall("device"):
            cfg.remove(dev)
        for folder in cfg.findall("folder"):
            cfg.remove(folder)
        gui = cfg.find("gui")
        gui.set("tls", "false")
        gui.find("address").text = "127.0.0.1:%d" % self.gui_port
        gui.find("apikey").text = self.api_key
        opts = cfg.find("options")

        def opt(tag, value):
            el = opts.find(tag)
            if el is None:
                el = ET.SubElement(opts, tag)
            el.text = value

        for el in opts.findall("listenAddress"):
            opts.remove(el)
        ET.SubElement(opts, "listenAddress").text = "tcp://127.0.0.1:%d" % self.listen_port
        for tag, value in [("globalAnnounceEnabled", "false"), ("localAnnounceEnabled", "false"),
                           ("relaysEnabled", "false"), ("natEnabled", "false"),
                           ("urAccepted", "-1"), ("urSeen", "3"),
                           ("crashReportingEnabled", "false"), ("autoUpgradeIntervalH", "0"),
                           ("startBrowser", "false"), ("reconnectionIntervalS", "1"),
                           ("setLowPriority", "false")]:
            opt(tag, value)

        def device(parent, dev_id, name=None, address=None):
            el = ET.SubElement(parent, "device", {"id": dev_id})
            if name is not None:
                el.set("name", name)
                el.set("compression", "metadata")
                ET.SubElement(el, "address").text = address
                ET.SubElement(el, "paused").text = "false"
            return el

        insert_at = 0
        folder = ET.Element("folder", {
            "id": FOLDER_ID, "label": FOLDER_ID, "path": self.folder, "type": "sendreceive",
            "rescanIntervalS": "10", "fsWatcherEnabled": "true", "fsWatcherDelayS": "1",
            "ignorePerms": "false", "autoNormalize": "true"})
        ET.SubElement(folder, "filesystemType").text = "basic"
        device(folder, self.device_id)
        device(folder, other.device_id)
        ET.SubElement(folder, "minDiskFree", {"unit": "%"}).text = "1"
        ET.SubElement(folder, "maxConflicts").text = "10"
        cfg.insert(insert_at, folder)
        me = ET.Element("device", {"id": self.device_id, "name": self.name,
                                   "compression": "metadata"})
        ET.SubElement(me, "address").text = "dynamic"
        cfg.insert(insert_at + 1, me)
        peer = ET.Element("device", {"id": other.device_id, "name": other.name,
                                     "compression": "metadata"})
        ET.SubElement(peer, "address").text = "tcp://127.0.0.1:%d" % other.listen_port
        cfg.insert(insert_at + 2, peer)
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

    def connected(self):
        conns = self.rest("GET", "/rest/system/connections")["connections"]
        return conns.get(self.other.device_id, {}).get("connected", False)

    def state(self):
        """What tells whether this side is in step: its folder's state, what it
        still needs, and the other side's completion as this side sees it."""
        self.rest("POST", "/rest/db/scan", folder=FOLDER_ID)
        st = self.rest("GET", "/rest/db/status", folder=FOLDER_ID)
        comp = self.rest("GET", "/rest/db/completion", folder=FOLDER_ID,
                         device=self.other.device_id)
        settled = (st["state"] == "idle" and st["needFiles"] == 0 and st["needDeletes"] == 0
                   and st["needDirectories"] == 0 and st.get("pullErrors", 0) == 0
                   and comp["completion"] == 100 and comp.get("needItems", 0) == 0
                   and comp.get("needDeletes", 0) == 0)
        return settled, (st["sequence"], st["globalFiles"], st["globalDeleted"],
                         st["localFiles"], st["inSyncFiles"])

    # --- the program ------------------------------------------------------------
    def drive(self, *args, check=False):
        out = subprocess.run([self.driver, self.folder] + list(args), capture_output=True,
                             text=True, timeout=60, env=self.env)
        if check and out.returncode != 0:
            raise AssertionError("%s: driver %s failed: %s%s" % (
                self.name, " ".join(args), out.stdout, out.stderr))
        return out

    def records(self, *args):
        return [line.split("\t") for line in self.drive(*args).stdout.splitlines()]

    def rows(self):
        return [r[1:] for r in self.records("list") if r and r[0] == "row"]

    def conflict_copies(self):
        found = []
        for sub in ("", "memodata"):
            base = os.path.join(self.folder, sub)
            if os.path.isdir(base):
                found += [os.path.join(sub, n) for n in sorted(os.listdir(base))
                          if ".sync-conflict-" in n and not is_engine_temporary(n)]
        return found

    def first_lines(self, folder, names=None):
        titles = set()
        if os.path.isdir(folder):
            for n in os.listdir(folder):
                if names is None or names.match(n):
                    with open(os.path.join(folder, n), "rb") as f:
                        first = re.split(rb"\r\n|\r|\n", f.read(4096))[0]
                    titles.add(first.decode("utf-8", "replace"))
        return titles

    def trashed_titles(self):
        """The first lines of the memos this machine's program threw away."""
        return self.first_lines(os.path.join(self.env["XDG_DATA_HOME"], "sync-driver-trash"))

    def memo_titles(self):
        """The first lines of the memo files in memodata/."""
        return self.first_lines(os.path.join(self.folder, "memodata"),
                                re.compile(r"^[1-9][0-9]{0,4}\.txt$"))

    def caption(self):
        with open(os.path.join(self.folder, "memo.ini"), "rb") as f:
            lines = re.split(rb"\r\n|\r|\n", f.read())
        for i, line in enumerate(lines[:-1]):
            if line == b"[TITLE]":
                return lines[i + 1].decode("cp932", "replace")
        return None


def settle(machines, connected=True, timeout=180, stable=3):
    """Waits until both engines are idle with nothing to pull, the other side
    complete, and nothing moving, `stable` polls in a row."""
    started = time.monotonic()
    deadline = started + timeout
    last, run = None, 0
    while time.monotonic() < deadline:
        try:
            states = [m.state() for m in machines]
            linked = all(m.connected() for m in machines) if connected else True
        except (EngineError, KeyError):
            states, linked = [(False, None)], False
        snap = tuple(s[1] for s in states)
        if VERBOSE and int(time.monotonic() - started) % 3 == 0:
            say("waiting: linked %s, settled %s, %s" % (linked, [s[0] for s in states], snap))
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


def converge(machines, rounds=4):
    """The programs start again (their start-up call) until a round changes
    nothing on disk: a merge writes, and what it writes travels."""
    settle(machines)
    for n in range(rounds):
        before = [m.state()[1] for m in machines]
        for m in machines:
            m.drive("startup")
        settle(machines)
        after = [m.state()[1] for m in machines]
        say("start-up round %d: %s -> %s" % (n + 1, before, after))
        if after == before:
            return


class Pair:
    def __init__(self, root, driver):
        gui_a, gui_b, listen_a, listen_b = free_ports(4)
        self.a = Machine("A", root, driver, gui_a, listen_a)
        self.b = Machine("B", root, driver, gui_b, listen_b)
        self.machines = [self.a, self.b]

    def __enter__(self):
        try:
            for m in self.machines:
                m.generate()
            self.a.configure(self.b)
            self.b.configure(self.a)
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
        """B's engine stops: what each machine writes now stays on it. (A pause
        of the devices does as well, but the engines then take up to half a
        minute to dial each other again.)"""
        self.b.stop()

    def meet(self):
        self.a.rest("POST", "/rest/db/scan", folder=FOLDER_ID)
        self.b.start()
        self.b.wait_up()


class Outcome:
    def __init__(self, name):
        self.name = name
        self.faults = []
        self.figures = {}

    def expect(self, ok, what):
        if not ok:
            self.faults.append(what)


def check_both(pair, outcome, stored, deleted=()):
    """The promise on both machines, and the figures: memos stored, listed on
    each side (rows that open the memo of their title), conflict copies left."""
    outcome.figures["stored"] = len(stored)
    lists = {}
    for m in pair.machines:
        recs = m.records("check")
        for r in recs:
            if r[0] == "bad":
                outcome.faults.append("%s: %s" % (m.name, " ".join(r[1:])))
        outcome.expect(any(r[:2] == ["check", "ok"] for r in recs), m.name + ": check failed")
        rows = m.rows()
        good = {r[1] for r in rows if len(r) > 2 and r[2] == "same"}
        listed = [t for t in stored if t in good]
        outcome.figures["listed " + m.name] = len(listed)
        for t in stored:
            outcome.expect(t in good, "%s: %r not listed" % (m.name, t))
        for t in deleted:
            outcome.expect(t not in {r[1] for r in rows}, "%s: deleted %r listed" % (m.name, t))
        unlisted = [t for t in stored if t not in good]
        if unlisted:
            trashed = pair.a.trashed_titles() | pair.b.trashed_titles()
            in_files = m.memo_titles()
            outcome.figures["unlisted on %s: in a memo file" % m.name] = sum(
                t in in_files for t in unlisted)
            outcome.figures["only in a trash (%s)" % m.name] = sum(
                t in trashed and t not in in_files for t in unlisted)
            outcome.figures["nowhere (%s)" % m.name] = sum(
                t not in trashed and t not in in_files for t in unlisted)
        copies = m.conflict_copies()
        outcome.figures["conflict copies " + m.name] = len(copies)
        lists[m.name] = sorted(tuple(r) for r in rows)
    outcome.expect(lists["A"] == lists["B"], "the two lists differ")


def store(m, title):
    recs = m.records("store", title)
    ok = any(r[0] == "stored" for r in recs)
    if not ok:
        raise AssertionError("%s: store %r failed" % (m.name, title))
    return title


def set_up(pair, base_titles):
    """One catalogue made on A, with a few memos, brought to B."""
    pair.a.drive("startup", check=True)
    for t in base_titles:
        store(pair.a, t)
    settle(pair.machines)
    pair.b.drive("startup", check=True)
    settle(pair.machines)


BASE = ["土台のメモ 1", "土台のメモ 2"]


def apart_stores(pair, out):
    set_up(pair, BASE)
    pair.apart()
    stored = BASE + [store(pair.a, "ﾒﾓ A 離れて"), store(pair.b, "ﾒﾓ B 離れて")]
    pair.meet()
    converge(pair.machines)
    check_both(pair, out, stored)


def apart_delete_and_store(pair, out):
    set_up(pair, BASE)
    pair.apart()
    pair.a.drive("delete", "2.txt", check=True)
    stored = [BASE[1], store(pair.b, "ﾒﾓ B 削除の間に")]
    pair.meet()
    converge(pair.machines)
    check_both(pair, out, stored, deleted=[BASE[0]])


def apart_settings(pair, out):
    set_up(pair, BASE)
    pair.apart()
    pair.a.drive("settings", "caption", "Aの見出し", check=True)
    # The later save is the newer one by its time on disk too.
    time.sleep(1.1)
    pair.b.drive("settings", "caption", "Bの見出し", check=True)
    pair.meet()
    converge(pair.machines)
    check_both(pair, out, BASE)
    for m in pair.machines:
        out.expect(m.caption() == "Bの見出し", "%s: caption %r" % (m.name, m.caption()))


def make_running(seconds, delete_every=0, caption_every=0):
    def running(pair, out):
        """Both programs running and connected, a store every second on
        alternate machines (and, with delete_every, after every so many stores
        of a machine a delete of its oldest memo; with caption_every, a settings
        save with a caption of its own)."""
        set_up(pair, [])
        procs = []
        for m, offset in ((pair.a, 0), (pair.b, 1)):
            procs.append((m, subprocess.Popen(
                [m.driver, m.folder, "run", "--seconds", str(seconds), "--every", "2",
                 "--offset", str(offset), "--tag", "ﾒﾓ " + m.name,
                 "--delete-every", str(delete_every), "--caption-every", str(caption_every)],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                text=True, env=m.env, preexec_fn=_end_with_parent)))
        stored, gone, captions, unstored, followed, shown = [], [], [], 0, {}, {}
        try:
            for m, p in procs:
                followed[m.name] = 0
                for line in p.stdout:
                    rec = line.rstrip("\n").split("\t")
                    if rec[0] == "stored":
                        stored.append(rec[2])
                    elif rec[0] == "gone":
                        gone.append(rec[1])
                    elif rec[0] == "saved":
                        captions.append(rec[1])
                    elif rec[0] == "unsaved":
                        unstored += 1
                    elif rec[0] == "unstored":
                        unstored += 1
                    elif rec[0] == "followed":
                        followed[m.name] += 1
                    elif rec[0] == "stores done":
                        break
            # The programs keep following while the engine settles.
            settle(pair.machines)
        finally:
            for m, p in procs:
                p.stdin.close()
            for m, p in procs:
                try:
                    p.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
                rest = [l.split("\t") for l in p.stdout.read().splitlines()]
                followed[m.name] += sum(1 for r in rest if r[0] == "followed")
                shown[m.name] = sorted((r[1], r[2]) for r in rest if r[0] == "shown")
        # A running program shows what arrives: its rows are its log's.
        for m in pair.machines:
            on_disk = sorted((r[0], r[1]) for r in m.rows())
            out.expect(shown[m.name] == on_disk,
                       "%s: the running program shows %d rows, its log holds %d" % (
                           m.name, len(shown[m.name]), len(on_disk)))
        converge(pair.machines)
        out.figures["stores refused"] = unstored
        for name, count in followed.items():
            out.figures["follows " + name] = count
        out.expect(unstored == 0, "%d stores failed" % unstored)
        if delete_every:
            out.figures["deleted"] = len(gone)
            out.expect(len(gone) > 0, "no memo was deleted")
        if caption_every:
            out.figures["captions saved"] = len(captions)
            shown_captions = {m.name: m.caption() for m in pair.machines}
            out.expect(len(set(shown_captions.values())) == 1,
                       "the captions differ: %r" % shown_captions)
            out.expect(shown_captions["A"] in captions,
                       "caption %r was never saved" % shown_captions["A"])
        check_both(pair, out, [t for t in stored if t not in gone], deleted=gone)
    return running


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("driver")
    ap.add_argument("--seconds", type=float, default=20,
                    help="how long both machines store while connected (the full run: 60)")
    ap.add_argument("--only", default="", help="scenarios to run, separated by commas")
    ap.add_argument("--report-only", default="",
                    help="scenarios (separated by commas) known not to hold yet: their faults "
                    "are printed but do not fail the run")
    ap.add_argument("--connected-tries", type=int, default=2,
                    help="how often a connected scenario that fails is run before it counts "
                    "as failed (each try is printed)")
    ap.add_argument("--keep", action="store_true", help="keep the folders for a look")
    ap.add_argument("-v", "--verbose", action="store_true", help="say what is waited for")
    args = ap.parse_args()
    global VERBOSE
    VERBOSE = args.verbose

    scenarios = [("apart, one store on each machine", apart_stores),
                 ("apart, a delete on one machine and a store on the other",
                  apart_delete_and_store),
                 ("apart, a settings save on each machine", apart_settings),
                 ("running and connected, a store every second on alternate machines for %g s"
                  % args.seconds, make_running(args.seconds)),
                 ("running and connected, stores, deletes and settings saves on both machines "
                  "for %g s" % args.seconds,
                  make_running(args.seconds, delete_every=3, caption_every=4))]
    only = [s for s in args.only.split(",") if s]
    known = [s for s in args.report_only.split(",") if s]
    if only:
        scenarios = [s for s in scenarios if any(o in s[0] for o in only)]

    # A TERM (the timeout above us, CI's cancel) unwinds, so every engine is stopped.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    driver = os.path.abspath(args.driver)
    failed = False
    for name, scenario in scenarios:
        # The connected scenarios race two real engines: one that fails is run
        # once more, and both outcomes are printed.
        tries = args.connected_tries if "connected" in name else 1
        for attempt in range(1, tries + 1):
            root = tempfile.mkdtemp(prefix="two-machines-")
            out = Outcome(name)
            started = time.monotonic()
            try:
                with Pair(root, driver) as pair:
                    scenario(pair, out)
            except EngineError as e:
                print("== %s\nENGINE: %s" % (name, e))
                for m in ("A", "B"):
                    log = os.path.join(root, m + "-engine.log")
                    if os.path.exists(log):
                        with open(log, errors="replace") as f:
                            print("-- %s's engine log (end):\n%s" % (m, "".join(f.readlines()[-20:])))
                shutil.rmtree(root, ignore_errors=True)
                return 2
            except (AssertionError, NotSettled, subprocess.TimeoutExpired) as e:
                out.faults.append(str(e))
            took = time.monotonic() - started
            print("== %s (%.1f s)%s" % (name, took, "" if tries == 1 else
                                        ", try %d of at most %d" % (attempt, tries)))
            print("   " + ", ".join("%s %s" % (k, v) for k, v in out.figures.items()))
            for fault in out.faults[:12]:
                print("   FAULT " + fault)
            if len(out.faults) > 12:
                print("   ... and %d faults more" % (len(out.faults) - 12))
            if not out.faults or attempt == tries:
                break
            print("   DOES NOT HOLD on this try: once more")
            if args.keep:
                print("   folders kept in " + root)
            else:
                shutil.rmtree(root, ignore_errors=True)
            sys.stdout.flush()
        reported = any(k in name for k in known)
        if not out.faults:
            print("   holds")
        elif reported:
            print("   DOES NOT HOLD (known, reported only: not failing the run)")
        else:
            print("   DOES NOT HOLD")
        sys.stdout.flush()
        failed = failed or (bool(out.faults) and not reported)
        if args.keep:
            print("   folders kept in " + root)
        else:
            shutil.rmtree(root, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
