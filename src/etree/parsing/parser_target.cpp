// XMLParser(target=...): a parser that hands what it reads to an object's
// start(tag, attrib), end(tag), data(text), comment(text), pi(target,
// text), doctype(name, pubid, system) and close(), as xml.etree's does; and
// XMLParser.entity, the texts of entities the document uses without
// declaring them.  libxml2 still builds its tree underneath (so entities,
// namespaces and the parser's options work as in any parse); its callbacks
// only copy what they see into a queue, and the target is called between
// two pieces of input, never inside libxml2.
#include "names/names.h"
#include "parsing/parsing.h"

#include <libxml/SAX2.h>
#include <libxml/entities.h>

#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

enum TargetEventKind { kStart, kEnd, kData, kComment, kPI, kDoctype };

struct TargetEvent {
    TargetEventKind kind;
    std::string text[3];               // tag, data, target and text, or the doctype's three
    unsigned present = 0;              // doctype: bit per text[] that is not None
    std::vector<std::string> attrib;   // start: name, value, name, value...
};

}  // namespace

// The events of the parse under way, waiting for the target.
struct TargetQueue : SavedTreeCallbacks {
    std::deque<TargetEvent> events;
    bool out_of_memory = false;
    internalSubsetSAXFunc subset = nullptr;
    getEntitySAXFunc get_entity = nullptr;
};

// The target and its methods, looked up once when the parser is made;
// a method the target lacks is nullptr and its events are dropped.
struct ParserTarget {
    Ref target;
    Ref method[kDoctype + 1];
    Ref close;
    TargetQueue queue;
    bool running = false;   // its methods are being called
};

// Shared by the parser and the parses that read it (one parser may parse in
// several threads at once, without the interpreter lock): each holds one
// count, taken and given back with the lock held.
struct EntityTable {
    std::unordered_map<std::string, std::string> text;
    int users = 1;
};

static void releaseEntityTable(EntityTable *table) {
    if (table && --table->users == 0) delete table;
}

static const char *const kMethodNames[kDoctype + 1] = {"start", "end", "data", "comment", "pi", "doctype"};

// ------------------------------------------------------- parser callbacks

static std::string clark(const xmlChar *href, const xmlChar *name) {
    std::string s;
    if (href) {
        s += '{';
        s += reinterpret_cast<const char *>(href);
        s += '}';
    }
    if (name) s += reinterpret_cast<const char *>(name);
    return s;
}

static std::string str(const xmlChar *s) { return s ? reinterpret_cast<const char *>(s) : std::string(); }

static ParseState *stateOf(void *ctx) {
    return parseStateOf(ctx);
}

// The queue of a target parse; entities' contexts share their document's.
static TargetQueue *queueOf(void *ctx) {
    ParseState *state = stateOf(ctx);
    return state ? state->target : nullptr;
}

// Runs inside libxml2: a failure stops the parse instead of throwing.
template <class Make>
static void record(xmlParserCtxt *ctxt, TargetQueue *q, Make make) {
    try {
        TargetEvent event = make();
        if (event.kind == kData && !q->events.empty() && q->events.back().kind == kData)
            q->events.back().text[0] += event.text[0];
        else
            q->events.push_back(std::move(event));
    } catch (const std::bad_alloc &) {
        q->out_of_memory = true;
        xmlStopParser(ctxt);
    }
}

static TargetEvent textEvent(TargetEventKind kind, const xmlChar *a, const xmlChar *b = nullptr) {
    TargetEvent event{kind};
    event.text[0] = str(a);
    event.text[1] = str(b);
    return event;
}

static void addStartOf(xmlParserCtxt *ctxt, TargetQueue *q, xmlNode *c_node) {
    record(ctxt, q, [c_node] {
        TargetEvent event{kStart};
        event.text[0] = clark(c_node->ns ? c_node->ns->href : nullptr, c_node->name);
        for (xmlAttr *a = c_node->properties; a; a = a->next) {
            event.attrib.push_back(clark(a->ns ? a->ns->href : nullptr, a->name));
            xmlChar *value = xmlNodeGetContent(reinterpret_cast<xmlNode *>(a));
            std::string copied;
            try {
                copied = str(value);
            } catch (...) {
                xmlFree(value);
                throw;
            }
            xmlFree(value);
            event.attrib.push_back(std::move(copied));
        }
        return event;
    });
}

