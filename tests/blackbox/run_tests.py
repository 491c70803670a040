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
    suite = loader.discover(here, pattern="test_*.py", top_level_dir=here)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    failed = len(result.failures) + len(result.errors)
    passed = result.testsRun - failed - len(result.skipped)
    print("%d passed, %d failed, %d skipped" % (passed, failed, len(result.skipped)))
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
