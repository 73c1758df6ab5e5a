# The tree module's sources keep two rules that no behaviour shows until it
# is too late:
# - its private headers (every header of src/etree but public/) compile on
#   their own, so that a file includes just the headers it uses, and refuse
#   to be compiled outside the tree module's own build;
# - the fields of libxml2's structs that the module gives a meaning of its
#   own are touched only in the files that memory/memory_model.h names.
# The compiler and the include folders come from the build (ctest); run by
# hand without them, the compiling tests are skipped.
import os
import re
import subprocess
import tempfile
import threading
import unittest

ETREE = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "src", "etree")
PUBLIC = os.path.join(ETREE, "public")
COMMON = os.path.join(os.path.dirname(ETREE), "common")

# field pattern -> the files (under src/etree) that may name it.
FIELD_OWNERS = [
    # a node's proxy or pins, a document's proxy, a declaration's mark, a
    # parser context's state
    (r"\b_private\b", ["memory/memory_model.h", "memory/document.cpp", "names/shared_declarations.cpp",
                       "parsing/parsing.h", "parsing/parser.cpp"]),
    # a node's detached-tree record; a text's line past 65535; RELAX NG's
    # notes, kept aside while it validates
    (r"\bpsvi\b", ["memory/proxy.cpp", "tree/leaf_rewrite.cpp", "validation/validation.cpp"]),
    # a node's hold count
    (r"->\s*extra\b", ["memory/proxy.cpp"]),
]

OWN_BUILD_ONLY = "the tree module's own header"


def sources(suffixes):
    for folder, _, names in os.walk(ETREE):
        if folder.startswith(PUBLIC):
            continue
        for name in sorted(names):
            if name.endswith(suffixes):
                yield os.path.relpath(os.path.join(folder, name), ETREE)


def code_of(path):
    """The source with its comments blanked."""
    with open(os.path.join(ETREE, path)) as f:
        text = f.read()
    return re.sub(r"//[^\n]*|/\*.*?\*/", "", text, flags=re.S)


class FieldOwnersTest(unittest.TestCase):
    def test_repurposed_fields_only_in_their_owners(self):
        for _, owners in FIELD_OWNERS:   # a renamed owner would let every use through
            for path in owners:
                self.assertTrue(os.path.isfile(os.path.join(ETREE, path)), path)
        strays = []
        for path in sources((".h", ".cpp")):
            code = code_of(path)
            for pattern, owners in FIELD_OWNERS:
                if path in owners:
                    continue
                for match in re.finditer(pattern, code):
                    strays.append("%s:%d names %s" % (path, code.count("\n", 0, match.start()) + 1,
                                                      match.group(0)))
        self.assertEqual(strays, [], "fields of libxml2 the tree module gives a meaning, outside the files "
                                     "memory_model.h names:\n" + "\n".join(strays))


@unittest.skipUnless(os.environ.get("ARBO_CXX"), "needs the build's compiler (run by ctest)")
class PrivateHeadersTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.headers = list(sources((".h",)))
        includes = [d for d in os.environ.get("ARBO_HEADER_INCLUDES", "").split(os.pathsep) if d]
        cls.command = ([os.environ["ARBO_CXX"], "-std=c++17", "-fsyntax-only", "-x", "c++",
                        "-I" + ETREE, "-I" + PUBLIC, "-I" + COMMON] + ["-isystem" + d for d in includes] +
                       os.environ.get("ARBO_WARNINGS", "").split())

    def compile_each(self, defines):
        """{header: (exit status, compiler output)} for a file including only that header."""
        results = {}
        lock = threading.Lock()
        pending = list(self.headers)

        def work():
            while True:
                with lock:
                    if not pending:
                        return
                    header = pending.pop()
                with tempfile.NamedTemporaryFile(suffix=".cpp") as unit:
                    unit.write('#include "%s"\n' % header)
                    unit.flush()
                    process = subprocess.Popen(self.command + defines + [unit.name],
                                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                    output = process.communicate()[0]
                with lock:
                    results[header] = (process.returncode, output)

        threads = [threading.Thread(target=work) for _ in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        return results

    def test_each_header_compiles_on_its_own(self):
        failed = ["%s:\n%s" % (h, out) for h, (rc, out) in sorted(self.compile_each(["-DARBO_BUILDING_ETREE"]).items())
                  if rc != 0]
        self.assertEqual(failed, [], "\n".join(failed))

    def test_each_header_refuses_other_builds(self):
        accepted = [h for h, (rc, out) in sorted(self.compile_each([]).items())
                    if rc == 0 or OWN_BUILD_ONLY not in out]
        self.assertEqual(accepted, [], "private headers that other modules' builds could include")


if __name__ == "__main__":
    unittest.main()
