// The element proxy type _Element and its special-node subclasses (comments,
// processing instructions, entity references): properties, the sequence of
// children, structural changes and navigation.
#include "etree.h"

#include <unordered_set>
#include <vector>

// readyProxyType installs these four hooks in the five types below, so a proxy is allocated by
// allocProxy and its memory given back through freeProxy.
void elementDealloc(PyObject *o);
int elementTraverse(PyObject *o, visitproc visit, void *arg);
PyObject *allocProxy(PyTypeObject *type, Py_ssize_t items);
void freeProxy(void *p);

// The type objects start with nothing but their header. initElementTypes fills in their slots and
// must succeed before a proxy of these types can be made.
PyTypeObject ElementType = {PyVarObject_HEAD_INIT(nullptr, 0)};
PyTypeObject CommentType = {PyVarObject_HEAD_INIT(nullptr, 0)};
PyTypeObject PIType = {PyVarObject_HEAD_INIT(nullptr, 0)};
PyTypeObject EntityType = {PyVarObject_HEAD_INIT(nullptr, 0)};
PyTypeObject ElementBaseType = {PyVarObject_HEAD_INIT(nullptr, 0)};

// An unchecked cast: use it on a method's own self, or on an object that has already passed
// elementOrRaise or isElement.
static Element *asElement(PyObject *o) { return reinterpret_cast<Element *>(o); }

// Structural operations need a real element (not a comment or PI).
static int checkHasChildren(Element *self) {
    if (checkElement(self) < 0) return -1;
    if (self->c_node->type != XML_ELEMENT_NODE) {
        PyErr_SetString(PyExc_TypeError, "this element does not have children or attributes");
        return -1;
    }
    return 0;
}

// A null node means "no such neighbour" and becomes None. A null result is therefore an error
// raised by elementFactory.
static PyObject *proxyOrNone(Document *doc, xmlNode *c_node) {
    if (!c_node) Py_RETURN_NONE;
    return elementFactory(doc, c_node);
}

// ------------------------------------------------------------------ properties

// An element that takes a tag without namespace must not stay under a
// default namespace it declares itself: the descendants in that namespace
// move to a prefixed declaration of it, and the default becomes xmlns="".
static int leaveOwnDefaultNamespace(Document *doc, xmlNode *c_node) {
    xmlNs *own = nullptr;
    for (xmlNs *ns = c_node->nsDef; ns; ns = ns->next)
        if (!ns->prefix && ns->href && ns->href[0]) own = ns;
    // With no default declared here, or only an xmlns="", there is nothing to move. A default
    // inherited from an ancestor is dealt with by element_set_tag at its end.
    if (!own) return 0;
    xmlNs *prefixed = declareWithFreshPrefix(doc, c_node, own->href);
    if (!prefixed) return -1;
    // The walk starts at the first child, so c_node's own ns is left for the caller to set. The
    // comparison is by pointer: a descendant using another declaration of the same URI keeps that
    // one.
    for (xmlNode *c = c_node->children ? c_node->children : nullptr; c; c = nextInSubtree(c_node, c))
        if (c->type == XML_ELEMENT_NODE && c->ns == own) c->ns = prefixed;
    // The empty string is allocated before the old href is freed, so running out of memory leaves
    // the declaration with a valid href.
    xmlChar *empty = xmlStrdup(BAD_CAST "");
    if (!empty) {
        PyErr_NoMemory();
        return -1;
    }
    // The declaration is changed in place and stays in the nsDef list. That is only right because
    // no descendant refers to it any more; one that still did would silently lose its namespace.
    xmlFree(const_cast<xmlChar *>(own->href));
    own->href = empty;
    return 0;
}

static PyObject *element_get_tag(PyObject *o, void *) {
    Element *self = asElement(o);
    if (checkElement(self) < 0) return nullptr;
    return elementTag(self);
}

// Parses and checks the new tag before it touches the node, so a malformed tag leaves the element
// as it was. The namespace is settled next, and the name and ns pointer are written only once that
// has worked.
static int element_set_tag(PyObject *o, PyObject *value, void *) {
    Element *self = asElement(o);
    if (checkHasChildren(self) < 0) return -1;
    if (!value) {
        PyErr_SetString(PyExc_AttributeError, "cannot delete the tag");
        return -1;
    }
    PyObject *href_raw, *name_raw;
    // "{u}a" is split into href "u" and name "a"; a plain "a" leaves href null, which selects the
    // branch without a namespace below. The two Refs take over the references handed out here.
    if (splitTag(value, &href_raw, &name_raw, false) < 0) return -1;
    Ref href(href_raw), name(name_raw);
    const xmlChar *c_name = BAD_CAST PyString_AS_STRING(name.get());
    if (checkTagName(c_name) < 0) return -1;
    xmlNs *ns = nullptr;
    if (href) {
        ns = findOrBuildNodeNs(self->doc, self->c_node, BAD_CAST PyString_AS_STRING(href.get()),
                               nullptr, false);
        if (!ns) return -1;
    }
    // Done while the element still has its old name and ns pointer, so a failure here does not
    // leave it half renamed.
    if (!ns && leaveOwnDefaultNamespace(self->doc, self->c_node) < 0) return -1;
    xmlNodeSetName(self->c_node, c_name);   // interns in the document's dict
    self->c_node->ns = ns;
    // The tag object kept by the proxy belongs to the old name, so it is dropped now that the node
    // has changed.
    Py_CLEAR(self->tag);
    // An unprefixed name without a namespace, written below an ancestor's xmlns="u", would be read
    // back as belonging to u. The inherited default therefore has to be undeclared for this
    // element.
    if (!ns) return undeclareInheritedDefault(self->c_node);
    return 0;
}

static PyObject *element_get_text(PyObject *o, void *) {
    Element *self = asElement(o);
    if (checkElement(self) < 0) return nullptr;
    return textOf(self->c_node);
}

