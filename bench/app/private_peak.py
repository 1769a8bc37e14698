"""Follows a process until it ends and prints the highest private (anonymous) resident memory
seen, in KiB: the memory the program itself allocated, without the pages of the libraries and
files it maps, which the kernel shares with every other process and can drop at any time.
Sampled from /proc/PID/status every 2 ms; a sample's RssAnon is one consistent reading.
Usage: private_peak.py PID"""
import sys
import time

peak = 0
status_file = "/proc/%s/status" % sys.argv[1]
while True:
    try:
        with open(status_file) as status:
            for line in status:
                if line.startswith("RssAnon:"):
                    peak = max(peak, int(line.split()[1]))
                    break
            else:
                break  # a zombie has no memory lines left
    except OSError:
        break
    time.sleep(0.002)
print(peak)
