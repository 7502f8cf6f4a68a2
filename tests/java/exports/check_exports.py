#!/usr/bin/env python3
"""Compare the native methods of the Java glue class with the expected lists.

Modes:
  --library FILE [LIST...]  the JNI exports of libkelvora_java.so (ELF, read
                            with nm -D --defined-only) or kelvora_java.dll (PE,
                            read from the export table of objdump -p)
  --jar FILE [LIST...]      the native methods of com.velquor.kelvora.KelvoraJNI
                            in the jar, with their descriptors (javap -s -p)
  --count [LIST...]         how many methods each list file holds

Each list file holds one method a line, "<Java name> <JNI descriptor>"; lines
starting with '#' and blank lines are ignored. Without list files, every *.txt
in the lists/ folder beside this script is read.

Exit status: 0 when the sets are equal, 1 on any difference, 2 when the lists
or the inspected file cannot be read.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys

PACKAGE = "com/velquor/kelvora"
GLUE_CLASS = PACKAGE.replace("/", ".") + ".KelvoraJNI"
SYMBOL_PREFIX = "Java_" + PACKAGE.replace("/", "_") + "_KelvoraJNI_"
DEFAULT_LIST_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lists")

JAVA_NAME = re.compile(r"[A-Za-z_$][A-Za-z0-9_$]*\Z")


class ListError(Exception):
    """A list file or an inspected file that cannot be used."""


# --- JNI names -------------------------------------------------------------

def jni_escape(java_name):
    """The short JNI symbol part of a Java method name: each '_' is "_1"."""
    out = []
    for ch in java_name:
        if ch == "_":
            out.append("_1")
        elif ch.isascii() and ch.isalnum():
            out.append(ch)
        else:
            out.append("_0%04x" % ord(ch))
    return "".join(out)


def jni_unescape(part):
    """The Java method name of a short JNI symbol part, or None when the part
    uses an escape other than "_1" or "_0xxxx" (a long, overloaded form or a
    name that is not a JNI name)."""
    out = []
    i = 0
    while i < len(part):
        ch = part[i]
        if ch != "_":
            out.append(ch)
            i += 1
            continue
        nxt = part[i + 1:i + 2]
        if nxt == "1":
            out.append("_")
            i += 2
        elif nxt == "0" and re.fullmatch(r"[0-9a-f]{4}", part[i + 2:i + 6] or ""):
            out.append(chr(int(part[i + 2:i + 6], 16)))
            i += 6
        else:
            return None
    return "".join(out)


# --- descriptors -----------------------------------------------------------

def _field_type_end(desc, i):
    """Index just past the field type that starts at desc[i], or -1."""
    while i < len(desc) and desc[i] == "[":
        i += 1
    if i >= len(desc):
        return -1
    if desc[i] in "ZBCSIJFD":
        return i + 1
    if desc[i] == "L":
        end = desc.find(";", i)
        if end <= i + 1:
            return -1
        name = desc[i + 1:end]
        if any(not seg for seg in name.split("/")) or any(c in name for c in ".[;"):
            return -1
        return end + 1
    return -1


def valid_method_descriptor(desc):
    if not desc.startswith("("):
        return False
    i = 1
    while i < len(desc) and desc[i] != ")":
        i = _field_type_end(desc, i)
        if i < 0:
            return False
    if i >= len(desc):
        return False
    i += 1
    if desc[i:] == "V":
        return True
    return _field_type_end(desc, i) == len(desc)


# --- list files ------------------------------------------------------------

def default_list_files():
    if not os.path.isdir(DEFAULT_LIST_DIR):
        return []
    return sorted(os.path.join(DEFAULT_LIST_DIR, f) for f in os.listdir(DEFAULT_LIST_DIR) if f.endswith(".txt"))


def read_lists(paths):
    """{name: descriptor} over all files, and [(path, count)] per file.
    Raises ListError for a malformed line or a name listed twice."""
    expected = {}
    where = {}
    counts = []
    errors = []
    for path in paths:
        count = 0
        try:
            with open(path, encoding="utf-8") as f:
                lines = f.read().splitlines()
        except OSError as e:
            raise ListError("cannot read list %s: %s" % (path, e.strerror or e))
        for number, line in enumerate(lines, 1):
            text = line.strip()
            if not text or text.startswith("#"):
                continue
            fields = text.split()
            place = "%s:%d" % (path, number)
            if len(fields) != 2:
                errors.append("%s: expected '<Java name> <descriptor>', got %r" % (place, text))
                continue
            name, desc = fields
            if not JAVA_NAME.match(name):
                errors.append("%s: not a Java method name: %r" % (place, name))
                continue
            if not valid_method_descriptor(desc):
                errors.append("%s: not a JNI method descriptor: %r" % (place, desc))
                continue
            if name in expected:
                errors.append("%s: %s is already listed at %s" % (place, name, where[name]))
                continue
            expected[name] = desc
            where[name] = place
            count += 1
        counts.append((path, count))
    if errors:
        raise ListError("\n".join(errors))
    return expected, counts


# --- running tools ---------------------------------------------------------

def run_tool(argv):
    # The output is parsed, so it must not be translated (objdump's is, under
    # fr, ru and ja). With LC_ALL=C gettext also ignores LANGUAGE.
    env = dict(os.environ, LC_ALL="C")
    env.pop("LANGUAGE", None)
    try:
        proc = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    except OSError as e:
        raise ListError("cannot run %s: %s" % (argv[0], e.strerror or e))
    if proc.returncode != 0:
        raise ListError("%s failed (exit %d):\n%s" % (" ".join(argv), proc.returncode, proc.stderr.strip()))
    return proc.stdout


def binary_kind(path):
    try:
        with open(path, "rb") as f:
            magic = f.read(4)
    except OSError as e:
        raise ListError("cannot read %s: %s" % (path, e.strerror or e))
    if magic == b"\x7fELF":
        return "elf"
    if magic[:2] == b"MZ":
        return "pe"
    raise ListError("%s is neither an ELF shared object nor a PE DLL" % path)


def elf_exports(path, nm):
    names = []
    for line in run_tool([nm, "-D", "--defined-only", path]).splitlines():
        fields = line.split()
        if len(fields) < 2:
            continue
        names.append(fields[-1].split("@", 1)[0])
    return names


def pe_exports(path, objdump):
    names = []
    in_table = False
    for line in run_tool([objdump, "-p", path]).splitlines():
        if "[Ordinal/Name Pointer] Table" in line:
            in_table = True
            continue
        if in_table:
            m = re.match(r"\s*\[\s*\d+\]\s+(.*\S)", line)
            if not m:
                if line.strip():
                    in_table = False
                continue
            # "[   0] name" or, in some versions, "[   0] +base[   1] 0000 name"
            names.append(m.group(1).split()[-1].split("@", 1)[0])
    return names


def default_objdump():
    for tool in ("x86_64-w64-mingw32-objdump", "objdump"):
        if shutil.which(tool):
            return tool
    return "x86_64-w64-mingw32-objdump"


def jar_natives(jar, javap):
    """[(name, descriptor, is_static)] of the glue class's native methods."""
    out = run_tool([javap, "-s", "-p", "-classpath", jar, GLUE_CLASS])
    natives = []
    pending = None
    for line in out.splitlines():
        text = line.strip()
        if text.startswith("descriptor:"):
            if pending is not None:
                natives.append((pending[0], text.split(":", 1)[1].strip(), pending[1]))
            pending = None
            continue
        pending = None
        head = text.split("(", 1)[0]
        if "(" not in text or not text.endswith(";"):
            continue
        words = head.split()
        if "native" in words[:-1]:
            pending = (words[-1], "static" in words)
    return natives


