// ElementMaker: builds trees from nested calls, M.root(M.child("text")).
// Attribute access on a maker gives a _ReifyElementMakerCaller for that
// tag, which makes one element per call; leaf values given as children
// become the element's text and, when the maker annotates, its type.
#include "factories/factories.h"
#include "factories/messages.h"
#include "module/messages.h"
#include "types/types.h"
#include "recent_cache.h"

PyTypeObject ElementMakerType = {PyVarObject_HEAD_INIT(nullptr, 0)};
PyTypeObject ReifyElementMakerCallerType = {PyVarObject_HEAD_INIT(nullptr, 0)};

namespace {
struct ElementMaker {
    PyObject_HEAD
    PyObject *makeelement;   // the element factory, or None
    PyObject *namespace_;    // None, or u"{namespace}"
    PyObject *nsmap;
    int annotate;
    PyObject *cache;         // requested tag -> its caller
};

struct ElementMakerCaller {
    PyObject_HEAD
    PyObject *tag;           // with the maker's namespace applied
    PyObject *nsmap;
    PyObject *makeelement;
    int annotate;
    PyObject *split_tag;     // (href or None, name) as bytes once split, or nullptr
    XmlNameParts tag_parts;  // pointing into split_tag
};
}  // namespace

// A maker's cache is emptied, not pruned, once it holds more entries than this.
static const Py_ssize_t kCacheLimit = 200;

static ElementMaker *asMaker(PyObject *o) { return reinterpret_cast<ElementMaker *>(o); }
static ElementMakerCaller *asCaller(PyObject *o) { return reinterpret_cast<ElementMakerCaller *>(o); }

static bool isTreeElement(PyObject *o) { return PyObject_TypeCheck(o, reify.types.type_Element); }
static bool isCaller(PyObject *o) { return Py_TYPE(o) == &ReifyElementMakerCallerType; }

// ------------------------------------------------------------ adding text

// Appends text after the element's last content: to the tail of its last
// child, or to its own text when it has no child.
static int addText(Element *element, PyObject *text) {
    xmlNode *last = reify.tree.findChildBackwards(element->c_node, 0);
    Ref old(last ? reify.tree.tailOf(last) : reify.tree.textOf(element->c_node));
    if (!old) return -1;
    Ref joined(old.get() == Py_None ? newRef(text) : PyNumber_Add(old.get(), text));
    if (!joined) return -1;
    return last ? reify.tree.setTailText(last, joined.get()) : reify.tree.setNodeText(element->c_node, joined.get());
}

// ------------------------------------------------------- reading children
//
// A tree of many leaves holds few kinds of value: the type name and the
// registered PyType of the kinds last read are remembered with the
// registries' generation, which every register() and unregister() moves
// on, and with the class's name, which a rename replaces, so that a leaf
// costs no name made and no registry probe.
namespace {
enum { kRememberedKinds = 4 };
struct RememberedKind {
    Ref type;         // nullptr while unused
    Ref class_name;   // its renamableName then, or nullptr
    unsigned long generation;
    Ref name;         // the type name
    Ref pytype;       // nullptr: none registered under the name
};
}  // namespace

static bool registriesUnchanged(const RememberedKind &entry) {
    return entry.generation == reify.registry_generation;
}

static RecentCache<RememberedKind, registriesUnchanged, kRememberedKinds> remembered_kinds;

static void rememberKind(PyObject *type, unsigned long generation, PyObject *name, PyObject *pytype) {
    if (generation != reify.registry_generation) return;
    PyObject *class_name = renamableName(reinterpret_cast<PyTypeObject *>(type));
    remembered_kinds.replaceOldest() =
        RememberedKind{Ref::borrowed(type), Ref(class_name ? newRef(class_name) : nullptr), generation,
                       Ref::borrowed(name), Ref(pytype ? newRef(pytype) : nullptr)};
}

// The type name of value (new reference) and the PyType registered under
// it (*pytype: new reference, or nullptr).
static PyObject *kindOf(PyObject *value, PyObject **pytype) {
    *pytype = nullptr;
    PyObject *type = reinterpret_cast<PyObject *>(Py_TYPE(value));
    PyObject *class_name = renamableName(Py_TYPE(value));
    auto matches = [=](const RememberedKind &e) { return e.type.get() == type && e.class_name.get() == class_name; };
    if (const RememberedKind *entry = remembered_kinds.find(matches)) {
        *pytype = entry->pytype ? newRef(entry->pytype.get()) : nullptr;
        return newRef(entry->name.get());
    }
    unsigned long generation = reify.registry_generation;
    Ref name(typeName(value));
    if (!name) return nullptr;
    PyObject *found = PyDict_GetItem(reify.pytype_registry, name.get());   // borrowed
    *pytype = found ? newRef(found) : nullptr;
    rememberKind(type, generation, name.get(), found);
    return name.release();
}

