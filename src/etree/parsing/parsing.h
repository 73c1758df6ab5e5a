// What the parsing files of the tree module share: the state one parse
// collects from libxml2 (its first error, where it was), the set-up of a
// libxml2 context for a parser's options, and the check that turns a
// finished parse into a document or an XMLSyntaxError.
#ifndef ARBO_ETREE_PARSING_H
#define ARBO_ETREE_PARSING_H

#include "module/etree_state.h"

#include <libxml/parserInternals.h>

#include <cstdio>

struct EventQueue;
struct TargetQueue;
struct EntityExpansion;

// What one parse collected from libxml2; ctxt->_private points to it
// (memory_model.h).
struct ParseState {
    XMLParser *parser;
    bool have_error;
    bool namespace_error;      // an undeclared prefix and the like
    bool refusing_entity;      // the entity being referenced must not be loaded
    bool expansion_refused;    // entities expanded past their bound: the parse was stopped
    bool out_of_memory;        // libxml2 failed an allocation: the document may lack parts
    int level;
    int code;
    int line;
    int column;
    char message[512];
    xmlParserCtxt *main_ctxt;  // the document's own context, not an entity's
    EventQueue *events;        // iterparse's queue, or nullptr
    TargetQueue *target;       // a parser target's queue, or nullptr
    referenceSAXFunc reference;   // what XMLParser.entity's callback falls back on
    EntityExpansion *expansion;   // owned; made at the first reference charged
    const xmlChar *declared_entity;   // the entity declared last, until it is looked up
    struct EntityTable *entities; // a share of the parser's XMLParser.entity table, or nullptr
};

// The state of the parse running on a context (libxml2's callbacks get it as
// ctx), or nullptr outside a parse.
static inline ParseState *parseStateOf(void *ctx) {
    return static_cast<ParseState *>(static_cast<xmlParserCtxt *>(ctx)->_private);
}

void initParseState(ParseState *state, XMLParser *parser);
// Gives back what the state holds (its share of the entity table); with
// the interpreter lock.
void finishParseState(ParseState *state);
// Frees what the parse of state holds (finishParseState), and ctxt itself.
void releaseContext(xmlParserCtxt *ctxt, ParseState *state);

// libxml2 reports some errors (encoding, I/O) through its generic channel
// too; while one of these lives, that channel is quiet (the structured one
// has them already).  Failed allocations outside a context (its input
// buffers) come only there: they are noted in state.
class QuietGenericErrors {
  public:
    explicit QuietGenericErrors(ParseState *state);
    ~QuietGenericErrors();
    QuietGenericErrors(const QuietGenericErrors &) = delete;
    QuietGenericErrors &operator=(const QuietGenericErrors &) = delete;

  private:
    xmlGenericErrorFunc func_;
    void *context_;
};

// While one of these lives on a thread, libxml2 may read there the
// documents a schema or DTD names (includes, imports, the DTD file itself)
// from local files; other loads stay refused, and nothing is read from the
// network.
class LocalSchemaResources {
  public:
    LocalSchemaResources();
    ~LocalSchemaResources();
    LocalSchemaResources(const LocalSchemaResources &) = delete;
    LocalSchemaResources &operator=(const LocalSchemaResources &) = delete;
};

// Gives ctxt the parser's options, error capture and entity policy;
// state lives as long as the context parses.  -1 with the error set when
// the parser's entity table cannot be read.
[[nodiscard]] int prepareContext(xmlParserCtxt *ctxt, ParseState *state, XMLParser *parser);

// True once the parse met an error that makes the document unusable.
[[nodiscard]] bool parseFailed(xmlParserCtxt *ctxt, ParseState *state);

// Raises XMLSyntaxError from what state collected (keeps an exception
// already set, such as one raised by a file's read()).
void raiseSyntaxError(ParseState *state, const char *url);

// The document a finished parse produced, or nullptr with the error raised
// (the document is freed then).
[[nodiscard]] xmlDoc *acceptDocument(xmlParserCtxt *ctxt, ParseState *state, xmlDoc *c_doc, const char *url);

