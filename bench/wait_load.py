#!/usr/bin/env python3
"""What pending waits cost the driver, and how late they are answered at their time-outs.

Starts the built binary on the time-line desktop (examples/scenarios/timelines.json) through
pipes, sends many "desktop_wait_for" requests whose condition never holds (a window that never
appears, an element that never appears, a value that never comes, an app that never comes
forward, mixed), and reads the driver's CPU time from /proc while they are pending. Each wait's
answer must be "wait_timeout"; its lateness is when it came minus when its time-out was due
(measured from the moment the request was written). Usage:

  bench/wait_load.py [--binary build/dorvex] [--waits 50] [--timeout-ms 10000]

Targets: under 5% of one core while the waits are pending; every wait answered within 100 ms
of its time-out.
"""

import argparse
import json
import os
import select
import subprocess
import sys
import time

TICKS = os.sysconf("SC_CLK_TCK")
HERE = os.path.dirname(os.path.abspath(__file__))


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime + stime


def conditions(status_path):
    """The never-met conditions, cycled over the waits."""
    return [
        {"condition": "window_appears", "appPid": 801, "windowTitle": "never"},
        {"condition": "element_appears", "appPid": 800, "identifier": "never"},
        {"condition": "value_equals", "elementPath": status_path, "value": "never"},
        {"condition": "app_frontmost", "appPid": 801},
    ]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default="build/dorvex")
    parser.add_argument("--waits", type=int, default=50)
    parser.add_argument("--timeout-ms", type=int, default=10000)
    args = parser.parse_args()
    scenario = os.path.join(HERE, "..", "examples", "scenarios", "timelines.json")
    env = dict(os.environ, DORVEX_PLATFORM="sim", DORVEX_SIM_SCENARIO=scenario)
    driver = subprocess.Popen([args.binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              env=env, bufsize=0)
    buffer = b""

    def send(request):
        driver.stdin.write((json.dumps(request) + "\n").encode())

    def read(timeout):
        nonlocal buffer
        deadline = time.monotonic() + timeout
        while b"\n" not in buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([driver.stdout], [], [], left)[0]:
                return None
            chunk = os.read(driver.stdout.fileno(), 65536)
            if not chunk:
                return None
            buffer += chunk
        line, buffer = buffer.split(b"\n", 1)
        return json.loads(line), time.monotonic()

    send({"jsonrpc": "2.0", "id": "find", "method": "automation.execute",
          "params": {"action": {"actionType": "desktop_find_elements", "appPid": 800,
                                "identifier": "status"}}})
    found, _ = read(10)
    status_path = found["result"]["result"]["matches"][0]["path"]
    kinds = conditions(status_path)

    due = {}
    for i in range(args.waits):
        action = {"actionType": "desktop_wait_for", "timeout": args.timeout_ms, **kinds[i % len(kinds)]}
        request_id = f"w{i}"
        send({"jsonrpc": "2.0", "id": request_id, "method": "automation.execute",
              "params": {"action": action}})
        due[request_id] = time.monotonic() + args.timeout_ms / 1000
    # The first checks and the back-off settle; then the idle window is sampled.
    settle = 1.5
    time.sleep(settle)
    window = args.timeout_ms / 1000 - settle - 1.0
    before = cpu_seconds(driver.pid)
    started = time.monotonic()
    time.sleep(window)
    used = cpu_seconds(driver.pid) - before
    elapsed = time.monotonic() - started

    late = {}
    codes = {}
    while len(late) < args.waits:
        got = read(args.timeout_ms / 1000 + 10)
        if got is None:
            break
        answer, at = got
        request_id = answer["id"]
        late[request_id] = (at - due[request_id]) * 1000
        codes[request_id] = answer["result"].get("error", {}).get("code")
    driver.stdin.close()
    driver.wait(10)

    figures = sorted(late.values())
    print(f"waits: {args.waits}, time-out {args.timeout_ms} ms, answered {len(late)}")
    print(f"driver CPU while pending: {used:.3f} s over {elapsed:.2f} s "
          f"= {100 * used / elapsed:.2f}% of one core")
    if figures:
        print(f"answered after the time-out: min {figures[0]:.1f} ms, "
              f"median {figures[len(figures) // 2]:.1f} ms, max {figures[-1]:.1f} ms")
    wrong = {k: v for k, v in codes.items() if v != "wait_timeout"}
    if wrong or len(late) != args.waits:
        print(f"unexpected answers: {wrong}; missing {args.waits - len(late)}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