// The text that pytype (nullptr for none registered) writes for value, or
// unicode(value) without one.  New reference.
static PyObject *valueText(PyObject *pytype, PyObject *value) {
    PyObject *unicode = reinterpret_cast<PyObject *>(&PyUnicode_Type);
    return stringifyValue(pytype ? reinterpret_cast<ReifyPyType *>(pytype)->stringify : unicode, value);
}

// What a dict child's value becomes as an attribute value (new reference).
static PyObject *attributeText(PyObject *value) {
    PyObject *pytype = nullptr;
    Ref name(kindOf(value, &pytype));
    Ref held(pytype);
    if (!name) return nullptr;
    if (pytype || !isStringValue(value)) return valueText(pytype, value);
    return newRef(value);
}

// What the children say about the element's text and type, as the caller
// reads them one after the other.
namespace {
struct Content {
    Ref type_name;                 // of the last non-string value, or nullptr
    bool has_string_value = false;
    bool has_children = false;
};
}  // namespace

// A value child that is neither string, element, builder nor dict: its
// registered text, or unicode(); a second value, or an unregistered one,
// makes the text a string.  New reference to the text.
static PyObject *readValue(Content *content, PyObject *child) {
    if (content->type_name) content->has_string_value = true;
    PyObject *pytype = nullptr;
    content->type_name.reset(kindOf(child, &pytype));
    Ref held(pytype);
    if (!content->type_name) return nullptr;
    if (!pytype) content->has_string_value = true;
    return valueText(pytype, child);
}

// u"str", made once and kept for the process (borrowed).
static PyObject *strTypeName() {
    static PyObject *name;
    if (!name) name = PyUnicode_FromString("str");
    return name;
}

// The type name a leaf is annotated with (borrowed): nullptr for none, or
// when u"str" cannot be made (with the exception set).
static PyObject *annotation(const ElementMakerCaller *c, const Content &content) {
    if (!c->annotate || content.has_children) return nullptr;
    if (content.has_string_value) return strTypeName();
    return content.type_name.get();
}

// Writes the annotation with set(target, name, type name).
template <typename Target>
static int annotate(const ElementMakerCaller *c, const Content &content, Target target,
                    int (*set)(Target, PyObject *, PyObject *)) {
    PyObject *type_name = annotation(c, content);
    if (!type_name) return PyErr_Occurred() ? -1 : 0;
    Ref type_attr(pytypeAttributeUtf8());
    return type_attr ? set(target, type_attr.get(), type_name) : -1;
}

// --------------------------------------------------------- making leaves

// Children that only give text and attributes: strings, None, dicts and
// values.
static bool onlyLeafContent(PyObject *children) {
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(children); i++) {
        PyObject *child = PyTuple_GET_ITEM(children, i);
        if (isTreeElement(child) || isCaller(child)) return false;
    }
    return true;
}

static int appendText(Ref *text, PyObject *piece) {
    text->reset(*text ? PyNumber_Add(text->get(), piece) : newRef(piece));
    return *text ? 0 : -1;
}

// The entries of a dict child are set with set(target, name, value) in the
// order of its items(), except those that a keyword argument (in keywords,
// nullptr for none) names.
template <typename Target>
static int takeDictAttributes(Target target, int (*set)(Target, PyObject *, PyObject *), PyObject *keywords,
                              PyObject *child) {
    Ref items(PyObject_CallMethod(child, KW("items"), nullptr));
    Ref iterator(items ? PyObject_GetIter(items.get()) : nullptr);
    if (!iterator) return -1;
    while (Ref pair{PyIter_Next(iterator.get())}) {
        Ref name(PySequence_GetItem(pair.get(), 0));
        Ref value(name ? PySequence_GetItem(pair.get(), 1) : nullptr);
        if (!value) return -1;
        int given = keywords ? PyDict_Contains(keywords, name.get()) : 0;
        if (given < 0) return -1;
        if (given) continue;
        Ref text(attributeText(value.get()));
        if (!text || set(target, name.get(), text.get()) < 0) return -1;
    }
    return PyErr_Occurred() ? -1 : 0;
}

static bool hasDictChild(PyObject *children) {
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(children); i++)
        if (PyDict_Check(PyTuple_GET_ITEM(children, i))) return true;
    return false;
}

// collections.OrderedDict (borrowed; imported once and kept for the
// process), or nullptr with the exception set.
static PyObject *orderedDictType() {
    static PyObject *type;
    if (type) return type;
    Ref collections(PyImport_ImportModuleLevel(KW("collections"), nullptr, nullptr, nullptr, 0));
    type = collections ? PyObject_GetAttrString(collections.get(), "OrderedDict") : nullptr;
    return type;
}

