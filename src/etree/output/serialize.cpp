// Serialising with libxml2's own writer: tostring() and the writing of
// trees to files.  A subtree is written with the namespace declarations it
// uses from its ancestors, so that it reads back the same on its own.
#include "memory/proxies.h"
#include "module/etree_state.h"
#include "names/names.h"
#include "names/namespaces.h"
#include "output/output.h"
#include "search/tag_matching.h"
#include "tree/text.h"

#include <libxml/HTMLtree.h>
#include <libxml/xmlsave.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>


static bool isAscii(const char *name) {
    return xmlStrcasecmp(BAD_CAST name, BAD_CAST "ascii") == 0 ||
           xmlStrcasecmp(BAD_CAST name, BAD_CAST "us-ascii") == 0;
}

static bool isUtf8(const char *name) {
    return xmlStrcasecmp(BAD_CAST name, BAD_CAST "utf-8") == 0 || xmlStrcasecmp(BAD_CAST name, BAD_CAST "utf8") == 0;
}

// Eight bytes at a time: the output of a large tree is scanned once more.
static bool hasNonAsciiByte(const char *s, Py_ssize_t len) {
    Py_ssize_t i = 0;
    for (; i + 8 <= len; i += 8) {
        uint64_t word;
        memcpy(&word, s + i, 8);
        if (word & 0x8080808080808080ull) return true;
    }
    for (; i < len; i++)
        if (static_cast<unsigned char>(s[i]) >= 0x80) return true;
    return false;
}

// A new str of the bytes, copied without the lock (large output, the
// thread's own).
static PyObject *stringOf(const char *s, Py_ssize_t len) {
    PyObject *out = PyBytes_FromStringAndSize(nullptr, len);
    if (!out) return nullptr;
    WithoutLock unlocked;
    memcpy(PyBytes_AS_STRING(out), s, static_cast<size_t>(len));
    return out;
}

// UTF-8 output as ASCII bytes: every non-ASCII character becomes "&#N;".
// The passes over the output run without the lock: the output and the
// new string are this thread's alone.
static PyObject *asciiWithCharacterReferences(const char *s, Py_ssize_t len) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
    Py_ssize_t extra = 0;
    {
        WithoutLock unlocked;
        for (Py_ssize_t i = 0; i < len; i++)
            if (p[i] >= 0x80) extra += 10;   // "&#1114111;" at most per character
    }
    if (!extra) return stringOf(s, len);
    Ref out(PyBytes_FromStringAndSize(nullptr, len + extra));
    if (!out) return nullptr;
    char *start = PyBytes_AS_STRING(out.get()), *w = start;
    {
        WithoutLock unlocked;
        for (Py_ssize_t i = 0; i < len;) {
            unsigned c = p[i];
            if (c < 0x80) {
                *w++ = static_cast<char>(c);
                i++;
                continue;
            }
            int n = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
            unsigned cp = c & (0x7F >> n);
            for (int k = 1; k < n && i + k < len; k++) cp = (cp << 6) | (p[i + k] & 0x3F);
            w += snprintf(w, 12, "&#%u;", cp);
            i += n;
        }
    }
    if (_PyBytes_Resize(&out.get_ref(), w - start) < 0) return nullptr;
    return out.release();
}

namespace {

// Declarations of ancestors that the subtree uses, put on its top for the
// time of writing and taken off again afterwards.
class BorrowedNamespaces {
  public:
    explicit BorrowedNamespaces(xmlNode *top) : top_(top) {}
    ~BorrowedNamespaces() { restore(); }

    // True when the top declares more than its own for the time of writing.
    bool borrowedAny() const { return added_ != nullptr; }

    // False when memory runs out: nothing may throw past the writer, whose
    // buffer and context the caller frees.
    bool borrow() {
        try {
            return borrowUsed();
        } catch (const std::bad_alloc &) {
            return false;
        }
    }

