# Moving elements between documents: every way of putting a node into
# another tree re-homes the whole subtree, so that it keeps working, keeps
# its namespaces in serialisation, and has its names in the target
# document once the source document is gone.  Run under the sanitizer
# build these also catch pointers left into the freed source document.
import copy
import gc
import unittest

from arbo import etree

from support import scaled

XML_NS = "http://www.w3.org/XML/1998/namespace"

# The element to move, <x:a>, uses declarations of its source root for its
# tag, its attributes and a child; it has a tail, short texts (which the
# parser may keep in the source document's dictionary) and a PI.
SOURCE = (b'<s xmlns:x="urn:x" xmlns:y="urn:y" xmlns="urn:d">'
          b'<x:a x:k="1" y:k="2" k="3">ab<y:b>c</y:b> <moved/><?pi d?></x:a>tail'
          b'<keep/></s>')


def source_a():
    """A fresh source document and its <x:a>; only <x:a> is returned."""
    return etree.fromstring(SOURCE)[0]


def target():
    return etree.fromstring(b'<t xmlns:x="urn:other" xmlns="urn:t"><first/><last/></t>')


# Each puts `a` into the tree of `t` (whose root is given).
MOVES = [
    ("append", lambda t, a: t.append(a)),
    ("insert", lambda t, a: t.insert(1, a)),
    ("insert at end", lambda t, a: t.insert(99, a)),
    ("insert negative", lambda t, a: t.insert(-1, a)),
    ("replace", lambda t, a: t.replace(t[0], a)),
    ("addnext", lambda t, a: t[0].addnext(a)),
    ("addprevious", lambda t, a: t[1].addprevious(a)),
    ("extend", lambda t, a: t.extend([a])),
    ("set item", lambda t, a: t.__setitem__(0, a)),
    ("set slice", lambda t, a: t.__setitem__(slice(1, 1), [a])),
    ("set extended slice", lambda t, a: t.__setitem__(slice(0, 2, 2), [a])),
    ("into a child", lambda t, a: t[0].append(a)),
    ("into a new SubElement", lambda t, a: etree.SubElement(t, "{urn:x}sub").append(a)),
]


def check_moved(test, t, a, how):
    msg = "after %s" % how
    test.assertEqual(a.tag, "{urn:x}a", msg)
    test.assertEqual(a.get("{urn:x}k"), "1", msg)
    test.assertEqual(a.get("{urn:y}k"), "2", msg)
    test.assertEqual(a.get("k"), "3", msg)
    test.assertEqual(a.text, "ab", msg)
    test.assertEqual(a.tail, "tail", msg)
    test.assertEqual([c.tag for c in a], ["{urn:y}b", "{urn:d}moved", etree.PI], msg)
    test.assertEqual((a[0].text, a[0].tail, a[2].target, a[2].text), ("c", " ", "pi", "d"), msg)
    test.assertIs(a.getroottree().getroot(), t, msg)
    # Name lookups in the target document see the moved names.
    test.assertIs(t.find(".//{urn:d}moved"), a[1], msg)
    test.assertEqual(list(t.iter("{urn:d}moved")), [a[1]], msg)
    test.assertEqual(list(t.iter("{urn:x}a")), [a], msg)
    test.assertEqual(len(t.findall(".//{urn:y}b")), 1, msg)
    # The whole target serialises with declarations for what moved in and
    # reads back to the same names.
    again = etree.fromstring(etree.tostring(t))
    test.assertEqual([e.tag for e in again.iter()], [e.tag for e in t.iter()], msg)
    moved_again = again.find(".//{urn:x}a")
    test.assertEqual(sorted(moved_again.items()), sorted(a.items()), msg)
    # And so does the moved element on its own.
    alone = etree.fromstring(etree.tostring(a, with_tail=False))
    test.assertEqual([e.tag for e in alone.iter()], [e.tag for e in a.iter()], msg)


