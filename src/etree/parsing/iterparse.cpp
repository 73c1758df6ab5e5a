// iterparse: a document read in pieces on libxml2's push parser, handed out
// as (event, element) pairs while it is being built.  The parser's own
// callbacks only note events (no Python code runs inside libxml2); the
// proxies are made when the events are handed out, between two pieces.
// The loop may change the tree meanwhile, clear() what it has seen and
// delete it: the elements still open and those with events waiting are
// held, so they outlive whatever the loop does to them.
#include "memory/proxies.h"
#include "names/names.h"
#include "names/namespaces.h"
#include "parsing/parse.h"
#include "parsing/parsing.h"
#include "search/tag_matching.h"

#include <libxml/SAX2.h>

#include <deque>
#include <new>
#include <string>
#include <vector>

namespace {

enum EventKind { kStart, kEnd, kStartNs, kEndNs, kComment, kPI, kEventKinds };

const char *const kEventNames[kEventKinds] = {"start", "end", "start-ns", "end-ns", "comment", "pi"};

struct QueuedEvent {
    EventKind kind;
    xmlNode *node;   // held until handed out; nullptr for namespace events
};

// A declaration as start-ns hands it out, copied when it was parsed.
struct Declaration {
    std::string prefix;
    std::string href;
};

}  // namespace

// What the parser's callbacks note for the iterator: the events asked for,
// on the elements that the tag filter lets through.
struct EventQueue : SavedTreeCallbacks {
    unsigned wanted = 0;   // bit per EventKind
    std::vector<ArboElementTagMatcher> matchers;   // empty: every node
    std::deque<QueuedEvent> events;
    std::deque<Declaration> declarations;   // one per start-ns event, in order
    xmlNode *text_node = nullptr;   // the text node libxml2 last added to
    // The declarations in scope, as the document made them: (prefix, href)
    // pairs interned in the parse's dictionary, and where each open
    // element's own begin.
    std::vector<const xmlChar *> scope;
    std::vector<size_t> scope_marks;
    bool out_of_memory = false;

    bool wants(EventKind kind) const { return wanted & (1u << kind); }
    bool matches(xmlNode *c_node) const {
        if (matchers.empty()) return true;
        for (const ArboElementTagMatcher &m : matchers)
            if (matcherMatches(&m, c_node)) return true;
        return false;
    }
    // Runs inside libxml2: a failure stops the parse instead of throwing.
    void add(EventKind kind, xmlNode *c_node, const xmlChar *prefix = nullptr, const xmlChar *href = nullptr) {
        try {
            if (kind == kStartNs)
                declarations.push_back(Declaration{prefix ? reinterpret_cast<const char *>(prefix) : "",
                                                   href ? reinterpret_cast<const char *>(href) : ""});
            events.push_back(QueuedEvent{kind, c_node});
        } catch (const std::bad_alloc &) {
            out_of_memory = true;
            return;
        }
        if (c_node) holdNode(c_node);
    }
    ~EventQueue() {
        for (ArboElementTagMatcher &m : matchers) clearTagMatch(&m);
    }
};

// ------------------------------------------------------- parser callbacks

// The queue of the document's own context; nullptr inside an entity's
// content, whose nodes are copied into the tree and never handed out.
static EventQueue *queueOf(void *ctx) {
    xmlParserCtxt *ctxt = static_cast<xmlParserCtxt *>(ctx);
    ParseState *state = parseStateOf(ctxt);
    if (!state || state->main_ctxt != ctxt || !state->events) return nullptr;
    if (state->events->out_of_memory) {
        xmlStopParser(ctxt);
        return nullptr;
    }
    return state->events;
}

// The queue whose saved callbacks to call through to, in any context of
// the parse; nullptr in a context libxml2 made without our state.
static EventQueue *anyQueueOf(void *ctx) {
    ParseState *state = parseStateOf(ctx);
    return state ? state->events : nullptr;
}

