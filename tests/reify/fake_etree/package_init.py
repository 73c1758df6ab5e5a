"""A stand-in package arbo for arbo.reify's import tests: its tree module is
a spoiled shim, and its other modules come from the real package further
down sys.path."""
from pkgutil import extend_path

__path__ = extend_path(__path__, __name__)
