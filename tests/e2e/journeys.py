#!/usr/bin/python3
"""End-to-end journeys through the built programs, driven the way a screen reader user
drives them: every control is found by its accessible name, keys go to the window.

    journeys.py BUILD_DIR DB_DIR JOURNEY [JOURNEY ...]

DB_DIR is a server made by e2e-db.sh (scripts/db.sh with the demo content). Screenshots of
the real windows go to BUILD_DIR/e2e/screenshots."""

import csv
import os
import shutil
import subprocess
import sys
import tempfile
import time
import traceback
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_session import Desktop, E2EError, Program  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
DB_SH = os.path.join(ROOT, "scripts", "db.sh")


class World:
    def __init__(self, build, db_dir, desktop, workdir):
        self.build = build
        self.db_dir = db_dir
        self.d = desktop
        self.workdir = workdir
        self.tool = os.path.join(build, "tools", "quillon_admin")
        self.accounts = {}
        self.staff = []
        with open(os.path.join(db_dir, "demo-accounts.txt"), encoding="utf-8") as f:
            for line in f:
                user, role, password = line.split()
                self.staff.append((user, role.lower(), password))
                self.accounts[role.lower()] = self.accounts.get(role.lower()) or (user, password)
        self.creds = {}
        with open(os.path.join(db_dir, "credentials.env"), encoding="utf-8") as f:
            for line in f:
                if "=" in line:
                    k, v = line.strip().split("=", 1)
                    self.creds[k] = v

    def password(self, user):
        return next(p for u, _, p in self.staff if u == user)

    def programs(self, name):
        """The client and the console, each in a folder of its own with settings as db.sh writes them."""
        folder = os.path.join(self.workdir, name)
        client = Program(self.d, os.path.join(self.build, "client", "quillon_client"), os.path.join(folder, "client"))
        console = Program(self.d, os.path.join(self.build, "console", "quillon_manager"),
                          os.path.join(folder, "console"))
        subprocess.run(["bash", DB_SH, "settings", self.db_dir, self.tool, client.setting_dir, console.setting_dir],
                       check=True, stdout=subprocess.DEVNULL)
        return client, console

    def sql(self, statement):
        out = subprocess.run(["bash", DB_SH, "sql", self.db_dir, "--batch", "--skip-column-names", "HelpDesk",
                              "-e", statement], check=True, capture_output=True, text=True).stdout
        return [line.split("\t") for line in out.splitlines()]

    def db(self, command):
        subprocess.run(["bash", DB_SH, command, self.db_dir], check=True, stdout=subprocess.DEVNULL)


def wait_for(what, check, timeout=60, step=0.5):
    deadline = time.time() + timeout
    last = None
    while time.time() < deadline:
        try:
            last = check()
            if last:
                return last
        except E2EError as e:
            last = e
        time.sleep(step)
    raise E2EError(f"timed out waiting for {what} (last seen: {last})")


def sign_in(console_app, user, password, shot=None, world=None):
    console_app.fill("User Name:", user)
    console_app.fill("Password:", password)
    if shot:
        world.d.screenshot(shot, console_app.window_id("Quillon System"))
    console_app.press("LOGIN")


def signed_in_console(w, journey, role):
    """The console of a journey's own, signed in with the demo account of `role`."""
    _, console = w.programs(journey)
    user, password = w.accounts[role]
    m = console.start({"USERNAME": user})
    sign_in(m, user, password)
    return m


def submit_case(c, description):
    c.press("SERVICE")
    c.choose(c.labelled("Case Type:"), "Printer")
    c.choose(c.labelled("Case Level:"), "2")
    c.fill("Case Request Description:", description)
    c.press("SEND REQUEST")
    c.answer("has been sent to Helpdesk")


