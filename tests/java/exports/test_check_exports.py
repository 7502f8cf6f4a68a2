#!/usr/bin/env python3
"""Self-test of check_exports.py against small files built here: a shared
object and a DLL from C, and a jar from a hand-written glue class.

Tools come from the environment (KV_CC, KV_NM, KV_MINGW_CC, KV_JAVAC,
KV_JAVAP) or from PATH; the cases that need a missing tool are skipped.
"""

import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile
from contextlib import redirect_stdout, redirect_stderr

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check_exports  # noqa: E402

CHECKER = os.path.join(HERE, "check_exports.py")
PREFIX = check_exports.SYMBOL_PREFIX


def tool(env_name, *candidates):
    value = os.environ.get(env_name)
    if value:
        return value if os.path.isfile(value) or shutil.which(value) else None
    for name in candidates:
        found = shutil.which(name)
        if found:
            return found
    return None


CC = tool("KV_CC", "cc", "gcc", "clang")
MINGW_CC = tool("KV_MINGW_CC", "x86_64-w64-mingw32-gcc")
JAVAC = tool("KV_JAVAC", "javac")
JAVAP = tool("KV_JAVAP", "javap")
NM = tool("KV_NM", "nm")


def run_checker(*args, env=None):
    proc = subprocess.run([sys.executable, CHECKER] + list(args), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, env=env)
    return proc.returncode, proc.stdout, proc.stderr


class Workdir(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.dir = self._tmp.name

    def tearDown(self):
        self._tmp.cleanup()

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def listfile(self, name, *lines):
        return self.write(name, "# test list\n" + "".join(line + "\n" for line in lines))

    def build(self, argv):
        proc = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, cwd=self.dir)
        self.assertEqual(proc.returncode, 0, "%s failed:\n%s" % (" ".join(argv), proc.stdout))


class NamesAndDescriptors(unittest.TestCase):
    def test_examples_of_the_binding_rules_round_trip(self):
        for java, symbol in [
            ("new_OdIndex__SWIG_0", "new_1OdIndex_1_1SWIG_10"),
            ("delete_OdIndex", "delete_1OdIndex"),
            ("SampledValue_value_get", "SampledValue_1value_1get"),
            ("KvcCallback_director_connect", "KvcCallback_1director_1connect"),
            ("swig_module_init", "swig_1module_1init"),
            ("getKelvoraAccessor", "getKelvoraAccessor"),
        ]:
            self.assertEqual(check_exports.jni_escape(java), symbol)
            self.assertEqual(check_exports.jni_unescape(symbol), java)

    def test_long_overload_names_are_not_taken_for_short_ones(self):
        self.assertIsNone(check_exports.jni_unescape("foo__IJ"))
        self.assertIsNone(check_exports.jni_unescape("foo_2bar"))

    def test_descriptor_syntax(self):
        good = ["()V", "(IS)J", "(JLcom/velquor/kelvora/OdIndex;)I", "([BLjava/lang/String;)[J",
                "(JLcom/velquor/kelvora/StringStringMap$Iterator;)Ljava/lang/String;"]
        bad = ["IS)J", "(IS)", "(Q)V", "(Lcom/velquor;", "(L;)V", "()VV", "(J)Ljava/lang/String", "(V)V",
               "(Lcom.velquor.kelvora.OdIndex;)V"]
        for desc in good:
            self.assertTrue(check_exports.valid_method_descriptor(desc), desc)
        for desc in bad:
            self.assertFalse(check_exports.valid_method_descriptor(desc), desc)


class ListFiles(Workdir):
    def test_a_name_in_two_files_is_refused(self):
        a = self.listfile("a.txt", "swig_module_init ()V")
        b = self.listfile("b.txt", "swig_module_init ()V")
        code, _, err = run_checker("--count", a, b)
        self.assertEqual(code, 2)
        self.assertIn("swig_module_init is already listed at", err)

    def test_malformed_lines_are_refused_with_their_place(self):
        a = self.listfile("a.txt", "new_OdIndex__SWIG_0 (IS)", "only_a_name", "bad-name ()V")
        code, _, err = run_checker("--count", a)
        self.assertEqual(code, 2)
        self.assertIn("a.txt:2: not a JNI method descriptor", err)
        self.assertIn("a.txt:3: expected '<Java name> <descriptor>'", err)
        self.assertIn("a.txt:4: not a Java method name", err)

    def test_count_is_per_file_and_total(self):
        a = self.listfile("a.txt", "x_get ()I", "y_get ()I")
        b = self.listfile("b.txt", "z_get ()I")
        code, out, _ = run_checker("--count", a, b)
        self.assertEqual(code, 0)
        self.assertRegex(out, r"\s2 .*a\.txt")
        self.assertRegex(out, r"\s1 .*b\.txt")
        self.assertRegex(out, r"\s3 total")

    def test_the_shipped_lists_are_well_formed(self):
        with redirect_stdout(io.StringIO()), redirect_stderr(io.StringIO()) as err:
            code = check_exports.main(["--count"])
        self.assertEqual(code, 0, err.getvalue())