// The attributes of a leaf with dict children, before those are read: an
// ordered mapping that holds the keyword attributes in the order the tree
// module gives a dict, by their UTF-8 names, so that the dict items follow
// them as they follow on an element made first.  New reference.
static PyObject *orderedKeywordAttributes(PyObject *keywords) {
    PyObject *type = orderedDictType();
    Ref attrib(type ? PyObject_CallObject(type, nullptr) : nullptr);
    Ref sorted(attrib ? PyList_New(0) : nullptr);
    if (!sorted) return nullptr;
    Py_ssize_t pos = 0;
    PyObject *name, *value;
    while (PyDict_Next(keywords, &pos, &name, &value)) {
        Ref bytes(reify.tree.utf8(name));
        Ref entry(bytes ? PyTuple_Pack(3, bytes.get(), name, value) : nullptr);
        if (!entry || PyList_Append(sorted.get(), entry.get()) < 0) return nullptr;
    }
    if (PyList_Sort(sorted.get()) < 0) return nullptr;   // names differ in their bytes: the tuples compare no further
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(sorted.get()); i++) {
        PyObject *entry = PyList_GET_ITEM(sorted.get(), i);
        if (PyObject_SetItem(attrib.get(), PyTuple_GET_ITEM(entry, 1), PyTuple_GET_ITEM(entry, 2)) < 0) return nullptr;
    }
    return attrib.release();
}

// A leaf is made whole: its text, attributes and annotation are known
// before the element exists, so that the lookup gives the new proxy the
// class of its annotation at once.  The attributes are those an element
// made first and filled child by child would have, in that order: the
// keyword arguments (attrib, owned by the call), the dict items, then the
// annotation.
static PyObject *makeLeaf(ElementMakerCaller *c, PyObject *children, PyObject *attrib, PyObject *keywords) {
    Ref ordered(hasDictChild(children) ? orderedKeywordAttributes(attrib) : newRef(attrib));
    if (!ordered) return nullptr;
    Content content;
    Ref text;
    Py_ssize_t count = PyTuple_GET_SIZE(children);
    bool nil = false;
    for (Py_ssize_t i = 0; i < count; i++) {
        PyObject *child = PyTuple_GET_ITEM(children, i);
        if (child == Py_None) {
            nil = count == 1;
        } else if (isStringValue(child)) {
            if (appendText(&text, child) < 0) return nullptr;
            content.has_string_value = true;
        } else if (PyDict_Check(child)) {
            if (takeDictAttributes(ordered.get(), PyObject_SetItem, keywords, child) < 0) return nullptr;
        } else {
            Ref piece(readValue(&content, child));
            if (!piece || appendText(&text, piece.get()) < 0) return nullptr;
        }
    }
    if (nil) {
        Ref true_text(PyUnicode_FromString("true"));
        if (!true_text || PyObject_SetItem(ordered.get(), reify.xsi_nil_attr, true_text.get()) < 0) return nullptr;
    }
    if (annotate(c, content, ordered.get(), PyObject_SetItem) < 0) return nullptr;
    return newElementOfDefaultParser(c->tag, text.get(), ordered.get(), c->nsmap);
}

// The caller's tag split (borrowed; split once), or nullptr with the
// exception set.
static const XmlNameParts *splitTag(ElementMakerCaller *c) {
    if (c->split_tag) return &c->tag_parts;
    Ref split(reify.tree.getNsTag(c->tag));
    if (!split) return nullptr;
    PyObject *href = PyTuple_GET_ITEM(split.get(), 0);
    c->tag_parts.href = href == Py_None ? nullptr : BAD_CAST PyBytes_AS_STRING(href);
    c->tag_parts.name = BAD_CAST PyBytes_AS_STRING(PyTuple_GET_ITEM(split.get(), 1));
    c->split_tag = split.release();
    return &c->tag_parts;
}

// Whether the caller's elements can be made in parts: with the standard
// namespace map and a tag that splits.  What fails here is left to the
// general way to report.
static bool makesInParts(ElementMakerCaller *c) {
    if (c->nsmap != reify.standard_nsmap) return false;
    if (splitTag(c) && standardElementInParts() == 1) return true;
    PyErr_Clear();
    return false;
}

// A leaf of strings and values only, with neither keyword attributes nor
// the standard namespace map replaced, is made in parts.  0 when the call
// takes the general way (nothing read yet); else 1, *made the leaf or
// nullptr with the exception set.
static int makeLeafInParts(ElementMakerCaller *c, PyObject *children, PyObject **made) {
    Py_ssize_t count = PyTuple_GET_SIZE(children);
    for (Py_ssize_t i = 0; i < count; i++) {
        PyObject *child = PyTuple_GET_ITEM(children, i);
        if (child == Py_None || PyDict_Check(child)) return 0;
    }
    if (!makesInParts(c)) return 0;
    // Read once, before the children's values are written out (the general
    // way reads it after them: only a value's text changing it tells).
    Ref type_attribute(c->annotate ? pytypeAttributeSplit() : nullptr);
    if (c->annotate && !type_attribute) {
        PyErr_Clear();
        return 0;
    }
    *made = nullptr;
    Content content;
    Ref text;
    for (Py_ssize_t i = 0; i < count; i++) {
        PyObject *child = PyTuple_GET_ITEM(children, i);
        if (isStringValue(child)) {
            if (appendText(&text, child) < 0) return 1;
            content.has_string_value = true;
        } else {
            Ref piece(readValue(&content, child));
            if (!piece || appendText(&text, piece.get()) < 0) return 1;
        }
    }
    PyObject *type_name = annotation(c, content);   // borrowed
    if (!type_name && PyErr_Occurred()) return 1;
    *made = makeStandardElement(c->tag_parts, text.get(), type_attribute.get(), type_name);
    return 1;
}

