"""tabdesk --headless in a work folder of its own, as the end-to-end tests
and the damage benchmark run it: a program folder with the engine (its
heartbeat and markers live there) and the environment that names it."""

import os


def program_folder(work, tabfixer):
    """WORK/prog with `tabfixer` linked in as the engine."""
    prog = os.path.join(work, "prog")
    os.makedirs(prog, exist_ok=True)
    link = os.path.join(prog, "tabfixer")
    if not os.path.lexists(link):
        os.symlink(os.path.abspath(tabfixer), link)
    return prog


def environment(prog, password=None, wait_ms=None):
    """The environment for tabdesk: its program folder, the source's password
    (or none) and, where given, how long it waits for a heartbeat."""
    env = dict(os.environ, TABDESK_PROGRAM_DIR=prog)
    if wait_ms is not None:
        env["TABDESK_WAIT_MS"] = str(wait_ms)
    env.pop("TABFIXER_PASSWORD", None)
    if password is not None:
        env["TABFIXER_PASSWORD"] = password
    return env
