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

// Calls ok(name) for every name and every such content of the node, until
// one gives false; false then.
template <class Ok>
static bool everyName(xmlNode *c, Ok ok) {
    switch (c->type) {
    case XML_ELEMENT_NODE:
        if (!ok(c->name) || (c->ns && !ok(c->ns->prefix))) return false;
        for (xmlNs *ns = c->nsDef; ns; ns = ns->next)
            if (!ok(ns->prefix)) return false;
        for (xmlAttr *a = c->properties; a; a = a->next)
            if (!ok(a->name) || (a->ns && !ok(a->ns->prefix))) return false;
        return true;
    case XML_PI_NODE:
        return ok(c->name) && ok(c->content);
    case XML_COMMENT_NODE:
    case XML_CDATA_SECTION_NODE:
        return ok(c->content);
    case XML_ENTITY_REF_NODE:
        return ok(c->name);
    case XML_DTD_NODE:
        // The DOCTYPE's root name and the names its declarations give.
        if (!ok(c->name)) return false;
        for (xmlNode *d = c->children; d; d = d->next)
            if (!ok(d->name)) return false;
        return true;
    default:
        return true;
    }
}

bool namesAreAscii(xmlNode *top) {
    for (xmlNode *c = top; c; c = nextInSubtree(top, c))
        if (!everyName(c, [](const xmlChar *name) { return !hasNonAscii(name); })) return false;
    return true;
}

int checkNamesEncodable(xmlNode *top, const char *encoding) {
    const xmlChar *last_ok = nullptr;
    for (xmlNode *c = top; c; c = nextInSubtree(top, c))
        if (!everyName(c, [encoding, &last_ok](const xmlChar *name) { return checkName(name, encoding, &last_ok) == 0; }))
            return -1;
    return 0;
}
