// ElementTree objects and making new elements.
#ifndef ARBO_ETREE_TREES_H
#define ARBO_ETREE_TREES_H

#include "module/etree_state.h"

[[nodiscard]] PyObject *newElementTree(Document *doc, Element *context_node, PyTypeObject *type);
[[nodiscard]] PyObject *elementTreeFactory(Element *context_node);
// What the document says about itself (_ElementTree.docinfo).
[[nodiscard]] PyObject *newDocInfo(Document *doc);
// The element itself, or a tree's root (new reference); TypeError otherwise.
[[nodiscard]] Element *rootNodeOrRaise(PyObject *o);
[[nodiscard]] PyObject *makeElement(PyObject *tag, Document *doc, PyObject *parser, PyObject *text,
                                    PyObject *tail, PyObject *attrib, PyObject *nsmap, PyObject *extra);
[[nodiscard]] PyObject *makeSubElement(Element *parent, PyObject *tag, PyObject *text, PyObject *tail,
                                       PyObject *attrib, PyObject *nsmap, PyObject *extra);
[[nodiscard]] PyObject *makeElementFromParts(PyObject *parser, const ArboElementParts *parts);

#endif