static void onStart(void *ctx, const xmlChar *localname, const xmlChar *prefix, const xmlChar *uri,
                    int nb_namespaces, const xmlChar **namespaces, int nb_attributes, int nb_defaulted,
                    const xmlChar **attributes) {
    xmlParserCtxt *ctxt = static_cast<xmlParserCtxt *>(ctx);
    xmlNode *parent = ctxt->node;
    savedStart(anyQueueOf(ctx))(ctx, localname, prefix, uri, nb_namespaces, namespaces, nb_attributes,
                                nb_defaulted, attributes);
    EventQueue *q = queueOf(ctx);
    xmlNode *c_node = ctxt->node;
    if (!q || !c_node || c_node == parent) return;
    try {
        q->scope_marks.push_back(q->scope.size());
        for (int i = 0; i < nb_namespaces; i++) {
            const xmlChar *p = namespaces[2 * i], *href = namespaces[2 * i + 1];
            q->scope.push_back(p ? xmlDictLookup(ctxt->dict, p, -1) : nullptr);
            q->scope.push_back(href ? xmlDictLookup(ctxt->dict, href, -1) : xmlDictLookup(ctxt->dict, BAD_CAST "", 0));
        }
    } catch (const std::bad_alloc &) {
        q->out_of_memory = true;
        return;
    }
    if (q->wants(kStartNs))
        for (xmlNs *ns = c_node->nsDef; ns; ns = ns->next) q->add(kStartNs, nullptr, ns->prefix, ns->href);
    if (q->wants(kStart) && q->matches(c_node)) q->add(kStart, c_node);
}

static void onEnd(void *ctx, const xmlChar *localname, const xmlChar *prefix, const xmlChar *uri) {
    xmlParserCtxt *ctxt = static_cast<xmlParserCtxt *>(ctx);
    xmlNode *c_node = ctxt->node;
    savedEnd(anyQueueOf(ctx))(ctx, localname, prefix, uri);
    EventQueue *q = queueOf(ctx);
    if (!q || !c_node || c_node->type != XML_ELEMENT_NODE) return;
    if (!q->scope_marks.empty()) {
        q->scope.resize(q->scope_marks.back());
        q->scope_marks.pop_back();
    }
    if (q->wants(kEnd) && q->matches(c_node)) q->add(kEnd, c_node);
    if (q->wants(kEndNs))
        for (xmlNs *ns = c_node->nsDef; ns; ns = ns->next) q->add(kEndNs, nullptr);
}

static xmlNode *lastChildOf(xmlParserCtxt *ctxt, xmlNode *parent) {
    return parent ? parent->last : (ctxt->myDoc ? ctxt->myDoc->last : nullptr);
}

// The node a comment or PI callback just added, or nullptr.
static xmlNode *addedNode(xmlParserCtxt *ctxt, xmlNode *parent, xmlNode *last_before, xmlElementType type) {
    if (ctxt->inSubset) return nullptr;
    xmlNode *last = lastChildOf(ctxt, parent);
    return last && last != last_before && last->type == type ? last : nullptr;
}

static void onComment(void *ctx, const xmlChar *value) {
    xmlParserCtxt *ctxt = static_cast<xmlParserCtxt *>(ctx);
    xmlNode *parent = ctxt->node;
    xmlNode *before = lastChildOf(ctxt, parent);
    savedComment(anyQueueOf(ctx))(ctx, value);
    EventQueue *q = queueOf(ctx);
    xmlNode *c_node = q ? addedNode(ctxt, parent, before, XML_COMMENT_NODE) : nullptr;
    if (c_node && q->matches(c_node)) q->add(kComment, c_node);
}

static void onPI(void *ctx, const xmlChar *target, const xmlChar *data) {
    xmlParserCtxt *ctxt = static_cast<xmlParserCtxt *>(ctx);
    xmlNode *parent = ctxt->node;
    xmlNode *before = lastChildOf(ctxt, parent);
    savedPI(anyQueueOf(ctx))(ctx, target, data);
    EventQueue *q = queueOf(ctx);
    xmlNode *c_node = q ? addedNode(ctxt, parent, before, XML_PI_NODE) : nullptr;
    if (c_node && q->matches(c_node)) q->add(kPI, c_node);
}

// libxml2 appends text to the last text node it made in place, trusting
// the length it remembers.  The loop may have replaced that node or taken
// the element that followed it out of the tree (so that an older text node
// is last now): unless the last node is the one libxml2 made, it forgets
// the length and appends the slow and safe way.
static void forgetForeignText(xmlParserCtxt *ctxt, EventQueue *q) {
    if (ctxt->node && ctxt->node->last == q->text_node) return;
    ctxt->nodemem = 0;
    ctxt->nodelen = 0;
}

static void noteText(xmlParserCtxt *ctxt, EventQueue *q) {
    q->text_node = ctxt->node ? ctxt->node->last : nullptr;
}