// ---------------------------------------------------- making any element

// A factory's result: an element of the tree module (new reference), or
// TypeError naming what it is.
static PyObject *checkedFactoryResult(PyObject *result) {
    if (!result || isTreeElement(result)) return result;
    PyErr_Format(PyExc_TypeError, msg::kCannotConvert, Py_TYPE(result)->tp_name, reify.types.type_Element->tp_name);
    Py_DECREF(result);
    return nullptr;
}

// A builder given as a child, not called: its element, empty.
static int appendBuilt(Element *element, ElementMakerCaller *child) {
    if (child->makeelement == Py_None) {
        Ref made(reinterpret_cast<PyObject *>(
            reify.tree.makeSubElement(element, child->tag, Py_None, Py_None, Py_None, Py_None)));
        return made ? 0 : -1;
    }
    Ref made(checkedFactoryResult(PyObject_CallFunctionObjArgs(child->makeelement, child->tag, nullptr)));
    return made ? reify.tree.appendChild(element, reinterpret_cast<Element *>(made.get())) : -1;
}

static int addChild(Element *element, Content *content, PyObject *child, bool only_child, PyObject *keywords) {
    if (child == Py_None) {
        if (!only_child) return 0;
        Ref true_text(PyUnicode_FromString("true"));
        return true_text ? reify.tree.setAttributeValue(element, reify.xsi_nil_attr, true_text.get()) : -1;
    }
    if (isStringValue(child)) {
        content->has_string_value = true;
        return addText(element, child);
    }
    if (isTreeElement(child)) {
        content->has_children = true;
        return reify.tree.appendChild(element, reinterpret_cast<Element *>(child));
    }
    if (isCaller(child)) {
        content->has_children = true;
        return appendBuilt(element, asCaller(child));
    }
    if (PyDict_Check(child)) return takeDictAttributes(element, reify.tree.setAttributeValue, keywords, child);
    Ref text(readValue(content, child));
    return text ? addText(element, text.get()) : -1;
}

// Fills an element that already exists (made by a factory, or one that
// takes child elements) child by child, then annotates a leaf.
static PyObject *fillElement(ElementMakerCaller *c, PyObject *made, PyObject *children, PyObject *keywords) {
    Ref held(made);
    Element *element = reinterpret_cast<Element *>(made);
    Content content;
    Py_ssize_t count = PyTuple_GET_SIZE(children);
    for (Py_ssize_t i = 0; i < count; i++)
        if (addChild(element, &content, PyTuple_GET_ITEM(children, i), count == 1, keywords) < 0) return nullptr;
    if (annotate(c, content, element, reify.tree.setAttributeValue) < 0) return nullptr;
    return held.release();
}

// A factory may answer None only for a call that would add nothing to the
// element: no attributes, and children that are ignored Nones or empty dicts.
static int addsNothing(PyObject *children, PyObject *attrib) {
    if (PyDict_Size(attrib)) return 0;
    Py_ssize_t count = PyTuple_GET_SIZE(children);
    for (Py_ssize_t i = 0; i < count; i++) {
        PyObject *child = PyTuple_GET_ITEM(children, i);
        if (child == Py_None && count > 1) continue;
        if (!PyDict_Check(child)) return 0;
        Py_ssize_t size = PyObject_Size(child);
        if (size) return size < 0 ? -1 : 0;
    }
    return 1;
}

// A factory's result that is no element at all (None) or one that takes no
// content (a comment or processing instruction, whose annotation libxml2
// would refuse as if memory had run out) is handed back only when the call
// adds nothing to it.
static PyObject *callFactory(ElementMakerCaller *c, PyObject *children, PyObject *attrib, PyObject *keywords) {
    Ref result(PyObject_CallFunctionObjArgs(c->makeelement, c->tag, attrib, c->nsmap, nullptr));
    if (!result) return nullptr;
    if (result.get() != Py_None) {
        result.reset(checkedFactoryResult(result.release()));
        if (!result) return nullptr;
        if (reinterpret_cast<Element *>(result.get())->c_node->type == XML_ELEMENT_NODE)
            return fillElement(c, result.release(), children, keywords);
    }
    int nothing = addsNothing(children, attrib);
    if (nothing) return nothing < 0 ? nullptr : result.release();
    if (result.get() == Py_None) return checkedFactoryResult(result.release());
    PyErr_SetString(PyExc_TypeError, msg::kNoChildren);
    return nullptr;
}

