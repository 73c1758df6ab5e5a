// The document proxy: owns one xmlDoc, which lives as long as any proxy
// into it does (memory_model.h).  Element proxies hold a reference to their
// document.
#include "memory/proxies.h"
#include "module/etree_state.h"
#include "tree/sibling_index.h"

static int document_traverse(Document *self, visitproc visit, void *arg) {
    Py_VISIT(self->parser);
    return 0;
}

// Only the parser is cleared: element proxies keep their document until
// they die, since their nodes live in it.
static int document_clear(Document *self) {
    Py_CLEAR(self->parser);
    return 0;
}

static void document_dealloc(Document *self) {
    PyObject_GC_UnTrack(self);
    if (self->c_doc) {
        self->c_doc->_private = nullptr;
        documentGoing(self->c_doc);
        xmlFreeDoc(self->c_doc);   // iterative in libxml2: deep trees are safe
    }
    Py_XDECREF(self->parser);
    Py_TYPE(self)->tp_free(reinterpret_cast<PyObject *>(self));
}

PyTypeObject DocumentType = {PyVarObject_HEAD_INIT(nullptr, 0)};

int initDocumentTypes() {
    PyTypeObject *t = &DocumentType;
    t->tp_name = "arbo.etree._Document";
    t->tp_basicsize = sizeof(Document);
    t->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
    t->tp_doc = "Internal: owns one libxml2 document.";
    t->tp_dealloc = reinterpret_cast<destructor>(document_dealloc);
    t->tp_traverse = reinterpret_cast<traverseproc>(document_traverse);
    t->tp_clear = reinterpret_cast<inquiry>(document_clear);
    return PyType_Ready(t);
}

// The documents made here rather than parsed share one dictionary, so that
// making one costs no dictionary and moving nodes between them re-interns
// nothing.  Each document holds a reference; once the dictionary holds many
// names, new documents get a fresh one and the old goes with the last
// document using it, so that a program making ever new names keeps only
// those its documents still use.
static xmlDict *shared_dict;
static const int kSharedDictNames = 1000;

static xmlDict *sharedDict() {
    if (shared_dict && xmlDictSize(shared_dict) > kSharedDictNames) {
        xmlDictFree(shared_dict);
        shared_dict = nullptr;
    }
    if (!shared_dict) shared_dict = xmlDictCreate();
    return shared_dict;
}

xmlDoc *newBlankDoc() {
    xmlDict *dict = sharedDict();
    return dict ? newBlankDocWith(dict) : nullptr;
}

xmlDoc *newBlankDocWith(xmlDict *dict) {
    xmlDoc *c_doc = xmlNewDoc(reinterpret_cast<const xmlChar *>("1.0"));
    if (!c_doc) return nullptr;
    xmlDictReference(dict);
    c_doc->dict = dict;
    return c_doc;
}

Document *newDocument(xmlDoc *c_doc, PyObject *parser) {
    if (!c_doc->dict) {
        // Name lookups compare interned pointers: every document needs a dict.
        c_doc->dict = xmlDictCreate();
        if (!c_doc->dict) {
            xmlFreeDoc(c_doc);
            PyErr_NoMemory();
            return nullptr;
        }
    }
    Document *doc = PyObject_GC_New(Document, &DocumentType);
    if (!doc) {
        xmlFreeDoc(c_doc);
        return nullptr;
    }
    doc->c_doc = c_doc;
    doc->parser = (parser && parser != Py_None) ? parser : nullptr;
    Py_XINCREF(doc->parser);
    doc->changes = 0;
    new (doc->tree_module_private.bytes) DocumentBookkeeping{0, 0, 0};
    c_doc->_private = doc;
    PyObject_GC_Track(doc);
    return doc;
}

// New elements made from parts start out in a nursery: a document of the
// parser that holds each of them as a detached subtree until it moves into
// a tree, or until a tree is made of it (settleInOwnDocument).  A document
// and its proxy for every new element, freed again as soon as the element
// moves into its parent, would cost more than the element itself.  The
// current nursery is replaced when another parser asks or when the shared
// dictionary is renewed.  The rules of nursery trees: memory_model.h.
static Document *nursery;   // held

Document *nurseryFor(PyObject *parser) {
    if (parser == Py_None) parser = nullptr;
    xmlDict *dict = sharedDict();
    if (!dict) {
        PyErr_NoMemory();
        return nullptr;
    }
    if (nursery && nursery->parser == parser && nursery->c_doc->dict == dict) return nursery;
    xmlDoc *c_doc = newBlankDocWith(dict);
    if (!c_doc) {
        PyErr_NoMemory();
        return nullptr;
    }
    Document *made = newDocument(c_doc, parser);
    if (!made) return nullptr;
    bookkeeping(made)->nursery = 1;
    Py_XSETREF(nursery, made);
    return nursery;
}

PyObject *documentParser(Document *doc) { return doc->parser; }

static Document *borrowedDocumentOrRaise(PyObject *o) {
    if (isElement(o)) {
        Element *e = reinterpret_cast<Element *>(o);
        if (checkElement(e) < 0) return nullptr;
        return e->doc;
    }
    if (PyObject_TypeCheck(o, &ElementTreeType)) {
        ElementTree *t = reinterpret_cast<ElementTree *>(o);
        if (t->doc) return t->doc;
        if (t->context_node) return t->context_node->doc;
        PyErr_SetString(PyExc_ValueError, "ElementTree has no document");
        return nullptr;
    }
    PyErr_Format(PyExc_TypeError, "Invalid input object: %.200s", Py_TYPE(o)->tp_name);
    return nullptr;
}

Document *documentOrRaise(PyObject *o) {
    Document *doc = borrowedDocumentOrRaise(o);
    Py_XINCREF(doc);
    return doc;
}
