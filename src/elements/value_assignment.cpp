// Writing Python values as XML: root.price = 5 puts an element price with
// the text 5 and the Python-type annotation "int" in the place of the first
// price child, or appends one.  Element values are deep copies, lists and
// tuples runs of same-named siblings, anything else the text of one element.
// The text after a replaced element is the parent's and stays in place.
// Every new element is built and checked before it enters the tree, so a
// value that fails leaves the tree as it was; only its Python-type
// attribute, which then can fail for want of memory alone, may be written
// once it is in place.
#include "elements/elements.h"
#include "elements/messages.h"
#include "module/messages.h"
#include "elements/slots.h"
#include "types/types.h"
#include "recent_cache.h"

#include <cstring>

// ------------------------------------------------------------------ values

static bool isElementProxy(PyObject *o) { return PyObject_TypeCheck(o, reify.types.type_Element); }
// Lists and tuples stand for runs of siblings.
static bool isSequenceValue(PyObject *o) { return PyList_Check(o) || PyTuple_Check(o); }

// ------------------------------------------------------- type annotations

// An annotation without a declaration in scope declares its namespace with
// the prefix that the module's namespace map uses ("py", "xsi"), where the
// tree module would invent one ("ns0", "ns1", ... through the document).
// The lookup waits for any thread writing the document out without the
// interpreter lock, so the attribute may be written right after it.
static xmlNs *declarePreferredPrefix(Element *element, const xmlChar *href, const char *prefix) {
    return reify.tree.findOrBuildNodeNsPrefix(element->doc, element->c_node, href, BAD_CAST prefix);
}

// The tree module's convention for a removal is "< 0 with an exception
// set" for a failure; an absent attribute is no failure.
static int removeAttribute(xmlNode *c_node, const xmlChar *href, const xmlChar *name) {
    if (reify.tree.delAttributeFromNsName(c_node, href, name) < 0 && PyErr_Occurred()) return -1;
    return 0;
}

static int markNil(Element *element) {
    if (!declarePreferredPrefix(element, reify.xsi_ns.c, "xsi")) return -1;
    Ref true_text(PyUnicode_FromString("true"));
    if (!true_text) return -1;
    return reify.tree.setAttributeValue(element, reify.xsi_nil_attr, true_text.get());
}

// The name of a value's type as the registry knows it, with its UTF-8 form
// for the attribute (nullptr when it cannot be XML text) and the PyType
// registered under it (nullptr: none) while the registry is at generation;
// all held.  The last type written is remembered: values come in runs of
// one type.
namespace {
struct TypeName {
    Ref type;              // nullptr while unused
    Ref class_name;        // its renamableName then, or nullptr: a class may be renamed
    Ref name;
    Ref utf8;
    Ref pytype;
    unsigned long generation;
};
}  // namespace

static bool registriesUnchanged(const TypeName &entry) { return entry.generation == reify.registry_generation; }

static RecentCache<TypeName, registriesUnchanged, 1> last_type_name;

// Borrowed from the cache: valid until the next call.
static const TypeName *typeNameOf(PyObject *value) {
    PyTypeObject *cls = isString(value) ? &ArboBaseString_Type : Py_TYPE(value);
    PyObject *type = reinterpret_cast<PyObject *>(cls);
    PyObject *class_name = renamableName(cls);
    if (const TypeName *entry = last_type_name.find(
            [=](const TypeName &e) { return e.type.get() == type && e.class_name.get() == class_name; }))
        return entry;
    Ref name(pytypeName(value));
    if (!name) return nullptr;
    Ref utf8(reify.tree.utf8(name.get()));
    if (!utf8) PyErr_Clear();   // raised again where the tree module writes the name
    unsigned long generation = reify.registry_generation;
    PyObject *pytype = PyDict_GetItem(reify.pytype_registry, name.get());   // borrowed
    TypeName &entry = last_type_name.replaceOldest();
    entry = TypeName{Ref::borrowed(type), Ref(class_name ? newRef(class_name) : nullptr), std::move(name),
                     std::move(utf8), Ref(pytype ? newRef(pytype) : nullptr), generation};
    return &entry;
}