C_SOURCE = r"""
#define EXPORT __attribute__((visibility("default")))
EXPORT void %(p)snew_1OdIndex_1_1SWIG_10(void) {}
EXPORT void %(p)sswig_1module_1init(void) {}
EXPORT void %(p)sStringStringMap_1Iterator_1getKey(void) {}
EXPORT void %(p)sstray_1export(void) {}
EXPORT void getKelvoraAccessor(void) {}
__attribute__((visibility("hidden"))) void %(p)sOdIndex_1getIndex(void) {}
"""


@unittest.skipUnless(CC and NM, "needs a C compiler and nm")
class ElfLibrary(Workdir):
    def setUp(self):
        super().setUp()
        src = self.write("lib.c", C_SOURCE % {"p": PREFIX})
        self.lib = os.path.join(self.dir, "libfake.so")
        self.build([CC, "-shared", "-fPIC", "-fvisibility=hidden", "-o", self.lib, src])

    def test_equal_sets_pass(self):
        lst = self.listfile("l.txt", "new_OdIndex__SWIG_0 (IS)J", "swig_module_init ()V",
                            "StringStringMap_Iterator_getKey (JLcom/velquor/kelvora/StringStringMap$Iterator;)"
                            "Ljava/lang/String;", "stray_export ()V")
        code, out, err = run_checker("--library", self.lib, "--nm", NM, lst)
        self.assertEqual(code, 0, out + err)

    def test_missing_and_extra_names_are_all_reported(self):
        # OdIndex_getIndex is in the library but hidden: it is no export.
        lst = self.listfile("l.txt", "new_OdIndex__SWIG_0 (IS)J", "swig_module_init ()V",
                            "OdIndex_getIndex (JLcom/velquor/kelvora/OdIndex;)I", "delete_OdIndex (J)V")
        code, out, _ = run_checker("--library", self.lib, "--nm", NM, lst)
        self.assertEqual(code, 1)
        self.assertIn("missing: OdIndex_getIndex", out)
        self.assertIn("missing: delete_OdIndex", out)
        self.assertIn("extra: StringStringMap_Iterator_getKey", out)
        self.assertIn("extra: stray_export", out)
        self.assertNotIn("getKelvoraAccessor", out)
        self.assertIn("2 missing, 2 extra", out)


@unittest.skipUnless(MINGW_CC, "needs the MinGW-w64 C compiler")
class PeLibrary(Workdir):
    def test_export_table_is_compared(self):
        src = self.write("dll.c", C_SOURCE.replace('__attribute__((visibility("default")))',
                                                   "__declspec(dllexport)") % {"p": PREFIX})
        dll = os.path.join(self.dir, "fake.dll")
        self.build([MINGW_CC, "-shared", "-o", dll, src])
        lst = self.listfile("l.txt", "new_OdIndex__SWIG_0 (IS)J", "swig_module_init ()V",
                            "StringStringMap_Iterator_getKey (JLcom/velquor/kelvora/StringStringMap$Iterator;)"
                            "Ljava/lang/String;", "OdIndex_toString (JLcom/velquor/kelvora/OdIndex;)Ljava/lang/String;")
        code, out, err = run_checker("--library", dll, lst)
        self.assertEqual(code, 1, out + err)
        self.assertIn("missing: OdIndex_toString", out)
        self.assertIn("extra: stray_export", out)
        self.assertIn("1 missing, 1 extra", out)


# objdump -p as a translated binutils prints it unless LC_ALL is C.
TRANSLATING_OBJDUMP = """
import os
if os.environ.get("LC_ALL") == "C":
    print("[Ordinal/Name Pointer] Table")
else:
    print("Table [Ordinal/Nom de pointeur]")
print("\t[   0] %(p)sswig_1module_1init")
print("")
"""


