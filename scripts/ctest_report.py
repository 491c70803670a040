"""Reads the JUnit report that `ctest --output-junit` writes.

  ctest_report.py summary REPORT    one line: "N tests, K skipped, F failed"
  ctest_report.py failures REPORT   the name, time and full output of each
                                    failed test
"""

import sys
import xml.etree.ElementTree as ET


def cases(report):
    return ET.parse(report).getroot().iter("testcase")


def summary(report):
    total = skipped = failed = 0
    for case in cases(report):
        status = case.get("status")
        if status == "disabled":
            continue
        total += 1
        if status == "notrun":
            skipped += 1
        elif status == "fail":
            failed += 1
    parts = ["%d tests" % total]
    if skipped:
        parts.append("%d skipped" % skipped)
    if failed:
        parts.append("%d failed" % failed)
    print(", ".join(parts))


def failures(report):
    for case in cases(report):
        if case.get("status") != "fail":
            continue
        print("--- %s (%.1f s)" % (case.get("name"), float(case.get("time") or 0)))
        out = case.findtext("system-out") or ""
        sys.stdout.write(out if out.endswith("\n") or not out else out + "\n")


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("summary", "failures"):
        sys.exit(__doc__)
    {"summary": summary, "failures": failures}[sys.argv[1]](sys.argv[2])


if __name__ == "__main__":
    main()