  private:
    bool borrowUsed() {
        std::vector<xmlNs *> visible;
        for (xmlNode *c = top_->parent; c && c->type == XML_ELEMENT_NODE; c = c->parent)
            for (xmlNs *ns = c->nsDef; ns; ns = ns->next)
                if (!shadowed(ns, visible)) visible.push_back(ns);
        if (visible.empty()) return true;
        std::vector<xmlNs *> used;
        for (xmlNode *c = top_; c; c = nextInSubtree(top_, c)) {
            if (c->type != XML_ELEMENT_NODE) continue;
            note(c->ns, visible, used);
            for (xmlAttr *a = c->properties; a; a = a->next) note(a->ns, visible, used);
        }
        xmlNs **tail = &top_->nsDef;
        while (*tail) tail = &(*tail)->next;
        for (xmlNs *ns : used) {
            xmlNs *copy = newNs(nullptr, ns->href, ns->prefix);
            if (!copy) return false;
            *tail = copy;
            tail = &copy->next;
            if (!added_) added_ = copy;
        }
        return true;
    }

    bool shadowed(xmlNs *ns, const std::vector<xmlNs *> &visible) {
        for (xmlNs *own = top_->nsDef; own; own = own->next)
            if (xmlStrEqual(own->prefix, ns->prefix)) return true;
        for (xmlNs *v : visible)
            if (xmlStrEqual(v->prefix, ns->prefix)) return true;
        return false;
    }
    static void note(xmlNs *ns, const std::vector<xmlNs *> &visible, std::vector<xmlNs *> &used) {
        if (!ns) return;
        for (xmlNs *v : visible)
            if (v == ns) {
                for (xmlNs *u : used)
                    if (u == ns) return;
                used.push_back(ns);
                return;
            }
    }
    void restore() {
        if (!added_) return;
        xmlNs **link = &top_->nsDef;
        while (*link != added_) link = &(*link)->next;
        *link = nullptr;
        xmlFreeNsList(added_);
        added_ = nullptr;
    }

    xmlNode *top_;
    xmlNs *added_ = nullptr;
};

// libxml2 writes a namespace URI into its declaration as it is: one with
// "&" or "<" would not read back at all, one with a line break or tab would
// read back with a space.  Such URIs (rare) are replaced by escaped copies
// for the time of writing.
class EscapedNamespaceURIs {
  public:
    ~EscapedNamespaceURIs() {
        for (const Swap &s : swapped_) {
            xmlFree(const_cast<xmlChar *>(s.ns->href));
            s.ns->href = s.href;
        }
    }

    // Whether any URI in the subtree needs it; only reads the tree.
    static bool needed(xmlNode *top) {
        for (xmlNode *c = top; c; c = nextInSubtree(top, c)) {
            if (c->type != XML_ELEMENT_NODE) continue;
            for (xmlNs *ns = c->nsDef; ns; ns = ns->next)
                if (needsEscaping(ns->href)) return true;
        }
        return false;
    }

    bool escape(xmlNode *top) {
        for (xmlNode *c = top; c; c = nextInSubtree(top, c)) {
            if (c->type != XML_ELEMENT_NODE) continue;
            for (xmlNs *ns = c->nsDef; ns; ns = ns->next)
                if (needsEscaping(ns->href) && !swap(ns)) return false;
        }
        return true;
    }

  private:
    struct Swap {
        xmlNs *ns;
        const xmlChar *href;   // the URI itself, put back afterwards
    };

    static bool needsEscaping(const xmlChar *href) {
        for (const xmlChar *p = href; p && *p; p++)
            if (*p == '&' || *p == '<' || *p == '\n' || *p == '\r' || *p == '\t') return true;
        return false;
    }

    // False when memory runs out: nothing may throw past the writer, whose
    // buffer and context the caller frees.
    bool swap(xmlNs *ns) {
        std::string escaped;
        try {
            for (const xmlChar *p = ns->href; *p; p++) {
                switch (*p) {
                case '&': escaped += "&amp;"; break;
                case '<': escaped += "&lt;"; break;
                case '\n': escaped += "&#10;"; break;
                case '\r': escaped += "&#13;"; break;
                case '\t': escaped += "&#9;"; break;
                default: escaped += static_cast<char>(*p);
                }
            }
            swapped_.push_back({ns, ns->href});
        } catch (const std::bad_alloc &) {
            return false;
        }
        xmlChar *copy = xmlStrdup(BAD_CAST escaped.c_str());
        if (!copy) {
            swapped_.pop_back();
            return false;
        }
        ns->href = copy;
        return true;
    }

    std::vector<Swap> swapped_;
};

}  // namespace

