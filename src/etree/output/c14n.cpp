// Canonical XML through libxml2's C14N writer: tostring(el, method="c14n")
// and _ElementTree.write_c14n().  An element in its document's tree is
// canonicalised as a subset of that document, so that it carries every
// namespace in scope there (as inclusive C14N wants); a detached subtree is
// copied into a document of its own first, since the writer only walks the
// document's tree.
#include "memory/proxies.h"
#include "names/names.h"
#include "output/output.h"
#include "tree/copy.h"
#include "tree/linking.h"
#include "tree/move.h"

#include <libxml/c14n.h>
#include <libxml/globals.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlIO.h>

#include <pthread.h>

#include <cstring>
#include <new>
#include <unordered_set>
#include <vector>

namespace {

// The first error libxml2 reports while canonicalising.
struct C14NErrors {
    char message[256] = {0};
    bool out_of_memory = false;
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
            Ref bytes(utf8(PySequence_Fast_GET_ITEM(seq.get(), i)));
            if (!bytes) return -1;
            owned_.push_back(nullptr);   // may throw: bytes is still held then
            owned_.back() = bytes.release();
        }
        for (PyObject *b : owned_) pointers_.push_back(BAD_CAST PyBytes_AS_STRING(b));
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
    if (error && error->code == XML_ERR_NO_MEMORY) errors->out_of_memory = true;
    if (error && error->message && !errors->message[0])
        snprintf(errors->message, sizeof(errors->message), "%s", error->message);
}

// The elements of the subtree being written, so that the writer's question
// "is this node in?" costs one look-up however deep the tree is.
class Subtree {
  public:
    explicit Subtree(xmlNode *top) : top_(top) {}
    int collect() {
        try {
            for (xmlNode *c = top_; c; c = nextInSubtree(top_, c))
                if (c->type == XML_ELEMENT_NODE) elements_.insert(c);
        } catch (const std::bad_alloc &) {
            PyErr_NoMemory();
            return -1;
        }
        return 0;
    }
    // Namespace and attribute nodes, text, comments and PIs come with the
    // element they belong to.
    bool contains(xmlNode *node, xmlNode *parent) const {
        if (node == top_) return true;
        xmlNode *owner = node->type == XML_ELEMENT_NODE ? node : parent;
        return owner && elements_.count(owner);
    }

  private:
    xmlNode *top_;
    std::unordered_set<xmlNode *> elements_;
};

static int inSubtree(void *subtree, xmlNode *node, xmlNode *parent) {
    return static_cast<Subtree *>(subtree)->contains(node, parent);
}

// How deep the writer will recurse below c: it walks the tree recursively.
static size_t depthBelow(xmlNode *top) {
    size_t depth = 0, deepest = 0;
    xmlNode *c = top;
    for (;;) {
        if ((c->type == XML_ELEMENT_NODE || c->type == XML_DOCUMENT_NODE) && c->children) {
            c = c->children;
            if (++depth > deepest) deepest = depth;
            continue;
        }
        while (c != top && !c->next) {
            c = c->parent;
            depth--;
        }
        if (c == top) return deepest;
        c = c->next;
    }
}

namespace {

// One run of libxml2's writer, with what it reports; run on a thread of its
// own when the tree is deep.
struct C14NRun {
    xmlDoc *c_doc;
    Subtree *subtree;   // nullptr: the whole document
    int mode;
    xmlChar **prefixes;
    int with_comments;
    xmlOutputBuffer *out;
    int rc;
    C14NErrors errors;
};

}  // namespace

// The writer's lists report a failed allocation only as a generic message
// ("Cannot initialize memory for new link"), and the writer goes on without
// what they lost.
static void collectGenericC14NError(void *ctx, const char *format, ...) {
    if (strstr(format, "memory")) static_cast<C14NErrors *>(ctx)->out_of_memory = true;
}

// libxml2's error handlers belong to the thread: set and restored here.
static void *executeRun(void *p) {
    C14NRun *run = static_cast<C14NRun *>(p);
    xmlStructuredErrorFunc saved_handler = xmlStructuredError;
    void *saved_context = xmlStructuredErrorContext;
    xmlGenericErrorFunc saved_generic = xmlGenericError;
    void *saved_generic_context = xmlGenericErrorContext;
    xmlSetStructuredErrorFunc(&run->errors, collectC14NError);
    xmlSetGenericErrorFunc(&run->errors, collectGenericC14NError);
    run->rc = xmlC14NExecute(run->c_doc, run->subtree ? inSubtree : nullptr, run->subtree, run->mode,
                             run->prefixes, run->with_comments, run->out);
    xmlSetGenericErrorFunc(saved_generic_context, saved_generic);
    xmlSetStructuredErrorFunc(saved_context, saved_handler);
    return nullptr;
}

