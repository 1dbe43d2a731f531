"""What the scripts that run this build's programs share: a private home with stand-ins for every
outside program, a private PID namespace, the simulated SteamVR's control CLI read as JSON, and the
panel's button points (tests/support/panel_points.txt, which the process tests read too).

Python scripts import it (sys.path holds scripts/ for them); shell scripts ask it on the command line:
  scripts/harness.py home DIR [BUILD]  prints the environment of a private home in DIR (made here),
                                    as `export NAME=VALUE` lines for eval (BUILD: see private_home)
  scripts/harness.py point NAME     prints the button's x and y
"""
import json
import os
import re
import shlex
import subprocess
import sys

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KEY = "halvick.veltrun-panel"  # the dashboard overlay's key
POINTS_FILE = os.path.join(REPO, "tests", "support", "panel_points.txt")

# Stand-ins for the outside programs the panel runs: systemctl answers "disabled", the sound
# players play nothing. With the updater script missing from the home's data folder, no update
# check leaves the machine.
STAND_INS = {"systemctl": "echo disabled\nexit 1\n", "aplay": "exit 0\n", "paplay": "exit 0\n", "pw-play": "exit 0\n"}


def programs(script, build, *names):
    """The absolute paths of bin/NAME in the build folder; ends the script when one is missing."""
    paths = [os.path.abspath(os.path.join(build, "bin", name)) for name in names]
    for path in paths:
        if not os.access(path, os.X_OK):
            sys.exit("%s: %s is missing: build it first (make build)" % (script, path))
    return paths[0] if len(paths) == 1 else paths


def private_home(work, stand_ins=True, build=None):
    """Makes the folders of a private home in `work` and returns the environment that sends the
    panel and the simulator there: the XDG folders, HOME, the simulator's socket, a PATH and an
    audio player folder that hold only the stand-ins (or nothing), and no systemd invocation.
    With a `build`, also the simulator's Vulkan layer of that build, enabled first, and for a build
    against the OpenVR SDK the three variables that send the SDK's loader to the simulator's
    runtime module in that build (VR_RUNTIME_VARIABLES)."""
    for sub in ("run", "config/veltrun", "cache", "data", "home", "bin"):
        os.makedirs(os.path.join(work, sub), exist_ok=True)
    os.chmod(os.path.join(work, "run"), 0o700)
    if stand_ins:
        for name, body in STAND_INS.items():
            path = os.path.join(work, "bin", name)
            with open(path, "w") as f:
                f.write("#!/bin/sh\n" + body)
            os.chmod(path, 0o755)
    env = dict(os.environ)
    env.update({
        "XDG_RUNTIME_DIR": os.path.join(work, "run"),
        "XDG_CONFIG_HOME": os.path.join(work, "config"),
        "XDG_CACHE_HOME": os.path.join(work, "cache"),
        "XDG_DATA_HOME": os.path.join(work, "data"),
        "HOME": os.path.join(work, "home"),
        "VELTRUN_VRSIM": os.path.join(work, "run", "vrsim.sock"),
        "PATH": os.path.join(work, "bin") + ":/usr/bin:/bin",
        "VELTRUN_PLAYER_DIR": os.path.join(work, "bin"),
        "INVOCATION_ID": "",
    })
    layer = os.path.abspath(os.path.join(build, "vrsim-layer")) if build else None
    if layer and os.path.isdir(layer):
        # The simulator reads the panel's pictures through its Vulkan layer (docs/vrsim.md).
        env["VK_ADD_LAYER_PATH"] = layer + (":" + env["VK_ADD_LAYER_PATH"] if env.get("VK_ADD_LAYER_PATH") else "")
        env["VK_INSTANCE_LAYERS"] = "VK_LAYER_VELTRUN_vrsim" + (
            ":" + env["VK_INSTANCE_LAYERS"] if env.get("VK_INSTANCE_LAYERS") else "")
    runtime = os.path.abspath(os.path.join(build, "vrsim-runtime")) if build else None
    if runtime and os.path.isdir(runtime):
        # Never a VR path registry of the user's: the loader takes these three instead.
        for sub in ("openvr-config", "openvr-log"):
            os.makedirs(os.path.join(work, sub), exist_ok=True)
        env.update({"VR_OVERRIDE": runtime, "VR_CONFIG_PATH": os.path.join(work, "openvr-config"),
                    "VR_LOG_PATH": os.path.join(work, "openvr-log")})
    return env


# What private_home adds for a build: the simulator's Vulkan layer and, against the OpenVR SDK, its runtime module.
VR_RUNTIME_VARIABLES = ("VK_ADD_LAYER_PATH", "VK_INSTANCE_LAYERS", "VR_OVERRIDE", "VR_CONFIG_PATH", "VR_LOG_PATH")