static PyObject *serializeText(xmlNode *c_node, bool with_tail, PyObject *encoding, bool as_unicode) {
    Ref list(PyList_New(0));
    if (!list) return nullptr;
    Ref proxy(elementFactory(documentProxyOf(c_node->doc), c_node));
    if (!proxy) return nullptr;
    Ref it(newTextIterator(reinterpret_cast<Element *>(proxy.get()), Py_None, true));
    if (!it) return nullptr;
    for (;;) {
        Ref s(PyIter_Next(it.get()));
        if (!s) break;
        if (PyList_Append(list.get(), s.get()) < 0) return nullptr;
    }
    if (PyErr_Occurred()) return nullptr;
    if (with_tail) {
        Ref tail(tailOf(c_node));
        if (!tail || (tail.get() != Py_None && PyList_Append(list.get(), tail.get()) < 0)) return nullptr;
    }
    Ref empty(PyUnicode_FromString(""));
    Ref joined(empty ? PyUnicode_Join(empty.get(), list.get()) : nullptr);
    if (!joined || as_unicode) return joined.release();
    return PyUnicode_AsEncodedString(joined.get(), encoding ? PyBytes_AS_STRING(encoding) : "ascii", "strict");
}

// A name the output encoding cannot hold can only be in output with a
// non-ASCII byte, and only in a name that has one: tells, where asked,
// that there is none, as a walk while the tree is still being read.
static void noteAsciiNames(xmlNode *top, xmlBuffer *buffer, bool *names_ascii) {
    if (!names_ascii) return;
    *names_ascii = !hasNonAsciiByte(reinterpret_cast<const char *>(xmlBufferContent(buffer)), xmlBufferLength(buffer)) ||
                   namesAreAscii(top);
}

// Runs write, which writes top's subtree and flushes, with every namespace
// URI in it escaped for the time.  Without the lock (may_let_go) where none
// needs it, as found by a walk without the lock too; with the lock where
// the tree changes for the time of writing.
template <class Write>
static bool writeWithEscapedURIs(xmlNode *top, bool may_let_go, bool *prepared, Write write) {
    if (may_let_go) {
        bool plain, ok = false;
        {
            WithoutLock unlocked;
            plain = !EscapedNamespaceURIs::needed(top);
            if (plain) ok = write();
        }
        if (plain) return ok;
    }
    EscapedNamespaceURIs escaped;
    if (!escaped.escape(top)) {
        *prepared = false;   // only for memory
        return false;
    }
    return write();
}

namespace {

// The writer of one output.  HTML goes through libxml2's HTML dump
// functions, not through xmlsave: xmlsave first declares the output's
// charset in the document's <head>, adding a <meta> element to the tree or
// rewriting the one there, so that writing would change the tree.  Written
// whole, an HTML document is marked as one for the time of writing (its
// node type changes), which only the lock keeps other threads from seeing.
class OutputWriter {
  public:
    OutputWriter(xmlBuffer *buffer, int options) : options_(options) {
        if (html())
            out_ = xmlOutputBufferCreateBuffer(buffer, nullptr);
        else
            save_ = xmlSaveToBuffer(buffer, "UTF-8", options | XML_SAVE_NO_DECL);
    }
    ~OutputWriter() { close(); }
    OutputWriter(const OutputWriter &) = delete;
    OutputWriter &operator=(const OutputWriter &) = delete;

    bool made() const { return save_ || out_; }
    bool html() const { return options_ & XML_SAVE_AS_HTML; }
    bool writeDocument(xmlDoc *c_doc) {
        if (save_) return xmlSaveDoc(save_, c_doc) >= 0;
        // A document with an encoding keeps its characters in text, as
        // xmlsave's writing in UTF-8 has it.
        const xmlChar *encoding = c_doc->encoding;
        c_doc->encoding = BAD_CAST "UTF-8";
        htmlDocContentDumpFormatOutput(out_, c_doc, "UTF-8", format());
        c_doc->encoding = encoding;
        return out_->error == 0;
    }
    bool writeNode(xmlNode *c_node) {
        if (save_) return xmlSaveTree(save_, c_node) >= 0;
        htmlNodeDumpFormatOutput(out_, c_node->doc, c_node, "UTF-8", format());
        return out_->error == 0;
    }
    bool flush() { return save_ ? xmlSaveFlush(save_) >= 0 : xmlOutputBufferFlush(out_) >= 0; }
    // False when the writer failed; the buffer stays the caller's.
    bool close() {
        bool ok = true;
        if (save_) ok = xmlSaveClose(save_) >= 0;
        if (out_) ok = xmlOutputBufferClose(out_) >= 0;
        save_ = nullptr;
        out_ = nullptr;
        return ok;
    }

