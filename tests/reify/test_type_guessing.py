# Guessing the type of an unannotated leaf from its text: the registered
# checks are tried in order, each at most once, and the first that accepts
# decides; ValueError and TypeError reject, anything else is an error.
import unittest
from xml.sax.saxutils import escape

from arbo.reify import BoolElement, FloatElement, IntElement, PyType, StringElement

import arbo.reify as reify
from data_support import RegistryTestCase, children, classes, outcome, set_text
from support import long_type

I, F, B, S = IntElement, FloatElement, BoolElement, StringElement


class Counted(StringElement):
    pass


class DefaultChecks(unittest.TestCase):

    def test_texts_and_their_guesses(self):
        cases = [("5", I), ("-5", I), ("+5", I), (" 12 ", I), ("0", I), ("1", I), ("9" * 30, I),
                 (u"\u0665", I), ("5.0", F), ("1e3", F), ("inf", F), ("-Infinity", F), ("nan", F),
                 (" 2.5\n", F), ("true", B), ("false", B),
                 ("True", S), ("yes", S), ("0x10", S), ("", S), ("1_000", S), (" true", S), ("5L", S),
                 # spellings that a quick rejection of words must still leave to int() and float()
                 ("7\t", I), ("1E5", F), ("-.5", F), ("5.", F), ("INF", F), ("NaN", F), ("-iNfInItY", F),
                 ("1e", S), ("in f", S), ("5-", S)]
        body = "".join(u"<a>%s</a>" % text for text, _ in cases).encode("utf-8")
        self.assertEqual(list(zip([text for text, _ in cases], classes(body))), cases)

    def test_number_spellings_are_guessed_as_int_and_float_judge_them(self):
        # what the guess decides without calling int() or float() must be
        # what they say
        texts = number_spellings()
        body = u"".join(u"<a>%s</a>" % text for text in texts).encode("utf-8")
        self.assertEqual(list(zip(texts, classes(body))), [(text, judged(text, [(int, I), (float, F)])) for text in texts])


def number_spellings():
    # sign, digits, point, exponent, a long's suffix and spaces, joined every
    # way
    texts = [lead + sign + body + trail
             for lead in ("", " ", "\t\n") for trail in ("", " ", "\r", "L", "l ")
             for sign in ("", "+", "-", "- ", "+-")
             for body in ("1", "12", ".", ".5", "5.", "1.5", "1.5.", "1e5", "1e", "1e+", "1e-5",
                          "e5", "1.e3", ".e3", "1E+05", "1e5.", "00", "1 2")]
    # unicode texts: digits of other scripts, other spaces, letters
    # below and above 256, each alone and next to ASCII digits
    texts += [lead + body + trail
              for lead in (u"", u"\xa0", u"\u2003", u"-") for trail in (u"", u"\u3000", u"\xe9", u"L")
              for body in (u"\u0665", u"\u0665.5", u"1\u0665e\u0661", u"\uff15", u"\xbd", u"\xc5kesson",
                           u"5\u2007", u"\u0661\u0662\u0663", u"\U0001d7d9", u"\u2160")]
    return texts


def judged(text, checks):
    """The class of the first check that takes the text, else StringElement."""
    for check, cls in checks:
        try:
            check(text)
            return cls
        except ValueError:
            pass
    return S


class NumberChecks(RegistryTestCase):

    def test_a_registered_long_check_judges_as_long_does(self):
        PyType("x-long", long_type, Counted).register(before=["int"])
        texts = number_spellings()
        body = u"".join(u"<a>%s</a>" % text for text in texts).encode("utf-8")
        self.assertEqual(list(zip(texts, classes(body))),
                         [(text, judged(text, [(long_type, Counted), (int, I), (float, F)])) for text in texts])


class FirstCharacter(unittest.TestCase):

    def test_a_text_is_rejected_at_its_first_character_only_when_no_number_opens_so(self):
        # every ASCII character after blanks and a sign, then bodies that make
        # numbers of some openings ("i" + "nf", "n" + "an", "." + "5"): a word
        # is rejected at its first letter, and nothing else is
        openings = [chr(c) for c in range(0x20, 0x7f)] + ["\t"]
        texts = [lead + sign + first + rest for lead in ("", " ") for sign in ("", "-", "+ ")
                 for first in openings for rest in ("", "5", "nf", "an", ".5", "e5", "5 ", "5L")]
        body = "".join("<a>%s</a>" % escape(text) for text in texts)
        self.assertEqual([e.text for e in children(body)], texts)
        self.assertEqual(list(zip(texts, classes(body))), [(text, judged(text, [(int, I), (float, F)])) for text in texts])


class CheckCalls(RegistryTestCase):

    def counting(self, name, accepts=lambda text: False, **places):
        calls = []

        def check(text):
            calls.append(text)
            if not accepts(text):
                raise ValueError(text)

        PyType(name, check, Counted).register(**places)
        return calls

    def test_each_check_is_called_at_most_once_per_leaf(self):
        first = self.counting("x-first", before=["int"])
        second = self.counting("x-second", accepts=lambda text: text == "mine", before=["int"])
        last = self.counting("x-last")
        texts = ["abc", "5", "mine", "true", "5.5", u"\xe9"]
        leaves = children("".join("<a>%s</a>" % t for t in texts) + "<a/>")
        self.assertEqual([type(e) for e in leaves], [S, I, Counted, B, F, S, S])
        self.assertEqual(first, texts)                             # tried first, for every text
        self.assertEqual(second, texts)                            # tried next; accepts only "mine"
        self.assertEqual(last, ["abc", u"\xe9"])                   # only when all before it rejected

    def test_rejections_and_errors(self):
        class Rejection(TypeError):
            pass

        def raising(error):
            def check(text):
                if text == "raise":
                    raise error
            return check

        for error, outcome_class in [(ValueError("v"), S), (TypeError("t"), S), (Rejection(), S),
                                     (UnicodeDecodeError("ascii", b"", 0, 1, "x"), S)]:
            t = PyType("x-raising", raising(error), Counted)
            t.register(before=["int"])
            self.assertEqual(classes("<a>raise</a><a>other</a>"), [outcome_class, Counted], error)
            t.unregister()
        for error in (KeyError("k"), ZeroDivisionError(), RuntimeError("r")):
            t = PyType("x-raising", raising(error), Counted)
            t.register(before=["int"])
            self.assertEqual(outcome(children, "<a>raise</a>")[:2], ("error", type(error)))
            t.unregister()

    def test_a_check_may_change_the_registry_while_it_runs(self):
        types = []

        def unregistering(text):
            types[0].unregister()
            PyType("x-added", lambda text: None, Counted).register(before=["int"])
            raise ValueError(text)

        types.append(PyType("x-changing", unregistering, StringElement))
        types[0].register(before=["int"])
        self.assertEqual(classes("<a>5</a><a>abc</a>"), [I, Counted])

    def test_a_check_may_change_the_text_being_guessed(self):
        # the later checks judge the text the first one was given, not
        # whatever the node holds after it (nor freed memory)
        root = reify.fromstring("<root><a>5</a></root>")
        seen = []

        def rewriting(text):
            if not seen:
                seen.append(text)
                set_text(root.find("a"), "x" * 1000)
            raise ValueError(text)

        PyType("x-rewriting", rewriting, Counted).register(before=["int"])
        self.assertIs(type(root.a), I)
        self.assertEqual(seen, ["5"])
        self.assertEqual(root.a.text, "x" * 1000)


if __name__ == "__main__":
    unittest.main()
