#!/usr/bin/env python3
"""tabdesk, headless, with the real engine on failures that no further engine
run can mend: each is told once, in German and with its cause, the engine is
not started again, and tabdesk exits with 1.

The engine in the program folder is a small script that logs each start and
the engine's exit status, does what the case says to the files at its start
(the source goes, the target folder turns read-only, ...) and then runs the
real engine. Every case runs in a mount namespace of its own whose target
folder is a tmpfs, so that it can be made read-only without any privilege.
A wrong password must end after one message that says so; the right one
must reach the engine without showing up on its command line, in what
tabdesk prints or in any file of the repair.

usage: engine_failure_test.py --tabdesk BIN --tabfixer BIN --tabfixer-killable BIN --corpus DIR
"""

import argparse
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from headless import environment  # noqa: E402

RESTART = "Tabdesk: Das Reparaturprogramm wird neu gestartet"
WRONG = "Das Kennwort ist falsch."
NO_PASSWORD = ("Die Reparatur wurde abgebrochen: ohne das richtige Kennwort lässt sich die Quelldatenbank nicht "
               "öffnen. Es wurde nichts geschrieben.")
# The system's own words, which the user must never see.
ENGLISH = ("Read-only file system", "No such file", "Permission denied", "Is a directory", "Not a directory")
GAVE_UP, WRONG_PASSWORD, KILLED = 2, 5, 137

# label, source (a corpus file, or "junk"), the password tabdesk is given,
# what the engine's start does first (shell; $SOURCE, $FOLDER, $TARGET),
# whether the first start is killed early, data-only, the exit statuses of
# the engine starts (none: tabdesk refused before starting one), the words
# of the cause, tabdesk's lines, whether the target folder stays empty.
CASES = [
    ("Quelle verschwindet", "jet4/adressen_german_wwrk.mdb", None, 'rm "$SOURCE"', False, False,
     [GAVE_UP], "lässt sich nicht lesen (Fehler 3024)", 1, True),
    ("Quelle ist keine Datenbank", "junk", None, "", False, False,
     [], "ist keine Access-Datenbank, die sich lesen oder reparieren ließe", 1, True),
    ("Quelle wird Datenmüll", "jet4/adressen_german_wwrk.mdb", None, 'head -c 16384 /dev/urandom > "$SOURCE"', False,
     False, [GAVE_UP], "Nicht erkanntes Datenbankformat", 1, True),
    ("Zielordner schreibgeschützt vor dem Start", "jet4/adressen_german_wwrk.mdb", None, None, False, False,
     [], "kann nicht geschrieben werden: Das Dateisystem ist schreibgeschützt", 1, True),
    ("Zielordner wird schreibgeschützt", "jet4/adressen_german_wwrk.mdb", None, 'mount -o remount,ro "$FOLDER"',
     False, False, [GAVE_UP], "kann nicht angelegt werden: Das Dateisystem ist schreibgeschützt", 1, True),
    ("Zielordner wird mitten in der Reparatur schreibgeschützt", "jet4/adressen_german_wwrk.mdb", None,
     '[ "$RUN" = 1 ] || mount -o remount,ro "$FOLDER"', True, False,
     [KILLED, GAVE_UP], "Das Dateisystem ist schreibgeschützt", 1, False),
    ("Ziel wird ein Ordner", "jet4/adressen_german_wwrk.mdb", None, 'mkdir "$TARGET"', False, False,
     [GAVE_UP], "ist ein Ordner, keine Datenbankdatei", 1, False),
    ("Zielordner verschwindet", "jet4/adressen_german_wwrk.mdb", None, 'rm -r "$(dirname "$TARGET")"', False, False,
     [GAVE_UP], "Der Ordner der Datenbank", 1, True),
    ("Ziel fehlt beim Datenimport", "jet4/adressen_german_wwrk.mdb", None, "", False, True,
     [GAVE_UP], "wurde nicht gefunden", 1, True),
    ("Kennwort falsch vor dem Start", "encrypted/jet4_password_ucanaccess.mdb", "falsch", "", False, False,
     [], WRONG, 3, True),
    ("Kennwort falsch beim Reparaturprogramm", "encrypted/jet4_password_ucanaccess.mdb", "ucanaccess",
     "export TABFIXER_PASSWORD=falsch", False, False, [WRONG_PASSWORD], WRONG, 3, True),
]


def engine_script(prog, tabfixer, killable, action, killed_first):
    """The engine of a case: logs its arguments and its status, acts, runs the real one."""
    real = shlex.quote(os.path.abspath(tabfixer))
    first = (shlex.quote(os.path.abspath(killable)) + ' "$@"; STATUS=$?') if killed_first else None
    lines = [
        "#!/bin/sh",
        'P=%s; printf "%%s\\n" "$*" >> "$P/runs.txt"; RUN=$(wc -l < "$P/runs.txt")' % shlex.quote(prog),
        action or ":",
        'if [ "$RUN" = 1 ]; then TABFIX_TEST_KILL_AT=12 %s; else %s "$@"; STATUS=$?; fi' % (first, real)
        if killed_first else real + ' "$@"; STATUS=$?',
        'echo $STATUS >> "$P/status.txt"',
        "exit $STATUS",
    ]
    path = os.path.join(prog, "tabfixer")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    os.chmod(path, 0o755)


