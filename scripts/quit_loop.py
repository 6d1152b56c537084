#!/usr/bin/python3
"""The driver of scripts/quit-loop: the journey's programs, ended again and again."""

import argparse
import collections
import os
import signal
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

import pyatspi  # noqa: E402
from journey import Journey, StepFailed, WAIT  # noqa: E402


def play(j, page):
    """Opens a page that plays a sound, as its quick action does, and makes it play."""
    if page == "quick_focus":
        j.press("Start timer")
        j.find(pyatspi.ROLE_PUSH_BUTTON, "Pause timer")
    else:
        j.type_text(j.find(pyatspi.ROLE_TEXT, "Should I ...?"), "Tea or coffee?")
        j.press("Flip Coin")
        j.find(name="Flip Again (2)")
        time.sleep(0.5)
        j.press("I've made up my mind")
        j.press("Save Record")  # the change the end must not lose
        return
    time.sleep(0.5)


def end(j, how):
    """Ends the host as `how` says; gives its exit status as the shell reports it."""
    app = j.app
    if how == "quit":
        try:
            j.quit_app()
        except StepFailed as e:
            print("  %s" % e, flush=True)
        # quit_app has let go of the process; its status is still there.
        return app.returncode if app.returncode is not None else "hung"
    j.app.send_signal(signal.SIGTERM if how == "term" else signal.SIGINT)
    try:
        code = j.app.wait(timeout=WAIT)
    except Exception:
        j.stop_app()
        return "hung"
    j.app = None
    j.root = None
    return code


def label(code):
    if isinstance(code, int) and code < 0:
        return "signal %d (%s)" % (-code, signal.Signals(-code).name)
    return "status %s" % code


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default="build/bin")
    parser.add_argument("--runs", type=int, default=50)
    parser.add_argument("--how", default="all", choices=["quit", "term", "int", "all"])
    args = parser.parse_args()
    hows = ["quit", "term", "int"] if args.how == "all" else [args.how]
    j = Journey(os.path.abspath(args.bin))
    counts = collections.Counter()
    bad = 0
    lost = 0
    try:
        j.start_standin()
        j.start_app()
        j.press("Skip & Use Anonymously")
        j.find(pyatspi.ROLE_PAGE_TAB, "Home")
        j.quit_app()
        for n in range(args.runs):
            how = hows[n % len(hows)]
            page = ("quick_focus", "decision")[(n // len(hows)) % 2]
            try:
                before = len(j.stored_records())
                j.start_app("--quick-action", page)
                play(j, page)
                code = end(j, how)
                if page == "decision" and len(j.stored_records()) != before + 1:
                    lost += 1
                    print("run %d: %s, ended by %s: the decision's record is not on disk" % (n + 1, page, how),
                          flush=True)
            except StepFailed as e:
                print("run %d: %s, %s: could not play: %s" % (n + 1, page, how, e), flush=True)
                j.stop_app()
                continue
            counts[(how, label(code))] += 1
            if code != 0:
                bad += 1
                print("run %d: %s, ended by %s: %s" % (n + 1, page, how, label(code)), flush=True)
    finally:
        j.close()
    for (how, what), k in sorted(counts.items()):
        print("%-5s %-22s %d" % (how, what, k), flush=True)
    print("%d runs, %d not ending with status 0, %d lost the change made before the end"
          % (sum(counts.values()), bad, lost), flush=True)
    return 1 if bad or lost else 0


if __name__ == "__main__":
    sys.exit(main())