static int element_set_text(PyObject *o, PyObject *value, void *) {
    Element *self = asElement(o);
    // checkElement rather than checkHasChildren, because comments and processing instructions have
    // text that can be set too. Entity references are the one kind refused.
    if (checkElement(self) < 0) return -1;
    if (self->c_node->type == XML_ENTITY_REF_NODE) {
        PyErr_SetString(PyExc_TypeError, "the text of an entity reference cannot be set");
        return -1;
    }
    return setNodeText(self->c_node, value);
}

static PyObject *element_get_tail(PyObject *o, void *) {
    Element *self = asElement(o);
    if (checkElement(self) < 0) return nullptr;
    return tailOf(self->c_node);
}

static int element_set_tail(PyObject *o, PyObject *value, void *) {
    Element *self = asElement(o);
    if (checkElement(self) < 0) return -1;
    // "del element.tail" arrives as a null value, the same call that element_clear makes to drop
    // the tail.
    return setTailText(self->c_node, value);
}

static PyObject *element_get_attrib(PyObject *o, void *) {
    Element *self = asElement(o);
    if (checkHasChildren(self) < 0) return nullptr;
    return newAttrib(self);
}

static PyObject *element_get_nsmap(PyObject *o, void *) {
    Element *self = asElement(o);
    if (checkElement(self) < 0) return nullptr;
    // A comment, PI or entity reference declares no namespaces itself, so the search starts at its
    // parent, which is null for a detached node.
    return buildNsmap(self->c_node->type == XML_ELEMENT_NODE ? self->c_node : self->c_node->parent);
}

static PyObject *element_get_prefix(PyObject *o, void *) {
    Element *self = asElement(o);
    if (checkElement(self) < 0) return nullptr;
    // A tag in a default namespace has an ns without a prefix, and so gives None just like a tag
    // in no namespace.
    if (self->c_node->type == XML_ELEMENT_NODE && self->c_node->ns && self->c_node->ns->prefix)
        return pyunicode(self->c_node->ns->prefix);
    Py_RETURN_NONE;
}

static PyObject *element_get_base(PyObject *o, void *) {
    Element *self = asElement(o);
    if (checkElement(self) < 0) return nullptr;
    // libxml2 takes xml:base attributes on the node and its ancestors into account here, and
    // returns a string that the caller has to free.
    xmlChar *base = xmlNodeGetBase(self->doc->c_doc, self->c_node);
    if (!base) {
        if (!self->doc->c_doc->URL) Py_RETURN_NONE;
        return pyunicode(self->doc->c_doc->URL);
    }
    PyObject *result = pyunicode(base);
    // Freed before result is looked at, so the string is also released when the conversion to
    // Python failed.
    xmlFree(base);
    return result;
}

static PyObject *element_get_sourceline(PyObject *o, void *) {
    Element *self = asElement(o);
    if (checkElement(self) < 0) return nullptr;
    // libxml2 reports nodes without a known line, such as ones built through the API, as zero or a
    // negative number; both become None.
    long line = xmlGetLineNo(self->c_node);
    if (line <= 0) Py_RETURN_NONE;
    return PyInt_FromLong(line);
}

// A null setter makes an attribute read-only. attrib still allows changes, but through the mapping
// it returns and not by assignment.
static PyGetSetDef element_getset[] = {
    {KW("tag"), element_get_tag, element_set_tag, KW("Element tag as a Clark name."), nullptr},
    {KW("text"), element_get_text, element_set_text, KW("Text before the first child, or None."), nullptr},
    {KW("tail"), element_get_tail, element_set_tail, KW("Text after this element, or None."), nullptr},
    {KW("attrib"), element_get_attrib, nullptr, KW("A live mapping of the attributes."), nullptr},
    {KW("nsmap"), element_get_nsmap, nullptr, KW("Namespace prefixes in scope (a new dict)."), nullptr},
    {KW("prefix"), element_get_prefix, nullptr, KW("Namespace prefix of the tag, or None."), nullptr},
    {KW("base"), element_get_base, nullptr, KW("Base URL of the element: its document's URL."), nullptr},
    {KW("sourceline"), element_get_sourceline, nullptr, KW("Line of the element in its source, or None."), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

// ---------------------------------------------------------------- attributes

static PyObject *element_get(PyObject *o, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("key"), KW("default"), nullptr};
    PyObject *key, *deflt = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "O|O:get", kwlist, &key, &deflt)) return nullptr;
    Element *self = asElement(o);
    if (checkElement(self) < 0) return nullptr;
    // Anything that is not an element behaves as if it had no attributes: get() gives the default,
    // and attributeList gives an empty list. Only setting an attribute raises.
    if (self->c_node->type != XML_ELEMENT_NODE) {
        // deflt is borrowed from the arguments, while a method must return a reference of its own.
        Py_INCREF(deflt);
        return deflt;
    }
    return getAttributeValue(self, key, deflt);
}

static PyObject *element_set(PyObject *o, PyObject *args) {
    PyObject *key, *value;
    if (!PyArg_ParseTuple(args, "OO:set", &key, &value)) return nullptr;
    Element *self = asElement(o);
    if (checkHasChildren(self) < 0 || setAttributeValue(self, key, value) < 0) return nullptr;
    Py_RETURN_NONE;
}

// kind selects what is collected: 1 for names, 2 for values, 3 for (name, value) pairs. The three
// wrappers below are the callers.
static PyObject *attributeList(PyObject *o, int kind) {
    Element *self = asElement(o);
    if (checkElement(self) < 0) return nullptr;
    if (self->c_node->type != XML_ELEMENT_NODE) return PyList_New(0);
    return collectAttributes(self->c_node, kind);
}

static PyObject *element_keys(PyObject *o, PyObject *) { return attributeList(o, 1); }
static PyObject *element_values(PyObject *o, PyObject *) { return attributeList(o, 2); }
static PyObject *element_items(PyObject *o, PyObject *) { return attributeList(o, 3); }

// ------------------------------------------------------------ structure edits

static PyObject *element_append(PyObject *o, PyObject *arg) {
    Element *self = asElement(o);
    if (checkHasChildren(self) < 0) return nullptr;
    Element *child = elementOrRaise(arg, "element");
    if (!child || appendChild(self, child) < 0) return nullptr;
    Py_RETURN_NONE;
}