def open_from_list(app, table_name, case_id, window_title):
    """Keyboard only: focus the list, sort it newest first (Alt+Down on the ID column), Return."""
    table = app.find("table", table_name)
    app.focus_window(window_title)
    app.tab_to(table)
    app.keys("ctrl+Home", "alt+Down")
    wait_for(f"case {case_id} first in {table_name}", lambda: app.rows(table_name)[0][0] == str(case_id), 20)
    app.keys("Return")
    wait_for("the case's details", lambda: app.field_text("ID Number:") == str(case_id), 20)


# ---- journeys ---------------------------------------------------------------------------

def banner(app, words, timeout=60):
    """The alert banner a program shows where no tray is, once its text holds `words`."""
    def shown():
        for acc in app.all():
            try:
                if acc.name.startswith("Alert: ") and words in acc.name:
                    return acc
            except Exception:
                continue
        return None
    return wait_for(f"an alert saying {words!r}", shown, timeout)


def case_lifecycle(w):
    """An employee reports a case; the signed-in engineer is alerted and opens it from the alert,
    takes it and hands it over; the second engineer closes it. The employee is told of each step
    and the case leaves their open cases."""
    client, console = w.programs("case_lifecycle")
    first, second = [u for u, role, _ in w.staff if role == "engineer"][:2]
    m = console.start({"USERNAME": first})
    sign_in(m, first, w.password(first), shot="sign-in", world=w)
    title = "Quillon Engineer Console"
    m.find("table", "New Cases Today", timeout=60)

    description = f"Printer on floor 2 jams ({uuid.uuid4().hex[:8]})"
    c = client.start({"USERNAME": "anna.berg"})
    c.find("push button", "SEND REQUEST", showing=False)
    submit_case(c, description)
    case_id = int(wait_for("the stored case", lambda: w.sql(
        f"SELECT id FROM Ticket WHERE issueDescription = '{description}' AND employeeName = 'anna.berg'"))[0][0])
    wait_for("the case among my open cases",
             lambda: any(row and row[0] == str(case_id) for row in c.rows("My Open Cases")))
    w.d.screenshot("client-own-cases", c.window_id("Quillon Client"))

    banner(m, f"New case #{case_id} from anna.berg")
    w.d.screenshot("engineer-alert", m.window_id(title))
    m.press("Open alert")
    wait_for("the alerted case's details", lambda: m.field_text("ID Number:") == str(case_id), 20)
    m.press("Take Case")
    m.answer("Sucess")
    banner(c, f"Your case #{case_id} was taken by {first}")
    m.choose(m.labelled("Handover To:"), second)
    m.press("Handover Case")
    m.answer("Sucess to handover the case")
    banner(c, f"Your case #{case_id} was handed over to {second}")
    w.d.screenshot("client-told", c.window_id("Quillon Client"))
    console.stop()

    # The second engineer's own console: the case waits in their list.
    m = console.start({"USERNAME": second})
    sign_in(m, second, w.password(second))
    m.find("table", "New Cases Today", timeout=60)
    m.menu("All My Cases")
    open_from_list(m, "All My Cases", case_id, title)
    m.fill("Solution:", "Cleared the paper path and replaced the roller")
    m.press("Close Case")
    m.answer("Sucess to close the case")
    status = w.sql(f"SELECT issueStatus, itEngineer FROM Ticket WHERE id = {case_id}")[0]
    if status != ["Closed", second]:
        raise E2EError(f"case {case_id} is {status} after closing")
    history = w.sql(f"SELECT action, actorName FROM CaseHistory WHERE caseId = {case_id} AND action <> 'created' "
                    "ORDER BY id")
    if history != [["taken", first], ["handed over", first], ["closed", second]]:
        raise E2EError(f"the history does not name who did what: {history}")
    banner(c, f"Your case #{case_id} was closed")
    wait_for("the closed case gone from my open cases",
             lambda: all(not row or row[0] != str(case_id) for row in c.rows("My Open Cases")), 60)
    m.menu("All Cases")
    m.find("table", "All Cases")
    w.d.screenshot("engineer-all-cases", m.window_id(title))


