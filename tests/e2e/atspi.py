"""The program's windows as a screen reader sees them: AT-SPI through pyatspi (the system
python's python3-pyatspi), on the accessibility bus that the desktop rig starts with
VOXLET_RIG_ATSPI=1. The program must run with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1.

Controls are found by their accessible role and name, which for Qt widgets are the visible label
(a QFormLayout's label names its field); every lookup polls, since windows and rows appear a
moment after the command that shows them.
"""

import os
import subprocess

from harness import wait_for

# pyatspi reads the accessibility bus's address from these at its first call: they are set from
# the rig before it is imported (each scenario runs in a process of its own).
_pyatspi = None


def connect(env):
    """Points this process at the rig's accessibility bus and returns the pyatspi module."""
    global _pyatspi
    if _pyatspi is not None:
        return _pyatspi
    out = subprocess.run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
                          "/org/a11y/bus", "org.a11y.Bus.GetAddress"], env=env, capture_output=True,
                         text=True, timeout=10, check=True).stdout.strip()
    for name in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"):
        if env.get(name):
            os.environ[name] = env[name]
    os.environ["AT_SPI_BUS_ADDRESS"] = out
    import pyatspi  # noqa: E402 (after the bus is chosen)
    _pyatspi = pyatspi
    return pyatspi


def _children(node):
    try:
        return [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:  # a node that went away while being read
        return []


def role(node):
    """The role's name as AT-SPI spells it: "push button", "text", "list item", "frame"…"""
    return node.getRoleName()


def descendants(root, role_name=None, name=None, showing_only=True):
    """Every node under `root` (breadth first) with that role and name (None: any)."""
    found, queue = [], [root]
    while queue:
        node = queue.pop(0)
        if node is None:
            continue
        kids = _children(node)
        for kid in kids:
            if kid is None:
                continue
            if ((role_name is None or role(kid) == role_name) and (name is None or kid.name == name)
                    and (not showing_only or showing(kid))):
                found.append(kid)
        queue.extend(kids)
    return found


def find(root, role_name=None, name=None, timeout=5):
    """The first node under `root` with that role and name, once there is one."""
    return wait_for(lambda: (descendants(root, role_name, name) or [None])[0], timeout,
                    what=f"a {role_name or 'node'} named {name!r}")


FIELD_ROLES = ("text", "entry", "password text", "spin button", "combo box")


def find_field(root, name, timeout=5):
    """The editable field named `name` (by its label), not the label itself."""
    return wait_for(lambda: next((n for n in descendants(root, None, name) if role(n) in FIELD_ROLES),
                                 None), timeout, what=f"a field named {name!r}")


def application(name="voxlet", timeout=15):
    """The program's root on the accessibility bus (its name compared without case)."""
    desktop = _pyatspi.Registry.getDesktop(0)

    def look():
        for app in _children(desktop):
            if app is not None and app.name.lower() == name.lower():
                return app
        return None
    return wait_for(look, timeout, interval=0.2, what=f"the application {name!r} on the AT-SPI bus")


def window(app, title, timeout=10):
    """The program's top-level window (frame or dialog) titled `title`, once it shows."""
    def look():
        for node in _children(app):
            if node is not None and node.name == title and showing(node):
                return node
        return None
    return wait_for(look, timeout, interval=0.1, what=f"the window {title!r}")


def gone(app, title):
    """True when no showing top-level window of the program is titled `title`."""
    return not any(n is not None and n.name == title and showing(n) for n in _children(app))


def showing(node):
    try:
        return node.getState().contains(_pyatspi.STATE_SHOWING)
    except Exception:
        return False


def checked(node):
    return node.getState().contains(_pyatspi.STATE_CHECKED)


def focused(node):
    return node.getState().contains(_pyatspi.STATE_FOCUSED)


def press(node):
    """Runs the node's first action (a button's press, a check box's toggle)."""
    action = node.queryAction()
    if action.nActions < 1:
        raise AssertionError(f"{role(node)} {node.name!r} has no action")
    action.doAction(0)


def set_text(node, text):
    """Replaces the text of an editable field, as typing it would."""
    node.queryEditableText().setTextContents(text)


def text(node):
    t = node.queryText()
    return t.getText(0, t.characterCount)


def grab_focus(node):
    node.queryComponent().grabFocus()


def select_child(container, index):
    """Selects the `index`-th child of a list, table or combo box."""
    container.querySelection().selectChild(index)


def names(nodes):
    return [n.name for n in nodes]
