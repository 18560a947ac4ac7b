#!/usr/bin/env python3
# A process's resident memory over time, for finding the moment of a peak:
# every 10 ms one line "<seconds since start> <VmRSS MiB> <threads>", the
# threads being the recording's (the encoder's "pivra-rec-*", whose opener
# also names the codec threads it starts, and the screen grab) counted by
# name, until the process ends. A switch of the encoder's effort shows as
# "pivra-rec-open" (the next encoder opening beside the running one), then
# "pivra-rec-drain" (the last one draining and being freed).
#   bench/rss_trace.py <pid> <output file>
#   e.g. beside bench/app_recording_memory.sh: bench/rss_trace.py "$(pgrep -n -x cobrune)" /tmp/take.rss
import os
import sys
import time

pid, out_path = sys.argv[1], sys.argv[2]
page_mib = os.sysconf("SC_PAGE_SIZE") / (1 << 20)
start = time.monotonic()
with open(out_path, "w") as out:
    while True:
        try:
            with open(f"/proc/{pid}/statm") as statm:
                pages = int(statm.read().split()[1])
            if pages == 0:
                break  # a zombie: the process ended
            rss = int(pages * page_mib)
            names = {}
            for task in os.listdir(f"/proc/{pid}/task"):
                try:
                    with open(f"/proc/{pid}/task/{task}/comm") as comm:
                        name = comm.read().strip()
                except OSError:
                    continue  # the thread ended meanwhile
                if name.startswith(("pivra-rec", "pivra-screen")):
                    names[name] = names.get(name, 0) + 1
        except (OSError, ValueError, IndexError):
            break  # the process ended
        threads = " ".join(f"{name}:{count}" for name, count in sorted(names.items()))
        out.write(f"{time.monotonic() - start:.3f} {rss} {threads}\n")
        time.sleep(0.01)