static PyObject *element_extend(PyObject *o, PyObject *arg) {
    Element *self = asElement(o);
    if (checkHasChildren(self) < 0) return nullptr;
    // Take the items first: the sequence may be our own children.
    Ref items(PySequence_List(arg));
    // From here the list holds a reference to each item, so the proxies stay alive while their
    // nodes are moved, even if the argument was a generator.
    if (!items) return nullptr;
    // Everything is checked before anything moves: a failure leaves the
    // tree as it was.
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); i++) {
        Element *item = elementOrRaise(PyList_GET_ITEM(items.get(), i), "element");
        if (!item || checkNoCycle(self->c_node, item->c_node) < 0) return nullptr;
    }
    // Each append moves its element to the end, so a repeated one finishes at its last position:
    // extend([a, b, a]) leaves b, a.
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); i++)
        if (appendChild(self, asElement(PyList_GET_ITEM(items.get(), i))) < 0) return nullptr;
    Py_RETURN_NONE;
}

// The child-like node at a list.insert()-style position, or nullptr for the end.
static xmlNode *insertionPoint(xmlNode *c_node, Py_ssize_t index) {
    if (index < 0) {
        index += countChildren(c_node);
        if (index < 0) index = 0;
    }
    return findChildForwards(c_node, index);
}

static PyObject *element_insert(PyObject *o, PyObject *args) {
    Py_ssize_t index;
    PyObject *arg;
    if (!PyArg_ParseTuple(args, "nO:insert", &index, &arg)) return nullptr;
    Element *self = asElement(o);
    if (checkHasChildren(self) < 0) return nullptr;
    Element *child = elementOrRaise(arg, "element");
    if (!child) return nullptr;
    if (checkNoCycle(self->c_node, child->c_node) < 0) return nullptr;
    // The index counts the children as they stand before the move, including the element itself if
    // it is already one of them. With a, b, c, insert(2, a) finds c and gives b, a, c.
    xmlNode *before = insertionPoint(self->c_node, index);
    if (insertChildBefore(self, child, before) < 0) return nullptr;
    Py_RETURN_NONE;
}

static PyObject *element_remove(PyObject *o, PyObject *arg) {
    Element *self = asElement(o);
    if (checkHasChildren(self) < 0) return nullptr;
    Element *child = elementOrRaise(arg, "element");
    if (!child) return nullptr;
    // Comparing the parent pointer avoids a search through the children. A deeper descendant is
    // refused as well, since its parent is another node.
    if (child->c_node->parent != self->c_node) {
        PyErr_SetString(PyExc_ValueError, "Element is not a child of this node.");
        return nullptr;
    }
    if (unlinkAndRelease(self->doc, child->c_node) < 0) return nullptr;   // the child's proxy owns it now
    Py_RETURN_NONE;
}

static PyObject *element_replace(PyObject *o, PyObject *args) {
    PyObject *old_arg, *new_arg;
    if (!PyArg_ParseTuple(args, "OO:replace", &old_arg, &new_arg)) return nullptr;
    Element *self = asElement(o);
    if (checkHasChildren(self) < 0) return nullptr;
    Element *old_child = elementOrRaise(old_arg, "old_element");
    // new_arg is looked at only if old_arg was an element, so at most one exception is set and a
    // single test covers both failures.
    Element *new_child = old_child ? elementOrRaise(new_arg, "new_element") : nullptr;
    if (!new_child || replaceChild(self, old_child, new_child) < 0) return nullptr;
    Py_RETURN_NONE;
}

// Needs only a live node, not a real element, because siblings can be placed next to a comment or
// PI as well.
static PyObject *addSiblingMethod(PyObject *o, PyObject *arg, bool after) {
    Element *self = asElement(o);
    if (checkElement(self) < 0) return nullptr;
    Element *node = elementOrRaise(arg, "element");
    if (!node || addSibling(self, node, after) < 0) return nullptr;
    Py_RETURN_NONE;
}

static PyObject *element_addnext(PyObject *o, PyObject *arg) { return addSiblingMethod(o, arg, true); }
static PyObject *element_addprevious(PyObject *o, PyObject *arg) { return addSiblingMethod(o, arg, false); }

// Empties the child list from the front. For "x", <a/>, "t", <b/>: "x" is freed, a is released
// with its tail "t", and the walk goes on at b.
static int removeAllChildren(Element *self) {
    xmlNode *c = self->c_node->children;
    while (c) {
        // Read before the node is unlinked, because unlinking resets its next pointer.
        xmlNode *next = c->next;
        if (isChildLike(c)) {
            next = skipText(c->next);   // the tail leaves with its element
            if (unlinkAndRelease(self->doc, c) < 0) return -1;
        } else {
            // Text and other nodes that are not child-like are never handed out as proxies by the
            // child methods here, so they are freed at once. xmlFreeNode does not detach a node
            // from its siblings, hence the unlink first.
            xmlUnlinkNode(c);
            xmlFreeNode(c);
        }
        c = next;
    }
    return 0;
}

static PyObject *element_clear(PyObject *o, PyObject *) {
    Element *self = asElement(o);
    if (checkElement(self) < 0) return nullptr;
    // The tail is a sibling of this node and not one of its children, so removeAllChildren would
    // not reach it.
    if (setTailText(self->c_node, nullptr) < 0) return nullptr;
    // A comment, PI or entity reference loses only its tail; its own content is kept.
    if (self->c_node->type != XML_ELEMENT_NODE) Py_RETURN_NONE;
    while (self->c_node->properties) xmlRemoveProp(self->c_node->properties);
    // The element's text goes too, as it is held in text nodes at the front of the child list.
    if (removeAllChildren(self) < 0) return nullptr;
    Py_RETURN_NONE;
}

// ------------------------------------------------------------------ navigation

static PyObject *element_getparent(PyObject *o, PyObject *) {
    Element *self = asElement(o);
    if (checkElement(self) < 0) return nullptr;
    xmlNode *parent = self->c_node->parent;
    // The parent of a root element is the document node, which has no element proxy, so it gives
    // None just as a detached node does.
    if (!parent || parent->type != XML_ELEMENT_NODE) Py_RETURN_NONE;
    return elementFactory(self->doc, parent);
}