static void onCharacters(void *ctx, const xmlChar *ch, int len) {
    xmlParserCtxt *ctxt = static_cast<xmlParserCtxt *>(ctx);
    EventQueue *q = anyQueueOf(ctx);
    if (!q) return xmlSAX2Characters(ctx, ch, len);
    forgetForeignText(ctxt, q);
    savedCharacters(q)(ctx, ch, len);
    noteText(ctxt, q);
}

static void onIgnorable(void *ctx, const xmlChar *ch, int len) {
    xmlParserCtxt *ctxt = static_cast<xmlParserCtxt *>(ctx);
    EventQueue *q = anyQueueOf(ctx);
    if (!q) return xmlSAX2Characters(ctx, ch, len);
    forgetForeignText(ctxt, q);
    savedIgnorable(q)(ctx, ch, len);
    noteText(ctxt, q);
}

static void onCData(void *ctx, const xmlChar *value, int len) {
    xmlParserCtxt *ctxt = static_cast<xmlParserCtxt *>(ctx);
    EventQueue *q = anyQueueOf(ctx);
    if (!q) return xmlSAX2CDataBlock(ctx, value, len);
    forgetForeignText(ctxt, q);
    savedCData(q)(ctx, value, len);
    noteText(ctxt, q);
}

static void forgetTextBeforePiece(xmlParserCtxt *ctxt, EventQueue *q) {
    q->text_node = nullptr;
    ctxt->nodemem = 0;
    ctxt->nodelen = 0;
}

// libxml2 finds the namespace of each new element and attribute by looking
// its prefix up from the element being filled.  The loop may have taken an
// open element out of its parent, moved it, or removed declarations that
// nothing used yet (cleanup_namespaces): before each piece, every open
// element gets again the declarations the document has in scope there.
static void keepNamespacesInScope(xmlParserCtxt *ctxt, EventQueue *q) {
    if (q->scope_marks.size() != static_cast<size_t>(ctxt->nodeNr)) return;
    std::vector<const xmlChar *> seen;
    for (int k = 0; k < ctxt->nodeNr; k++) {
        xmlNode *open = ctxt->nodeTab[k];
        size_t end = k + 1 < ctxt->nodeNr ? q->scope_marks[k + 1] : q->scope.size();
        seen.clear();
        for (size_t i = end; i >= 2; i -= 2) {
            const xmlChar *prefix = q->scope[i - 2], *href = q->scope[i - 1];
            bool shadowed = false;
            for (const xmlChar *p : seen) shadowed = shadowed || p == prefix;
            if (shadowed) continue;
            seen.push_back(prefix);
            xmlNs *found = xmlSearchNs(open->doc, open, prefix);
            if (found && xmlStrEqual(found->href, href)) continue;
            (void)newNs(open, href, prefix);   // nullptr where the element declares the prefix otherwise
        }
    }
}

static void installEventCallbacks(xmlSAXHandler *sax, EventQueue *q) {
    SavedTreeCallbacks ours{onStart, onEnd, onCharacters, onIgnorable, onCData,
                            q->wants(kComment) ? onComment : nullptr, q->wants(kPI) ? onPI : nullptr};
    interposeTreeCallbacks(sax, ours, q);
}

// ------------------------------------------------------------ the iterator

namespace {

struct IterParse {
    PyObject_HEAD
    PyObject *parser;          // the XMLParser whose options apply
    PyObject *root;            // the root element once the document is complete, else None
    Document *doc;             // once libxml2 has begun the document
    ChunkSource *source;       // nullptr once read to the end
    PushParse *push;           // nullptr before the first piece and after the end
    EventQueue *queue;
    std::vector<xmlNode *> *open;   // the elements still open after the last piece, held
    PyObject *error[3];        // raised once the events before it are handed out
    bool finished;
    bool running;
};

}  // namespace

static PyTypeObject IterParseType = {PyVarObject_HEAD_INIT(nullptr, 0)};
static PyObject *event_names[kEventKinds];

static IterParse *asIter(PyObject *o) { return reinterpret_cast<IterParse *>(o); }

// Lets go of every node held and of the parse itself.
static void stopParsing(IterParse *it) {
    if (it->queue) {
        for (QueuedEvent &event : it->queue->events)
            if (event.node) letGoNode(event.node);
        it->queue->events.clear();
        it->queue->declarations.clear();
    }
    if (it->open) {
        for (xmlNode *c : *it->open) letGoNode(c);
        it->open->clear();
    }
    freePushParse(it->push);
    it->push = nullptr;
    delete it->source;
    it->source = nullptr;
    it->finished = true;
}