  private:
    int format() const { return options_ & XML_SAVE_FORMAT ? 1 : 0; }

    int options_;
    xmlSaveCtxt *save_ = nullptr;
    xmlOutputBuffer *out_ = nullptr;
};

}  // namespace

// Writes the node (or document) as UTF-8 without a declaration; nullptr
// with an exception set on failure.
static xmlBuffer *writeUtf8(xmlNode *c_node, bool whole_document, int options, bool with_tail,
                            bool *names_ascii) {
    xmlBuffer *buffer = xmlBufferCreate();
    if (!buffer) {
        PyErr_NoMemory();
        return nullptr;
    }
    OutputWriter writer(buffer, options);
    if (!writer.made()) {
        xmlBufferFree(buffer);
        PyErr_NoMemory();
        return nullptr;
    }
    xmlResetLastError();
    bool ok, prepared = true;   // prepared: our own steps before writing went well
    // The writer (and what this function changes for the time of writing)
    // must meet no other thread's change or writing of the document.
    TreeReading reading(whole_document ? reinterpret_cast<xmlDoc *>(c_node) : c_node->doc);
    if (whole_document) {
        ok = writeWithEscapedURIs(c_node, !writer.html(), &prepared, [&writer, c_node, buffer, names_ascii] {
            bool saved = writer.writeDocument(reinterpret_cast<xmlDoc *>(c_node));
            saved = writer.flush() && saved;   // before the URIs are put back
            noteAsciiNames(c_node, buffer, names_ascii);
            return saved;
        });
    } else {
        // Without a document encoding libxml2 escapes non-ASCII attribute
        // text as character references even in UTF-8 output.
        xmlDoc *c_doc = c_node->doc;
        bool set_encoding = c_doc && !c_doc->encoding;
        if (set_encoding) c_doc->encoding = xmlStrdup(BAD_CAST "UTF-8");
        BorrowedNamespaces borrowed(c_node);   // outlives the escaping: it may escape borrowed ones
        prepared = (!set_encoding || c_doc->encoding) && borrowed.borrow();
        ok = prepared &&
             writeWithEscapedURIs(c_node, !borrowed.borrowedAny(), &prepared,
                                  [&writer, c_node, with_tail, buffer, names_ascii] {
                 bool saved = writer.writeNode(c_node);
                 for (xmlNode *t = c_node->next; saved && with_tail && t && isText(t); t = t->next)
                     saved = writer.writeNode(t);
                 saved = writer.flush() && saved;
                 noteAsciiNames(c_node, buffer, names_ascii);
                 return saved;
             });
        if (set_encoding) {
            xmlFree(const_cast<xmlChar *>(c_doc->encoding));
            c_doc->encoding = nullptr;
        }
    }
    ok = writer.close() && ok;
    // The writer may also go on without a part it had no memory for (a
    // declaration of the DTD), saying so only in libxml2's last error.
    const xmlError *last = xmlGetLastError();
    bool out_of_memory = last && last->code == XML_ERR_NO_MEMORY;
    if (!ok || out_of_memory) {
        xmlBufferFree(buffer);
        // Our own steps fail only for memory.
        if (!prepared || out_of_memory)
            PyErr_NoMemory();
        else
            PyErr_SetString(PyExc_ValueError, "cannot serialise this node");
        return nullptr;
    }
    if (options & XML_SAVE_FORMAT && !whole_document) xmlBufferCCat(buffer, "\n");
    return buffer;
}

