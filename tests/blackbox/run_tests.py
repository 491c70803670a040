"""Runs the black-box suite against one build of the executable."""

import argparse
import os
import sys
import unittest


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--platform", choices=["posix", "windows"], required=True)
    parser.add_argument("--runner", default="")
    parser.add_argument("--module", action="append", default=None,
                        help="only this module (e.g. test_removal); may be repeated")
    parser.add_argument("-k", dest="pattern", action="append", default=None,
                        help="only tests whose name matches this pattern")
    args = parser.parse_args()
    os.environ["VACORA_EXE"] = os.path.abspath(args.exe)
    os.environ["VACORA_PLATFORM"] = args.platform
    os.environ["VACORA_RUNNER"] = args.runner
    here = os.path.dirname(os.path.abspath(__file__))
    sys.path.insert(0, here)
    loader = unittest.TestLoader()
    if args.pattern:
        loader.testNamePatterns = [p if "*" in p else "*%s*" % p for p in args.pattern]
    if args.module:
        suite = loader.loadTestsFromNames(args.module)
    else:
        suite = loader.discover(here, pattern="test_*.py", top_level_dir=here)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    # Subtests report one failure each; count the tests they belong to.
    def test_id(t):
        return getattr(t, "test_case", t).id()
    failed = len({test_id(t) for t, _ in result.failures + result.errors})
    skipped = len({test_id(t) for t, _ in result.skipped})
    passed = max(result.testsRun - failed - skipped, 0)
    print("%d passed, %d failed, %d skipped" % (passed, failed, skipped))
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