static int checkKeywordNames(PyObject *kw) {
    Py_ssize_t pos = 0;
    PyObject *name, *value;
    while (PyDict_Next(kw, &pos, &name, &value)) {
        if (isStringValue(name)) continue;
        PyErr_Format(PyExc_TypeError, msg::kKeywordsMustBeStrings, "__call__");
        return -1;
    }
    return 0;
}

// caller(*children, **attrib)
static PyObject *caller_call(PyObject *self, PyObject *children, PyObject *kw) {
    ElementMakerCaller *c = asCaller(self);
    if (kw && checkKeywordNames(kw) < 0) return nullptr;
    bool leaf = onlyLeafContent(children);
    bool plain = !(kw && PyDict_Size(kw)) && c->makeelement == Py_None;
    PyObject *made;
    if (plain && leaf && makeLeafInParts(c, children, &made)) return made;
    if (plain && !leaf && makesInParts(c)) {
        made = makeStandardElement(c->tag_parts, nullptr, nullptr, nullptr);
        return made ? fillElement(c, made, children, kw) : nullptr;
    }
    Ref attrib(kw ? PyDict_Copy(kw) : PyDict_New());
    if (!attrib) return nullptr;
    if (c->makeelement != Py_None) return callFactory(c, children, attrib.get(), kw);
    if (leaf) return makeLeaf(c, children, attrib.get(), kw);
    made = newElementOfDefaultParser(c->tag, nullptr, attrib.get(), c->nsmap);
    return made ? fillElement(c, made, children, kw) : nullptr;
}

// ------------------------------------------------------------ ElementMaker

static PyObject *maker_new(PyTypeObject *type, PyObject *, PyObject *) {
    PyObject *self = type->tp_alloc(type, 0);
    if (!self) return nullptr;
    ElementMaker *m = asMaker(self);
    m->makeelement = newRef(Py_None);
    m->namespace_ = newRef(Py_None);
    m->nsmap = newRef(Py_None);
    // A dict from the start: a subclass need not call __init__.
    m->cache = PyDict_New();
    if (!m->cache) {
        Py_DECREF(self);
        return nullptr;
    }
    return self;
}

static int maker_init(PyObject *self, PyObject *args, PyObject *kw) {
    static const char *const names[] = {"namespace", "nsmap", "annotate", "makeelement", nullptr};
    static const Signature sig = {"__init__", names, 0, 0};
    PyObject *values[4];
    if (bindArguments(sig, args, kw, values) < 0) return -1;
    PyObject *namespace_ = values[0], *nsmap = values[1], *makeelement = values[3];
    int annotate = values[2] ? PyObject_IsTrue(values[2]) : 1;
    if (annotate < 0) return -1;
    Ref new_nsmap(nsmap && nsmap != Py_None ? newRef(nsmap)
                                            : annotate ? newRef(reify.standard_nsmap) : PyDict_New());
    if (!new_nsmap) return -1;
    Ref prefix;
    if (namespace_ && namespace_ != Py_None) {
        Ref format(PyUnicode_FromString("{%s}"));
        Ref format_args(format ? PyTuple_Pack(1, namespace_) : nullptr);
        prefix.reset(format_args ? PyUnicode_Format(format.get(), format_args.get()) : nullptr);
        if (!prefix) return -1;
    } else {
        prefix.reset(newRef(Py_None));
    }
    if (makeelement && makeelement != Py_None && !PyCallable_Check(makeelement)) {
        Ref type_text(PyObject_Str(reinterpret_cast<PyObject *>(Py_TYPE(makeelement))));
        if (type_text) PyErr_Format(PyExc_TypeError, msg::kMakeelementNotCallable, ArboStr_AsString(type_text.get()));
        return -1;
    }
    Ref cache(PyDict_New());
    if (!cache) return -1;
    ElementMaker *m = asMaker(self);
    replaceRef(&m->nsmap, new_nsmap.release());
    replaceRef(&m->namespace_, prefix.release());
    m->annotate = annotate;
    replaceRef(&m->makeelement, newRef(makeelement ? makeelement : Py_None));
    replaceRef(&m->cache, cache.release());
    return 0;
}

