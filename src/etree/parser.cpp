// Parsing: XMLParser with safe defaults (no network, no external DTD or
// entity, libxml2's expansion limits kept), fromstring, XML and parse.
// Errors become XMLSyntaxError with libxml2's message, line and column.
#include "etree.h"

#include <libxml/SAX2.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

// Turns strings, files and file-like objects into libxml2 documents, and parse failures into
// Python exceptions. Python calls go through documentFromText or parseToDocument, which settle the
// bytes, the URL and the encoding; both end in parseMemory, which runs one libxml2 parse under the
// options stored in an XMLParser. During that parse a ParseState on the C stack hangs from the
// context's _private field, where collectError and guardedLoader find it. The resulting xmlDoc is
// wrapped by newDocument together with its parser. installParserGuards has to run before the
// loader can honour a parser that allows external resources, and initParserTypes before XMLParser
// objects are made.
PyTypeObject XMLParserType = {PyVarObject_HEAD_INIT(nullptr, 0)};

static XMLParser *asParser(PyObject *o) { return reinterpret_cast<XMLParser *>(o); }

// --------------------------------------------------------------- the parser

static PyObject *parser_new(PyTypeObject *type, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("remove_blank_text"), KW("remove_comments"), KW("remove_pis"),
                             KW("strip_cdata"), KW("resolve_entities"), KW("load_dtd"),
                             KW("no_network"), KW("recover"), KW("huge_tree"), KW("ns_clean"),
                             KW("encoding"), nullptr};
    // These defaults stand in the same order as kwlist, and the on[] indexes below rely on it:
    // flags[3] is strip_cdata and flags[6] no_network, the two that start out true. A new option
    // must be added at the same position in both arrays, in the format string and in the loop
    // bound.
    PyObject *flags[10] = {Py_False, Py_False, Py_False, Py_True, Py_False,
                           Py_False, Py_True,  Py_False, Py_False, Py_False};
    PyObject *encoding = Py_None;
    if (PyTuple_GET_SIZE(args) > 0) {
        PyErr_SetString(PyExc_TypeError, "XMLParser() takes keyword arguments only");
        return nullptr;
    }
    // The parsed values are borrowed references, so nothing here is released on the error paths.
    if (!PyArg_ParseTupleAndKeywords(args, kw, "|OOOOOOOOOOO:XMLParser", kwlist, &flags[0], &flags[1],
                                     &flags[2], &flags[3], &flags[4], &flags[5], &flags[6], &flags[7],
                                     &flags[8], &flags[9], &encoding))
        return nullptr;
    int on[10];
    // Truth is judged as Python does, so 1 or a non-empty list counts as on; a negative result
    // means that the object's own truth test raised, and that exception is passed on.
    for (int i = 0; i < 10; i++)
        if ((on[i] = PyObject_IsTrue(flags[i])) < 0) return nullptr;
    Ref encoding_bytes;
    if (encoding != Py_None) {
        encoding_bytes.reset(utf8(encoding));
        if (!encoding_bytes) return nullptr;
        // Looking the name up now makes a misspelt encoding fail with LookupError when the parser
        // is built, not at its first parse.
        if (!xmlFindCharEncodingHandler(PyString_AS_STRING(encoding_bytes.get()))) {
            PyErr_Format(PyExc_LookupError, "unknown encoding: '%.200s'", PyString_AS_STRING(encoding_bytes.get()));
            return nullptr;
        }
    }
    // The object is allocated only after every argument has been checked, so a failed call leaves
    // no half-filled parser behind.
    Ref self(type->tp_alloc(type, 0));
    if (!self) return nullptr;
    XMLParser *p = asParser(self.get());
    // Compact mode is on for every parser: libxml2 may then keep a short text inside the node
    // structure itself, so code that changes text nodes must not free their content directly.
    int options = XML_PARSE_COMPACT;
    if (on[0]) options |= XML_PARSE_NOBLANKS;
    if (on[3]) options |= XML_PARSE_NOCDATA;
    // Despite its name, XML_PARSE_NOENT makes libxml2 replace entity references by their content;
    // without it they stay in the tree as reference nodes.
    if (on[4]) options |= XML_PARSE_NOENT;
    if (on[5]) options |= XML_PARSE_DTDLOAD;
    if (on[6]) options |= XML_PARSE_NONET;
    if (on[7]) options |= XML_PARSE_RECOVER;
    if (on[8]) options |= XML_PARSE_HUGE;
    if (on[9]) options |= XML_PARSE_NSCLEAN;
    p->options = options;
    // Comments and processing instructions have no parse option in libxml2; parseMemory acts on
    // these two flags by removing the SAX callbacks.
    p->remove_comments = on[1];
    p->remove_pis = on[2];
    // Either option opens the external loader: with resolve_entities=True and load_dtd=False,
    // on[4] is 1 and on[5] is 0, so guardedLoader lets loads through.
    p->load_external = on[4] || on[5];
    // Ownership of the encoding bytes passes to the parser here; the field stays null when no
    // encoding was given, which parseMemory tests for.
    p->encoding = encoding_bytes.release();
    p->lookup = nullptr;
    return self.release();
}

