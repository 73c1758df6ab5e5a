// ElementPath over an element.
#ifndef ARBO_ETREE_ELEMENTPATH_H
#define ARBO_ETREE_ELEMENTPATH_H

#include "module/etree_state.h"

// ElementPath over an element: find, findall, findtext, iterfind.
[[nodiscard]] PyObject *elementpathFind(Element *e, PyObject *path, PyObject *namespaces);
[[nodiscard]] PyObject *elementpathFindall(Element *e, PyObject *path, PyObject *namespaces);
[[nodiscard]] PyObject *elementpathIterfind(Element *e, PyObject *path, PyObject *namespaces);
[[nodiscard]] PyObject *elementpathFindtext(Element *e, PyObject *path, PyObject *deflt,
                                            PyObject *namespaces);

#endif
