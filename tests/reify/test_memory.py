# Memory stays flat over long loops of what this module does: parsing with
# its lookup, pickling, parser and tag changes, de-annotation, and the
# failures of each.  A leak of a few dozen bytes a run shows.
import gc
import unittest

from arbo import etree
import arbo.reify as reify

from support import cPickle, growth, GROWTH_LIMIT, NSDECLS, OBJECT_LIMIT, scaled
from data_support import leaf
from support import long_type, text_type

N = scaled(3000, 1000)

# Texts and names long enough that a leaked string is seen by malloc.
LONG = "t" * 400
LONG_TAG = "{urn:%s}t" % LONG

DOC = ('<r %s><a>'
       '%s</a><b py:pytype="TREE"/><c xsi:nil="true"/><d xsi:type="xsd:x">1</d>'
       '<e py:pytype="unknown"/><f><g/><!--c--></f>%s</r>'
       % (NSDECLS, LONG, u"<h>\u00e9</h>".encode("utf-8")))


class NumberTree(reify.ReifiedElement):
    pass


NUMBER_PARSER = reify.makeparser()
NUMBER_PARSER.set_element_class_lookup(reify.ReifyElementClassLookup(NumberTree, reify.IntElement))


def parse_and_walk():
    root = reify.fromstring(DOC)
    list(root.iter())
    list(reify.fromstring(DOC, NUMBER_PARSER).iter())   # leaves with the value parser field


def pickle_elements_and_trees():
    root = reify.fromstring(DOC)
    cPickle.loads(cPickle.dumps(root.a, 2))
    cPickle.loads(cPickle.dumps(root.getroottree(), 2))


def change_the_tag():
    reify.set_pytype_attribute_tag(LONG_TAG)
    try:
        reify.set_pytype_attribute_tag(LONG)
    except AttributeError:
        pass
    reify.set_pytype_attribute_tag()


def deannotate_trees():
    root = reify.fromstring(DOC)
    reify.deannotate(root)
    reify.deannotate(root.getroottree(), xsi_nil=True, cleanup_namespaces=True)


def change_parsers():
    reify.set_default_parser(reify.makeparser(remove_blank_text=False, remove_comments=True))
    reify.fromstring(DOC)
    try:
        reify.set_default_parser("not a parser")
    except TypeError:
        pass
    reify.set_default_parser()


def failing_calls():
    for call in (lambda: reify.fromstring("<r>"), lambda: reify.fromstring(DOC, None, None),
                 lambda: reify.makeparser(1), lambda: reify.makeparser(no_such=1),
                 lambda: reify.fromstring(DOC, xml=DOC), lambda: reify.deannotate(5),
                 lambda: reify.ReifyElementClassLookup(bad=1), lambda: reify.fromstring(u"<r/>", u"p")):
        try:
            call()
        except (TypeError, ValueError, SyntaxError):
            pass


def make_module_objects():
    lookup = reify.ReifyElementClassLookup(NumberTree, reify.StringElement)
    lookup.__init__()
    repr(reify.PyType(text_type(LONG), None, reify.StringElement, stringify=str))
    reify.PyType("t", len, reify.StringElement).xmlSchemaTypes


VALUE_OPERATIONS = [lambda e: e.pyval, str, text_type, repr, hash, bool, int, float, complex, hex,
                    lambda e: e + 1, lambda e: 1 + e, lambda e: e + "x", lambda e: e * 2, lambda e: 2 * e,
                    lambda e: e % (), lambda e: e / 2, lambda e: pow(e, 2, 5), lambda e: pow(3, 2, e),
                    lambda e: -e, lambda e: e == 1, lambda e: e < "x", lambda e: e.strlen(),
                    lambda e: e._setValueParser(int)]
# Texts beyond the interpreter's small-object sizes, so that malloc sees a leaked one.
TEXT = "t" * 1000
NUMBER = " " * 1000 + "7"
VALUE_LEAVES = [(reify.IntElement, NUMBER), (reify.IntElement, TEXT), (reify.LongElement, NUMBER),
                (reify.FloatElement, NUMBER), (reify.FloatElement, TEXT), (reify.BoolElement, "true"),
                (reify.BoolElement, TEXT), (reify.StringElement, TEXT), (reify.StringElement, None),
                (reify.NoneElement, TEXT), (reify.ReifiedDataElement, TEXT), (reify.NumberElement, NUMBER)]