class MoveBetweenDocumentsTest(unittest.TestCase):

    def test_each_move_rehomes_the_subtree(self):
        # Catches a move that leaves names in the source dictionary, proxies
        # on the source document or namespaces on the source's declarations.
        for how, move in MOVES:
            t = target()
            a = source_a()
            inner = a[0]          # a proxy inside the moved subtree
            move(t, a)
            gc.collect()          # the source document has no proxy left
            check_moved(self, t, a, how)
            self.assertIs(inner.getroottree().getroot(), t, how)

    def test_moves_keep_proxies_of_the_subtree_working_after_source_dies(self):
        # Catches proxies inside a moved subtree left holding the source
        # document (which would then be freed under them, or never).
        t = target()
        a = source_a()
        held = list(a.iter())
        t.append(a)
        del a
        gc.collect()
        self.assertEqual([e.getroottree().getroot() for e in held], [t] * len(held))
        self.assertEqual([h.tag for h in held][:3], ["{urn:x}a", "{urn:y}b", "{urn:d}moved"])

    def test_target_default_namespace_does_not_capture_moved_names(self):
        # Catches a move under xmlns="urn:t" that lets an element without
        # namespace read back (or serialise) as one in urn:t.
        t = target()
        plain = etree.fromstring(b"<s><plain><deeper/></plain></s>")[0]
        t.append(plain)
        gc.collect()
        self.assertEqual(plain.tag, "plain")
        again = etree.fromstring(etree.tostring(t))
        self.assertEqual([e.tag for e in again.iter()],
                         ["{urn:t}t", "{urn:t}first", "{urn:t}last", "plain", "deeper"])

    def test_prefix_taken_in_target_keeps_the_moved_uri(self):
        # Catches a move that reuses the target's x: (urn:other) for the
        # moved x: (urn:x).
        t = target()
        t[0].append(source_a())
        gc.collect()
        again = etree.fromstring(etree.tostring(t))
        self.assertEqual(again[0][0].tag, "{urn:x}a")
        self.assertEqual(again[0][0].get("{urn:x}k"), "1")
        self.assertEqual(again[0].tag, "{urn:t}first")

    def test_subtrees_using_and_declaring_many_namespaces(self):
        # Catches a move that loses track of a namespace once a subtree uses
        # (or declares) more of them than are kept without a table: each
        # count moves and reads back with every name and attribute it had.
        for count in (1, 4, 5, 9):
            outside = " ".join('xmlns:o%d="urn:o%d"' % (i, i) for i in range(count))
            inside = " ".join('xmlns:i%d="urn:i%d"' % (i, i) for i in range(count))
            uses = "".join('<o%d:e i%d:a="%d" o%d:b="%d"/>' % (i, i, i, i, i) for i in range(count))
            source = etree.fromstring(("<s %s><m %s>%s</m></s>" % (outside, inside, uses)).encode("ascii"))
            moved = source[0]
            before = [(e.tag, sorted(e.attrib.items())) for e in moved.iter()]
            for place in ("another document", "detached"):
                if place == "another document":
                    t = target()
                    t.append(moved)
                else:
                    t = etree.fromstring(b"<s/>")
                    t.append(moved)
                    t.remove(moved)
                del source
                gc.collect()
                again = etree.fromstring(etree.tostring(moved))
                self.assertEqual([(e.tag, sorted(e.attrib.items())) for e in again.iter()], before, (count, place))
                source = None

    def test_many_moves_with_sources_dropped(self):
        # Catches names, texts or namespaces that dangle once their source
        # dictionary is freed: each source lives only for its move.
        t = etree.Element("{urn:t}t")
        n = scaled(2000, 300)
        for i in range(n):
            src = etree.fromstring(b'<s xmlns:p="urn:p%d"><p:moved p:i="%d">v<m%d/></p:moved></s>'
                                   % (i % 7, i, i % 5))
            t.append(src[0])
            del src
        gc.collect()
        self.assertEqual(len(t), n)
        self.assertEqual(len(list(t.iter("{urn:p3}moved"))), len(range(3, n, 7)))
        self.assertEqual(len(t.findall("{urn:p0}moved/m0")), len(range(0, n, 35)))
        for i, e in enumerate(t):
            self.assertEqual(e.tag, "{urn:p%d}moved" % (i % 7))
            self.assertEqual(e.get("{urn:p%d}i" % (i % 7)), str(i))
            self.assertEqual(e[0].tag, "m%d" % (i % 5))
            self.assertEqual(e.text, "v")
        self.assertEqual(len(etree.fromstring(etree.tostring(t))), n)

    def test_ping_pong_between_documents(self):
        # Catches a move that counts the subtree in the wrong document, so
        # that a later drop frees it (or one of the documents) too early.
        a_root = etree.fromstring(b"<a/>")
        b_root = etree.fromstring(b"<b/>")
        node = etree.fromstring(SOURCE)[0]
        for i in range(201):
            (a_root if i % 2 else b_root).append(node)
        del a_root
        gc.collect()
        self.assertIs(node.getparent(), b_root)
        check_moved(self, b_root, node, "ping-pong")

    def test_extend_and_slice_assignment_take_a_whole_sequence(self):
        # Catches a bulk move that re-homes only the first node, or walks
        # the source's children while it empties them.
        src = etree.fromstring(b'<s xmlns:p="urn:p"><p:a/>1<p:b/>2<p:c/>3</s>')
        t = etree.Element("t")
        t.extend(src)
        self.assertEqual(len(src), 0)
        self.assertEqual(src.text, None)
        src2 = etree.fromstring(b'<s xmlns:p="urn:p"><p:d/>4<p:e/>5</s>')
        t[1:1] = src2
        del src, src2
        gc.collect()
        self.assertEqual([(e.tag, e.tail) for e in t],
                         [("{urn:p}a", "1"), ("{urn:p}d", "4"), ("{urn:p}e", "5"),
                          ("{urn:p}b", "2"), ("{urn:p}c", "3")])
        self.assertEqual(etree.tostring(etree.fromstring(etree.tostring(t))), etree.tostring(t))

    def test_copies_into_another_document(self):
        # Catches deep copies that keep pointers into the original document.
        t = target()
        a = source_a()
        t.append(copy.deepcopy(a))
        t.append(copy.copy(a))
        del a
        gc.collect()
        self.assertEqual([e.tag for e in t], ["{urn:t}first", "{urn:t}last", "{urn:x}a", "{urn:x}a"])
        for dup in t[2:]:
            self.assertEqual(dup.get("{urn:x}k"), "1")
            self.assertEqual(dup.tail, "tail")
        self.assertEqual(len(t.findall(".//{urn:d}moved")), 2)
        again = etree.fromstring(etree.tostring(t))
        self.assertEqual([e.tag for e in again.iter()], [e.tag for e in t.iter()])

    def test_xml_namespace_attribute_leaves_its_document(self):
        # Catches an xml:lang whose namespace still points at the xml:
        # declaration that the source document owns, freed with it.
        ways = [
            ("append", lambda t, a: t.append(a)),
            ("insert", lambda t, a: t.insert(0, a)),
            ("deepcopy", lambda t, a: t.append(copy.deepcopy(a))),
            ("copy of a copy", lambda t, a: t.append(copy.copy(copy.copy(a)))),
        ]
        for how, put in ways:
            t = etree.Element("t")
            src = etree.fromstring(b'<s><a xml:lang="en" xml:space="preserve"><b xml:lang="de"/></a></s>')
            put(t, src[0])
            del src
            gc.collect()
            junk = [etree.fromstring(b'<j xml:lang="xx"/>') for _ in range(50)]
            del junk
            a = t[0]
            self.assertEqual(a.get("{%s}lang" % XML_NS), "en", how)
            self.assertEqual(a[0].get("{%s}lang" % XML_NS), "de", how)
            self.assertEqual(etree.tostring(t),
                             b'<t><a xml:lang="en" xml:space="preserve"><b xml:lang="de"/></a></t>', how)

    def test_entity_reference_moves_out_of_its_document(self):
        # Catches an entity reference that still points at the declaration
        # in the source document's DTD after that document is freed.
        src = etree.fromstring(b'<!DOCTYPE s [<!ENTITY e "value">]><s><a>x&e;y</a></s>',
                              etree.XMLParser(resolve_entities=False))
        a = src[0]
        t = etree.Element("t")
        t.append(a)
        del src
        gc.collect()
        self.assertEqual(len(a), 1)
        self.assertEqual(a[0].text, "&e;")
        self.assertEqual(etree.tostring(t), b"<t><a>x&e;y</a></t>")

    def test_attribute_with_entity_reference_moves_out_of_its_document(self):
        # Catches an attribute value that still reads an entity of the
        # source document's DTD (the reference borrows its content) after
        # that document is freed.
        for how, put in [("append", lambda t, q: t.append(q)),
                         ("deepcopy", lambda t, q: t.append(copy.deepcopy(q)))]:
            src = etree.fromstring(b'<!DOCTYPE s [<!ENTITY e "value">]><s><q a="x&e;y" b="&e;"/></s>')
            self.assertEqual(src[0].get("a"), "xvaluey")
            t = etree.Element("t")
            put(t, src[0])
            del src
            gc.collect()
            junk = [etree.fromstring(b'<!DOCTYPE j [<!ENTITY e "other">]><j/>') for _ in range(20)]
            del junk
            q = t[0]
            self.assertIn(q.get("a"), ("xvaluey", "x&e;y", "xy"), how)
            self.assertEqual(etree.fromstring(etree.tostring(t, encoding="utf-8")).tag, "t")

    def test_id_attributes_move_out_of_their_document(self):
        # Catches the source's ID table keeping pointers to moved (and later
        # freed) attributes, or the other way round.
        src = etree.fromstring(b'<!DOCTYPE s [<!ATTLIST a id ID #IMPLIED>]>'
                               b'<s><a id="i1"/><a id="i2"/></s>')
        t = etree.Element("t")
        t.append(src[0])
        gc.collect()
        del t
        gc.collect()
        self.assertEqual(src[0].get("id"), "i2")
        del src
        gc.collect()

    def test_comment_and_pi_move(self):
        t = etree.Element("t")
        src = etree.fromstring(b"<s><!--note--><?target data?></s>")
        t.extend(list(src))
        del src
        gc.collect()
        self.assertEqual(etree.tostring(t), b"<t><!--note--><?target data?></t>")
        self.assertEqual(t[1].target, "target")
        self.assertIs(t[0].tag, etree.Comment)