static void parser_dealloc(PyObject *o) {
    // Untracking comes first so that the garbage collector cannot traverse the object while its
    // fields are being cleared.
    PyObject_GC_UnTrack(o);
    Py_CLEAR(asParser(o)->encoding);
    Py_CLEAR(asParser(o)->lookup);
    Py_TYPE(o)->tp_free(o);
}

static int parser_traverse(PyObject *o, visitproc visit, void *arg) {
    // Only the lookup is reported to the collector, since it may lead back to this parser; the
    // encoding is a plain byte string and cannot be part of a cycle.
    Py_VISIT(asParser(o)->lookup);
    return 0;
}

static int parser_clear(PyObject *o) {
    // Py_CLEAR sets the field to null before dropping the reference, so parser_dealloc can clear
    // it once more without a double release.
    Py_CLEAR(asParser(o)->lookup);
    return 0;
}

static PyObject *parser_set_element_class_lookup(PyObject *o, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("lookup"), nullptr};
    PyObject *lookup = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "|O:set_element_class_lookup", kwlist, &lookup))
        return nullptr;
    // None skips the type check because it stands for "no lookup" and is stored as a null pointer,
    // never as the None object.
    if (lookup != Py_None && !PyObject_TypeCheck(lookup, &ElementClassLookupType)) {
        PyErr_Format(PyExc_TypeError, "Argument 'lookup' has incorrect type (expected %.200s, got %.200s)",
                     ElementClassLookupType.tp_name, Py_TYPE(lookup)->tp_name);
        return nullptr;
    }
    // The old lookup is released only after the field holds its new value: dropping the last
    // reference can run Python code, which might come back to this parser and must not find a dead
    // pointer.
    PyObject *old = asParser(o)->lookup;
    asParser(o)->lookup = lookup == Py_None ? nullptr : newRef(lookup);
    Py_XDECREF(old);
    Py_RETURN_NONE;
}

static PyMethodDef parser_methods[] = {
    {"set_element_class_lookup", METH_KW_CAST(parser_set_element_class_lookup), METH_VARARGS | METH_KEYWORDS,
     "set_element_class_lookup(self, lookup=None)\n\nThe lookup that picks the classes of the elements of "
     "this parser's documents; None gives the default classes."},
    {nullptr, nullptr, 0, nullptr}};

// Gives a borrowed pointer, so the caller must not release it. Null and None both select the
// default parser of the module state; an object of another type gives null with TypeError set.
// Subclasses of XMLParser pass the check.
XMLParser *parserOrDefault(PyObject *parser) {
    if (!parser || parser == Py_None) return asParser(etree_state.default_parser);
    if (!PyObject_TypeCheck(parser, &XMLParserType)) {
        PyErr_Format(PyExc_TypeError, "Argument 'parser' has incorrect type (expected %.200s, got %.200s)",
                     XMLParserType.tp_name, Py_TYPE(parser)->tp_name);
        return nullptr;
    }
    return asParser(parser);
}