// A registered type's name, with its UTF-8 form (nullptr when it cannot be
// XML text); both held.
struct RegisteredName {
    Ref name, utf8;
};

// The attribute (PYTYPE_ATTRIBUTE as read) is written in the declaration
// just found when it is of that namespace: splitting and checking its name
// again is left out.
static int setPytypeAttribute(Element *element, PyObject *attribute, const RegisteredName &type_name) {
    xmlNs *ns = declarePreferredPrefix(element, reify.type_attr_ns.c, "py");
    if (!ns) return -1;
    PytypeAttributeParts parts;
    if (type_name.utf8 && pytypeAttributeParts(attribute, &parts) &&
        xmlStrEqual(ns->href, BAD_CAST PyBytes_AS_STRING(parts.href)))
        return reify.tree.setAttributeFromNs(element->c_node, ns, BAD_CAST PyBytes_AS_STRING(parts.name),
                                             BAD_CAST PyBytes_AS_STRING(type_name.utf8.get()));
    return reify.tree.setAttributeValue(element, attribute, type_name.name.get());
}

// A new element that goes into the tree at once takes its Python-type
// attribute there: the declaration in scope serves it, where written on the
// element alone it would need one of its own, every element anew.  Only a
// known attribute and a name that is XML text are left for later, so that
// writing them can fail for want of memory only.
struct PendingType {
    Ref element;   // nullptr: nothing left to write
    Ref href, name, value;   // UTF-8 str
};

// Whether the attribute (PYTYPE_ATTRIBUTE as read) may be written once the
// element is in the tree, as *parts: only then can that fail for want of
// memory alone.  What a write does depends on the attribute alone, not on
// what was written before, in this thread or another.
static bool isDeferrable(PyObject *attribute, const RegisteredName &type_name, PytypeAttributeParts *parts) {
    return type_name.utf8 && pytypeAttributeParts(attribute, parts) && parts->in_state;
}

static int setOrDeferPytype(Element *element, const RegisteredName &type_name, PendingType *pending) {
    Ref attribute(pytypeAttributeName());
    if (!attribute) return -1;
    PytypeAttributeParts parts;
    if (pending && isDeferrable(attribute.get(), type_name, &parts)) {
        pending->element.reset(newRef(reinterpret_cast<PyObject *>(element)));
        pending->href.reset(newRef(parts.href));
        pending->name.reset(newRef(parts.name));
        pending->value.reset(newRef(type_name.utf8.get()));
        return 0;
    }
    return setPytypeAttribute(element, attribute.get(), type_name);
}

static int writePytype(PyObject *element, PyObject *href, PyObject *name, PyObject *value) {
    Element *e = asElement(element);
    xmlNs *ns = declarePreferredPrefix(e, BAD_CAST PyBytes_AS_STRING(href), "py");
    if (!ns) return -1;
    return reify.tree.setAttributeFromNs(e->c_node, ns, BAD_CAST PyBytes_AS_STRING(name),
                                         BAD_CAST PyBytes_AS_STRING(value));
}

static int writePendingType(const PendingType &pending) {
    if (!pending.element) return 0;
    return writePytype(pending.element.get(), pending.href.get(), pending.name.get(), pending.value.get());
}

// A run of new elements notes its pending attributes in a list of
// (element, namespace, name, value).
static int notePendingType(const PendingType &pending, PyObject *pending_list) {
    if (!pending.element) return 0;
    Ref note(PyTuple_Pack(4, pending.element.get(), pending.href.get(), pending.name.get(), pending.value.get()));
    return note ? PyList_Append(pending_list, note.get()) : -1;
}

