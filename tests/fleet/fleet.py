#!/usr/bin/env python3
"""Several machines install language packs from one read-only folder at once, as a deployment tool starts the
installer across a fleet. Each machine is a Wine prefix with its own wineserver (scripts/with-wine), with its
own registry and its own application folder; all of them reach one Linux folder through drive Z:, served
through a read-only bind mount (so this needs root). Every run is quiet (an answer file with Quiet=1 and a
log); its exit code is read from its own log, as Wine hands only the low 8 bits of it to Linux.

Test (the default): MACHINES machines, the first two installing the same compressed pack and the others other
packs (plain and compressed), all at once: every run must end with 0 and every file must be whole.

Benchmark (--bench): every machine installs the same compressed pack of --mib MiB; one machine alone, then all
at once, each --rounds times; every run must end with 0, and the slowest of the fleet is printed beside the
best time of one machine alone (goal: at most 2.5 times).

Usage: fleet.py [--bench] [--machines N] [--mib M] [--rounds R] WINDOWS_BUILD WORK_DIR"""

import argparse
import base64
import importlib.util
import os
import random
import re
import shutil
import subprocess
import sys
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WITH_WINE = os.path.join(ROOT, "scripts", "with-wine")
# The machines' registry key: its default value names the machine's application folder.
TARGET_KEY = r"Software\PunctalocFleet"
TARGET = "[HKEY_CURRENT_USER]\\" + TARGET_KEY

_demo = importlib.util.spec_from_file_location("make_demo", os.path.join(ROOT, "scripts", "make-demo.py"))
make_demo = importlib.util.module_from_spec(_demo)
_demo.loader.exec_module(make_demo)


