#!/usr/bin/env python3
"""One-command smoke check of the driver on a real Mac.

    tools/macos-smoke-check.py [path/to/dorvex]      (default: build/dorvex)

Starts the driver on the macOS desktop, pings it, asks which permissions it holds, lists the
running apps and the on-screen windows, reads the frontmost window's accessibility tree,
captures the main display and that window, then opens a new text file in TextEdit, types a
100-character text into it (longer than one keyboard event carries, with accents and emoji)
and reads it back through the tree. Prints one line per step, PASS or FAIL with the reason,
names any permission that is missing and where to grant it, and exits 0 only when every step
passed. The TextEdit window is left open, unsaved, for you to close.
"""
import json
import os
import select
import subprocess
import sys
import tempfile
import time

ANSWER_WAIT_S = 30
SETTINGS = {
    "accessibility": "System Settings > Privacy & Security > Accessibility",
    "screen_capture": "System Settings > Privacy & Security > Screen & System Audio Recording",
    "post_event": "System Settings > Privacy & Security > Accessibility",
}


class Driver:
    def __init__(self, path):
        env = dict(os.environ)
        env.setdefault("DORVEX_PLATFORM", "macos")  # another binding only to try the script
        self.process = subprocess.Popen(
            [path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, text=True, bufsize=1
        )
        self.next_id = 0

    def ask(self, method, params=None):
        self.next_id += 1
        request = {"jsonrpc": "2.0", "id": str(self.next_id), "method": method}
        if params is not None:
            request["params"] = params
        self.process.stdin.write(json.dumps(request) + "\n")
        self.process.stdin.flush()
        ready, _, _ = select.select([self.process.stdout], [], [], ANSWER_WAIT_S)
        if not ready:
            raise RuntimeError(f"no answer to {method} within {ANSWER_WAIT_S} s")
        line = self.process.stdout.readline()
        if not line:
            raise RuntimeError(f"the driver ended (status {self.process.wait()}) before answering")
        answer = json.loads(line)
        if "error" in answer:
            raise RuntimeError(f"{method}: {answer['error'].get('message')}")
        return answer["result"]

    def act(self, action):
        envelope = self.ask("automation.execute", {"action": action})
        if not envelope.get("ok"):
            error = envelope.get("error", {})
            raise RuntimeError(f"{error.get('code')}: {error.get('message')}")
        return envelope["result"]

    def close(self):
        self.process.stdin.close()
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()


def frontmost_window(windows, frontmost_pid):
    normal = [w for w in windows if w.get("layer") == 0]
    mine = [w for w in normal if w.get("ownerPid") == frontmost_pid]
    return (mine or normal or [None])[0]


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "build/dorvex"
    if not os.access(path, os.X_OK):
        print(f"FAIL  no driver at {path}: build it first (README, Building on macOS)")
        return 1
    driver = Driver(path)
    results = []
    missing = []
    state = {}

    def step(name, run):
        try:
            detail = run()
            results.append(True)
            print(f"PASS  {name}" + (f": {detail}" if detail else ""))
        except Exception as error:  # every failure is reported, then the next step runs
            results.append(False)
            print(f"FAIL  {name}: {error}")

    def ping():
        answer = driver.ask("system.ping")
        if answer.get("platform") != "darwin":
            raise RuntimeError(f"answered for {answer.get('platform')!r}, not the macOS desktop")
        return "darwin"

    def permissions():
        targets = [{"kind": kind} for kind in ("accessibility", "screen_capture", "post_event")]
        answer = driver.ask("permissions.status", {"grantProbe": "now", "targets": targets})
        for item in answer.get("items", []):
            if item.get("status") != "granted":
                missing.append(item.get("kind"))
        if missing:
            raise RuntimeError("missing: " + ", ".join(missing))
        return "accessibility, screen capture and input posting granted"

    def apps():
        listed = driver.act({"actionType": "desktop_list_apps"})
        return f"{len(listed.get('apps', []))} apps"

    def windows():
        listed = driver.act({"actionType": "desktop_list_windows"})
        state["window"] = frontmost_window(listed.get("windows", []), listed.get("frontmostPid"))
        return f"{len(listed.get('windows', []))} windows"

    def tree():
        window = state.get("window")
        if window is None:
            raise RuntimeError("no on-screen window to read")
        read = driver.act(
            {"actionType": "desktop_get_ui_tree", "windowId": window["windowId"], "maxDepth": 2}
        )
        root = read.get("tree") or {}
        return f"{window.get('ownerName')} window {window['windowId']}, role {root.get('role')}"

    def capture():
        captured = driver.act({"actionType": "desktop_capture_screen"})
        return f"{captured.get('width')}x{captured.get('height')} pixels in {captured.get('filePath')}"

    def capture_window():
        window = state.get("window")
        if window is None:
            raise RuntimeError("no on-screen window to capture")
        captured = driver.act({"actionType": "desktop_capture_screen", "windowId": window["windowId"]})
        return (f"{window.get('ownerName')} window {window['windowId']}: "
                f"{captured.get('width')}x{captured.get('height')} pixels")

    def find_text_area(node):
        if node.get("role") == "AXTextArea":
            return node
        for child in node.get("children", []):
            found = find_text_area(child)
            if found:
                return found
        return None

    def type_text():
        # A new file of its own, so nothing of the user's is typed into.
        directory = tempfile.mkdtemp(prefix="dorvex-smoke-")
        name = "dorvex-smoke-check.txt"
        open(os.path.join(directory, name), "w").close()
        subprocess.run(["open", "-a", "TextEdit", os.path.join(directory, name)], check=True)
        window = None
        for _ in range(40):  # up to 10 s for TextEdit to show the file in front
            listed = driver.act({"actionType": "desktop_list_windows"})
            front = listed.get("frontmostPid")
            window = next((w for w in listed.get("windows", [])
                           if w.get("ownerPid") == front and w.get("ownerName") == "TextEdit"
                           and name in (w.get("title") or "")), None)
            if window:
                break
            time.sleep(0.25)
        if window is None:
            raise RuntimeError("TextEdit did not bring the new file to the front")
        pid = window["ownerPid"]
        # 100 user-perceived characters, over 100 UTF-16 units: the waving hand with its skin
        # tone and the e with its combining accent count once each.
        prefix = "Dorvex smoke check: Gr\u00fc\u00dfe aus K\u00f6ln, \u6771\u4eac, \U0001F44B\U0001F3FD e\u0301t\u00e9. "
        text = prefix + ("0123456789" * 10)[: 100 - (len(prefix) - 2)]
        typed = driver.act({"actionType": "desktop_send_input", "mode": "text", "text": text,
                            "expectedFrontmostPid": pid})
        if typed.get("textLength") != 100:
            raise RuntimeError(f"the driver counted {typed.get('textLength')} characters, not 100")
        time.sleep(0.5)  # TextEdit takes the keys on its own run loop
        read = driver.act({"actionType": "desktop_get_ui_tree", "windowId": window["windowId"]})
        area = find_text_area(read.get("tree") or {})
        if area is None:
            raise RuntimeError("no text area in TextEdit's window")
        value = area.get("valuePreview")
        if value != text:
            raise RuntimeError(f"read back {len(value or '')} characters, not the 100 typed: {value!r}")
        return f"100 characters typed into TextEdit (pid {pid}) and read back whole"

    try:
        step("driver answers a ping", ping)
        step("permissions", permissions)
        step("list apps", apps)
        step("list windows", windows)
        step("frontmost window's accessibility tree", tree)
        step("capture the main display", capture)
        step("capture the frontmost window", capture_window)
        step("type a 100-character text and read it back", type_text)
    finally:
        driver.close()

    for kind in dict.fromkeys(missing):
        where = SETTINGS.get(kind, "System Settings > Privacy & Security")
        print(f"      grant {kind} to {os.path.abspath(path)} in {where}, then run again")
    passed = sum(results)
    print(f"{passed} of {len(results)} steps passed")
    return 0 if passed == len(results) else 1


if __name__ == "__main__":
    sys.exit(main())