static PyObject *element_getnext(PyObject *o, PyObject *) {
    Element *self = asElement(o);
    if (checkElement(self) < 0) return nullptr;
    return proxyOrNone(self->doc, nextElement(self->c_node));
}

static PyObject *element_getprevious(PyObject *o, PyObject *) {
    Element *self = asElement(o);
    if (checkElement(self) < 0) return nullptr;
    return proxyOrNone(self->doc, previousElement(self->c_node));
}

static PyObject *element_getroottree(PyObject *o, PyObject *) {
    Element *self = asElement(o);
    if (checkElement(self) < 0) return nullptr;
    return newElementTree(self->doc, nullptr, &ElementTreeType);
}

static PyObject *element_index(PyObject *o, PyObject *args) {
    PyObject *arg, *start_arg = Py_None, *stop_arg = Py_None;
    if (!PyArg_ParseTuple(args, "O|OO:index", &arg, &start_arg, &stop_arg)) return nullptr;
    Element *self = asElement(o);
    if (checkElement(self) < 0) return nullptr;
    Element *child = elementOrRaise(arg, "child");
    if (!child) return nullptr;
    Py_ssize_t count = countChildren(self->c_node);
    Py_ssize_t start = 0, stop = count;
    // _PyEval_SliceIndex returns 0 when it fails, with the exception already set, and cuts very
    // large numbers down to the Py_ssize_t range.
    if (start_arg != Py_None && !_PyEval_SliceIndex(start_arg, &start)) return nullptr;
    if (stop_arg != Py_None && !_PyEval_SliceIndex(stop_arg, &stop)) return nullptr;
    // With four children, a start of -1 becomes 3 and -9 becomes 0. A stop of -1 becomes 3, while
    // -9 becomes -5 and is left there, since no position is below it and nothing can match.
    if (start < 0) start = start + count < 0 ? 0 : start + count;
    if (stop < 0) stop += count;
    if (child->c_node->parent == self->c_node) {
        Py_ssize_t i = 0;
        for (xmlNode *c = self->c_node->children; c; c = c->next) {
            // Text between the children does not count towards the position.
            if (!isChildLike(c)) continue;
            if (c == child->c_node) {
                if (i >= start && i < stop) return PyInt_FromSsize_t(i);
                // The child occurs only once, so when it lies outside [start, stop) the search can
                // end; the error is the same as for an element that is not a child.
                break;
            }
            i++;
        }
    }
    PyErr_SetString(PyExc_ValueError, "list.index(x): x not in list");
    return nullptr;
}

static PyObject *element_iterchildren(PyObject *o, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("tag"), KW("reversed"), nullptr};
    PyObject *tag = Py_None;
    int reversed = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "|Oi:iterchildren", kwlist, &tag, &reversed))
        return nullptr;
    Element *self = asElement(o);
    if (checkElement(self) < 0) return nullptr;
    return newChildIterator(self, tag, reversed != 0);
}

// The children as a list, as iterating gives them (old ElementTree code
// still calls it).
static PyObject *element_getchildren(PyObject *o, PyObject *) {
    Element *self = asElement(o);
    if (checkElement(self) < 0) return nullptr;
    // The iterator is run to its end straight away, so the caller gets a list that later changes
    // to the tree do not affect.
    Ref children(newChildIterator(self, Py_None, false));
    return children ? PySequence_List(children.get()) : nullptr;
}

// iter(tag=None, *tags): the tags given as a tuple, None meaning all nodes.
static PyObject *element_iter(PyObject *o, PyObject *args, PyObject *kw) {
    Element *self = asElement(o);
    if (checkElement(self) < 0) return nullptr;
    PyObject *tag = kw ? PyDict_GetItemString(kw, "tag") : nullptr;
    // With tag given one keyword is allowed, without it none, so a larger count means there is a
    // name that iter() does not know.
    if (kw && PyDict_Size(kw) > (tag ? 1 : 0)) {
        PyErr_SetString(PyExc_TypeError, "iter() got an unexpected keyword argument");
        return nullptr;
    }
    Ref tags;
    if (tag) {
        Ref one(PyTuple_Pack(1, tag));
        if (!one) return nullptr;
        // The keyword comes first: iter("b", tag="a") looks for ("a", "b").
        tags.reset(PySequence_Concat(one.get(), args));
    } else {
        // args is borrowed from the caller and the Ref will release it, so it needs a reference of
        // its own.
        Py_INCREF(args);
        tags.reset(args);
    }
    if (!tags) return nullptr;
    return newDepthFirstIterator(self, tags.get(), true);
}

static PyObject *element_itertext(PyObject *o, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("tag"), KW("with_tail"), nullptr};
    PyObject *tag = Py_None;
    int with_tail = 1;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "|Oi:itertext", kwlist, &tag, &with_tail))
        return nullptr;
    Element *self = asElement(o);
    if (checkElement(self) < 0) return nullptr;
    return newTextIterator(self, tag, with_tail != 0);
}

// The four path methods work alike: they parse the arguments, check that self is usable and leave
// the search to elementpath. path is passed on as the object given, and namespaces is None if left
// out.
static PyObject *element_find(PyObject *o, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("path"), KW("namespaces"), nullptr};
    PyObject *path, *ns = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "O|O:find", kwlist, &path, &ns)) return nullptr;
    Element *self = asElement(o);
    if (checkElement(self) < 0) return nullptr;
    return elementpathFind(self, path, ns);
}

static PyObject *element_findall(PyObject *o, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("path"), KW("namespaces"), nullptr};
    PyObject *path, *ns = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "O|O:findall", kwlist, &path, &ns)) return nullptr;
    Element *self = asElement(o);
    if (checkElement(self) < 0) return nullptr;
    return elementpathFindall(self, path, ns);
}

static PyObject *element_iterfind(PyObject *o, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("path"), KW("namespaces"), nullptr};
    PyObject *path, *ns = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "O|O:iterfind", kwlist, &path, &ns)) return nullptr;
    Element *self = asElement(o);
    if (checkElement(self) < 0) return nullptr;
    return elementpathIterfind(self, path, ns);
}

