"""A bounded share of the thread stress run (thread_stress.py runs any
seed and length): threads over their own and shared documents must each
end as their single-threaded replay does, without and with a type check
written in Python, and nothing may crash."""
import threading
import unittest

import thread_stress
from support import scaled


class ThreadStressTest(unittest.TestCase):

    def test_threads_end_as_their_replays(self):
        steps = scaled(3000, 1500)
        for seed in (1, 2):
            for with_check in (False, True):
                problems = thread_stress.run(seed, steps, 4, with_check)
                self.assertEqual(problems, [], "\n".join(problems))

    def test_a_thread_that_differs_from_its_replay_is_reported(self):
        # The harness itself: a step that sees which thread runs it.
        def step_thread_name(rng, docs, shared, log):
            log.append(threading.current_thread().name)

        original = thread_stress.STEPS
        thread_stress.STEPS = original + [step_thread_name]
        try:
            problems = thread_stress.run(1, 50, 2, False)
        finally:
            thread_stress.STEPS = original
        self.assertEqual(len(problems), 2, problems)
        self.assertIn("differs from its replay", problems[0])


if __name__ == "__main__":
    unittest.main()