// ------------------------------------------------------------- error capture

namespace {

// What one parse collected from libxml2; lives on the parsing C stack.
struct ParseState {
    // Borrowed for the length of the parse; guardedLoader reads load_external through it.
    XMLParser *parser;
    // While this is false the other error fields mean nothing, and raiseSyntaxError fills in an
    // "empty document" error instead.
    bool have_error;
    bool namespace_error;   // an undeclared prefix and the like
    int level;
    int code;
    int line;
    int column;
    // Fixed in size so that recording an error needs no allocation inside a libxml2 callback;
    // snprintf cuts a longer message to 511 bytes plus the terminator.
    char message[512];
};

}  // namespace

static void collectError(void *ctx, xmlError *error) {
    xmlParserCtxt *ctxt = static_cast<xmlParserCtxt *>(ctx);
    ParseState *state = ctxt ? static_cast<ParseState *>(ctxt->_private) : nullptr;
    // Warnings are dropped here, so a document that only causes warnings keeps have_error false.
    if (!state || error->level < XML_ERR_ERROR) return;
    // libxml2 reports a namespace URI it does not like (a non-ASCII IRI, a
    // relative one) as an error; it is a warning in substance.
    if (error->code == XML_WAR_NS_URI || error->code == XML_WAR_NS_URI_RELATIVE) return;
    // This is noted before the test below, so a namespace error counts against the document even
    // when an earlier error keeps its place in the message.
    if (error->domain == XML_FROM_NAMESPACE) state->namespace_error = true;
    // Only a strictly higher level replaces what is stored: a fatal error displaces an earlier
    // plain error, but a second fatal one, often just a consequence of the first, does not.
    if (state->have_error && !(error->level > state->level)) return;   // keep the first fatal one
    state->have_error = true;
    state->level = error->level;
    state->code = error->code;
    state->line = error->line;
    // For parser errors libxml2 passes the column in int2.
    state->column = error->int2;
    const char *msg = error->message ? error->message : "unknown error";
    snprintf(state->message, sizeof(state->message), "%s", msg);
    size_t n = strlen(state->message);
    while (n && (state->message[n - 1] == '\n' || state->message[n - 1] == ' ')) state->message[--n] = 0;
}

static void raiseSyntaxError(ParseState *state, const char *url) {
    // A Python exception that is already set is the more precise cause and is left alone.
    if (PyErr_Occurred()) return;
    if (!state->have_error) {
        snprintf(state->message, sizeof(state->message), "Document is empty");
        state->line = state->column = 1;
    }
    Ref text(PyString_FromFormat("%s, line %d, column %d", state->message, state->line, state->column));
    if (!text) return;
    Ref filename(url ? PyString_FromString(url) : newRef(Py_None));
    // The exception arguments follow the layout of Python's own SyntaxError, a message and then
    // (filename, line, offset, text); the source text is not kept, hence None. Each step below
    // runs only if the one before it succeeded, so the first failure leaves its own exception set.
    Ref details(filename ? Py_BuildValue("(OiiO)", filename.get(), state->line, state->column, Py_None) : nullptr);
    Ref args(details ? PyTuple_Pack(2, text.get(), details.get()) : nullptr);
    Ref error(args ? PyObject_Call(etree_state.XMLSyntaxError, args.get(), nullptr) : nullptr);
    if (!error) return;
    Ref code(PyInt_FromLong(state->code));
    Ref position(Py_BuildValue("(ii)", state->line, state->column));
    if (!code || !position || PyObject_SetAttrString(error.get(), "code", code.get()) < 0 ||
        PyObject_SetAttrString(error.get(), "position", position.get()) < 0)
        return;
    PyErr_SetObject(etree_state.XMLSyntaxError, error.get());
}

// External resources are loaded only for parsers that asked for them; every
// other load (a DTD named by a DOCTYPE, an external entity) is refused here.
static xmlExternalEntityLoader default_loader = nullptr;