// The builder of tag, stored in the cache when caching.  New reference.
static PyObject *buildElementMaker(ElementMaker *m, PyObject *tag, bool caching) {
    Ref caller(ReifyElementMakerCallerType.tp_alloc(&ReifyElementMakerCallerType, 0));
    if (!caller) return nullptr;
    Ref full_tag = Ref::borrowed(tag);
    if (m->namespace_ != Py_None) {
        // A tag in Clark notation keeps its own namespace.
        Ref brace(PyUnicode_FromString("{"));
        Ref first(brace ? PySequence_GetItem(tag, 0) : nullptr);
        int own_namespace = first ? PyObject_RichCompareBool(first.get(), brace.get(), Py_EQ) : -1;
        if (own_namespace < 0) return nullptr;
        if (!own_namespace) full_tag.reset(PyNumber_Add(m->namespace_, tag));
        if (!full_tag) return nullptr;
    }
    ElementMakerCaller *c = asCaller(caller.get());
    c->tag = full_tag.release();
    c->nsmap = newRef(m->nsmap);
    c->makeelement = newRef(m->makeelement);
    c->annotate = m->annotate;
    if (caching) {
        if (PyDict_Size(m->cache) > kCacheLimit) PyDict_Clear(m->cache);
        if (PyDict_SetItem(m->cache, tag, caller.get()) < 0) return nullptr;
    }
    return caller.release();
}

static int isSpecialName(PyObject *name) {
    Ref match(PyObject_CallFunctionObjArgs(reify.special_name_matcher, name, nullptr));
    return match ? match.get() != Py_None : -1;
}

// maker.__getattr__(tag): the cached builder, or a new one; no builder for
// special names ("__name__"), which only the normal lookup may answer.
static PyObject *maker_getattr(PyObject *self, PyObject *tag) {
    ElementMaker *m = asMaker(self);
    if (PyObject *cached = PyDict_GetItem(m->cache, tag)) return newRef(cached);
    int special = isSpecialName(tag);
    if (special < 0) return nullptr;
    if (special) {
        Ref text(PyObject_Str(tag));
        if (text)
            PyErr_Format(PyExc_AttributeError, "'%.50s' object has no attribute '%.400s'", Py_TYPE(self)->tp_name,
                         ArboStr_AsString(text.get()));
        return nullptr;
    }
    return buildElementMaker(m, tag, true);
}

// The normal lookup first; __getattr__ only for what it does not find.  A
// name that neither the type nor an instance dict can hold would only make
// the normal lookup raise, so it goes to __getattr__ at once.
static PyObject *maker_getattro(PyObject *self, PyObject *name) {
    PyTypeObject *type = Py_TYPE(self);
    if (PyBytes_CheckExact(name) && type->tp_dictoffset == 0 && !_PyType_Lookup(type, name))
        return maker_getattr(self, name);
    PyObject *found = PyObject_GenericGetAttr(self, name);
    if (found || !PyErr_ExceptionMatches(PyExc_AttributeError)) return found;
    PyErr_Clear();
    return maker_getattr(self, name);
}

// maker(tag, *children, **attrib)
static PyObject *maker_call(PyObject *self, PyObject *args, PyObject *kw) {
    ElementMaker *m = asMaker(self);
    Py_ssize_t given = PyTuple_GET_SIZE(args);
    PyObject *tag = given ? PyTuple_GET_ITEM(args, 0) : nullptr;   // borrowed
    Ref attrib(kw ? PyDict_Copy(kw) : nullptr);
    if (kw && !attrib) return nullptr;
    Ref tag_keyword;
    if (attrib) {
        if (PyObject *keyword = PyDict_GetItemString(attrib.get(), "tag")) {
            if (tag) {
                PyErr_Format(PyExc_TypeError, msg::kMultipleValues, "__call__", "tag");
                return nullptr;
            }
            tag_keyword.reset(newRef(keyword));
            tag = tag_keyword.get();
            if (PyDict_DelItemString(attrib.get(), "tag") < 0) return nullptr;
        }
    }
    if (!tag) {
        PyErr_Format(PyExc_TypeError, msg::kArgCount, "__call__", "at least", Py_ssize_t(1), "", Py_ssize_t(0));
        return nullptr;
    }
    Ref caller;
    if (PyObject *cached = PyDict_GetItem(m->cache, tag)) {
        caller.reset(newRef(cached));
    } else {
        // Special names are made, but not remembered.
        int special = isSpecialName(tag);
        if (special < 0) return nullptr;
        caller.reset(buildElementMaker(m, tag, !special));
        if (!caller) return nullptr;
    }
    Ref children(PyTuple_GetSlice(args, given ? 1 : 0, given));
    return children ? caller_call(caller.get(), children.get(), attrib.get()) : nullptr;
}

static int maker_traverse(PyObject *self, visitproc visit, void *arg) {
    ElementMaker *m = asMaker(self);
    Py_VISIT(m->makeelement);
    Py_VISIT(m->namespace_);
    Py_VISIT(m->nsmap);
    Py_VISIT(m->cache);
    return 0;
}

static int maker_clear(PyObject *self) {
    ElementMaker *m = asMaker(self);
    Py_CLEAR(m->makeelement);
    Py_CLEAR(m->namespace_);
    Py_CLEAR(m->nsmap);
    Py_CLEAR(m->cache);
    return 0;
}