static void clearError(IterParse *it) {
    for (PyObject *&o : it->error) Py_CLEAR(o);
}

static void iterparse_dealloc(PyObject *o) {
    IterParse *it = asIter(o);
    PyObject_GC_UnTrack(o);
    stopParsing(it);
    delete it->queue;
    delete it->open;
    clearError(it);
    Py_CLEAR(it->root);
    Py_CLEAR(it->doc);
    Py_CLEAR(it->parser);
    Py_TYPE(o)->tp_free(o);
}

static int iterparse_traverse(PyObject *o, visitproc visit, void *arg) {
    IterParse *it = asIter(o);
    Py_VISIT(it->parser);
    Py_VISIT(it->root);
    Py_VISIT(it->doc);
    Py_VISIT(it->error[1]);
    if (it->source) Py_VISIT(it->source->reader());
    return 0;
}

static int iterparse_clear(PyObject *o) {
    IterParse *it = asIter(o);
    stopParsing(it);
    clearError(it);
    Py_CLEAR(it->root);
    Py_CLEAR(it->doc);
    return 0;
}

// The events argument: a sequence of names; sets the queue's bits.
static int setWantedEvents(EventQueue *q, PyObject *events) {
    if (!events || events == Py_None) {
        q->wanted = 1u << kEnd;
        return 0;
    }
    Ref seq(PySequence_Fast(events, "events must be a sequence of event names"));
    if (!seq) return -1;
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(seq.get()); i++) {
        PyObject *name = PySequence_Fast_GET_ITEM(seq.get(), i);
        int found = -1;
        for (int k = 0; k < kEventKinds && found < 0; k++) {
            int equal = PyObject_RichCompareBool(name, event_names[k], Py_EQ);
            if (equal < 0) return -1;
            if (equal) found = k;
        }
        if (found < 0) {
            Ref shown(PyObject_Repr(name));
            PyErr_Format(PyExc_ValueError, "unknown event %.200s", shown ? ArboStr_AsString(shown.get()) : "?");
            return -1;
        }
        q->wanted |= 1u << found;
    }
    return 0;
}

// The tag argument: None, one tag filter, or a sequence of them.
static int setTagFilter(EventQueue *q, PyObject *tag) {
    if (!tag || tag == Py_None) return 0;
    bool many = PyTuple_Check(tag) || PyList_Check(tag);
    Ref seq(many ? PySequence_Fast(tag, "tag") : PyTuple_Pack(1, tag));
    if (!seq) return -1;
    Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
    q->matchers.assign(static_cast<size_t>(n), ArboElementTagMatcher());
    for (Py_ssize_t i = 0; i < n; i++)
        if (initTagMatch(&q->matchers[static_cast<size_t>(i)], PySequence_Fast_GET_ITEM(seq.get(), i)) < 0)
            return -1;
    return 0;
}

// The parser: the one given, or one made from the remaining keywords.
static PyObject *chooseParser(PyObject *parser, PyObject *options) {
    bool has_options = options && PyDict_Size(options) > 0;
    if (parser && parser != Py_None) {
        if (has_options) {
            PyErr_SetString(PyExc_TypeError, "iterparse() takes a parser or parser options, not both");
            return nullptr;
        }
        XMLParser *p = parserOrDefault(parser);
        return p ? newRef(reinterpret_cast<PyObject *>(p)) : nullptr;
    }
    if (!has_options) return newRef(etree_state.default_parser);
    Ref no_args(PyTuple_New(0));
    return no_args ? PyObject_Call(reinterpret_cast<PyObject *>(&XMLParserType), no_args.get(), options) : nullptr;
}