// The tree-building callbacks of a parse as they were before iterparse or
// a parser target put its own in front of them; its own call through to
// these (to libxml2's SAX2 ones where none was saved).
struct SavedTreeCallbacks {
    startElementNsSAX2Func start = nullptr;
    endElementNsSAX2Func end = nullptr;
    charactersSAXFunc characters = nullptr;
    charactersSAXFunc ignorable = nullptr;
    cdataBlockSAXFunc cdata = nullptr;
    commentSAXFunc comment = nullptr;
    processingInstructionSAXFunc pi = nullptr;
};

// Puts each callback of ours in front of sax's, saving sax's in saved.
// Start and end always; text, CDATA, comments and PIs where sax has one
// and ours gives one; blank text only where the parser keeps it (text it
// was asked to drop stays dropped).
void interposeTreeCallbacks(xmlSAXHandler *sax, const SavedTreeCallbacks &ours, SavedTreeCallbacks *saved);

// The saved callbacks to call through to; saved may be nullptr.
startElementNsSAX2Func savedStart(const SavedTreeCallbacks *saved);
endElementNsSAX2Func savedEnd(const SavedTreeCallbacks *saved);
charactersSAXFunc savedCharacters(const SavedTreeCallbacks *saved);
charactersSAXFunc savedIgnorable(const SavedTreeCallbacks *saved);
cdataBlockSAXFunc savedCData(const SavedTreeCallbacks *saved);
commentSAXFunc savedComment(const SavedTreeCallbacks *saved);
processingInstructionSAXFunc savedPI(const SavedTreeCallbacks *saved);

// What the document's references to internal entities expand to stays
// bounded, huge_tree or not, wherever they are substituted (attribute values
// always, content unless resolve_entities is False).  With
// resolve_entities="internal", only internally declared entities are
// replaced by their content; all others stay entity-reference nodes and
// their content is never loaded.
void installEntityPolicy(xmlSAXHandler *sax, XMLParser *parser);
void freeEntityExpansion(EntityExpansion *expansion);

// The encoding libxml2 should read input in: the parser's, else nullptr.
const char *parserEncoding(XMLParser *parser);

// UTF-8 bytes of a base URL given as str or unicode (new reference); Py_None
// or nullptr give None.
[[nodiscard]] PyObject *urlBytes(PyObject *url);

// A document source read in pieces: a file name through C stdio (Python's
// file objects are not involved), anything else through its read(size),
// never all at once.  An exception raised by read() is kept and restored
// unchanged once libxml2 has stopped.
class ChunkSource {
  public:
    enum { kChunkSize = 64 * 1024 };
    ChunkSource() = default;
    ~ChunkSource();
    ChunkSource(const ChunkSource &) = delete;
    ChunkSource &operator=(const ChunkSource &) = delete;

    // -1 with TypeError or IOError set when the source cannot be read.
    [[nodiscard]] int open(PyObject *source);
    // The next piece (borrowed until the next call): its length, 0 at the
    // end, -1 with the exception set.
    [[nodiscard]] Py_ssize_t next(const char **data);
    // True when the pieces are text the source gave as unicode, passed on
    // as UTF-8 (declarations in it no longer apply).
    bool isText() const { return text_; }
    // The file's name as UTF-8 bytes (borrowed), or None.
    PyObject *url() const { return url_.get() ? url_.get() : Py_None; }
    // Hands a piece that next() gave to readInto again first.
    void putBack(const char *data, Py_ssize_t len) {
        pending_ = data;
        pending_len_ = len;
    }
    // libxml2's read callback: copies up to len bytes into buffer.
    static int readInto(void *source, char *buffer, int len);
    // Between these two, libxml2 reads without the interpreter lock: a
    // file name's pieces come without it, a file object's read() takes it
    // back for the call.
    void letGoOfLock() { unlocked_ = PyEval_SaveThread(); }
    void takeBackLock() {
        PyEval_RestoreThread(unlocked_);
        unlocked_ = nullptr;
    }
    // The read method of a file object (borrowed), for the garbage collector.
    PyObject *reader() const { return read_.get(); }
    // Puts back an exception that read() raised during a parse (or the
    // error the file name's reading met).
    void restoreError();

