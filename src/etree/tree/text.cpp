// Text and tail: the text of an element is the run of text and CDATA nodes
// before its first child-like node; its tail is the run right after it.
#include "tree/text.h"

#include "module/messages.h"
#include "names/names.h"

// Accepts nullptr and hands it back, so a caller can pass the children or next link of a node
// unchecked.
xmlNode *skipText(xmlNode *c) {
    while (c && isText(c)) c = c->next;
    return c;
}

int hasText(xmlNode *c_node) { return c_node->children && isText(c_node->children); }
int hasTail(xmlNode *c_node) { return c_node->next && isText(c_node->next); }

PyObject *collectText(xmlNode *c) {
    // No run at all is None, where a run of empty nodes is the empty string: callers can tell the
    // two apart.
    if (!c || !isText(c)) Py_RETURN_NONE;
    // A run of one node is converted straight from its content, without the joined copy that a
    // longer run needs.
    if (!c->next || !isText(c->next)) {
        const xmlChar *s = c->content ? c->content : BAD_CAST "";
        return pyunicode(s);
    }
    xmlChar *joined = nullptr;
    // xmlStrcat allocates on the first call, when joined is still nullptr, and may move the buffer
    // on later ones, so its result is always taken back. Nodes without content add nothing.
    for (; c && isText(c); c = c->next)
        if (c->content) joined = xmlStrcat(joined, c->content);
    PyObject *result = pyunicode(joined ? joined : BAD_CAST "");
    xmlFree(joined);
    return result;
}

PyObject *textOf(xmlNode *c_node) {
    if (!c_node) Py_RETURN_NONE;
    if (c_node->type == XML_COMMENT_NODE || c_node->type == XML_PI_NODE)
        return pyunicode(c_node->content ? c_node->content : BAD_CAST "");
    // An entity reference reads as its source form: the name nbsp gives "&nbsp;". Its children are
    // not read.
    if (c_node->type == XML_ENTITY_REF_NODE) {
        xmlChar *s = xmlStrdup(BAD_CAST "&");
        s = xmlStrcat(xmlStrcat(s, c_node->name), BAD_CAST ";");
        PyObject *result = pyunicode(s);
        xmlFree(s);
        return result;
    }
    if (c_node->type != XML_ELEMENT_NODE) Py_RETURN_NONE;
    return collectText(c_node->children);
}

PyObject *tailOf(xmlNode *c_node) {
    if (!c_node) Py_RETURN_NONE;
    return collectText(c_node->next);
}

static void removeTextRun(xmlNode *c) {
    while (c && isText(c)) {
        // The link is read before the node is freed. Unlinking also mends the parent's first and
        // last child pointers.
        xmlNode *next = c->next;
        xmlUnlinkNode(c);
        xmlFreeNode(c);
        c = next;
    }
}

int checkCommentText(const xmlChar *s) {
    size_t n = static_cast<size_t>(xmlStrlen(s));
    // XML allows neither "--" inside a comment nor a "-" right before its end: "a-b" passes,
    // "a--b" and "a-" do not. The test of n keeps an empty string from being read at index -1.
    if (xmlStrstr(s, BAD_CAST "--") || (n && s[n - 1] == '-')) {
        PyErr_SetString(PyExc_ValueError, etree_msg::kCommentText);
        return -1;
    }
    return 0;
}

int checkPIText(const xmlChar *s) {
    // "?>" would end the instruction early when the tree is written out and parsed again.
    if (xmlStrstr(s, BAD_CAST "?>")) {
        PyErr_SetString(PyExc_ValueError, etree_msg::kPIText);
        return -1;
    }
    return 0;
}

static int checkSpecialText(xmlNode *c_node, const xmlChar *s) {
    return c_node->type == XML_COMMENT_NODE ? checkCommentText(s) : checkPIText(s);
}

xmlNode *newTextNode(xmlDoc *doc, const xmlChar *s, int len) {
    xmlNode *text = xmlNewDocTextLen(doc, s, len);
    // A node whose content could not be copied is freed here, so both kinds of failure reach the
    // caller as one MemoryError. s must not be nullptr: that too would leave the node without
    // content.
    if (text && !text->content) {
        xmlFreeNode(text);
        text = nullptr;
    }
    if (!text) PyErr_NoMemory();
    return text;
}

int setNodeText(xmlNode *c_node, PyObject *value) {
    awaitTreeReaders(c_node->doc);
    Ref bytes;
    if (value && value != Py_None) {
        bytes.reset(utf8(value));
        if (!bytes) return -1;
    }
    // s points into bytes, which must therefore live until the text has been copied into a node.
    // None and nullptr both leave s null, which means that the text is removed.
    const xmlChar *s = bytes ? BAD_CAST PyBytes_AS_STRING(bytes.get()) : nullptr;
    if (c_node->type == XML_COMMENT_NODE || c_node->type == XML_PI_NODE) {
        if (s && checkSpecialText(c_node, s) < 0) return -1;
        // libxml2 writes nothing for a comment without content, where a PI
        // without content is written as <?target?>.
        if (!s && c_node->type == XML_COMMENT_NODE) s = BAD_CAST "";
        xmlNodeSetContent(c_node, s);
        if (s && !c_node->content) {   // libxml2 does not check its copy
            PyErr_NoMemory();
            return -1;
        }
        return 0;
    }
    // Entity references end up here as well: textOf reads them, but their text cannot be set.
    if (c_node->type != XML_ELEMENT_NODE) {
        PyErr_SetString(PyExc_TypeError, "this node has no text");
        return -1;
    }
    // The new text first: out of memory, the old one stays.
    xmlNode *text = s ? newTextNode(c_node->doc, s, static_cast<int>(PyBytes_GET_SIZE(bytes.get()))) : nullptr;
    if (s && !text) return -1;
    removeTextRun(c_node->children);
    if (!text) return 0;
    // The run is gone, so the new node goes in front of whatever child is first now. In an element
    // left without children it becomes the last child too, and both ends of the list must agree.
    text->parent = c_node;
    text->next = c_node->children;
    if (c_node->children)
        c_node->children->prev = text;
    else
        c_node->last = text;
    c_node->children = text;
    return 0;
}

// Works in the order of setNodeText: convert, allocate, and only then remove the old run, so that
// a failure in the first two steps leaves the tail as it was.
int setTailText(xmlNode *c_node, PyObject *value) {
    awaitTreeReaders(c_node->doc);
    Ref bytes;
    if (value && value != Py_None) {
        bytes.reset(utf8(value));
        if (!bytes) return -1;
    }
    xmlNode *text = bytes ? newTextNode(c_node->doc, BAD_CAST PyBytes_AS_STRING(bytes.get()),
                                        static_cast<int>(PyBytes_GET_SIZE(bytes.get())))
                          : nullptr;
    if (bytes && !text) return -1;
    removeTextRun(c_node->next);
    if (!text) return 0;
    text->parent = c_node->parent;
    text->prev = c_node;
    text->next = c_node->next;
    // With no sibling after it, the tail becomes the parent's last child. A node without a parent
    // has no such pointer to update.
    if (c_node->next)
        c_node->next->prev = text;
    else if (c_node->parent)
        c_node->parent->last = text;
    c_node->next = text;
    return 0;
}
