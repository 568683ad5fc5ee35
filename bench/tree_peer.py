#!/usr/bin/python3
# The peer of the tree benchmark: the same application's accessibility tree walked with pyatspi
# (Debian's python3-pyatspi), depth first, reading for each element what the program's tree
# reports: role, states, name, description, identifier, screen extents, child count, action
# names, and the text of text fields; capped at the same number of elements with a frame.
# Usage: tree_peer.py PID WALKS [CAP]; prints one line per walk: "walk SECONDS ELEMENTS".
import sys
import time

import pyatspi

TEXT_ROLES = {pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_PASSWORD_TEXT}


def application(pid):
    for _ in range(100):
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                pass
        time.sleep(0.2)
    return None


def describe(element):
    role = element.getRole()
    element.getState()
    element.name
    element.description
    element.accessibleId
    count = element.childCount
    framed = False
    try:
        extents = element.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        framed = extents.width > 0 and extents.height > 0
    except NotImplementedError:
        pass
    try:
        action = element.queryAction()
        [action.getName(i) for i in range(action.nActions)]
    except NotImplementedError:
        pass
    if role in TEXT_ROLES:
        try:
            text = element.queryText()
            text.getText(0, min(text.characterCount, 4096))
        except NotImplementedError:
            pass
    return framed, count


def walk(root, cap):
    found = 0
    stack = [root]
    while stack and found < cap:
        element = stack.pop()
        if element is None:
            continue
        framed, count = describe(element)
        found += 1 if framed else 0
        if count > 0:
            stack.extend(reversed([element.getChildAtIndex(i) for i in range(count)]))
    return found


def main():
    pid, walks = int(sys.argv[1]), int(sys.argv[2])
    cap = int(sys.argv[3]) if len(sys.argv) > 3 else 1500
    app = application(pid)
    if app is None:
        print("no application", flush=True)
        return 1
    walk(app, cap)  # warm-up, as the program's first request is
    for _ in range(walks):
        start = time.monotonic()
        found = walk(app, cap)
        print("walk %.6f %d" % (time.monotonic() - start, found), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
