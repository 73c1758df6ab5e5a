"""arbo: a Python object interface to XML, on libxml2.

arbo.etree is the tree module (documents, elements, parsing, serialising);
arbo.reify reads and writes XML documents like Python objects.
"""