static PyObject *element_findtext(PyObject *o, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("path"), KW("default"), KW("namespaces"), nullptr};
    PyObject *path, *deflt = Py_None, *ns = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "O|OO:findtext", kwlist, &path, &deflt, &ns))
        return nullptr;
    Element *self = asElement(o);
    if (checkElement(self) < 0) return nullptr;
    return elementpathFindtext(self, path, deflt, ns);
}

// Splits the keywords in two. For makeelement("a", id="1", nsmap=m), known ends up as {nsmap: m}
// and is parsed in the usual way, while extra keeps {id: "1"} and becomes attributes. extra is a
// copy, so the caller's dict is not changed.
static PyObject *element_makeelement(PyObject *o, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("_tag"), KW("attrib"), KW("nsmap"), nullptr};
    PyObject *tag, *attrib = Py_None, *nsmap = Py_None;
    // Keyword arguments besides these are attributes.
    Ref extra(kw ? PyDict_Copy(kw) : PyDict_New());
    if (!extra) return nullptr;
    Ref known(PyDict_New());
    if (!known) return nullptr;
    for (int i = 0; kwlist[i]; i++) {
        // v is borrowed from extra. It is stored in known before it is deleted from extra, because
        // the deletion may drop the last other reference to it.
        PyObject *v = PyDict_GetItemString(extra.get(), kwlist[i]);
        if (v && (PyDict_SetItemString(known.get(), kwlist[i], v) < 0 ||
                  PyDict_DelItemString(extra.get(), kwlist[i]) < 0))
            return nullptr;
    }
    // Only the known keywords are parsed, as attribute names would be refused as unexpected
    // arguments. The values are borrowed from args and known, and both outlive the makeElement
    // call.
    if (!PyArg_ParseTupleAndKeywords(args, known.get(), "O|OO:makeelement", kwlist, &tag, &attrib, &nsmap))
        return nullptr;
    Element *self = asElement(o);
    if (checkElement(self) < 0) return nullptr;
    return makeElement(tag, self->doc, nullptr, nullptr, nullptr, attrib, nsmap, extra.get());
}

// A copy in a new document of the same parser, with the tail.
PyObject *copyToNewDocument(Element *self) {
    if (checkElement(self) < 0) return nullptr;
    xmlDoc *c_doc = newBlankDoc(nullptr);
    if (!c_doc) return PyErr_NoMemory();
    // Taking the URL along keeps the base property of the copy the same wherever it comes from the
    // document.
    if (self->doc->c_doc->URL) c_doc->URL = xmlStrdup(self->doc->c_doc->URL);
    // From here on the error returns let go of doc alone and do not free c_doc separately.
    Ref doc(reinterpret_cast<PyObject *>(newDocument(c_doc, self->doc->parser)));
    if (!doc) return nullptr;
    xmlNode *copy = copyNodeTree(c_doc, self->c_node);
    if (!copy) return nullptr;
    // xmlDoc begins with the same fields as xmlNode, including the child links, so the document
    // can be handed over as the parent.
    linkLastChild(reinterpret_cast<xmlNode *>(c_doc), copy);
    // A tail may consist of several adjacent nodes; each is copied as a text node of its own, in
    // order, until the first sibling that is not text.
    for (xmlNode *t = self->c_node->next; t && isText(t); t = t->next) {
        xmlNode *tail = xmlNewDocTextLen(c_doc, t->content, xmlStrlen(t->content));
        if (!tail) return PyErr_NoMemory();
        linkLastChild(reinterpret_cast<xmlNode *>(c_doc), tail);
    }
    return elementFactory(reinterpret_cast<Document *>(doc.get()), copy);
}

// Both copies are deep: a node has exactly one parent, so a shallow copy could not share the
// children with the original. The memo given to __deepcopy__ is not used.
static PyObject *element_copy(PyObject *o, PyObject *) { return copyToNewDocument(asElement(o)); }
static PyObject *element_deepcopy(PyObject *o, PyObject *) { return copyToNewDocument(asElement(o)); }

// Does nothing, so that a subclass without its own _init still has one to call.
static PyObject *element_init_hook(PyObject *, PyObject *) { Py_RETURN_NONE; }

