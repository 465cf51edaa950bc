"""The real program with real USB readers, replayed from umockdev recordings: libfprint finds
each reader and drives it with its real driver. For each reader: init names the driver, the
recorded press reaches the clients as one "Finger Scan Info" of the quality its image deserves
followed by its "Identify", SIGTERM ends the program quickly with status 0, and nothing of ours
writes a GLib warning or critical.

Usage: recorded_reader_test.py TESSIVA
"""
import asyncio
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time

import websockets

TESSIVA = sys.argv[1]
READERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data", "readers")
URL = "ws://127.0.0.1:9090"
DEADLINE = 30  # seconds for any single wait; a replay runs slower than the reader did
# Seconds from SIGTERM to the program's end. The program gives a reader that does not finish
# closing 1.5 s and ends well under 3 s on an idle machine (each reader's time is printed); the
# fault this catches is an end that waits on the reader (up to its 15 s close bound), which no
# load mistakes for a pass, while a loaded machine has taken over 3 s for a sound end.
END_LIMIT = 10

# Whether each recorded press is usable, as a person looking at its capture.png judges it, and
# how its end is checked: "clean" is status 0 in time and no GLib warning of ours; "status" is
# status 0 in time, with libfprint's own warnings tolerated.
CASES = [
    ("aes3500", "good", "clean"),      # a clean close-up of ridges
    ("egis0570", "good", "clean"),     # a whole, clear fingertip with faint contrast
    ("nb1010", "good", "clean"),       # a clear partial print
    ("upektc_img", "usable", "clean"),  # a faint strip from a swipe sensor: few minutiae in its clear part
    ("vfs301", None, "clean"),         # distorted and blotchy: either class is defensible
    # Mostly noise. When the press is followed at once by the end, libfprint's vfs7552 driver
    # sometimes reports a session error after its deactivation, with a warning of its own.
    ("vfs7552", "poor", "status"),
]

# The scan message of each quality class.
GOOD = r" Fingerprint quality good, quality=\d+"
SUSPICIOUS = r" Fingerprint quality not good, Suspicious fingerprints, quality=\d+"
POOR = r" Fingerprint quality not good, quality=\d+"
MESSAGES = {"good": [GOOD], "usable": [GOOD, SUSPICIOUS], "poor": [POOR]}

# stderr lines that are the replay's or libusb's, not ours (see tests/data/readers/README.md).
NOT_OURS = re.compile(r"^libusb: |umockdev|Replay may be stuck|^\*\* Message: |QStandardPaths")
GLIB_PROBLEM = re.compile(r"(CRITICAL|WARNING) \*\*")


def replay_command(name):
    folder = os.path.join(READERS, name)
    device = os.path.join(folder, "device")
    command = ["umockdev-run", "-d", device]
    ioctl = os.path.join(folder, "capture.ioctl")
    if os.path.exists(ioctl):
        with open(ioctl) as recording:
            node = recording.readline().split()[1]  # "@DEV /dev/bus/usb/..."
        command += ["-i", f"{node}={ioctl}"]
    else:
        with open(device) as description:
            sysfs = description.readline().split()[1]  # "P: /devices/..."
        command += ["-p", f"/sys{sysfs}={os.path.join(folder, 'capture.pcapng')}"]
    return command + ["--", TESSIVA]


class ReplayedProgram:
    """The program under umockdev-run, its stderr collected on a thread."""

    def __init__(self, name, runtime_dir):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "FP_VIRTUAL_IMAGE")}
        env.update(QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=runtime_dir)
        self.proc = subprocess.Popen(replay_command(name), env=env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE, text=True)
        self.errors = []
        self.collector = threading.Thread(target=self._collect, daemon=True)
        self.collector.start()

    def _collect(self):
        for line in self.proc.stderr:
            self.errors.append(line.rstrip("\n"))

    def program_pid(self):
        """The program itself, umockdev-run's child: SIGTERM goes to it, not to the wrapper,
        which sometimes crashes while forwarding signals."""
        end = time.monotonic() + DEADLINE
        while time.monotonic() < end:
            path = f"/proc/{self.proc.pid}/task/{self.proc.pid}/children"
            with open(path) as children:
                pids = children.read().split()
            if pids:
                return int(pids[0])
            time.sleep(0.05)
        raise AssertionError("umockdev-run started no program")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


async def connect_when_ready():
    end = time.monotonic() + DEADLINE
    while True:
        try:
            return await websockets.connect(URL, ping_interval=None, close_timeout=1,
                                            max_size=None)
        except OSError:
            if time.monotonic() > end:
                raise
            await asyncio.sleep(0.05)


async def next_message(client):
    return json.loads(await asyncio.wait_for(client.recv(), DEADLINE))


async def press_arrives(name, quality):
    client = await connect_when_ready()
    await client.send('{"act":"init","state":"replay"}')
    reply = await next_message(client)
    assert (reply["event"], reply["status"]) == ("Sensor Initialization", "success"), reply
    assert reply["sensor_SN"].startswith(name + ":"), reply
    scan = await next_message(client)
    assert scan["event"] == "Finger Scan Info", scan
    if quality is not None:
        assert any(re.fullmatch(m, scan["message"]) for m in MESSAGES[quality]), scan
    result = await next_message(client)
    assert result["event"] == "Identify", result
    await client.close()


# The stderr lines of the last program run_case started.
LAST_ERRORS = []


def run_case(name, quality, end_check, runtime_dir):
    program = ReplayedProgram(name, runtime_dir)
    LAST_ERRORS[:] = []
    try:
        pid = program.program_pid()
        asyncio.run(press_arrives(name, quality))
        os.kill(pid, signal.SIGTERM)
        asked = time.monotonic()
        # umockdev-run ends when its child does, with the child's status.
        status = program.proc.wait(timeout=DEADLINE)
        took = time.monotonic() - asked
        assert status == 0, f"exit status {status}"
        assert took <= END_LIMIT, f"SIGTERM took {took:.1f} s to end the program"
        if end_check == "status":
            return took
        program.collector.join(timeout=DEADLINE)
        ours = [line for line in program.errors
                if GLIB_PROBLEM.search(line) and not NOT_OURS.search(line)]
        assert not ours, "\n".join(ours)
        return took
    finally:
        program.stop()
        program.collector.join(timeout=DEADLINE)
        LAST_ERRORS.extend(program.errors)


def main():
    failures = []
    with tempfile.TemporaryDirectory() as runtime_dir:
        os.chmod(runtime_dir, 0o700)
        for name, quality, end_check in CASES:
            try:
                took = run_case(name, quality, end_check, runtime_dir)
                print(f"{name}: ok, ended {took:.2f} s after SIGTERM")
            except Exception as failure:  # noqa: BLE001  (every reader is tried)
                failures.append(f"{name}: {failure!r}")
                print(failures[-1])
                # What the program said last tells a sanitizer's report or our own error apart.
                print("\n".join(f"  {name} stderr: {line}" for line in LAST_ERRORS[-40:]))
    if failures:
        sys.exit(1)


if __name__ == "__main__":
    main()
