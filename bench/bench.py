# Runs every benchmark, several rounds each, alternating the programs
# compared, and prints one table. Every figure is taken from outside the
# programs: the server's notes on the monotonic clock, /proc, and wait().
# Usage: bench.py <shell bin folder> <bench bin folder> <bench app folder>
# BENCH_ROUNDS (default 5) and BENCH_IDLE_SECONDS (default 30) shorten a run.
import glob
import json
import os
import shutil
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


def cpu_ns(pid):
    """CPU time of every thread of the process, in nanoseconds."""
    total = 0
    for path in glob.glob(f"/proc/{pid}/task/*/schedstat"):
        try:
            with open(path) as file:
                total += int(file.read().split()[0])
        except OSError:
            pass
    return total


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

    def __init__(self):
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
                        LC_ALL="C.UTF-8", LANGUAGE="C",
                        PATH=folders["tools"] + ":" + os.environ["PATH"])
        self.env.pop("XDG_SESSION_ID", None)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        shutil.rmtree(self.root, ignore_errors=True)


# --- the rounds ---------------------------------------------------------------

figures = {}  # (figure, program) -> list of values


def add(figure, program, value):
    if value is not None:
        figures.setdefault((figure, program), []).append(value)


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


def idle_round(program, process, figure="idle CPU"):
    before = cpu_ns(process.pid)
    time.sleep(IDLE_SECONDS)
    add(figure, program, (cpu_ns(process.pid) - before) / 1e6)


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
        idle_round("shell", shell, "idle CPU: after start")

        os.kill(note_pid(home.record, "ready"), signal.SIGUSR1)
        exited = wait_note(home.record, "exited")
        ready = wait_note(home.record, "ready", count=2)
        add("restart", "shell", (ready - exited) / 1e6 - RESTART_PAUSE_MS)
        add("restart: to its code", "shell", (notes(home.record, "started")[1] - exited) / 1e6 - RESTART_PAUSE_MS)
        wait_note(home.record, "page")
        time.sleep(SETTLE_SECONDS)

        idle_round("shell", shell)
        drain_rates(home, note_pid(home.record, "ready"), "shell", shell)

        window = window_of("^Dorv$")
        sent = int(subprocess.run([os.path.join(BENCH_BIN, "bench-close-request"), window],
                                  capture_output=True, text=True, check=True).stdout)
        ended = wait_end(shell)
        add("close", "shell", None if ended is None else (ended - sent) / 1e6)


def round_readiness():
    with tempfile.TemporaryDirectory(prefix="dorv-bench-") as work:
        result = subprocess.run([os.path.join(BENCH_BIN, "bench-readiness"), APP, work, "20"],
                                capture_output=True, text=True)
        for line in result.stdout.split():
            add("readiness", "shell", float(line) / 1000)


# --- the table ----------------------------------------------------------------

TARGETS = {
    "startup": "≤ 1.05 × floor; < peer",
    "memory": "≤ 1.05 × floor; < peer",
    "memory: WebKit helpers": "(listed apart)",
    "readiness": "median ≤ 1 ms",
    "restart": "≤ 1.05 × server cold start",
    "server cold start": "(the restart's floor)",
    "restart: to its code": "(exit to the new server's first line)",
    "server cold start: to its code": "(exec to the server's first line)",
    "drain": "≥ 0.9 × cat",
    "drain: shell RSS growth": "< 1 MiB",
    "idle CPU": "≤ 10 ms",
    "idle CPU: after start": "≤ 10 ms",
    "close": "≤ 150 ms",
}
UNITS = {"memory": "MiB", "memory: WebKit helpers": "MiB", "drain": "MiB/s",
         "drain: shell RSS growth": "KiB"}


def ratio(figure, program, other):
    if program == other:
        return ""
    mine, theirs = figures.get((figure, program)), figures.get((figure, other))
    if figure.startswith("restart") and other == "floor":
        theirs = figures.get((figure.replace("restart", "server cold start"), "server"))
    if figure == "idle CPU: after start":
        theirs = figures.get(("idle CPU", other))
    if not mine or not theirs or statistics.median(theirs) == 0:
        return ""
    return f"{statistics.median(mine) / statistics.median(theirs):.2f}"


def print_table():
    header = f"{'figure':<32}{'program':<12}{'unit':<7}{'median':>10}{'min':>10}{'max':>10}{'n':>4}{'×floor':>8}{'×peer':>7}  target"
    print(header)
    print("-" * len(header))
    for figure in TARGETS:
        for program in ("shell", "floor", "peer", "server", "cat", "shell line", "shell flat", "cat line", "cat flat"):
            values = figures.get((figure, program))
            if not values:
                continue
            floor = "cat" + program[5:] if figure == "drain" and program.startswith("shell") else "floor"
            print(f"{figure:<32}{program:<12}{UNITS.get(figure, 'ms'):<7}"
                  f"{statistics.median(values):>10.2f}{min(values):>10.2f}{max(values):>10.2f}{len(values):>4}"
                  f"{ratio(figure, program, floor):>8}{ratio(figure, program, 'peer'):>7}  {TARGETS[figure]}")


def main():
    programs = [round_floor, round_shell, round_peer, round_cat]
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
    round_readiness()
    print()
    print(f"Benchmarks, {time.strftime('%Y-%m-%d %H:%M %Z')}, {os.cpu_count()} cores, {ROUNDS} rounds")
    print_table()


if __name__ == "__main__":
    main()