static void maker_dealloc(PyObject *self) {
    PyObject_GC_UnTrack(self);
    maker_clear(self);
    Py_TYPE(self)->tp_free(self);
}

// ------------------------------------------------------ copies and pickles
//
// A maker copies and pickles as its settings, the keyword arguments of
// __init__, and a builder as its tag and the settings of a maker without
// namespace that gives it.  Neither takes its settings by position, so
// both are made empty and filled by __setstate__.

static PyObject *orNone(PyObject *o) { return o ? o : Py_None; }

// The keyword arguments of a maker with these fields (new dict): the
// standard namespace map of an annotating maker is None, which stands for
// it, so that a copy shares it too.
static PyObject *settingsOf(PyObject *namespace_prefix, PyObject *nsmap, int annotate, PyObject *makeelement) {
    Ref namespace_;
    if (namespace_prefix && namespace_prefix != Py_None) {
        Py_ssize_t length = PySequence_Size(namespace_prefix);   // u"{namespace}"
        namespace_.reset(length < 0 ? nullptr : PySequence_GetSlice(namespace_prefix, 1, length - 1));
    } else {
        namespace_.reset(newRef(Py_None));
    }
    if (!namespace_) return nullptr;
    PyObject *given_nsmap = annotate && nsmap == reify.standard_nsmap ? Py_None : orNone(nsmap);
    return Py_BuildValue("{sOsOsOsO}", "namespace", namespace_.get(), "nsmap", given_nsmap, "annotate",
                         annotate ? Py_True : Py_False, "makeelement", orNone(makeelement));
}

// A state that __reduce__ gave: a pair whose item settings_at is a dict of
// settings; the other item goes to *other.  Both borrowed.
static int unpackState(PyObject *state, Py_ssize_t settings_at, PyObject **settings, PyObject **other) {
    if (!PyTuple_Check(state) || PyTuple_GET_SIZE(state) != 2 || !PyDict_Check(PyTuple_GET_ITEM(state, settings_at))) {
        PyErr_Format(PyExc_TypeError, msg::kBadState, "__setstate__");
        return -1;
    }
    *settings = PyTuple_GET_ITEM(state, settings_at);
    *other = PyTuple_GET_ITEM(state, 1 - settings_at);
    return 0;
}

// (settings, own attributes or None)
static PyObject *maker_reduce(PyObject *self, PyObject *) {
    ElementMaker *m = asMaker(self);
    Ref settings(settingsOf(m->namespace_, m->nsmap, m->annotate, m->makeelement));
    Ref attributes(settings ? instanceAttributes(self) : nullptr);
    Ref state(attributes ? PyTuple_Pack(2, settings.get(), attributes.get()) : nullptr);
    return state ? reduceBySetState(self, state.get()) : nullptr;
}

static PyObject *maker_setstate(PyObject *self, PyObject *state) {
    PyObject *settings, *attributes;
    if (unpackState(state, 0, &settings, &attributes) < 0) return nullptr;
    Ref no_args(PyTuple_New(0));
    if (!no_args || maker_init(self, no_args.get(), settings) < 0) return nullptr;
    if (attributes == Py_None) Py_RETURN_NONE;
    Ref dict(PyObject_GetAttrString(self, "__dict__"));
    return dict ? PyObject_CallMethod(dict.get(), KW("update"), KW("(O)"), attributes) : nullptr;
}

static PyMethodDef maker_methods[] = {
    {"__getattr__", ARBO_METHOD(maker_getattr), METH_O,
     "__getattr__(tag)\n\nThe builder of elements with this tag (cached): calling it makes one element."},
    {"__reduce__", ARBO_METHOD(maker_reduce), METH_NOARGS,
     "__reduce__(self)\n\nA maker copies and pickles as its settings (and a subclass's own attributes)."},
    {"__setstate__", ARBO_METHOD(maker_setstate), METH_O,
     "__setstate__(self, state)\n\nInitialises the maker again with the settings of a copied or pickled one."},
    {nullptr, nullptr, 0, nullptr}};

// ------------------------------------------------------------------ caller

// Only an ElementMaker fills a builder; one made by hand has no tag.
static PyObject *caller_new(PyTypeObject *type, PyObject *args, PyObject *kw) {
    static const char *const names[] = {nullptr};
    static const Signature sig = {"_ReifyElementMakerCaller", names, 0, 0};
    PyObject *no_values[1];
    if (bindArguments(sig, args, kw, no_values) < 0) return nullptr;
    PyObject *self = type->tp_alloc(type, 0);
    if (!self) return nullptr;
    ElementMakerCaller *c = asCaller(self);
    c->tag = newRef(Py_None);
    c->nsmap = newRef(Py_None);
    c->makeelement = newRef(Py_None);
    return self;
}

