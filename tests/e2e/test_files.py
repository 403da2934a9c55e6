"""The data folder as the program leaves it: every file the user's alone, key files that others
may read reported."""

import stat

from harness import CORRECTED, Scenario, wait_for


def modes(folder):
    """Permission bits of the folder and of everything in it, by path relative to the folder."""
    return {str(p.relative_to(folder)): stat.S_IMODE(p.lstat().st_mode)
            for p in [folder, *sorted(folder.rglob("*"))]}


class FreshDataFolder(Scenario):
    start_program = False

    def test_every_file_is_the_users_alone_after_one_dictation(self):
        data = self.app.data
        # Made by hand with the usual umask; the program copies the dictionary itself.
        (data / "dictionary.yaml").unlink(missing_ok=True)
        data.chmod(0o755)
        self.app.config_path.chmod(0o644)
        self.start_voxlet()
        self.target.focus()
        self.dictate()
        wait_for(lambda: self.target.text() == CORRECTED + " ", 20,
                 what=f"the pasted text (now {self.target.text()!r})")
        self.wait_idle()

        found = modes(data)
        folders = {"."} | {str(p.relative_to(data)) for p in data.rglob("*") if p.is_dir()}
        self.assertEqual({name: 0o700 if name in folders else 0o600 for name in found}, found)
        self.assertLessEqual({".env", "config.yaml", "dictionary.yaml", "history.jsonl", "murmel.log"},
                             set(found))


class KeyFileReadableByOthers(Scenario):
    start_program = False

    def test_one_notice_at_start_and_a_log_line(self):
        env = self.app.data / ".env"
        env.chmod(0o644)
        self.start_voxlet()
        [notice] = self.wait_notification(lambda n: str(env) in n)
        self.assertIn("0644", notice)
        self.assertIn("chmod 600", notice)
        self.assertIn(f"Файл с ключами {env}", self.app.log())
        self.assertEqual(stat.S_IMODE(env.stat().st_mode), 0o644)  # reported, not changed