class MoveWithinDocumentTest(unittest.TestCase):

    maxDiff = None

    def test_reordering_children(self):
        # Catches moves within one parent that drop, duplicate or misplace
        # a child or its tail.  (xml.etree is no oracle here: it lets one
        # element stand in two places.)  insert() places before the child
        # that held the index when it was called.
        data = b"<r><a/>1<b/>2<c/>3<d/>4</r>"
        cases = [
            (lambda r: r.append(r[0]), b"<r><b/>2<c/>3<d/>4<a/>1</r>"),
            (lambda r: r.insert(0, r[-1]), b"<r><d/>4<a/>1<b/>2<c/>3</r>"),
            (lambda r: r.insert(2, r[0]), b"<r><b/>2<a/>1<c/>3<d/>4</r>"),
            (lambda r: r.insert(-1, r[0]), b"<r><b/>2<c/>3<a/>1<d/>4</r>"),
            (lambda r: r.insert(0, r[0]), data),
            (lambda r: r.extend([r[1], r[0]]), b"<r><c/>3<d/>4<b/>2<a/>1</r>"),
            (lambda r: r.__setitem__(slice(0, 2), [r[3], r[2]]), b"<r><d/>4<c/>3</r>"),
            (lambda r: r.__setitem__(slice(1, 3), [r[0]]), b"<r><a/>1<d/>4</r>"),
            (lambda r: r.__setitem__(slice(None), list(r)[::-1]), b"<r><d/>4<c/>3<b/>2<a/>1</r>"),
            (lambda r: r.__setitem__(1, r[3]), b"<r><a/>1<d/>4<c/>3</r>"),
            # Extended slices whose items are children being replaced: each
            # element still ends up in exactly one place, as in a list.
            (lambda r: r.__setitem__(slice(None, None, 2), [r[2], r[0]]), b"<r><c/>3<b/>2<a/>1<d/>4</r>"),
            (lambda r: r.__setitem__(slice(None, None, -1), list(r)), b"<r><d/>4<c/>3<b/>2<a/>1</r>"),
            (lambda r: r.__setitem__(slice(1, None, 2), [r[3], r[1]]), b"<r><a/>1<d/>4<c/>3<b/>2</r>"),
            (lambda r: r.replace(r[0], r[0]), data),
        ]
        wrong = []
        for i, (op, expected) in enumerate(cases):
            root = etree.fromstring(data)
            op(root)
            if etree.tostring(root) != expected:
                wrong.append("case %d: %s, not %s" % (i, etree.tostring(root), expected))
        self.assertEqual(wrong, [])

    def test_addnext_and_addprevious_carry_the_tail(self):
        root = etree.fromstring(b"<r><a/>1<b/>2<c/>3</r>")
        root[0].addnext(root[2])
        self.assertEqual(etree.tostring(root), b"<r><a/>1<c/>3<b/>2</r>")
        root[0].addprevious(root[2])
        self.assertEqual(etree.tostring(root), b"<r><b/>2<a/>1<c/>3</r>")
        root[1].addnext(root[1])
        self.assertEqual(etree.tostring(root), b"<r><b/>2<a/>1<c/>3</r>")

    def test_siblings_of_the_root(self):
        # Catches an element placed beside the root (a second root), and
        # comments or PIs beside it lost from the document.
        root = etree.fromstring(b"<r><a/></r>")
        before = etree.tostring(root)
        self.assertRaises(TypeError, root.addnext, etree.Element("x"))
        self.assertRaises(TypeError, root.addprevious, root[0])
        self.assertEqual(etree.tostring(root), before)
        root.addprevious(etree.Comment("before"))
        root.addnext(etree.ProcessingInstruction("after", "x"))
        self.assertIs(root.getprevious().tag, etree.Comment)
        self.assertEqual(root.getnext().target, "after")
        whole = etree.tostring(root.getroottree())
        self.assertEqual(whole.replace(b"\n", b""), b"<!--before--><r><a/></r><?after x?>")
        self.assertEqual(etree.tostring(root), b"<r><a/></r>")

    def test_cycles_are_refused_and_leave_the_tree(self):
        # Catches a move of an element into its own subtree (which would
        # unlink the subtree from the document and loop).
        root = etree.fromstring(b"<r><a><b><c/></b></a></r>")
        before = etree.tostring(root)
        a, b, c = root[0], root[0][0], root[0][0][0]
        attempts = [
            lambda: a.append(a),
            lambda: c.append(a),
            lambda: b.insert(0, a),
            lambda: b.extend([a]),
            lambda: c.__setitem__(slice(0, 0), [root]),
            lambda: b.replace(c, a),
            lambda: c.addnext(b),
            lambda: c.addprevious(a),
            lambda: c.append(root),
        ]
        for i, attempt in enumerate(attempts):
            self.assertRaises(ValueError, attempt)
            self.assertEqual(etree.tostring(root), before, "attempt %d" % i)