class TranslatedTools(Workdir):
    def test_tool_output_is_read_untranslated(self):
        objdump = self.write("objdump", "#!%s\n%s" % (sys.executable, TRANSLATING_OBJDUMP % {"p": PREFIX}))
        os.chmod(objdump, 0o755)
        dll = os.path.join(self.dir, "fake.dll")
        with open(dll, "wb") as f:
            f.write(b"MZ" + bytes(62))
        lst = self.listfile("l.txt", "swig_module_init ()V")
        env = dict(os.environ, LC_ALL="fr_FR.UTF-8", LANGUAGE="fr")
        code, out, err = run_checker("--library", dll, "--objdump", objdump, lst, env=env)
        self.assertEqual(code, 0, out + err)
        self.assertIn("0 missing, 0 extra", out)


JAVA_GLUE = """
package com.velquor.kelvora;

public class KelvoraJNI {
  public final static native long new_OdIndex__SWIG_0(int jarg1, short jarg2);
  public final static native int OdIndex_getIndex(long jarg1, OdIndex jarg1_);
  public final static native String StringStringMap_Iterator_getKey(long jarg1, StringStringMap.Iterator jarg1_);
  public final static native void KvcCallback_director_connect(KvcCallback obj, long cptr, boolean own, boolean weak);
  public final static native java.math.BigInteger SampledValue_collectTimeMsec_get(long jarg1, SampledValue jarg1_);
  public final static native long OdTypesHelper_uintToObjectEntryDataType(long jarg1);
  public final native void swig_module_init();
  public static long SwigDirector_KvcCallback_callback(KvcCallback self) { return 0; }
}
"""


@unittest.skipUnless(JAVAC and JAVAP, "needs javac and javap")
class Jar(Workdir):
    def make_jar(self, sources, name="glue.jar"):
        paths = [self.write(os.path.join("src", "com", "velquor", "kelvora", f), text)
                 for f, text in sources.items()]
        classes = os.path.join(self.dir, "classes")
        self.build([JAVAC, "-d", classes] + paths)
        # A jar is a zip archive; javap needs no manifest to read it.
        jar = os.path.join(self.dir, name)
        with zipfile.ZipFile(jar, "w") as archive:
            for root, _, files in os.walk(classes):
                for f in files:
                    path = os.path.join(root, f)
                    archive.write(path, os.path.relpath(path, classes))
        return jar

    _small_jar = None

    def small_jar(self):
        # Built once for the class: compiling costs more than the checks.
        if Jar._small_jar is None:
            Jar._small_dir = tempfile.TemporaryDirectory()
            keep = self.dir
            self.dir = Jar._small_dir.name
            try:
                Jar._small_jar = self._build_small_jar()
            finally:
                self.dir = keep
        return Jar._small_jar

    @classmethod
    def tearDownClass(cls):
        if cls._small_jar is not None:
            cls._small_dir.cleanup()
            cls._small_jar = None

    def _build_small_jar(self):
        stub = "package com.velquor.kelvora;\npublic class %s {}\n"
        return self.make_jar({
            "KelvoraJNI.java": JAVA_GLUE,
            "OdIndex.java": stub % "OdIndex",
            "KvcCallback.java": stub % "KvcCallback",
            "SampledValue.java": stub % "SampledValue",
            "StringStringMap.java": "package com.velquor.kelvora;\n"
                                    "public class StringStringMap { protected class Iterator {} }\n",
        })

    def test_names_descriptors_and_modifiers_are_compared(self):
        jar = self.small_jar()
        lst = self.listfile(
            "l.txt",
            "new_OdIndex__SWIG_0 (IS)J",
            "OdIndex_getIndex (JLcom/velquor/kelvora/OdIndex;)I",
            "StringStringMap_Iterator_getKey (JLcom/velquor/kelvora/StringStringMap$Iterator;)Ljava/lang/String;",
            "KvcCallback_director_connect (Lcom/velquor/kelvora/KvcCallback;JZZ)V",
            "SampledValue_collectTimeMsec_get (JLcom/velquor/kelvora/SampledValue;)Ljava/math/BigInteger;",
            "OdTypesHelper_uintToObjectEntryDataType (I)I",
            "swig_module_init ()V",
            "delete_OdIndex (J)V",
        )
        code, out, err = run_checker("--jar", jar, "--javap", JAVAP, lst)
        self.assertEqual(code, 1, out + err)
        self.assertIn("missing: delete_OdIndex (J)V", out)
        self.assertIn("descriptor differs: OdTypesHelper_uintToObjectEntryDataType expected (I)I found (J)J", out)
        self.assertIn("not static: swig_module_init ()V", out)
        # The plain static upcall method is no native method.
        self.assertNotIn("SwigDirector_KvcCallback_callback", out)
        self.assertEqual(len(re.findall(r"^(missing|extra|descriptor differs|not static)", out, re.M)), 3, out)

    def test_an_undeclared_native_is_extra(self):
        jar = self.small_jar()
        lst = self.listfile("l.txt", "new_OdIndex__SWIG_0 (IS)J")
        code, out, _ = run_checker("--jar", jar, "--javap", JAVAP, lst)
        self.assertEqual(code, 1)
        self.assertIn("extra: OdIndex_getIndex (JLcom/velquor/kelvora/OdIndex;)I", out)
        self.assertIn("extra: KvcCallback_director_connect (Lcom/velquor/kelvora/KvcCallback;JZZ)V", out)


