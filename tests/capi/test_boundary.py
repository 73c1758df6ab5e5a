# The one route from arbo.reify into the tree module: reify's sources reach
# libxml2's trees and arbo.etree only through the tree module's exported
# interface.  A source that reads a node's _private or a document's
# bookkeeping, holds a libxml2 dictionary, changes a tree with a libxml2 call
# of its own, reads an element's tag by attribute name or reads an attribute
# of arbo.etree outside the binding fails here, naming the file and the line.
#
# What is allowed, and why:
# - libxml2's string functions (xmlStr*): comparing names is no tree access;
# - reading node fields (name, ns, children, next, ...): walking is reading,
#   and a walk through function pointers would cost a call per node;
# - the tree module object itself in src/module/tree_binding.cpp, which binds
#   its types, its capsule table and the objects reify uses as they are, in
#   src/module/allocation_faults.cpp, which binds the allocation counter of
#   the out-of-memory tests, and in src/reify/init.cpp, which imports it to
#   hand it to the binding.
import os
import re
import unittest

SRC = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "src")

# The folders that are not arbo.reify: the tree module, the headers both
# modules share, the Python package.
NOT_REIFY = ("etree", "common", "package")

# Files that may name the tree module object and read its attributes.
BINDING = (os.path.join("module", "tree_binding.cpp"), os.path.join("module", "allocation_faults.cpp"),
           os.path.join("reify", "init.cpp"))

# Attribute names of Python objects in general, which no read of one
# reveals as a read of the tree module.
COMMON_NAMES = frozenset(["__name__", "__doc__", "__module__", "__dict__", "__class__", "__call__"])


def strip_comments(text):
    """The source with comments blanked, lines kept where they were."""
    def blank(match):
        return re.sub(r"[^\n]", " ", match.group(0))
    return re.sub(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"', lambda m: m.group(0) if m.group(0).startswith('"')
                  else blank(m), text, flags=re.S)


def tree_module_names():
    from arbo import etree
    return frozenset(name for name in dir(etree) if name not in COMMON_NAMES)


def faults(relative, text, etree_names):
    """[(line number, what)] for every way the source goes around the interface."""
    code = strip_comments(text)
    found = []

    def report(pattern, what, flags=0):
        for match in re.finditer(pattern, code, flags):
            found.append((code.count("\n", 0, match.start()) + 1, what % match.groups()))

    report(r"\b(_private)\b", "reads a node's %s")
    report(r"\b(xmlDict\w*)", "holds a libxml2 dictionary (%s)")
    report(r"->\s*(dict)\b", "reads a document's %s")
    report(r"(?:->|\.)\s*(nursery|detached|ns_counter|tree_module_private)\b",
           "reads the tree module's bookkeeping (%s)")
    report(r"\b(xml(?!Str|Dict)[A-Z]\w*)\s*\(", "calls libxml2's %s")
    attribute_read = r'\bPyObject_(?:GetAttrString|HasAttrString|CallMethod)\s*\([^;]*?,\s*(?:KW\()?"(%s)"'
    report(attribute_read % "tag", "reads the %s attribute by name")
    if relative not in BINDING:
        for match in re.finditer(attribute_read % r"\w+", code):
            if match.group(1) in etree_names:
                found.append((code.count("\n", 0, match.start()) + 1,
                              "reads arbo.etree's %s by attribute" % match.group(1)))
        report(r'"((?:arbo\.)?etree)"', "names the tree module %s")
    return sorted(found)


def reify_sources():
    for folder in sorted(os.listdir(SRC)):
        if folder in NOT_REIFY or not os.path.isdir(os.path.join(SRC, folder)):
            continue
        for directory, _, files in os.walk(os.path.join(SRC, folder)):
            for name in sorted(files):
                if name.endswith((".cpp", ".h")):
                    path = os.path.join(directory, name)
                    yield os.path.relpath(path, SRC), path


