"""Random sequences of tree operations against xml.etree.ElementTree: the
object models and the re-parsed serialisations must agree after every step.
A bounded share runs here; scripts/differential runs the long one.  On a
divergence the failure prints a shrunk program that reproduces it."""
import unittest

import differential
from support import scaled


class DifferentialTest(unittest.TestCase):

    def test_seeded_sequences_agree_with_xml_etree(self):
        steps = scaled(5000, 1000)
        length = 250
        for seed in range(1, steps // length + 1):
            report = differential.check_seed(seed, length)
            if report:
                self.fail(report)

    def test_a_divergence_is_reported_with_a_reproducer(self):
        # The harness itself: an arbo world that overwrites the texts it
        # sets must be caught, shrunk, and printed as a program.
        original = differential.apply

        def faulty(world, op, et_world):
            done = original(world, op, et_world)
            if done and world.m is not differential.ET and op[0] == "text":
                world.h[op[1]].text = "changed"
            return done

        differential.apply = faulty
        try:
            report = None
            for seed in range(1, 20):
                report = differential.check_seed(seed, 60)
                if report:
                    break
        finally:
            differential.apply = original
        self.assertTrue(report)
        self.assertIn("reproducer", report)
        self.assertIn("from arbo import etree", report)
        program = report.split("reproducer", 1)[1].split("\n", 1)[1]
        compile(program, "<reproducer>", "exec")


if __name__ == "__main__":
    unittest.main()