static xmlParserInput *guardedLoader(const char *url, const char *id, xmlParserCtxt *ctxt) {
    // A context without a ParseState, such as one not set up by parseMemory, falls through to the
    // refusal.
    ParseState *state = ctxt ? static_cast<ParseState *>(ctxt->_private) : nullptr;
    if (state && state->parser && state->parser->load_external && default_loader)
        return default_loader(url, id, ctxt);
    return nullptr;
}

static void ignoreGenericError(void *, const char *, ...) {}

void installParserGuards() {
    // The loader is process-wide, and the old one must be saved before it is replaced. Call this
    // once only: a second call would save guardedLoader as its own default, and an allowed load
    // would then recurse without end.
    default_loader = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(guardedLoader);
}

// Without entity substitution libxml2 keeps each "&" of an attribute value
// as "&#38;", for a later pass that namespace declarations never get: their
// URIs would keep the reference.  It is undone before the declarations are
// made.
static bool keepsAmpersandReference(const xmlChar *uri) {
    return uri && xmlStrstr(uri, BAD_CAST "&#38;");
}

// Works in one pass and never rereads its output: "a=1&#38;b=2" becomes "a=1&b=2", while
// "&#38;#38;" becomes "&#38;" and is not decoded again. The URI must not be null, which
// keepsAmpersandReference has ruled out.
static std::string withAmpersands(const xmlChar *uri) {
    std::string out;
    for (const xmlChar *p = uri; *p;) {
        if (xmlStrncmp(p, BAD_CAST "&#38;", 5) == 0) {
            out += '&';
            p += 5;
        } else {
            out += static_cast<char>(*p++);
        }
    }
    return out;
}

static void startElementWithNamespaceURIs(void *ctx, const xmlChar *localname, const xmlChar *prefix,
                                          const xmlChar *uri, int nb_namespaces, const xmlChar **namespaces,
                                          int nb_attributes, int nb_defaulted, const xmlChar **attributes) {
    // The element's own URI only says that it has one: libxml2 finds its
    // namespace by prefix among the declarations.
    bool decode = false;
    // The array holds prefix and URI in turn, so declaration i has its URI at 2 * i + 1. Elements
    // without such a URI, the usual case, go straight to libxml2's handler without any copying.
    for (int i = 0; i < nb_namespaces && !decode; i++) decode = keepsAmpersandReference(namespaces[2 * i + 1]);
    if (decode) {
        // The exception is caught here because it must not unwind through the C frames of libxml2
        // that called this handler.
        try {
            // (prefix, URI) pairs with the URIs decoded; the strings live until the call returns.
            std::vector<std::string> decoded(static_cast<size_t>(nb_namespaces));
            // The pointers are copied because the array belongs to libxml2. The decoded vector
            // above has its full size from the start: if it grew, its strings could move and the
            // pointers stored in pairs would dangle.
            std::vector<const xmlChar *> pairs(namespaces, namespaces + 2 * nb_namespaces);
            for (int i = 0; i < nb_namespaces; i++) {
                if (!keepsAmpersandReference(pairs[2 * i + 1])) continue;
                decoded[static_cast<size_t>(i)] = withAmpersands(pairs[2 * i + 1]);
                pairs[2 * i + 1] = BAD_CAST decoded[static_cast<size_t>(i)].c_str();
            }
            xmlSAX2StartElementNs(ctx, localname, prefix, uri, nb_namespaces, pairs.data(), nb_attributes,
                                  nb_defaulted, attributes);
            return;
        } catch (const std::bad_alloc &) {
            xmlStopParser(static_cast<xmlParserCtxt *>(ctx));   // the parse fails
            return;
        }
    }
    xmlSAX2StartElementNs(ctx, localname, prefix, uri, nb_namespaces, namespaces, nb_attributes, nb_defaulted,
                          attributes);
}

