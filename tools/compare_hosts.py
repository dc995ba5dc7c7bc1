#!/usr/bin/env python3
"""Times two served-host binaries side by side, A B A B, on the load tools and large calls.

    tools/compare_hosts.py A/ostrevane B/ostrevane [--rounds 5] [--seconds 5] [--only wrk1000,sma]

Each host runs pinned to cores 0-3 (--host-cores) and every client to cores 4-7
(--client-cores). Every measure first checks that both hosts give the same reply, byte for
byte; then each round runs it on A, then on B. Printed: the median of each, and B over A
(throughput: B's rate over A's, above 1 is faster; times: B's time over A's, below 1 is
faster), with the range of the rounds' own ratios. Beside a load tool's rate: the host's CPU
time per request, its network thread's and the whole process's, which other work on the
machine moves less than the rate. Beside a large call: its minor page faults, from the host's
/proc/PID/stat. A large call's figure is the median of --calls calls on one kept connection;
the first of a round may find memory the host gave back while the other host ran.
"""

import argparse
import json
import os
import re
import resource
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.join(HERE, "..", "examples", "eurusd-15m-400.json")

VERSION_PATH = "/api/host/version"

WRK_POST = """
wrk.method = "POST"
wrk.body = "[]"
wrk.headers["Content-Type"] = "application/json"
"""

# wrk sends ten requests in one write and reads the ten replies before it sends again.
WRK_PIPELINE = """
init = function(args)
  local one = wrk.format("POST", "%s", {["Content-Type"] = "application/json"}, "[]")
  req = string.rep(one, 10)
end
request = function()
  return req
end
""" % VERSION_PATH