static PyObject *iterparse_new(PyTypeObject *type, PyObject *args, PyObject *kw) {
    PyObject *source = nullptr, *events = nullptr, *tag = nullptr, *parser = nullptr;
    if (!PyArg_UnpackTuple(args, "iterparse", 0, 3, &source, &events, &tag)) return nullptr;
    Ref options(kw ? PyDict_Copy(kw) : PyDict_New());
    if (!options) return nullptr;
    struct {
        const char *name;
        PyObject **value;
    } named[] = {{"source", &source}, {"events", &events}, {"tag", &tag}, {"parser", &parser}};
    for (auto &n : named) {
        PyObject *value = PyDict_GetItemString(options.get(), n.name);
        if (!value) continue;
        if (*n.value) {
            PyErr_Format(PyExc_TypeError, "iterparse() got multiple values for keyword argument '%s'", n.name);
            return nullptr;
        }
        *n.value = value;
    }
    // Borrowed from the copy until these keys are dropped from it.
    Ref held(PyTuple_Pack(4, source ? source : Py_None, events ? events : Py_None, tag ? tag : Py_None,
                          parser ? parser : Py_None));
    if (!held) return nullptr;
    for (auto &n : named)
        if (PyDict_GetItemString(options.get(), n.name) && PyDict_DelItemString(options.get(), n.name) < 0)
            return nullptr;
    if (!source) {
        PyErr_SetString(PyExc_TypeError, "iterparse() takes at least 1 argument (0 given)");
        return nullptr;
    }
    Ref self(type->tp_alloc(type, 0));
    if (!self) return nullptr;
    IterParse *it = asIter(self.get());
    it->root = newRef(Py_None);
    it->queue = new (std::nothrow) EventQueue();
    it->open = new (std::nothrow) std::vector<xmlNode *>();
    it->source = new (std::nothrow) ChunkSource();
    if (!it->queue || !it->open || !it->source) return PyErr_NoMemory();
    if (setWantedEvents(it->queue, events) < 0 || setTagFilter(it->queue, tag) < 0) return nullptr;
    it->parser = chooseParser(parser, options.get());
    if (!it->parser) return nullptr;
    if (reinterpret_cast<XMLParser *>(it->parser)->schema) {
        // The loop has each element before the document is whole, and may
        // clear it: there is no tree to validate afterwards.
        PyErr_SetString(PyExc_ValueError, "iterparse() cannot validate: use a parser without schema=");
        return nullptr;
    }
    if (it->source->open(source) < 0) return nullptr;
    return self.release();
}

// After a piece: the elements now open are held, those closed meanwhile
// let go, and what the parse added under open elements that the loop took
// out of the tree joins their detached subtree.
static void holdOpenElements(IterParse *it) {
    for (xmlNode *c : *it->open) adoptParsedNodes(c);
    std::vector<xmlNode *> before;
    before.swap(*it->open);
    xmlParserCtxt *ctxt = it->push ? it->push->ctxt : nullptr;
    if (ctxt && !it->finished) {
        for (int i = 0; i < ctxt->nodeNr; i++) {
            if (!ctxt->nodeTab[i]) continue;
            holdNode(ctxt->nodeTab[i]);
            it->open->push_back(ctxt->nodeTab[i]);
        }
    }
    for (xmlNode *c : before) letGoNode(c);
}

// The document proxy, made once libxml2 has begun the document; -1 with
// the exception set (the document is gone then, and with it every node the
// queue held).
static int adoptDocument(IterParse *it) {
    xmlParserCtxt *ctxt = it->push->ctxt;
    if (it->doc || !ctxt->myDoc) return 0;
    it->push->document_taken = true;
    it->doc = newDocument(ctxt->myDoc, it->parser);
    if (it->doc) return 0;
    ctxt->myDoc = nullptr;
    for (QueuedEvent &event : it->queue->events)
        if (event.node) forgetHold(event.node);
    it->queue->events.clear();
    it->queue->declarations.clear();
    return -1;
}

// Reads and parses the next piece; 0 when events may have come, -1 with
// the exception set (a read() error, not a syntax error: that waits until
// the events before it are handed out).
static int parseNextPiece(IterParse *it) {
    const char *data;
    Py_ssize_t len = it->source->next(&data);
    if (len < 0) return -1;
    if (!it->push) {
        XMLParser *parser = reinterpret_cast<XMLParser *>(it->parser);
        it->push = startPushParse(parser, it->source->url(), it->source->isText(), markedEncoding(data, len),
                                  it->queue);
        if (!it->push) return -1;
        installEventCallbacks(it->push->ctxt->sax, it->queue);
    }
    // The loop may have replaced the text that libxml2 was adding to.
    forgetTextBeforePiece(it->push->ctxt, it->queue);
    keepNamespacesInScope(it->push->ctxt, it->queue);
    int rc = feedPushParse(it->push, data, len, len == 0);
    if (rc < 0) PyErr_Fetch(&it->error[0], &it->error[1], &it->error[2]);
    if (adoptDocument(it) < 0) return -1;
    if (it->queue->out_of_memory) {
        PyErr_NoMemory();
        return -1;
    }
    if (rc < 0 || len == 0) {
        if (rc == 0 && it->doc) {
            xmlNode *root = xmlDocGetRootElement(it->doc->c_doc);
            PyObject *proxy = root ? elementFactory(it->doc, root) : nullptr;
            if (!proxy) return -1;
            Py_SETREF(it->root, proxy);
        }
        it->finished = true;
        holdOpenElements(it);
        freePushParse(it->push);
        it->push = nullptr;
        delete it->source;
        it->source = nullptr;
        return 0;
    }
    holdOpenElements(it);
    return 0;
}

