// Parsing: XMLParser with safe defaults (no network, no external DTD or
// entity, entity expansion bounded), fromstring, XML and parse.
// Errors become XMLSyntaxError with libxml2's message, line and column.
#include "elements/trees.h"
#include "memory/proxies.h"
#include "module/etree_state.h"
#include "module/messages.h"
#include "names/names.h"
#include "parsing/parse.h"
#include "parsing/parsing.h"
#include "validation/validation.h"

#include <libxml/SAX2.h>
#include <libxml/catalog.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

// Turns Python keyword options into a reusable libxml2 configuration and parses text or sources
// with it into document proxies. parser_new checks the options and stores them in an XMLParser. A
// parse then pairs a fresh libxml2 context with a ParseState, reached through the context's
// _private, in which callbacks record errors without touching Python. The order is initParseState,
// prepareContext, the parse itself, acceptDocument, releaseContext; acceptDocument alone decides
// whether the tree is kept or freed with an exception raised. External loads pass through one
// process-wide loader that looks at the ParseState of the asking context.
PyTypeObject XMLParserType = {PyVarObject_HEAD_INIT(nullptr, 0)};

static XMLParser *asParser(PyObject *o) { return reinterpret_cast<XMLParser *>(o); }

// --------------------------------------------------------------- the parser

// resolve_entities: False keeps every reference, "internal" substitutes the
// entities the document declares itself, True substitutes (and loads) all.
static int entityResolution(PyObject *value, int *resolve, int *internal_only) {
    // Strings are compared by value, not by truth, so the string "False" raises ValueError instead
    // of counting as true. Both out parameters become 1 for "internal": entities are substituted,
    // but only those the document declares itself.
    if (PyBytes_Check(value) || PyUnicode_Check(value)) {
        Ref internal(ArboStr_FromString("internal"));
        int equal = internal ? PyObject_RichCompareBool(value, internal.get(), Py_EQ) : -1;
        if (equal < 0) return -1;
        if (!equal) {
            Ref shown(PyObject_Repr(value));
            PyErr_Format(PyExc_ValueError, "resolve_entities must be True, False or 'internal', not %.200s",
                         shown ? ArboStr_AsString(shown.get()) : "?");
            return -1;
        }
        *resolve = *internal_only = 1;
        return 0;
    }
    *internal_only = 0;
    // A truth test that raises leaves *resolve at -1 and the Python error set; the caller looks
    // only at the return value.
    return (*resolve = PyObject_IsTrue(value)) < 0 ? -1 : 0;
}

