"""Runs one scenario method: run_scenario.py MODULE METHOD. Exit status 0 passed, 1 failed,
77 skipped (CTest's SKIP_RETURN_CODE)."""

import importlib
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))


def main():
    module_name, method = sys.argv[1], sys.argv[2]
    module = importlib.import_module(module_name)
    classes = [c for c in vars(module).values()
               if isinstance(c, type) and issubclass(c, unittest.TestCase) and hasattr(c, method)
               and c.__module__ == module_name]
    if len(classes) != 1:
        print(f"{module_name}.{method}: found in {len(classes)} classes", file=sys.stderr)
        return 1
    suite = unittest.TestSuite([classes[0](method)])
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    if result.skipped and result.wasSuccessful():
        return 77
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