static PyObject *eventValue(IterParse *it, QueuedEvent &event) {
    switch (event.kind) {
    case kStartNs: {
        Declaration d = std::move(it->queue->declarations.front());
        it->queue->declarations.pop_front();
        Ref prefix(pyunicodeLen(reinterpret_cast<const xmlChar *>(d.prefix.data()),
                                static_cast<Py_ssize_t>(d.prefix.size())));
        Ref href(prefix ? pyunicodeLen(reinterpret_cast<const xmlChar *>(d.href.data()),
                                       static_cast<Py_ssize_t>(d.href.size()))
                        : nullptr);
        return href ? PyTuple_Pack(2, prefix.get(), href.get()) : nullptr;
    }
    case kEndNs: return newRef(Py_None);
    default: return elementFactory(it->doc, event.node);
    }
}

// The next (event, value) pair; nullptr at the end or with the exception set.
static PyObject *nextEvent(IterParse *it) {
    for (;;) {
        if (!it->queue->events.empty()) {
            QueuedEvent event = std::move(it->queue->events.front());
            it->queue->events.pop_front();
            Ref value(eventValue(it, event));
            if (event.node) letGoNode(event.node);
            if (!value) return nullptr;
            return PyTuple_Pack(2, event_names[event.kind], value.get());
        }
        if (it->error[0]) {
            PyErr_Restore(it->error[0], it->error[1], it->error[2]);
            it->error[0] = it->error[1] = it->error[2] = nullptr;
            return nullptr;
        }
        if (it->finished) return nullptr;
        if (parseNextPiece(it) < 0) {
            stopParsing(it);
            return nullptr;
        }
    }
}

static PyObject *iterparse_next(PyObject *o) {
    IterParse *it = asIter(o);
    if (it->running) {
        PyErr_SetString(PyExc_ValueError, "iterparse is already running");
        return nullptr;
    }
    it->running = true;
    PyObject *result = nextEvent(it);
    it->running = false;
    return result;
}

static PyObject *iterparse_root(PyObject *o, void *) { return newRef(asIter(o)->root); }

static PyGetSetDef iterparse_getset[] = {
    {const_cast<char *>("root"), ARBO_SLOT(iterparse_root), nullptr,
     const_cast<char *>("The root element once the whole document is read, else None."), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

int addIterparse(PyObject *module) {
    for (int k = 0; k < kEventKinds; k++)
        if (!event_names[k] && !(event_names[k] = ArboStr_InternFromString(kEventNames[k]))) return -1;
    PyTypeObject *t = &IterParseType;
    t->tp_name = "arbo.etree.iterparse";
    t->tp_doc = "iterparse(source, events=(\"end\",), tag=None, **parser_options)\n\n"
                "Parses a file name or file-like object in pieces and yields (event, value) pairs while "
                "the tree is built: 'start' and 'end' with the element (complete at 'end'), 'start-ns' "
                "with (prefix, uri), 'end-ns' with None, 'comment' and 'pi' with the node.  tag limits "
                "the events to elements matching it (or one of a sequence); parser= or the keywords of "
                "XMLParser() set the parser.  The loop may clear() elements and delete the ones it has "
                "seen; the root attribute gives the root once the document is read.";
    t->tp_basicsize = sizeof(IterParse);
    t->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
    t->tp_new = ARBO_SLOT(iterparse_new);
    t->tp_dealloc = iterparse_dealloc;
    t->tp_traverse = iterparse_traverse;
    t->tp_clear = iterparse_clear;
    t->tp_iter = PyObject_SelfIter;
    t->tp_iternext = ARBO_ITERNEXT(iterparse_next);
    t->tp_getset = iterparse_getset;
    if (PyType_Ready(t) < 0) return -1;
    Py_INCREF(t);
    return PyModule_AddObject(module, "iterparse", reinterpret_cast<PyObject *>(t));
}