// The arguments are checked before tp_alloc, so a bad one costs no object. Once self exists, any
// failure drops its Ref and runs parser_dealloc on a partly filled parser, which is why the
// pointer fields are set before the calls that can fail.
static PyObject *parser_new(PyTypeObject *type, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("remove_blank_text"), KW("remove_comments"), KW("remove_pis"),
                             KW("strip_cdata"), KW("resolve_entities"), KW("load_dtd"),
                             KW("no_network"), KW("recover"), KW("huge_tree"), KW("ns_clean"),
                             KW("encoding"), KW("target"), KW("dtd_validation"), KW("attribute_defaults"),
                             KW("schema"), nullptr};
    Ref internal(ArboStr_FromString("internal"));
    if (!internal) return nullptr;
    // Positions follow kwlist: 3 is strip_cdata, 4 resolve_entities, 6 no_network, and the loops
    // and option tests below use the same numbers. The entries are borrowed references; the Ref
    // named internal keeps the default of entry 4 alive.
    PyObject *flags[10] = {Py_False, Py_False, Py_False, Py_True, internal.get(),
                           Py_False, Py_True,  Py_False, Py_False, Py_False};
    PyObject *encoding = Py_None, *target = Py_None, *schema = Py_None;
    PyObject *dtd_validation = Py_False, *attribute_defaults = Py_False;
    // The format string below would accept these options by position too; refusing positional
    // arguments keeps callers from depending on the order of kwlist.
    if (PyTuple_GET_SIZE(args) > 0) {
        PyErr_SetString(PyExc_TypeError, "XMLParser() takes keyword arguments only");
        return nullptr;
    }
    if (!PyArg_ParseTupleAndKeywords(args, kw, "|OOOOOOOOOOOOOOO:XMLParser", kwlist, &flags[0], &flags[1],
                                     &flags[2], &flags[3], &flags[4], &flags[5], &flags[6], &flags[7],
                                     &flags[8], &flags[9], &encoding, &target, &dtd_validation,
                                     &attribute_defaults, &schema))
        return nullptr;
    int validate_dtd = PyObject_IsTrue(dtd_validation);
    // A failed first test is passed on as -1, so the single check below covers both conversions
    // and PyObject_IsTrue is not called with an error pending.
    int defaults = validate_dtd < 0 ? -1 : PyObject_IsTrue(attribute_defaults);
    if (defaults < 0) return nullptr;
    if (schema != Py_None && !isValidator(schema)) {
        PyErr_Format(PyExc_TypeError, "schema must be an XMLSchema, RelaxNG or DTD, not %.200s",
                     Py_TYPE(schema)->tp_name);
        return nullptr;
    }
    if (schema != Py_None && target != Py_None) {
        // A target builds no tree: validation would be skipped in silence.
        PyErr_SetString(PyExc_ValueError, "a parser with a target cannot validate: give schema= or target=, not both");
        return nullptr;
    }
    int on[10];
    int internal_only = 0;
    for (int i = 0; i < 10; i++) {
        // Only entry 4 has three possible values; the others are plain truth tests. A negative
        // result means an exception is already set.
        int rc = i == 4 ? entityResolution(flags[i], &on[i], &internal_only) : (on[i] = PyObject_IsTrue(flags[i]));
        if (rc < 0) return nullptr;
    }
    Ref encoding_bytes;
    if (encoding != Py_None) {
        encoding_bytes.reset(utf8(encoding));
        if (!encoding_bytes) return nullptr;
        // Checked here so that an unknown name fails when the parser is made and not at each
        // parse. The name is kept as bytes, which lets parserEncoding hand out a C string without
        // converting anything.
        if (!xmlFindCharEncodingHandler(PyBytes_AS_STRING(encoding_bytes.get()))) {
            PyErr_Format(PyExc_LookupError, "unknown encoding: '%.200s'", PyBytes_AS_STRING(encoding_bytes.get()));
            return nullptr;
        }
    }
    Ref self(type->tp_alloc(type, 0));
    if (!self) return nullptr;
    XMLParser *p = asParser(self.get());
    // remove_comments and remove_pis (entries 1 and 2) have no libxml2 option. They are stored as
    // fields, and prepareContext applies them by taking the callbacks away.
    int options = XML_PARSE_COMPACT;
    if (on[0]) options |= XML_PARSE_NOBLANKS;
    if (on[3]) options |= XML_PARSE_NOCDATA;
    // Despite its name, XML_PARSE_NOENT asks libxml2 to substitute entities. It is set for
    // "internal" as well as for True; internal_entities is what tells the two apart.
    if (on[4]) options |= XML_PARSE_NOENT;
    if (on[5]) options |= XML_PARSE_DTDLOAD;
    if (on[6]) options |= XML_PARSE_NONET;
    if (on[7]) options |= XML_PARSE_RECOVER;
    if (on[8]) options |= XML_PARSE_HUGE;
    if (on[9]) options |= XML_PARSE_NSCLEAN;
    // The document's own DTD: its internal subset, and the external one
    // only where load_dtd lets it be read.
    if (validate_dtd) options |= XML_PARSE_DTDVALID;
    if (defaults) options |= XML_PARSE_DTDATTR;
    p->options = options;
    p->remove_comments = on[1];
    p->remove_pis = on[2];
    p->internal_entities = internal_only;
    // guardedLoader reads this. resolve_entities=True gives 1 && !0, so loading is on; "internal"
    // gives 1 && !1, so it is on only with load_dtd; False with load_dtd=True is on as well, for
    // the DTD.
    p->load_external = (on[4] && !internal_only) || on[5];
    p->encoding = encoding_bytes.release();
    p->lookup = nullptr;
    p->push = nullptr;
    p->entity_table = nullptr;
    p->target = nullptr;
    p->schema = schema == Py_None ? nullptr : newRef(schema);
    // setParserTarget stores the new target in the parser before it looks up the methods, so a
    // lookup that raises halfway leaves everything owned by p, and parser_dealloc releases it.
    if (!(p->entity = PyDict_New()) || setParserTarget(p, target) < 0) return nullptr;
    return self.release();
}

// Untracking comes first so that the garbage collector cannot visit a parser that is half torn
// down. The push parse goes before the target because its state points at the event queue inside
// the target's structure. clearParserTarget then drops the Python references one by one, and
// freeParserTarget deletes the structure and gives back the parser's count on the entity table.
static void parser_dealloc(PyObject *o) {
    PyObject_GC_UnTrack(o);
    freePushParse(asParser(o)->push);
    asParser(o)->push = nullptr;
    Py_CLEAR(asParser(o)->encoding);
    Py_CLEAR(asParser(o)->lookup);
    Py_CLEAR(asParser(o)->entity);
    Py_CLEAR(asParser(o)->schema);
    clearParserTarget(asParser(o));
    freeParserTarget(asParser(o));
    Py_TYPE(o)->tp_free(o);
}

// Reports the references that can be part of a cycle, such as a target that holds its own parser.
// encoding is left out: a bytes object refers to nothing. A new field holding an arbitrary Python
// object must be added here, in parser_clear and in parser_dealloc.
static int parser_traverse(PyObject *o, visitproc visit, void *arg) {
    Py_VISIT(asParser(o)->lookup);
    Py_VISIT(asParser(o)->entity);
    Py_VISIT(asParser(o)->schema);
    return visitParserTarget(asParser(o), visit, arg);
}

