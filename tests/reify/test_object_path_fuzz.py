# The object path parser over seeded random input: no text or sequence of
# steps, however odd, crashes or raises other than the parser's errors;
# random paths written as text (with random spacing) and as steps find
# what their steps name, and what writing through them makes is found
# again.  Run in the sanitizer build, where a stray read shows.
import random
import unittest

from arbo import etree
import arbo.reify as reify
from arbo.reify import ObjectPath

from support import scaled
from support import string_types, text_type

ROUNDS = scaled(20000, 10000)

ALPHABET = list(u".{}[]-0123456789abc:* \t") + [u"\u3000", u"\xe9", u"\x00", u"\n", u"\ud800", u"\U0001d11e"]
BYTE_ALPHABET = list(".{}[]-019ab \t") + ["\xff", "\x00"]

DOCUMENT = ('<a xmlns:y="urn:y"><b><c/><y:c/><c>t</c></b><y:b><c/></y:b><b xmlns="urn:x"><c/><c/>'
            '<b xmlns=""><a/></b></b><!--x--></a>')

SENTINEL = object()
# What construction may raise (UnicodeDecodeError and int()'s errors are
# ValueErrors; an index past a Py_ssize_t is an OverflowError; steps that are
# no strings fail as Python fails on them).
PARSE_ERRORS = (ValueError, OverflowError, TypeError, AttributeError)


def random_text(rng):
    if rng.random() < 0.2:
        return "".join(rng.choice(BYTE_ALPHABET) for _ in range(rng.randrange(12)))
    return u"".join(rng.choice(ALPHABET) for _ in range(rng.randrange(16)))


def random_steps(rng):
    steps = [random_text(rng) for _ in range(rng.randrange(5))]
    if steps and rng.random() < 0.1:
        steps[rng.randrange(len(steps))] = rng.choice([None, 5, [u"a"]])
    return rng.choice([list, tuple, iter])(steps)


def local(element):
    return element.tag.split("}")[-1]


def namespace(element):
    return element.tag[1:].split("}")[0] if element.tag.startswith("{") else ""


def resolve(root, steps):
    """The element that (namespace or None, name, index) steps name below
    root, the first step being the root's; None when there is none."""
    href, name, _ = steps[0]
    if not href:
        href = namespace(root) or None
    if local(root) != name or (namespace(root) or None) != href:
        return None
    node = root
    for step_href, name, index in steps[1:]:
        if step_href is not None:
            href = step_href
        matching = [c for c in node.iterchildren(tag=etree.Element)
                    if local(c) == name and (href is None or namespace(c) == href)]
        if not -len(matching) <= index < len(matching):
            return None
        node = matching[index]
    return node


def random_path(rng):
    steps = [(rng.choice([None, None, "", "urn:x"]), rng.choice("ab"), 0)]
    for _ in range(rng.randrange(4)):
        steps.append((rng.choice([None, None, None, "", "urn:x", "urn:y"]), rng.choice("abc"),
                      rng.choice([0, 0, 1, 2, -1, -2])))
    return steps


def spaced(rng, text, after=True):
    if rng.random() < 0.5:
        return text
    return rng.choice(["", " ", "\t "]) + text + (rng.choice(["", " "]) if after else "")


def as_text(rng, steps):
    """The steps as a path text, with whitespace wherever the syntax allows
    it: not after a closing bracket."""
    parts = []
    for number, (href, name, index) in enumerate(steps):
        step = spaced(rng, ("{%s}" % href if href is not None else ""), after=True) + name
        if index:
            step = spaced(rng, step) + "[" + spaced(rng, str(index)) + "]"
        else:
            step = spaced(rng, step)
        parts.append(("." if number else "") + step)
    return "".join(parts)


def as_steps(steps):
    return [("{%s}" % href if href is not None else "") + name + ("[%d]" % index if index else "")
            for href, name, index in steps]


class RandomInput(unittest.TestCase):

    def apply(self, path, root, elements, label):
        found = path(root, SENTINEL)
        self.assertTrue(found is SENTINEL or any(found is e for e in elements), label)
        try:
            self.assertEqual(path.hasattr(root), found is not SENTINEL, label)
        except ValueError as e:   # the root does not match
            self.assertTrue(text_type(e).startswith(u"root element does not match: "), label)
            self.assertIs(found, SENTINEL, label)

    def write(self, path, label):
        """setattr or addattr on a fresh tree: what they make is found, or
        they fail with the errors of writing (no such root, an index to
        make, a name the tree module refuses)."""
        root = reify.fromstring(DOCUMENT)
        replace = len(label) % 2
        try:
            (path.setattr if replace else path.addattr)(root, 5)
        except (TypeError, ValueError):
            return 0
        if replace:
            self.assertEqual(path(root), 5, label)
        self.assertTrue(path.hasattr(root), label)
        return 1

    def test_random_texts_and_steps(self):
        rng = random.Random(20261221)
        root = reify.fromstring(DOCUMENT)
        elements = list(root.iter())
        compiled = 0
        for _ in range(ROUNDS):
            source = random_text(rng) if rng.random() < 0.6 else random_steps(rng)
            label = repr(source)
            try:
                path = ObjectPath(source)
            except PARSE_ERRORS:
                continue
            compiled += 1
            if isinstance(source, string_types):
                self.assertIs(text_type(path) if isinstance(source, text_type) else str(path), source)
            self.apply(path, root, elements, label)
            self.apply(path, root[0], elements, label)
            if compiled % 4 == 0:
                self.write(path, label)
        self.assertGreater(compiled, ROUNDS // 20)   # the generator reaches the walk

    def test_text_and_steps_find_what_the_steps_name(self):
        rng = random.Random(1212)
        root = reify.fromstring(DOCUMENT)
        written = 0
        for _ in range(ROUNDS // 3):
            steps = random_path(rng)
            expected = resolve(root, steps)
            for form in (as_text(rng, steps), as_steps(steps)):
                found = ObjectPath(form)(root, None)
                self.assertIs(found, expected, (form, steps))
            if len(steps) > 1:
                written += self.write(ObjectPath(form), repr(form))
        self.assertGreater(written, ROUNDS // 50)


if __name__ == "__main__":
    unittest.main()