static void addEndOf(xmlParserCtxt *ctxt, TargetQueue *q, xmlNode *c_node) {
    record(ctxt, q, [c_node] {
        TargetEvent event{kEnd};
        event.text[0] = clark(c_node->ns ? c_node->ns->href : nullptr, c_node->name);
        return event;
    });
}

static void addText(xmlParserCtxt *ctxt, TargetQueue *q, const xmlChar *ch, int len) {
    record(ctxt, q, [ch, len] {
        TargetEvent event{kData};
        event.text[0].assign(reinterpret_cast<const char *>(ch), static_cast<size_t>(len));
        return event;
    });
}

static void onStart(void *ctx, const xmlChar *localname, const xmlChar *prefix, const xmlChar *uri,
                    int nb_namespaces, const xmlChar **namespaces, int nb_attributes, int nb_defaulted,
                    const xmlChar **attributes) {
    xmlParserCtxt *ctxt = static_cast<xmlParserCtxt *>(ctx);
    TargetQueue *q = queueOf(ctx);
    xmlNode *parent = ctxt->node;
    savedStart(q)(ctx, localname, prefix, uri, nb_namespaces, namespaces, nb_attributes, nb_defaulted, attributes);
    if (q && ctxt->node && ctxt->node != parent) addStartOf(ctxt, q, ctxt->node);
}

static void onEnd(void *ctx, const xmlChar *localname, const xmlChar *prefix, const xmlChar *uri) {
    xmlParserCtxt *ctxt = static_cast<xmlParserCtxt *>(ctx);
    TargetQueue *q = queueOf(ctx);
    xmlNode *c_node = ctxt->node;
    savedEnd(q)(ctx, localname, prefix, uri);
    if (q && c_node && c_node->type == XML_ELEMENT_NODE) addEndOf(ctxt, q, c_node);
}

static void onCharacters(void *ctx, const xmlChar *ch, int len) {
    TargetQueue *q = queueOf(ctx);
    savedCharacters(q)(ctx, ch, len);
    if (q) addText(static_cast<xmlParserCtxt *>(ctx), q, ch, len);
}

static void onIgnorable(void *ctx, const xmlChar *ch, int len) {
    TargetQueue *q = queueOf(ctx);
    savedIgnorable(q)(ctx, ch, len);
    if (q) addText(static_cast<xmlParserCtxt *>(ctx), q, ch, len);
}

static void onCData(void *ctx, const xmlChar *value, int len) {
    TargetQueue *q = queueOf(ctx);
    savedCData(q)(ctx, value, len);
    if (q) addText(static_cast<xmlParserCtxt *>(ctx), q, value, len);
}

static void onComment(void *ctx, const xmlChar *value) {
    xmlParserCtxt *ctxt = static_cast<xmlParserCtxt *>(ctx);
    TargetQueue *q = queueOf(ctx);
    savedComment(q)(ctx, value);
    if (q && !ctxt->inSubset) record(ctxt, q, [value] { return textEvent(kComment, value); });
}

static void onPI(void *ctx, const xmlChar *target, const xmlChar *data) {
    xmlParserCtxt *ctxt = static_cast<xmlParserCtxt *>(ctx);
    TargetQueue *q = queueOf(ctx);
    savedPI(q)(ctx, target, data);
    if (q && !ctxt->inSubset) record(ctxt, q, [target, data] { return textEvent(kPI, target, data); });
}

static void onInternalSubset(void *ctx, const xmlChar *name, const xmlChar *external_id, const xmlChar *system_id) {
    TargetQueue *q = queueOf(ctx);
    (q && q->subset ? q->subset : xmlSAX2InternalSubset)(ctx, name, external_id, system_id);
    // As in the interpreter's xml.etree: 2.7's reports only a declaration
    // that names an external DTD, 3.x's every one.
    if (!q || (!ARBO_PY3 && !system_id)) return;
    record(static_cast<xmlParserCtxt *>(ctx), q, [name, external_id, system_id] {
        TargetEvent event{kDoctype};
        const xmlChar *given[3] = {name, external_id, system_id};
        for (int i = 0; i < 3; i++) {
            event.text[i] = str(given[i]);
            if (given[i]) event.present |= 1u << i;
        }
        return event;
    });
}