// Only input with an "&" somewhere can make one (EBCDIC input, where it is
// another byte, is always looked at).
static bool mayHoldAmpersand(const char *data, Py_ssize_t len) {
    static const unsigned char ebcdic_start[] = {0x4C, 0x6F, 0xA7, 0x94};   // "<?xm"
    if (len >= 4 && memcmp(data, ebcdic_start, 4) == 0) return true;
    // A byte search is enough for UTF-16 too, where "&" is 0x26 next to a zero byte. A chance
    // match only costs the check in the handler.
    return memchr(data, '&', static_cast<size_t>(len)) != nullptr;
}

// libxml2 takes a NUL character after the root element for the end of the
// input, so that whatever follows it would be dropped unseen: input left
// over after a parse that reported no error is such a NUL.
static bool stoppedEarly(xmlParserCtxt *ctxt, ParseState *state) {
    xmlParserInput *in = ctxt->input;
    if (!in || !in->cur) return false;
    // Input can be left in two places: decoded but unread text between cur and end, and raw bytes
    // still waiting for conversion. For "<a/>", a NUL and "<b/>", cur stops at the NUL with five
    // bytes to go.
    bool left = (in->end && in->cur < in->end) || (in->buf && in->buf->raw && xmlBufUse(in->buf->raw) > 0);
    if (!left) return false;
    state->have_error = true;
    state->level = XML_ERR_FATAL;
    state->code = XML_ERR_INVALID_CHAR;
    state->line = in->line;
    state->column = in->col;
    snprintf(state->message, sizeof(state->message), "Char 0x0 out of allowed range");
    return true;
}

xmlDoc *parseMemory(XMLParser *parser, const char *data, Py_ssize_t len, const char *url,
                    const char *encoding) {
    // xmlCtxtReadMemory takes the length as an int, so a larger value would be cut by the cast
    // below.
    if (len > INT_MAX) {
        PyErr_SetString(PyExc_ValueError, "document too large for one parse");
        return nullptr;
    }
    xmlParserCtxt *ctxt = xmlNewParserCtxt();
    if (!ctxt) {
        PyErr_NoMemory();
        return nullptr;
    }
    ParseState state;
    memset(&state, 0, sizeof(state));
    state.parser = parser;
    // The callbacks reach the state through this pointer, so it has to be set before the read
    // starts.
    ctxt->_private = &state;
    ctxt->sax->serror = collectError;
    // The wrapper ends by calling xmlSAX2StartElementNs, so it is put in only where that is the
    // handler in place.
    if (ctxt->sax->startElementNs == xmlSAX2StartElementNs && mayHoldAmpersand(data, len))
        ctxt->sax->startElementNs = startElementWithNamespaceURIs;
    if (parser->remove_comments) ctxt->sax->comment = nullptr;
    if (parser->remove_pis) ctxt->sax->processingInstruction = nullptr;
    // An encoding given by the caller wins over the parser's: text re-encoded to UTF-8 must be
    // read as such, whatever the parser was configured with.
    if (!encoding && parser->encoding) encoding = PyString_AS_STRING(parser->encoding);
    // libxml2 reports some errors (encoding, I/O) through the generic channel.
    xmlSetGenericErrorFunc(nullptr, ignoreGenericError);
    xmlDoc *c_doc = xmlCtxtReadMemory(ctxt, data, static_cast<int>(len), url, encoding, parser->options);
    // Null brings back libxml2's default handler, since the generic channel is not tied to this
    // context.
    xmlSetGenericErrorFunc(nullptr, nullptr);
    // An undeclared prefix is a namespace error, not a fatal one, to libxml2.
    bool well_formed = (ctxt->wellFormed && !state.namespace_error && !stoppedEarly(ctxt, &state)) ||
                       (parser->options & XML_PARSE_RECOVER);
    // Without recover, a document that gets here was well formed to libxml2 but had a namespace
    // error or leftover input, and it is dropped. With recover it is kept despite errors, unless
    // it has no root element: callers rely on a returned document having one.
    if (c_doc && (!well_formed || !xmlDocGetRootElement(c_doc))) {
        if (!(parser->options & XML_PARSE_RECOVER) || !xmlDocGetRootElement(c_doc)) {
            xmlFreeDoc(c_doc);
            c_doc = nullptr;
        }
    }
    // The error is raised while the state is still filled in; every null return from this function
    // thus comes with a Python exception set.
    if (!c_doc) raiseSyntaxError(&state, url);
    // The state ends with this function, so the context lets go of it before being freed.
    ctxt->_private = nullptr;
    xmlFreeParserCtxt(ctxt);
    return c_doc;
}

