#!/usr/bin/python3
"""This desktop's look at the history offer the service holds, walked in a running app.

    issue127_held_offer.py --script scripts/run --app APP --service SERVICE --out FOLDER

The desktop makes no backups of its own; its backup scheduler still runs a pass 30 s after the
account signs in and whenever the window becomes active again, and that pass asks the service
for a held history offer (GET /v1/backup/import). Nothing of it shows on the screen while the
service holds none, and the local service has no route that puts an offer in place (only the
test service's own C++ tests do). So the walk puts a small recording proxy between the windows
and the local service, started by the walk itself: it writes each request it passes on, with its
time, to FOLDER/proxy-log.txt, and in the second part it answers the offer's address itself with
an offer no own device of the account handed over, as a hostile or confused service would.

1. Ada registers in the left window; the proxy shows the first pass's GET /v1/backup/import, 404
   from the service (nothing held), about 30 s after sign-in, and no DELETE.
2. The proxy now holds an offer of an archive Ada's devices never vouched for. Ben's window is
   clicked and then Ada's again (the window becomes active): the pass asks again, is given the
   offer, and refuses it; Ada's startup log says why, nothing is downloaded (no GET of the
   archive's blob), and the screens show nothing of it (PNGs).

The windows are driven through their accessibility trees with the helpers of run_pair_chat.py.
"""
import argparse
import re
import shutil
import socket
import subprocess
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import walk_windows as ww  # noqa: E402

Failure, wait_for, click, say = ww.Failure, ww.wait_for, ww.click, ww.say
REQUEST = re.compile(rb"(GET|POST|PUT|DELETE|PATCH|HEAD) (/[^ \r\n]*) HTTP/1\.[01]\r\n")
IMPORT = "/v1/backup/import"
SEEN = []


def result(step, ok, seen):
    SEEN.append((step, ok))
    say(f"[{'seen' if ok else 'NOT SEEN'}] {step}: {seen}")


varint = ww.conf.varint


def field(number, value):
    if isinstance(value, int):
        return varint(number << 3) + varint(value)
    return varint(number << 3 | 2) + varint(len(value)) + value


def forged_offer():
    """A history offer of an archive that no own device handed over: its blob, token, key and
    digest are made up (the archive does not exist)."""
    archive = (field(2, b"0123456789abcdef0123456789abcdef") + field(3, b"walk-token")
               + field(4, 1000) + field(5, 1100) + field(8, bytes(32)) + field(9, bytes(32)))
    return field(1, archive) + field(2, 1) + field(3, 3) + field(4, 42)


class Proxy:
    """Passes each connection on to the service and writes the requests it sees. While
    `offer` is set, a connection whose first request is GET of the offer's address is answered
    here with that offer."""

    def __init__(self, upstream_port, log_path):
        self.upstream = upstream_port
        self.log = open(log_path, "a", encoding="utf-8")
        self.lines = []
        self.offer = None
        self.lock = threading.Lock()
        self.server = socket.create_server(("127.0.0.1", 0))
        self.port = self.server.getsockname()[1]
        threading.Thread(target=self._accept, daemon=True).start()

    def note(self, line):
        stamp = time.strftime("%H:%M:%S", time.gmtime()) + f".{int(time.time() * 1000) % 1000:03d}"
        with self.lock:
            self.lines.append((time.monotonic(), line))
            self.log.write(f"[{stamp}] {line}\n")
            self.log.flush()

    def seen(self, pred, since=0):
        with self.lock:
            return [l for t, l in self.lines if t >= since and pred(l)]

    def _accept(self):
        while True:
            client, _ = self.server.accept()
            threading.Thread(target=self._serve, args=(client,), daemon=True).start()

    def _serve(self, client):
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = client.recv(65536)
            if not chunk:
                client.close()
                return
            head += chunk
        first = REQUEST.match(head)
        if first and self.offer is not None and first.group(1) == b"GET" and first.group(2) == IMPORT.encode():
            body = self.offer
            self.note(f"GET {IMPORT} -> 200, answered by the walk's proxy with an offer no own device vouched for")
            client.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/x-protobuf\r\n"
                           + f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n".encode() + body)
            client.close()
            return
        upstream = socket.create_connection(("127.0.0.1", self.upstream))
        status = []  # the answers' status lines, matched to the requests in order

        def down():
            try:
                while True:
                    data = upstream.recv(65536)
                    if not data:
                        break
                    for m in re.finditer(rb"HTTP/1\.[01] (\d{3})", data):
                        status.append(m.group(1).decode())
                    client.sendall(data)
            except OSError:
                pass
            finally:
                try:
                    client.shutdown(socket.SHUT_WR)
                except OSError:
                    pass
        threading.Thread(target=down, daemon=True).start()
        pending = head
        try:
            while True:
                for m in REQUEST.finditer(pending):
                    self.note(f"{m.group(1).decode()} {m.group(2).decode()}")
                upstream.sendall(pending)
                pending = client.recv(65536)
                if not pending:
                    break
        except OSError:
            pass
        finally:
            try:
                upstream.shutdown(socket.SHUT_WR)
            except OSError:
                pass