static PyMethodDef element_methods[] = {
    {"get", METH_KW_CAST(element_get), METH_VARARGS | METH_KEYWORDS, "get(self, key, default=None)\n\nAn attribute's value, or default."},
    {"set", element_set, METH_VARARGS, "set(self, key, value)\n\nSets an attribute."},
    {"keys", element_keys, METH_NOARGS, "keys(self)\n\nAttribute names, in document order."},
    {"values", element_values, METH_NOARGS, "values(self)\n\nAttribute values, in document order."},
    {"items", element_items, METH_NOARGS, "items(self)\n\nAttribute (name, value) pairs, in document order."},
    {"append", element_append, METH_O, "append(self, element)\n\nMoves element to the end of the children."},
    {"extend", element_extend, METH_O, "extend(self, elements)\n\nAppends each element in turn."},
    {"insert", element_insert, METH_VARARGS, "insert(self, index, element)\n\nMoves element to a position among the children."},
    {"remove", element_remove, METH_O, "remove(self, element)\n\nTakes a child out of the tree."},
    {"replace", element_replace, METH_VARARGS, "replace(self, old_element, new_element)\n\nPuts new_element in the place of a child."},
    {"addnext", element_addnext, METH_O, "addnext(self, element)\n\nMoves element right after this one (after its tail)."},
    {"addprevious", element_addprevious, METH_O, "addprevious(self, element)\n\nMoves element right before this one."},
    {"clear", element_clear, METH_NOARGS, "clear(self)\n\nRemoves text, tail, attributes and children."},
    {"getparent", element_getparent, METH_NOARGS, "getparent(self)\n\nThe parent element, or None."},
    {"getnext", element_getnext, METH_NOARGS, "getnext(self)\n\nThe following sibling, or None."},
    {"getprevious", element_getprevious, METH_NOARGS, "getprevious(self)\n\nThe preceding sibling, or None."},
    {"getroottree", element_getroottree, METH_NOARGS, "getroottree(self)\n\nAn ElementTree for this element's document."},
    {"index", element_index, METH_VARARGS, "index(self, child, start=None, stop=None)\n\nPosition of a child."},
    {"getchildren", element_getchildren, METH_NOARGS, "getchildren(self)\n\nThe children, as a list."},
    {"iterchildren", METH_KW_CAST(element_iterchildren), METH_VARARGS | METH_KEYWORDS, "iterchildren(self, tag=None, reversed=False)\n\nIterates over the children."},
    {"iter", METH_KW_CAST(element_iter), METH_VARARGS | METH_KEYWORDS, "iter(self, tag=None, *tags)\n\nIterates over this element and its descendants, in document order."},
    {"getiterator", METH_KW_CAST(element_iter), METH_VARARGS | METH_KEYWORDS, "getiterator(self, tag=None, *tags)\n\nThe same as iter()."},
    {"itertext", METH_KW_CAST(element_itertext), METH_VARARGS | METH_KEYWORDS, "itertext(self, tag=None, with_tail=True)\n\nIterates over the text content of the subtree."},
    {"find", METH_KW_CAST(element_find), METH_VARARGS | METH_KEYWORDS, "find(self, path, namespaces=None)\n\nThe first element matching path, or None."},
    {"findall", METH_KW_CAST(element_findall), METH_VARARGS | METH_KEYWORDS, "findall(self, path, namespaces=None)\n\nA list of the elements matching path."},
    {"iterfind", METH_KW_CAST(element_iterfind), METH_VARARGS | METH_KEYWORDS, "iterfind(self, path, namespaces=None)\n\nIterates over the elements matching path."},
    {"findtext", METH_KW_CAST(element_findtext), METH_VARARGS | METH_KEYWORDS, "findtext(self, path, default=None, namespaces=None)\n\nThe text of the first match, or default."},
    {"makeelement", METH_KW_CAST(element_makeelement), METH_VARARGS | METH_KEYWORDS, "makeelement(self, _tag, attrib=None, nsmap=None, **extra)\n\nA new element in this element's document."},
    {"__copy__", element_copy, METH_NOARGS, "__copy__(self)\n\nA deep copy in a new document."},
    {"__deepcopy__", element_deepcopy, METH_O, "__deepcopy__(self, memo)\n\nA deep copy in a new document."},
    {nullptr, nullptr, 0, nullptr}};

// Only ElementBase gets _init; plain elements, comments, PIs and entity references do not have it.
static PyMethodDef element_base_methods[] = {
    {"_init", element_init_hook, METH_NOARGS, "_init(self)\n\nCalled once on every new proxy; override it to set a proxy up."},
    {nullptr, nullptr, 0, nullptr}};

// ------------------------------------------------------------ children as list

static Py_ssize_t element_length(PyObject *o) {
    Element *self = asElement(o);
    if (checkElement(self) < 0) return -1;
    return countChildren(self->c_node);
}

static PyObject *element_item(PyObject *o, Py_ssize_t index) {
    Element *self = asElement(o);
    if (checkElement(self) < 0) return nullptr;
    xmlNode *c = findChild(self->c_node, index);
    if (!c) {
        PyErr_SetString(PyExc_IndexError, "list index out of range");
        return nullptr;
    }
    return elementFactory(self->doc, c);
}

// Makes a proxy for each child and holds it in the list. assignExtendedSlice relies on this to
// keep the proxies alive while it relinks their nodes.
static PyObject *childrenList(Element *self) {
    Ref list(PyList_New(0));
    if (!list) return nullptr;
    // Needed for more than speed: in libxml2 the children pointer of an entity reference leads to
    // the entity's declaration, not to children of its own.
    if (self->c_node->type != XML_ELEMENT_NODE) return list.release();
    for (xmlNode *c = self->c_node->children; c; c = c->next) {
        if (!isChildLike(c)) continue;
        Ref proxy(elementFactory(self->doc, c));
        if (!proxy || PyList_Append(list.get(), proxy.get()) < 0) return nullptr;
    }
    return list.release();
}

static PyObject *element_subscript(PyObject *o, PyObject *key) {
    Element *self = asElement(o);
    if (checkElement(self) < 0) return nullptr;
    if (PySlice_Check(key)) {
        // Slicing a real list gives Python's exact rules for bounds and steps, at the price of a
        // proxy for each child, even the ones outside the slice.
        Ref all(childrenList(self));
        if (!all) return nullptr;
        return PyObject_GetItem(all.get(), key);
    }
    Py_ssize_t index = PyNumber_AsSsize_t(key, PyExc_IndexError);
    // -1 is also a valid index, so only a pending exception tells a failed conversion apart.
    if (index == -1 && PyErr_Occurred()) return nullptr;
    return element_item(o, index);
}

// Replaces the children in [start, stop) with the elements of a list.
static int replaceRange(Element *self, Py_ssize_t start, Py_ssize_t stop, PyObject *items) {
    std::unordered_set<xmlNode *> incoming;
    for (Py_ssize_t k = 0; k < PyList_GET_SIZE(items); k++)
        incoming.insert(asElement(PyList_GET_ITEM(items, k))->c_node);
    // The new items go before the first child after the range that stays put.
    std::vector<xmlNode *> doomed;
    // Stays null if no child after the range keeps its place; the new items then go to the end.
    xmlNode *before = nullptr;
    Py_ssize_t i = 0;
    for (xmlNode *c = self->c_node->children; c; c = c->next) {
        if (!isChildLike(c)) continue;
        if (i >= start && i < stop) {
            if (!incoming.count(c)) doomed.push_back(c);
        } else if (i >= stop && !incoming.count(c)) {
            // A child that is itself being assigned cannot be the anchor, since it is about to
            // move. With a, b, c, assigning [b] to [0:1] passes over b and settles on c.
            before = c;
            break;
        }
        i++;
    }
    // Released only after the walk, because unlinking a child during it would break the chain of
    // next pointers.
    for (xmlNode *c : doomed)
        if (unlinkAndRelease(self->doc, c) < 0) return -1;
    // Inserting each item before the same anchor keeps them in list order. An element listed twice
    // is moved again and ends at its last position.
    for (Py_ssize_t k = 0; k < PyList_GET_SIZE(items); k++) {
        Element *child = asElement(PyList_GET_ITEM(items, k));
        if (insertChildBefore(self, child, before) < 0) return -1;
    }
    return 0;
}