// Breaks cycles but leaves a parser that can still be used: entity may be null afterwards, which
// parser_entity and refreshEntityTable both allow for, and the target structure stays, with its
// references emptied.
static int parser_clear(PyObject *o) {
    Py_CLEAR(asParser(o)->lookup);
    Py_CLEAR(asParser(o)->entity);
    Py_CLEAR(asParser(o)->schema);
    clearParserTarget(asParser(o));
    return 0;
}

static PyObject *parser_set_element_class_lookup(PyObject *o, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("lookup"), nullptr};
    PyObject *lookup = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "|O:set_element_class_lookup", kwlist, &lookup))
        return nullptr;
    if (lookup != Py_None && !PyObject_TypeCheck(lookup, &ElementClassLookupType)) {
        return raiseArgumentType("lookup", &ElementClassLookupType, lookup);
    }
    // The new lookup is in place before the old one is released, since dropping the last reference
    // can run Python code that reads this parser.
    PyObject *old = asParser(o)->lookup;
    asParser(o)->lookup = lookup == Py_None ? nullptr : newRef(lookup);
    Py_XDECREF(old);
    Py_RETURN_NONE;
}

static PyMethodDef parser_methods[] = {
    {"feed", ARBO_METHOD(parserFeed), METH_O,
     "feed(self, data)\n\nParses the next piece of a document (bytes or unicode); raises XMLSyntaxError "
     "as soon as the data seen so far cannot be well-formed."},
    {"close", ARBO_METHOD(parserClose), METH_NOARGS,
     "close(self)\n\nEnds the document fed so far and returns its root element (with a target, what the "
     "target's close() returns)."},
    {"set_element_class_lookup", ARBO_METHOD(parser_set_element_class_lookup), METH_VARARGS | METH_KEYWORDS,
     "set_element_class_lookup(self, lookup=None)\n\nThe lookup that picks the classes of the elements of "
     "this parser's documents; None gives the default classes."},
    {nullptr, nullptr, 0, nullptr}};

// Hands out the live dictionary, not a copy. Changes made to it count from the next
// prepareContext, which copies its texts into a table; a parse already running keeps the table it
// started with.
static PyObject *parser_entity(PyObject *o, void *) {
    return newRef(asParser(o)->entity ? asParser(o)->entity : Py_None);
}

static PyObject *parser_target(PyObject *o, void *) { return parserTargetObject(asParser(o)); }

