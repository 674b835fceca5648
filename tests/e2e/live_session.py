"""A running `kuzo -m`, read as it prints; shared by the live-build tests and benchmark."""
import os
import signal
import subprocess
import threading
import time

BANNER = "\u25b6 kuzonet live monitor and builds as you type in : "


class LiveSession:
    """kuzo -m in its own process group, as a terminal runs it. `lines` holds (arrival time, text) pairs."""

    def __init__(self, argv, env):
        self.process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, env=env, start_new_session=True)
        self.lines = []
        self.last_output = time.monotonic()
        self.changed = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        # Chunks, not lines: the spinner redraws its line with a carriage return and an erase-line escape, and a
        # line only ends when its step does.
        pending = ""
        fd = self.process.stdout.fileno()
        while chunk := os.read(fd, 65536):
            now = time.monotonic()
            pending += chunk.decode(errors="replace").replace("\x1b[K", "").replace("\r", "")
            *complete, pending = pending.split("\n")
            with self.changed:
                self.lines.extend((now, line) for line in complete)
                self.last_output = now
                self.changed.notify_all()
        with self.changed:
            self.lines.append((time.monotonic(), pending))
            self.changed.notify_all()

    def texts(self):
        with self.changed:
            return [text for _, text in self.lines]

    def output(self):
        return "\n".join(self.texts())

    def banners(self):
        return [text for text in self.texts() if BANNER in text]

    def wait_for(self, predicate, bound):
        """Waits until predicate() holds; raises AssertionError with the recent output when it does not."""
        deadline = time.monotonic() + bound
        with self.changed:
            while not predicate() and self.process.poll() is None and time.monotonic() < deadline:
                self.changed.wait(timeout=0.1)
        if not predicate():
            recent = "\n".join(self.texts()[-40:])
            raise AssertionError(f"not there after {bound} s (kuzo status {self.process.poll()}):\n{recent}")

    def wait_banners(self, count, bound):
        self.wait_for(lambda: len(self.banners()) >= count, bound)

    def settle(self, quiet, bound):
        """Waits until kuzo has printed nothing for `quiet` seconds (a build draws its spinner all along) and
        returns the number of banners so far."""
        since = time.monotonic()
        while time.monotonic() < since + bound:
            with self.changed:
                idle = time.monotonic() - max(self.last_output, since)
            if idle >= quiet:
                return len(self.banners())
            time.sleep(0.05)
        raise AssertionError("kuzo never went quiet:\n" + self.output()[-4000:])

    def interrupt(self, bound):
        """SIGINT to the whole group, as Ctrl-C in a terminal; returns the exit status."""
        os.killpg(self.process.pid, signal.SIGINT)
        status = self.process.wait(timeout=bound)
        self.reader.join(timeout=bound)
        return status

    def kill(self):
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()
        self.reader.join(timeout=10)
        self.process.stdout.close()
