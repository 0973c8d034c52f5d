#!/usr/bin/python3
# Reads and clicks the program's native menu bars through the accessibility
# bus (python3-gi's Atspi). Usage:
#   menu.py labels                      -> JSON {window title: [[submenu, [items]], ...]}
#   menu.py click TITLE SUBMENU ITEM    -> activates ITEM of SUBMENU in the window whose title contains TITLE
#   menu.py windows                     -> JSON [[role, name], ...] of the program's top-level windows
import json
import sys
import time

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi  # noqa: E402

APP = 'org.nubo.editor'


def children(o):
    return [c for c in (o.get_child_at_index(i) for i in range(o.get_child_count())) if c]


def find(o, role, depth=0):
    if o.get_role_name() == role:
        return o
    if depth > 6:
        return None
    for c in children(o):
        r = find(c, role, depth + 1)
        if r:
            return r
    return None


def toplevels():
    desk = Atspi.get_desktop(0)
    for app in children(desk):
        if app.get_name() == APP:
            return children(app)
    return []


def frames():
    return [f for f in toplevels() if f.get_role_name() == 'frame']


def bar_of(frame):
    bar = find(frame, 'menu bar')
    if not bar:
        return []
    return [(m, [i for i in children(m) if i.get_role_name() == 'menu item']) for m in children(bar)]


def labels():
    out = {}
    for f in frames():
        out[f.get_name()] = [[m.get_name(), [i.get_name() for i in items]] for m, items in bar_of(f)]
    return out


def click(title, submenu, item):
    for f in frames():
        if title not in f.get_name():
            continue
        for m, items in bar_of(f):
            if m.get_name() != submenu:
                continue
            for i in items:
                if i.get_name() == item:
                    i.get_action_iface().do_action(0)
                    return True
    return False


if __name__ == '__main__':
    if sys.argv[1] == 'labels':
        print(json.dumps(labels(), ensure_ascii=False))
    elif sys.argv[1] == 'windows':
        print(json.dumps([[w.get_role_name(), w.get_name()] for w in toplevels()], ensure_ascii=False))
    elif sys.argv[1] == 'click':
        # The accessibility registry can drop a listing on a loaded machine:
        # look again before saying the item is not there.
        ok = False
        for _ in range(5):
            try:
                ok = click(*sys.argv[2:5])
            except Exception:
                ok = False
            if ok:
                break
            time.sleep(1)
        print(json.dumps(ok))
        sys.exit(0 if ok else 3)