// (tag, settings)
static PyObject *caller_reduce(PyObject *self, PyObject *) {
    ElementMakerCaller *c = asCaller(self);
    Ref settings(settingsOf(Py_None, c->nsmap, c->annotate, c->makeelement));
    Ref state(settings ? PyTuple_Pack(2, orNone(c->tag), settings.get()) : nullptr);
    return state ? reduceBySetState(self, state.get()) : nullptr;
}

// Fills a builder made empty, as a maker with the settings fills it; one
// that a maker made is shared through the maker's cache and stays as made.
static PyObject *caller_setstate(PyObject *self, PyObject *state) {
    ElementMakerCaller *c = asCaller(self);
    if (c->tag && c->tag != Py_None) {
        PyErr_SetString(PyExc_TypeError, msg::kBuilderMade);
        return nullptr;
    }
    PyObject *settings, *tag;
    if (unpackState(state, 1, &settings, &tag) < 0) return nullptr;
    Ref no_args(PyTuple_New(0));
    Ref maker(no_args ? PyObject_Call(reinterpret_cast<PyObject *>(&ElementMakerType), no_args.get(), settings)
                      : nullptr);
    if (!maker) return nullptr;
    ElementMaker *m = asMaker(maker.get());
    replaceRef(&c->tag, newRef(tag));
    replaceRef(&c->nsmap, newRef(m->nsmap));
    replaceRef(&c->makeelement, newRef(m->makeelement));
    c->annotate = m->annotate;
    Py_RETURN_NONE;
}

static PyMethodDef caller_methods[] = {
    {"__reduce__", ARBO_METHOD(caller_reduce), METH_NOARGS,
     "__reduce__(self)\n\nA builder copies and pickles as its tag and the settings of its maker."},
    {"__setstate__", ARBO_METHOD(caller_setstate), METH_O,
     "__setstate__(self, state)\n\nFills an empty builder from the state of a copied or pickled one."},
    {nullptr, nullptr, 0, nullptr}};

static int caller_traverse(PyObject *self, visitproc visit, void *arg) {
    ElementMakerCaller *c = asCaller(self);
    Py_VISIT(c->tag);
    Py_VISIT(c->nsmap);
    Py_VISIT(c->makeelement);
    return 0;
}

static int caller_clear(PyObject *self) {
    ElementMakerCaller *c = asCaller(self);
    Py_CLEAR(c->tag);
    Py_CLEAR(c->nsmap);
    Py_CLEAR(c->makeelement);
    Py_CLEAR(c->split_tag);
    return 0;
}

static void caller_dealloc(PyObject *self) {
    PyObject_GC_UnTrack(self);
    caller_clear(self);
    Py_TYPE(self)->tp_free(self);
}

// ------------------------------------------------------------------- types

int readyElementMakerTypes() {
    PyTypeObject *c = &ReifyElementMakerCallerType;
    c->tp_name = "arbo.reify._ReifyElementMakerCaller";
    c->tp_doc =
        "The builder of one tag of an ElementMaker: each call makes one element.  A builder copies and "
        "pickles (every protocol) to one that makes the same elements.";
    c->tp_basicsize = sizeof(ElementMakerCaller);
    c->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
    c->tp_new = ARBO_SLOT(caller_new);
    c->tp_dealloc = caller_dealloc;
    c->tp_traverse = caller_traverse;
    c->tp_clear = caller_clear;
    c->tp_call = ARBO_SLOT(caller_call);
    c->tp_methods = caller_methods;
    if (readyModuleType(c) < 0) return -1;

    PyTypeObject *m = &ElementMakerType;
    m->tp_name = "arbo.reify.ElementMaker";
    m->tp_doc =
        "ElementMaker(self, namespace=None, nsmap=None, annotate=True, makeelement=None)\n\n"
        "An ElementMaker builds trees from nested calls:\n\n"
        "    M = ElementMaker(annotate=False)\n"
        "    html = M.html(M.body(M.p('hello', M.br, {'class': 'par'})))\n\n"
        "Tags that are not Python identifiers are made by calling the maker with the tag as first "
        "argument: M('tag-name', ...).  The arguments are keyword-only.  The module has a predefined "
        "instance E.\n\n"
        "A maker copies and pickles (every protocol) as its settings: the copy makes the same elements, "
        "and pickles only when its makeelement does.";
    m->tp_basicsize = sizeof(ElementMaker);
    m->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC;
    m->tp_new = ARBO_SLOT(maker_new);
    m->tp_init = ARBO_SLOT(maker_init);
    m->tp_dealloc = maker_dealloc;
    m->tp_traverse = maker_traverse;
    m->tp_clear = maker_clear;
    m->tp_getattro = ARBO_SLOT(maker_getattro);
    m->tp_call = ARBO_SLOT(maker_call);
    m->tp_methods = maker_methods;
    return readyModuleType(m);
}