// -------------------------------------------------------------- entry points

static bool unicodeHasEncodingDeclaration(PyObject *u) {
    // Answers true only if "encoding" occurs between a leading "<?xml" and the first "?>": a
    // declaration with just a version gives false, one with encoding="latin-1" gives true. White
    // space and a byte order mark before it are skipped, and text too short for "<?xml" gives
    // false.
    Py_UNICODE *s = PyUnicode_AS_UNICODE(u);
    Py_ssize_t n = PyUnicode_GET_SIZE(u);
    Py_ssize_t i = 0;
    while (i < n && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == 0xFEFF)) i++;
    static const char head[] = "<?xml";
    for (int k = 0; head[k]; k++, i++)
        if (i >= n || s[i] != static_cast<Py_UNICODE>(head[k])) return false;
    for (; i + 1 < n; i++) {
        if (s[i] == '?' && s[i + 1] == '>') return false;
        static const char enc[] = "encoding";
        Py_ssize_t k = 0;
        while (enc[k] && i + k < n && s[i + k] == static_cast<Py_UNICODE>(enc[k])) k++;
        if (!enc[k]) return true;
    }
    return false;
}

static bool hasUtf32Mark(PyObject *bytes) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(PyString_AS_STRING(bytes));
    // Four bytes are needed for the tests below. The little-endian mark FF FE 00 00 begins with FF
    // FE, which alone is UTF-16's, so all four must be compared.
    if (PyString_GET_SIZE(bytes) < 4) return false;
    return (s[0] == 0xFF && s[1] == 0xFE && s[2] == 0 && s[3] == 0) ||
           (s[0] == 0 && s[1] == 0 && s[2] == 0xFE && s[3] == 0xFF);
}

// Parses bytes or unicode into a new document proxy (new reference).
static PyObject *documentFromText(PyObject *text, XMLParser *parser, PyObject *base_url) {
    // These holders keep the URL and the data alive until parseMemory is done, as it only gets raw
    // pointers into them.
    Ref url_bytes;
    if (base_url && base_url != Py_None) {
        url_bytes.reset(PyUnicode_Check(base_url) ? PyUnicode_AsUTF8String(base_url)
                                                  : newRef(base_url));
        if (!url_bytes) return nullptr;
        if (!PyString_Check(url_bytes.get())) {
            PyErr_SetString(PyExc_TypeError, "base_url must be a string");
            return nullptr;
        }
    }
    const char *url = url_bytes ? PyString_AS_STRING(url_bytes.get()) : nullptr;
    Ref data;
    const char *encoding = nullptr;
    if (PyUnicode_Check(text)) {
        // The text is about to become UTF-8, which a declared encoding would contradict.
        if (unicodeHasEncodingDeclaration(text)) {
            PyErr_SetString(PyExc_ValueError,
                            "Unicode strings with encoding declaration are not supported. "
                            "Please use bytes input or XML fragments without declaration.");
            return nullptr;
        }
        data.reset(PyUnicode_AsUTF8String(text));
        if (!data) return nullptr;
        encoding = "UTF-8";
    } else if (PyString_Check(text) && hasUtf32Mark(text)) {
        // libxml2 takes a UTF-32 byte order mark for UTF-16's: read it here.
        Ref decoded(PyUnicode_FromEncodedObject(text, "utf-32", "strict"));
        if (!decoded) return nullptr;
        data.reset(PyUnicode_AsUTF8String(decoded.get()));
        if (!data) return nullptr;
        // The bytes are no longer UTF-32, so the encoding is stated outright and a declaration in
        // the text that still names UTF-32 is overridden.
        encoding = "UTF-8";
    } else if (PyString_Check(text)) {
        // Byte strings are passed on unchanged with a null encoding, which leaves the choice to
        // the parser's own setting or else to libxml2's detection.
        Py_INCREF(text);
        data.reset(text);
    } else {
        PyErr_Format(PyExc_TypeError, "can only parse strings, not '%.200s'", Py_TYPE(text)->tp_name);
        return nullptr;
    }
    xmlDoc *c_doc = parseMemory(parser, PyString_AS_STRING(data.get()), PyString_GET_SIZE(data.get()), url,
                                encoding);
    if (!c_doc) return nullptr;
    return reinterpret_cast<PyObject *>(newDocument(c_doc, reinterpret_cast<PyObject *>(parser)));
}