int writePendingTypes(PyObject *pending_list) {
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(pending_list); i++) {
        PyObject *note = PyList_GET_ITEM(pending_list, i);
        if (writePytype(PyTuple_GET_ITEM(note, 0), PyTuple_GET_ITEM(note, 1), PyTuple_GET_ITEM(note, 2),
                        PyTuple_GET_ITEM(note, 3)) < 0)
            return -1;
    }
    return 0;
}

int finishPendingTypes(int placed, PyObject *pending_list) {
    if (placed == 0) return writePendingTypes(pending_list);
    // The elements placed before the failure stay in the tree, and must
    // not stay there without their types; the others are written in vain.
    PyObject *type, *error, *traceback;
    PyErr_Fetch(&type, &error, &traceback);
    if (writePendingTypes(pending_list) < 0) PyErr_Clear();
    PyErr_Restore(type, error, traceback);
    return -1;
}

// ----------------------------------------------------------- one element

// The text of a value, and its registered type's name (nullptr when its
// type is not registered; borrowed from the remembered names).
static PyObject *textAndType(PyObject *value, const TypeName **registered) {
    *registered = nullptr;
    const TypeName *type_name = typeNameOf(value);
    if (!type_name) return nullptr;
    // A stringify may write other values, which replaces the entry.
    Ref pytype(type_name->pytype ? newRef(type_name->pytype.get()) : nullptr);
    PyObject *text;
    PyObject *unicode = reinterpret_cast<PyObject *>(&PyUnicode_Type);
    if (isString(value))
        text = newRef(value);
    else
        text = stringifyValue(pytype ? reinterpret_cast<ReifyPyType *>(pytype.get())->stringify : unicode, value);
    if (text && pytype) {
        *registered = typeNameOf(value);
        if (!*registered) Py_CLEAR(text);
    }
    return text;
}

// The text of a value that is written as text, and the name of its
// registered type (name nullptr: none), made before the tree is touched.
struct ValueText {
    Ref text;
    RegisteredName type_name;
};

static int makeValueText(PyObject *value, ValueText *out) {
    const TypeName *registered;
    out->text.reset(textAndType(value, &registered));
    if (!out->text) return -1;
    if (registered) {
        out->type_name.name.reset(newRef(registered->name.get()));
        out->type_name.utf8.reset(registered->utf8 ? newRef(registered->utf8.get()) : nullptr);
    }
    return 0;
}

// With pending, the Python-type attribute may be left to write.
static int writeValueText(Element *element, const ValueText &value, PendingType *pending) {
    xmlNode *c_node = element->c_node;
    if (removeAttribute(c_node, reify.xsi_ns.c, BAD_CAST "nil") < 0) return -1;
    if (value.type_name.name) {
        if (setOrDeferPytype(element, value.type_name, pending) < 0) return -1;
    } else if (removeAttribute(c_node, reify.type_attr_ns.c, reify.type_attr_name.c) < 0) {
        return -1;
    }
    return reify.tree.setNodeText(c_node, value.text.get());
}

// The text is made first: a stringify that raises leaves the element as it
// was.
static int fillElement(Element *element, PyObject *value, PendingType *pending) {
    if (value == Py_None) {
        if (markNil(element) < 0) return -1;
        return reify.tree.setNodeText(element->c_node, Py_None);
    }
    if (isElementProxy(value)) return replaceElement(element, value);
    ValueText text;
    if (makeValueText(value, &text) < 0) return -1;
    return writeValueText(element, text, pending);
}

int setElementValue(Element *element, PyObject *value) { return fillElement(element, value, nullptr); }

// A new element of the document named tag (new reference).
static PyObject *newElement(PyObject *tag, Document *doc) {
    return reinterpret_cast<PyObject *>(reify.tree.makeElement(tag, doc, Py_None, Py_None, Py_None, Py_None, Py_None));
}

