#!/usr/bin/python3
"""A new user's journey through the real programs, driven only through AT-SPI.

Run by tests/e2e/run (inside Xvfb, a private D-Bus session with the accessibility bus and an
unlocked keyring). Starts vorlo_standin and the vorlo host pointed at them, with a WAV file of
speech as the microphone; then signs up (a too-short password first, whose message must reach
the accessibility bus as a notification), verifies the address by the link the stand-in prints,
reaches the guide task's card by Tab and opens and closes its actions by key, drops the guide
task a new account starts with, plans a task with the AI, runs it, ticks a
step, completes one from the island, finishes it with a note, finds it in the analysis tab;
vents by hold to speak (the answer typed on the card and read from the tree, "I know what to
do", the record and its WAV file stored) and by the typing bar, and holds a companion call
until the voice stand-in's first reply and hangs up; runs quick focus with a sound chosen in
its sheet, flips the coin and records the decision, reads the calendar, moves by Tab from the
day's summary button to the first entry of its timeline (scrolled into view, wherever it lies on
the page) and unfolds it, searches and opens a record, reads the daily summary; in
the settings turns the theme and the language (the whole app follows), opens the AI sheet and
the achievements, turns on the morning digest and opens it; signs out and in again and finds
the task, restarts the app and finds the account and the task again, ends it by SIGTERM right
after a decision and finds the record stored, completes a step through
VorloWidget's intent with the phone's host (--platform ios) and sees the app keep it, and opens
a quick action at a cold start. Each start gives the window the input focus, as a window
manager would. Each restart and the end quit the host by its Quit item, and a
host that does not end with status 0 fails that step. Prints one line per step (with its time)
and a closing "N passed, N failed" line. A step is tried once more when it fails (after the app
is brought back to its tab shell); one that fails twice fails the journey, which then exits 1.
"""

import argparse
import glob
import json
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import sqlite3
import threading
import time
import urllib.request

import pyatspi
from gi.repository import GLib

WAIT = float(os.environ.get("VORLO_E2E_WAIT", "40"))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# The microphone's stand-in: a recording hears this speech once (2.6 s), then silence.
SPEECH = os.path.join(ROOT, "tests", "data", "media", "speech_16k.wav")


class StepFailed(Exception):
    pass