class TheScanner(unittest.TestCase):
    """Each way around the interface is seen, in code and not in comments."""

    NAMES = frozenset(["XMLParser", "tostring", "fromstring"])

    CASES = [
        # source, what it must report (None: nothing)
        ("PyObject *p = static_cast<PyObject *>(c_node->_private);", "reads a node's _private"),
        ("xmlDict *dict = nullptr;", "holds a libxml2 dictionary (xmlDict)"),
        ("const xmlChar *s = lookUp(c_node->doc->dict, name);", "reads a document's dict"),
        ("xmlDictExists(d, name, 3);", "holds a libxml2 dictionary (xmlDictExists)"),
        ("if (!xmlSetNsProp(c_node, ns, name, value)) return -1;", "calls libxml2's xmlSetNsProp"),
        ("xmlUnlinkNode(c_node);", "calls libxml2's xmlUnlinkNode"),
        ("if (e->doc->nursery) settle(e);", "reads the tree module's bookkeeping (nursery)"),
        ("void *p = doc->tree_module_private.bytes;", "reads the tree module's bookkeeping (tree_module_private)"),
        ('Ref tag(PyObject_GetAttrString(self, "tag"));', "reads the tag attribute by name"),
        ('Ref f(PyObject_GetAttrString(module, "tostring"));', "reads arbo.etree's tostring by attribute"),
        ('Ref x(PyObject_CallMethod(module, KW("fromstring"), KW("O"), text));',
         "reads arbo.etree's fromstring by attribute"),
        ('Ref m(PyImport_ImportModule("arbo.etree"));', "names the tree module arbo.etree"),
        ("if (xmlStrEqual(a, b)) return 1;", None),
        ("// c_node->_private and xmlSetNsProp() are the tree module's", None),
        ("/* xmlDictExists(dict) */ int n = 0;", None),
        ('Ref name(PyObject_GetAttrString(cls, "__name__"));', None),
        ('static const char kDoc[] = "arbo.etree\'s XMLParser()";', None),
    ]

    def test_each_kind_of_fault_is_reported(self):
        for source, expected in self.CASES:
            reported = [what for _, what in faults("elements/x.cpp", source, self.NAMES)]
            self.assertEqual(reported, [expected] if expected else [], source)

    def test_the_binding_may_name_the_tree_module_and_read_it(self):
        source = 'Ref m(PyImport_ImportModule("arbo.etree"));\nRef f(PyObject_GetAttrString(m, "tostring"));'
        self.assertEqual(faults(BINDING[0], source, self.NAMES), [])

    def test_lines_are_counted_past_comments(self):
        source = "/* one\n two */\n\nxmlFreeNode(c);"
        self.assertEqual(faults("annotate/x.cpp", source, self.NAMES), [(4, "calls libxml2's xmlFreeNode")])


class ReifySources(unittest.TestCase):

    def test_reify_reaches_the_tree_module_through_its_interface_only(self):
        names = tree_module_names()
        sources = list(reify_sources())
        self.assertTrue(any(relative.startswith("elements") for relative, _ in sources), SRC)
        found = []
        for relative, path in sources:
            with open(path) as f:
                found.extend("%s:%d: %s" % (relative, line, what) for line, what in faults(relative, f.read(), names))
        self.assertEqual(found, [])


# arbo.reify's folders from the bottom up: a folder includes the headers of
# its own layer and of the layers below, never one above; the composition
# root on top assembles the rest.
LAYERS = [["module"], ["types", "data", "elements"], ["lookup"], ["annotate", "objectpath", "factories"], ["reify"]]


class FolderOrder(unittest.TestCase):

    def test_no_folder_includes_one_above_it(self):
        level = dict((folder, n) for n, layer in enumerate(LAYERS) for folder in layer)
        found = []
        for relative, path in reify_sources():
            folder = relative.split(os.sep)[0]
            self.assertIn(folder, level, "a folder of arbo.reify outside the layers: " + folder)
            with open(path) as f:
                for number, line in enumerate(f, 1):
                    included = re.match(r'\s*#\s*include\s+"(\w+)/', line)
                    if included and level.get(included.group(1), -1) > level[folder]:
                        found.append("%s:%d: includes %s/" % (relative, number, included.group(1)))
        self.assertEqual(found, [])


if __name__ == "__main__":
    unittest.main()
