#!/usr/bin/env python3
"""Reads pH, potential and temperature through the acidline driver.

    host.py [DRIVER]     (default: acidline2)

One driver run per question, as every host program does. Exit status 0 when
all three readings came, 1 when one was absent, 2 when the driver failed.
"""
import subprocess
import sys
import time

ABSENT = -777.0      # what ead answers when the meter gave no reading
RUN_TIMEOUT = 2.0    # seconds; a reading takes about 80 ms
LATE_WAIT = 1.0      # seconds for a late reply to arrive before it is cleared


def ask(driver, *args):
    """One run of the driver: its answer line, or an exception."""
    run = subprocess.run([driver, *args], capture_output=True, timeout=RUN_TIMEOUT)
    if run.returncode != 0:  # a report: two lines in the locale's character set
        raise RuntimeError(run.stderr.decode(errors="replace").strip()
                           or f"{driver} ended with {run.returncode}")
    return run.stdout.decode("iso-8859-1").removesuffix("\n")  # bytes, not UTF-8


def reading(driver, channel):
    """The reading of a channel, or None when it is absent."""
    value = float(ask(driver, "ead", str(channel)))
    if value != ABSENT:
        return value
    # A late reply would be taken by a question asked at once as its own
    # answer: let it come, then take it off the line (ead 9 sends nothing).
    time.sleep(LATE_WAIT)
    ask(driver, "ead", "9")
    return None


def main():
    driver = sys.argv[1] if len(sys.argv) > 1 else "acidline2"
    status = 0
    try:
        for channel in (0, 1, 2):
            name, value = ask(driver, "nead", str(channel)), reading(driver, channel)
            print(f"{name}: {'absent' if value is None else f'{value:g}'}")
            status = max(status, value is None)
    except (OSError, RuntimeError, subprocess.TimeoutExpired) as e:
        print(f"host.py: {e}", file=sys.stderr)
        return 2
    return status


if __name__ == "__main__":
    sys.exit(main())