static PyObject *rootOf(PyObject *doc_obj) {
    Document *doc = reinterpret_cast<Document *>(doc_obj);
    // The root is not null here, because parseMemory returns no document without one.
    return elementFactory(doc, xmlDocGetRootElement(doc->c_doc));
}

static PyObject *module_fromstring(PyObject *, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("text"), KW("parser"), KW("base_url"), nullptr};
    PyObject *text, *parser = Py_None, *base_url = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "O|OO:fromstring", kwlist, &text, &parser, &base_url))
        return nullptr;
    XMLParser *p = parserOrDefault(parser);
    if (!p) return nullptr;
    Ref doc(documentFromText(text, p, base_url));
    if (!doc) return nullptr;
    return rootOf(doc.get());
}

// Reads a file name, an open file or any object with read() into bytes.
static PyObject *readSource(PyObject *source, PyObject **url) {
    *url = nullptr;
    // A string is taken as a file name, not as XML text. On success *url receives a new reference
    // that the caller must release; it is null when there is no name to report.
    if (PyString_Check(source) || PyUnicode_Check(source)) {
        Ref builtins(PyImport_ImportModule("__builtin__"));
        // Binary mode delivers the bytes as stored, so that the encoding is worked out by the
        // parse and not by the file object.
        Ref file(builtins ? PyObject_CallMethod(builtins.get(), const_cast<char *>("open"),
                                                const_cast<char *>("(Os)"), source, "rb")
                          : nullptr);
        if (!file) return nullptr;
        Ref data(PyObject_CallMethod(file.get(), const_cast<char *>("read"), nullptr));
        Ref closed(PyObject_CallMethod(file.get(), const_cast<char *>("close"), nullptr));
        if (!data || !closed) return nullptr;
        Py_INCREF(source);
        *url = source;
        return data.release();
    }
    Ref read(PyObject_GetAttrString(source, "read"));
    if (!read) {
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "cannot parse from '%.200s'", Py_TYPE(source)->tp_name);
        return nullptr;
    }
    Ref data(PyObject_CallObject(read.get(), nullptr));
    if (!data) return nullptr;
    // The name is optional: a missing one, or one that is not a string, such as the integer
    // descriptor some file objects report, just means no URL, and the failed lookup's exception is
    // cleared.
    PyObject *name = PyObject_GetAttrString(source, "name");
    if (name && (PyString_Check(name) || PyUnicode_Check(name)))
        *url = name;
    else {
        Py_XDECREF(name);
        PyErr_Clear();
    }
    return data.release();
}