// The events of a subtree that libxml2 copies into the tree without its
// callbacks, walked in document order.
static void addSubtree(xmlParserCtxt *ctxt, TargetQueue *q, xmlNode *root) {
    xmlNode *n = root;
    for (;;) {
        switch (n->type) {
        case XML_ELEMENT_NODE: addStartOf(ctxt, q, n); break;
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            if (n->content) addText(ctxt, q, n->content, xmlStrlen(n->content));
            break;
        case XML_COMMENT_NODE: record(ctxt, q, [n] { return textEvent(kComment, n->content); }); break;
        case XML_PI_NODE: record(ctxt, q, [n] { return textEvent(kPI, n->name, n->content); }); break;
        default: break;
        }
        if (n->type == XML_ELEMENT_NODE && n->children) {
            n = n->children;
            continue;
        }
        for (;;) {
            if (n->type == XML_ELEMENT_NODE) addEndOf(ctxt, q, n);
            if (n == root) return;
            if (n->next) {
                n = n->next;
                break;
            }
            n = n->parent;
        }
    }
}

// True when the reference just read stands inside a tag (an attribute
// value) of an entity's content, read from its start: libxml2 parses that
// content in one piece, without states of its own to tell.
static bool insideTag(const xmlChar *p, const xmlChar *end) {
    bool in_tag = false;
    xmlChar quote = 0;
    while (p < end) {
        if (quote) {
            if (*p == quote) quote = 0;
            p++;
        } else if (in_tag) {
            if (*p == '>') in_tag = false;
            else if (*p == '"' || *p == '\'') quote = *p;
            p++;
        } else if (*p != '<') {
            p++;
        } else {
            struct {
                const char *open, *close;
            } skipped[] = {{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}};
            bool skipping = false;
            for (auto &k : skipped) {
                size_t n = strlen(k.open);
                if (static_cast<size_t>(end - p) < n || memcmp(p, k.open, n) != 0) continue;
                const xmlChar *found = xmlStrstr(p + n, BAD_CAST k.close);
                if (!found || found >= end) return false;
                p = found + strlen(k.close);
                skipping = true;
                break;
            }
            if (!skipping) {
                in_tag = true;
                p++;
            }
        }
    }
    return in_tag;
}

// Whether a reference met now is one in content, whose entity's nodes go
// into the tree.
static bool referenceInContent(xmlParserCtxt *ctxt, ParseState *state) {
    if (ctxt->inSubset) return false;
    if (state->main_ctxt == ctxt) return ctxt->instate == XML_PARSER_CONTENT;
    xmlParserInput *input = ctxt->input;
    return input && input->base && input->cur && !insideTag(input->base, input->cur);
}

// libxml2 parses an internal entity's content (through the callbacks) at
// its first reference only, and copies what it made at the later ones:
// those copies are handed to the target from the entity here.
static xmlEntity *onGetEntity(void *ctx, const xmlChar *name) {
    xmlParserCtxt *ctxt = static_cast<xmlParserCtxt *>(ctx);
    TargetQueue *q = queueOf(ctx);
    xmlEntity *entity = (q && q->get_entity ? q->get_entity : xmlSAX2GetEntity)(ctx, name);
    ParseState *state = stateOf(ctx);
    if (!q || !entity || !ctxt->replaceEntities || entity->etype != XML_INTERNAL_GENERAL_ENTITY ||
        !entity->checked || !referenceInContent(ctxt, state))
        return entity;
    for (xmlNode *top = entity->children; top; top = top == entity->last ? nullptr : top->next)
        addSubtree(ctxt, q, top);
    return entity;
}

static void installTargetCallbacks(xmlSAXHandler *sax, TargetQueue *q) {
    SavedTreeCallbacks ours{onStart, onEnd, onCharacters, onIgnorable, onCData, onComment, onPI};
    interposeTreeCallbacks(sax, ours, q);
    q->subset = sax->internalSubset;
    sax->internalSubset = onInternalSubset;
    q->get_entity = sax->getEntity;
    sax->getEntity = onGetEntity;
}

// --------------------------------------------------- XMLParser.entity

