"""The desktop program end to end, under a real X server (see desktop-e2e.sh).

Reads the windows through the accessibility bus and acts with the real
pointer and keyboard (xdotool). Checks:
  - a long run cancelled with "Прервать": the clock stops, the stage label and
    the log end with "Расчет преран", the button reads "Закрыть" and closes;
  - a click that lands on the button just as a new run turns it from
    "Закрыть" to "Прервать" does nothing; a deliberate one cancels;
  - a typed system solved with F9 fills the "X" column;
  - a changed free term leaves the "X" values in place, marked stale;
  - a cell that is no number ends the run with its cause in the status bar.
With a screenshot folder it also saves the pictures used by the README.
"""

import os
import random
import subprocess
import sys
import time

import pyatspi

ZYNT, FILES, SHOTS = sys.argv[1], sys.argv[2], (sys.argv[3] if len(sys.argv) > 3 else "")
failures = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what, flush=True)
    if not ok:
        failures.append(what)


def wait_for(fn, timeout=30.0, step=0.1):
    end = time.time() + timeout
    while time.time() < end:
        try:
            value = fn()
            if value:
                return value
        except Exception:
            pass
        time.sleep(step)
    return None


def xdo(*args):
    subprocess.run(["xdotool", *args], check=True)


def shot(name, node=None):
    """A screenshot of the screen, or of the window node with its frame."""
    if not SHOTS:
        return
    os.makedirs(SHOTS, exist_ok=True)
    crop = []
    if node is not None:
        e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        x, y = max(e.x - 4, 0), max(e.y - 28, 0)  # the title bar lies above the client area
        crop = ["-crop", "%dx%d+%d+%d" % (e.width + 8, e.height + 32 + 4, x, y)]
    subprocess.run(["import", "-window", "root", *crop, "+repage", os.path.join(SHOTS, name)], check=True)


def walk(node, depth=0, limit=8):
    """Every accessible below node; tables are not entered (their cells are many)."""
    yield node
    if depth >= limit:
        return
    try:
        role = node.getRoleName()
        count = node.childCount
    except Exception:
        return
    if role == "table":
        return
    for i in range(count):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1, limit)


def app():
    for a in pyatspi.Registry.getDesktop(0):
        if a is not None and a.name == "ZYNT 2.0":
            return a
    return None


def window(prefix):
    a = app()
    if a is None:
        return None
    for w in a:
        if w is not None and w.name.startswith(prefix):
            return w
    return None


def find(root, role, name=None):
    for n in walk(root):
        try:
            if n.getRoleName() == role and (name is None or n.name == name):
                return n
        except Exception:
            pass
    return None


def find_all(root, role):
    return [n for n in walk(root) if n.getRoleName() == role]


def showing(node):
    return node is not None and node.getState().contains(pyatspi.STATE_SHOWING)


def centre(node):
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x + e.width // 2, e.y + e.height // 2


def close_progress():
    """Closes the progress window as a user does, who reads "Закрыть" before clicking it."""
    time.sleep(0.5)
    click(progress_parts()[2])
    return wait_for(lambda: not showing(progress_parts()[0]), 5)


def click(node):
    x, y = centre(node)
    xdo("mousemove", str(x), str(y))
    time.sleep(0.1)
    xdo("click", "1")


def text_of(node):
    return node.queryText().getText(0, -1)


def progress_parts():
    dialog = window("Решение ZYNT")
    # what the window shows: the cause of a failed run is a label that is hidden otherwise
    labels = sorted((n for n in find_all(dialog, "label") if showing(n)), key=lambda n: centre(n)[0])
    return dialog, labels, find(dialog, "push button"), find(dialog, "text")


def table():
    return find(window("ZYNT 2.0"), "table")


def cell(r, c):
    """Data cell (row r, column c) in the grid's numbering, 1-based."""
    return table().queryTable().getAccessibleAt(r - 1, c - 1)


def type_cell(r, c, text):
    click(cell(r, c))
    if text:
        xdo("type", "--delay", "30", "--", text)
    else:
        xdo("key", "Delete")
    xdo("key", "Return")
    time.sleep(0.2)


def press_f9():
    main = window("ZYNT 2.0")
    x, y = centre(find(main, "table"))
    xdo("mousemove", str(x), str(y))
    xdo("key", "F9")


def long_system(path, n):
    rnd = random.Random(1)
    with open(path, "w", newline="") as f:
        for i in range(n):
            row = [str(rnd.randint(-9, 9)) for _ in range(n)]
            row[i] = str(20 * n)
            row.append(str(rnd.randint(-9, 9)))
            f.write("\t".join(row) + "\t\r\n")