// Up to this depth the writer's recursion fits even the smallest stack a
// Python thread may have (32 KiB).
static const size_t kInlineDepth = 100;
// What one level of the writer's recursion may take, generously.
static const size_t kStackPerLevel = 1024;

// Runs the writer on the calling thread, or for a deep tree on a thread with
// a stack as deep as the tree needs (it runs no Python code); true unless no
// such thread could be made.  Called without the lock.
static bool executeWithStack(C14NRun *run, size_t depth) {
    if (depth <= kInlineDepth) {
        executeRun(run);
        return true;
    }
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_t thread;
    bool failed = pthread_attr_setstacksize(&attr, (depth + 4096) * kStackPerLevel) != 0 ||
                  pthread_create(&thread, &attr, executeRun, run) != 0;
    pthread_attr_destroy(&attr);
    if (failed) return false;
    pthread_join(thread, nullptr);
    return true;
}

static int execute(C14NRun *run, xmlNode *walked_top) {
    bool ran;
    {
        // The writer only reads the document, and calls no Python code.
        TreeReading reading(run->c_doc);
        WithoutLock unlocked;
        ran = executeWithStack(run, depthBelow(walked_top));
    }
    if (!ran) {
        PyErr_SetString(PyExc_MemoryError, "cannot canonicalise a tree this deep: no stack for it");
        return -1;
    }
    return 0;
}

// Runs the writer over c_doc (only top's subtree when top is given).
static PyObject *runC14N(xmlDoc *c_doc, xmlNode *top, int mode, xmlChar **prefixes, int with_comments) {
    Subtree subtree(top);
    if (top && subtree.collect() < 0) return nullptr;
    xmlOutputBuffer *out = xmlAllocOutputBuffer(nullptr);
    if (!out) return PyErr_NoMemory();
    C14NRun run{c_doc, top ? &subtree : nullptr, mode, prefixes, with_comments, out, 0, C14NErrors()};
    PyObject *result = nullptr;
    if (execute(&run, reinterpret_cast<xmlNode *>(c_doc)) < 0) {
        // the error is set
    } else if (run.errors.out_of_memory) {   // libxml2 may have gone on without a part
        PyErr_NoMemory();
    } else if (run.rc < 0) {
        char *message = run.errors.message;
        size_t n = strlen(message);
        while (n && (message[n - 1] == '\n' || message[n - 1] == ' ')) message[--n] = 0;
        PyErr_Format(PyExc_ValueError, "cannot canonicalise this document: %s",
                     message[0] ? message : "error in libxml2's C14N writer");
    } else {
        result = PyBytes_FromStringAndSize(reinterpret_cast<const char *>(xmlOutputBufferGetContent(out)),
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
    xmlDoc *c_doc = newBlankDoc();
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
    if (PyBytes_Check(method)) return strcmp(PyBytes_AS_STRING(method), "c14n") == 0;
    if (!PyUnicode_Check(method)) return false;
    Ref bytes(PyUnicode_AsUTF8String(method));
    if (!bytes) {
        PyErr_Clear();
        return false;
    }
    return strcmp(PyBytes_AS_STRING(bytes.get()), "c14n") == 0;
}

PyObject *tostringC14N(PyObject *target, PyObject *encoding, PyObject *exclusive, PyObject *with_comments,
                       PyObject *prefixes) {
    if (encoding && encoding != Py_None) {
        PyErr_SetString(PyExc_ValueError, "Cannot specify encoding with C14N");
        return nullptr;
    }
    if (isElement(target)) {
        Element *e = reinterpret_cast<Element *>(target);
        // A new tree still in a nursery is written as the document it stands
        // for, with every declaration in scope from its root.
        if (checkElement(e) < 0 || settleInOwnDocument(e) < 0) return nullptr;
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
    if (context && settleInOwnDocument(context) < 0) return nullptr;   // moved into a new tree since
    if (context && context->c_node != xmlDocGetRootElement(context->doc->c_doc))
        return canonicalXml(context->c_node, false, exclusive, with_comments, prefixes);
    if (!t->doc) {
        PyErr_SetString(PyExc_AssertionError, "ElementTree not initialized, missing root");
        return nullptr;
    }
    return canonicalXml(reinterpret_cast<xmlNode *>(t->doc->c_doc), true, exclusive, with_comments, prefixes);
}