static PyGetSetDef parser_getset[] = {
    {const_cast<char *>("entity"), ARBO_SLOT(parser_entity), nullptr,
     const_cast<char *>("The texts of entities that documents use without declaring them, by name; "
                        "consulted where the document may declare them in a DTD that is not read."),
     nullptr},
    {const_cast<char *>("target"), ARBO_SLOT(parser_target), nullptr,
     const_cast<char *>("The object given the parse events, or None."), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

// The result is borrowed, from the argument or from the module state, so a caller that may run
// other code meanwhile has to hold its own reference, as parseMemory does. A null result means the
// argument had the wrong type.
XMLParser *parserOrDefault(PyObject *parser) {
    if (!parser || parser == Py_None) return asParser(etree_state.default_parser);
    if (!PyObject_TypeCheck(parser, &XMLParserType)) {
        return raiseArgumentType("parser", &XMLParserType, parser);
    }
    return asParser(parser);
}

// ------------------------------------------------------------- error capture

void initParseState(ParseState *state, XMLParser *parser) {
    // Zero is the starting value that later tests rely on: no error, no entity table, no target.
    // It also lets releaseContext run after a prepareContext that failed at its first step.
    memset(state, 0, sizeof(*state));
    state->parser = parser;
}

// Call this with the interpreter lock held: finishParseState gives back a count on the shared
// entity table, and that count is a plain int. The context is freed last, once nothing in it
// refers to the state any more.
void releaseContext(xmlParserCtxt *ctxt, ParseState *state) {
    finishParseState(state);
    freeEntityExpansion(state->expansion);
    state->expansion = nullptr;
    ctxt->_private = nullptr;
    xmlFreeParserCtxt(ctxt);
}

// Runs inside libxml2, possibly without the interpreter lock, so it only copies plain values into
// the ParseState; raiseSyntaxError makes the Python exception later.
static void collectError(void *ctx, xmlError *error) {
    xmlParserCtxt *ctxt = static_cast<xmlParserCtxt *>(ctx);
    ParseState *state = ctxt ? parseStateOf(ctxt) : nullptr;
    if (!state) return;
    // Noted before the level filter below, so that a memory failure counts whatever level it is
    // reported at.
    if (error->code == XML_ERR_NO_MEMORY) state->out_of_memory = true;
    if (error->level < XML_ERR_ERROR) return;
    // libxml2 reports a namespace URI it does not like (a non-ASCII IRI, a
    // relative one) as an error; it is a warning in substance.
    if (error->code == XML_WAR_NS_URI || error->code == XML_WAR_NS_URI_RELATIVE) return;
    if (error->domain == XML_FROM_NAMESPACE) state->namespace_error = true;
    if (state->have_error && !(error->level > state->level)) return;   // keep the first fatal one
    state->have_error = true;
    state->level = error->level;
    state->code = error->code;
    state->line = error->line;
    // For parser errors libxml2 puts the column in int2.
    state->column = error->int2;
    const char *msg = error->message ? error->message : "unknown error";
    snprintf(state->message, sizeof(state->message), "%s", msg);
    // libxml2 ends its messages with a newline; it is trimmed because raiseSyntaxError appends the
    // position to the same line of text.
    size_t n = strlen(state->message);
    while (n && (state->message[n - 1] == '\n' || state->message[n - 1] == ' ')) state->message[--n] = 0;
}

void raiseSyntaxError(ParseState *state, const char *url) {
    // An exception that is already set says more than a syntax error would, so it is left in
    // place.
    if (PyErr_Occurred()) return;
    // A parse that ran out of memory says so, in its state or (where it had
    // no context yet) in libxml2's last error.
    const xmlError *last = state->have_error ? nullptr : xmlGetLastError();
    if (state->out_of_memory || (last && last->code == XML_ERR_NO_MEMORY)) {
        PyErr_NoMemory();
        return;
    }
    if (!state->have_error) {
        snprintf(state->message, sizeof(state->message), "Document is empty");
        state->line = state->column = 1;
    }
    Ref text(ArboStr_FromFormat("%s, line %d, column %d", state->message, state->line, state->column));
    if (!text) return;
    Ref filename(url ? ArboStr_FromString(url) : newRef(Py_None));
    // The second argument has the shape Python's SyntaxError takes: file name, line, column and
    // source text, the last being None. Each Ref in this chain is null if the one before it
    // failed, so one check of error at the end is enough.
    Ref details(filename ? Py_BuildValue("(OiiO)", filename.get(), state->line, state->column, Py_None) : nullptr);
    Ref args(details ? PyTuple_Pack(2, text.get(), details.get()) : nullptr);
    Ref error(args ? PyObject_Call(etree_state.XMLSyntaxError, args.get(), nullptr) : nullptr);
    if (!error) return;
    Ref code(ArboInt_FromLong(state->code));
    Ref position(Py_BuildValue("(ii)", state->line, state->column));
    if (!code || !position || PyObject_SetAttrString(error.get(), "code", code.get()) < 0 ||
        PyObject_SetAttrString(error.get(), "position", position.get()) < 0)
        return;
    PyErr_SetObject(etree_state.XMLSyntaxError, error.get());
}

// External resources are loaded only for parsers that asked for them; every
// other load (a DTD named by a DOCTYPE, an external entity) is refused here.
static xmlExternalEntityLoader default_loader = nullptr;

// A count and not a flag, so that nested LocalSchemaResources scopes work: the inner one ending
// leaves the outer one in force. It is kept per thread so that loading a schema here changes
// nothing for contexts used by other threads.
static thread_local int local_schema_loads = 0;

LocalSchemaResources::LocalSchemaResources() { local_schema_loads++; }
LocalSchemaResources::~LocalSchemaResources() { local_schema_loads--; }

// A path, or a file: URL; anything else names another scheme.
static bool isLocalFile(const char *url) {
    if (!url) return false;
    const char *colon = strchr(url, ':');
    const char *slash = strchr(url, '/');
    // A colon that comes after a slash belongs to the path: "dir/a:b.xsd" is local. Otherwise what
    // precedes the colon is a scheme, and only "file", in any case, passes; "http" has its colon
    // at index 4 too but fails the comparison.
    if (!colon || (slash && slash < colon)) return true;
    return colon - url == 4 && strncasecmp(url, "file", 4) == 0;
}

// What a schema names is read while it is loaded: whole documents (its
// includes and imports, a DTD file), which libxml2 opens on a fresh context
// that has no input yet; entities and DTDs inside them stay refused.
static xmlParserInput *schemaResource(const char *url, const char *id, xmlParserCtxt *ctxt) {
    // A context that already has an input is in the middle of a document, so the request comes
    // from an entity or a DTD inside it and not from the schema loader.
    if (ctxt->inputNr != 0) return nullptr;
    xmlChar *resolved = nullptr;
    // With only a public identifier, the catalog supplies the location. url then points into
    // resolved, which is why that is freed only after the loader has returned.
    if (!url && id) url = reinterpret_cast<const char *>(resolved = xmlCatalogResolvePublic(BAD_CAST id));
    xmlParserInput *input = nullptr;
    if (isLocalFile(url)) {
        ctxt->options |= XML_PARSE_NONET;   // nor may a catalog turn it into a network URL
        input = default_loader(url, id, ctxt);
    }
    if (resolved) xmlFree(resolved);
    return input;
}

// A context with a ParseState belongs to a parse, and its parser's settings decide. One without a
// state gets a resource only inside a LocalSchemaResources scope. A parse that has a state
// therefore never uses the schema route, even while a schema is loading on the same thread. Null
// tells libxml2 that there is nothing to read.
static xmlParserInput *guardedLoader(const char *url, const char *id, xmlParserCtxt *ctxt) {
    ParseState *state = ctxt ? parseStateOf(ctxt) : nullptr;
    if (state && state->parser && state->parser->load_external && !state->refusing_entity && default_loader)
        return default_loader(url, id, ctxt);
    if (!state && ctxt && local_schema_loads > 0 && default_loader) return schemaResource(url, id, ctxt);
    return nullptr;
}

// libxml2 records each error as its last one before passing it on.
static void ignoreGenericError(void *ctx, const char *, ...) {
    const xmlError *last = xmlGetLastError();
    // ctx is the ParseState given to QuietGenericErrors, and may be null. The message itself is
    // dropped; only the memory failure is kept.
    if (ctx && last && last->code == XML_ERR_NO_MEMORY) static_cast<ParseState *>(ctx)->out_of_memory = true;
}

// The handler and context in force are saved before being replaced and put back by the destructor,
// so scopes must end in the reverse order of their start. libxml2 built with threads keeps these
// settings per thread, so both ends have to run on the same one.
QuietGenericErrors::QuietGenericErrors(ParseState *state) : func_(xmlGenericError), context_(xmlGenericErrorContext) {
    xmlSetGenericErrorFunc(state, ignoreGenericError);
}

QuietGenericErrors::~QuietGenericErrors() { xmlSetGenericErrorFunc(context_, func_); }

// Call this once. A second call would store guardedLoader as default_loader, and a permitted load
// would then call itself without end. The loader is process-wide, so other users of the same
// libxml2 go through it as well.
void installParserGuards() {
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

static std::string withAmpersands(const xmlChar *uri) {
    std::string out;
    // One pass, without looking again at what was written: "x&#38;y" becomes "x&y", while
    // "&#38;#38;" becomes "&#38;" and stays so.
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
    // The array holds prefix and URI in turn, so declaration i has its URI at 2 * i + 1. Most
    // elements have nothing to decode and go straight to the plain call at the end, without
    // allocating.
    for (int i = 0; i < nb_namespaces && !decode; i++) decode = keepsAmpersandReference(namespaces[2 * i + 1]);
    if (decode) {
        try {
            // (prefix, URI) pairs with the URIs decoded; the strings live until the call returns.
            std::vector<std::string> decoded(static_cast<size_t>(nb_namespaces));
            std::vector<const xmlChar *> pairs(namespaces, namespaces + 2 * nb_namespaces);
            for (int i = 0; i < nb_namespaces; i++) {
                if (!keepsAmpersandReference(pairs[2 * i + 1])) continue;
                // decoded got its full size up front and must not grow: moving a short string
                // would also move its characters, and the pointers stored in pairs would dangle.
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
    // A wrong yes is harmless: a byte 0x26 that is half of some UTF-16 character only keeps the
    // slower callback. A wrong no would leave namespace URIs undecoded, since parseMemory then
    // switches to libxml2's own callback.
    return memchr(data, '&', static_cast<size_t>(len)) != nullptr;
}

// libxml2 takes a NUL character after the root element for the end of the
// input, so that whatever follows it would be dropped unseen: input left
// over after a parse that reported no error is such a NUL.
static bool stoppedEarly(xmlParserCtxt *ctxt, ParseState *state) {
    xmlParserInput *in = ctxt->input;
    if (!in || !in->cur) return false;
    // Leftover input can sit in two places: characters already decoded but not consumed, and raw
    // bytes still waiting to be converted.
    bool left = (in->end && in->cur < in->end) || (in->buf && in->buf->raw && xmlBufUse(in->buf->raw) > 0);
    if (!left) return false;
    // Filled in as collectError would have done, so that raiseSyntaxError reports it like an error
    // from libxml2 itself, at the position where reading stopped.
    state->have_error = true;
    state->level = XML_ERR_FATAL;
    state->code = XML_ERR_INVALID_CHAR;
    state->line = in->line;
    state->column = in->col;
    snprintf(state->message, sizeof(state->message), "Char 0x0 out of allowed range");
    return true;
}

// Points into the bytes object the parser owns, so it is valid as long as the parser is. Null
// leaves the choice of encoding to libxml2.
const char *parserEncoding(XMLParser *parser) {
    return parser->encoding ? PyBytes_AS_STRING(parser->encoding) : nullptr;
}

int prepareContext(xmlParserCtxt *ctxt, ParseState *state, XMLParser *parser) {
    // Needs the interpreter lock, as it reads the entity dictionary. The parser's table is
    // replaced, not changed, and the state then takes its own count on it, so a parse running in
    // another thread keeps the older table until it finishes.
    if (refreshEntityTable(parser) < 0) return -1;
    shareEntityTable(state);
    state->main_ctxt = ctxt;
    ctxt->_private = state;
    ctxt->sax->serror = collectError;
    // Without a callback libxml2 still reads and checks the comment or processing instruction, but
    // adds no node for it.
    if (parser->remove_comments) ctxt->sax->comment = nullptr;
    if (parser->remove_pis) ctxt->sax->processingInstruction = nullptr;
    installEntityPolicy(ctxt->sax, parser);
    // Only libxml2's own tree builder is wrapped; if something else has been installed by now, it
    // is left alone.
    if (ctxt->sax->startElementNs == xmlSAX2StartElementNs) ctxt->sax->startElementNs = startElementWithNamespaceURIs;
    // It saves the reference callback it finds and falls back on it, so it has to come after
    // installEntityPolicy for a callback set there to be reached.
    installEntityTable(ctxt, state);
    return 0;
}

bool parseFailed(xmlParserCtxt *ctxt, ParseState *state) {
    // Tested before recover: a refused entity expansion fails the parse even for a parser that
    // otherwise accepts broken input.
    if (state->expansion_refused) return true;
    if (state->parser->options & XML_PARSE_RECOVER) return false;
    // An undeclared prefix is a namespace error, not a fatal one, to libxml2.
    if (!ctxt->wellFormed || state->namespace_error) return true;
    return (state->parser->options & XML_PARSE_DTDVALID) && !ctxt->valid;
}

// Takes over c_doc: it comes back accepted, or is freed and null returned with an exception set.
// Each check clears c_doc when it frees it, so the later ones are skipped and nothing is freed
// twice.
xmlDoc *acceptDocument(xmlParserCtxt *ctxt, ParseState *state, xmlDoc *c_doc, const char *url) {
    // Out of memory, libxml2 may drop parts of the document and go on.
    if (state->out_of_memory && c_doc) {
        xmlFreeDoc(c_doc);
        c_doc = nullptr;
    }
    // Asked only of a parse without errors, because one that failed normally leaves input behind
    // too. With recover set, parseFailed does not look at wellFormed, so what was read before the
    // NUL is still returned.
    if (ctxt->wellFormed && !state->namespace_error && stoppedEarly(ctxt, state)) ctxt->wellFormed = 0;
    // The root is required whatever the options, so callers such as rootOf can count on an
    // accepted document having one.
    if (c_doc && (parseFailed(ctxt, state) || !xmlDocGetRootElement(c_doc) || PyErr_Occurred())) {
        xmlFreeDoc(c_doc);
        c_doc = nullptr;
    }
    if (c_doc && c_doc->refs) {
        // A validating parse's references point at attributes the program
        // may free; nothing reads them once the parse has checked them.
        xmlFreeRefTable(static_cast<xmlRefTable *>(c_doc->refs));
        c_doc->refs = nullptr;
    }
    // Validation comes last, on a tree that has passed the other checks. Only 1 means valid; any
    // other result, a validation that could not be carried out included, rejects the document.
    if (c_doc && state->parser->schema && validateParsedDocument(state->parser->schema, c_doc, state) != 1) {
        xmlFreeDoc(c_doc);
        c_doc = nullptr;
    }
    if (!c_doc) raiseSyntaxError(state, url);
    return c_doc;
}

xmlDoc *parseMemory(XMLParser *parser, const char *data, Py_ssize_t len, const char *url,
                    const char *encoding) {
    // xmlCtxtReadMemory takes the length as an int, so a longer input would be cut by the cast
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
    Ref held_parser(newRef(reinterpret_cast<PyObject *>(parser)));   // the default one may be replaced meanwhile
    ParseState state;
    initParseState(&state, parser);
    if (prepareContext(ctxt, &state, parser) < 0) {
        releaseContext(ctxt, &state);
        return nullptr;
    }
    // The caller's encoding wins. documentFromText passes "UTF-8" for text it has converted
    // itself, which a parser made with, say, encoding="iso-8859-1" would otherwise misread.
    if (!encoding) encoding = parserEncoding(parser);
    int options = parser->options;
    xmlDoc *c_doc;
    {
        // No callback of this context calls Python code or touches a
        // Python object, and data stays held by the caller.
        WithoutLock unlocked;
        // Input without an ampersand has no namespace URI to decode.
        if (ctxt->sax->startElementNs == startElementWithNamespaceURIs && !mayHoldAmpersand(data, len))
            ctxt->sax->startElementNs = xmlSAX2StartElementNs;
        // Declared after unlocked, so it is destroyed first: the previous error handler is back
        // before the interpreter lock is taken again.
        QuietGenericErrors quiet(&state);
        c_doc = xmlCtxtReadMemory(ctxt, data, static_cast<int>(len), url, encoding, options);
    }
    // Outside the block because it needs the interpreter lock: it checks for a pending exception
    // and may raise one.
    c_doc = acceptDocument(ctxt, &state, c_doc, url);
    releaseContext(ctxt, &state);
    return c_doc;
}

// -------------------------------------------------------------- entry points

static bool unicodeHasEncodingDeclaration(PyObject *u) {
    Py_ssize_t n = ArboUnicode_GET_LENGTH(u);
    auto at = [u](Py_ssize_t i) -> Py_UCS4 { return ArboUnicode_READ_CHAR(u, i); };
    Py_ssize_t i = 0;
    while (i < n && (at(i) == ' ' || at(i) == '\t' || at(i) == '\n' || at(i) == '\r' || at(i) == 0xFEFF)) i++;
    static const char head[] = "<?xml";
    for (int k = 0; head[k]; k++, i++)
        if (i >= n || at(i) != static_cast<Py_UCS4>(head[k])) return false;
    // The search ends at the first "?>", so in '<?xml version="1.0"?><a encoding="x"/>' the
    // attribute is not taken for a declaration. Any "encoding" before that point counts, whatever
    // surrounds it.
    for (; i + 1 < n; i++) {
        if (at(i) == '?' && at(i + 1) == '>') return false;
        static const char enc[] = "encoding";
        Py_ssize_t k = 0;
        while (enc[k] && i + k < n && at(i + k) == static_cast<Py_UCS4>(enc[k])) k++;
        if (!enc[k]) return true;
    }
    return false;
}

PyObject *urlBytes(PyObject *url) {
    if (!url || url == Py_None) return newRef(Py_None);
    // Bytes are taken as they are and unicode becomes UTF-8; other types get a reference here too,
    // which the check below gives back before raising. None, returned above, stands for no URL, so
    // null is left to mean an error.
    PyObject *bytes = PyUnicode_Check(url) ? PyUnicode_AsUTF8String(url) : newRef(url);
    if (bytes && !PyBytes_Check(bytes)) {
        Py_DECREF(bytes);
        PyErr_SetString(PyExc_TypeError, "base_url must be a string");
        return nullptr;
    }
    return bytes;
}

// Parses bytes or unicode into a new document proxy (new reference).
static PyObject *documentFromText(PyObject *text, XMLParser *parser, PyObject *base_url) {
    Ref url_bytes(urlBytes(base_url));
    if (!url_bytes) return nullptr;
    const char *url = url_bytes.get() != Py_None ? PyBytes_AS_STRING(url_bytes.get()) : nullptr;
    Ref data;
    const char *encoding = nullptr;
    if (PyUnicode_Check(text)) {
        // The text is about to be encoded as UTF-8, so an encoding named inside it would no longer
        // describe the bytes libxml2 gets.
        if (unicodeHasEncodingDeclaration(text)) {
            PyErr_SetString(PyExc_ValueError,
                            "Unicode strings with encoding declaration are not supported. "
                            "Please use bytes input or XML fragments without declaration.");
            return nullptr;
        }
        data.reset(PyUnicode_AsUTF8String(text));
        if (!data) return nullptr;
        encoding = "UTF-8";
    } else if (PyBytes_Check(text) && markedEncoding(PyBytes_AS_STRING(text), PyBytes_GET_SIZE(text))) {
        // libxml2 would read the UTF-32 text as UTF-16: read it here.
        Ref decoded(PyUnicode_FromEncodedObject(text, "utf-32", "strict"));
        if (!decoded) return nullptr;
        data.reset(PyUnicode_AsUTF8String(decoded.get()));
        if (!data) return nullptr;
        encoding = "UTF-8";
    } else if (PyBytes_Check(text)) {
        // This reference, like those of the other branches, keeps the buffer alive while
        // parseMemory reads it without the interpreter lock.
        Py_INCREF(text);
        data.reset(text);
    } else {
        PyErr_Format(PyExc_TypeError, "can only parse strings, not '%.200s'", Py_TYPE(text)->tp_name);
        return nullptr;
    }
    xmlDoc *c_doc = parseMemory(parser, PyBytes_AS_STRING(data.get()), PyBytes_GET_SIZE(data.get()), url,
                                encoding);
    if (!c_doc) return nullptr;
    return reinterpret_cast<PyObject *>(newDocument(c_doc, reinterpret_cast<PyObject *>(parser)));
}

static PyObject *rootOf(PyObject *doc_obj) {
    Document *doc = reinterpret_cast<Document *>(doc_obj);
    return elementFactory(doc, xmlDocGetRootElement(doc->c_doc));
}

static PyObject *module_fromstring(PyObject *, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("text"), KW("parser"), KW("base_url"), nullptr};
    PyObject *text, *parser = Py_None, *base_url = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "O|OO:fromstring", kwlist, &text, &parser, &base_url))
        return nullptr;
    XMLParser *p = parserOrDefault(parser);
    if (!p) return nullptr;
    // With a target there may be no tree to return, so the result is whatever the target's side
    // gives, and base_url is not used.
    if (p->target) return targetParseText(p, text);
    Ref doc(documentFromText(text, p, base_url));
    if (!doc) return nullptr;
    return rootOf(doc.get());
}

PyObject *parseToDocument(PyObject *source, PyObject *parser, PyObject *base_url) {
    XMLParser *p = parserOrDefault(parser);
    if (!p) return nullptr;
    if (p->target) {
        // A tree needs the element the target's close() gives.
        Ref root(targetParseSource(p, source));
        if (!root) return nullptr;
        if (!isElement(root.get())) {
            PyErr_Format(PyExc_TypeError, "the parser's target gave '%.200s', not an element",
                         Py_TYPE(root.get())->tp_name);
            return nullptr;
        }
        // Any element will do, not just a root: its whole document is returned. The new reference
        // is taken while root still keeps the element alive.
        return newRef(reinterpret_cast<PyObject *>(reinterpret_cast<Element *>(root.get())->doc));
    }
    return parseSourceToDocument(source, p, base_url);
}

static PyObject *module_parse(PyObject *, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("source"), KW("parser"), KW("base_url"), nullptr};
    PyObject *source, *parser = Py_None, *base_url = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "O|OO:parse", kwlist, &source, &parser, &base_url))
        return nullptr;
    // Both kinds of parser end in a Document here, so one wrapping step serves them both.
    Ref doc(parseToDocument(source, parser, base_url));
    if (!doc) return nullptr;
    return newElementTree(reinterpret_cast<Document *>(doc.get()), nullptr, &ElementTreeType);
}