def main():
    big = os.path.join(FILES, "long.txt")
    long_system(big, 2000)
    with open(os.path.join(os.environ["XDG_CONFIG_HOME"], "ZYNT 2.0.ini"), "w") as f:
        f.write("[AutoSave]\nLoadedFile=%s\nMethod=0\nAutoSave=0\nTop=20\nLeft=20\nWidth=640\nHeight=420\n" % big)
    program = subprocess.Popen([ZYNT], cwd=FILES)
    try:
        check(wait_for(lambda: window("ZYNT 2.0: long.txt"), 60) is not None, "the window opens with the last file")

        # a long run, cancelled by the real pointer
        press_f9()
        check(wait_for(lambda: showing(progress_parts()[0])) is not None, "F9 shows the progress window")
        dialog, labels, button, memo = progress_parts()
        check(wait_for(lambda: progress_parts()[2].name == "Прервать", 10) is not None, "the button reads Прервать")
        time.sleep(1.0)
        click(button)
        ended = wait_for(lambda: progress_parts()[2].name == "Закрыть", 30)
        check(ended is not None, "after the cancel the button reads Закрыть")
        dialog, labels, button, memo = progress_parts()
        check(labels[0].name == "Расчет преран", "the stage label says the run was cancelled: %r" % labels[0].name)
        check(text_of(memo).splitlines()[-1] == "Расчет преран", "the log ends with its one closing line")
        clock = labels[-1].name
        time.sleep(2.2)
        check(progress_parts()[1][-1].name == clock, "the clock has stopped at %s" % clock)
        shot("progress-cancelled.png", progress_parts()[0])

        # "Закрыть" closes; F9 at once brings a new run under the pointer, whose first click is ignored
        click(button)
        check(wait_for(lambda: not showing(progress_parts()[0]), 5) is not None, "Закрыть closes the window")
        xdo("key", "F9")
        check(wait_for(lambda: showing(progress_parts()[0]) and progress_parts()[2].name == "Прервать", 10)
              is not None, "the next F9 starts a run")
        xdo("click", "1")  # the pointer has not moved since "Закрыть"
        time.sleep(0.6)
        check(showing(progress_parts()[0]) and progress_parts()[2].name == "Прервать",
              "a click aimed at the old Закрыть neither closes the window nor cancels")
        xdo("click", "1")  # a deliberate click
        check(wait_for(lambda: progress_parts()[2].name == "Закрыть", 30) is not None, "a deliberate click cancels")
        check(showing(progress_parts()[0]), "and the window stays to show how the run ended")
        check(close_progress() is not None, "Закрыть closes the window")

        # a typed system: New, order 2, the cells, F9
        menu_new = find(window("ZYNT 2.0"), "menu item", "Новый")
        menu_new.queryAction().doAction(0)
        check(wait_for(lambda: window("ZYNT 2.0").name == "ZYNT 2.0", 10) is not None, "Новый empties the system")
        order = find(window("ZYNT 2.0"), "text")
        click(order)
        xdo("key", "ctrl+a")
        xdo("type", "2")
        xdo("key", "Return")
        wait_for(lambda: table().queryTable().nColumns == 4, 10)
        for r, c, t in ((1, 1, "2"), (1, 3, "4"), (2, 2, "1"), (2, 3, "-3")):
            type_cell(r, c, t)
        press_f9()
        check(wait_for(lambda: cell(1, 4).name == "-2" and cell(2, 4).name == "3", 20) is not None,
              "F9 writes the unknowns -2 and 3")
        check(close_progress() is not None, "Закрыть closes the window")
        xdo("mousemove", "5", "5")
        time.sleep(0.3)
        shot("main-window.png", window("ZYNT 2.0"))

        # the free term changes: the values stay, drawn as stale, with a tooltip
        type_cell(2, 3, "-4")
        check(cell(2, 4).name == "3", "the old unknown stays visible")
        x, y = centre(cell(2, 4))
        xdo("mousemove", str(x), str(y))
        time.sleep(1.5)
        shot("stale-x.png", window("ZYNT 2.0"))

        # a cell that is no number: the cause in the status bar, the cell selected
        type_cell(2, 2, "abc")
        press_f9()
        status = wait_for(lambda: find(window("ZYNT 2.0"), "status bar"), 10)
        cause = "Строка 2, столбец 2: «abc» — не число"
        said = wait_for(lambda: any(cause in (n.name or "") or cause in _text(n) for n in walk(status)), 20)
        check(said is not None, "the status bar names the cell that is no number")
        shown = wait_for(lambda: any(n.name == cause and showing(n)
                                     for n in find_all(window("Решение ZYNT"), "label")), 10)
        check(shown is not None, "the progress window says why under its log")
        shot("failed-run-cause.png", progress_parts()[0])
        check(close_progress() is not None, "Закрыть closes the window")
        xdo("mousemove", "5", "5")
        time.sleep(0.3)
        shot("status-bar-error.png", window("ZYNT 2.0"))

        # a block copied with the keyboard and pasted elsewhere, past the grid: the order grows
        type_cell(2, 2, "1")
        click(cell(1, 1))
        xdo("key", "shift+Right", "shift+Down", "ctrl+c")
        click(cell(2, 3))
        xdo("key", "ctrl+v")
        question = wait_for(lambda: find(app(), "push button", "OK"), 10)
        check(question is not None, "a block past the grid asks to enlarge the order")
        question.queryAction().doAction(0)
        check(wait_for(lambda: table().queryTable().nColumns == 5, 10) is not None, "the order grows to 3")
        check(cell(2, 3).name == "2" and cell(3, 4).name == "1", "the block lands at the current cell")
        xdo("mousemove", "5", "5")
        time.sleep(0.3)
        shot("selected-block.png", window("ZYNT 2.0"))
        # and Ctrl+Z takes the whole paste back, the larger order with it
        xdo("key", "ctrl+z")
        check(wait_for(lambda: table().queryTable().nColumns == 4, 10) is not None, "Ctrl+Z undoes the paste")
    finally:
        program.kill()
        program.wait()
    return 1 if failures else 0


def _text(node):
    try:
        return text_of(node)
    except Exception:
        return ""


if __name__ == "__main__":
    sys.exit(main())