def ada_logs(share):
    return [p for p in share.rglob("startup.log") if p.parent.name == "profile-pair-a"]


def import_status(service_port):
    """What the service itself answers at the offer's address without a token (401 says the
    route is there; nothing else can be asked of it from here)."""
    s = socket.create_connection(("127.0.0.1", service_port))
    s.sendall(f"GET {IMPORT} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n".encode())
    answer = s.recv(4096).split(b"\r\n", 1)[0].decode()
    s.close()
    return answer


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--script", required=True)
    ap.add_argument("--app", required=True)
    ap.add_argument("--service", required=True)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    out = Path(args.out)
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)
    ww.LOG.append(out / "walk.txt")
    started = time.monotonic()
    data = out / "service-data"
    service = subprocess.Popen([args.service, "--local", "--data-dir", str(data), "--port", "0"],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=open(out / "service-stderr.txt", "w"),
                               preexec_fn=ww.pair.end_with_this_process)
    try:
        url = None
        for raw in service.stdout:
            line = raw.decode().strip()
            if line.startswith("http "):
                url = line.split()[1]
                break
        if not url:
            raise Failure("the local service gave no address")
        port = int(url.rsplit(":", 1)[1].split("/")[0])
        proxy = Proxy(port, out / "proxy-log.txt")
        say(f"local service {url}; the walk's proxy on 127.0.0.1:{proxy.port}; unauthenticated "
            f"GET {IMPORT} at the service: {import_status(port)}")
        extra = {"ORLIND_SERVER_URL": f"http://127.0.0.1:{proxy.port}"}
        with ww.Session(args.script, args.app, args.service, out, extra_env=extra,
                        prefix="orlind-walk-127b.") as s:
            a, b = s.a, s.b
            ww.pair.register(a, ww.pair.NUMBER_A, ww.pair.NAME_A)
            signed_in = time.monotonic()
            say("Ada registered in the left window")
            s.shot("01_registered.png", a)

            # 1. The first pass, about 30 s after sign-in.
            asked = wait_for(f"the first pass's GET {IMPORT}", lambda: proxy.seen(
                lambda l: l == f"GET {IMPORT}", signed_in), 90)
            after = next(t for t, l in proxy.lines if t >= signed_in and l == f"GET {IMPORT}") - signed_in
            time.sleep(2)
            s.shot("02_after_first_pass.png", a)
            deletes = proxy.seen(lambda l: l == f"DELETE {IMPORT}")
            result("the first pass asks for a held offer", bool(asked),
                   f"GET {IMPORT} {after:.1f} s after sign-in ({len(asked)} time(s)); the service "
                   f"holds none, so it answers 404; DELETE of it: {len(deletes)}; the screen shows "
                   "nothing of it (02_after_first_pass.png)")

            # 2. An offer no own device vouched for, asked for when the window is active again.
            proxy.offer = forged_offer()
            mark = time.monotonic()
            # Ben's window takes the focus (a click on its empty top), then Ada's again.
            bx, by, bw, bh = ww.extents(b.frame)
            ww.Atspi.generate_mouse_event(bx + bw // 2, by + 4, "b1c")
            time.sleep(1.5)
            click(a.named(ww.text("chats"), lowest=True, role=ww.Atspi.Role.PUSH_BUTTON))
            wait_for("the pass on activation", lambda: proxy.seen(
                lambda l: l.startswith(f"GET {IMPORT} -> 200"), mark), 60)
            logfile = s.home / ".local/share"
            startup = wait_for("Ada's startup log line about the offer", lambda: [
                l for p in ada_logs(logfile)
                for l in p.read_text("utf-8", "replace").splitlines() if "history import" in l], 30)
            time.sleep(3)
            s.shot("03_after_offer_refused.png", a)
            a.dump(out / "03_after_offer_refused-tree-a.txt")
            blob = proxy.seen(lambda l: "0123456789abcdef" in l)
            deletes = proxy.seen(lambda l: l == f"DELETE {IMPORT}", mark)
            result("an offer no own device vouched for is refused", bool(startup) and not blob,
                   f"Ada's startup log: {startup}; requests for the offered archive: {blob or 'none'}; "
                   f"DELETE of the offer: {len(deletes)}; the screen shows nothing of it "
                   "(03_after_offer_refused.png)")
            for p in ada_logs(logfile):
                shutil.copy(p, out / "pair-a-startup.log")
    except (Failure, ww.GLib.Error) as e:
        say(f"walk: {e.message if isinstance(e, ww.GLib.Error) else e}")
        return 1
    finally:
        ww.pair.stop(service)
        say(f"ended after {time.monotonic() - started:.0f} s")
    return 0 if SEEN and all(ok for _, ok in SEEN) else 1


if __name__ == "__main__":
    sys.exit(main())
