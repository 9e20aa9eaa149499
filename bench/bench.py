# Runs every benchmark, several rounds each, alternating the programs
# compared, and prints one table. Every figure is taken from outside the
# programs: the server's notes on the monotonic clock, /proc, and wait().
# Usage: bench.py <shell bin folder> <bench bin folder> <bench app folder>
# BENCH_ROUNDS (default 5) and BENCH_IDLE_SECONDS (default 30) shorten a run.
import glob
import json
import os
import shutil
import select
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

SHELL_BIN, BENCH_BIN, APP = (os.path.abspath(a) for a in sys.argv[1:4])
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "5"))
IDLE_SECONDS = float(os.environ.get("BENCH_IDLE_SECONDS", "30"))
# Every round runs under C.UTF-8, which names no language to check spelling
# in; the memory of a language with a dictionary, the one the package
# recommends, is measured beside it, where that dictionary is installed.
SPELLING_LANGUAGE = "pt_BR"
SPELLING_DICTIONARY = "/usr/share/hunspell/pt_BR.dic"
RESTART_PAUSE_MS = 400
SETTLE_SECONDS = 2.0  # for the page to finish loading before memory is read
DRAIN_BYTES = 2 << 30
FLAT_BYTES = 1 << 30

now = time.monotonic_ns


# --- the server's notes -------------------------------------------------------

def notes(record, name):
    """Values of the notes with this name, oldest first."""
    values = []
    for path in glob.glob(os.path.join(record, name + "-*")):
        with open(path) as file:
            text = file.read().strip()
        if text:
            values.append(int(text))
    return sorted(values)