def knowledge_article(w):
    """The manager writes an article, publishes it and finds it with the search."""
    m = signed_in_console(w, "knowledge_article", "manager")
    m.menu("Knowledge Library")
    word = "zq" + uuid.uuid4().hex[:6]
    title = f"Docking station shows no picture {word}"
    m.press("New Article")
    m.fill("Title:", title)
    m.fill("Problem:", "The external screen stays black after docking.")
    m.fill("Solution:", "Unplug the dock's power for ten seconds, then dock again.")
    m.press("Save")
    m.answer("The article is saved")
    if w.sql(f"SELECT published FROM KnowledgeArticle WHERE title = '{title}'") != [["0"]]:
        raise E2EError("the new article is not stored as a draft")
    m.press("Edit")
    m.act(m.find("check box", "Published (employees can find it)"), "Toggle", "Press")
    m.press("Save")
    m.answer("The article is saved")
    if w.sql(f"SELECT published FROM KnowledgeArticle WHERE title = '{title}'") != [["1"]]:
        raise E2EError("the article was not published")
    m.fill("Search the knowledge library", word)
    m.press("Search")
    wait_for("the article in the results",
             lambda: [r[:1] + r[-1:] for r in m.rows("Articles found")] == [[title, "Published"]], 20)
    w.d.screenshot("knowledge-library", m.window_id("Manager Console"))

    # An employee describing the same trouble is offered the article while typing.
    client, _ = w.programs("knowledge_article_client")
    c = client.start({"USERNAME": "anna.berg"})
    c.press("SERVICE")
    c.fill("Case Request Description:", f"my docking station {word} shows no picture")
    suggestions = c.find("list", "Knowledge Suggestions")
    wait_for("the article among the suggestions",
             lambda: title in [suggestions.getChildAtIndex(i).name for i in range(suggestions.childCount)], 30)
    w.d.screenshot("client-knowledge-suggestion", c.window_id("Quillon Client"))


def report_page(w):
    """An engineer reads the weekly report: its figures as a table, its chart as text."""
    m = signed_in_console(w, "report_page", "engineer")
    m.menu("Weekly Report")
    rows = wait_for("the report's figures", lambda: [r for r in m.rows("Report figures") if any(r)], 60)
    if not any(cell.strip().isdigit() for row in rows for cell in row):
        raise E2EError(f"the report shows no figures: {rows}")
    chart = wait_for("the chart's text", lambda: [a for a in m.all("panel") + m.all("canvas") + m.all("filler")
                                                   if a.name.startswith("Cases created and closed")], 30)[0]
    if "Created" not in chart.description:
        raise E2EError(f"the chart has no figures as text: {chart.description!r}")


def settings_with_tls(w):
    """A console whose settings run in clear starts (it needs no session before sign-in), but the
    server offers encryption: sign-in is refused in words before the staff member's name leaves the
    desktop. The user enters the CA file in the sign-in window's settings, saves, and the restarted
    program signs in over TLS."""
    _, console = w.programs("settings_with_tls")
    # As a desktop set up before TLS: the file names the server only, in clear.
    plain = subprocess.run([w.tool, "write-settings", os.path.join(console.setting_dir, "setting.json"), "127.0.0.1",
                            w.creds["QUILLON_DB_PORT"], "", "--no-tls"],
                           input="\n", text=True, capture_output=True)
    if plain.returncode != 0:
        raise E2EError(f"write-settings failed: {plain.stderr}")
    user, password = w.accounts["engineer"]
    denied = "SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME = 'ACCESS_DENIED_ERRORS'"
    denied_before = w.sql(denied)
    m = console.start()
    sign_in(m, user, password)
    m.answer("offers encryption.*CA file")
    # No sign-in reached the server: a clear one would have been refused there (the account needs TLS).
    if w.sql(denied) != denied_before:
        raise E2EError("the console tried to sign in without TLS")
    m.press("Server Configuration")
    m.fill("CA File:", w.creds["QUILLON_DB_TLS_CA"])
    box = m.find("check box", "Verify server name")
    if not box.getState().contains(m.P.STATE_CHECKED):
        m.act(box, "Toggle", "Press")
    w.d.screenshot("sign-in-settings", m.window_id("Quillon System"))
    m.press("S A V E")
    m.answer("saved successful")
    text = open(os.path.join(console.setting_dir, "setting.json"), encoding="utf-8").read()
    if w.creds["QUILLON_DB_TLS_CA"] not in text:
        raise E2EError(f"setting.json does not name the CA file: {text}")
    # The program restarts itself; the new one signs in over TLS with what was saved.
    again = wait_for("the restarted console", lambda: restarted(w, console, m.pid), 60)
    sign_in(again, user, password)
    again.find("table", "New Cases Today", timeout=60)


