// Strings between Python and libxml2: text is UTF-8 inside and str (ASCII)
// or unicode outside; tag and attribute names are Clark names.
#include "names/names.h"

#include <cstring>

// Converts names and text in both directions and builds or splits Clark names. Strings from
// libxml2 become Python objects through pyunicodeLen, while strings from Python pass through utf8,
// which checks that their bytes can stand in XML before libxml2 sees them. splitClarkName and the
// tag tuples rest on utf8, and the tags of nodes on pyunicodeLen. Failures set a Python exception
// and return null or -1.
static const char kNotXmlCompatible[] =
    "All strings must be XML compatible: Unicode or ASCII, no NULL bytes or control characters";

// len counts bytes. A single byte of 0x80 or above sends the whole string to the UTF-8 decoder,
// where malformed input raises an exception; otherwise the cheaper ASCII route is taken. A null
// string becomes None.
PyObject *pyunicodeLen(const xmlChar *s, Py_ssize_t len) {
    if (!s) Py_RETURN_NONE;
    for (Py_ssize_t i = 0; i < len; i++)
        if (s[i] & 0x80)
            return PyUnicode_DecodeUTF8(reinterpret_cast<const char *>(s), len, "strict");
    return ArboStr_FromStringAndSize(reinterpret_cast<const char *>(s), len);
}

PyObject *pyunicode(const xmlChar *s) {
    if (!s) Py_RETURN_NONE;
    return pyunicodeLen(s, static_cast<Py_ssize_t>(strlen(reinterpret_cast<const char *>(s))));
}

// True when the UTF-8 bytes are well formed and every character may stand
// in XML text.  Working on the encoded form keeps this independent of the
// interpreter's unicode width (lone surrogates show up as their 3-byte form).
static bool isXmlText(const unsigned char *s, Py_ssize_t len) {
    Py_ssize_t i = 0;
    while (i < len) {
        unsigned c = s[i];
        if (c < 0x80) {
            // Tab, line feed and carriage return are the control characters let through. NUL is
            // refused as well, so accepted bytes can go to C string functions without being cut
            // short.
            if (c < 0x20 && c != 0x9 && c != 0xA && c != 0xD) return false;
            i++;
            continue;
        }
        unsigned cp;
        int extra;
        // The lead byte gives the number of continuation bytes and the top bits of the code point.
        // A stray continuation byte, or one from 0xF8 up, matches no case and is refused.
        if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            return false;
        }
        // i + extra is the index of the sequence's last byte. For E2 82 at the end of a two-byte
        // string, 0 + 2 >= 2 refuses it before the loop reads past the end.
        if (i + extra >= len) return false;
        for (int k = 1; k <= extra; k++) {
            unsigned cc = s[i + k];
            if ((cc & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the
            // euro sign.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // The smallest code point that needs each length, indexed by extra. C0 AF decodes to 0x2F,
        // below 0x80, so it is refused.
        static const unsigned kMin[4] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra]) return false;   // overlong form
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF || cp > 0x10FFFF)
            return false;
        i += extra + 1;
    }
    return true;
}

PyObject *utf8(PyObject *s) {
    Ref bytes;
    // A plain str or unicode (nearly every name and text) is no QName.
    if (!PyBytes_CheckExact(s) && !PyUnicode_CheckExact(s) && PyObject_TypeCheck(s, &QNameType)) s = qnameText(s);
    if (PyBytes_Check(s)) {
        // Takes a reference so that both branches own what they hold. Valid bytes are thus
        // returned as the same object, not as a copy.
        bytes.reset(newRef(s));
    } else if (PyUnicode_Check(s)) {
        bytes.reset(PyUnicode_AsUTF8String(s));
        if (!bytes) return nullptr;
    } else {
        PyErr_Format(PyExc_TypeError, "Argument must be bytes or unicode, got '%.200s'",
                     Py_TYPE(s)->tp_name);
        return nullptr;
    }
    // Byte strings get the same check as encoded unicode, since they may hold another encoding: a
    // Latin-1 E9 at the end of a string fails.
    const unsigned char *p = reinterpret_cast<const unsigned char *>(PyBytes_AS_STRING(bytes.get()));
    if (!isXmlText(p, PyBytes_GET_SIZE(bytes.get()))) {
        PyErr_SetString(PyExc_ValueError, kNotXmlCompatible);
        return nullptr;
    }
    return bytes.release();
}

// A null result goes with 0 for None or a missing argument and with -1 for an error, so callers
// must test the return value, not the result.
int utf8OrNone(PyObject *s, PyObject **result) {
    if (!s || s == Py_None) {
        *result = nullptr;
        return 0;
    }
    *result = utf8(s);
    return *result ? 0 : -1;
}

