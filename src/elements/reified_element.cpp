// ReifiedElement: the structural element class.  Its instances are the tree
// module's element proxies, made by its element factory only; this class
// adds behaviour, no fields.  Here the type is put together from the slots
// of this folder, with the small read-only services of the class.
#include "elements/elements.h"
#include "elements/messages.h"
#include "module/messages.h"
#include "elements/slots.h"

// Puts the structural element class together and supplies its small read-only services. The type
// object starts empty; readyReifiedElementType fills in the base, the method tables and the slots,
// then has PyType_Ready build the class dictionary, in which documentSlots replaces some of the
// slot wrappers. The services read the libxml2 node behind a proxy through the function table in
// reify.tree, and hand out children as proxies from its element factory. Readying needs
// reify.types.typeElementBase to be set already, as the base's fields are read directly.
PyTypeObject ReifiedElementType = {PyVarObject_HEAD_INIT(nullptr, 0)};

// ---------------------------------------------------------------- services

static PyObject *element_get_text(PyObject *self, void *) { return reify.tree.textOf(asElement(self)->c_node); }

// The tree module's children: comments, processing instructions and entity
// references count too, text does not.
static xmlNode *firstChildLike(xmlNode *c_node) { return reify.tree.findChildForwards(c_node, 0); }

static PyObject *element_countchildren(PyObject *self, PyObject *) {
    Py_ssize_t count = 0;
    // The children are walked anew on each call, so the cost grows with their number. For
    // <a>x<b/><!--c--></a> the text is passed over and the count is 2.
    for (xmlNode *c = firstChildLike(asElement(self)->c_node); c; c = reify.tree.nextElement(c)) count++;
    return ArboInt_FromSsize_t(count);
}

static PyObject *element_getchildren(PyObject *self, PyObject *) {
    Element *e = asElement(self);
    Ref children(PyList_New(0));
    if (!children) return nullptr;
    for (xmlNode *c = firstChildLike(e->c_node); c; c = reify.tree.nextElement(c)) {
        // The factory's reference belongs to child and the list takes its own, so an early return
        // on failure releases both the proxy and the partly filled list.
        Ref child(reinterpret_cast<PyObject *>(reify.tree.elementFactory(e->doc, c)));
        if (!child || PyList_Append(children.get(), child.get()) < 0) return nullptr;
    }
    return children.release();
}

// The first child element of each local name, as attribute access finds it
// (comments and the like have no name to be reached by).
static PyObject *element_get_dict(PyObject *self, void *) {
    xmlNode *c_node = asElement(self)->c_node;
    // Once the filter is built from it, href serves only as a null test in the loop, so its string
    // is not read again while the iterator runs.
    const xmlChar *href = nodeHref(c_node);
    // With a namespace the filter becomes "{uri}*", which leaves the namespace test to the
    // iterator. Without one it stays None, which selects nothing by name, and the loop has to sort
    // the children itself.
    Ref filter(newRef(Py_None));
    if (href) {
        Ref uri(reify.tree.pyunicode(href));
        Ref format(uri ? PyUnicode_FromString("{%s}*") : nullptr);
        filter.reset(format ? PyUnicode_Format(format.get(), uri.get()) : nullptr);
        if (!filter) return nullptr;
    }
    Ref args(PyTuple_Pack(1, self));
    Ref kw(args ? Py_BuildValue("{sO}", "tag", filter.get()) : nullptr);
    Ref children(kw ? PyObject_Call(reify.tree_objects.ElementChildIterator, args.get(), kw.get()) : nullptr);
    Ref dict(children ? PyDict_New() : nullptr);
    if (!dict) return nullptr;
    while (Ref child{PyIter_Next(children.get())}) {
        // The iterator is called as an ordinary Python object, so what it yields is checked before
        // the cast to Element reads c_node from it.
        if (!PyObject_TypeCheck(child.get(), reify.types.type_Element))
            return PyErr_Format(PyExc_TypeError, msg::kArgumentType, "element", reify.types.type_Element->tp_name,
                                Py_TYPE(child.get())->tp_name);
        xmlNode *c = asElement(child.get())->c_node;
        // The namespace test matters only when self has no namespace: its child b is listed, its
        // child {u}b is skipped.
        if (c->type != XML_ELEMENT_NODE || (!href && nodeHref(c))) continue;
        Ref key(reify.tree.pyunicode(c->name));
        if (!key) return nullptr;
        // The first child of a name wins: children a, b, a give two entries, with "a" bound to the
        // first one. The lookup returns a borrowed reference, so there is nothing to release.
        if (PyDict_GetItem(dict.get(), key.get())) continue;
        if (PyDict_SetItem(dict.get(), key.get(), child.get()) < 0) return nullptr;
    }
    // PyIter_Next returns null both at the end and on an error; only the pending exception tells
    // them apart, and a partial dict must not be returned for a failed walk.
    return PyErr_Occurred() ? nullptr : dict.release();
}

