#!/usr/bin/env python3
"""What a snapshot costs and saves next to the UI tree, on a real app and the simulated desktop.

Starts the built binary through pipes, once on the simulated default desktop (window 217) and,
when the test desktop passes DORVEX_TEST_FACTORY_PID (run it under scripts/linux-desktop.sh),
once on the Linux binding over gtk3-widget-factory's window, and prints side by side:

- the bytes of the snapshot's answer (and of its text alone) against the UI tree's answer for
  the same window and depth, and whether every interactive element of the tree (by role and
  name) has its line in the snapshot;
- the median time of a snapshot against the median time of a tree read;
- the bytes of a "since" snapshot after one change (a text field's value set by its ref)
  against the full snapshot's;
- on a simulated window of 2880x1800 pixels, the median time of a capture with marks against
  a plain one.

Usage (from the source folder):

  bench/snapshot.py [--binary build/dorvex] [--runs 30] [--depth 12]
  bash scripts/linux-desktop.sh bench/snapshot.py --binary build/dorvex

Targets: snapshot at most 20% of the tree's bytes with no interactive element missing; a
snapshot at most the tree's time plus 10%; a since after one change at most 10% of the full
snapshot's bytes; a marked capture at most 20% over the plain one.
"""

import argparse
import json
import os
import re
import select
import statistics
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))

INTERACTIVE = {"button", "checkbox", "radiobutton", "textfield", "textarea", "searchfield",
               "combobox", "popupbutton", "menubutton", "menuitem", "menubaritem", "slider",
               "link", "incrementor", "disclosuretriangle", "colorwell", "datefield", "switch",
               "toggle", "tab", "stepper"}
ACTING = {"AXPress", "AXConfirm", "AXPick", "AXIncrement", "AXDecrement", "AXOpen", "AXToggle"}


class Driver:
    def __init__(self, binary, env):
        self.process = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        env=dict(os.environ, **env), bufsize=0)
        self.buffer = b""
        self.next = 0

    def execute(self, action, timeout=60):
        """The answer's envelope, its line's size in bytes and the seconds it took."""
        self.next += 1
        line = json.dumps({"jsonrpc": "2.0", "id": str(self.next), "method": "automation.execute",
                           "params": {"action": action}}) + "\n"
        start = time.perf_counter()
        self.process.stdin.write(line.encode())
        deadline = time.monotonic() + timeout
        while b"\n" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.process.stdout], [], [], left)[0]:
                raise RuntimeError(f"no answer to {action}")
            self.buffer += os.read(self.process.stdout.fileno(), 1 << 20)
        answer, self.buffer = self.buffer.split(b"\n", 1)
        took = time.perf_counter() - start
        return json.loads(answer)["result"], len(answer) + 1, took

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=10)


def short_role(role, subrole):
    if subrole == "AXSecureTextField" or role == "AXSecureTextField":
        return "textfield"
    if role == "AXStaticText":
        return "text"
    return (role or "")[2:].lower() if (role or "").startswith("AX") else (role or "").lower()


def interactive_in_tree(node, found, inside_secure=False):
    """(role, name) of every interactive node of a tree answer, none inside a secure field."""
    role = short_role(node.get("role"), node.get("subrole"))
    if not inside_secure and (role in INTERACTIVE or ACTING & set(node.get("actions") or [])):
        found.append((role, node.get("title") or node.get("description") or ""))
    for child in node.get("children", []):
        interactive_in_tree(child, found, inside_secure or node.get("secure", False))
    return found


def lines_of(text):
    """(role, name) of every snapshot line."""
    found = []
    for line in text.splitlines():
        match = re.match(r'\s*- (\S+)(?: "((?:[^"\\]|\\.)*)")?', line)
        if match:
            name = re.sub(r'\\(.)', lambda m: {"n": "\n", "r": "\r", "t": "\t"}.get(m[1], m[1]),
                          match[2] or "")
            found.append((match[1], name))
    return found


def median_seconds(driver, action, runs):
    return statistics.median(driver.execute(action)[2] for _ in range(runs))


def compare(label, driver, window_id, depth, runs):
    tree_action = {"actionType": "desktop_get_ui_tree", "windowId": window_id, "maxDepth": depth}
    snap_action = {"actionType": "desktop_snapshot", "windowId": window_id, "maxDepth": depth}
    tree, tree_bytes, _ = driver.execute(tree_action)
    snap, snap_bytes, _ = driver.execute(snap_action)
    if not tree["ok"] or not snap["ok"]:
        raise RuntimeError(f"{label}: {tree} {snap}")
    text = snap["result"]["text"]
    wanted = interactive_in_tree(tree["result"]["tree"], [])
    shown = lines_of(text)
    missing = [item for item in wanted if item not in shown]
    # Alternate the two reads so that neither gets the warmer app; both are read a few times
    # first, so that the first reads' costs (caches filling) count for neither.
    for _ in range(3):
        driver.execute(tree_action)
        driver.execute(snap_action)
    tree_times, snap_times = [], []
    for _ in range(runs):
        tree_times.append(driver.execute(tree_action)[2])
        snap_times.append(driver.execute(snap_action)[2])
    # One change: a text field's value, set by its ref; then what changed since.
    base, full_bytes, _ = driver.execute(snap_action)
    field = re.search(r"- textfield[^\n]*\[ref=(e[0-9]+)\](?! secure)", base["result"]["text"])
    since_bytes = since_text = None
    if field:
        driver.execute({"actionType": "desktop_set_element_value", "ref": field[1],
                        "value": "bench change"})
        since, since_bytes, _ = driver.execute(
            dict(snap_action, since=base["result"]["snapshotId"]))
        if not since["ok"]:
            raise RuntimeError(f"{label}: {since}")
        since_text = len(since["result"]["text"].encode())
    return {
        "label": label,
        "tree bytes": tree_bytes,
        "snapshot bytes": snap_bytes,
        "snapshot text bytes": len(text.encode()),
        "bytes ratio": snap_bytes / tree_bytes,
        "interactive in tree": len(wanted),
        "missing from snapshot": len(missing),
        "missing": missing[:5],
        "tree ms": statistics.median(tree_times) * 1000,
        "snapshot ms": statistics.median(snap_times) * 1000,
        "time ratio": statistics.median(snap_times) / statistics.median(tree_times),
        "full snapshot bytes": full_bytes,
        "since bytes": since_bytes,
        "since ratio": since_bytes / full_bytes if since_bytes else None,
        "since text bytes": since_text,
        "since text ratio": since_text / len(base["result"]["text"].encode())
        if since_text else None,
    }