def use_values():
    for cls, text in VALUE_LEAVES:
        e = leaf(cls, text)
        for operation in VALUE_OPERATIONS:
            try:
                operation(e)
            except (TypeError, ValueError, OverflowError, AttributeError):
                pass
    for function in (getattr(reify, "__parseBool"), getattr(reify, "__checkBool"), reify.pytypename):
        for argument in ("true", TEXT, None, text_type(TEXT)):
            try:
                function(argument)
            except ValueError:
                pass


def change_the_registry():
    t = reify.PyType(text_type(TEXT), lambda text: None, reify.StringElement)
    t.xmlSchemaTypes = [TEXT, "x" + TEXT]
    t.register(before=["float"])
    t.register(after=["int"], before=["bool"])
    next(reify.fromstring("<r><a>%s</a><b>5</b></r>" % TEXT).iterchildren())
    for places in ({"before": ["int"], "after": ["float"]}, {"before": 5}):
        try:
            t.register(**places)
        except (ValueError, TypeError):
            pass
    reify.getRegisteredTypes()
    t.unregister()
    t.unregister()


# Names and texts long enough that a leaked one is seen; a child in another
# namespace, repeated names, comments and a namespaced attribute.
TREE_DOC = ('<r xmlns:y="urn:y" y:k="%s"><%s>%s</%s><%s/><y:%s/><!--c--><b><c/></b></r>'
            % (TEXT, "a" * 300, TEXT, "a" * 300, "a" * 300, "a" * 300))


def read_children():
    root = reify.fromstring(TREE_DOC)
    a = getattr(root, "a" * 300)
    len(a), list(a), a[1:], a[-1], root["{urn:y}" + "a" * 300], root.__dict__, root.getchildren()
    root.descendantpaths(), root.descendantpaths(["x" * 300, "y"]), reify.dump(root)
    reify.enable_recursive_str()
    str(root.b)
    reify.enable_recursive_str(False)
    for call in (lambda: getattr(root, "x" * 300), lambda: root["{urn:y}" + "x" * 300], lambda: a[5],
                 lambda: a[TEXT], lambda: a[2 ** 70], lambda: root.__getattr__("__%s__" % TEXT),
                 lambda: root.__getattr__(""), lambda: reify.dump(TEXT), lambda: root.descendantpaths(5)):
        try:
            call()
        except (AttributeError, IndexError, TypeError, ValueError, OverflowError):
            pass

LONG_DOC = "<r>%s</r>" % "".join("<a>%d</a><b/>" % i for i in range(40))


def index_siblings():
    # Remembered lists of siblings: made, walked on, forgotten by changes
    # and with their documents.
    root = reify.fromstring(LONG_DOC)
    a = root.a
    a[30], a[-1], len(root.b), len(a)
    root.append(root.makeelement("a"))
    a[-1], a[39]
    inner = reify.fromstring(LONG_DOC)
    root.append(inner)
    inner.a[35]
    root.remove(inner)
    del inner
    root.a[20] = 5