static int setTag(PyObject *element, PyObject *tag) {
    PyObject *tag_name = tagAttributeName();
    return tag_name ? PyObject_SetAttr(element, tag_name, tag) : -1;
}

// A copy of an element value in doc under the name tag (new reference); the
// value's own tree is not touched.
static PyObject *copiedElement(PyObject *value, Document *doc, PyObject *tag) {
    Ref copy(reinterpret_cast<PyObject *>(reify.tree.deepcopyNodeToDocument(doc, asElement(value)->c_node)));
    if (!copy || setTag(copy.get(), tag) < 0) return nullptr;
    return copy.release();
}

// A new element of doc named tag for a value that is no list (new reference).
static PyObject *newElementFor(PyObject *tag, Document *doc, PyObject *value, PendingType *pending) {
    if (isElementProxy(value)) return copiedElement(value, doc, tag);
    Ref element(newElement(tag, doc));
    if (!element || fillElement(asElement(element.get()), value, pending) < 0) return nullptr;
    return element.release();
}

PyObject *newSibling(PyObject *tag, Document *doc, PyObject *value, PyObject *pending_list) {
    PendingType pending;
    Ref element(newElementFor(tag, doc, value, &pending));
    if (!element || notePendingType(pending, pending_list) < 0) return nullptr;
    return element.release();
}

// ------------------------------------------------------------ replacing

// element[:] = value, through the slot that Python's own statement uses.
static int assignFullSlice(PyObject *element, PyObject *value) {
#if !ARBO_PY3
    PySequenceMethods *sequence = Py_TYPE(element)->tp_as_sequence;
    if (sequence && sequence->sq_ass_slice) return sequence->sq_ass_slice(element, 0, PY_SSIZE_T_MAX, value);
#endif
    Ref all(PySlice_New(nullptr, nullptr, nullptr));
    return all ? PyObject_SetItem(element, all.get(), value) : -1;
}

// A fresh element like element (same name, same document and parser), as
// its makeelement method gives it.
static PyObject *freshLike(PyObject *element, PyObject *tag) {
    Ref fresh(keepsTreeMethod(element, ElementMethod::makeelement)
                  ? newElement(tag, asElement(element)->doc)
                  : callElementMethod(element, ElementMethod::makeelement, tag));
    if (fresh && !isElementProxy(fresh.get())) {
        PyErr_Format(PyExc_TypeError, msg::kArgumentType, "element", reify.types.type_Element->tp_name,
                     Py_TYPE(fresh.get())->tp_name);
        return nullptr;
    }
    // A comment or processing instruction takes no attributes: libxml2
    // would refuse the annotations as if memory had run out.
    if (fresh && asElement(fresh.get())->c_node->type != XML_ELEMENT_NODE) {
        PyErr_SetString(PyExc_TypeError, msg::kNoChildren);
        return nullptr;
    }
    return fresh.release();
}

int takeOverTail(PyObject *old, PyObject *replacement) {
    if (!isElementProxy(old) || !isElementProxy(replacement)) return 0;   // for replace to refuse
    xmlNode *from = asElement(old)->c_node, *to = asElement(replacement)->c_node;
    if (!reify.tree.hasTail(from) && !reify.tree.hasTail(to)) return 0;
    Ref tail(reify.tree.tailOf(from));
    return tail ? reify.tree.setTailText(to, tail.get()) : -1;
}

// Puts the replacement, a new element, in the place of self through the
// parent's replace, and writes what is pending then.
static int putInPlace(PyObject *self, PyObject *replacement, PendingType &pending) {
    if (takeOverTail(self, replacement) < 0) return -1;
    // A root element has no parent to replace it in: None.replace raises.
    Ref parent(callElementMethod(self, ElementMethod::getparent));
    if (!parent) return -1;
    // An overridden replace is Python code that sees the replacement (or
    // puts a copy of it in place): it gets it whole.
    if (parent.get() != Py_None && !keepsTreeMethod(parent.get(), ElementMethod::replace)) {
        if (writePendingType(pending) < 0) return -1;
        pending.element.reset();
    }
    Ref done(parent.get() == Py_None
                 ? PyObject_CallMethod(parent.get(), KW("replace"), KW("(OO)"), self, replacement)
                 : callElementMethod(parent.get(), ElementMethod::replace, self, replacement));
    return done ? writePendingType(pending) : -1;
}

