#!/usr/bin/python3
"""Whole-window tree reads side by side, in one run: the built driver ("desktop_get_ui_tree",
maxDepth 20, over its JSON-RPC pipe) against a plain pyatspi walk of the same window (role,
name, states, extents and child count per node, to the same depth), per application.

Run it on a desktop, with Debian's python3 (python3-pyatspi); it installs nothing:

    bash scripts/linux-desktop.sh /usr/bin/python3 bench/linux/tree_vs_pyatspi.py build/dorvex

It starts the applications it reads that the desktop has not started (mousepad,
gtk4-widget-factory, featherpad) and stops them at the end. The driver is measured first
while no other accessibility client is connected, then five times interleaved with five
pyatspi walks (the walk's own connection is then a client, which makes GTK 3 applications
answer AT-SPI's bulk call for everyone). Each figure is the median of five, in milliseconds.
"""
import json
import os
import statistics
import subprocess
import sys
import time

RUNS = 5
DEPTH = 20


class Driver:
    def __init__(self, binary):
        env = dict(os.environ, DORVEX_PLATFORM="linux")
        self.process = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        env=env, text=True, bufsize=1)
        self.next = 1

    def execute(self, action):
        request = {"jsonrpc": "2.0", "id": str(self.next), "method": "automation.execute",
                   "params": {"action": action}}
        self.next += 1
        start = time.perf_counter()
        self.process.stdin.write(json.dumps(request) + "\n")
        line = self.process.stdout.readline()
        took = (time.perf_counter() - start) * 1000
        return json.loads(line)["result"], took

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=10)


def count(node):
    return 1 + sum(count(child) for child in node.get("children", []))


def window_of(driver, pid, limit=120):
    """The pid's first listed window once its tree has more than a few nodes (waiting two
    minutes at most: a loaded machine starts GTK 4 slowly): the selector
    that reads it ("windowId", or "appPid" where the window id does not read) and its title."""
    deadline = time.time() + limit
    while time.time() < deadline:
        answer, _ = driver.execute({"actionType": "desktop_list_windows", "appPid": pid})
        for window in answer.get("result", {}).get("windows", []):
            if window.get("ownerPid") != pid:
                continue
            for selector in ({"windowId": window["windowId"]}, {"appPid": pid}):
                tree, _ = driver.execute(dict(selector, actionType="desktop_get_ui_tree",
                                              maxDepth=DEPTH))
                if tree.get("ok") and count(tree["result"]["tree"]) > 3:
                    return dict(selector, title=window.get("title"))
        time.sleep(0.3)
    return None


def driver_read(driver, window):
    selector = {key: window[key] for key in ("windowId", "appPid") if key in window}
    answer, took = driver.execute(dict(selector, actionType="desktop_get_ui_tree",
                                       maxDepth=DEPTH))
    if not answer.get("ok"):
        raise RuntimeError("tree read failed: %s" % json.dumps(answer)[:300])
    return count(answer["result"]["tree"]), took


def plain_walk(node, depth):
    """What a hand-written pyatspi walk asks of each node."""
    nodes = 1
    node.getRole()
    node.name
    node.getState()
    try:
        node.queryComponent().getExtents(0)
    except NotImplementedError:
        pass
    children = node.childCount
    if depth < DEPTH:
        for i in range(children):
            child = node.getChildAtIndex(i)
            if child is not None:
                nodes += plain_walk(child, depth + 1)
    return nodes


def pyatspi_window(pyatspi, pid, title):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None or app.get_process_id() != pid:
            continue
        for window in app:
            if window is not None and (not title or window.name == title):
                return window
        return app[0]
    return None


def timed_walk(window):
    window.clear_cache()  # each walk starts cold, as each request of the driver does
    start = time.perf_counter()
    nodes = plain_walk(window, 0)
    return nodes, (time.perf_counter() - start) * 1000


def fresh_walk(pid, title):
    """A walk as a user's script runs it: a new process (its start and the lookup of the
    window are not timed), whose libatspi fills its cache from the app's bulk call where the
    app answers it."""
    output = subprocess.run([sys.executable, __file__, "--walk", str(pid), title or ""],
                            capture_output=True, text=True, timeout=120).stdout.split()
    return int(output[0]), float(output[1])


