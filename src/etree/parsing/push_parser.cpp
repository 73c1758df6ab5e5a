// Incremental parsing on libxml2's push parser: XMLParser.feed() and
// close(), and the engine under iterparse.  Each piece is parsed as far as
// it goes, so an error is raised by the feed() that brings the byte which
// breaks the document, with libxml2's line and column.
#include "memory/proxies.h"
#include "parsing/parsing.h"
#include "tree/sibling_index.h"

#include <new>

static XMLParser *asParser(PyObject *o) { return reinterpret_cast<XMLParser *>(o); }

PushParse *startPushParse(XMLParser *parser, PyObject *url, bool text, const char *marked,
                          EventQueue *events) {
    PushParse *push = new (std::nothrow) PushParse();
    if (!push) {
        PyErr_NoMemory();
        return nullptr;
    }
    push->url = url && url != Py_None ? newRef(url) : nullptr;
    const char *c_url = push->url ? PyBytes_AS_STRING(push->url) : nullptr;
    push->ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, c_url);
    if (!push->ctxt) {
        freePushParse(push);
        PyErr_NoMemory();
        return nullptr;
    }
    int options = parser->options;
    const char *encoding = parserEncoding(parser);
    if (!encoding) encoding = marked;
    if (text) {
        encoding = "UTF-8";
        options |= XML_PARSE_IGNORE_ENC;
    }
    if (encoding && xmlCtxtResetPush(push->ctxt, nullptr, 0, c_url, encoding) != 0) {
        freePushParse(push);
        PyErr_Format(PyExc_LookupError, "unknown encoding: '%.200s'", encoding);
        return nullptr;
    }
    xmlCtxtUseOptions(push->ctxt, options);
    initParseState(&push->state, parser);
    push->state.events = events;
    if (prepareContext(push->ctxt, &push->state, parser) < 0) {
        freePushParse(push);
        return nullptr;
    }
    return push;
}

// At the end, libxml2's push parser says "Extra content at the end of the
// document" for anything unfinished; say what a whole parse would say.
static void nameUnfinishedDocument(PushParse *push) {
    ParseState *state = &push->state;
    xmlParserCtxt *ctxt = push->ctxt;
    if (!state->have_error || state->code != XML_ERR_DOCUMENT_END) return;
    if (ctxt->nameNr > 0 && ctxt->name)
        snprintf(state->message, sizeof(state->message), "Premature end of data in tag %s line %d",
                 reinterpret_cast<const char *>(ctxt->name), ctxt->node ? ctxt->node->line : state->line);
    else if (!ctxt->myDoc || !xmlDocGetRootElement(ctxt->myDoc))
        snprintf(state->message, sizeof(state->message), "%s",
                 push->fed ? "Premature end of data before the root element" : "Document is empty");
}

int feedPushParse(PushParse *push, const char *data, Py_ssize_t len, bool terminate) {
    QuietGenericErrors quiet(&push->state);
    do {
        int piece = len > (1 << 30) ? (1 << 30) : static_cast<int>(len);
        bool last = terminate && piece == len;
        // libxml2 builds into a document that others may already see.
        if (push->ctxt->myDoc) awaitTreeReaders(push->ctxt->myDoc);
        xmlParseChunk(push->ctxt, data, piece, last);
        // libxml2 added to the open elements without the tree module's
        // linking: no remembered list of siblings in the document may stay.
        if (push->ctxt->myDoc) documentGoing(push->ctxt->myDoc);
        push->fed += piece;
        if (last) nameUnfinishedDocument(push);
        data += piece;
        len -= piece;
        if (PyErr_Occurred()) return -1;
        if (parseFailed(push->ctxt, &push->state) || push->state.out_of_memory) {
            raiseSyntaxError(&push->state, push->url ? PyBytes_AS_STRING(push->url) : nullptr);
            return -1;
        }
    } while (len > 0);
    return 0;
}

xmlDoc *takePushDocument(PushParse *push) {
    xmlDoc *c_doc = push->document_taken ? nullptr : push->ctxt->myDoc;
    push->ctxt->myDoc = nullptr;
    push->document_taken = true;
    return acceptDocument(push->ctxt, &push->state, c_doc, push->url ? PyBytes_AS_STRING(push->url) : nullptr);
}

