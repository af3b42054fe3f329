#!/usr/bin/env python3
"""Writes the tarnstats manual page (roff) from the built tool's own help.

    man_page.py --out tarnstats.1 --version 1.0.0 -- TOOL [EMULATOR ARGS...]

The page holds the tool's --help (name, usage, global options), then each command's --help under
COMMANDS, in the tool's order, and the exit statuses the help ends with. Help text is set as it
is printed (no fill), so its columns stay as the tool aligns them.
"""

import argparse
import re
import subprocess
import sys


def help_of(tool, words):
    result = subprocess.run(tool + words + ["--help"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    if result.returncode != 0:
        sys.exit("man_page.py: %s --help exited with %d: %s" % (" ".join(words), result.returncode, result.stderr.decode()))
    return result.stdout.decode("utf-8")


def roff(text):
    """Text as roff lines, set as they are: backslashes escaped, no line taken for a request."""
    lines = []
    for line in text.splitlines():
        line = line.replace("\\", "\\e").replace("-", "\\-")
        lines.append("\\&" + line if line.startswith((".", "'")) else line)
    return "\n".join(lines)


def split_footer(text):
    """The help without its "Exit status: ..." paragraph, and that paragraph."""
    at = text.find("\nExit status:")
    return (text, "") if at < 0 else (text[:at], text[at + 1:])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--version", required=True)
    argv = sys.argv[1:]
    opts = parser.parse_args(argv[:argv.index("--")])
    tool = argv[argv.index("--") + 1:]

    top, exits = split_footer(help_of(tool, []))
    summary = top.splitlines()[0].rstrip(".")
    commands = re.findall(r"^  (\w+) +", top.split("\nSubcommands:\n", 1)[1], re.M)
    page = [
        '.TH TARNSTATS 1 "" "tarnstats %s" "User Commands"' % opts.version,
        ".SH NAME",
        "tarnstats \\- " + roff(summary[0].lower() + summary[1:]),
        ".SH SYNOPSIS",
        ".B tarnstats",
        "[\\fIOPTIONS\\fR] \\fICOMMAND\\fR [\\fICOMMAND OPTIONS\\fR] [\\fIARGUMENTS\\fR]",
        ".SH DESCRIPTION",
        ".nf",
        roff(top.split("\n", 1)[1].strip("\n")),
        ".fi",
        ".SH COMMANDS",
    ]
    for command in commands:
        text, _ = split_footer(help_of(tool, [command]))
        page += [".SS " + command, ".nf", roff(text.strip("\n")), ".fi"]
    page += [".SH EXIT STATUS", roff(exits.replace("\n", " ").strip()), ""]
    with open(opts.out, "w", encoding="utf-8") as f:
        f.write("\n".join(page))


if __name__ == "__main__":
    main()