# --- every shipped line written out as Java and C --------------------------

JAVA_TYPES = {"Z": "boolean", "B": "byte", "C": "char", "S": "short", "I": "int", "J": "long",
              "F": "float", "D": "double", "V": "void"}


def java_type(desc, i, classes):
    """(Java source type, next index) of the field type at desc[i]."""
    dims = 0
    while desc[i] == "[":
        dims += 1
        i += 1
    if desc[i] == "L":
        end = desc.index(";", i)
        binary = desc[i + 1:end]
        if binary.startswith(check_exports.PACKAGE + "/"):
            classes.add(binary[len(check_exports.PACKAGE) + 1:])
        name, i = binary.replace("/", ".").replace("$", "."), end + 1
    else:
        name, i = JAVA_TYPES[desc[i]], i + 1
    return name + "[]" * dims, i


def java_declaration(name, desc, classes):
    params = []
    i = 1
    while desc[i] != ")":
        t, i = java_type(desc, i, classes)
        params.append("%s a%d" % (t, len(params)))
    ret = "void" if desc[i + 1] == "V" else java_type(desc, i + 1, classes)[0]
    return "  public final static native %s %s(%s);\n" % (ret, name, ", ".join(params))


class ShippedLists(Workdir):
    """A library and a glue class written from the shipped lists must match
    them: catches a descriptor that no Java declaration can have, a name that
    escapes wrongly, and a checker that misreads the tools' output."""

    def setUp(self):
        super().setUp()
        self.expected, _ = check_exports.read_lists(check_exports.default_list_files())

    @unittest.skipUnless(JAVAC and JAVAP, "needs javac and javap")
    def test_glue_class_written_from_the_lists_matches(self):
        classes = set()
        body = "".join(java_declaration(n, d, classes) for n, d in sorted(self.expected.items()))
        sources = {"KelvoraJNI.java": "package com.velquor.kelvora;\npublic class KelvoraJNI {\n%s}\n" % body}
        nested = {}
        for c in sorted(classes):
            outer, _, inner = c.partition("$")
            nested.setdefault(outer, set())
            if inner:
                nested[outer].add(inner)
        for outer, inners in nested.items():
            members = "".join(" public static class %s {}" % i for i in sorted(inners))
            sources[outer + ".java"] = "package com.velquor.kelvora;\npublic class %s {%s }\n" % (outer, members)
        jar = Jar.make_jar(self, sources)
        code, out, err = run_checker("--jar", jar, "--javap", JAVAP)
        self.assertEqual(code, 0, out + err)

    @unittest.skipUnless(CC and NM, "needs a C compiler and nm")
    def test_library_written_from_the_lists_matches(self):
        src = self.write("all.c", "".join('__attribute__((visibility("default"))) void %s%s(void) {}\n'
                                          % (PREFIX, check_exports.jni_escape(n)) for n in self.expected))
        lib = os.path.join(self.dir, "liball.so")
        self.build([CC, "-shared", "-fPIC", "-fvisibility=hidden", "-o", lib, src])
        code, out, err = run_checker("--library", lib, "--nm", NM)
        self.assertEqual(code, 0, out + err)


if __name__ == "__main__":
    unittest.main(verbosity=2)