def wait_note(record, name, count=1, seconds=60):
    """The count-th note with this name, once it is there. The harness looks
    every few milliseconds; the figure is the note's own time, not the look's."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        values = notes(record, name)
        if len(values) >= count:
            return values[count - 1]
        time.sleep(0.005)
    raise TimeoutError(f"no note '{name}' #{count} in {record}")


def note_pid(record, name):
    """The pid of the newest server that wrote this note."""
    paths = glob.glob(os.path.join(record, name + "-*"))
    newest = max(paths, key=os.path.getmtime)
    return int(newest.rsplit("-", 1)[1])


# --- processes seen from outside ----------------------------------------------

def status_kib(pid, field):
    try:
        with open(f"/proc/{pid}/status") as file:
            for line in file:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def descendants(pid):
    found = []
    for path in glob.glob(f"/proc/{pid}/task/*/children"):
        try:
            with open(path) as file:
                children = [int(c) for c in file.read().split()]
        except OSError:
            continue
        for child in children:
            found.append(child)
            found.extend(descendants(child))
    return found


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as file:
            return file.read().strip()
    except OSError:
        return ""


def webkit_helpers_kib(pid):
    """Peak RSS of the WebKit processes below the program, together."""
    return sum(status_kib(child, "VmHWM") for child in descendants(pid)
               if comm(child).startswith("WebKit"))


def wait_end(process, seconds=30):
    """Blocks in waitpid (no polling) and returns when it came back; a process
    that does not end in time is killed and counts as None."""
    timer = threading.Timer(seconds, process.kill)
    timer.start()
    process.wait()
    ended = now()
    expired = not timer.is_alive()
    timer.cancel()
    return None if expired else ended


def stop(process):
    if process.poll() is None:
        process.terminate()
        if wait_end(process, 10) is None:
            process.wait()


def window_of(title, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title],
                               capture_output=True, text=True).stdout.split()
        if found:
            return found[0]
        time.sleep(0.05)
    raise TimeoutError(f"no window '{title}'")


# --- a private home for each run ----------------------------------------------

class Home:
    """Fresh data, cache, runtime and record folders, and stand-in tools, so
    that nothing but the main window opens."""

    def __init__(self, language="C"):
        self.root = tempfile.mkdtemp(prefix="dorv-bench-")
        self.record = os.path.join(self.root, "record")
        folders = {name: os.path.join(self.root, name) for name in ("data", "cache", "runtime", "config", "tools")}
        for folder in list(folders.values()) + [self.record]:
            os.makedirs(folder)
        os.chmod(folders["runtime"], 0o700)
        os.makedirs(os.path.join(folders["data"], "app.dorv.desktop"))
        open(os.path.join(folders["data"], "app.dorv.desktop", ".migracao-recusada"), "w").close()
        for tool in ("git", "claude"):
            path = os.path.join(folders["tools"], tool)
            with open(path, "w") as file:
                file.write("#!/bin/sh\nexit 0\n")
            os.chmod(path, 0o755)
        self.env = dict(os.environ, XDG_DATA_HOME=folders["data"], XDG_CACHE_HOME=folders["cache"],
                        XDG_RUNTIME_DIR=folders["runtime"], XDG_CONFIG_HOME=folders["config"],
                        BENCH_RECORD=self.record, DORV_APP_DIR=APP, NO_AT_BRIDGE="1",
                        LC_ALL="C.UTF-8", LANGUAGE=language,
                        PATH=folders["tools"] + ":" + os.environ["PATH"])
        self.env.pop("XDG_SESSION_ID", None)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        shutil.rmtree(self.root, ignore_errors=True)


# --- the rounds ---------------------------------------------------------------

figures = {}  # (figure, program) -> list of values, one per round that gave one
rounds = [{}]  # per round: (figure, program) -> value, for ratios taken pair by pair
threads = {}  # thread name -> CPU ms over the shell's idle after start, one per round


def add(figure, program, value):
    if value is not None:
        figures.setdefault((figure, program), []).append(value)
        rounds[-1][(figure, program)] = value


def server_cold_start(home):
    """The server alone: from exec to its readiness line."""
    started = now()
    server = subprocess.Popen(["node", "src/backend/server.mjs"], cwd=APP, env=home.env,
                              stdout=subprocess.PIPE)
    port = json.loads(server.stdout.readline())["porta"]
    ready = wait_note(home.record, "ready")
    add("server cold start: to its code", "server", (notes(home.record, "started")[0] - started) / 1e6)
    return server, port, (ready - started) / 1e6


def round_floor():
    with Home() as home:
        server, port, cold = server_cold_start(home)
        add("server cold start", "server", cold)
        started = now()
        window = subprocess.Popen([os.path.join(BENCH_BIN, "bench-floor"),
                                   f"http://127.0.0.1:{port}/__entrada"], env=home.env)
        entry = wait_note(home.record, "entry")
        add("startup", "floor", cold + (entry - started) / 1e6)
        time.sleep(SETTLE_SECONDS)
        add("memory", "floor", status_kib(window.pid, "VmHWM") / 1024)
        add("memory: WebKit helpers", "floor", webkit_helpers_kib(window.pid) / 1024)
        idle_round("floor", window)
        stop(window)
        stop(server)


def round_peer():
    with Home() as home:
        started = now()
        peer = subprocess.Popen(["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "peer.py"), APP],
                                env=home.env)
        entry = wait_note(home.record, "entry")
        add("startup", "peer", (entry - started) / 1e6)
        time.sleep(SETTLE_SECONDS)
        add("memory", "peer", status_kib(peer.pid, "VmHWM") / 1024)
        add("memory: WebKit helpers", "peer", webkit_helpers_kib(peer.pid) / 1024)
        idle_round("peer", peer)
        server = note_pid(home.record, "ready")
        stop(peer)
        # Ended by a signal, the launcher leaves its server behind.
        try:
            os.kill(server, signal.SIGKILL)
        except ProcessLookupError:
            pass


def cpu_by_thread(pid):
    """CPU time of each thread of the process, in nanoseconds, by thread id."""
    found = {}
    for task in glob.glob(f"/proc/{pid}/task/*"):
        try:
            with open(task + "/schedstat") as file:
                spent = int(file.read().split()[0])
            with open(task + "/comm") as file:
                name = file.read().strip()
        except OSError:
            continue
        tid = int(task.rsplit("/", 1)[1])
        found[tid] = ("main (UI)" if tid == pid else name, spent)
    return found


def idle_round(program, process, figure="idle CPU", by_thread=False):
    before = cpu_by_thread(process.pid)
    time.sleep(IDLE_SECONDS)
    after = cpu_by_thread(process.pid)
    spent = {}
    for tid, (name, total) in after.items():
        spent[name] = spent.get(name, 0) + (total - before.get(tid, (name, 0))[1]) / 1e6
    add(figure, program, sum(spent.values()))
    if by_thread:
        for name, ms in spent.items():
            threads.setdefault(name, []).append(ms)


def drain_rates(home, pid, program, shell=None):
    """Both drains of one server; the shell's RSS growth over them."""
    rss = status_kib(shell.pid, "VmRSS") if shell else 0
    for number, (shape, size) in enumerate((("line", DRAIN_BYTES), ("flat", FLAT_BYTES)), start=1):
        os.kill(pid, signal.SIGUSR2)
        done = wait_note(home.record, f"drained-{number}", seconds=120)
        began = notes(home.record, f"drain-start-{number}")[0]
        add("drain", f"{program} {shape}", size / (1 << 20) / ((done - began) / 1e9))
    if shell:
        add("drain: shell RSS growth", "shell", status_kib(shell.pid, "VmRSS") - rss)


