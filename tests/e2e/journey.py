#!/usr/bin/python3
"""A new user's journey through the real programs, driven only through AT-SPI.

Run by tests/e2e/run (inside Xvfb, a private D-Bus session with the accessibility bus and an
unlocked keyring). Starts vorlo_standin and the vorlo host pointed at it, then signs up,
verifies the address by the link the stand-in prints, plans a task with the AI, runs it,
ticks a step, completes one from the island, finishes it with a note, signs out and in again
and finds the task, restarts the app and finds the account and the task again, completes a
step through VorloWidget's intent with the phone's host (--platform ios) and sees the app keep
it, and opens a quick action at a cold start. Each restart and the end quit the host by its
Quit item, and a host that does not end with status 0 fails that step. Prints one
line per step and a closing "N passed, N failed" line; exits 1 when a step failed.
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

WAIT = float(os.environ.get("VORLO_E2E_WAIT", "40"))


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
                        return a
                except Exception:
                    pass
            time.sleep(0.3)
        raise StepFailed("the app never showed up on the accessibility bus")

    @staticmethod
    def showing(o):
        try:
            return o.getState().contains(pyatspi.STATE_SHOWING)
        except Exception:
            return False

    def all(self, role=None, name=None, contains=None):
        out = []
        stack = [self.application()]
        while stack:
            o = stack.pop()
            try:
                if not self.showing(o) and o.getRole() not in (pyatspi.ROLE_APPLICATION, pyatspi.ROLE_FRAME):
                    continue
                n = o.name or ""
                if (role is None or o.getRole() == role) and (name is None or n == name) \
                        and (contains is None or contains in n):
                    out.append(o)
                stack.extend(reversed([c for c in o if c is not None]))
            except Exception:
                continue
        return out

    def find(self, role=None, name=None, contains=None, wait=WAIT):
        end = time.time() + wait
        while True:
            self.dismiss_interruptions()
            found = self.all(role, name, contains)
            if found:
                return found[0]
            if time.time() > end:
                if os.environ.get("VORLO_E2E_DUMP"):
                    self.dump()
                raise StepFailed("no %s named %r on screen" % (
                    self.role_name(role) if role is not None else "control", name or contains))
            time.sleep(0.3)

    def dismiss_interruptions(self):
        # The onboarding task comes due a few minutes after signing up; its dialogs are
        # answered as a user in the middle of something would.
        for b in self.all(pyatspi.ROLE_PUSH_BUTTON, "It's okay"):
            try:
                self.act(b)
            except Exception:
                pass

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

    def checked(self, o):
        try:
            return o.getState().contains(pyatspi.STATE_CHECKED)
        except Exception:
            return False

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

    # ---- steps ---------------------------------------------------------------------------

    def step(self, title, fn):
        try:
            fn()
            self.passed += 1
            print("PASS %s" % title, flush=True)
            return True
        except Exception as e:  # a step that fails is reported, the journey goes on where it can
            self.failed += 1
            print("FAIL %s: %s" % (title, e), flush=True)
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
            j.type_text(j.find(pyatspi.ROLE_PASSWORD_TEXT, "Password"), password)
            j.press("Sign Up")
            j.find(name="Verify Your Email")

        def verify():
            link = j.mails.get(timeout=WAIT)
            urllib.request.urlopen(link, timeout=10).read()
            j.find(pyatspi.ROLE_PAGE_TAB, "Home")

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
            j.find(pyatspi.ROLE_LIST_ITEM)  # the account's stored tasks are back
            find_record()

        def quick_action():
            j.quit_app()
            j.start_app("--quick-action", "decision")
            # The coin page, not popped by the tab shell's arrival.
            end = time.time() + WAIT
            while not j.all(pyatspi.ROLE_PANEL, "Flip Coin"):
                if time.time() > end:
                    raise StepFailed("the decision page did not open")
                time.sleep(0.3)

        ok = j.step("sign up with a new address", sign_up)
        ok = ok and j.step("verify it by the stand-in's link and reach the tab shell", verify)
        if ok and j.step("plan a task with the AI", plan_task):
            if j.step("run it and tick its first step", run_task):
                j.step("complete a step from the island", island)
                if j.step("finish it with a note", finish):
                    j.step("the analysis tab shows today's record", analysis)
        if ok:
            j.step("sign out and in again: the task is there", sign_out_and_in)
            j.step("restart: still signed in, with the account's tasks", restart)
            j.step("with the phone's host, a step completed by VorloWidget's intent stays completed",
                   island_intent)
        j.step("a quick action at a cold start opens its page", quick_action)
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
