"""A bounded share of the thread stress run (thread_stress.py runs any
seed and length): threads over their own and shared documents must each
end as their single-threaded replay does, without and with a type check
written in Python, and nothing may crash."""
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


if __name__ == "__main__":
    unittest.main()