class RepeatedDeclarationsTest(unittest.TestCase):
    # A moved element's declaration that repeats the one in scope at its
    # new place gives way to it; others stay.

    def moved(self, root_nsmap, nsmap, tag="{urn:p}c"):
        # A root declaring a default namespace stands in it.
        r = etree.Element("{%s}r" % root_nsmap[None] if None in root_nsmap else "r", nsmap=root_nsmap)
        c = etree.Element(tag, {"{urn:p}k": "v"}, nsmap=nsmap)
        d = etree.SubElement(c, "{urn:p}d")
        r.append(c)
        return r, c, d

    def test_only_exact_repeats_are_dropped(self):
        cases = [
            ({"p": "urn:p"}, {"p": "urn:p", "q": "urn:q"},
             b'<r xmlns:p="urn:p"><p:c xmlns:q="urn:q" p:k="v"><p:d/></p:c></r>'),
            ({"p": "urn:other"}, {"p": "urn:p"},
             b'<r xmlns:p="urn:other"><p:c xmlns:p="urn:p" p:k="v"><p:d/></p:c></r>'),
            ({"o": "urn:p"}, {"p": "urn:p"},
             b'<r xmlns:o="urn:p"><p:c xmlns:p="urn:p" p:k="v"><p:d/></p:c></r>'),
            ({None: "urn:d", "p": "urn:p"}, {None: "urn:d", "p": "urn:p"},
             b'<r xmlns="urn:d" xmlns:p="urn:p"><p:c p:k="v"><p:d/></p:c></r>'),
        ]
        for root_nsmap, nsmap, expected in cases:
            r, c, d = self.moved(root_nsmap, nsmap)
            self.assertEqual(etree.tostring(r), expected, (root_nsmap, nsmap))
            self.assertEqual((c.tag, c.get("{urn:p}k"), d.tag), ("{urn:p}c", "v", "{urn:p}d"))

    def test_moved_on_again_it_declares_what_it_uses(self):
        # Catches uses left pointing at the dropped declaration, or at the
        # old parent's once that document is gone.
        r, c, d = self.moved({"p": "urn:p"}, {"p": "urn:p"})
        other = etree.fromstring(b'<o xmlns:p="urn:elsewhere"/>')
        other.append(c)
        del r
        gc.collect()
        self.assertEqual((c.tag, c.get("{urn:p}k"), d.tag), ("{urn:p}c", "v", "{urn:p}d"))
        again = etree.fromstring(etree.tostring(other))
        self.assertEqual([(e.tag, e.items()) for e in again.iter()],
                         [("o", []), ("{urn:p}c", [("{urn:p}k", "v")]), ("{urn:p}d", [])])

    def test_a_use_found_anew_at_the_top_is_not_the_dropped_repeat(self):
        # The element's default namespace has no declaration at the new
        # place; the search for one finds the element's own prefixed
        # repeat, which is dropped (a use-after-free in the output).
        src = etree.fromstring(b'<n xmlns="urn:x"><m k="1"/></n>')
        m = src[0]
        m.set("{urn:x}k", "v")
        target = etree.fromstring(b'<ns0:c xmlns:ns0="urn:x"/>')
        target.append(m)
        del src
        gc.collect()
        self.assertEqual(etree.tostring(target), b'<ns0:c xmlns:ns0="urn:x"><ns0:m k="1" ns0:k="v"/></ns0:c>')
        self.assertEqual((m.tag, m.get("{urn:x}k"), m.get("k")), ("{urn:x}m", "v", "1"))

    def test_repeats_inside_the_moved_subtree_stay(self):
        # Only the moved element itself is compared with the new scope.
        r = etree.Element("r", nsmap={"p": "urn:p"})
        c = etree.Element("c")
        etree.SubElement(c, "{urn:p}d", nsmap={"p": "urn:p"})
        r.append(c)
        self.assertEqual(etree.tostring(r), b'<r xmlns:p="urn:p"><c><p:d xmlns:p="urn:p"/></c></r>')


