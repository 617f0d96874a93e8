"""A desktop of our own for the end-to-end tests: Xvfb, a private session bus and
the accessibility bus on it, and the built programs started there the way a user
starts them. Controls are found the way a screen reader finds them: by role and
accessible name (Qt does not export object names over AT-SPI)."""

import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time


class E2EError(AssertionError):
    pass


class Desktop:
    """Xvfb + session bus + accessibility bus. Everything it starts is ended by process id."""

    def __init__(self, workdir, screenshots):
        self.workdir = workdir
        self.screenshots = screenshots
        os.makedirs(screenshots, exist_ok=True)
        self.procs = []
        self.adopted = []
        self.runtime = tempfile.mkdtemp(prefix="xdg-", dir=workdir)
        os.chmod(self.runtime, 0o700)
        self.display = None
        self.session_bus = None
        self.pyatspi = None

    # -- start and stop -------------------------------------------------------------
    def _spawn(self, args, env, log):
        out = open(os.path.join(self.workdir, log), "ab")
        p = subprocess.Popen(args, env=env, stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
        self.procs.append(p)
        return p

    def start(self):
        base = {k: v for k, v in os.environ.items() if not k.startswith(("DBUS_", "AT_SPI", "XDG_RUNTIME", "DISPLAY"))}
        base["XDG_RUNTIME_DIR"] = self.runtime
        # Xvfb picks a free display itself and says which once it listens: no race with another run.
        r, w = os.pipe()
        out = open(os.path.join(self.workdir, "xvfb.log"), "ab")
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1920x1200x24", "-nolisten", "tcp"],
                                env=base, pass_fds=[w], stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
        self.procs.append(xvfb)
        os.close(w)
        with os.fdopen(r) as f:
            number = f.readline().strip()
        if not number:
            raise E2EError("Xvfb did not start")
        self.display = f":{number}"
        base["DISPLAY"] = self.display

        r, w = os.pipe()
        dbus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", f"--print-address={w}"], env=base,
                                pass_fds=[w], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)
        self.procs.append(dbus)
        os.close(w)
        with os.fdopen(r) as f:
            self.session_bus = f.readline().strip()
        if not self.session_bus:
            raise E2EError("dbus-daemon gave no address")
        base["DBUS_SESSION_BUS_ADDRESS"] = self.session_bus
        self.base_env = base

        self._spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], base, "at-spi.log")
        from gi.repository import Gio, GLib
        self.GLib = GLib
        conn = Gio.DBusConnection.new_for_address_sync(
            self.session_bus,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        # Asking for the address before the launcher owns its name activates a second one without a display.
        deadline = time.time() + 30
        while True:
            owned = conn.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "NameHasOwner", GLib.Variant("(s)", ("org.a11y.Bus",)), GLib.VariantType("(b)"),
                                   Gio.DBusCallFlags.NONE, -1, None).unpack()[0]
            if owned:
                break
            if time.time() > deadline:
                raise E2EError("the accessibility bus did not start")
            time.sleep(0.1)
        conn.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                       GLib.Variant("(ssv)", ("org.a11y.Status", "IsEnabled", GLib.Variant("b", True))), None,
                       Gio.DBusCallFlags.NONE, -1, None)
        a11y = conn.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                              GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, -1, None).unpack()[0]
        # Only this driver talks to the accessibility bus directly; the programs find it themselves.
        os.environ["AT_SPI_BUS_ADDRESS"] = a11y
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.session_bus
        os.environ["DISPLAY"] = self.display
        import pyatspi
        self.pyatspi = pyatspi

    def program_env(self, extra=None):
        env = dict(self.base_env)
        env.update({"QT_QPA_PLATFORM": "xcb", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "LANG": "C.UTF-8",
                    "HOME": self.workdir})
        env.pop("AT_SPI_BUS_ADDRESS", None)
        env.update(extra or {})
        return env

    def adopt(self, pid):
        """A process a program started by itself (its restart), ended with the rest."""
        self.adopted.append(pid)

    def stop(self):
        for pid in self.adopted:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        self.adopted = []
        for p in reversed(self.procs):
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for p in reversed(self.procs):
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()
        self.procs = []

    # -- the accessibility tree --------------------------------------------------------
    def pump(self, rounds=20):
        ctx = self.GLib.MainContext.default()
        for _ in range(rounds):
            if not ctx.iteration(False):
                break

    def application(self, pid, timeout=60):
        desktop = self.pyatspi.Registry.getDesktop(0)
        deadline = time.time() + timeout
        while time.time() < deadline:
            self.pump()
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                try:
                    if app is not None and app.get_process_id() == pid and app.childCount > 0:
                        return App(self, app, pid)
                except Exception:
                    continue
            time.sleep(0.2)
        raise E2EError(f"no accessible application for process {pid}")

    def screenshot(self, name, window_id=None):
        """A PNG of the screen or one window, taken from outside the program (xwd)."""
        path = os.path.join(self.screenshots, name + ".png")
        target = ["-id", window_id] if window_id else ["-root"]
        if window_id:
            # No window manager stacks them: a window behind another is captured with the other's pixels.
            self.xdotool("windowraise", window_id)
            time.sleep(0.5)
        xwd = subprocess.run(["xwd", "-silent", "-display", self.display] + target, capture_output=True, check=True)
        pnm = subprocess.run(["xwdtopnm"], input=xwd.stdout, capture_output=True, check=True)
        png = subprocess.run(["pnmtopng"], input=pnm.stdout, capture_output=True, check=True)
        with open(path, "wb") as f:
            f.write(png.stdout)
        return path

    def xdotool(self, *args):
        return subprocess.run(["xdotool"] + list(args), env=self.base_env, capture_output=True, text=True)