void freePushParse(PushParse *push) {
    if (!push) return;
    if (push->ctxt) {
        if (!push->document_taken && push->ctxt->myDoc) xmlFreeDoc(push->ctxt->myDoc);
        push->ctxt->myDoc = nullptr;
        releaseContext(push->ctxt, &push->state);   // and what the state holds
    } else {
        finishParseState(&push->state);
    }
    Py_XDECREF(push->url);
    delete push;
}

// ------------------------------------------------------ XMLParser.feed/close

// One more piece of the document feed() is building; text: UTF-8 made
// from unicode.
static int feedPiece(XMLParser *parser, const char *data, Py_ssize_t len, bool text) {
    if (targetBusy(parser) < 0) return -1;
    if (!parser->push) {
        if (!(parser->push = startPushParse(parser, nullptr, text, markedEncoding(data, len), nullptr))) return -1;
        attachTarget(parser, parser->push);
    } else if (refreshEntityTable(parser) < 0) {
        return -1;
    } else {
        shareEntityTable(&parser->push->state);
    }
    int rc = deliverTargetEvents(parser, feedPushParse(parser->push, data, len, false));
    if (rc < 0) {
        // The document is lost; the next feed() starts another.
        freePushParse(parser->push);
        parser->push = nullptr;
    }
    return rc;
}

PyObject *parserFeed(PyObject *o, PyObject *data) {
    Ref bytes;
    if (PyUnicode_Check(data))
        bytes.reset(PyUnicode_AsUTF8String(data));
    else if (PyBytes_Check(data))
        bytes.reset(newRef(data));
    else
        return PyErr_Format(PyExc_TypeError, "can only parse strings, not '%.200s'", Py_TYPE(data)->tp_name);
    if (!bytes) return nullptr;
    if (feedPiece(asParser(o), PyBytes_AS_STRING(bytes.get()), PyBytes_GET_SIZE(bytes.get()),
                  PyUnicode_Check(data)) < 0)
        return nullptr;
    Py_RETURN_NONE;
}

// A target parser hands the end of the document to the target and returns
// what the target's close() returns; the tree libxml2 built goes.
static PyObject *closeTargetParse(XMLParser *parser, PushParse *push) {
    int rc = deliverTargetEvents(parser, feedPushParse(push, "", 0, true));
    freePushParse(push);
    return rc < 0 ? nullptr : closeTarget(parser);
}

PyObject *parserClose(PyObject *o, PyObject *) {
    XMLParser *parser = asParser(o);
    if (targetBusy(parser) < 0) return nullptr;
    PushParse *push = parser->push;
    if (!push && (push = startPushParse(parser, nullptr, false, nullptr, nullptr))) attachTarget(parser, push);
    parser->push = nullptr;
    if (!push) return nullptr;
    if (parser->target) return closeTargetParse(parser, push);
    xmlDoc *c_doc = feedPushParse(push, "", 0, true) < 0 ? nullptr : takePushDocument(push);
    freePushParse(push);
    if (!c_doc) return nullptr;
    Ref doc(reinterpret_cast<PyObject *>(newDocument(c_doc, o)));
    if (!doc) return nullptr;
    return elementFactory(reinterpret_cast<Document *>(doc.get()), xmlDocGetRootElement(c_doc));
}

PyObject *targetParseText(XMLParser *parser, PyObject *text) {
    PyObject *o = reinterpret_cast<PyObject *>(parser);
    Ref fed(parserFeed(o, text));
    return fed ? parserClose(o, nullptr) : nullptr;
}

PyObject *targetParseSource(XMLParser *parser, PyObject *source) {
    ChunkSource input;
    if (input.open(source) < 0) return nullptr;
    for (;;) {
        const char *data;
        Py_ssize_t len = input.next(&data);
        if (len < 0) return nullptr;
        if (len == 0) break;
        if (feedPiece(parser, data, len, input.isText()) < 0) return nullptr;
    }
    return parserClose(reinterpret_cast<PyObject *>(parser), nullptr);
}