def round_cat():
    """The same server's output into `cat > /dev/null`, the drain's floor."""
    with Home() as home:
        with open(os.devnull, "w") as null:
            cat = subprocess.Popen(["cat"], stdin=subprocess.PIPE, stdout=null)
            server = subprocess.Popen(["node", "src/backend/server.mjs"], cwd=APP, env=home.env,
                                      stdout=cat.stdin)
            cat.stdin.close()
            wait_note(home.record, "ready")
            drain_rates(home, server.pid, "cat")
            stop(server)
            stop(cat)


def round_shell():
    with Home() as home:
        started = now()
        shell = subprocess.Popen([os.path.join(SHELL_BIN, "dorv-desktop")], env=home.env)
        entry = wait_note(home.record, "entry")
        add("startup", "shell", (entry - started) / 1e6)
        time.sleep(SETTLE_SECONDS)
        add("memory", "shell", status_kib(shell.pid, "VmHWM") / 1024)
        add("memory: WebKit helpers", "shell", webkit_helpers_kib(shell.pid) / 1024)
        # The floor and the peer are measured idle after their start only; the
        # shell also after a restart, whose reload is a page load of its own.
        idle_round("shell", shell, "idle CPU: after start", by_thread=True)

        # From the old server's end, seen through a pidfd (the wait blocks, no
        # polling): Node takes 10–20 ms to end after its last note, which is
        # the server's own time, not the shell's.
        old = note_pid(home.record, "ready")
        end_of_old = os.pidfd_open(old)
        os.kill(old, signal.SIGUSR1)
        exited = wait_note(home.record, "exited")
        select.select([end_of_old], [], [], 30)
        ended = now()
        os.close(end_of_old)
        ready = wait_note(home.record, "ready", count=2)
        add("restart", "shell", (ready - ended) / 1e6 - RESTART_PAUSE_MS)
        add("restart: from its last note", "shell", (ready - exited) / 1e6 - RESTART_PAUSE_MS)
        add("restart: to its code", "shell", (notes(home.record, "started")[1] - ended) / 1e6 - RESTART_PAUSE_MS)
        wait_note(home.record, "page")
        time.sleep(SETTLE_SECONDS)

        idle_round("shell", shell)
        drain_rates(home, note_pid(home.record, "ready"), "shell", shell)

        window = window_of("^Dorv$")
        sent = int(subprocess.run([os.path.join(BENCH_BIN, "bench-close-request"), window],
                                  capture_output=True, text=True, check=True).stdout)
        ended = wait_end(shell)
        add("close", "shell", None if ended is None else (ended - sent) / 1e6)


def round_spelling():
    """Peak memory of the floor and the shell, page loaded, where the locale
    names a language with a dictionary: both check spelling in it (floor.c
    as the shell does), so the dictionary counts on either side alike."""
    if not os.path.exists(SPELLING_DICTIONARY):
        return
    figure = f"memory: spelling {SPELLING_LANGUAGE}"
    with Home(SPELLING_LANGUAGE) as home:
        server = subprocess.Popen(["node", "src/backend/server.mjs"], cwd=APP, env=home.env,
                                  stdout=subprocess.PIPE)
        port = json.loads(server.stdout.readline())["porta"]
        window = subprocess.Popen([os.path.join(BENCH_BIN, "bench-floor"),
                                   f"http://127.0.0.1:{port}/__entrada"], env=home.env)
        wait_note(home.record, "entry")
        time.sleep(SETTLE_SECONDS)
        add(figure, "floor", status_kib(window.pid, "VmHWM") / 1024)
        stop(window)
        stop(server)
    with Home(SPELLING_LANGUAGE) as home:
        shell = subprocess.Popen([os.path.join(SHELL_BIN, "dorv-desktop")], env=home.env)
        wait_note(home.record, "entry")
        time.sleep(SETTLE_SECONDS)
        add(figure, "shell", status_kib(shell.pid, "VmHWM") / 1024)
        stop(shell)


def round_readiness():
    with tempfile.TemporaryDirectory(prefix="dorv-bench-") as work:
        result = subprocess.run([os.path.join(BENCH_BIN, "bench-readiness"), APP, work, "20"],
                                capture_output=True, text=True)
        for line in result.stdout.split():
            add("readiness", "shell", float(line) / 1000)


# --- the table ---------------------------------------------------------------

UNITS = {"memory": "MiB", "memory: WebKit helpers": "MiB", f"memory: spelling {SPELLING_LANGUAGE}": "MiB",
         "drain": "MiB/s", "drain: shell RSS growth": "KiB"}
PROGRAMS = ("shell", "floor", "peer", "server", "cat", "shell line", "shell flat", "cat line", "cat flat")
FIGURES = ("startup", "memory", "memory: WebKit helpers", f"memory: spelling {SPELLING_LANGUAGE}", "readiness",
           "restart", "server cold start", "restart: from its last note", "restart: to its code", "server cold start: to its code", "drain", "drain: shell RSS growth",
           "idle CPU: after start", "idle CPU", "close")