// ------------------------------------------------------------------- tables

static PyObject *element_reduce(PyObject *self, PyObject *) { return reduceElement(self); }

// PyType_Ready makes only __getattribute__ out of tp_getattro, so __getattr__ needs its own entry
// to be callable by name. The descriptors keep pointers into this table, which therefore has to be
// static.
static PyMethodDef element_methods[] = {
    {"__reduce__", ARBO_METHOD(element_reduce), METH_NOARGS,
     "__reduce__(self)\n\nPickles the element as its XML text, which unpickling parses with the default "
     "parser."},
    {"__getattr__", ARBO_METHOD(element_getattr), METH_O,
     "__getattr__(self, tag)\n\nThe first child element named tag (a local name, in the namespace of self "
     "unless given in Clark notation), without looking at the attributes of the class first."},
    {"countchildren", ARBO_METHOD(element_countchildren), METH_NOARGS,
     "countchildren(self)\n\nThe number of children, whatever their names: elements, comments, processing "
     "instructions and entity references."},
    {"getchildren", ARBO_METHOD(element_getchildren), METH_NOARGS,
     "getchildren(self)\n\nA list of all children (elements, comments, processing instructions and entity "
     "references), in document order."},
    {"addattr", ARBO_METHOD(element_addattr), METH_VARARGS | METH_KEYWORDS,
     "addattr(self, tag, value)\n\nAdds a child value to the element.\n\nAs opposed to append(), it sets a "
     "data value, not an element."},
    {"descendantpaths", ARBO_METHOD(element_descendantpaths), METH_VARARGS | METH_KEYWORDS,
     "descendantpaths(self, prefix=None)\n\nReturns a list of object path expressions for all descendants, "
     "self first.  A prefix (a string, or a sequence of steps) goes before every path."},
    {nullptr, nullptr, 0, nullptr}};