PyObject *parseToDocument(PyObject *source, PyObject *parser, PyObject *base_url) {
    // The parser is checked first, so a wrong argument fails before a file is opened or a stream
    // consumed.
    XMLParser *p = parserOrDefault(parser);
    if (!p) return nullptr;
    PyObject *url_raw;
    Ref data(readSource(source, &url_raw));
    // Takes over the reference at once, so each early return below releases it. It must follow the
    // readSource call, which sets url_raw on every path.
    Ref url(url_raw);
    if (!data) return nullptr;
    if (!PyString_Check(data.get()) && !PyUnicode_Check(data.get())) {
        PyErr_Format(PyExc_TypeError, "read() returned '%.200s', not a string", Py_TYPE(data.get())->tp_name);
        return nullptr;
    }
    // An explicit base_url takes precedence over the name found on the source.
    PyObject *use_url = (base_url && base_url != Py_None) ? base_url : url.get();
    // documentFromText would raise ValueError for unicode text with an encoding declaration, so
    // such text is encoded here and handed straight to parseMemory.
    if (PyUnicode_Check(data.get())) {
        // Text from a file-like object: its declaration, if any, no longer applies.
        Ref bytes(PyUnicode_AsUTF8String(data.get()));
        if (!bytes) return nullptr;
        Ref url_bytes;
        if (use_url) {
            url_bytes.reset(PyUnicode_Check(use_url) ? PyUnicode_AsUTF8String(use_url)
                                                     : newRef(use_url));
            if (!url_bytes) return nullptr;
        }
        xmlDoc *c_doc = parseMemory(p, PyString_AS_STRING(bytes.get()), PyString_GET_SIZE(bytes.get()),
                                    url_bytes ? PyString_AS_STRING(url_bytes.get()) : nullptr, "UTF-8");
        if (!c_doc) return nullptr;
        return reinterpret_cast<PyObject *>(newDocument(c_doc, reinterpret_cast<PyObject *>(p)));
    }
    return documentFromText(data.get(), p, use_url);
}

static PyObject *module_parse(PyObject *, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("source"), KW("parser"), KW("base_url"), nullptr};
    PyObject *source, *parser = Py_None, *base_url = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "O|OO:parse", kwlist, &source, &parser, &base_url))
        return nullptr;
    Ref doc(parseToDocument(source, parser, base_url));
    if (!doc) return nullptr;
    return newElementTree(reinterpret_cast<Document *>(doc.get()), nullptr, &ElementTreeType);
}

static PyMethodDef parse_functions[] = {
    {"fromstring", METH_KW_CAST(module_fromstring), METH_VARARGS | METH_KEYWORDS,
     "fromstring(text, parser=None, base_url=None)\n\nParses a document from a string; returns its root."},
    {"XML", METH_KW_CAST(module_fromstring), METH_VARARGS | METH_KEYWORDS,
     "XML(text, parser=None, base_url=None)\n\nParses a document from a string; returns its root."},
    {"parse", METH_KW_CAST(module_parse), METH_VARARGS | METH_KEYWORDS,
     "parse(source, parser=None, base_url=None)\n\nParses a file name, open file or file-like object; "
     "returns an ElementTree."},
    {nullptr, nullptr, 0, nullptr}};

int addParseFunctions(PyObject *module) {
    return addFunctions(module, parse_functions);
}

int initParserTypes() {
    PyTypeObject *t = &XMLParserType;
    t->tp_name = "arbo.etree.XMLParser";
    t->tp_doc = "XMLParser(remove_blank_text=False, remove_comments=False, remove_pis=False, "
                "strip_cdata=True, resolve_entities=False, load_dtd=False, no_network=True, "
                "recover=False, huge_tree=False, ns_clean=False, encoding=None)\n\n"
                "A parser configuration; safe by default (no network, no external DTD or entity).";
    t->tp_basicsize = sizeof(XMLParser);
    // The GC flag is what makes tp_traverse, tp_clear and the untracking in parser_dealloc
    // necessary; the base type flag permits Python subclasses, which is why parser_new allocates
    // through the type it is given.
    t->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC;
    t->tp_new = parser_new;
    t->tp_dealloc = parser_dealloc;
    t->tp_traverse = parser_traverse;
    t->tp_clear = parser_clear;
    t->tp_methods = parser_methods;
    // PyType_Ready fills in the inherited slots, including the tp_alloc and tp_free used above, so
    // the slots have to be set before it runs. It returns -1 with an exception set on failure.
    return PyType_Ready(t);
}