def write_values():
    root = reify.fromstring("<r %s><a>1</a><b/><a>2</a></r>" % NSDECLS)
    source = reify.fromstring("<s><e k='%s'>%s<f/></e></s>" % (LONG, LONG))
    root.a = LONG
    root.a[1] = 2.5
    root.c = [1, LONG, None, source.e]
    root.a[1:] = [source.e, 3, True]
    root.c[::2] = [LONG, long_type(5)]
    root.addattr("d", (1, [2, LONG]))
    root["{urn:y}" + LONG] = source.e
    del root.a[1], root.c[:2], root.d, root["{urn:y}" + LONG]
    root.b.tail = LONG
    root.b.tag = LONG_TAG
    for call in (lambda: setattr(root, "a", [1, u"\x00" + LONG]), lambda: setattr(root, "text", 1),
                 lambda: root.c.__setitem__(slice(None, None, 2), [LONG]), lambda: root.__setitem__(0, 1),
                 lambda: root.a.__setitem__(slice(None), (LONG if n < 2 else 1 // 0 for n in range(3))),
                 lambda: root.a.__setitem__(7, LONG), lambda: root.__delitem__(0), lambda: delattr(root, LONG)):
        try:
            call()
        except (AttributeError, IndexError, TypeError, ValueError, ZeroDivisionError):
            pass
    del source
    etree.tostring(root)

def rewrite_leaves():
    # Leaves without other references are rewritten in place: attributes,
    # children and tail go there.
    root = reify.fromstring("<r %s><a k='%s' py:pytype='str'>%s<z>%s</z><!--c--></a>%s<b>1</b></r>"
                            % (NSDECLS, LONG, LONG, LONG, LONG))
    root.a = 2.5
    root.a = LONG
    root.b = 1
    kept = root.b       # a live proxy: the old leaf is replaced instead
    root.b = LONG
    del kept
    etree.tostring(root)

def keep_tails():
    # Replacements take a copy of the old element's tail.
    root = reify.fromstring("<r><a>1</a>%s<a>2</a>%s<b/></r>" % (TEXT, TEXT))
    kept = root.a
    root.a = TEXT
    root.a[1] = 2
    root.a[:] = [TEXT, kept]
    root.b = kept
    del kept
    etree.tostring(root)


COPIERS = [lambda o: cPickle.loads(cPickle.dumps(o, 0)), lambda o: cPickle.loads(cPickle.dumps(o, 2))]


class LabelledPath(reify.ObjectPath):
    pass


def copy_module_objects():
    path = LabelledPath(["root", TEXT])
    path.label = TEXT
    maker = reify.ElementMaker(namespace=TEXT, nsmap={"l": TEXT})
    for obj in (reify.ObjectPath("root." + TEXT), path, maker, getattr(maker, TEXT), reify.E,
                reify.ReifyElementClassLookup(NumberTree, reify.IntElement)):
        for copier in COPIERS:
            copier(obj)
    try:
        cPickle.dumps(reify.PyType(text_type(TEXT), None, reify.StringElement), 2)
    except TypeError:
        pass
    for state in ((TEXT, None), ({"no_such": TEXT}, None)):
        try:
            reify.ElementMaker().__setstate__(state)
        except TypeError:
            pass


def build_trees():
    # New elements start in a shared document, which ever new names renew;
    # a tree made of one gives it its own.
    build_trees.count = getattr(build_trees, "count", 0) + 1
    n = build_trees.count
    maker = reify.ElementMaker()   # its builder cache goes with it
    root = maker("n%d" % n, maker.a(1), maker("{urn:n%d}c" % n, LONG), LONG)
    root.getroottree()
    reify.E.b(2).addprevious(etree.Comment(LONG))
    kept = reify.E.d(reify.E.e(LONG))
    next(kept.iterchildren()).getroottree()


def build_with_parsers():
    # Each parser's new elements start in a document of that parser.
    kept = reify.E.a(LONG)
    reify.set_default_parser(NUMBER_PARSER)
    try:
        reify.E.b(kept, reify.E.c(1))
    finally:
        reify.set_default_parser()
    reify.E.d(kept)


STEPS = [build_trees, build_with_parsers, parse_and_walk, pickle_elements_and_trees, change_the_tag, deannotate_trees, change_parsers,
         failing_calls, make_module_objects, use_values, change_the_registry, read_children, write_values,
         rewrite_leaves, index_siblings, keep_tails, copy_module_objects]


class FlatMemory(unittest.TestCase):

    def test_each_operation_frees_what_it_made(self):
        failures = []
        for step in STEPS:
            heap, reader, objects = growth(step, N)
            if reader and heap > GROWTH_LIMIT[reader]:
                failures.append("%s: heap grew by %d bytes over %d runs (%s)" % (step.__name__, heap, 4 * N, reader))
            if objects > OBJECT_LIMIT:
                failures.append("%s: %d more objects after %d runs" % (step.__name__, objects, 4 * N))
        self.assertEqual(failures, [])

    def test_cycles_through_lookups_and_types_are_collected(self):
        # Catches a module type that holds references without taking part
        # in garbage collection.
        class Leaf(reify.StringElement):
            pass

        lookup = reify.ReifyElementClassLookup(reify.ReifiedElement, Leaf)
        Leaf.lookup = lookup                 # class -> lookup -> class
        pytype = reify.PyType(u"cyclic", None, Leaf)
        Leaf.pytype = pytype                 # class -> PyType -> class
        del Leaf, lookup, pytype
        gc.collect()
        self.assertFalse([o for o in gc.get_objects() if isinstance(o, type) and o.__name__ == "Leaf"])


if __name__ == "__main__":
    unittest.main()