def raise_fd_limit():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Host:
    def __init__(self, name, binary, cores, extra_env):
        self.name = name
        self.binary = os.path.abspath(binary)
        self.cores = cores
        self.port = free_port()
        self.data = tempfile.mkdtemp(prefix="compare-hosts-")
        env = dict(os.environ)
        env.update(extra_env)
        env["OSTREVANE_DATA_DIR"] = self.data
        self.log = open(os.path.join(self.data, "host.log"), "wb")
        self.proc = subprocess.Popen(
            ["taskset", "-c", cores, self.binary, "serve", "--port", str(self.port), "--data-dir", self.data],
            stdout=self.log, stderr=subprocess.STDOUT, env=env, preexec_fn=raise_fd_limit)
        deadline = time.time() + 30
        while time.time() < deadline:
            if self.proc.poll() is not None:
                raise SystemExit(f"{name}: {binary} ended at start; see {self.log.name}")
            try:
                status, _ = call(self.port, VERSION_PATH, b"[]")
                if status == 200:
                    return
            except OSError:
                pass
            time.sleep(0.1)
        raise SystemExit(f"{name}: {binary} did not answer within 30 s")

    def minor_faults(self):
        with open(f"/proc/{self.proc.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[7])  # minflt: the 10th field, the 8th after the name

    def cpu_seconds(self):
        """CPU time of the network thread (the process's first) and of the whole process."""
        network = total = 0
        for tid in os.listdir(f"/proc/{self.proc.pid}/task"):
            try:
                with open(f"/proc/{self.proc.pid}/task/{tid}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue  # a thread that ended meanwhile
            ticks = int(fields[11]) + int(fields[12])  # utime, stime
            total += ticks
            if int(tid) == self.proc.pid:
                network += ticks
        hz = os.sysconf("SC_CLK_TCK")
        return network / hz, total / hz

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.log.close()
        shutil.rmtree(self.data, ignore_errors=True)


def request_bytes(port, path, body):
    return (f"POST {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Type: application/json\r\n"
            f"Content-Length: {len(body)}\r\n\r\n").encode() + body


def read_reply(sock):
    buf = bytearray()
    while b"\r\n\r\n" not in buf:
        chunk = sock.recv(1 << 16)
        if not chunk:
            raise OSError("the host closed before its reply's head")
        buf += chunk
    head, _, rest = bytes(buf).partition(b"\r\n\r\n")
    status = int(head.split(b" ", 2)[1])
    m = re.search(rb"(?i)\r\ncontent-length:\s*(\d+)", head)
    length = int(m.group(1)) if m else 0
    body = bytearray(rest)
    view = memoryview(bytearray(1 << 20))
    while len(body) < length:
        n = sock.recv_into(view)
        if n == 0:
            raise OSError("the host closed before its reply's end")
        body += view[:n]
    return status, bytes(body)


def call(port, path, body, sock=None):
    own = sock is None
    if own:
        sock = socket.create_connection(("127.0.0.1", port), timeout=120)
    try:
        sock.sendall(request_bytes(port, path, body))
        return read_reply(sock)
    finally:
        if own:
            sock.close()


def run_client(cores, argv):
    out = subprocess.run(["taskset", "-c", cores] + argv, capture_output=True, text=True,
                         preexec_fn=raise_fd_limit, timeout=600)
    if out.returncode != 0:
        raise SystemExit(f"{argv[0]} failed:\n{out.stdout}\n{out.stderr}")
    return out.stdout


def wrk_rate(text):
    m = re.search(r"Requests/sec:\s*([\d.]+)", text)
    errors = re.search(r"Non-2xx or 3xx responses:\s*(\d+)", text)
    socket_errors = re.search(r"Socket errors:.*", text)
    if errors or socket_errors:
        print("    wrk:", (errors.group(0) if errors else ""), (socket_errors.group(0) if socket_errors else ""))
    return float(m.group(1))


class Measure:
    kind = "rate"  # or "time"

    def __init__(self, name, args, workdir):
        self.name = name
        self.args = args
        self.workdir = workdir

    def check(self, hosts):
        replies = [call(h.port, self.path, self.body) for h in hosts]
        if replies[0] != replies[1]:
            a, b = replies
            raise SystemExit(f"{self.name}: the replies differ (status {a[0]} / {b[0]}, {len(a[1])} / {len(b[1])} bytes)")
        if replies[0][0] != 200:
            raise SystemExit(f"{self.name}: status {replies[0][0]}: {replies[0][1][:300]!r}")
        return len(replies[0][1])


class LoadTool(Measure):
    """A load tool's rate, and the host's CPU time per request it served (the network
    thread's and the whole process's), which other work on the machine moves less."""

    def __init__(self, name, args, workdir):
        super().__init__(name, args, workdir)
        self.cpu = {}

    def body_file(self):
        """The request body in a file, for the tools that read it from one."""
        data = os.path.join(self.workdir, "empty-list.json")
        with open(data, "wb") as f:
            f.write(self.body)
        return data

    def run(self, host):
        before = host.cpu_seconds()
        rate, requests = self.load(host)
        after = host.cpu_seconds()
        per = [(b - a) / max(requests, 1) * 1e6 for a, b in zip(before, after)]
        self.cpu.setdefault(host.name, []).append(per)
        return rate


class Wrk(LoadTool):
    path = VERSION_PATH
    body = b"[]"

    def __init__(self, name, args, workdir, connections, script_text):
        super().__init__(name, args, workdir)
        self.connections = connections
        self.script = os.path.join(workdir, name + ".lua")
        with open(self.script, "w") as f:
            f.write(script_text)

    def load(self, host):
        text = run_client(self.args.client_cores, ["wrk", "-t4", f"-c{self.connections}", f"-d{self.args.seconds}s",
                                                   "-s", self.script, f"http://127.0.0.1:{host.port}{self.path}"])
        # wrk counts replies, pipelined or not.
        return wrk_rate(text), int(re.search(r"(\d+) requests in", text).group(1))


class H2load(LoadTool):
    path = VERSION_PATH
    body = b"[]"

    def load(self, host):
        data = self.body_file()
        text = run_client(self.args.client_cores, ["h2load", "--h1", "-m10", "-c100", "-t4", "-D", str(self.args.seconds),
                                                   "-d", data, "-H", "Content-Type: application/json",
                                                   f"http://127.0.0.1:{host.port}{self.path}"])
        failed = re.search(r"requests: \d+ total, \d+ started, \d+ done, \d+ succeeded, (\d+) failed", text)
        if failed and int(failed.group(1)) > 0:
            print("    h2load:", failed.group(0))
        done = int(re.search(r"requests: \d+ total, \d+ started, (\d+) done", text).group(1))
        return float(re.search(r"finished in [\d.]+\w+, ([\d.]+) req/s", text).group(1)), done


class Ab(LoadTool):
    path = VERSION_PATH
    body = b"[]"

    def load(self, host):
        data = self.body_file()
        # ab is one thread: one of the client cores.
        core = self.args.client_cores.split("-")[0].split(",")[0]
        text = run_client(core, ["ab", "-k", "-q", "-c100", "-t", str(self.args.seconds), "-n", "100000000",
                                 "-p", data, "-T", "application/json", f"http://127.0.0.1:{host.port}{self.path}"])
        failed = re.search(r"Non-2xx responses:\s*(\d+)", text)
        if failed:
            print("    ab:", failed.group(0))
        done = int(re.search(r"Complete requests:\s*(\d+)", text).group(1))
        return float(re.search(r"Requests per second:\s*([\d.]+)", text).group(1)), done


class LargeCall(Measure):
    kind = "time"

    def __init__(self, name, args, workdir, path, body):
        super().__init__(name, args, workdir)
        self.path = path
        self.body = body
        self.faults = {}

    def run(self, host):
        # One kept connection, as a page or a script would use; the median of the calls.
        times = []
        faults = []
        with socket.create_connection(("127.0.0.1", host.port), timeout=120) as sock:
            for _ in range(self.args.calls):
                before = host.minor_faults()
                start = time.perf_counter()
                status, _ = call(host.port, self.path, self.body, sock)
                times.append(time.perf_counter() - start)
                faults.append(host.minor_faults() - before)
                if status != 200:
                    raise SystemExit(f"{self.name}: status {status}")
        self.faults.setdefault(host.name, []).append(statistics.median(faults))
        return statistics.median(times) * 1000


def candles_body(count):
    with open(EXAMPLE) as f:
        candles, settings = json.load(f)
    step = candles[1]["time"] - candles[0]["time"]
    span = candles[-1]["time"] - candles[0]["time"] + step
    out = []
    for k in range((count + len(candles) - 1) // len(candles)):
        for c in candles:
            if len(out) == count:
                break
            d = dict(c)
            d["time"] = c["time"] + k * span
            out.append(d)
    return json.dumps([out, settings]).encode()


def sma_body(count):
    # Numbers of six or seven digits, as prices are, some 8 bytes each with the comma.
    values = ",".join(f"{100 + (i * 7919 % 100000) / 1000:.3f}" for i in range(count))
    return f"[[{values}], 20]".encode()


def measures(args, workdir):
    all_ = {
        "wrk1000": lambda: Wrk("wrk1000", args, workdir, 1000, WRK_POST),
        "wrk100": lambda: Wrk("wrk100", args, workdir, 100, WRK_POST),
        "h2load": lambda: H2load("h2load", args, workdir),
        "ab": lambda: Ab("ab", args, workdir),
        "wrkpipe": lambda: Wrk("wrkpipe", args, workdir, 100, WRK_PIPELINE),
        "sma": lambda: LargeCall("sma", args, workdir, "/api/screener/sma", sma_body(args.sma_numbers)),
    }
    candles = None
    for module in ("rivolten", "orb", "norrick"):
        def make(module=module):
            nonlocal candles
            if candles is None:
                candles = candles_body(args.candles)
            return LargeCall(module, args, workdir, f"/api/{module}/analyse", candles)
        all_[module] = make
    names = args.only.split(",") if args.only else list(all_)
    for n in names:
        if n not in all_:
            raise SystemExit(f"no measure {n!r}; there are: {', '.join(all_)}")
    return [all_[n]() for n in names]


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("a")
    p.add_argument("b")
    p.add_argument("--rounds", type=int, default=5, help="pairs A B per measure")
    p.add_argument("--seconds", type=int, default=5, help="each load tool's run")
    p.add_argument("--calls", type=int, default=3, help="large calls per host per round (their median)")
    p.add_argument("--only", help="comma-separated measures: wrk1000,wrk100,h2load,ab,wrkpipe,sma,rivolten,orb,norrick")
    p.add_argument("--sma-numbers", type=int, default=2_000_000)
    p.add_argument("--candles", type=int, default=40_000)
    p.add_argument("--host-cores", default="0-3")
    p.add_argument("--client-cores", default="4-7")
    p.add_argument("--env-a", action="append", default=[], help="NAME=VALUE for host A")
    p.add_argument("--env-b", action="append", default=[], help="NAME=VALUE for host B")
    args = p.parse_args()
    raise_fd_limit()
    os.sched_setaffinity(0, {int(c) for part in args.client_cores.split(",") for c in
                             (range(int(part.split("-")[0]), int(part.split("-")[-1]) + 1))})

    workdir = tempfile.mkdtemp(prefix="compare-hosts-work-")
    env = lambda pairs: dict(kv.split("=", 1) for kv in pairs)
    hosts = [Host("A", args.a, args.host_cores, env(args.env_a)), Host("B", args.b, args.host_cores, env(args.env_b))]
    rows = []
    try:
        for m in measures(args, workdir):
            size = m.check(hosts)
            results = {"A": [], "B": []}
            for r in range(args.rounds):
                for h in hosts:
                    results[h.name].append(m.run(h))
                print(f"  {m.name} round {r + 1}: A {results['A'][-1]:.1f}  B {results['B'][-1]:.1f}", flush=True)
            a, b = statistics.median(results["A"]), statistics.median(results["B"])
            pairs = [y / x for x, y in zip(results["A"], results["B"])]
            faults = ""
            if isinstance(m, LargeCall):
                faults = "  faults/call A {:.0f} B {:.0f}".format(statistics.median(m.faults["A"]),
                                                                 statistics.median(m.faults["B"]))
            if isinstance(m, LoadTool):
                net = [statistics.median(c[0] for c in m.cpu[h]) for h in ("A", "B")]
                total = [statistics.median(c[1] for c in m.cpu[h]) for h in ("A", "B")]
                faults = "  host CPU us/request: network thread A {:.2f} B {:.2f}, all A {:.2f} B {:.2f}".format(
                    *net, *total)
            rows.append((m.name, m.kind, a, b, b / a, min(pairs), max(pairs), size, faults))
    finally:
        for h in hosts:
            h.stop()
        shutil.rmtree(workdir, ignore_errors=True)

    print(f"\nA = {args.a}\nB = {args.b}\n{args.rounds} rounds, medians; replies byte-equal\n")
    print(f"{'measure':10} {'unit':6} {'A':>10} {'B':>10} {'B/A':>6}  {'rounds B/A':>13}")
    for name, kind, a, b, ratio, lo, hi, size, faults in rows:
        unit = "req/s" if kind == "rate" else "ms"
        print(f"{name:10} {unit:6} {a:10.1f} {b:10.1f} {ratio:6.3f}  {lo:5.3f}-{hi:5.3f}{faults}")


if __name__ == "__main__":
    sys.exit(main())
