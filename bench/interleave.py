#!/usr/bin/env python3
"""Times whole processes in turn, A B C A B C ..., so that a slower or busier stretch of the
machine falls on every command alike, and prints the median and mean of each:

    bench/interleave.py RUNS -- COMMAND... [-- COMMAND...]

Each COMMAND is a program and its arguments; its output goes to /dev/null. The first command
is the one the others are compared with.
"""
import os
import statistics
import sys
import time


def split_commands(args):
    commands, current = [], None
    for a in args:
        if a == "--":
            current = []
            commands.append(current)
        elif current is None:
            raise SystemExit("interleave: commands start with --")
        else:
            current.append(a)
    if not commands or any(not c for c in commands):
        raise SystemExit("interleave: an empty command")
    return commands


def main(argv):
    if len(argv) < 3:
        raise SystemExit(__doc__)
    runs = int(argv[1])
    commands = split_commands(argv[2:])
    devnull = os.open(os.devnull, os.O_WRONLY)
    actions = [(os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)]
    times = [[] for _ in commands]
    for _ in range(runs):
        for command, spent in zip(commands, times):
            start = time.perf_counter_ns()
            pid = os.posix_spawnp(command[0], command, os.environ, file_actions=actions)
            _, status = os.waitpid(pid, 0)
            spent.append(time.perf_counter_ns() - start)
            if status != 0:
                raise SystemExit(f"interleave: {' '.join(command)} failed ({status})")
    first = statistics.median(times[0])
    for command, spent in zip(commands, times):
        median = statistics.median(spent)
        print(f"{median / 1e6:7.3f} ms median {statistics.mean(spent) / 1e6:7.3f} ms mean "
              f"{median / first:5.2f} x  {' '.join(command)}")


if __name__ == "__main__":
    main(sys.argv)
