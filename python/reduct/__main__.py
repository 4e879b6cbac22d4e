"""python -m reduct report FILE --type T [--column C] [-o report.html]"""

import sys

from . import report

COMMANDS = {"report": report.main}


def main(argv=None) -> int:
    argv = sys.argv[1:] if argv is None else argv
    if not argv or argv[0] not in COMMANDS:
        print(f"usage: python -m reduct {{{','.join(COMMANDS)}}} ...\n\n{report.__doc__}", file=sys.stderr)
        return 2
    return COMMANDS[argv[0]](argv[1:])


if __name__ == "__main__":
    sys.exit(main())