int splitClarkName(PyObject *tag, PyObject **href, PyObject **name, bool keep_empty) {
    *href = *name = nullptr;
    Ref bytes(utf8(tag));
    if (!bytes) return -1;
    const char *s = PyBytes_AS_STRING(bytes.get());
    Py_ssize_t len = PyBytes_GET_SIZE(bytes.get());
    if (len > 0 && s[0] == '{') {
        // The search starts after the brace and stops at the first '}'. For "{urn:x}a" it is found
        // at index 6, giving a namespace of 5 bytes and a name of 1. A lone "{" searches zero
        // bytes and is refused.
        const char *end = static_cast<const char *>(memchr(s + 1, '}', len - 1));
        if (!end) {
            PyErr_Format(PyExc_ValueError, "Invalid tag name %.200s", s);
            return -1;
        }
        Py_ssize_t href_len = end - (s + 1);
        if (href_len > 0 || keep_empty) {
            *href = PyBytes_FromStringAndSize(s + 1, href_len);
            if (!*href) return -1;
        }
        *name = PyBytes_FromStringAndSize(end + 1, len - (end + 1 - s));
    } else {
        *name = bytes.release();
    }
    // Reached with a null name when allocation failed and its exception is already set, or with an
    // empty one, as from "{urn:x}". Both outputs are cleared, so a caller has nothing to release
    // after -1.
    if (!*name || PyBytes_GET_SIZE(*name) == 0) {
        if (*name) PyErr_Format(PyExc_ValueError, "Empty tag name");
        Py_CLEAR(*href);
        Py_CLEAR(*name);
        return -1;
    }
    return 0;
}

static PyObject *nsTagTuple(PyObject *tag, bool keep_empty) {
    PyObject *href, *name;
    if (splitClarkName(tag, &href, &name, keep_empty) < 0) return nullptr;
    // The tuple needs a real object, so None stands for no namespace.
    if (!href) {
        href = newRef(Py_None);
    }
    PyObject *result = PyTuple_Pack(2, href, name);
    Py_DECREF(href);
    Py_DECREF(name);
    return result;
}

PyObject *getNsTag(PyObject *tag) { return nsTagTuple(tag, false); }
PyObject *getNsTagWithEmptyNs(PyObject *tag) { return nsTagTuple(tag, true); }

int internNameFor(xmlNode *c_node, const xmlChar *name) {
    xmlDict *dict = c_node->doc ? c_node->doc->dict : nullptr;
    // xmlDictLookup adds a name it lacks, so null here means that memory ran out; -1 tells it to
    // measure the string itself.
    if (!dict || xmlDictLookup(dict, name, -1)) return 0;   // every document of ours has one
    PyErr_NoMemory();
    return -1;
}

int checkTagName(const xmlChar *name) {
    // An NCName has no colon, so "a:b" is refused; the 0 allows no blanks around the name.
    if (xmlValidateNCName(name, 0) != 0) {
        PyErr_Format(PyExc_ValueError, "Invalid tag name '%.200s'", reinterpret_cast<const char *>(name));
        return -1;
    }
    return 0;
}

int checkAttributeName(const xmlChar *name) {
    if (xmlValidateNCName(name, 0) != 0) {
        PyErr_Format(PyExc_ValueError, "Invalid attribute name '%.200s'",
                     reinterpret_cast<const char *>(name));
        return -1;
    }
    return 0;
}

PyObject *namespacedNameFromNsName(const xmlChar *href, const xmlChar *name) {
    if (!href) return pyunicode(name);
    size_t hl = strlen(reinterpret_cast<const char *>(href));
    size_t nl = strlen(reinterpret_cast<const char *>(name));
    char stack[256];
    // The 2 is for the braces; no terminator is written, as the length is passed on. A 200-byte
    // URI with a 54-byte name just fits the stack buffer, one byte more goes to the heap.
    char *buf = hl + nl + 2 <= sizeof(stack) ? stack : static_cast<char *>(PyMem_Malloc(hl + nl + 2));
    if (!buf) return PyErr_NoMemory();
    buf[0] = '{';
    memcpy(buf + 1, href, hl);
    buf[hl + 1] = '}';
    memcpy(buf + hl + 2, name, nl);
    PyObject *result = pyunicodeLen(reinterpret_cast<xmlChar *>(buf), static_cast<Py_ssize_t>(hl + nl + 2));
    if (buf != stack) PyMem_Free(buf);
    return result;
}

PyObject *namespacedName(xmlNode *c_node) {
    return namespacedNameFromNsName(c_node->ns ? c_node->ns->href : nullptr, c_node->name);
}

PyObject *elementTag(Element *e) {
    PyObject *factory = nullptr;
    switch (e->c_node->type) {
    case XML_COMMENT_NODE: factory = etree_state.Comment; break;
    case XML_PI_NODE: factory = etree_state.ProcessingInstruction; break;
    case XML_ENTITY_REF_NODE: factory = etree_state.Entity; break;
    default:
        // The name is built on first use and kept in the proxy. Code that renames the node must
        // clear e->tag, or the old tag is still returned.
        if (!e->tag && !(e->tag = namespacedName(e->c_node))) return nullptr;
        factory = e->tag;
    }
    return newRef(factory);
}
