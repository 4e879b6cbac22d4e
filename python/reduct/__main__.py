"""python -m reduct report FILE --type T [--column C] [-o report.html]"""

import sys

from . import report

COMMANDS = {"report": report.main}


def main(argv=None) -> int:
    argv = sys.argv[1:] if argv is None else argv
    usage = f"usage: python -m reduct {{{','.join(COMMANDS)}}} ...\n\n{report.__doc__}"
    if argv and argv[0] in ("-h", "--help", "help"):
        print(usage)
        return 0
    if not argv or argv[0] not in COMMANDS:
        print(usage, file=sys.stderr)
        return 2
    return COMMANDS[argv[0]](argv[1:])


if __name__ == "__main__":
    sys.exit(main())