// Whether replacing the child of parent by a new element for value would
// run no Python code but the value's stringify: the tree module's tag,
// makeelement, getparent and replace, and a new element whose proxy is made
// in C.  The child's node may then become the new element itself, when
// nothing else refers to it: nobody can tell the two apart, unless its
// proxy has a __del__ to see the node as it dies.  Only a name without
// namespace is its own tag.
static bool mayRewriteInPlace(Element *parent, Element *child, PyObject *value) {
    PyObject *self = reinterpret_cast<PyObject *>(child);
    xmlNode *c_node = child->c_node;
    if (value == Py_None || isElementProxy(value) || c_node->parent != parent->c_node || c_node->ns) return false;
    if (Py_TYPE(self)->tp_del) return false;
    if (!keepsTreeTag(self) || !keepsTreeMethod(self, ElementMethod::makeelement) ||
        !keepsTreeMethod(self, ElementMethod::getparent) ||
        !keepsTreeMethod(reinterpret_cast<PyObject *>(parent), ElementMethod::replace))
        return false;
    Ref lookup(reify.tree.documentClassLookup(child->doc));
    return lookup && reify.new_elements_run_no_python && reify.new_elements_run_no_python(lookup.get());
}

// The child's node made the new element: 1 if done, 0 if something else
// refers to it.  A Python-type attribute that could not be written once
// in the tree (the first of its name) is left to a new element.
static int rewriteInPlace(Element *child, const ValueText &value) {
    const RegisteredName &type_name = value.type_name;
    // Held: PYTYPE_ATTRIBUTE may change while the attribute is written.
    Ref href, name;
    if (type_name.name) {
        Ref attribute(pytypeAttributeName());
        if (!attribute) return -1;
        PytypeAttributeParts parts;
        if (!isDeferrable(attribute.get(), type_name, &parts)) return 0;
        href.reset(newRef(parts.href));
        name.reset(newRef(parts.name));
    }
    int done = reify.tree.rewriteElement(child, value.text.get(),
                                         href ? BAD_CAST PyBytes_AS_STRING(href.get()) : nullptr,
                                         name ? BAD_CAST PyBytes_AS_STRING(name.get()) : nullptr);
    if (done <= 0 || !href) return done;
    PyObject *self = reinterpret_cast<PyObject *>(child);
    return writePytype(self, href.get(), name.get(), type_name.utf8.get()) < 0 ? -1 : 1;
}

// The tail of replaceByValue when mayRewriteInPlace holds: the text is
// made, then the child rewritten or, failing that, replaced by a new
// element (made as makeelement makes it) carrying the same text.  Its tag
// is the child's name as it was before the stringify ran, made only then.
static int rewriteOrReplace(Element *parent, Element *child, PyObject *value) {
    // The name is interned in the document's dictionary, which the document
    // keeps, whatever document the child is in meanwhile.
    Document *doc = child->doc;
    Ref held_doc(newRef(reinterpret_cast<PyObject *>(doc)));
    const xmlChar *name = child->c_node->name;
    ValueText text;
    if (makeValueText(value, &text) < 0) return -1;
    // A stringify may have renamed or moved the child: the new element then
    // goes where getparent() finds it, under the old name.  It may also have
    // changed the classes or the lookup: what holds before it must hold still.
    bool in_place = child->c_node->name == name && child->c_node->parent == parent->c_node && child->doc == doc &&
                    mayRewriteInPlace(parent, child, value);
    int done = in_place ? rewriteInPlace(child, text) : 0;
    if (done != 0) return done < 0 ? -1 : 0;
    Ref tag(reify.tree.namespacedNameFromNsName(nullptr, name));
    Ref replacement(tag ? newElement(tag.get(), doc) : nullptr);
    PendingType pending;
    if (!replacement || writeValueText(asElement(replacement.get()), text, &pending) < 0) return -1;
    return putInPlace(reinterpret_cast<PyObject *>(child), replacement.get(), pending);
}