// Neither entry has a setter. __dict__ is built afresh on every read, so changing the returned
// dict leaves the tree as it was.
static PyGetSetDef element_getset[] = {
    {KW("text"), ARBO_SLOT(element_get_text), nullptr, KW("The text of the element before its first child, or None."), nullptr},
    {KW("__dict__"), ARBO_SLOT(element_get_dict), nullptr,
     KW("A fake implementation for __dict__ to support dir() etc.\n\n"
        "Note that this only considers the first child with a given name."),
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

// As sq_length is set, PySequence_GetItem adds the length to a negative index first: with 3
// siblings, -1 reaches element_item as 2. From there element_item goes through the type's
// mp_subscript, so both protocols share one lookup.
static PySequenceMethods element_as_sequence = {
    ARBO_SLOT(element_length), nullptr, nullptr, ARBO_SLOT(element_item),
};

// The last slot serves both writing and deleting: the interpreter passes a null value for del.
static PyMappingMethods element_as_mapping = {
    ARBO_SLOT(element_length), ARBO_SLOT(element_subscript), ARBO_SLOT(element_ass_subscript),
};

// ------------------------------------------------------------ slot docs

// A slot wrapper takes its docstring from the interpreter's table of slots.
// A copy of its table entry with this class's text documents the slot and
// leaves how the interpreter and subclasses reach it unchanged.
static int documentSlot(PyTypeObject *type, const char *name, const char *doc, wrapperbase *entry) {
    // Looks in the type's own dictionary only, so a slot merely inherited from the base is not
    // found here and ends in the SystemError below.
    PyObject *wrapper = PyDict_GetItemString(type->tp_dict, name);   // borrowed
    if (!wrapper || Py_TYPE(wrapper) != &PyWrapperDescr_Type) {
        PyErr_Format(PyExc_SystemError, "%s.%s is not a slot wrapper", type->tp_name, name);
        return -1;
    }
    // The cast is valid only after the exact type check above. d_base is the interpreter's shared
    // table entry, hence the copy; d_wrapped is the C function, passed on unchanged.
    PyWrapperDescrObject *original = reinterpret_cast<PyWrapperDescrObject *>(wrapper);
    *entry = *original->d_base;
    entry->doc = const_cast<char *>(doc);
    Ref documented(PyDescr_NewWrapper(type, entry, original->d_wrapped));
    if (!documented || PyDict_SetItemString(type->tp_dict, name, documented.get()) < 0) return -1;
    // The dictionary was changed behind the type's back, so cached attribute lookups have to be
    // dropped.
    PyType_Modified(type);
    return 0;
}

static int documentSlots(PyTypeObject *type) {
    struct SlotDoc {
        const char *name;
        const char *doc;
    };
    static const SlotDoc docs[] = {
        {"__iter__", "Iterate over self and all siblings with the same tag."},
        {"__len__", "Count self and siblings with the same tag."},
        {"__getitem__",
         "Return a sibling, counting from the first child of the parent.  The method behaves like both a "
         "dict and a sequence.\n\n"
         "* If argument is an integer, returns the sibling at that position.\n\n"
         "* If argument is a string, does the same as getattr().  This can be used to provide namespaces "
         "for element lookup, or to look up children with special names (``text`` etc.).\n\n"
         "* If argument is a slice object, returns the matching slice."},
        {"__setattr__",
         "Set the value of the (first) child with the given tag name.\n\n"
         "A name without namespace is looked up in the namespace of self."},
        {"__setitem__",
         "Set the value of a sibling, counting from the first child of the parent.  Implements key "
         "assignment, item assignment and slice assignment.\n\n"
         "* If argument is an integer, sets the sibling at that position.\n\n"
         "* If argument is a string, does the same as setattr().  This can be used to provide namespaces "
         "for element lookup.\n\n"
         "* If argument is a sequence (list, tuple, etc.), assign the contained items to the siblings."},
    };
    // Each new descriptor keeps a pointer to its entry and reads the name and docstring from it,
    // so the entries must outlive this call, and each slot needs its own.
    static wrapperbase entries[sizeof(docs) / sizeof(docs[0])];
    for (size_t i = 0; i < sizeof(docs) / sizeof(docs[0]); i++)
        if (documentSlot(type, docs[i].name, docs[i].doc, &entries[i]) < 0) return -1;
    return 0;
}

int readyReifiedElementType() {
    PyTypeObject *t = &ReifiedElementType;
    t->tp_name = "arbo.reify.ReifiedElement";
    t->tp_doc =
        "Main XML Element class.\n\n"
        "Children are reached as attributes: root.book is the first child element named 'book', and "
        "root.book[1] its next sibling of that name.\n"
        "Instances come from the element factory of arbo.etree: do not instantiate this class directly.";
    t->tp_basicsize = sizeof(Element);
    // The version tag lets the interpreter cache lookups of class attributes,
    // which every child read does first; it takes effect when the tree
    // module's classes below carry one too.
    t->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VERSION_TAG;
    t->tp_base = reify.types.typeElementBase;
    t->tp_traverse = t->tp_base->tp_traverse;   // a type that declares GC itself inherits no traverse
    t->tp_methods = element_methods;
    t->tp_getset = element_getset;
    t->tp_getattro = ARBO_SLOT(element_getattro);
    t->tp_setattro = ARBO_SLOT(element_setattro);
    t->tp_as_sequence = &element_as_sequence;
    t->tp_as_mapping = &element_as_mapping;
    t->tp_iter = ARBO_SLOT(element_iter);
    t->tp_str = ARBO_SLOT(element_str);
    // The order matters: the wrappers that documentSlots replaces exist only once PyType_Ready has
    // filled tp_dict from the slots set above.
    if (PyType_Ready(t) < 0 || documentSlots(t) < 0) return -1;
    return readyModuleType(t);
}