def walk_once(pid, title):
    import pyatspi
    window = pyatspi_window(pyatspi, pid, title)
    time.sleep(0.5)  # the bulk answer libatspi asked for on meeting the app
    start = time.perf_counter()
    nodes = plain_walk(window, 0)
    print(nodes, (time.perf_counter() - start) * 1000)
    return 0


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--walk":
        return walk_once(int(sys.argv[2]), sys.argv[3])
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/dorvex"
    if not os.environ.get("DISPLAY") or not os.environ.get("DORVEX_TEST_FACTORY_PID"):
        print("skipped: run on a desktop (scripts/linux-desktop.sh)")
        return 77
    started = []
    qt = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
    launch = [("mousepad", ["mousepad", "--disable-server"], None),
              ("gtk4-widget-factory", ["gtk4-widget-factory"], None),
              ("featherpad", ["featherpad"], qt)]
    apps = [("gtk3-widget-factory", int(os.environ["DORVEX_TEST_FACTORY_PID"])),
            ("zenity --entry", int(os.environ["DORVEX_TEST_ENTRY_PID"]))]
    # DORVEX_BENCH_APPS="mousepad featherpad": only these (names as in the table).
    only = os.environ.get("DORVEX_BENCH_APPS", "").split()
    if only:
        launch = [entry for entry in launch if entry[0] in only]
        apps = [entry for entry in apps if entry[0].split()[0] in only]
    for name, argv, env in launch:
        process = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        started.append(process)
        apps.append((name, process.pid))
    driver = Driver(binary)
    rows = []
    try:
        windows = {}
        for name, pid in apps:
            print("waiting for %s" % name, file=sys.stderr, flush=True)
            windows[name] = window_of(driver, pid)
            if windows[name] is None:
                print("%s: no window with a tree appeared" % name, file=sys.stderr)
        # The driver alone: no other accessibility client has connected yet.
        alone = {}
        for name, pid in apps:
            if windows[name] is not None:
                alone[name] = statistics.median(driver_read(driver, windows[name])[1]
                                                for _ in range(RUNS))
        import pyatspi  # from here on a client is connected
        time.sleep(1.0)
        for name, pid in apps:
            window = windows[name]
            if window is None:
                continue
            print("measuring %s" % name, file=sys.stderr, flush=True)
            plain = pyatspi_window(pyatspi, pid, window.get("title"))
            driver_times, plain_times, fresh_times = [], [], []
            driver_nodes = plain_nodes = fresh_nodes = 0
            for i in range(RUNS):
                order = [0, 1, 2] if i % 2 == 0 else [2, 1, 0]
                for which in order:
                    if which == 0:
                        driver_nodes, took = driver_read(driver, window)
                        driver_times.append(took)
                    elif which == 1:
                        plain_nodes, took = timed_walk(plain)
                        plain_times.append(took)
                    else:
                        fresh_nodes, took = fresh_walk(pid, window.get("title"))
                        fresh_times.append(took)
            rows.append((name, driver_nodes, alone.get(name), statistics.median(driver_times),
                         plain_nodes, statistics.median(plain_times), fresh_nodes,
                         statistics.median(fresh_times)))
    finally:
        driver.close()
        for process in started:
            try:
                os.killpg(process.pid, 15)
            except ProcessLookupError:
                pass
            process.wait(timeout=10)
    for name, _ in apps:
        if windows.get(name) is not None and "appPid" in windows[name]:
            print("%s: read by appPid (its windowId does not read)" % name)
    print("| app | driver nodes | driver alone ms | driver ms | pyatspi nodes | pyatspi "
          "cleared ms | pyatspi fresh nodes | pyatspi fresh ms | driver / fresh |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for name, dn, alone_ms, dms, pn, pms, fn, fms in rows:
        print("| %s | %d | %s | %.1f | %d | %.1f | %d | %.1f | %.2f |" % (
            name, dn, "%.1f" % alone_ms if alone_ms is not None else "-", dms, pn, pms, fn,
            fms, dms / fms))
    return 0


if __name__ == "__main__":
    sys.exit(main())
