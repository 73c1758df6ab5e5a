"""The few names the tests need that differ between Python 2.7 and 3.x, so
that every test is written once for both interpreters.  On 2.7 each name is
what the tests used before.

Where an expectation itself differs by interpreter, a test keeps both values
in a table and picks its row with PY3."""
import sys

PY3 = sys.version_info[0] >= 3

if PY3:
    import builtins
    import io

    text_type = str                 # the type of text: unicode on 2.7
    string_types = (str,)           # what basestring covers on 2.7
    integer_types = (int,)
    long_type = int                 # 2.7's long; 3.x has int alone
    import pickle as cPickle        # noqa: F401  (the C pickler is pickle's own on 3.x)
    from operator import truediv as classic_div   # noqa: F401  (2.7's operator.div)
    import copyreg                  # noqa: F401  (copy_reg on 2.7)
    BytesIO = io.BytesIO            # a file object of bytes: StringIO.StringIO on 2.7
    CBytesIO = io.BytesIO           # cStringIO's on 2.7
    TextIO = io.StringIO            # a file object of text: StringIO.StringIO on 2.7
    unichr = chr
else:
    import __builtin__ as builtins  # noqa: F401
    import StringIO as _StringIO
    import cStringIO as _cStringIO

    text_type = unicode             # noqa: F821
    string_types = (basestring,)    # noqa: F821
    integer_types = (int, long)     # noqa: F821
    long_type = long                # noqa: F821
    import cPickle                  # noqa: F401
    from operator import div as classic_div       # noqa: F401
    import copy_reg as copyreg      # noqa: F401
    BytesIO = _StringIO.StringIO
    CBytesIO = _cStringIO.StringIO
    TextIO = _StringIO.StringIO
    unichr = unichr                 # noqa: F821


# How often the interpreter lets another thread run: 2.7 counts bytecodes
# (check interval), 3.x counts seconds (switch interval).
if PY3:
    SWITCH_RARELY = 1000.0          # seconds: no switch but where the lock is let go of
    SWITCH_OFTEN = 1e-6
    get_switch_interval = sys.getswitchinterval
    set_switch_interval = sys.setswitchinterval
else:
    SWITCH_RARELY = 10 ** 9         # bytecodes
    SWITCH_OFTEN = 1
    get_switch_interval = sys.getcheckinterval
    set_switch_interval = sys.setcheckinterval
