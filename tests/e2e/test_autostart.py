"""Starting at login: the tray menu's entry writes the autostart entry for the installed program
and removes it again."""

import subprocess

from harness import VOXLET, wait_for
from test_menu import Menu

# Menu rows from the top: cancel, correction, hotkey, add word, last dictation, microphone, pausing
# the players, then this one.
AUTOSTART = 8


class Autostart(Menu):
    paste_target = False

    def menu_at(self, row, shot):
        """Opens the menu, moves to `row` and takes a screenshot; closes it again."""
        self.open_menu()
        for _ in range(row):
            self.desktop.run(["xdotool", "key", "Down"], check=True)
        self.desktop.screenshot(shot, crop="800x300+0+0")
        self.desktop.run(["xdotool", "key", "Escape"], check=True)
        wait_for(lambda: not self.menu_open(), 5, what="the menu to close")

    def test_entry_writes_and_removes_the_autostart_file(self):
        entry = self.app.xdg / "autostart" / "org.voxlet.Voxlet.desktop"
        self.assertFalse(entry.exists())
        self.menu_at(AUTOSTART, "menu-autostart-off")

        self.choose(AUTOSTART)
        wait_for(entry.exists, 5, what=f"the autostart entry {entry}")
        fields = dict(line.split("=", 1) for line in entry.read_text().splitlines()[1:] if "=" in line)
        self.assertEqual(entry.read_text().splitlines()[0], "[Desktop Entry]")
        self.assertEqual(fields["Exec"], str(VOXLET.resolve()))
        self.assertEqual((fields["Type"], fields["Name"]), ("Application", "Voxlet"))
        check = subprocess.run(["desktop-file-validate", str(entry)], capture_output=True, text=True,
                               check=False)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        self.assertNotIn("error:", check.stdout + check.stderr)
        self.menu_at(AUTOSTART, "menu-autostart-on")

        self.choose(AUTOSTART)
        wait_for(lambda: not entry.exists(), 5, what="the autostart entry to be removed")
        self.assertEqual(list(entry.parent.iterdir()), [])