# --- comparison ------------------------------------------------------------

def report(lines, missing, extra, differ):
    for line in lines:
        print(line)
    print("%d missing, %d extra, %d differing" % (missing, extra, differ))
    return 1 if (missing or extra or differ) else 0


def check_library(path, expected, nm, objdump):
    kind = binary_kind(path)
    symbols = elf_exports(path, nm) if kind == "elf" else pe_exports(path, objdump)
    found = {s[len(SYMBOL_PREFIX):] for s in symbols if s.startswith(SYMBOL_PREFIX)}
    wanted = {jni_escape(name): name for name in expected}
    lines = []
    missing = sorted(wanted[s] for s in wanted if s not in found)
    extra = sorted(s for s in found if s not in wanted)
    for name in missing:
        lines.append("missing: %s %s" % (name, expected[name]))
    for sym in extra:
        name = jni_unescape(sym)
        if name is None:
            lines.append("extra: %s%s (not a short JNI name)" % (SYMBOL_PREFIX, sym))
        else:
            lines.append("extra: %s" % name)
    print("%s: %d exports under %s" % (path, len(found), SYMBOL_PREFIX))
    return report(lines, len(missing), len(extra), 0)


def check_jar(jar, expected, javap):
    natives = jar_natives(jar, javap)
    found = {}
    lines = []
    differ = 0
    for name, desc, is_static in natives:
        if name in found:
            lines.append("overloaded native (needs a long JNI name): %s %s" % (name, desc))
            differ += 1
            continue
        found[name] = desc
        if not is_static:
            lines.append("not static: %s %s" % (name, desc))
            differ += 1
    missing = sorted(n for n in expected if n not in found)
    extra = sorted(n for n in found if n not in expected)
    for name in missing:
        lines.append("missing: %s %s" % (name, expected[name]))
    for name in extra:
        lines.append("extra: %s %s" % (name, found[name]))
    for name in sorted(n for n in expected if n in found and found[n] != expected[n]):
        lines.append("descriptor differs: %s expected %s found %s" % (name, expected[name], found[name]))
        differ += 1
    print("%s: %d native methods in %s" % (jar, len(natives), GLUE_CLASS))
    return report(lines, len(missing), len(extra), differ)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--library", metavar="FILE", help="libkelvora_java.so or kelvora_java.dll")
    mode.add_argument("--jar", metavar="FILE", help="the jar holding " + GLUE_CLASS)
    mode.add_argument("--count", action="store_true", help="count the methods of each list file")
    parser.add_argument("--nm", default="nm", help="nm to read an ELF file with (default: nm)")
    parser.add_argument("--objdump", default=None, help="objdump to read a PE file with")
    parser.add_argument("--javap", default="javap", help="javap to read the jar with (default: javap)")
    parser.add_argument("lists", nargs="*", metavar="LIST", help="list files (default: lists/*.txt)")
    args = parser.parse_args(argv)

    paths = args.lists or default_list_files()
    try:
        if not paths:
            raise ListError("no list files given and none in " + DEFAULT_LIST_DIR)
        expected, counts = read_lists(paths)
        if args.count:
            for path, count in counts:
                print("%6d %s" % (count, path))
            print("%6d total" % len(expected))
            return 0
        if args.library:
            return check_library(args.library, expected, args.nm, args.objdump or default_objdump())
        return check_jar(args.jar, expected, args.javap)
    except ListError as e:
        print("error: %s" % e, file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main())