def big_window_scenario(path):
    """The default desktop with window 217 filling the 1440x900-point display (2880x1800 pixels
    at scale 2), holding a grid of 96 buttons."""
    with open(os.path.join(HERE, "..", "examples", "scenarios", "default.json")) as file:
        scenario = json.load(file)
    scenario["_comment"] = "bench: a 2880x1800-pixel window"
    base = os.path.join(HERE, "..", "examples", "scenarios")
    for app in scenario["apps"] + scenario["installedApps"]:
        if "bundlePath" in app:
            app["bundlePath"] = os.path.normpath(os.path.join(base, app["bundlePath"]))
    for row in scenario["windows"]:
        if row["number"] == 217:
            row["bounds"] = {"x": 0, "y": 0, "width": 1440, "height": 900}
    window = scenario["apps"][1]["accessibility"]["windows"][0]
    buttons = [{"role": "AXButton", "title": f"Button {i}", "actions": ["AXPress"],
                "frame": {"x": 20 + (i % 12) * 118, "y": 60 + (i // 12) * 100,
                          "width": 100, "height": 32}} for i in range(96)]
    window["children"] = window["children"] + [{"role": "AXGroup", "children": buttons}]
    with open(path, "w") as file:
        json.dump(scenario, file)


def capture_times(binary, runs):
    with tempfile.TemporaryDirectory() as folder:
        scenario = os.path.join(folder, "big.json")
        big_window_scenario(scenario)
        driver = Driver(binary, {"DORVEX_PLATFORM": "sim", "DORVEX_SIM_SCENARIO": scenario,
                                 "TMPDIR": folder})
        plain = {"actionType": "desktop_capture_screen", "windowId": 217}
        marked = dict(plain, marks=True)
        first, _, _ = driver.execute(marked)
        if not first["ok"]:
            raise RuntimeError(first)
        driver.execute(plain)
        plain_times, marked_times = [], []
        for _ in range(runs):
            plain_times.append(driver.execute(plain)[2])
            marked_times.append(driver.execute(marked)[2])
        driver.close()
        return {"size": f'{first["result"]["width"]}x{first["result"]["height"]}',
                "marks": len(first["result"]["marks"]),
                "plain ms": statistics.median(plain_times) * 1000,
                "marked ms": statistics.median(marked_times) * 1000,
                "ratio": statistics.median(marked_times) / statistics.median(plain_times)}


def print_table(rows):
    keys = [key for key in rows[0] if key != "label"]
    print(f'{"":24}' + "".join(f'{row["label"]:>28}' for row in rows))
    for key in keys:
        cells = []
        for row in rows:
            value = row[key]
            if isinstance(value, float):
                value = f"{value:.3f}"
            cells.append(f"{str(value):>28}")
        print(f"{key:24}" + "".join(cells))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default="build/dorvex")
    parser.add_argument("--runs", type=int, default=30)
    parser.add_argument("--depth", type=int, default=12)
    args = parser.parse_args()
    rows = []
    factory = int(os.environ.get("DORVEX_TEST_FACTORY_PID", "0"))
    if factory:
        driver = Driver(args.binary, {"DORVEX_PLATFORM": "linux"})
        window = None
        for _ in range(100):
            listed = driver.execute({"actionType": "desktop_list_windows", "appPid": factory})[0]
            windows = listed.get("result", {}).get("windows", [])
            if windows:
                window = windows[0]["windowId"]
                break
            time.sleep(0.2)
        if window is None:
            raise RuntimeError("gtk3-widget-factory shows no window")
        rows.append(compare("gtk3-widget-factory", driver, window, args.depth, args.runs))
        driver.close()
    with tempfile.TemporaryDirectory() as folder:
        driver = Driver(args.binary, {"DORVEX_PLATFORM": "sim", "TMPDIR": folder})
        rows.append(compare("simulated window 217", driver, 217, args.depth, args.runs))
        driver.close()
    print_table(rows)
    print()
    capture = capture_times(args.binary, args.runs)
    print("marked capture vs plain, simulated window of", capture["size"], "pixels,",
          capture["marks"], "marks:")
    print(f'  plain {capture["plain ms"]:.1f} ms, marked {capture["marked ms"]:.1f} ms, '
          f'ratio {capture["ratio"]:.3f}')


if __name__ == "__main__":
    main()
