#!/usr/bin/env python3
"""Lints every QML file of the application's module and fails on any warning.

Runs the module's own qmllint target (Qt builds it with the module's import paths and
resource files), reads its JSON report and prints each warning as file:line:column. Every
category qmllint checks by default counts: unqualified access, unresolved types, missing
properties, bad imports, required properties, signal handlers, aliases. The only warnings let
through are the ones listed in ACCEPTED, each with the reason.

Usage: check_qmllint.py BUILD_DIR
"""
import json
import pathlib
import subprocess
import sys

# (message prefix, why it is not the code's fault)
ACCEPTED = [
    # Qt 6.4's qmllint describes the global Qt.callLater as a QJSValue property; it is the
    # documented method.
    ('Property "callLater" is a QJSValue property.', ""),
]


def accepted(message):
    return any(message.startswith(prefix) and detail in message for prefix, detail in ACCEPTED)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    build = pathlib.Path(sys.argv[1])
    for report in build.glob("*_qmllint.json"):
        report.unlink()
    # The target exits non-zero on warnings; the report decides.
    run = subprocess.run(["cmake", "--build", str(build), "--target", "all_qmllint_json"],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    reports = sorted(build.glob("*_qmllint.json"))
    if not reports:
        print(run.stdout)
        print("check_qmllint: qmllint wrote no report", file=sys.stderr)
        return 1
    files = 0
    problems = []
    for report in reports:
        for entry in json.loads(report.read_text())["files"]:
            files += 1
            for warning in entry.get("warnings", []):
                if warning.get("type") == "info" or accepted(warning["message"]):
                    continue
                where = "%s:%s:%s" % (entry["filename"], warning.get("line", 0), warning.get("column", 0))
                problems.append("%s: %s" % (where, warning["message"]))
    for problem in problems:
        print(problem)
    print("qmllint: %d files, %d warnings" % (files, len(problems)))
    if files == 0:
        return 1
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