class SharedDictionaryTest(unittest.TestCase):
    # Documents made rather than parsed share a dictionary that each holds.

    def test_names_outlive_the_document_that_interned_them(self):
        first = etree.Element("shared", {"k": "v"})
        second = etree.Element("shared", {"k": "w"})
        etree.SubElement(second, "shared")
        del first
        gc.collect()
        self.assertEqual([e.tag for e in second.iter("shared")], ["shared", "shared"])
        self.assertEqual((second.get("k"), len(second.findall("shared"))), ("w", 1))
        self.assertEqual(etree.tostring(second), b'<shared k="w"><shared/></shared>')

    def test_moves_between_made_documents(self):
        t = etree.Element("t")
        for i in range(50):
            s = etree.Element("s")
            etree.SubElement(s, "c%d" % (i % 3), k=str(i)).text = "x"
            t.append(s[0])
            del s
        gc.collect()
        self.assertEqual(len(t.findall("c1")), len(range(1, 50, 3)))
        self.assertEqual([e.get("k") for e in t], [str(i) for i in range(50)])

    def test_a_full_dictionary_gives_way_to_a_new_one(self):
        # Catches documents of an older dictionary (kept by them alone)
        # whose names dangle, or moves between dictionaries that keep them.
        old = etree.Element("old", k="v")
        etree.SubElement(old, "kid")
        for i in range(scaled(6000, 3000)):
            etree.Element("unique%d" % i)
        new = etree.Element("new")
        new.append(old)
        del old
        gc.collect()
        made_later = etree.Element("kid")
        self.assertEqual((new[0].tag, new[0].get("k"), new.find("old/kid").tag), ("old", "v", "kid"))
        new[0].append(made_later)
        self.assertEqual(len(new.findall(".//kid")), 2)
        self.assertEqual(etree.tostring(new), b'<new><old k="v"><kid/><kid/></old></new>')


if __name__ == "__main__":
    unittest.main()