def lines_of(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8", errors="replace") as f:
        return [line.rstrip("\n") for line in f]


def run_case(args, work, case):
    label, source_name, password, action, killed_first, data_only, statuses, cause, said, empty = case
    prog = os.path.join(work, "prog")
    folder = os.path.join(work, "ziel")
    os.makedirs(prog)
    os.makedirs(folder)
    source = os.path.join(work, "quelle.mdb")
    if source_name == "junk":
        with open(source, "wb") as f:
            f.write(bytes(range(256)) * 64)
    else:
        shutil.copyfile(os.path.join(args.corpus, source_name), source)
    sub = os.path.join(folder, "db")
    target = os.path.join(sub, "neu.mdb")
    engine_script(prog, args.tabfixer, args.tabfixer_killable, action, killed_first)
    env = environment(prog, password=password)
    env.update(SOURCE=source, FOLDER=folder, TARGET=target)
    command = [args.tabdesk, "--headless", "--source", source, "--target", target] + (["--data-only"] if data_only else [])
    # The target folder is a tmpfs of the case's own mount namespace, gone
    # with it: what is left there is listed inside. The one case without an
    # action finds it read-only from the start.
    left = os.path.join(work, "left.txt")
    env["LEFT"] = left
    inside = ('mount -t tmpfs -o size=64m tmpfs "$FOLDER" && mkdir "$FOLDER/db" && %s'
              '{ "$@"; S=$?; ls -A "$FOLDER/db" > "$LEFT" 2> /dev/null; exit $S; }'
              % ('mount -o remount,ro "$FOLDER" && ' if action is None else ""))
    run = subprocess.run(["unshare", "-rm", "sh", "-c", inside, "sh"] + command, env=env, capture_output=True,
                         text=True, errors="replace", timeout=600)
    problems = []
    out = run.stderr
    # Messages of tabdesk; a restart's progress line is none.
    said_lines = [line for line in out.splitlines()
                  if line.startswith("Tabdesk: ") and not line.startswith(RESTART)]
    if run.returncode != 1:
        problems.append("tabdesk's status %d" % run.returncode)
    ran = [int(s) for s in lines_of(os.path.join(prog, "status.txt"))]
    if ran != statuses:
        problems.append("engine statuses %s, not %s" % (ran, statuses))
    if len(said_lines) != said:
        problems.append("%d lines of tabdesk, not %d" % (len(said_lines), said))
    if not said_lines or cause not in said_lines[0]:
        problems.append("the first line does not say: " + cause)
    if WRONG in cause and out.count(WRONG) != 1:
        problems.append("'%s' %d times" % (WRONG, out.count(WRONG)))
    if WRONG in cause and NO_PASSWORD not in said_lines[-1]:
        problems.append("the end is not: " + NO_PASSWORD)
    if "Datenbankpflege beendet" in out:
        problems.append("says it ended")
    for words in ENGLISH:
        if words in out:
            problems.append("English: " + words)
    # The engine's own report of the failure comes once, from its one start.
    engine_lines = [line for line in out.splitlines() if line.startswith("  ")]
    if engine_lines and engine_lines.count(engine_lines[-1]) != 1:
        problems.append("the engine's last line %d times" % engine_lines.count(engine_lines[-1]))
    if empty and lines_of(left):
        problems.append("left in the target folder: %s" % lines_of(left))
    if os.path.exists(os.path.join(prog, "CPFILE")):
        problems.append("the copy marker is left")
    if password and password != "falsch" and any(password in line for line in lines_of(os.path.join(prog, "runs.txt"))):
        problems.append("the password is on the engine's command line")
    return problems, out


def password_stays_secret(args, work):
    """A repair with the right password: it reaches the engine in its
    environment, and nothing shows or stores it in the clear."""
    password = "ucanaccess"
    prog = os.path.join(work, "prog")
    folder = os.path.join(work, "ziel")
    os.makedirs(prog)
    os.makedirs(folder)
    source = os.path.join(work, "quelle.mdb")
    shutil.copyfile(os.path.join(args.corpus, "encrypted/jet4_password_ucanaccess.mdb"), source)
    engine_script(prog, args.tabfixer, args.tabfixer_killable, 'echo "$TABFIXER_PASSWORD" > "$P/given.txt"', False)
    target = os.path.join(folder, "neu.mdb")
    run = subprocess.run([args.tabdesk, "--headless", "--password-stdin", "--source", source, "--target", target],
                         env=environment(prog), input=password + "\n", capture_output=True, text=True,
                         errors="replace", timeout=600)
    problems = []
    if run.returncode != 0:
        problems.append("status %d: %s" % (run.returncode, run.stderr[-800:]))
    if lines_of(os.path.join(prog, "given.txt")) != [password]:
        problems.append("the engine did not get the password in its environment")
    os.remove(os.path.join(prog, "given.txt"))
    if password in run.stdout + run.stderr:
        problems.append("tabdesk printed the password")
    forms = (password.encode(), password.encode("utf-16-le"))
    for place in (prog, folder):
        for name in os.listdir(place):
            path = os.path.join(place, name)
            if os.path.isfile(path) and any(form in open(path, "rb").read() for form in forms):
                problems.append("%s holds the password in the clear" % name)
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tabdesk", required=True)
    parser.add_argument("--tabfixer", required=True)
    parser.add_argument("--tabfixer-killable", required=True)
    parser.add_argument("--corpus", required=True)
    args = parser.parse_args()
    failed = 0
    for case in CASES:
        with tempfile.TemporaryDirectory(prefix="engine_failure_") as work:
            problems, out = run_case(args, work, case)
        failed += bool(problems)
        print("%s %s%s" % ("FAIL" if problems else "ok  ", case[0],
                           ": " + "; ".join(problems) + "\n" + out[-1500:] if problems else ""), flush=True)
    with tempfile.TemporaryDirectory(prefix="engine_failure_") as work:
        problems = password_stays_secret(args, work)
    failed += bool(problems)
    print("%s Kennwort bleibt geheim%s" % ("FAIL" if problems else "ok  ", ": " + "; ".join(problems) if problems else ""))
    total = len(CASES) + 1
    print("%d passed, %d failed" % (total - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