  private:
    FILE *file_ = nullptr;
    Ref read_;
    Ref piece_;
    Ref url_;
    char *buffer_ = nullptr;
    bool text_ = false;
    bool started_ = false;
    const char *pending_ = nullptr;   // what readInto has not handed on yet
    Py_ssize_t pending_len_ = 0;
    PyObject *error_[3] = {nullptr, nullptr, nullptr};
    int read_errno_ = 0;               // the error of a read without the lock
    PyThreadState *unlocked_ = nullptr;   // while libxml2 reads without the lock
};

// libxml2 takes a UTF-32 byte order mark for UTF-16's: the encoding such
// a mark at the start of data names, or nullptr.
const char *markedEncoding(const char *data, Py_ssize_t len);

// A document parsed from a file name, an open file or any object with
// read(size), read in chunks (new reference to a Document).
[[nodiscard]] PyObject *parseSourceToDocument(PyObject *source, XMLParser *parser, PyObject *base_url);

// One document parsed in pieces on libxml2's push parser.  It owns the
// context, and the document being built until someone takes it.
struct PushParse {
    xmlParserCtxt *ctxt;
    ParseState state;
    PyObject *url;        // UTF-8 bytes, or nullptr
    bool document_taken;  // a Document proxy owns ctxt->myDoc now
    Py_ssize_t fed;       // bytes parsed so far
};

// A new push parse with the parser's options (nullptr with the exception
// set); text: the pieces are UTF-8 made from unicode; encoding, if given,
// is the one a byte order mark named.
[[nodiscard]] PushParse *startPushParse(XMLParser *parser, PyObject *url, bool text, const char *encoding,
                          EventQueue *events);
// Parses one more piece (terminate: it is the last); -1 with XMLSyntaxError
// set as soon as the document cannot be well-formed any more.
[[nodiscard]] int feedPushParse(PushParse *push, const char *data, Py_ssize_t len, bool terminate);
// The finished document, handed over, or nullptr with the error raised.
[[nodiscard]] xmlDoc *takePushDocument(PushParse *push);
// Frees the context, and the document unless it was taken.
void freePushParse(PushParse *push);

// XMLParser.feed() and close().
PyObject *parserFeed(PyObject *parser, PyObject *data);
PyObject *parserClose(PyObject *parser, PyObject *);

[[nodiscard]] int addIterparse(PyObject *module);

// XMLParser.entity: reads the dict again for the parse to come (no Python
// code runs while libxml2 consults it); -1 with the error set.
[[nodiscard]] int refreshEntityTable(XMLParser *parser);
// The parse of state takes a share of the parser's table as it is now (the
// parser may read its dict again for another parse meanwhile).
void shareEntityTable(ParseState *state);
void installEntityTable(xmlParserCtxt *ctxt, ParseState *state);

// XMLParser(target=...): looks the target's methods up (-1 with the
// error that lookup raised); None or nullptr: no target.
[[nodiscard]] int setParserTarget(XMLParser *parser, PyObject *target);
void freeParserTarget(XMLParser *parser);
int visitParserTarget(XMLParser *parser, visitproc visit, void *arg);
void clearParserTarget(XMLParser *parser);
PyObject *parserTargetObject(XMLParser *parser);
// -1 with ValueError while the target's methods are being called.
[[nodiscard]] int targetBusy(XMLParser *parser);
// Makes push hand its events to the parser's target (nothing without one).
void attachTarget(XMLParser *parser, PushParse *push);
// Calls the target with what the last piece produced; rc is the piece's
// result (-1: its syntax error, raised once the events before it are
// delivered).  The target's own exception replaces it.
[[nodiscard]] int deliverTargetEvents(XMLParser *parser, int rc);
// What the target's close() returns (None when it has none).
[[nodiscard]] PyObject *closeTarget(XMLParser *parser);
// fromstring/parse with a target parser: feed() then close().
[[nodiscard]] PyObject *targetParseText(XMLParser *parser, PyObject *text);
[[nodiscard]] PyObject *targetParseSource(XMLParser *parser, PyObject *source);

#endif
