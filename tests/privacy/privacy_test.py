#!/usr/bin/env python3
"""What a self-test and a scan of an image file touch, watched from outside the built product.

Each run starts with fresh, empty TMPDIR, HOME and XDG_CONFIG_HOME folders and a fresh working
folder, under strace. Afterwards:
- those folders hold nothing but the preference file and the private session folder (with
  their parent folders), the only files the application is meant to keep;
- no file was left anywhere else that the run created or wrote;
- the run created no socket but local ones (Unix-domain, or the kernel's own netlink) and
  connected to no address but a Unix-domain one;
- the runtime library was loaded, so the run did score something.

Usage: privacy_test.py DIST SCRATCH (on an X display)
"""

import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

DIST = Path(sys.argv[1]).resolve()
SCRATCH = Path(sys.argv[2]).resolve() / f"privacy.{os.getpid()}"
PHOTO = (Path(__file__).parent / ".." / ".." / "assets" / "earthrise.jpg").resolve()
UID = os.getuid()

TRACED = ("socket,connect,open,openat,openat2,creat,mkdir,mkdirat,rename,renameat,renameat2,"
          "link,linkat,symlink,symlinkat")
# Families that never leave the machine: Unix-domain sockets (the X server) and netlink (the
# kernel's own interface list).
LOCAL_FAMILIES = {"AF_UNIX", "AF_LOCAL", "AF_NETLINK"}
WRITE_FLAGS = {"O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC", "O_APPEND", "O_TMPFILE"}
# Devices and kernel views: opened for writing by every X client, and no file is left there.
SYSTEM_ROOTS = [Path("/dev"), Path("/proc"), Path("/sys")]

failures = []


def fail(text):
    print(f"FAIL: {text}", flush=True)
    failures.append(text)


def allowed_paths(tmp, config):
    session = tmp / f"tessaridge-norvane-{UID}"
    prefs = config / "Tessaridge" / "Norvane"
    return {session, session / "desktop.lock", session / "desktop.sock",
            prefs.parent, prefs, prefs / "preferences.json"}


def left_behind(folder, allowed):
    """Every entry under folder, at any depth, that is not one of the allowed paths."""
    found = []
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = Path(root) / name
            if path not in allowed:
                found.append(str(path))
    return sorted(found)


# One traced call per line: "name(arguments) = result"; with -y each descriptor is followed by
# its path in angle brackets. Per-thread files (-ff) hold no interleaved, unfinished calls.
CALL = re.compile(r"^(?P<name>\w+)\((?P<args>.*)\)\s+=\s+(?P<result>-?\d+)")
STRING = r'"((?:[^"\\]|\\.)*)"'
DIRFD = r"(?:AT_FDCWD|\d+)(?:<(?P<dir>[^>]*)>)?"


def unescape(text):
    return text.encode("latin-1", "backslashreplace").decode("unicode_escape").encode(
        "latin-1").decode("utf-8", "replace")


def resolve(directory, path, cwd):
    path = unescape(path)
    if path.startswith("/"):
        return Path(os.path.normpath(path))
    return Path(os.path.normpath(Path(directory or cwd) / path))


def written_paths(name, args, cwd):
    """The paths that one successful call creates or opens for writing."""
    if name in ("open", "creat"):
        match = re.match(STRING + r"(?:,\s*(?P<flags>[\w|]+))?", args)
        if not match:
            return []
        flags = set((match["flags"] or "").split("|"))
        if name == "creat" or flags & WRITE_FLAGS:
            return [resolve(None, match[1], cwd)]
        return []
    if name in ("openat", "openat2"):
        match = re.match(DIRFD + r",\s*" + STRING + r",\s*(?:\{flags=)?(?P<flags>[\w|]+)", args)
        if match and set(match["flags"].split("|")) & WRITE_FLAGS:
            return [resolve(match["dir"], match[2], cwd)]
        return []
    if name == "mkdir":
        match = re.match(STRING, args)
        return [resolve(None, match[1], cwd)] if match else []
    if name == "mkdirat":
        match = re.match(DIRFD + r",\s*" + STRING, args)
        return [resolve(match["dir"], match[2], cwd)] if match else []
    if name in ("rename", "link", "symlink"):
        match = re.match(STRING + r",\s*" + STRING, args)
        return [resolve(None, match[2], cwd)] if match else []
    if name in ("renameat", "renameat2", "linkat"):
        match = re.match(DIRFD + r",\s*" + STRING + r",\s*" + DIRFD.replace("dir", "dir2") +
                         r",\s*" + STRING, args)
        return [resolve(match["dir2"], match[4], cwd)] if match else []
    if name == "symlinkat":
        match = re.match(STRING + r",\s*" + DIRFD + r",\s*" + STRING, args)
        return [resolve(match["dir"], match[3], cwd)] if match else []
    return []