// parent: the live proxy of the element's parent, when the caller has it.
static int replaceByValue(Element *element, PyObject *value, Element *parent) {
    PyObject *self = reinterpret_cast<PyObject *>(element);
    if (isSequenceValue(value)) return assignFullSlice(self, value);
    if (parent && mayRewriteInPlace(parent, element, value)) return rewriteOrReplace(parent, element, value);
    Ref tag(tagOf(self));
    if (!tag) return -1;
    PendingType pending;
    Ref replacement;
    if (isElementProxy(value)) {
        replacement.reset(copiedElement(value, element->doc, tag.get()));
    } else {
        replacement.reset(freshLike(self, tag.get()));
        if (replacement && fillElement(asElement(replacement.get()), value, &pending) < 0) return -1;
    }
    if (!replacement) return -1;
    return putInPlace(self, replacement.get(), pending);
}

int replaceElement(Element *element, PyObject *value) { return replaceByValue(element, value, nullptr); }

// ------------------------------------------------------------- appending

// The new elements for value, in order, into built: nested lists and tuples
// are flattened.
static int buildAppended(Element *parent, PyObject *tag, PyObject *value, PyObject *built, PyObject *pending) {
    if (!isSequenceValue(value)) {
        Ref element(newSibling(tag, parent->doc, value, pending));
        return element ? PyList_Append(built, element.get()) : -1;
    }
    if (Py_EnterRecursiveCall(" while flattening a value")) return -1;
    // A snapshot: a stringify may change the list it is called for.
    Ref items(PySequence_Tuple(value));
    int result = items ? 0 : -1;
    for (Py_ssize_t i = 0; result == 0 && i < PyTuple_GET_SIZE(items.get()); i++)
        result = buildAppended(parent, tag, PyTuple_GET_ITEM(items.get(), i), built, pending);
    Py_LeaveRecursiveCall();
    return result;
}

int appendValue(Element *parent, PyObject *tag, PyObject *value) {
    if (!isSequenceValue(value)) {
        PendingType pending;
        Ref element(newElementFor(tag, parent->doc, value, &pending));
        if (!element || reify.tree.appendChild(parent, asElement(element.get())) < 0) return -1;
        return writePendingType(pending);
    }
    Ref built(PyList_New(0));
    Ref pending(built ? PyList_New(0) : nullptr);
    if (!pending || buildAppended(parent, tag, value, built.get(), pending.get()) < 0) return -1;
    int placed = 0;
    for (Py_ssize_t i = 0; placed == 0 && i < PyList_GET_SIZE(built.get()); i++)
        placed = reify.tree.appendChild(parent, asElement(PyList_GET_ITEM(built.get(), i)));
    return finishPendingTypes(placed, pending.get());
}

// ----------------------------------------------------- attribute writing

// Whether an attribute name is the given ASCII word; names come as str, or
// as unicode through the slot wrapper.
static bool isName(PyObject *name, const char *word, size_t length) {
    if (PyBytes_Check(name))
        return static_cast<size_t>(PyBytes_GET_SIZE(name)) == length &&
               memcmp(PyBytes_AS_STRING(name), word, length) == 0;
    if (static_cast<size_t>(ArboUnicode_GET_LENGTH(name)) != length) return false;
#if ARBO_PY3
    for (size_t i = 0; i < length; i++)
        if (PyUnicode_READ_CHAR(name, static_cast<Py_ssize_t>(i)) != static_cast<unsigned char>(word[i])) return false;
#else
    const Py_UNICODE *u = PyUnicode_AS_UNICODE(name);
    for (size_t i = 0; i < length; i++)
        if (u[i] != static_cast<Py_UNICODE>(word[i])) return false;
#endif
    return true;
}
#define IS_NAME(name, word) isName(name, word, sizeof(word) - 1)

