#!/usr/bin/env python3
"""Start-up of the program, median of 7 runs each.

Headless: wall and CPU time from the start to the first prompt ("Command: "
on standard output); the CPU is the process's time on the processor when
the prompt appears (from /proc/PID/task/*/schedstat), dynamic loading
included.  Goal: under 50 ms of CPU.

Windowed (under xvfb-run, when it is installed and --no-window is not
given): the wall time until the whole screen is drawn, that is until the
screen read back through Xlib is no longer black anywhere but in
under 2 % of its pixels (the empty screen is black, and so is a viewport
not yet drawn).  Goal:
within 300 ms.

Usage: bench/startup_bench.py [PATH/TO/bront] [--no-window]
The windowed part runs this script again inside xvfb-run.
"""
import ctypes
import ctypes.util
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

RUNS = 7


def cpu_ns(pid):
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total


def headless_once(exe):
    start = time.monotonic()
    p = subprocess.Popen([exe, "--headless"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL)
    out = b""
    wall = cpu = None
    while wall is None:
        r, _, _ = select.select([p.stdout], [], [], 10)
        if not r:
            break
        chunk = os.read(p.stdout.fileno(), 4096)
        if not chunk:
            break
        out += chunk
        if b"Command: " in out:
            wall = time.monotonic() - start
            cpu = cpu_ns(p.pid) / 1e9
    p.stdin.write(b"Exit\n")
    p.stdin.close()
    p.stdout.read()
    p.wait()
    if wall is None:
        sys.exit("no prompt: " + out.decode(errors="replace")[-200:])
    return wall, cpu


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
                ("obdata", ctypes.c_void_p), ("create_image", ctypes.c_void_p),
                ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p))]


class Screen:
    """Reads the root window of a display back through Xlib."""

    def __init__(self, display):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XGetImage.restype = ctypes.POINTER(XImage)
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                     ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.d = self.x.XOpenDisplay(display.encode())
        self.root = self.x.XDefaultRootWindow(self.d)

    def picture(self, w=1600, h=900):
        """Every 97th pixel of the screen, as 32-bit words in bytes."""
        img = self.x.XGetImage(self.d, self.root, 0, 0, w, h, 0xFFFFFFFF, 2)  # ZPixmap
        if not img:
            return None
        im = img.contents
        raw = ctypes.string_at(im.data, im.bytes_per_line * im.height)
        im.destroy_image(ctypes.cast(img, ctypes.c_void_p))
        return b"".join(raw[i:i + 4] for i in range(0, len(raw) - 3, 4 * 97))


def black_share(pic):
    n = len(pic) // 4
    black = sum(1 for i in range(n) if pic[4 * i:4 * i + 3] == b"\0\0\0")
    return black / max(n, 1)


def windowed_once(exe, display, scr):
    folder = tempfile.mkdtemp()
    settings = os.path.join(folder, "bront.ini")
    start = time.monotonic()
    p = subprocess.Popen([exe, "--settings", settings], stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         env=dict(os.environ, DISPLAY=display))
    drawn = None
    deadline = start + 20
    while time.monotonic() < deadline:
        pic = scr.picture()
        now = time.monotonic() - start
        if pic and black_share(pic) < 0.02:
            drawn = now
            break
        time.sleep(0.002)
    p.terminate()
    p.wait()
    shutil.rmtree(folder, ignore_errors=True)
    return drawn


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    here = os.path.dirname(os.path.abspath(__file__))
    exe = args[0] if args else os.path.join(here, "..", "build", "rel", "bront")
    if "--window-only" in sys.argv:
        scr = Screen(os.environ["DISPLAY"])
        times = [windowed_once(exe, os.environ["DISPLAY"], scr) for _ in range(RUNS)]
        got = [t for t in times if t is not None]
        if not got:
            print("windowed: the screen was never drawn")
            return
        print(f"windowed, to the whole screen drawn: median {1e3 * statistics.median(got):.0f} ms"
              f" of {len(got)} runs (goal within 300 ms)")
        return
    runs = [headless_once(exe) for _ in range(RUNS)]
    wall = statistics.median(r[0] for r in runs)
    cpu = statistics.median(r[1] for r in runs)
    print(f"headless, to the first prompt: wall {1e3 * wall:.1f} ms, CPU {1e3 * cpu:.1f} ms"
          f" (medians of {RUNS}; goal under 50 ms of CPU)")
    if "--no-window" not in sys.argv and shutil.which("xvfb-run"):
        subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1600x900x24", sys.executable,
                        os.path.abspath(__file__), exe, "--window-only"])


if __name__ == "__main__":
    main()