def examine_trace(label, prefix, cwd, watched):
    """Checks the per-thread trace files of one run; returns whether the runtime was loaded."""
    runtime_loaded = False
    files = sorted(prefix.parent.glob(prefix.name + ".*"))
    if not files:
        fail(f"{label}: strace wrote no trace")
    for trace in files:
        for line in trace.read_text(encoding="latin-1").splitlines():
            call = CALL.match(line)
            if not call:
                continue
            name, args = call["name"], call["args"]
            # An attempt counts, whatever its result: without a network a connect fails, and a
            # non-blocking one always reports that it is still in progress.
            if name == "socket":
                family = args.split(",")[0].strip()
                if family not in LOCAL_FAMILIES:
                    fail(f"{label}: asked for a {family} socket: {line}")
            elif name == "connect":
                family = re.search(r"sa_family=(\w+)", args)
                if not family or family[1] not in ("AF_UNIX", "AF_LOCAL"):
                    fail(f"{label}: connected to a non-local address: {line}")
            if int(call["result"]) < 0:
                continue
            if "libonnxruntime.so" in line and name in ("openat", "open"):
                runtime_loaded = True
            for path in written_paths(name, args, cwd):
                inside = any(path == root or root in path.parents
                             for root in SYSTEM_ROOTS + watched)
                # What the watched folders keep is checked as a whole; elsewhere any file that
                # the run wrote and left is a fault (a transient file it removed is not).
                if not inside and (path.exists() or path.is_symlink()):
                    fail(f"{label}: wrote {path}, which is still there: {line}")
    return runtime_loaded


def strace_works():
    probe = SCRATCH / "probe"
    result = subprocess.run(["strace", "-f", "-o", str(probe), "-e", "trace=socket", "true"],
                            capture_output=True, text=True)
    if result.returncode != 0:
        fail(f"strace cannot trace here: {result.stderr.strip()}")
        return False
    return True


def wait_for_window(title, seconds):
    result = subprocess.run(["timeout", str(seconds), "xdotool", "search", "--sync", "--name",
                             title], capture_output=True, text=True)
    return result.returncode == 0 and result.stdout.strip() != ""


def run(label, arguments, watch_window=None, seconds=90):
    """One run of the product in fresh folders; every check of the module docstring."""
    base = SCRATCH / label.replace(" ", "-")
    tmp, home, config, cwd = (base / name for name in ("tmp", "home", "config", "cwd"))
    for folder in (tmp, home, config, cwd):
        folder.mkdir(parents=True)
    environment = {key: value for key, value in os.environ.items()
                   if not key.startswith("XDG_")}  # caches and data default into HOME
    environment.update(TMPDIR=str(tmp), HOME=str(home), XDG_CONFIG_HOME=str(config))
    prefix = base / "trace"
    process = subprocess.Popen(
        ["strace", "-ff", "-y", "-s", "4096", "-o", str(prefix), "-e", "trace=" + TRACED,
         str(DIST / "norvane")] + arguments,
        cwd=cwd, env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if watch_window and not wait_for_window(watch_window, 40):
        fail(f"{label}: no window named {watch_window!r}")
    try:
        out, err = process.communicate(timeout=seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        out, err = process.communicate()
        fail(f"{label}: did not end within {seconds} s")
    if process.returncode != 0:
        fail(f"{label}: exit status {process.returncode}: {err.strip()}")

    watched = [tmp, home, config, cwd]
    allowed = allowed_paths(tmp, config)
    for folder in watched:
        for path in left_behind(folder, allowed):
            fail(f"{label}: left {path}")
    if not examine_trace(label, prefix, cwd, watched):
        fail(f"{label}: the runtime library was never opened, so nothing was scored")
    return out


def main():
    shutil.rmtree(SCRATCH, ignore_errors=True)
    SCRATCH.mkdir(parents=True)
    try:
        if strace_works():
            out = run("self-test", ["--self-test"])
            if "passed" not in out:
                fail(f"self-test: no success line, standard output {out!r}")
            # Pointer away from the card, so that it expires and the run ends by itself.
            subprocess.run(["xdotool", "mousemove", "5", "5"], check=False)
            run("image scan", ["--image", str(PHOTO)], watch_window="^Norvane \\| Scan result$")
    finally:
        shutil.rmtree(SCRATCH, ignore_errors=True)
    if failures:
        print(f"{len(failures)} failed")
        return 1
    print("privacy: both runs kept everything on the computer")
    return 0


if __name__ == "__main__":
    sys.exit(main())
