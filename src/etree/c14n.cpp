// Canonical XML through libxml2's C14N writer: tostring(el, method="c14n")
// and _ElementTree.write_c14n().  An element in its document's tree is
// canonicalised as a subset of that document, so that it carries every
// namespace in scope there (as inclusive C14N wants); a detached subtree is
// copied into a document of its own first, since the writer only walks the
// document's tree.
#include "etree.h"

#include <libxml/c14n.h>
#include <libxml/globals.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlIO.h>

#include <cstring>
#include <vector>

namespace {

// The first error libxml2 reports while canonicalising.
struct C14NErrors {
    char message[256] = {0};
};

// The prefixes of inclusive_ns_prefixes as a null-terminated array; the
// bytes stay owned here.
class PrefixList {
  public:
    int fill(PyObject *prefixes) {
        if (!prefixes || prefixes == Py_None) return 0;
        Ref seq(PySequence_Fast(prefixes, "inclusive_ns_prefixes must be a sequence of prefixes"));
        if (!seq) return -1;
        for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(seq.get()); i++) {
            PyObject *bytes = utf8(PySequence_Fast_GET_ITEM(seq.get(), i));
            if (!bytes) return -1;
            owned_.push_back(bytes);
        }
        for (PyObject *b : owned_) pointers_.push_back(BAD_CAST PyString_AS_STRING(b));
        pointers_.push_back(nullptr);
        return 0;
    }
    ~PrefixList() {
        for (PyObject *b : owned_) Py_DECREF(b);
    }
    xmlChar **get() { return pointers_.empty() ? nullptr : pointers_.data(); }

  private:
    std::vector<PyObject *> owned_;
    std::vector<xmlChar *> pointers_;
};

}  // namespace

static void collectC14NError(void *ctx, xmlError *error) {
    C14NErrors *errors = static_cast<C14NErrors *>(ctx);
    // The first one says what went wrong; the rest tell where it was passed on.
    if (error && error->message && !errors->message[0])
        snprintf(errors->message, sizeof(errors->message), "%s", error->message);
}

// Namespace and attribute nodes come with the element they belong to.
static int inSubtreeOfTop(void *top, xmlNode *node, xmlNode *parent) {
    xmlNode *c = (node->type == XML_NAMESPACE_DECL || node->type == XML_ATTRIBUTE_NODE) ? parent : node;
    for (; c; c = c->parent)
        if (c == top) return 1;
    return 0;
}

// Runs the writer over c_doc (only top's subtree when top is given).
static PyObject *runC14N(xmlDoc *c_doc, xmlNode *top, int mode, xmlChar **prefixes, int with_comments) {
    xmlOutputBuffer *out = xmlAllocOutputBuffer(nullptr);
    if (!out) return PyErr_NoMemory();
    C14NErrors errors;
    xmlStructuredErrorFunc saved_handler = xmlStructuredError;
    void *saved_context = xmlStructuredErrorContext;
    xmlSetStructuredErrorFunc(&errors, collectC14NError);
    int rc = xmlC14NExecute(c_doc, top ? inSubtreeOfTop : nullptr, top, mode, prefixes, with_comments, out);
    xmlSetStructuredErrorFunc(saved_context, saved_handler);
    PyObject *result = nullptr;
    if (rc < 0) {
        size_t n = strlen(errors.message);
        while (n && (errors.message[n - 1] == '\n' || errors.message[n - 1] == ' ')) errors.message[--n] = 0;
        PyErr_Format(PyExc_ValueError, "cannot canonicalise this document: %s",
                     errors.message[0] ? errors.message : "error in libxml2's C14N writer");
    } else {
        result = PyString_FromStringAndSize(reinterpret_cast<const char *>(xmlOutputBufferGetContent(out)),
                                            static_cast<Py_ssize_t>(xmlOutputBufferGetSize(out)));
    }
    xmlOutputBufferClose(out);
    return result;
}

static bool isInDocumentTree(xmlNode *c_node) {
    xmlNode *c = c_node;
    while (c->parent) c = c->parent;
    return c == reinterpret_cast<xmlNode *>(c_node->doc);
}

PyObject *canonicalXml(xmlNode *c_node, bool whole_document, PyObject *exclusive, PyObject *with_comments,
                       PyObject *inclusive_ns_prefixes) {
    int exclusive_flag = exclusive ? PyObject_IsTrue(exclusive) : 0;
    int comments_flag = with_comments ? PyObject_IsTrue(with_comments) : 1;
    if (exclusive_flag < 0 || comments_flag < 0) return nullptr;
    PrefixList prefixes;
    if (prefixes.fill(inclusive_ns_prefixes) < 0) return nullptr;
    int mode = exclusive_flag ? XML_C14N_EXCLUSIVE_1_0 : XML_C14N_1_0;
    if (whole_document)
        return runC14N(reinterpret_cast<xmlDoc *>(c_node), nullptr, mode, prefixes.get(), comments_flag);
    if (isInDocumentTree(c_node)) return runC14N(c_node->doc, c_node, mode, prefixes.get(), comments_flag);
    xmlDoc *c_doc = newBlankDoc(nullptr);
    if (!c_doc) return PyErr_NoMemory();
    xmlNode *copy = copyNodeTree(c_doc, c_node);
    if (!copy) {
        xmlFreeDoc(c_doc);
        return nullptr;
    }
    linkLastChild(reinterpret_cast<xmlNode *>(c_doc), copy);
    PyObject *result = runC14N(c_doc, nullptr, mode, prefixes.get(), comments_flag);
    xmlFreeDoc(c_doc);
    return result;
}

bool isC14NMethod(PyObject *method) {
    if (!method || method == Py_None) return false;
    if (PyString_Check(method)) return strcmp(PyString_AS_STRING(method), "c14n") == 0;
    if (!PyUnicode_Check(method)) return false;
    Ref bytes(PyUnicode_AsUTF8String(method));
    if (!bytes) {
        PyErr_Clear();
        return false;
    }
    return strcmp(PyString_AS_STRING(bytes.get()), "c14n") == 0;
}

PyObject *tostringC14N(PyObject *target, PyObject *encoding, PyObject *exclusive, PyObject *with_comments,
                       PyObject *prefixes) {
    if (encoding && encoding != Py_None) {
        PyErr_SetString(PyExc_ValueError, "Cannot specify encoding with C14N");
        return nullptr;
    }
    if (isElement(target)) {
        Element *e = reinterpret_cast<Element *>(target);
        if (checkElement(e) < 0) return nullptr;
        return canonicalXml(e->c_node, false, exclusive, with_comments, prefixes);
    }
    if (PyObject_TypeCheck(target, &ElementTreeType)) return treeC14N(target, exclusive, with_comments, prefixes);
    PyErr_Format(PyExc_TypeError, "Type '%.200s' cannot be serialized.", Py_TYPE(target)->tp_name);
    return nullptr;
}

// A tree around an element other than its document's root is that element.
PyObject *treeC14N(PyObject *tree, PyObject *exclusive, PyObject *with_comments, PyObject *prefixes) {
    ElementTree *t = reinterpret_cast<ElementTree *>(tree);
    Element *context = t->context_node;
    if (context && context->c_node != xmlDocGetRootElement(context->doc->c_doc))
        return canonicalXml(context->c_node, false, exclusive, with_comments, prefixes);
    if (!t->doc) {
        PyErr_SetString(PyExc_AssertionError, "ElementTree not initialized, missing root");
        return nullptr;
    }
    return canonicalXml(reinterpret_cast<xmlNode *>(t->doc->c_doc), true, exclusive, with_comments, prefixes);
}