class Journey:
    def __init__(self, bin_dir):
        self.bin = bin_dir
        self.tmp = tempfile.mkdtemp(prefix="vorlo-e2e-")
        self.mails = queue.Queue()
        self.standin = None
        self.app = None
        self.passed = 0
        self.failed = 0
        self.base = None

    # ---- programs ------------------------------------------------------------------------

    def start_standin(self):
        self.standin = subprocess.Popen(
            [os.path.join(self.bin, "vorlo_standin"), "--port", "0", "--planner", "--state-dir",
             os.path.join(self.tmp, "standin")],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        ready = queue.Queue()

        def read():
            for line in self.standin.stdout:
                m = re.search(r"listening on (http://127\.0\.0\.1:\d+)", line)
                if m:
                    ready.put(m.group(1))
                m = re.search(r"verification e-mail to \S+: open (\S+)", line)
                if m:
                    self.mails.put(m.group(1))
        threading.Thread(target=read, daemon=True).start()
        self.base = ready.get(timeout=WAIT)

    def env(self):
        e = dict(os.environ)
        ws = "ws://" + self.base[len("http://"):]
        e.update({
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            "VORLO_CHAT_ENDPOINT": self.base + "/v1/chat/completions",
            "VORLO_CHAT_KEY": "standin-key",
            "VORLO_ACCOUNT_SERVER": self.base,
            "VORLO_DIGEST_URL": self.base,
            "VORLO_VOICE_OTA_URL": self.base + "/xiaozhi/ota/",
            "VORLO_VOICE_WS_URL": ws + "/xiaozhi/v1/",
            "VORLO_GEOCODER_URL": self.base,
            "VORLO_MICROPHONE_FILE": SPEECH,
            "VORLO_DATA_DIR": os.path.join(self.tmp, "data"),
            "VORLO_GROUP_DIR": os.path.join(self.tmp, "groups"),
            "VORLO_INSTANCE_NAME": os.path.join(self.tmp, "vorlo.sock"),
            "VORLO_APP_LIBRARY": os.path.join(self.bin, "libvorlo_app.so"),
        })
        return e

    def start_app(self, *args):
        log = open(os.path.join(self.tmp, "vorlo.log"), "a")
        self.app = subprocess.Popen([os.path.join(self.bin, "vorlo"), *args], env=self.env(),
                                    stdout=log, stderr=subprocess.STDOUT)
        self.root = None

    def stop_app(self):
        if self.app and self.app.poll() is None:
            self.app.terminate()
            try:
                self.app.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.app.kill()
                self.app.wait()
        self.app = None
        self.root = None

    def quit_app(self):
        """Quits the host as a user does, by its Quit item, and fails unless it ends with 0."""
        def item(name):
            stack = [self.application()]
            while stack:
                o = stack.pop()
                try:
                    if o.getRole() == pyatspi.ROLE_MENU_ITEM and o.name == name:
                        return o
                    stack.extend(c for c in o if c is not None)
                except Exception:
                    continue
            raise StepFailed("no menu item %r" % name)
        if not self.app:
            return
        for name in ("Device", "Quit") if self.app.poll() is None else ():
            a = item(name).queryAction()
            a.doAction(0)
            time.sleep(0.5)
        try:
            code = self.app.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            self.stop_app()
            raise StepFailed("the app did not end at Quit")
        self.app = None
        self.root = None
        if code != 0:
            raise StepFailed("the app ended with %s at Quit" % (
                "signal %d" % -code if code < 0 else "status %d" % code))

    def close(self):
        self.stop_app()
        if self.failed:
            # What the app said last, for the failure.
            try:
                with open(os.path.join(self.tmp, "vorlo.log")) as f:
                    lines = [l for l in f.read().splitlines() if not l.startswith(("ALSA", "AL lib"))]
                for l in lines[-25:]:
                    print("LOG " + l, flush=True)
            except OSError:
                pass
        if self.standin:
            self.standin.terminate()
            self.standin.wait(timeout=10)
        shutil.rmtree(self.tmp, ignore_errors=True)

    # ---- the accessibility tree ------------------------------------------------------------

    def application(self):
        if self.root is not None:
            return self.root
        end = time.time() + WAIT
        while time.time() < end:
            if self.app.poll() is not None:
                raise StepFailed("the app exited with %s" % self.app.returncode)
            desktop = pyatspi.Registry.getDesktop(0)
            for a in desktop:
                try:
                    if a is not None and a.get_process_id() == self.app.pid:
                        self.root = a
                        self.focus_window()
                        return a
                except Exception:
                    pass
            time.sleep(0.3)
        raise StepFailed("the app never showed up on the accessibility bus")

    def focus_window(self):
        """Gives the app's window the input focus, as a window manager does with a window it
        maps. Under a bare X server nobody does: the window never becomes active, and a screen
        reader's move to a control (GrabFocus) gives it no focus."""
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(self.app.pid)],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                               timeout=WAIT).stdout.split()

        def area(window):
            out = subprocess.run(["xdotool", "getwindowgeometry", window], stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, text=True, timeout=WAIT).stdout
            m = re.search(r"Geometry: (\d+)x(\d+)", out)
            return int(m.group(1)) * int(m.group(2)) if m else 0
        if not found:
            raise StepFailed("the app shows no window")
        # The host's window is its largest (a menu or a tooltip is a window of its own).
        subprocess.run(["xdotool", "windowfocus", "--sync", max(found, key=area)], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=WAIT)
        frame = self.find(pyatspi.ROLE_FRAME)
        self.until("the window did not become active",
                   lambda: frame.getState().contains(pyatspi.STATE_ACTIVE))

    @staticmethod
    def key(name):
        """A key press, as the keyboard (or a screen reader's next item) gives it."""
        subprocess.run(["xdotool", "key", name], timeout=WAIT)
        time.sleep(0.3)

    @staticmethod
    def has_state(o, state):
        """Whether o has state; an object gone from the tree has none."""
        try:
            return o.getState().contains(state)
        except Exception:
            return False

    @staticmethod
    def focused(o):
        return Journey.has_state(o, pyatspi.STATE_FOCUSED)

    @staticmethod
    def inside(o, area):
        """Whether o is drawn whole inside area's box on the screen."""
        a = area.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        b = o.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return b.width > 0 and b.height > 0 and a.x <= b.x and a.y <= b.y \
            and b.x + b.width <= a.x + a.width and b.y + b.height <= a.y + a.height

    @staticmethod
    def showing(o):
        return Journey.has_state(o, pyatspi.STATE_SHOWING)

    def all(self, role=None, name=None, contains=None, match=None):
        out = []
        stack = [self.application()]
        while stack:
            o = stack.pop()
            try:
                if not self.showing(o) and o.getRole() not in (pyatspi.ROLE_APPLICATION, pyatspi.ROLE_FRAME):
                    continue
                n = o.name or ""
                if (role is None or o.getRole() == role) and (name is None or n == name) \
                        and (contains is None or contains in n) and (match is None or re.fullmatch(match, n)):
                    out.append(o)
                stack.extend(reversed([c for c in o if c is not None]))
            except Exception:
                continue
        return out

    def find(self, role=None, name=None, contains=None, wait=WAIT, match=None):
        end = time.time() + wait
        while True:
            found = self.all(role, name, contains, match)
            if found:
                return found[0]
            if time.time() > end:
                if os.environ.get("VORLO_E2E_DUMP"):
                    self.dump()
                raise StepFailed("no %s named %r on screen" % (
                    self.role_name(role) if role is not None else "control", name or contains or match))
            time.sleep(0.3)

    def gone(self, role=None, name=None, wait=WAIT):
        end = time.time() + wait
        while self.all(role, name):
            if time.time() > end:
                raise StepFailed("%r is still there" % name)
            time.sleep(0.3)

    @staticmethod
    def role_name(role):
        return str(role).replace("ROLE_", "").lower().replace("_", " ")

    def dump(self):
        def walk(o, depth):
            try:
                if not self.showing(o) and depth > 2:
                    print("DUMP " + "  " * depth + "(hidden %s %r)" % (o.getRoleName(), o.name), flush=True)
                    return
                acts = []
                try:
                    a = o.queryAction()
                    acts = [a.getName(i) for i in range(a.nActions)]
                except NotImplementedError:
                    pass
                print("DUMP " + "  " * depth + "[%s] %r %s" % (o.getRoleName(), o.name, acts), flush=True)
                for c in o:
                    if c is not None:
                        walk(c, depth + 1)
            except Exception as e:
                print("DUMP ERR %r" % e, flush=True)
        walk(self.application(), 0)

    @staticmethod
    def act(o, action="Press"):
        a = o.queryAction()
        names = [a.getName(i) for i in range(a.nActions)]
        if action not in names:
            raise StepFailed("%r offers %s, not %r" % (o.name, names, action))
        a.doAction(names.index(action))
        time.sleep(0.4)

    @staticmethod
    def type_text(o, text):
        o.queryEditableText().setTextContents(text)
        time.sleep(0.2)

    def press(self, name, role=pyatspi.ROLE_PUSH_BUTTON, action="Press"):
        self.act(self.find(role, name), action)

    def menu(self, item):
        """Opens the add button's menu (its long press) and picks an item."""
        self.act(self.find(pyatspi.ROLE_PAGE_TAB, "Home"))
        self.act(self.find(pyatspi.ROLE_PUSH_BUTTON, "add"), "Show menu")
        self.press(item)

    def close_sheet(self, name):
        """Closes a sheet or dialog as a tap on the shade around it does."""
        self.act(self.find(pyatspi.ROLE_DIALOG, contains=name), "Close")
        self.gone(pyatspi.ROLE_DIALOG, name)

    def leave_page(self):
        """The page bar's back or close control."""
        for name in ("Back", "Close", "返回", "关闭"):
            found = self.all(pyatspi.ROLE_PUSH_BUTTON, name)
            if found:
                self.act(found[-1])  # the page on top comes last in the tree
                return
        raise StepFailed("no way back on this page")

    def shade(self):
        """The window's mean brightness (0..255) over a band across its upper middle, read off
        the screen."""
        frame = self.find(pyatspi.ROLE_FRAME, wait=5)
        box = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        crop = "%dx%d+%d+%d" % (box.width // 2, 60, box.x + box.width // 4, box.y + box.height // 3)
        out = subprocess.run(["import", "-window", "root", "-crop", crop, "-resize", "1x1!", "txt:-"],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=20).stdout
        m = re.search(r"\((\d+(?:\.\d+)?),(\d+(?:\.\d+)?),(\d+(?:\.\d+)?)", out)
        if not m:
            raise StepFailed("could not read the screen: %r" % out[-200:])
        r, g, b = (float(v) for v in m.groups())
        if max(r, g, b) > 255:  # a 16-bit reading
            r, g, b = r / 257, g / 257, b / 257
        return 0.299 * r + 0.587 * g + 0.114 * b

    def close_dialogs(self):
        """Closes every sheet and dialog that a tap on its shade would close, the top first."""
        for _ in range(4):
            dialogs = [d for d in self.all(pyatspi.ROLE_DIALOG) if "Close" in self.actions(d)]
            if not dialogs:
                return
            self.act(dialogs[-1], "Close")
            time.sleep(0.4)

    @staticmethod
    def actions(o):
        try:
            a = o.queryAction()
            return [a.getName(i) for i in range(a.nActions)]
        except Exception:
            return []

    def within(self, parent, role=None, name=None):
        """The first showing descendant of parent with that role and name."""
        stack = [parent]
        while stack:
            o = stack.pop()
            try:
                if o is not parent and (role is None or o.getRole() == role) \
                        and (name is None or o.name == name) and self.showing(o):
                    return o
                stack.extend(reversed([c for c in o if c is not None]))
            except Exception:
                continue
        raise StepFailed("no %r in %r" % (name, parent.name))

    def settings_group(self, name):
        """Unfolds a settings group (a check box, checked while open)."""
        group = self.find(pyatspi.ROLE_CHECK_BOX, name)
        if not self.checked(group):
            self.act(group, "Toggle")
        self.until("the %s group did not open" % name, lambda: self.checked(group))

    def checked(self, o):
        return self.has_state(o, pyatspi.STATE_CHECKED)

    @staticmethod
    def announced(action, text, wait=10):
        """Runs action and waits until a notification or alert showing text appears to the
        accessibility bus, as a screen reader hears a message without the focus going there."""
        heard = []

        def listen(e):
            try:
                if e.detail1 == 1 and e.source.getRole() in (pyatspi.ROLE_NOTIFICATION, pyatspi.ROLE_ALERT) \
                        and text in (e.source.name or ""):
                    heard.append(e.source.name)
            except Exception:
                pass
        pyatspi.Registry.registerEventListener(listen, "object:state-changed:showing")
        try:
            action()
            context = GLib.MainContext.default()
            end = time.time() + wait
            while not heard and time.time() < end:
                while context.pending():
                    context.iteration(False)
                time.sleep(0.05)
        finally:
            pyatspi.Registry.deregisterEventListener(listen, "object:state-changed:showing")
        if not heard:
            raise StepFailed("%r was not announced" % text)

    def until(self, what, test, wait=WAIT):
        end = time.time() + wait
        while not test():
            if time.time() > end:
                raise StepFailed(what)
            time.sleep(0.3)

    # ---- the widget extension --------------------------------------------------------------

    def widget(self, *args):
        return subprocess.run([os.path.join(self.bin, "VorloWidget"), *args], env=self.env(),
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=WAIT)

    def activity_step(self):
        """currentStepIndex of the running activity in the app group's store, or None."""
        def steps_in(v):
            if isinstance(v, str) and v[:1] in "[{":
                try:
                    v = json.loads(v)
                except ValueError:
                    return []
            if isinstance(v, dict):
                out = [v["currentStepIndex"]] if "currentStepIndex" in v else []
                for c in v.values():
                    out += steps_in(c)
                return out
            if isinstance(v, list):
                return [x for c in v for x in steps_in(c)]
            return []
        for path in glob.glob(os.path.join(self.tmp, "groups", "**", "activities.sqlite"), recursive=True):
            try:
                db = sqlite3.connect("file:%s?mode=ro" % path, uri=True, timeout=5)
                rows = db.execute("SELECT value FROM prefs WHERE key = 'activities'").fetchall()
                db.close()
            except sqlite3.Error:
                continue
            for (value,) in rows:
                if isinstance(value, bytes):
                    value = value.decode("utf-8", "replace")
                found = steps_in(value)
                if found:
                    return found[-1]
        return None

    def hold_button(self):
        """Venting's hold-to-speak button (the status line under it has the same words)."""
        end = time.time() + WAIT
        while True:
            found = [o for o in self.all(name="Hold to speak...") if "Type" in self.actions(o)]
            if found:
                return found[0]
            if time.time() > end:
                raise StepFailed("no hold-to-speak button on screen")
            time.sleep(0.3)

    @staticmethod
    def wav_seconds(path):
        """The length of a stored recording, read from its RIFF header (16 kHz mono 16-bit)."""
        try:
            with open(path, "rb") as f:
                head = f.read(44)
                size = os.fstat(f.fileno()).st_size
        except OSError as e:
            raise StepFailed("the recording is not there: %s" % e)
        if head[:4] != b"RIFF" or head[8:12] != b"WAVE" or head[36:40] != b"data":
            raise StepFailed("the recording is not a WAV file: %r" % head[:16])
        data = int.from_bytes(head[40:44], "little")
        if data != size - 44:
            raise StepFailed("the WAV header says %d bytes of sound, the file holds %d" % (data, size - 44))
        return data / 32000.0

    def stored_records(self):
        """The task records (venting records among them) in the app's own store."""
        def records_in(v):
            if isinstance(v, (bytes, str)):
                v = v.decode("utf-8", "replace") if isinstance(v, bytes) else v
                if v[:1] not in "[{":
                    return []
                try:
                    v = json.loads(v)
                except ValueError:
                    return []
            if isinstance(v, dict):
                return [v] if "isVenting" in v else [x for c in v.values() for x in records_in(c)]
            if isinstance(v, list):
                return [x for c in v for x in records_in(c)]
            return []
        out = []
        for path in glob.glob(os.path.join(self.tmp, "data", "**", "*.sqlite"), recursive=True):
            try:
                db = sqlite3.connect("file:%s?mode=ro" % path, uri=True, timeout=5)
                rows = db.execute("SELECT value FROM prefs WHERE key LIKE '%tasks'").fetchall()
                db.close()
            except sqlite3.Error:
                continue
            for (value,) in rows:
                out += records_in(value)
        return out

    def venting_records(self):
        return [r for r in self.stored_records() if r.get("isVenting")]

    # ---- steps ---------------------------------------------------------------------------

    def step(self, title, fn, again=None):
        """Runs a step; one that fails runs once more after `again` (what brings the app back to
        where the step starts) and fails the journey only when it fails twice."""
        for attempt in (1, 2):
            began = time.time()
            try:
                fn()
                self.passed += 1
                print("PASS %s (%.1f s)" % (title, time.time() - began), flush=True)
                return True
            except Exception as e:  # a step that fails is reported, the journey goes on where it can
                last = attempt == 2 or again is None
                if last:
                    self.failed += 1
                    print("FAIL %s: %s" % (title, e), flush=True)
                else:
                    print("RETRY %s: %s" % (title, e), flush=True)
                try:
                    if again is not None:
                        again()  # the next try, or the next step, starts where it expects to
                except Exception as e2:
                    print("%s %s: could not get back: %s" % ("FAIL" if last else "RETRY", title, e2), flush=True)
                if last:
                    return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default="build/bin")
    args = parser.parse_args()
    j = Journey(os.path.abspath(args.bin))
    email = "journey@vorlo.test"
    password = "journey-pass"
    title = "Write the quarterly report"
    try:
        j.start_standin()
        j.start_app()

        def sign_up():
            j.find(pyatspi.ROLE_PUSH_BUTTON, "Sign In")
            j.press("Don't have an account? Sign Up")
            j.type_text(j.find(pyatspi.ROLE_TEXT, "Email"), email)
            # A password too short: its message reaches a screen reader as it appears.
            j.type_text(j.find(pyatspi.ROLE_PASSWORD_TEXT, "Password"), "12345")
            j.announced(lambda: j.press("Sign Up"), "Password must be at least 6 characters")
            j.type_text(j.find(pyatspi.ROLE_PASSWORD_TEXT, "Password"), password)
            j.press("Sign Up")
            j.find(name="Verify Your Email")

        def verify():
            link = j.mails.get(timeout=WAIT)
            urllib.request.urlopen(link, timeout=10).read()
            j.find(pyatspi.ROLE_PAGE_TAB, "Home")

        def keyboard_card():
            # A keyboard user on the home list: Tab from the mode chip reaches the guide task's
            # card, in the list's view; Enter opens its actions on the first one, Esc closes
            # them back onto the card.
            j.focus_window()
            chip = j.find(name="Planning")
            chip.queryComponent().grabFocus()
            j.until("the mode chip took no focus", lambda: j.focused(chip))
            card = []
            for _ in range(6):
                j.key("Tab")
                card = [o for o in j.all(pyatspi.ROLE_LIST_ITEM, contains="快速上手") if j.focused(o)]
                if card:
                    break
            if not card:
                raise StepFailed("Tab from the mode chip did not reach the guide task's card")
            card = card[0]
            j.until("the card was not in the list's view", lambda: j.inside(card, j.find(pyatspi.ROLE_LIST, "tasks")))
            j.key("Return")
            do = j.find(pyatspi.ROLE_PUSH_BUTTON, "DO")
            j.until("Enter did not open the card's actions on DO", lambda: j.focused(do))
            j.key("Escape")
            j.until("Esc did not close the actions back onto the card", lambda: j.focused(card))
            j.gone(pyatspi.ROLE_PUSH_BUTTON, "DO")

        def drop_onboarding():
            # A new account starts with a guide task that comes due two minutes later and then
            # opens its run over whatever is shown; this user drops it, so nothing interrupts
            # the journey at a moment that depends on how fast the machine is.
            card = j.find(pyatspi.ROLE_LIST_ITEM, contains="快速上手")
            j.act(card, "Drop")
            j.gone(pyatspi.ROLE_LIST_ITEM, card.name)

        def plan_task():
            j.press("add")
            j.type_text(j.find(pyatspi.ROLE_TEXT, "What to do?"), title)
            j.press("Next")
            j.press("Save")  # starting now: the AI plans the steps, the step editor shows them
            j.find(pyatspi.ROLE_DIALOG, "Edit Steps")
            j.type_text(j.find(pyatspi.ROLE_TEXT, "Step 1"), "Outline the report")
            j.press("Start Now")
            j.find(pyatspi.ROLE_CHECK_BOX, "Outline the report")

        def run_task():
            row = j.find(pyatspi.ROLE_CHECK_BOX, "Outline the report")
            j.act(row, "Toggle")
            if not row.getState().contains(pyatspi.STATE_CHECKED):
                raise StepFailed("the first step is not ticked")

        def island():
            before = len([r for r in j.all(pyatspi.ROLE_CHECK_BOX) if r.getState().contains(pyatspi.STATE_CHECKED)])
            j.act(j.find(pyatspi.ROLE_PUSH_BUTTON, "Dynamic Island"), "Expand")
            j.press("完成")
            end = time.time() + WAIT
            while len([r for r in j.all(pyatspi.ROLE_CHECK_BOX) if r.getState().contains(pyatspi.STATE_CHECKED)]) <= before:
                if time.time() > end:
                    raise StepFailed("the island's complete ticked no step")
                time.sleep(0.3)

        def finish():
            for row in j.all(pyatspi.ROLE_CHECK_BOX):
                if not row.getState().contains(pyatspi.STATE_CHECKED):
                    j.act(row, "Toggle")
            j.press("COMPLETE MISSION")
            j.press("Add Record")
            j.press("Note")
            j.type_text(j.find(pyatspi.ROLE_TEXT, "Note"), "Done by the journey")
            j.press("Save Record")
            j.gone(pyatspi.ROLE_DIALOG, title)

        def find_record():
            # Today's record of the finished task: in the day's timeline, or (below the fold of
            # the calendar) in the list of completed records.
            j.act(j.find(pyatspi.ROLE_PAGE_TAB, "Analysis"))
            j.find(pyatspi.ROLE_PUSH_BUTTON, contains="Completed")
            if not j.all(contains=title):
                j.act(j.find(pyatspi.ROLE_PUSH_BUTTON, contains="Completed"))
            j.find(contains=title)
            for b in j.all(pyatspi.ROLE_PUSH_BUTTON, "Close"):
                j.act(b)

        def analysis():
            find_record()

        def home_again():
            # Back to the tab shell, in English: close what is open over it.
            for zh in ("EN",):
                if j.all(pyatspi.ROLE_PAGE_TAB, "首页"):
                    j.act(j.find(pyatspi.ROLE_PAGE_TAB, "我的"))
                    j.settings_group("偏好设置")
                    j.act(j.find(pyatspi.ROLE_CHECK_BOX, zh), "Toggle")
            for _ in range(6):
                if j.all(pyatspi.ROLE_PAGE_TAB, "Home") and not j.all(pyatspi.ROLE_DIALOG):
                    break
                dialogs = j.all(pyatspi.ROLE_DIALOG)
                letters = j.all(pyatspi.ROLE_PUSH_BUTTON, "Tap anywhere to exit")
                try:
                    if letters:
                        j.act(letters[0])
                    elif dialogs:
                        j.act(dialogs[-1], "Close")
                    else:
                        j.leave_page()
                except Exception:
                    pass
                time.sleep(0.5)
            j.act(j.find(pyatspi.ROLE_PAGE_TAB, "Home"))

        def leave_letter(farewell):
            # The farewell letter covers the page; a tap anywhere closes it, and the page.
            letter = j.find(pyatspi.ROLE_PUSH_BUTTON, "Tap anywhere to exit")
            if farewell not in (letter.description or ""):
                raise StepFailed("the letter says %r, not %r" % (letter.description, farewell))
            j.act(letter)
            j.gone(pyatspi.ROLE_PUSH_BUTTON, "Tap anywhere to exit")
            j.find(pyatspi.ROLE_PAGE_TAB, "Home")

        def new_venting(before):
            """The venting record stored since `before` (the ids stored then)."""
            found = []
            j.until("no venting record was stored",
                    lambda: found.extend(r for r in j.venting_records() if r.get("id") not in before) or found)
            return found[0]

        def venting_hold():
            before = {r.get("id") for r in j.venting_records()}
            j.menu("Venting")
            hold = j.hold_button()
            j.act(hold)  # a screen reader's press starts the recording
            j.until("the recording did not start", lambda: j.checked(hold))
            # The stand-in microphone says its sentence (2.6 s) while the duration line counts.
            j.find(pyatspi.ROLE_LABEL, match=r"0:0[3-9]|0:[1-5]\d")
            j.act(hold)  # the next press sends it
            accept = j.find(pyatspi.ROLE_PUSH_BUTTON, "I know what to do")  # once the card has typed the answer
            j.find(contains="压在心上的，正说明你在乎。")  # which a screen reader reads
            j.act(accept)
            record = new_venting(before)
            note = record.get("journalNote") or ""
            if not note.startswith("帮我安排明天的复习") or "压在心上的，正说明你在乎。" not in note:
                raise StepFailed("the record's note is %r, not the words and the answer" % note)
            seconds = j.wav_seconds(record.get("journalAudioPath") or "")
            if seconds < 2.5:
                raise StepFailed("the stored recording holds %.1f s, not the whole sentence" % seconds)
            leave_letter("慢慢来，你已经出发了。")

        def venting_typing():
            before = {r.get("id") for r in j.venting_records()}
            j.menu("Venting")
            j.act(j.hold_button(), "Type")  # what a drag down does
            j.type_text(j.find(pyatspi.ROLE_TEXT, "输入文字..."), "I had a rough day at work")
            j.press("Send")
            accept = j.find(pyatspi.ROLE_PUSH_BUTTON, "I know what to do")
            j.find(contains="What weighs on you is proof that you care.")
            j.act(accept)
            record = new_venting(before)
            note = record.get("journalNote") or ""
            if not note.startswith("I had a rough day at work") or "proof that you care" not in note \
                    or record.get("journalAudioPath"):
                raise StepFailed("the typed record is %r" % record)
            leave_letter("Go gently; you have already begun.")

        def companion_call():
            j.menu("Venting")
            j.hold_button()
            j.press("Companion")
            # Connected, the microphone on by itself; the stand-in hears the sentence and,
            # once it ends, answers it.
            j.find(pyatspi.ROLE_PUSH_BUTTON, "Listening...")
            j.find(contains="好的，我们一步一步来。")
            j.press("Hang up")
            j.gone(pyatspi.ROLE_PUSH_BUTTON, "Hang up")
            j.hold_button()  # back to hold to speak
            j.find(pyatspi.ROLE_PUSH_BUTTON, "Companion")
            j.leave_page()
            j.find(pyatspi.ROLE_PAGE_TAB, "Home")

        def quick_focus():
            j.menu("Quick Focus")
            j.press("Background Sound")
            rain = j.find(pyatspi.ROLE_CHECK_BOX, "Rain")
            j.act(rain, "Toggle")
            j.until("Rain is not the one sound chosen",
                    lambda: j.checked(rain) and not j.checked(j.find(pyatspi.ROLE_CHECK_BOX, "Silent")))
            j.find(pyatspi.ROLE_SLIDER)  # a sound has its volume
            j.close_sheet("Background Sound")
            j.press("Start timer")
            j.find(pyatspi.ROLE_PUSH_BUTTON, "Pause timer")
            j.press("Finish Focus")  # the start button's words once a second has been counted
            j.press("Skip")
            j.gone(pyatspi.ROLE_PUSH_BUTTON, "Pause timer")
            j.find(pyatspi.ROLE_PAGE_TAB, "Home")

        def coin():
            j.menu("Make a Decision")
            j.type_text(j.find(pyatspi.ROLE_TEXT, "Should I ...?"), "Tea or coffee?")
            j.press("Flip Coin")
            j.find(name="Flip Again (2)")  # the page's title
            faces = ("Heads (Flower)", "Tails (Badge)")
            if not [o for o in j.all(pyatspi.ROLE_PUSH_BUTTON, "Flip Again") if (o.description or "") in faces]:
                raise StepFailed("the coin does not say which face it shows")
            j.press("I've made up my mind")
            j.press("Save Record")  # a decision's record opens with its note
            j.gone(name="Flip Again (2)")

        def calendar():
            j.act(j.find(pyatspi.ROLE_PAGE_TAB, "Analysis"))
            j.find(pyatspi.ROLE_HEADING, time.strftime("%B %Y"))
            today = time.strftime("%A, %B ") + str(int(time.strftime("%d"))) + time.strftime(", %Y")
            day = j.find(pyatspi.ROLE_CHECK_BOX, today)
            if (day.description or "") != "Has records":
                raise StepFailed("today's cell says %r, not that it has records" % day.description)
            j.act(day, "Toggle")
            j.until("today is not the day chosen", lambda: j.checked(day))
            # The day's timeline below the calendar, wherever it is on the page: a screen reader
            # moves to the day's summary button, and its next item is the day's first entry,
            # scrolled into view.
            summary = j.find(pyatspi.ROLE_PUSH_BUTTON, "Daily Summary")
            summary.queryComponent().grabFocus()
            j.until("the day's summary button took no focus", lambda: j.focused(summary))
            j.key("Tab")
            entry = []
            j.until("Tab from the summary button did not reach the day's first entry",
                    lambda: entry.extend(o for o in j.all(pyatspi.ROLE_CHECK_BOX, title) if j.focused(o)) or entry)
            entry = entry[0]
            page = j.find(pyatspi.ROLE_PANEL, "Analysis")
            j.until("the entry was not scrolled into the page's view", lambda: j.inside(entry, page))
            if not j.inside(entry, j.find(pyatspi.ROLE_FRAME)):
                raise StepFailed("the entry lies outside the window")
            j.act(entry, "Toggle")
            j.until("the timeline entry did not unfold", lambda: j.checked(entry))

        def search():
            j.close_dialogs()
            j.act(j.find(pyatspi.ROLE_PAGE_TAB, "Analysis"))
            j.press("Search")
            j.type_text(j.find(pyatspi.ROLE_TEXT, "Search"), "quarterly")
            j.find(pyatspi.ROLE_LABEL, "1 result found")
            j.act(j.within(j.find(pyatspi.ROLE_LIST, "results"), pyatspi.ROLE_PUSH_BUTTON, title))
            j.find(pyatspi.ROLE_DIALOG, contains=title)
            j.close_sheet(title)
            j.press("Back")  # out of the search
            j.gone(pyatspi.ROLE_LIST, "results")

        def daily_summary():
            j.close_dialogs()
            j.act(j.find(pyatspi.ROLE_PAGE_TAB, "Analysis"))
            j.press("Daily Summary")
            j.find(pyatspi.ROLE_CHART)
            j.leave_page()
            j.find(pyatspi.ROLE_PAGE_TAB, "Analysis")

        def theme_and_language():
            j.act(j.find(pyatspi.ROLE_PAGE_TAB, "Me"))
            j.settings_group("Preferences")
            light = j.shade()
            dark = j.find(pyatspi.ROLE_CHECK_BOX, "Dark")
            j.act(dark, "Toggle")
            j.until("Dark is not the one theme chosen",
                    lambda: j.checked(dark) and not j.checked(j.find(pyatspi.ROLE_CHECK_BOX, "Light")))
            shades = []
            j.until("the window did not turn dark (was %.0f)" % light,
                    lambda: shades.append(j.shade()) or shades[-1] < light - 60)
            j.act(j.find(pyatspi.ROLE_CHECK_BOX, "中文"), "Toggle")
            j.find(pyatspi.ROLE_PAGE_TAB, "首页")  # the tab shell follows
            j.find(pyatspi.ROLE_PAGE_TAB, "分析")
            j.settings_group("偏好设置")  # a group keeps its open state under its shown title
            j.act(j.find(pyatspi.ROLE_CHECK_BOX, "EN"), "Toggle")
            j.find(pyatspi.ROLE_PAGE_TAB, "Home")
            j.act(j.find(pyatspi.ROLE_CHECK_BOX, "Light"), "Toggle")
            j.until("the window did not turn light again", lambda: j.shade() > light - 30)

        def ai_sheet():
            j.act(j.find(pyatspi.ROLE_PAGE_TAB, "Me"))
            version = j.find(contains="v1.")
            for _ in range(3):  # three taps within a second each show the developer group
                j.act(version)
            j.settings_group("DEVELOPER")
            j.press("AI Configuration")
            j.find(pyatspi.ROLE_DIALOG, contains="AI")
            j.find(pyatspi.ROLE_TEXT)
            j.close_sheet("AI")

        def achievements():
            j.act(j.find(pyatspi.ROLE_PAGE_TAB, "Me"))
            j.press("Achievements")
            j.find(pyatspi.ROLE_PANEL, contains="Achievements")
            j.leave_page()

        def morning_digest():
            j.act(j.find(pyatspi.ROLE_PAGE_TAB, "Me"))
            j.settings_group("Beta Features")
            switch = j.find(pyatspi.ROLE_CHECK_BOX, "Morning Report")
            if not j.checked(switch):
                j.act(switch, "Toggle")
            j.until("the digest switch is not on", lambda: j.checked(switch))
            j.act(j.find(pyatspi.ROLE_PAGE_TAB, "Home"))
            j.press("每日早报")
            j.find(contains="早报")
            j.leave_page()
            j.find(pyatspi.ROLE_PAGE_TAB, "Home")

        def sign_out_and_in():
            j.act(j.find(pyatspi.ROLE_PAGE_TAB, "Me"))
            group = j.find(pyatspi.ROLE_CHECK_BOX, "ACCOUNT")  # the account group, folded
            if not j.checked(group):
                j.act(group, "Toggle")
            j.press("Sign Out")
            j.find(pyatspi.ROLE_DIALOG, contains="Sign Out")
            j.act(j.all(pyatspi.ROLE_PUSH_BUTTON, "Sign Out")[-1])  # the dialog's, above the tile
            j.type_text(j.find(pyatspi.ROLE_TEXT, "Email"), email)
            j.type_text(j.find(pyatspi.ROLE_PASSWORD_TEXT, "Password"), password)
            j.press("Sign In")
            j.find(pyatspi.ROLE_PAGE_TAB, "Home")
            find_record()

        def island_intent():
            # The phone's host: the activity is ActivityKit's, VorloWidget's intent changes it.
            j.quit_app()
            j.start_app("--platform", "ios")
            j.find(pyatspi.ROLE_PAGE_TAB, "Home")
            j.act(j.find(pyatspi.ROLE_PAGE_TAB, "Home"))
            j.press("add")
            j.type_text(j.find(pyatspi.ROLE_TEXT, "What to do?"), "Tidy the desk")
            j.press("Next")
            j.press("Save")
            j.find(pyatspi.ROLE_DIALOG, "Edit Steps")
            j.press("Start Now")
            j.find(pyatspi.ROLE_CHECK_BOX)
            j.until("no Live Activity started", lambda: j.activity_step() == 0)
            done = j.widget("intent", "complete-step")
            if done.returncode != 0:
                raise StepFailed("VorloWidget intent: %s" % done.stdout.strip()[-300:])
            ticked = lambda: len([r for r in j.all(pyatspi.ROLE_CHECK_BOX) if j.checked(r)])
            j.until("the activity did not move to the next step", lambda: j.activity_step() == 1)
            j.until("the app did not take the step completed from the island", lambda: ticked() == 1)
            time.sleep(3)  # a few of the app's once-a-second updates
            if j.activity_step() != 1 or ticked() != 1:
                raise StepFailed("the step change was undone (activity at %s, %d ticked)"
                                 % (j.activity_step(), ticked()))

        def restart():
            j.quit_app()
            j.start_app()
            j.find(pyatspi.ROLE_PAGE_TAB, "Home")
            if j.all(pyatspi.ROLE_PUSH_BUTTON, "Sign In"):
                raise StepFailed("signed out by the restart")
            find_record()  # the account's stored tasks are back

        def ended_by_the_system():
            # What a phone does to an app it ends: SIGTERM right after a change, the sounds'
            # connection open; the host ends as at Quit and the change is in the store.
            before = len(j.stored_records())
            coin()
            j.app.terminate()
            try:
                code = j.app.wait(timeout=WAIT)
            except subprocess.TimeoutExpired:
                raise StepFailed("the app did not end at SIGTERM")
            j.app = None
            j.root = None
            if code != 0:
                raise StepFailed("the app ended with %s at SIGTERM" % (
                    "signal %d" % -code if code < 0 else "status %d" % code))
            if len(j.stored_records()) != before + 1:
                raise StepFailed("the decision saved just before SIGTERM is not in the store")
            j.start_app()
            j.find(pyatspi.ROLE_PAGE_TAB, "Home")

        def quick_action():
            j.quit_app()
            j.start_app("--quick-action", "decision")
            # The coin page, not popped by the tab shell's arrival.
            end = time.time() + WAIT
            while not j.all(pyatspi.ROLE_PANEL, "Flip Coin"):
                if time.time() > end:
                    raise StepFailed("the decision page did not open")
                time.sleep(0.3)

        def again():
            pass  # the step picks up where the app is

        ok = j.step("sign up with a new address, a too-short password read out first", sign_up)
        ok = ok and j.step("verify it by the stand-in's link and reach the tab shell", verify)
        if ok:
            j.step("the guide task's card reached by Tab, its actions opened by Enter and closed by Esc",
                   keyboard_card, again)
        ok = ok and j.step("the guide task dropped by its card's action", drop_onboarding)
        if ok and j.step("plan a task with the AI", plan_task):
            if j.step("run it and tick its first step", run_task, again):
                j.step("complete a step from the island", island, again)
                if j.step("finish it with a note", finish, again):
                    j.step("the analysis tab shows today's record", analysis, again)
        if ok:
            j.step("venting: hold to speak, the card typed, its record and WAV stored", venting_hold, home_again)
            j.step("venting: the typing bar, its answer and its record", venting_typing, home_again)
            j.step("venting: the companion call until its first reply, then a hang-up", companion_call, home_again)
            j.step("quick focus with Rain chosen in its sheet, finished", quick_focus, home_again)
            j.step("the coin flipped and the decision recorded", coin, home_again)
            j.step("the calendar names its month, today has records, Tab reaches the day's entry in view, "
                   "it unfolds", calendar, home_again)
            j.step("search finds the task and opens its record", search, home_again)
            j.step("the daily summary", daily_summary, home_again)
            j.step("settings: theme and language through the tree, the whole app follows", theme_and_language,
                   home_again)
            j.step("settings: the AI sheet", ai_sheet, home_again)
            j.step("settings: achievements", achievements, home_again)
            j.step("settings: the morning digest turned on and opened", morning_digest, home_again)
        if ok:
            j.step("sign out and in again: the task is there", sign_out_and_in, home_again)
            j.step("restart: still signed in, with the account's tasks", restart, again)
            j.step("ended by SIGTERM right after a decision: status 0, the record kept", ended_by_the_system)
            j.step("with the phone's host, a step completed by VorloWidget's intent stays completed",
                   island_intent)
        j.step("a quick action at a cold start opens its page", quick_action, again)
        if j.app:
            j.step("Quit ends the host cleanly", j.quit_app)
    except Exception as e:
        j.failed += 1
        print("FAIL journey: %s" % e, flush=True)
    finally:
        j.close()
    print("%d passed, %d failed" % (j.passed, j.failed), flush=True)
    return 1 if j.failed else 0


if __name__ == "__main__":
    sys.exit(main())