static PyMethodDef parse_functions[] = {
    {"fromstring", ARBO_METHOD(module_fromstring), METH_VARARGS | METH_KEYWORDS,
     "fromstring(text, parser=None, base_url=None)\n\nParses a document from a string; returns its root."},
    {"XML", ARBO_METHOD(module_fromstring), METH_VARARGS | METH_KEYWORDS,
     "XML(text, parser=None, base_url=None)\n\nParses a document from a string; returns its root."},
    {"parse", ARBO_METHOD(module_parse), METH_VARARGS | METH_KEYWORDS,
     "parse(source, parser=None, base_url=None)\n\nParses a file name, open file or file-like object; "
     "returns an ElementTree."},
    {nullptr, nullptr, 0, nullptr}};

int addParseFunctions(PyObject *module) {
    return addFunctions(module, parse_functions) < 0 ? -1 : addIterparse(module);
}

int initParserTypes() {
    PyTypeObject *t = &XMLParserType;
    t->tp_name = "arbo.etree.XMLParser";
    t->tp_doc = "XMLParser(remove_blank_text=False, remove_comments=False, remove_pis=False, "
                "strip_cdata=True, resolve_entities='internal', load_dtd=False, no_network=True, "
                "recover=False, huge_tree=False, ns_clean=False, encoding=None, target=None, dtd_validation=False, "
                "attribute_defaults=False, schema=None)\n\n"
                "A parser configuration; safe by default (no network, no external DTD or entity; "
                "entities the document declares itself are substituted).  huge_tree=True lifts "
                "libxml2's limits on the depth of the tree and on the size of single texts and names; "
                "it does not lift the bound on what entity references expand to, which is 16 MiB of "
                "text or ten times the input read so far, whichever is larger (past it the parse "
                "fails with XMLSyntaxError naming the entity).  feed() and close() "
                "parse a document that arrives in pieces.  With a target, the parser calls its start(tag, "
                "attrib), end(tag), data(text), comment(text), pi(target, text) and doctype(name, "
                "pubid, system), those it has, and close() returns what the target's close() returns.  "
                "dtd_validation validates against the document's own DTD, attribute_defaults adds the "
                "attributes it defaults, and schema (an XMLSchema, RelaxNG or DTD) validates every document "
                "parsed: an invalid one raises XMLSyntaxError (a parser with a target, which builds no "
                "tree, cannot take one, nor can iterparse(), whose loop has each element before the "
                "document is whole).";
    t->tp_basicsize = sizeof(XMLParser);
    // Py_TPFLAGS_HAVE_GC is what makes the traverse and clear slots below necessary.
    // Py_TPFLAGS_BASETYPE allows subclasses, which is why parser_new allocates through the type it
    // is given and not through XMLParserType.
    t->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC;
    // No tp_init is set: the options are fixed when the object is made, and calling __init__ on a
    // living parser does not change them.
    t->tp_new = ARBO_SLOT(parser_new);
    t->tp_dealloc = parser_dealloc;
    t->tp_traverse = parser_traverse;
    t->tp_clear = parser_clear;
    t->tp_methods = parser_methods;
    t->tp_getset = parser_getset;
    // Must come after the assignments above, since PyType_Ready builds the type's dictionary from
    // the methods and getset tables and inherits the slots left empty.
    return PyType_Ready(t);
}
