#!/usr/bin/python3
"""Drives the tool's real window from outside, as a person would: finds the
controls through the screen map the window layer keeps (NETDIAG_UI_SCREEN_MAP)
and clicks and types with xdotool. Runs inside the lab, on the display given
by DISPLAY.

    drive_window.py PROGRAM OUT_DIR [--address URL]

Leaves finished.png in OUT_DIR and exits 0 when the run reached its finished
state ("重新检测")."""

import argparse
import os
import subprocess
import sys
import time

MAP_ENV = "NETDIAG_UI_SCREEN_MAP"


def read_map(path):
    rows = []
    try:
        with open(path, encoding="utf-8") as f:
            for line in f:
                parts = line.rstrip("\n").split("\t")
                if len(parts) == 6:
                    kind, text, x, y, w, h = parts
                    rows.append((kind, text, int(x), int(y), int(w), int(h)))
    except FileNotFoundError:
        pass
    return rows


def wait_for(path, predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = predicate(read_map(path))
        if found:
            return found
        time.sleep(0.2)
    raise SystemExit(f"demo: gave up waiting for {what}")


def control(kind, text=None):
    def find(rows):
        for row in rows:
            if row[0] == kind and (text is None or row[1] == text):
                return row
        return None
    return find


def click(row):
    _, _, x, y, w, h = row
    subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1"], check=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("out")
    parser.add_argument("--address")
    args = parser.parse_args()

    screen_map = os.path.join(args.out, "screen-map.txt")
    env = dict(os.environ, **{MAP_ENV: screen_map, "NETDIAG_UI": "gtk"})
    program = subprocess.Popen([args.program], env=env)
    try:
        start = wait_for(screen_map, control("button", "开始检测"), 30, "the main window")
        # Let the public-address lookup show its answer first.
        wait_for(screen_map, lambda rows: any(r[0] == "static" and r[1] and r[1][0].isdigit() for r in rows)
                 or any(r[1] == "获取失败" for r in rows), 30, "the public address")
        # A click that comes while the window is still being mapped is lost;
        # the address dialog, once up, makes another click on the main window
        # do nothing, so clicking again is safe.
        edit = None
        for attempt in range(4):
            print("demo: clicking 开始检测", flush=True)
            click(start)
            try:
                edit = wait_for(screen_map, control("edit"), 5, "the address dialog")
                break
            except SystemExit:
                if attempt == 3:
                    raise
        if args.address:
            click(edit)
            subprocess.run(["xdotool", "type", "--delay", "20", args.address], check=True)
            print(f"demo: typed {args.address}; clicking 确定", flush=True)
            click(wait_for(screen_map, control("button", "确定"), 5, "确定"))
        else:
            print("demo: clicking 跳过", flush=True)
            click(wait_for(screen_map, control("button", "跳过"), 5, "跳过"))
        wait_for(screen_map, control("button", "重新检测"), 300, "the end of the run")
        time.sleep(1)  # the closing tip is drawn
        subprocess.run(["import", "-window", "root", os.path.join(args.out, "finished.png")], check=True)
        print("demo: the run has finished", flush=True)
        subprocess.run(["xdotool", "key", "Escape"], check=False)
        code = program.wait(timeout=30)
        if code != 0:
            raise SystemExit(f"demo: the program ended with {code} after the run")
    finally:
        if program.poll() is None:
            program.terminate()
            program.wait(timeout=10)
    return 0


if __name__ == "__main__":
    sys.exit(main())