# What the shell must reach: a ratio to another program's figure in the same
# round, or a bound on its own figure. (figure, program, against, bound, sense)
# with against None for a bound in the figure's own unit.
TARGETS = (
    ("startup", "shell", ("startup", "floor"), 0.85, "≤"),
    ("startup", "shell", ("startup", "peer"), 0.70, "≤"),
    ("memory", "shell", ("memory", "floor"), 1.00, "≤"),
    ("memory: WebKit helpers", "shell", ("memory: WebKit helpers", "floor"), 1.00, "≤"),
    (f"memory: spelling {SPELLING_LANGUAGE}", "shell", (f"memory: spelling {SPELLING_LANGUAGE}", "floor"), 1.00, "≤"),
    ("readiness", "shell", None, 1.0, "≤"),
    ("restart", "shell", ("server cold start", "server"), 1.05, "≤"),
    ("drain", "shell line", ("drain", "cat line"), 0.90, "≥"),
    ("drain", "shell flat", ("drain", "cat flat"), 0.90, "≥"),
    ("drain: shell RSS growth", "shell", None, 1024, "<"),
    ("idle CPU: after start", "shell", None, 10.0, "≤"),
    ("close", "shell", None, 45.0, "≤"),
)


def pairwise(figure, program, against):
    """The shell's value over the other's, round by round, where both ran."""
    return [r[(figure, program)] / r[against] for r in rounds
            if (figure, program) in r and r.get(against)]


def met(value, bound, sense):
    return value <= bound if sense == "≤" else value >= bound if sense == "≥" else value < bound


def print_figures():
    header = f"{'figure':<32}{'program':<12}{'unit':<7}{'median':>10}{'min':>10}{'max':>10}{'n':>4}"
    print(header)
    print("-" * len(header))
    for figure in FIGURES:
        for program in PROGRAMS:
            values = figures.get((figure, program))
            if values:
                print(f"{figure:<32}{program:<12}{UNITS.get(figure, 'ms'):<7}{statistics.median(values):>10.2f}"
                      f"{min(values):>10.2f}{max(values):>10.2f}{len(values):>4}")


def print_targets():
    """Each target with the median of its values (ratios taken pair by pair),
    their spread, and whether it is met; a spread wider than the gap to the
    target says the verdict could go either way on this machine."""
    header = f"{'target':<52}{'median':>9}{'min':>9}{'max':>9}{'n':>4}  verdict"
    print(header)
    print("-" * len(header))
    for figure, program, against, bound, sense in TARGETS:
        if against:
            values = pairwise(figure, program, against)
            name = f"{figure}: {program} / {against[1]} {sense} {bound:.2f}"
        else:
            values = figures.get((figure, program), [])
            name = f"{figure}: {program} {sense} {bound:g} {UNITS.get(figure, 'ms')}"
        if not values:
            print(f"{name:<52}{'':>31}  no figures")
            continue
        median = statistics.median(values)
        verdict = "met" if met(median, bound, sense) else "NOT MET"
        spread, gap = max(values) - min(values), abs(median - bound)
        if len(values) > 1 and spread > gap:
            verdict += f" (spread {spread:.3g} wider than the gap {gap:.3g})"
        digits = 3 if against else 2
        print(f"{name:<52}{median:>9.{digits}f}{min(values):>9.{digits}f}{max(values):>9.{digits}f}{len(values):>4}"
              f"  {verdict}")


def print_threads():
    """Where the shell's idle CPU after start goes, thread by thread."""
    print(f"{'thread (idle after start)':<32}{'median ms':>10}{'max ms':>10}")
    for name, values in sorted(threads.items(), key=lambda item: -statistics.median(item[1])):
        if max(values) >= 0.05:
            print(f"{name:<32}{statistics.median(values):>10.2f}{max(values):>10.2f}")


def main():
    programs = [round_floor, round_shell, round_peer, round_cat, round_spelling]
    for number in range(ROUNDS):
        # Alternate who goes first, so that no program always finds the
        # caches warm or cold.
        order = programs[number % len(programs):] + programs[:number % len(programs)]
        for run in order:
            try:
                run()
            except (TimeoutError, RuntimeError, subprocess.CalledProcessError) as failure:
                print(f"bench: {run.__name__} round {number + 1}: {failure}", file=sys.stderr)
        print(f"bench: round {number + 1} of {ROUNDS} done", file=sys.stderr)
        rounds.append({})
    round_readiness()
    print()
    print(f"Benchmarks, {time.strftime('%Y-%m-%d %H:%M %Z')}, {os.cpu_count()} cores, {ROUNDS} rounds")
    print_figures()
    print()
    print_targets()
    print()
    print_threads()


if __name__ == "__main__":
    main()