def _norm(text):
    return re.sub(r"\s+", " ", (text or "").replace("&", "")).strip().rstrip(":\uff1a").strip().lower()


class App:
    """One running program as a screen reader sees it."""

    # Their children are cells or list items: thousands of them, never what a journey looks for.
    SKIP_INSIDE = {"table", "tree table", "list", "list box", "tree", "text", "combo box"}

    def __init__(self, desktop, acc, pid):
        self.d = desktop
        self.acc = acc
        self.pid = pid
        self.P = desktop.pyatspi

    def windows(self):
        self.d.pump()
        out = []
        for i in range(self.acc.childCount):
            w = self.acc.getChildAtIndex(i)
            if w is not None and self._showing(w):
                out.append(w)
        return out

    def _showing(self, acc):
        try:
            return acc.getState().contains(self.P.STATE_SHOWING)
        except Exception:
            return False

    def _walk(self, acc, showing, depth=0):
        if depth > 40:
            return
        try:
            count = acc.childCount
        except Exception:
            return
        for i in range(count):
            try:
                child = acc.getChildAtIndex(i)
            except Exception:
                continue
            if child is None:
                continue
            if showing and not self._showing(child):
                continue
            yield child
            try:
                role = child.getRoleName()
            except Exception:
                continue
            if role not in self.SKIP_INSIDE:
                yield from self._walk(child, showing, depth + 1)

    def all(self, role=None, name=None, showing=True, within=None):
        self.d.pump()
        roots = [within] if within is not None else self.windows() if showing else [self.acc]
        found = []
        for root in roots:
            candidates = [root] if within is None else []
            candidates += list(self._walk(root, showing))
            for acc in candidates:
                try:
                    if role and acc.getRoleName() != role:
                        continue
                    if name is not None and _norm(acc.name) != _norm(name):
                        continue
                except Exception:
                    continue
                found.append(acc)
        return found

    def find(self, role=None, name=None, showing=True, within=None, timeout=20):
        deadline = time.time() + timeout
        while True:
            hits = self.all(role, name, showing, within)
            if hits:
                return hits[0]
            if time.time() > deadline:
                seen = sorted({f"{a.getRoleName()}:{a.name}" for a in self.all(showing=showing, within=within)
                               if a.name})
                raise E2EError(f"no {role or 'control'} named {name!r}; the screen reader sees: {seen[:120]}")
            time.sleep(0.25)

    def labelled(self, label, timeout=20):
        """The control a label names (its buddy): how a screen reader pairs "Case Type:" with its combo box."""
        deadline = time.time() + timeout
        while True:
            for lab in self.all("label", label):
                for rel in lab.getRelationSet():
                    if rel.getRelationType() == self.P.RELATION_LABEL_FOR and rel.getNTargets() > 0:
                        return rel.getTarget(0)
            if time.time() > deadline:
                raise E2EError(f"no control labelled {label!r}")
            time.sleep(0.25)

    def labelled_by(self, acc, label):
        """Whether a label named `label` names `acc`."""
        try:
            for rel in acc.getRelationSet():
                if rel.getRelationType() == self.P.RELATION_LABELLED_BY:
                    if any(_norm(rel.getTarget(i).name) == _norm(label) for i in range(rel.getNTargets())):
                        return True
        except Exception:
            return False
        return False

    # -- acting ----------------------------------------------------------------------------
    def act(self, acc, *names, timeout=10):
        wanted = [n.lower() for n in names]
        # A control offers no actions while it is disabled: wait for the program to enable it.
        deadline = time.time() + timeout
        while True:
            self.d.pump()
            action = acc.queryAction()
            for i in range(action.nActions):
                if action.getName(i).lower() in wanted:
                    try:
                        action.doAction(i)
                    except Exception:
                        # A modal dialog opened by the action answers only once it closes.
                        pass
                    self.d.pump()
                    return
            if time.time() > deadline:
                break
            time.sleep(0.2)
        raise E2EError(f"{acc.getRoleName()} {acc.name!r} has no action {names}; it has "
                       f"{[action.getName(i) for i in range(action.nActions)]}")

    def press(self, name, role="push button", timeout=20):
        self.act(self.find(role, name, timeout=timeout), "Press", "press", "click")

    def type_into(self, acc, text):
        acc.queryEditableText().setTextContents(text)
        self.d.pump()

    def fill(self, label, text, timeout=10):
        """The field named `label` (by its label, or its own accessible name) gets `text`, and keeps it:
        a press reaches the program about 100 ms late, so a click that clears a form (New Article)
        may land after the typing; the text is typed again until it stays."""
        hits = self.all("text", label) + self.all("password text", label)
        acc = hits[0] if hits else self.labelled(label)
        if acc.getRoleName() == "password text":
            self.type_into(acc, text)  # read back as bullets: nothing to compare
            time.sleep(0.3)
            self.d.pump()
            return
        deadline = time.time() + timeout
        while True:
            self.type_into(acc, text)
            held = 0
            while held < 2 and self.text_of(acc) == text:
                time.sleep(0.3)
                self.d.pump()
                held += 1
            if held == 2 and self.text_of(acc) == text:
                return
            if time.time() > deadline:
                raise E2EError(f"the field {label!r} does not keep {text!r}: {self.text_of(acc)!r}")

    def text_of(self, acc):
        t = acc.queryText()
        return t.getText(0, t.characterCount)

    def field_text(self, label):
        hits = self.all("text", label)
        return self.text_of(hits[0] if hits else self.labelled(label))

    def rows(self, table_name, timeout=20):
        """The visible cells of a table, row by row, read through the Table interface."""
        table = self.find("table", table_name, timeout=timeout).queryTable()
        out = []
        for r in range(table.nRows):
            row = []
            for c in range(table.nColumns):
                cell = table.getAccessibleAt(r, c)
                row.append(cell.name if cell is not None else "")
            out.append(row)
        return out

    def headers(self, table_name):
        table = self.find("table", table_name).queryTable()
        return [table.getColumnDescription(c) for c in range(table.nColumns)]

    def alerts(self):
        """Message boxes on screen: (box, its texts)."""
        out = []
        for w in self.windows():
            if w.getRoleName() == "alert":
                texts = [a.name for a in self.all("label", within=w) if a.name]
                out.append((w, texts))
        return out

    def answer(self, expect=None, button="OK", timeout=20):
        """Waits for a message box, checks its text and presses `button`; returns the texts."""
        deadline = time.time() + timeout
        while True:
            for box, texts in self.alerts():
                joined = " ".join(texts)
                if expect and not re.search(expect, joined):
                    raise E2EError(f"expected a box saying {expect!r}, got {texts}")
                buttons = self.all("push button", button, within=box)
                if not buttons:
                    raise E2EError(f"box {texts} has no {button} button")
                self.act(buttons[0], "Press", "press")
                return texts
            if time.time() > deadline:
                raise E2EError(f"no message box appeared (expected {expect!r})")
            time.sleep(0.25)

    def menu(self, name):
        """Triggers a menu item by name, the way a screen reader user picks it."""
        self.act(self.find("menu item", name, showing=False), "Press", "press", "click", "Toggle")

    def choose(self, combo, item):
        """Opens the combo box's list and types the item's text, then Return, as a keyboard user does."""
        self.focus_window()
        self.act(combo, "ShowMenu", "Press")
        # Keys typed before the list is up would go to the window behind it.
        self._wait_list(combo, True)
        self.d.xdotool("type", "--delay", "60", item)
        self.d.xdotool("key", "Return")
        self._wait_list(combo, False)

    def _wait_list(self, combo, shown, timeout=10):
        deadline = time.time() + timeout
        while True:
            self.d.pump()
            lists = [combo.getChildAtIndex(i) for i in range(combo.childCount)]
            if any(lst is not None and lst.getRoleName() == "list" and self._showing(lst) for lst in lists) == shown:
                return
            if time.time() > deadline:
                raise E2EError(f"the list of {combo.name!r} did not {'open' if shown else 'close'}")
            time.sleep(0.1)

    # -- keyboard ----------------------------------------------------------------------------
    def window_id(self, title=None):
        args = ["search", "--onlyvisible", "--pid", str(self.pid)]
        if title:
            args += ["--name", title]
        ids = self.d.xdotool(*args).stdout.split()
        if not ids:
            raise E2EError(f"no X window for process {self.pid} titled {title!r}")
        return ids[-1]

    def focus_window(self, title=None):
        # No window manager: give the window the keyboard focus as one would.
        self.d.xdotool("windowfocus", self.window_id(title))
        time.sleep(0.3)

    def focused(self, acc):
        self.d.pump()
        try:
            return acc.getState().contains(self.P.STATE_FOCUSED)
        except Exception:
            return False

    def tab_to(self, acc, presses=60):
        """Moves the keyboard focus with Tab until `acc` has it, as a keyboard user reaches a control."""
        for _ in range(presses):
            if self.focused(acc):
                return
            self.keys("Tab")
        raise E2EError(f"Tab never reaches {acc.getRoleName()} {acc.name!r}")

    def keys(self, *keys):
        for k in keys:
            self.d.xdotool("key", "--delay", "80", k)
            time.sleep(0.15)
        self.d.pump()


class Program:
    """A built executable hard-linked into a folder of its own, with setting/setting.json beside it,
    as the packages install it (the executable reads setting/ next to itself)."""

    def __init__(self, desktop, built, folder):
        self.d = desktop
        self.folder = folder
        os.makedirs(os.path.join(folder, "setting"), exist_ok=True)
        self.exe = os.path.join(folder, os.path.basename(built))
        if os.path.exists(self.exe):
            os.unlink(self.exe)
        try:
            os.link(built, self.exe)
        except OSError:
            shutil.copy2(built, self.exe)
        self.proc = None

    @property
    def setting_dir(self):
        return os.path.join(self.folder, "setting")

    def settings(self):
        with open(os.path.join(self.setting_dir, "setting.json"), encoding="utf-8") as f:
            return json.load(f)

    def start(self, env=None):
        log = open(os.path.join(self.folder, "program.log"), "ab")
        self.proc = subprocess.Popen([self.exe], cwd=self.folder, env=self.d.program_env(env), stdout=log,
                                     stderr=subprocess.STDOUT, start_new_session=True)
        self.d.procs.append(self.proc)
        return self.d.application(self.proc.pid)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
