# Helpers of the data element and type registry tests: leaf elements of any
# class with any text, parses whose classes show the registry at work, and
# test cases that put the registry back as they found it.
#
# A leaf is made as the lookup makes it: one without text gets the lookup's
# empty-data class, and its proxy keeps that class while the test holds it,
# whatever text it is given afterwards.
import unittest

from arbo import etree
import arbo.reify as reify

from support import NSDECLS, text_type

_parsers = {}


def set_text(element, text):
    """Sets the text through the tree module, past any rule of the element's class."""
    etree._Element.text.__set__(element, text)


def leaf(cls, text=None):
    parser = _parsers.get(cls)
    if parser is None:
        parser = _parsers[cls] = reify.makeparser()
        parser.set_element_class_lookup(reify.ReifyElementClassLookup(empty_data_class=cls))
    element = next(reify.fromstring("<r><a/></r>", parser).iterchildren())
    assert type(element) is cls, type(element)
    if text is not None:
        set_text(element, text)
    return element


def children(body):
    """The children of a fresh parse of <root>body</root>, with the type namespaces declared."""
    return list(reify.fromstring("<root %s>%s</root>" % (NSDECLS, body)).iterchildren())


def classes(body):
    return [type(e) for e in children(body)]


def outcome(function, *args, **kwargs):
    """What function(*args, **kwargs) gives: ("value", type, result) or ("error", type, message)."""
    try:
        result = function(*args, **kwargs)
    except Exception as e:
        return ("error", type(e), text_type(e))
    return ("value", type(result), result)


class RegistryTestCase(unittest.TestCase):
    """Every test starts from the registry as it was, and leaves it so."""

    def setUp(self):
        saved = reify.getRegisteredTypes()

        def restore():
            for t in reify.getRegisteredTypes():
                t.unregister()
            for t in saved:
                t.register()

        self.addCleanup(restore)


def guessing_order():
    """The names of the types tried in guessing, in order, while no type has
    taken another's check."""
    return [t.name for t in reify.getRegisteredTypes() if t.type_check is not None]