// The UTF-8 output, after an optional declaration, in the wanted form.
// ASCII turns every other character into a reference in one pass; other
// encodings go through Python's codec, with references for what they cannot
// represent.
static PyObject *encodeOutput(const char *s, Py_ssize_t len, bool as_unicode, const char *enc,
                              bool declaration) {
    if (as_unicode) return PyUnicode_DecodeUTF8(s, len, "strict");
    Ref head(declaration ? PyBytes_FromFormat("<?xml version='1.0' encoding='%s'?>\n", enc ? enc : "ASCII")
                         : PyBytes_FromString(""));
    if (!head) return nullptr;
    Ref body;
    if (!enc || isAscii(enc) || isUtf8(enc)) {
        body.reset(!enc || isAscii(enc) ? asciiWithCharacterReferences(s, len) : stringOf(s, len));
        if (!body) return nullptr;
        PyObject *result = head.release();
        PyBytes_Concat(&result, body.get());
        return result;
    }
    Ref text(PyUnicode_DecodeUTF8(s, len, "strict"));
    Ref head_text(text ? PyUnicode_FromEncodedObject(head.get(), "ascii", "strict") : nullptr);
    Ref whole(head_text ? PyUnicode_Concat(head_text.get(), text.get()) : nullptr);
    if (!whole) return nullptr;
    return PyUnicode_AsEncodedString(whole.get(), enc, "xmlcharrefreplace");
}

// True when the output is asked for as text: encoding=unicode on 2.7;
// encoding=str or "unicode" (in any case) on 3.x, as in its xml.etree.
#if ARBO_PY3
static bool wantsText(PyObject *encoding) {
    if (encoding == reinterpret_cast<PyObject *>(&PyUnicode_Type)) return true;
    if (encoding && PyUnicode_Check(encoding) && ArboUnicode_GET_LENGTH(encoding) == 7) {
        const char *s = PyUnicode_AsUTF8(encoding);
        if (!s) PyErr_Clear();   // no such name of an encoding either
        else if (strcasecmp(s, "unicode") == 0) return true;
    }
    return false;
}
#else
static inline bool wantsText(PyObject *encoding) { return encoding == reinterpret_cast<PyObject *>(&PyUnicode_Type); }
#endif

PyObject *serializeNode(xmlNode *c_node, bool whole_document, PyObject *encoding, PyObject *method,
                        int xml_declaration, bool pretty_print, bool with_tail) {
    bool as_unicode = wantsText(encoding);
    Ref enc_bytes;
    if (encoding && encoding != Py_None && !as_unicode) {
        enc_bytes.reset(utf8(encoding));
        if (!enc_bytes) return nullptr;
        Ref codec(PyCodec_Encoder(PyBytes_AS_STRING(enc_bytes.get())));   // LookupError if unknown
        if (!codec) return nullptr;
    }
    const char *enc = enc_bytes ? PyBytes_AS_STRING(enc_bytes.get()) : nullptr;
    const char *m = "xml";
    Ref method_bytes;
    if (method && method != Py_None) {
        method_bytes.reset(utf8(method));
        if (!method_bytes) return nullptr;
        m = PyBytes_AS_STRING(method_bytes.get());
    }
    if (strcmp(m, "text") == 0) {
        if (whole_document) c_node = xmlDocGetRootElement(reinterpret_cast<xmlDoc *>(c_node));
        if (!c_node) return as_unicode ? PyUnicode_FromString("") : PyBytes_FromString("");
        return serializeText(c_node, with_tail, enc_bytes.get(), as_unicode);
    }
    int options;
    if (strcmp(m, "html") == 0)
        options = XML_SAVE_AS_HTML;
    else if (strcmp(m, "xml") == 0)
        options = XML_SAVE_AS_XML;
    else {
        PyErr_Format(PyExc_ValueError, "unknown output method '%.200s'", m);
        return nullptr;
    }
    if (pretty_print) options |= XML_SAVE_FORMAT;

    // A name (or comment, PI, CDATA content) is written as it is, so one the
    // encoding cannot hold must stop the output.
    bool limited = !as_unicode && !(enc && isUtf8(enc));
    bool names_ascii = false;
    xmlBuffer *buffer = writeUtf8(c_node, whole_document, options, with_tail, limited ? &names_ascii : nullptr);
    if (!buffer) return nullptr;
    Py_ssize_t len = xmlBufferLength(buffer);
    const char *content = reinterpret_cast<const char *>(xmlBufferContent(buffer));
    // libxml2 ends each top-level node of a document with a newline; the
    // last one is not part of the document.
    if (whole_document && !pretty_print && len > 0 && content[len - 1] == '\n') len--;
    if (limited && !names_ascii && checkNamesEncodable(c_node, enc) < 0) {
        xmlBufferFree(buffer);
        return nullptr;
    }
    bool declaration = xml_declaration > 0 || (xml_declaration < 0 && enc && !isUtf8(enc) && !isAscii(enc));
    PyObject *result = encodeOutput(content, len, as_unicode, enc, declaration);
    {
        WithoutLock unlocked;   // the buffer is this thread's: large ones go back to the system
        xmlBufferFree(buffer);
    }
    return result;
}