def restarted(w, program, old_pid):
    out = subprocess.run(["pgrep", "-f", "-x", program.exe], capture_output=True, text=True).stdout.split()
    for pid in (int(p) for p in out):
        if pid != old_pid:
            w.d.adopt(pid)
            return w.d.application(pid, timeout=30)
    return None


def database_late(w):
    """The employee's program starts before the database; the database comes; Connect DB, then a case."""
    client, _ = w.programs("database_late")
    w.db("stop")
    try:
        c = client.start({"USERNAME": "ben.ortiz"})
        c.answer("Could not connect to database server")
    finally:
        w.db("start")
    c.press("Connect DB")
    description = f"Laptop does not charge ({uuid.uuid4().hex[:8]})"
    submit_case(c, description)
    wait_for("the stored case", lambda: w.sql(
        f"SELECT id FROM Ticket WHERE issueDescription = '{description}' AND employeeName = 'ben.ortiz'"))


def console_database_late(w):
    """The console starts before the database: one box, then it keeps trying by itself and the
    engineer signs in once the database is there, without pressing anything else."""
    _, console = w.programs("console_database_late")
    w.db("stop")
    try:
        m = console.start()
        m.answer("Could not connect")
        time.sleep(5)
        if m.alerts():
            raise E2EError(f"a second box while the server is away: {m.alerts()[0][1]}")
    finally:
        w.db("start")
    user, password = w.accounts["engineer"]
    login = m.find("push button", "LOGIN")
    wait_for("LOGIN enabled", lambda: login.getState().contains(m.P.STATE_ENABLED), 90)
    sign_in(m, user, password)
    m.find("table", "New Cases Today", timeout=60)


def export_all_cases(w, cases=100_000):
    """With a hundred thousand cases in the database, All Cases → Export... writes every one of them,
    in the list's order, while the window keeps answering."""
    have = int(w.sql("SELECT COUNT(*) FROM Ticket")[0][0])
    if have < cases:
        # Old closed cases, as years of work leave them: the triggers count them as the programs' writes do.
        w.sql(f"""INSERT INTO Ticket (employeeName, employeeDepartment, issueType, issueLevel, issueDescription,
                    issueCreateTime, issueStatus, solutionDescription, issueSolvedTime, attachedFile, itEngineer,
                    remarkInformation)
                  SELECT CONCAT('user', seq % 500), 'Finance', 'Printer', 1 + seq % 4,
                         CONCAT('Archived case ', seq), NOW() - INTERVAL 400 DAY + INTERVAL seq SECOND, 'Closed',
                         'Replaced the toner', NOW() - INTERVAL 400 DAY + INTERVAL seq + 3600 SECOND, '',
                         'alice.eng', ''
                  FROM seq_1_to_{cases - have}""")
    total = int(w.sql("SELECT COUNT(*) FROM Ticket")[0][0])
    m = signed_in_console(w, "export_all_cases", "engineer")
    title = "Quillon Engineer Console"
    m.menu("All Cases")
    table = m.find("table", "All Cases")
    m.focus_window(title)
    m.tab_to(table)
    target = os.path.join(w.workdir, "all-cases.csv")
    # The list's own menu, from the keyboard (the key a keyboard has for it). Qt 6.4 does not show
    # a context menu on the accessibility bus, so its one item is picked as a sighted keyboard user does.
    m.keys("Menu", "Down", "Return")
    m.find("dialog", "Export", timeout=20)
    name = m.labelled("File name:")
    m.type_into(name, target)
    m.keys("Return")
    started = time.time()
    texts = m.answer(r"rows were written", timeout=300)
    print(f"export of {total} cases: {time.time() - started:.1f} s; {texts}")
    with open(target, encoding="utf-8", newline="") as f:
        rows = sum(1 for _ in csv.reader(f)) - 1  # descriptions may hold line breaks
    if rows != total or f"{total} rows" not in " ".join(texts):
        raise E2EError(f"{rows} rows in the file, {total} cases in the database; the box said {texts}")


