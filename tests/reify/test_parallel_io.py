"""arbo.reify's changes to a tree (value writes, leaves rewritten in place,
annotation) while other threads serialise it without the interpreter lock:
no crash, and every output is a state the tree passed through."""
import unittest

import support  # noqa: F401  (puts the tests' shared modules on the path)
from arbo import etree, reify
from writers import while_writing

FILLER = "<p>filler</p>" * 1000


def fresh_tree():
    return reify.fromstring("<r><a>1</a><b>x</b><c><d>2.5</d></c>%s</r>" % FILLER)


def steps(root):
    """Each one statement: the states between them are the ones writers may see."""
    return [
        lambda: setattr(root, "a", 5),               # the leaf rewritten in place
        lambda: setattr(root, "b", "y"),
        lambda: setattr(root.c, "d", 3.5),
        lambda: reify.annotate(root),
        lambda: setattr(root, "e", reify.DataElement(7)),
        lambda: reify.deannotate(root),
        lambda: reify.xsiannotate(root),
        lambda: delattr(root, "e"),
        lambda: setattr(root, "a", [1, 2]),          # two leaves in its place
        lambda: reify.pyannotate(root),
        lambda: setattr(root, "c", reify.E.c(reify.E.d(1))),
    ]


class ChangedWhileWrittenTest(unittest.TestCase):

    def test_writers_see_only_states_of_the_tree(self):
        replay = fresh_tree()
        expected = set([etree.tostring(replay)])
        for step in steps(replay):
            step()
            expected.add(etree.tostring(replay))

        trees = [fresh_tree()]
        bad = []

        def write():
            out = etree.tostring(trees[-1])
            if out not in expected:
                bad.append(out)

        def change():
            for _ in range(200):
                trees.append(fresh_tree())
                for step in steps(trees[-1]):
                    step()

        written = while_writing(write, change)
        self.assertEqual(bad, [])
        self.assertGreater(written, 20)   # the writers ran among the changes

if __name__ == "__main__":
    unittest.main()