int writeSerialized(PyObject *data, PyObject *file) {
    if (PyBytes_Check(file) || PyUnicode_Check(file)) {
        Ref builtins(PyImport_ImportModule(ARBO_BUILTINS));
        Ref f(builtins ? PyObject_CallMethod(builtins.get(), const_cast<char *>("open"),
                                             const_cast<char *>("(Os)"), file, "wb")
                       : nullptr);
        if (!f) return -1;
        Ref written(PyObject_CallMethod(f.get(), const_cast<char *>("write"), const_cast<char *>("(O)"), data));
        Ref closed(PyObject_CallMethod(f.get(), const_cast<char *>("close"), nullptr));
        return written && closed ? 0 : -1;
    }
    Ref written(PyObject_CallMethod(file, const_cast<char *>("write"), const_cast<char *>("(O)"), data));
    return written ? 0 : -1;
}

// Tri-state flag: None gives -1, else the truth value.
static int tristate(PyObject *o) {
    if (!o || o == Py_None) return -1;
    return PyObject_IsTrue(o);
}

static PyObject *module_tostring(PyObject *, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("element_or_tree"), KW("encoding"), KW("method"), KW("xml_declaration"),
                             KW("pretty_print"), KW("with_tail"), KW("exclusive"), KW("with_comments"),
                             KW("inclusive_ns_prefixes"), nullptr};
    PyObject *target, *encoding = Py_None, *method = Py_None, *decl = Py_None, *pretty = Py_False,
                      *tail = Py_True, *exclusive = Py_False, *with_comments = Py_True, *prefixes = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "O|OOOOOOOO:tostring", kwlist, &target, &encoding, &method, &decl,
                                     &pretty, &tail, &exclusive, &with_comments, &prefixes))
        return nullptr;
    if (isC14NMethod(method)) return tostringC14N(target, encoding, exclusive, with_comments, prefixes);
    int xml_declaration = tristate(decl);
    int pretty_print = PyObject_IsTrue(pretty), with_tail = PyObject_IsTrue(tail);
    if (xml_declaration == -1 && decl != Py_None) return nullptr;
    if (pretty_print < 0 || with_tail < 0) return nullptr;
    if (isElement(target)) {
        Element *e = reinterpret_cast<Element *>(target);
        if (checkElement(e) < 0) return nullptr;
        return serializeNode(e->c_node, false, encoding, method, xml_declaration, pretty_print, with_tail);
    }
    if (PyObject_TypeCheck(target, &ElementTreeType)) {
        // A tree around an element other than its document's root is that element.
        ElementTree *tree = reinterpret_cast<ElementTree *>(target);
        Element *context = tree->context_node;
        if (context && context->c_node != xmlDocGetRootElement(context->doc->c_doc))
            return serializeNode(context->c_node, false, encoding, method, xml_declaration, pretty_print, false);
        Ref doc(reinterpret_cast<PyObject *>(documentOrRaise(target)));
        if (!doc) return nullptr;
        return serializeNode(reinterpret_cast<xmlNode *>(reinterpret_cast<Document *>(doc.get())->c_doc), true, encoding, method, xml_declaration,
                             pretty_print, with_tail);
    }
    PyErr_Format(PyExc_TypeError, "Type '%.200s' cannot be serialized.", Py_TYPE(target)->tp_name);
    return nullptr;
}

static PyMethodDef serialize_functions[] = {
    {"tostring", ARBO_METHOD(module_tostring), METH_VARARGS | METH_KEYWORDS,
     "tostring(element_or_tree, encoding=None, method=\"xml\", xml_declaration=None, pretty_print=False, "
     "with_tail=True, exclusive=False, with_comments=True, inclusive_ns_prefixes=None)\n\n"
     "Serialises to bytes (ASCII with character references by default); encoding=unicode gives a unicode "
     "string.  method=\"c14n\" writes canonical XML (UTF-8), exclusive or not, with or without comments."},
    {nullptr, nullptr, 0, nullptr}};

int addSerializeFunctions(PyObject *module) {
    return addFunctions(module, serialize_functions);
}