def winpath(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def text_bytes(n, seed):
    """n bytes of printable text that compresses to about three quarters, the same for the same seed."""
    raw = random.Random(seed).randbytes(n * 3 // 4 + 3)
    return base64.b64encode(raw)[:n]


def pack_components(title, size, seed):
    """A large component split in files of at most 8 MiB, one into a folder of its own, and a small one."""
    parts = []
    done = 0
    while done < size:
        n = min(8 << 20, size - done)
        parts.append(("%s-%d.dat" % (title, len(parts)), TARGET, True, text_bytes(n, seed * 1000 + len(parts))))
        done += n
    parts.append(("%s.txt" % title, TARGET + "{Help}", True, ("%s help\r\n" % title).encode("ascii")))
    return parts


class Fleet:
    def __init__(self, build, work, machines):
        self.exe = os.path.join(build, "bin", "Punctaloc.exe")
        self.floor = os.path.join(build, "test-bin", "bench_floor.exe")
        for program in (self.exe, self.floor):
            if not os.path.isfile(program):
                sys.exit("fleet: no %s (make windows)" % program)
        self.work = os.path.abspath(work)
        self.back = os.path.join(self.work, "back")
        self.view = os.path.join(self.work, "view")
        self.machines = [os.path.join(self.work, "m%d" % (i + 1)) for i in range(machines)]
        self.shells = []
        self.expected = {}  # machine folder -> {relative path: bytes}

    # The read-only folder: written through back/, served through view/.
    def mount(self):
        if os.geteuid() != 0:
            sys.exit("fleet: a read-only bind mount needs root")
        self.unmount()
        if os.path.exists(self.work):
            shutil.rmtree(self.work)
        os.makedirs(self.back)
        os.makedirs(self.view)
        subprocess.run(["mount", "--bind", self.back, self.view], check=True)
        subprocess.run(["mount", "-o", "remount,ro,bind", self.view], check=True)
        try:
            open(os.path.join(self.view, "probe"), "wb").close()
            sys.exit("fleet: the view is writable")
        except OSError:
            pass

    def unmount(self):
        # A bind mount of the same file system is no mount point to os.path.ismount: mountpoint(1) knows it.
        while subprocess.run(["mountpoint", "-q", self.view], stderr=subprocess.DEVNULL).returncode == 0:
            if subprocess.run(["umount", self.view]).returncode != 0:
                sys.exit("fleet: %s could not be unmounted" % self.view)

    def add_pack(self, name, title, parts, compressed):
        image = make_demo.pack_image(title, parts)
        with open(os.path.join(self.back, name), "wb") as f:
            f.write(zlib.compress(image, 6) if compressed else image)
        return {("Help/" if p[1].endswith("{Help}") else "") + p[0]: p[3] for p in parts}

    # Each machine boots its prefix, sets its target folder and keeps Wine's desktop up, as the shell keeps it
    # up on Windows (else every run would start it anew); then, round by round, it runs the installer when the
    # driver makes the round's "go" file (timing the run) or passes when it makes "skip", until "quit".
    def boot(self, titles):
        for machine, title in zip(self.machines, titles):
            os.makedirs(os.path.join(machine, "App"))
            with open(os.path.join(machine, "answer.ini"), "w", newline="\r\n") as f:
                f.write("[LANGUAGE]\nLanguage=%s\n[SETUP]\nQuiet=1\nLog=%s\n" %
                        (title, winpath(os.path.join(machine, "run.log"))))
            script = r"""
set -u
cd "$1"
"$WINE" reg add 'HKCU\%s' /ve /d '%s\' /f </dev/null >/dev/null 2>&1
mkfifo desktop.in
"$WINE" '%s' desktop <desktop.in >desktop.out 2>/dev/null &
exec 4>desktop.in
while ! grep -q desktop desktop.out 2>/dev/null; do sleep 0.02; done
touch ready
round=1
while :; do
  while [ ! -e "go-$round" ] && [ ! -e "skip-$round" ] && [ ! -e quit ]; do sleep 0.02; done
  [ -e quit ] && break
  if [ -e "go-$round" ]; then
    start=$(date +%%s%%N)
    "$WINE" '%s' '%s\' '/SI=%s' </dev/null >/dev/null 2>&1
    end=$(date +%%s%%N)
    echo $(( (end - start) / 1000000 )) > "time-$round"
  fi
  touch "done-$round"
  round=$((round + 1))
done
exec 4>&-
wait
""" % (TARGET_KEY, winpath(os.path.join(machine, "App")), winpath(self.floor), winpath(self.exe), winpath(self.view),
                winpath(os.path.join(machine, "answer.ini")))
            # Another machine has no part of this one's display: its quiet runs show nothing, and its desktop
            # then lives without one.
            env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY")}
            self.shells.append(subprocess.Popen(
                [WITH_WINE, "--fresh", os.path.join(machine, "prefix"), "bash", "-c", script, "machine", machine],
                env=env, stdin=subprocess.DEVNULL, stdout=open(os.path.join(machine, "shell.log"), "wb"),
                stderr=subprocess.STDOUT))
        self.wait_for([os.path.join(m, "ready") for m in self.machines], "the machines to boot")

    def wait_for(self, paths, what):
        # Waits for the machines' own files; a machine whose shell ended will never make one.
        while not all(os.path.exists(p) for p in paths):
            for shell in self.shells:
                if shell.poll() is not None:
                    sys.exit("fleet: a machine ended while waiting for %s" % what)
            time.sleep(0.05)

    def run_round(self, number, machines):
        """Starts the round on these machines at once; returns each one's milliseconds."""
        for m in machines:
            shutil.rmtree(os.path.join(m, "App"))
            os.makedirs(os.path.join(m, "App"))
            if os.path.exists(os.path.join(m, "run.log")):
                os.remove(os.path.join(m, "run.log"))
        # The machines left out of this round pass it.
        for m in self.machines:
            open(os.path.join(m, ("go-%d" if m in machines else "skip-%d") % number), "w").close()
        self.wait_for([os.path.join(m, "done-%d" % number) for m in self.machines], "round %d" % number)
        return [int(open(os.path.join(m, "time-%d" % number)).read()) for m in machines]

    def check(self, machines):
        """The problems of the last round on these machines: exit code from each log, and the files."""
        problems = []
        for m in machines:
            log = open(os.path.join(m, "run.log"), "rb").read().decode("cp1252")
            codes = re.findall(r"Finished with exit code (\d+) after", log)
            if codes != ["0"]:
                problems.append("%s: exit codes %s; log:\n%s" % (os.path.basename(m), codes, log))
            for rel, data in self.expected[m].items():
                path = os.path.join(m, "App", rel)
                if not os.path.isfile(path) or open(path, "rb").read() != data:
                    problems.append("%s: %s is not whole" % (os.path.basename(m), rel))
        return problems

    def close(self):
        for m in self.machines:
            if os.path.isdir(m):
                open(os.path.join(m, "quit"), "w").close()
        for machine, shell in zip(self.machines, self.shells):
            try:
                shell.wait(timeout=60)
            except subprocess.TimeoutExpired:
                # A machine that hung: its shell and its wineserver (with every program of the prefix) end.
                shell.kill()
                shell.wait()
                subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=os.path.join(machine, "prefix")),
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.unmount()


def run_test(fleet):
    fleet.mount()
    shared = fleet.add_pack("shared.olp.gz", "Shared", pack_components("Shared", 3 << 20, 1), True)
    titles = ["Shared", "Shared"]
    for i in range(2, len(fleet.machines)):
        title = "Own%d" % i
        compressed = i % 2 == 1
        name = "own%d.olp%s" % (i, ".gz" if compressed else "")
        fleet.expected[fleet.machines[i]] = fleet.add_pack(name, title, pack_components(title, 2 << 20, i), compressed)
        titles.append(title)
    fleet.expected[fleet.machines[0]] = fleet.expected[fleet.machines[1]] = shared
    before = sorted(os.listdir(fleet.view))
    fleet.boot(titles)
    times = fleet.run_round(1, fleet.machines)
    problems = fleet.check(fleet.machines)
    if sorted(os.listdir(fleet.view)) != before:
        problems.append("the language folder changed")
    print("%d machines at once: %s ms" % (len(fleet.machines), " ".join(str(t) for t in times)))
    for p in problems:
        print("FAILED " + p)
    print("%d passed, %d failed" % (len(fleet.machines) - len({p.split(":")[0] for p in problems}),
                                    len({p.split(":")[0] for p in problems})))
    return 1 if problems else 0


def run_bench(fleet, mib, rounds):
    fleet.mount()
    files = fleet.add_pack("fleet.olp.gz", "Fleet", pack_components("Fleet", mib << 20, 7), True)
    size = os.path.getsize(os.path.join(fleet.back, "fleet.olp.gz"))
    for m in fleet.machines:
        fleet.expected[m] = files
    fleet.boot(["Fleet"] * len(fleet.machines))
    # A first round, not timed, so that no machine's first run pays for what Wine starts only once.
    number = 1
    fleet.run_round(number, fleet.machines)
    problems = fleet.check(fleet.machines)
    alone, slowest = [], []
    for _ in range(rounds):
        number += 1
        alone += fleet.run_round(number, fleet.machines[:1])
        problems += fleet.check(fleet.machines[:1])
        number += 1
        times = fleet.run_round(number, fleet.machines)
        slowest.append(max(times))
        problems += fleet.check(fleet.machines)
    print("Fleet: %d machines (Wine prefixes) install one compressed pack of %d MiB (%.1f MiB compressed) "
          "from one read-only folder" % (len(fleet.machines), mib, size / 1048576.0))
    print("  one machine alone, best of %d:      %7.2f s" % (rounds, min(alone) / 1000.0))
    print("  slowest of %d at once, best of %d:  %7.2f s" % (len(fleet.machines), rounds, min(slowest) / 1000.0))
    print("  ratio slowest / alone: %.2fx (goal <= 2.5x); every run ended with 0: %s" %
          (min(slowest) / float(min(alone)), "yes" if not problems else "no"))
    for p in problems:
        print("FAILED " + p)
    return 1 if problems else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bench", action="store_true")
    parser.add_argument("--machines", type=int, default=3)
    parser.add_argument("--mib", type=int, default=64)
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("build")
    parser.add_argument("work")
    args = parser.parse_args()
    if args.machines < 2:
        sys.exit("fleet: at least two machines")
    fleet = Fleet(args.build, args.work, args.machines)
    try:
        status = run_bench(fleet, args.mib, args.rounds) if args.bench else run_test(fleet)
    finally:
        fleet.close()
    if status == 0:
        shutil.rmtree(fleet.work, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