// A reference to an entity the document does not declare, where that is
// no error (a DTD that was not read may declare it), takes its text from
// XMLParser.entity when the name is there.
static void onReference(void *ctx, const xmlChar *name) {
    xmlParserCtxt *ctxt = static_cast<xmlParserCtxt *>(ctx);
    ParseState *state = stateOf(ctx);
    EntityTable *table = state ? state->entities : nullptr;
    if (table && !xmlSAX2GetEntity(ctx, name) && !xmlGetPredefinedEntity(name)) {
        auto found = table->text.find(reinterpret_cast<const char *>(name));
        if (found != table->text.end()) {
            if (ctxt->sax->characters)
                ctxt->sax->characters(ctx, reinterpret_cast<const xmlChar *>(found->second.data()),
                                      static_cast<int>(found->second.size()));
            return;
        }
    }
    (state && state->reference ? state->reference : xmlSAX2Reference)(ctx, name);
}

// UTF-8 of a str or unicode (new reference), nullptr with the error set.
static PyObject *utf8Text(PyObject *o) {
    if (PyUnicode_Check(o)) return PyUnicode_AsUTF8String(o);
    return newRef(o);
}

int refreshEntityTable(XMLParser *parser) {
    releaseEntityTable(parser->entity_table);
    parser->entity_table = nullptr;
    if (!parser->entity || !PyDict_Check(parser->entity) || PyDict_Size(parser->entity) == 0) return 0;
    EntityTable *table = new (std::nothrow) EntityTable();
    if (!table) {
        PyErr_NoMemory();
        return -1;
    }
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    try {
        while (PyDict_Next(parser->entity, &pos, &key, &value)) {
            if (!PyBytes_Check(key) && !PyUnicode_Check(key)) continue;   // no entity has such a name
            if (!PyBytes_Check(value) && !PyUnicode_Check(value)) {
                PyErr_Format(PyExc_TypeError, "entity values must be strings, not '%.200s'",
                             Py_TYPE(value)->tp_name);
                delete table;
                return -1;
            }
            Ref name(utf8Text(key));
            Ref text(name ? utf8Text(value) : nullptr);
            if (!text) {
                delete table;
                return -1;
            }
            table->text[std::string(PyBytes_AS_STRING(name.get()), PyBytes_GET_SIZE(name.get()))] =
                std::string(PyBytes_AS_STRING(text.get()), PyBytes_GET_SIZE(text.get()));
        }
    } catch (const std::bad_alloc &) {
        delete table;
        PyErr_NoMemory();
        return -1;
    }
    parser->entity_table = table;
    return 0;
}

void shareEntityTable(ParseState *state) {
    EntityTable *table = state->parser->entity_table;
    if (table) table->users++;
    releaseEntityTable(state->entities);
    state->entities = table;
}

void finishParseState(ParseState *state) {
    releaseEntityTable(state->entities);
    state->entities = nullptr;
}

void installEntityTable(xmlParserCtxt *ctxt, ParseState *state) {
    state->reference = ctxt->sax->reference;
    ctxt->sax->reference = onReference;
}

// ------------------------------------------------------- the target side

int setParserTarget(XMLParser *parser, PyObject *target) {
    if (!target || target == Py_None) return 0;
    ParserTarget *t = new (std::nothrow) ParserTarget();
    if (!t) {
        PyErr_NoMemory();
        return -1;
    }
    parser->target = t;
    t->target.reset(newRef(target));
    // A method the target lacks is skipped; any other error in looking it up
    // is the caller's.
    for (int i = 0; i <= kDoctype + 1; i++) {
        Ref &slot = i <= kDoctype ? t->method[i] : t->close;
        PyObject *m = PyObject_GetAttrString(target, i <= kDoctype ? kMethodNames[i] : "close");
        if (!m) {
            if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
            PyErr_Clear();
        }
        slot.reset(m);
    }
    return 0;
}

void freeParserTarget(XMLParser *parser) {
    delete parser->target;
    parser->target = nullptr;
    releaseEntityTable(parser->entity_table);
    parser->entity_table = nullptr;
}

int visitParserTarget(XMLParser *parser, visitproc visit, void *arg) {
    ParserTarget *t = parser->target;
    if (!t) return 0;
    Py_VISIT(t->target.get());
    for (Ref &m : t->method) Py_VISIT(m.get());
    Py_VISIT(t->close.get());
    return 0;
}

