// XPath 1.0 on libxml2's engine: _Element.xpath(), _ElementTree.xpath(),
// the compiled XPath and ETXPath, and the results as Python values.
#ifndef ARBO_ETREE_XPATH_H
#define ARBO_ETREE_XPATH_H

#include "module/etree_state.h"

// xpath(self, _path, namespaces=None, **variables) of an element or a tree.
PyObject *nodeXPath(PyObject *self, PyObject *args, PyObject *kw);

[[nodiscard]] int initXPathTypes();
[[nodiscard]] int addXPath(PyObject *module);

#endif
