// Names in limited encodings.  Text that an output encoding cannot hold is
// written as character references, but a name cannot be: "<stra&#223;e>" is
// not XML.  Nor can the content of a comment, a processing instruction or a
// CDATA section: there "&#223;" would read back as those six characters.
// Before writing in such an encoding, every name and every such content of
// the subtree is checked, and one that the encoding cannot hold raises the
// codec's own UnicodeEncodeError, as the standard library's writer does for
// names.
#include "output/output.h"

static bool hasNonAscii(const xmlChar *s) {
    if (!s) return false;
    for (; *s; s++)
        if (*s & 0x80) return true;
    return false;
}

// 0 when the name (or content) is pure ASCII or the encoding holds it; -1
// with the codec's error otherwise.
static int checkName(const xmlChar *name, const char *encoding, const xmlChar **last_ok) {
    if (!hasNonAscii(name) || name == *last_ok) return 0;
    Ref text(PyUnicode_DecodeUTF8(reinterpret_cast<const char *>(name), xmlStrlen(name), "strict"));
    if (!text) return -1;
    Ref encoded(PyUnicode_AsEncodedString(text.get(), encoding ? encoding : "ascii", "strict"));
    if (!encoded) return -1;
    *last_ok = name;   // names are interned: the same pointer comes again and again
    return 0;
}

static int checkNodeNames(xmlNode *c, const char *encoding, const xmlChar **last_ok) {
    switch (c->type) {
    case XML_ELEMENT_NODE:
        if (checkName(c->name, encoding, last_ok) < 0) return -1;
        if (c->ns && checkName(c->ns->prefix, encoding, last_ok) < 0) return -1;
        for (xmlNs *ns = c->nsDef; ns; ns = ns->next)
            if (checkName(ns->prefix, encoding, last_ok) < 0) return -1;
        for (xmlAttr *a = c->properties; a; a = a->next) {
            if (checkName(a->name, encoding, last_ok) < 0) return -1;
            if (a->ns && checkName(a->ns->prefix, encoding, last_ok) < 0) return -1;
        }
        return 0;
    case XML_PI_NODE:
        if (checkName(c->name, encoding, last_ok) < 0) return -1;
        return checkName(c->content, encoding, last_ok);
    case XML_COMMENT_NODE:
    case XML_CDATA_SECTION_NODE:
        return checkName(c->content, encoding, last_ok);
    case XML_ENTITY_REF_NODE:
        return checkName(c->name, encoding, last_ok);
    case XML_DTD_NODE:
        // The DOCTYPE's root name and the names its declarations give.
        if (checkName(c->name, encoding, last_ok) < 0) return -1;
        for (xmlNode *d = c->children; d; d = d->next)
            if (checkName(d->name, encoding, last_ok) < 0) return -1;
        return 0;
    default:
        return 0;
    }
}

int checkNamesEncodable(xmlNode *top, const char *encoding) {
    const xmlChar *last_ok = nullptr;
    for (xmlNode *c = top; c; c = nextInSubtree(top, c))
        if (checkNodeNames(c, encoding, &last_ok) < 0) return -1;
    return 0;
}
