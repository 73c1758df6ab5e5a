// What the element factories offer the module initialisation: the
// ElementMaker types, the module functions that make elements, and the
// making of one new element that all of them share.
#ifndef ARBO_REIFY_FACTORIES_H
#define ARBO_REIFY_FACTORIES_H

#include "module/module.h"

extern PyTypeObject ElementMakerType;
extern PyTypeObject ReifyElementMakerCallerType;

// Readies _ReifyElementMakerCaller and ElementMaker, and binds both in the
// module: a pickled builder names its type.
[[nodiscard]] int readyElementMakerTypes();
// Element and DataElement.
[[nodiscard]] int addElementFactories();

// A new parentless element in a new document of the default parser in
// force (new reference), or nullptr with the exception set.  Its class is
// what that parser's lookup answers for the node as made, with its text
// (nullptr or None for none), attributes and namespace declarations.
[[nodiscard]] PyObject *newElementOfDefaultParser(PyObject *tag, PyObject *text, PyObject *attrib,
                                                PyObject *nsmap);

// A name split from its Clark name as UTF-8 (href nullptr: no namespace).
struct XmlNameParts {
    const xmlChar *href;
    const xmlChar *name;
};

// newElementOfDefaultParser() for a tag already split, with the standard
// namespace map, the text (nullptr or None: none) and, when type_name is
// not nullptr, the Python-type attribute split as pytypeAttributeSplit()
// gives it: made in parts, without building the map and attributes as
// Python objects.
[[nodiscard]] PyObject *makeStandardElement(const XmlNameParts &tag, PyObject *text, PyObject *type_attribute,
                                            PyObject *type_name);
// Whether makeStandardElement() can carry the standard namespace map as it
// stands now: 1 or 0, -1 with the exception set.
[[nodiscard]] int standardElementInParts();

// str, unicode, or any other kind of basestring.
static inline bool isStringValue(PyObject *o) {
    return PyBytes_Check(o) || PyUnicode_Check(o) || PyObject_TypeCheck(o, &ArboBaseString_Type);
}

#endif