def offline_home(work):
    """The environment of an offline run (--dump-png, --click) whose files all lie in `work`."""
    return dict(os.environ, HOME=work, XDG_RUNTIME_DIR=work, XDG_CONFIG_HOME=work, XDG_CACHE_HOME=work)


def isolate(marker, required=False):
    """Runs this script again in a private PID namespace with its own /proc (as root, or in a user
    namespace of its own), so that the panel sees no other simulated SteamVR on the machine, and
    returns "private PID namespace" in there. Where the machine allows none it returns "none", or
    with `required` ends the script with status 77 and the reason. `marker` is the environment
    variable that tells the second run it is the isolated one."""
    if os.environ.get(marker):
        return os.environ[marker]
    for prefix in (["unshare", "--pid", "--fork", "--mount-proc"],
                   ["unshare", "--map-root-user", "--pid", "--fork", "--mount-proc"]):
        try:
            ok = subprocess.run(prefix + ["true"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
        except OSError:
            break
        if ok:
            env = dict(os.environ, **{marker: "private PID namespace"})
            script = os.path.abspath(sys.argv[0])
            os.execvpe(prefix[0], prefix + [sys.executable, script] + sys.argv[1:], env)
    if required:
        print("%s: SKIP: no private PID namespace can be had here (needs root or user namespaces)" %
              os.path.basename(sys.argv[0]))
        sys.exit(77)
    return "none"


class SimError(RuntimeError):
    pass


class Sim:
    """The control CLI of the simulated SteamVR at the socket that `env` names. It reads the JSON
    answers; with `text_fallback`, serial() and calls() also read a simulator built before those
    (scripts/bench-resident measures older builds too)."""

    def __init__(self, sim, env, text_fallback=False):
        self.sim, self.env, self.text_fallback = sim, env, text_fallback

    def ctl(self, *args, timeout=20):
        r = subprocess.run([self.sim, "ctl"] + [str(a) for a in args], env=self.env, capture_output=True, text=True,
                           timeout=timeout)
        if r.returncode != 0:
            raise SimError("vrsim ctl %s: %s" % (" ".join(str(a) for a in args), (r.stderr or r.stdout).strip()))
        return r.stdout

    def status(self):
        """The server's state (docs/vrsim.md lists the members)."""
        return json.loads(self.ctl("status", "--json"))

    def overlay(self, key=KEY):
        """The dashboard or world overlay with `key`, or None."""
        for o in self.status()["overlays"]:
            if o["key"] == key and o["kind"] != "thumbnail":
                return o
        return None

    def serial(self, key=KEY):
        """How many pictures the overlay has been handed (0 without one)."""
        try:
            o = self.overlay(key)
        except SimError:
            if not self.text_fallback:
                raise
            m = re.search("overlay " + re.escape(key) + r" kind=(?:dashboard|world)[^\n]* serial=([0-9]+)",
                          self.ctl("status"))
            return int(m.group(1)) if m else 0
        return o["serial"] if o else 0

    def calls(self, reset=False):
        """{call: count} over every client since the counts were last reset."""
        counts = {}
        try:
            for c in json.loads(self.ctl(*(["calls", "--reset", "--json"] if reset else ["calls", "--json"]))):
                counts[c["call"]] = counts.get(c["call"], 0) + c["count"]
        except SimError:
            if not self.text_fallback:
                raise
            for line in self.ctl(*(["calls", "--reset"] if reset else ["calls"])).splitlines():
                parts = line.split()
                if len(parts) == 4 and parts[0] == "client":
                    counts[parts[2]] = counts.get(parts[2], 0) + int(parts[3])
        return counts

    def click(self, point, key=KEY):
        x, y = point
        self.ctl("click", key, x, y)


def points():
    """{name: (x, y)} of every button in tests/support/panel_points.txt."""
    found = {}
    with open(POINTS_FILE) as f:
        for line in f:
            words = line.split()
            if words and not words[0].startswith("#"):
                found[words[0]] = (int(words[1]), int(words[2]))
    return found


def point(name):
    """The button's (x, y) in panel pixels."""
    try:
        return points()[name]
    except KeyError:
        raise KeyError("no panel point %s in %s" % (name, POINTS_FILE)) from None


def click_args(*names):
    """--click options for the offline mode, one per named button."""
    out = []
    for name in names:
        out += ["--click", "%d,%d" % point(name)]
    return out


def main(argv):
    if len(argv) in (3, 4) and argv[1] == "home":
        env = private_home(os.path.abspath(argv[2]), build=argv[3] if len(argv) == 4 else None)
        for name in ("XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "HOME", "VELTRUN_VRSIM",
                     "PATH", "VELTRUN_PLAYER_DIR", "INVOCATION_ID") + VR_RUNTIME_VARIABLES:
            if name in env:
                print("export %s=%s" % (name, shlex.quote(env[name])))
        return 0
    if len(argv) == 3 and argv[1] == "point":
        print("%d %d" % point(argv[2]))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