// Extended slices behave as on a list of the children, except that an
// element stands in one place only: one assigned to a new position leaves its
// old one.  The new order is worked out first, then the children are relinked
// in it.
static int assignExtendedSlice(Element *self, Py_ssize_t count, Py_ssize_t start, Py_ssize_t step,
                               Py_ssize_t length, PyObject *items) {
    Ref all(childrenList(self));
    if (!all) return -1;
    if (PyList_GET_SIZE(all.get()) != count) {
        // The slice's own index methods (or a class lookup) changed them.
        PyErr_SetString(PyExc_RuntimeError, "the children changed while the slice was being taken");
        return -1;
    }
    std::vector<PyObject *> order(count, nullptr);   // borrowed from all and items
    std::unordered_set<xmlNode *> targets, assigned;
    // i is a position among the children and k one in items, so a negative step puts the items in
    // the right places as well.
    for (Py_ssize_t k = 0, i = start; k < length; k++, i += step) {
        targets.insert(asElement(PyList_GET_ITEM(all.get(), i))->c_node);
        if (items) {
            order[i] = PyList_GET_ITEM(items, k);
            assigned.insert(asElement(order[i])->c_node);
        }
    }
    for (Py_ssize_t i = 0; i < count; i++) {
        PyObject *child = PyList_GET_ITEM(all.get(), i);
        xmlNode *c = asElement(child)->c_node;
        // Slots that stay null belong to children that are deleted or have moved to another
        // position; the last loop skips them.
        if (!targets.count(c) && !assigned.count(c)) order[i] = child;
    }
    for (Py_ssize_t i = 0; i < count; i++) {
        xmlNode *c = asElement(PyList_GET_ITEM(all.get(), i))->c_node;
        // A target that is also assigned somewhere stays in the tree and is only moved by the loop
        // below.
        if (targets.count(c) && !assigned.count(c) && unlinkAndRelease(self->doc, c) < 0) return -1;
    }
    // Each append takes its child to the end, behind those already handled, so after the last one
    // the children stand in the worked-out order.
    for (PyObject *child : order)
        if (child && appendChild(self, asElement(child)) < 0) return -1;
    return 0;
}

// Handles both el[key] = value and del el[key], where value is null. Each new item is checked
// before the first change, so a wrong type or a cycle leaves the children untouched.
static int element_ass_subscript(PyObject *o, PyObject *key, PyObject *value) {
    Element *self = asElement(o);
    if (checkHasChildren(self) < 0) return -1;
    if (!PySlice_Check(key)) {
        Py_ssize_t index = PyNumber_AsSsize_t(key, PyExc_IndexError);
        if (index == -1 && PyErr_Occurred()) return -1;
        xmlNode *c = findChild(self->c_node, index);
        if (!c) {
            PyErr_SetString(PyExc_IndexError, "list index out of range");
            return -1;
        }
        if (!value) return unlinkAndRelease(self->doc, c);
        Element *child = elementOrRaise(value, "element");
        if (!child) return -1;
        // replaceChild works on proxies, so the old child gets one. Holding it until the return
        // means the old node still has a proxy once it is out of the tree.
        Ref old(elementFactory(self->doc, c));
        if (!old) return -1;
        return replaceChild(self, asElement(old.get()), child);
    }
    // The new items first: taking them may run Python code that changes
    // the children the slice is about.
    Ref items(value ? PySequence_List(value) : PyList_New(0));
    if (!items) return -1;
    Py_ssize_t count = countChildren(self->c_node);
    Py_ssize_t start, stop, step, length;
    // Turns the slice into positions within count: with four children, [-3:] becomes start 1, stop
    // 4, step 1 and length 3.
    if (PySlice_GetIndicesEx(reinterpret_cast<PySliceObject *>(key), count, &start, &stop, &step, &length) < 0)
        return -1;
    for (Py_ssize_t k = 0; k < PyList_GET_SIZE(items.get()); k++) {
        Element *child = elementOrRaise(PyList_GET_ITEM(items.get(), k), "element");
        if (!child || checkNoCycle(self->c_node, child->c_node) < 0) return -1;
    }
    // A slice such as [3:1] is empty, but like on a list the new items still go in at its start;
    // raising stop to start gives the range [3, 3).
    if (step == 1) return replaceRange(self, start, stop < start ? start : stop, items.get());
    // Only a slice with a step other than 1 needs one item for each position. A deletion has no
    // items and skips the test.
    if (value && PyList_GET_SIZE(items.get()) != length) {
        PyErr_Format(PyExc_ValueError, "attempt to assign sequence of size %zd to extended slice of size %zd",
                     PyList_GET_SIZE(items.get()), length);
        return -1;
    }
    return assignExtendedSlice(self, count, start, step, length, value ? items.get() : nullptr);
}

static int element_contains(PyObject *o, PyObject *value) {
    Element *self = asElement(o);
    if (checkElement(self) < 0) return -1;
    // An object of another type is simply not contained and raises nothing. The same goes for a
    // proxy that has no node, which the test below guards against before reading its parent.
    if (!isElement(value)) return 0;
    return asElement(value)->c_node && asElement(value)->c_node->parent == self->c_node;
}

static PyObject *element_iter_children(PyObject *o) {
    Element *self = asElement(o);
    if (checkElement(self) < 0) return nullptr;
    return newChildIterator(self, Py_None, false);
}

// The slots go by position. Those for plain slices and item assignment are null, so el[1:3] and
// el[i] = x go through the mapping methods below, with slices arriving as slice objects.
static PySequenceMethods element_as_sequence = {
    element_length, nullptr, nullptr, element_item, nullptr, nullptr, nullptr, element_contains,
};

static PyMappingMethods element_as_mapping = {
    element_length, element_subscript, element_ass_subscript,
};