void clearParserTarget(XMLParser *parser) {
    ParserTarget *t = parser->target;
    if (!t) return;
    // Reset one at a time: releasing one may run code that reads the others.
    for (Ref &m : t->method) Ref gone(m.release());
    Ref close(t->close.release());
    Ref target(t->target.release());
}

PyObject *parserTargetObject(XMLParser *parser) {
    return newRef(parser->target && parser->target->target ? parser->target->target.get() : Py_None);
}

int targetBusy(XMLParser *parser) {
    if (!parser->target || !parser->target->running) return 0;
    PyErr_SetString(PyExc_ValueError, "feed() and close() cannot be called while the parser is calling its target");
    return -1;
}

void attachTarget(XMLParser *parser, PushParse *push) {
    if (!parser->target || !push) return;
    TargetQueue *q = &parser->target->queue;
    q->events.clear();
    q->out_of_memory = false;
    installTargetCallbacks(push->ctxt->sax, q);
    push->state.target = q;
}

static PyObject *stringValue(const std::string &s) {
    return pyunicodeLen(reinterpret_cast<const xmlChar *>(s.data()), static_cast<Py_ssize_t>(s.size()));
}

static PyObject *eventArguments(TargetEvent &event) {
    switch (event.kind) {
    case kStart: {
        Ref attrib(PyDict_New());
        if (!attrib) return nullptr;
        for (size_t i = 0; i + 1 < event.attrib.size(); i += 2) {
            Ref name(stringValue(event.attrib[i]));
            Ref value(name ? stringValue(event.attrib[i + 1]) : nullptr);
            if (!value || PyDict_SetItem(attrib.get(), name.get(), value.get()) < 0) return nullptr;
        }
        Ref tag(stringValue(event.text[0]));
        return tag ? PyTuple_Pack(2, tag.get(), attrib.get()) : nullptr;
    }
    case kPI: {
        Ref target(stringValue(event.text[0]));
        Ref text(target ? stringValue(event.text[1]) : nullptr);
        return text ? PyTuple_Pack(2, target.get(), text.get()) : nullptr;
    }
    case kDoctype: {
        Ref args(PyTuple_New(3));
        if (!args) return nullptr;
        for (int i = 0; i < 3; i++) {
            PyObject *item = event.present & (1u << i) ? stringValue(event.text[i]) : newRef(Py_None);
            if (!item) return nullptr;
            PyTuple_SET_ITEM(args.get(), i, item);
        }
        return args.release();
    }
    default: {
        Ref text(stringValue(event.text[0]));
        return text ? PyTuple_Pack(1, text.get()) : nullptr;
    }
    }
}

static int callTarget(ParserTarget *t) {
    TargetQueue *q = &t->queue;
    while (!q->events.empty()) {
        TargetEvent event = std::move(q->events.front());
        q->events.pop_front();
        if (!t->method[event.kind]) continue;
        Ref method(newRef(t->method[event.kind].get()));
        Ref args(eventArguments(event));
        Ref result(args ? PyObject_Call(method.get(), args.get(), nullptr) : nullptr);
        if (!result) return -1;
    }
    return 0;
}

int deliverTargetEvents(XMLParser *parser, int rc) {
    ParserTarget *t = parser->target;
    if (!t) return rc;
    if (t->queue.out_of_memory) {
        t->queue.events.clear();
        PyErr_NoMemory();
        return -1;
    }
    // What came before a syntax error reaches the target first.
    PyObject *error[3] = {nullptr, nullptr, nullptr};
    if (rc < 0) PyErr_Fetch(&error[0], &error[1], &error[2]);
    t->running = true;
    Ref keep(newRef(reinterpret_cast<PyObject *>(parser)));
    int called = callTarget(t);
    t->running = false;
    t->queue.events.clear();
    if (called < 0) {
        Py_XDECREF(error[0]);
        Py_XDECREF(error[1]);
        Py_XDECREF(error[2]);
        return -1;
    }
    if (rc < 0) PyErr_Restore(error[0], error[1], error[2]);
    return rc;
}

PyObject *closeTarget(XMLParser *parser) {
    PyObject *close = parser->target ? parser->target->close.get() : nullptr;
    if (!close) Py_RETURN_NONE;
    Ref keep(newRef(close));
    return PyObject_CallObject(close, nullptr);
}