def backup_from_dialog(w):
    """The manager makes a backup from the Database Backup dialog; the file it names verifies."""
    m = signed_in_console(w, "backup_from_dialog", "manager")
    m.menu("Database Backup")
    folder = os.path.join(w.workdir, "backups")
    os.makedirs(folder)
    m.fill("Backup folder:", folder)
    w.d.screenshot("backup-dialog", m.window_id("Database Backup"))
    m.press("Start Backup")
    texts = m.answer("Backup written and checked", timeout=300)
    files = [os.path.join(folder, f) for f in os.listdir(folder)]
    if len(files) != 1 or files[0] not in " ".join(texts):
        raise E2EError(f"the folder holds {files}; the box said {texts}")
    verify = subprocess.run([w.tool, "verify", files[0]], capture_output=True, text=True)
    if verify.returncode != 0:
        raise E2EError(f"the backup does not verify: {verify.stdout}{verify.stderr}")


JOURNEYS = {f.__name__: f for f in (case_lifecycle, knowledge_article, report_page, settings_with_tls, database_late,
                                    export_all_cases, backup_from_dialog, console_database_late)}


# Screenshots the user guide shows, as the journeys take them from the real programs:
# QUILLON_GUIDE_IMAGES=docs/images ctest -L e2e refreshes them.
GUIDE_IMAGES = {"engineer-alert": "alert-banner", "client-told": "client-notice", "backup-dialog": "database-backup",
                "client-knowledge-suggestion": "client-suggestions", "engineer-all-cases": "case-list"}


def copy_guide_images(shots):
    target = os.environ.get("QUILLON_GUIDE_IMAGES")
    if not target:
        return
    for shot, image in GUIDE_IMAGES.items():
        source = os.path.join(shots, shot + ".png")
        if os.path.exists(source):
            shutil.copyfile(source, os.path.join(target, image + ".png"))


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    build, db_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    names = sys.argv[3:]
    if len(names) > 1:
        # The accessibility library binds to one bus per process: one journey, one process.
        return max(subprocess.run([sys.executable, os.path.abspath(__file__), build, db_dir, n]).returncode
                   for n in names)
    shots = os.path.join(build, "e2e", "screenshots")
    os.makedirs(os.path.join(build, "e2e"), exist_ok=True)
    failed = 0
    for name in names:
        workdir = tempfile.mkdtemp(prefix=f"{name}-", dir=os.path.join(build, "e2e"))
        desktop = Desktop(workdir, shots)
        started = time.time()
        try:
            desktop.start()
            JOURNEYS[name](World(build, db_dir, desktop, workdir))
            print(f"PASS {name} ({time.time() - started:.0f} s)")
            copy_guide_images(shots)
            shutil.rmtree(workdir, ignore_errors=True)
        except Exception:
            failed += 1
            traceback.print_exc()
            try:
                print("screen at the failure:", desktop.screenshot(f"failed-{name}"))
            except Exception:
                pass
            for root, _, files in os.walk(workdir):
                for f in files:
                    if f.endswith(".log"):
                        print(f"--- {os.path.join(root, f)}")
                        print(open(os.path.join(root, f), errors="replace").read()[-3000:])
            print(f"FAIL {name} ({time.time() - started:.0f} s)")
        finally:
            desktop.stop()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