// ------------------------------------------------------------------ repr

static PyObject *element_repr(PyObject *o) {
    Element *self = asElement(o);
    if (checkElement(self) < 0) return nullptr;
    Ref tag(elementTag(self));
    if (!tag) return nullptr;
    // In Python 2 this encodes a unicode tag as ASCII and fails if it has other characters. The
    // repr, which escapes them, is then used instead, once the error is cleared.
    Ref tag_repr(PyObject_Str(tag.get()));
    if (!tag_repr) {
        PyErr_Clear();
        tag_repr.reset(PyObject_Repr(tag.get()));
        if (!tag_repr) return nullptr;
    }
    return PyString_FromFormat("<Element %s at %p>", PyString_AS_STRING(tag_repr.get()), o);
}

// Builds the repr from the text as byte string, since PyString_FromFormat takes C strings. Shared
// by comments, PIs and entity references, which are told apart by node type.
static PyObject *special_repr(PyObject *o) {
    Element *self = asElement(o);
    if (checkElement(self) < 0) return nullptr;
    Ref text(textOf(self->c_node));
    if (!text) return nullptr;
    // An empty comment or PI has None as its text, which should print as nothing and not as the
    // word None.
    if (text.get() == Py_None) text.reset(PyString_FromString(""));
    if (!text) return nullptr;
    // backslashreplace turns characters outside ASCII into escapes, so the encoding does not fail
    // on them. Text that is already a byte string is reused with an extra reference, as bytes will
    // release one.
    Ref bytes(PyUnicode_Check(text.get()) ? PyUnicode_AsEncodedString(text.get(), "ascii", "backslashreplace")
                                          : (Py_INCREF(text.get()), text.get()));
    if (!bytes) return nullptr;
    const char *s = PyString_AS_STRING(bytes.get());
    switch (self->c_node->type) {
    case XML_COMMENT_NODE: return PyString_FromFormat("<!--%s-->", s);
    case XML_PI_NODE:
        // The content is tested so that a PI without any prints as <?target?>, with no space
        // before the closing mark.
        if (self->c_node->content && self->c_node->content[0])
            return PyString_FromFormat("<?%s %s?>", self->c_node->name, s);
        return PyString_FromFormat("<?%s?>", self->c_node->name);
    default: return PyString_FromString(s);
    }
}

static PyObject *pi_get_target(PyObject *o, void *) {
    Element *self = asElement(o);
    if (checkElement(self) < 0) return nullptr;
    return pyunicode(self->c_node->name);
}

static int pi_set_target(PyObject *o, PyObject *value, void *) {
    Element *self = asElement(o);
    if (checkElement(self) < 0) return -1;
    if (!value) {
        PyErr_SetString(PyExc_AttributeError, "cannot delete the target");
        return -1;
    }
    Ref bytes(utf8(value));
    // A target has to pass the same name check as an element tag. A failure of either step has
    // already set the exception.
    if (!bytes || checkTagName(BAD_CAST PyString_AS_STRING(bytes.get())) < 0) return -1;
    xmlNodeSetName(self->c_node, BAD_CAST PyString_AS_STRING(bytes.get()));
    return 0;
}

static PyObject *entity_get_name(PyObject *o, void *) {
    Element *self = asElement(o);
    if (checkElement(self) < 0) return nullptr;
    return pyunicode(self->c_node->name);
}

static PyGetSetDef pi_getset[] = {
    {KW("target"), pi_get_target, pi_set_target, KW("The target of the processing instruction."), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

static PyGetSetDef entity_getset[] = {
    {KW("name"), entity_get_name, nullptr, KW("The name of the entity."), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

// ------------------------------------------------------------------ types

static int readyProxyType(PyTypeObject *t, const char *name, const char *doc, PyTypeObject *base) {
    t->tp_name = name;
    t->tp_doc = doc;
    // The same size for each type, so a subclass adds no fields and asElement is valid on all of
    // them.
    t->tp_basicsize = sizeof(Element);
    // The version tag lets the interpreter cache attribute lookups on the
    // proxy classes and their subclasses (it needs it on every base).
    t->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VERSION_TAG;
    t->tp_dealloc = elementDealloc;
    t->tp_traverse = elementTraverse;
    t->tp_alloc = allocProxy;
    t->tp_free = freeProxy;
    // A null base, as given for ElementType, makes PyType_Ready use object.
    t->tp_base = base;
    return PyType_Ready(t);
}

// ElementType has to be readied first, since the other four name it as their base and inherit its
// properties, methods, child access and iteration. Returns -1 at the first failure, with the
// exception set.
int initElementTypes() {
    PyTypeObject *t = &ElementType;
    t->tp_getset = element_getset;
    t->tp_methods = element_methods;
    t->tp_as_sequence = &element_as_sequence;
    t->tp_as_mapping = &element_as_mapping;
    t->tp_iter = element_iter_children;
    t->tp_repr = element_repr;
    if (readyProxyType(t, "arbo.etree._Element", "An element of a document.", nullptr) < 0) return -1;

    ElementBaseType.tp_methods = element_base_methods;
    if (readyProxyType(&ElementBaseType, "arbo.etree.ElementBase",
                       "ElementBase()\n\nThe base class of user element classes; a subclass may define _init(self).",
                       &ElementType) < 0)
        return -1;

    // Replaces only the repr; the inherited one would show a tag instead of the content.
    CommentType.tp_repr = special_repr;
    if (readyProxyType(&CommentType, "arbo.etree._Comment", "A comment.", &ElementType) < 0) return -1;
    PIType.tp_repr = special_repr;
    PIType.tp_getset = pi_getset;
    if (readyProxyType(&PIType, "arbo.etree._ProcessingInstruction", "A processing instruction.",
                       &ElementType) < 0)
        return -1;
    EntityType.tp_repr = special_repr;
    // This table adds to the inherited properties, so an entity reference has name as well as tag,
    // text and tail.
    EntityType.tp_getset = entity_getset;
    return readyProxyType(&EntityType, "arbo.etree._Entity", "An entity reference.", &ElementType);
}