static int raiseNotWritable(PyObject *self, PyObject *name) {
    Ref text(PyBytes_Check(name) ? newRef(name) : PyUnicode_AsUTF8String(name));
    Ref class_name(text ? typeName(self) : nullptr);
    Ref class_text(class_name ? PyUnicode_AsUTF8String(class_name.get()) : nullptr);
    if (class_text)
        PyErr_Format(PyExc_TypeError, msg::kNotWritable, PyBytes_AS_STRING(text.get()),
                     PyBytes_AS_STRING(class_text.get()));
    return -1;
}

// tag and base are written through the tree module's own properties.
static int setThroughElementBase(PyObject *self, PyObject *name, PyObject *value) {
    PyObject *descr = _PyType_Lookup(reify.types.typeElementBase, name);   // borrowed
    if (!descr || !Py_TYPE(descr)->tp_descr_set) {
        PyErr_SetObject(PyExc_AttributeError, name);
        return -1;
    }
    Ref held(newRef(descr));
    return Py_TYPE(descr)->tp_descr_set(descr, self, value);
}

// The child that an attribute name stands for: a plain name under a parent
// without namespace is its own child tag.
static PyObject *childTagOf(Element *parent, PyObject *name) {
    if (PyBytes_CheckExact(name) && !nodeHref(parent->c_node) && PyBytes_GET_SIZE(name) > 0 &&
        PyBytes_AS_STRING(name)[0] != '{')
        return newRef(name);
    return buildChildTag(parent, name);
}

// The first child that tag names takes the value, or a new one is appended.
int setChildValue(Element *parent, PyObject *tag, PyObject *value) {
    Ref child(lookupChild(parent, tag));
    if (!child) return -1;
    if (child.get() == Py_None) return appendValue(parent, tag, value);
    return replaceByValue(asElement(child.get()), value, parent);
}

static int deleteChild(PyObject *self, PyObject *name) {
    Ref child(lookupChildOrRaise(asElement(self), name));
    Ref done(child ? callElementMethod(self, ElementMethod::remove, child.get()) : nullptr);
    return done ? 0 : -1;
}

int element_setattro(PyObject *self, PyObject *name, PyObject *value) {
    if (!isString(name)) {
        PyErr_Format(PyExc_TypeError, "attribute name must be string, not '%.200s'", Py_TYPE(name)->tp_name);
        return -1;
    }
    if (!value) return deleteChild(self, name);
    if (IS_NAME(name, "text") || IS_NAME(name, "pyval")) return raiseNotWritable(self, name);
    if (IS_NAME(name, "tail")) return reify.tree.setTailText(asElement(self)->c_node, value);
    if (IS_NAME(name, "tag") || IS_NAME(name, "base")) return setThroughElementBase(self, name, value);
    Element *element = asElement(self);
    Ref tag(childTagOf(element, name));
    return tag ? setChildValue(element, tag.get(), value) : -1;
}

PyObject *element_addattr(PyObject *self, PyObject *args, PyObject *kw) {
    static const char *const names[] = {"tag", "value", nullptr};
    static const Signature sig = {"addattr", names, 2, 2};
    PyObject *values[2];
    if (bindArguments(sig, args, kw, values) < 0) return nullptr;
    Element *element = asElement(self);
    Ref tag(buildChildTag(element, values[0]));
    if (!tag || appendValue(element, tag.get(), values[1]) < 0) return nullptr;
    Py_RETURN_NONE;
}
