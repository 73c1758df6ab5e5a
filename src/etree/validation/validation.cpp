// Validation on libxml2: XMLSchema, RelaxNG and DTD objects made from a
// parsed tree, a file name or a file object, each validating documents or
// single elements and keeping the reports of its last run as error_log.
// Schemas are read as safely as documents: the documents they include or
// import are read only from local files, never from the network.
#include "validation/validation.h"

#include "elements/trees.h"
#include "memory/proxies.h"
#include "names/names.h"
#include "parsing/parse.h"
#include "parsing/parsing.h"
#include "tree/standalone_tree.h"
#include "validation/error_log.h"

#include <libxml/relaxng.h>
#include <libxml/valid.h>
#include <libxml/xmlschemas.h>

#include <memory>
#include <new>
#include <vector>

namespace {

// Null until addValidation() creates them. The three parse errors derive from SchemaParseError,
// while DocumentInvalid stands apart, so code catching SchemaParseError does not catch a document
// that fails validation.
PyObject *DocumentInvalid;
PyObject *SchemaParseError;
PyObject *XMLSchemaParseError;
PyObject *RelaxNGParseError;
PyObject *DTDParseError;

// Decides which libxml2 calls schema_init() and runValidation() make. Each init sets it before
// reading anything. kXMLSchema is 0, which is also what a freshly zeroed object holds, so the kind
// alone does not tell that a schema was loaded: the pointers in Validator do.
enum Kind { kXMLSchema, kRelaxNG, kDTD };

// One layout for the base type and its three subtypes, which is what makes the cast in
// asValidator() valid for each of them. PyType_GenericNew hands it out zeroed, so a null pointer
// means "not made yet". An init fills the one of schema, relaxng and dtd that matches kind.
struct Validator {
    PyObject_HEAD
    Kind kind;
    xmlSchema *schema;
    xmlRelaxNG *relaxng;
    xmlDtd *dtd;             // owned: not part of any document
    xmlDoc *source;          // the schema's own copy of its document, kept while the schema lives
    // Owned; null until a read or a validation has stored a log. The getter gives an empty log
    // meanwhile.
    PyObject *error_log;
};

// Only the object headers are set here; initValidationTypes() fills in the slots before the types
// can be used.
PyTypeObject ValidatorType = {PyVarObject_HEAD_INIT(nullptr, 0)};
PyTypeObject XMLSchemaType = {PyVarObject_HEAD_INIT(nullptr, 0)};
PyTypeObject RelaxNGType = {PyVarObject_HEAD_INIT(nullptr, 0)};
PyTypeObject DTDType = {PyVarObject_HEAD_INIT(nullptr, 0)};

Validator *asValidator(PyObject *o) { return reinterpret_cast<Validator *>(o); }

// Takes over the caller's reference to log. Py_XSETREF stores the new log before it releases the
// old one, so code run by that release already finds a valid error_log.
void setErrorLog(Validator *self, PyObject *log) { Py_XSETREF(self->error_log, log); }

// Raises error with the first error of the log as its message and the
// log as its error_log.
std::nullptr_t raiseWithLog(PyObject *error, const ErrorCollector &log, const char *fallback) {
    // Each step runs only if the one before it gave an object, so a failure on the way leaves its
    // own Python exception set instead of error. The log built here is a separate object from the
    // validator's error_log: a later validation replaces that one, and the exception keeps its
    // own. The null result lets callers return this call directly as their PyObject *.
    Ref message(errorSummary(log.firstError(), fallback));
    Ref entries(message ? newErrorLog(log) : nullptr);
    Ref exc(entries ? PyObject_CallFunctionObjArgs(error, message.get(), nullptr) : nullptr);
    if (!exc || PyObject_SetAttrString(exc.get(), "error_log", entries.get()) < 0) return nullptr;
    PyErr_SetObject(error, exc.get());
    return nullptr;
}

// ---------------------------------------------------------------- sources

// A private copy of the document a schema is read from: a tree (its root,
// or the element given) or whatever parse() takes; nullptr with the error
// set.  Schema parsers write into the document they read.
xmlDoc *schemaDocument(PyObject *etree, PyObject *file) {
    // When both arguments are given, etree is used and file is not looked at.
    Ref parsed;
    Element *e = nullptr;
    Ref root;
    if (etree != Py_None) {
        root.reset(reinterpret_cast<PyObject *>(rootNodeOrRaise(etree)));
        if (!root) return nullptr;
    } else if (file != Py_None) {
        parsed.reset(parseToDocument(file, nullptr, nullptr));
        if (!parsed) return nullptr;
        Document *doc = reinterpret_cast<Document *>(parsed.get());
        root.reset(elementFactory(doc, xmlDocGetRootElement(doc->c_doc)));
        if (!root) return nullptr;
    } else {
        PyErr_SetString(PyExc_ValueError, "a schema needs a tree or a file to read it from");
        return nullptr;
    }
    e = reinterpret_cast<Element *>(root.get());
    // The node may also be of another kind, such as a comment or a processing instruction, which
    // cannot be the root of a schema.
    if (e->c_node->type != XML_ELEMENT_NODE) {
        PyErr_SetString(PyExc_ValueError, "a schema is read from an element");
        return nullptr;
    }
    // The copy gets a document of its own, with the element as its root even if it sat deep inside
    // a larger tree. The 1 makes the copy recursive, with attributes and namespaces. Until
    // xmlDocSetRootElement() links top in, the new document does not own it; on failure there is
    // no top, so only the document needs freeing.
    xmlDoc *copy = xmlNewDoc(BAD_CAST "1.0");
    xmlNode *top = copy ? xmlDocCopyNode(e->c_node, copy, 1) : nullptr;
    if (!top) {
        if (copy) xmlFreeDoc(copy);
        PyErr_NoMemory();
        return nullptr;
    }
    xmlDocSetRootElement(copy, top);
    // Relative locations in includes and imports are resolved against the document's URL, so
    // without it "types.xsd" would not be looked for next to the original. It is duplicated
    // because xmlFreeDoc() frees the URL of each document.
    if (e->c_node->doc->URL) copy->URL = xmlStrdup(e->c_node->doc->URL);
    return copy;
}

// -------------------------------------------------------- making schemas

// The one call that reads an XML Schema (the documents it includes too).
xmlSchema *parseXMLSchema(xmlSchemaParserCtxt *pctxt) { return xmlSchemaParse(pctxt); }
xmlRelaxNG *parseRelaxNG(xmlRelaxNGParserCtxt *pctxt) { return xmlRelaxNGParse(pctxt); }

// Shared by XMLSchema and RelaxNG, whose own inits set kind first. The order is: check the
// arguments, copy the source, parse under the guards, store the log, and only then raise if no
// schema came out.
int schema_init(PyObject *o, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("etree"), KW("file"), nullptr};
    PyObject *etree = Py_None, *file = Py_None;
    Validator *self = asValidator(o);
    if (!PyArg_ParseTupleAndKeywords(args, kw, "|OO", kwlist, &etree, &file)) return -1;
    // Python code can call __init__ again on a live object; replacing the pointer would leak the
    // old schema. After a failed read both pointers are still null, so another attempt passes this
    // check.
    if (self->schema || self->relaxng) {
        PyErr_SetString(PyExc_TypeError, "a schema is made once");
        return -1;
    }
    // A file name or file object given first stands for file=.
    if (etree != Py_None && file == Py_None && !isElement(etree) && !PyObject_TypeCheck(etree, &ElementTreeType)) {
        // For example XMLSchema("a.xsd") arrives with etree = "a.xsd" and file = None, and goes on
        // with etree = None and file = "a.xsd". With both arguments given nothing is moved, and
        // etree has to be an element or a tree.
        file = etree;
        etree = Py_None;
    }
    xmlDoc *source = schemaDocument(etree, file);
    if (!source) return -1;
    // No compiled schema can still point into the old document, since the check above found both
    // pointers null.
    if (self->source) xmlFreeDoc(self->source);   // of an earlier attempt that failed
    self->source = source;
    ErrorCollector log;
    {
        // The guards last only for this block, and an early return ends them too. Reports made
        // through the parser context reach the log by the handler set on it, those made without a
        // context by the thread capture, so both end up in one log in the order they came. The log
        // becomes Python objects only after the block has closed.
        LocalSchemaResources local;
        ThreadErrorCapture capture(&log);
        QuietGenericErrors quiet(nullptr);
        if (self->kind == kXMLSchema) {
            xmlSchemaParserCtxt *pctxt = xmlSchemaNewDocParserCtxt(source);
            if (!pctxt) return PyErr_NoMemory(), -1;
            xmlSchemaSetParserStructuredErrors(pctxt, ErrorCollector::install, &log);
            self->schema = parseXMLSchema(pctxt);
            xmlSchemaFreeParserCtxt(pctxt);
        } else {
            xmlRelaxNGParserCtxt *pctxt = xmlRelaxNGNewDocParserCtxt(source);
            if (!pctxt) return PyErr_NoMemory(), -1;
            xmlRelaxNGSetParserStructuredErrors(pctxt, ErrorCollector::install, &log);
            self->relaxng = parseRelaxNG(pctxt);
            xmlRelaxNGFreeParserCtxt(pctxt);
        }
    }
    // Comes before the test for a missing schema, so that running out of memory is raised as
    // MemoryError and not as a fault in the schema.
    if (log.outOfMemory()) return PyErr_NoMemory(), -1;
    Ref entries(newErrorLog(log));
    if (!entries) return -1;
    // Stored whether or not the read succeeded: warnings about a usable schema can be read from
    // error_log, and so can the errors after a failed init.
    setErrorLog(self, entries.release());
    if (!self->schema && !self->relaxng) {
        raiseWithLog(self->kind == kXMLSchema ? XMLSchemaParseError : RelaxNGParseError, log,
                     "the schema cannot be read");
        return -1;
    }
    return 0;
}

int xmlschema_init(PyObject *o, PyObject *args, PyObject *kw) {
    // Has to come before schema_init(), which picks the parser and the exception type by kind.
    asValidator(o)->kind = kXMLSchema;
    return schema_init(o, args, kw);
}

int relaxng_init(PyObject *o, PyObject *args, PyObject *kw) {
    asValidator(o)->kind = kRelaxNG;
    return schema_init(o, args, kw);
}

// A DTD from a file name, a file object's content, a public identifier
// (found through the catalogs, locally) or a tree's own internal subset.
xmlDtd *readDTD(PyObject *file, PyObject *external_id) {
    // A null result has two meanings that dtd_init() tells apart. With a Python exception set, the
    // argument was unusable or read() failed; without one, libxml2 could not read the DTD and its
    // reasons are in the log.
    if (external_id != Py_None) {
        Ref id(utf8(external_id));
        if (!id) return nullptr;
        return xmlParseDTD(BAD_CAST PyBytes_AS_STRING(id.get()), nullptr);
    }
    if (isElement(file) || PyObject_TypeCheck(file, &ElementTreeType)) {
        Document *doc = documentOrRaise(file);
        if (!doc) return nullptr;
        if (!doc->c_doc->intSubset) {
            PyErr_SetString(PyExc_ValueError, "the document has no DTD of its own");
            return nullptr;
        }
        // The internal subset belongs to its document and is freed with it, while the validator
        // frees its own DTD in validator_dealloc(). A copy keeps the two lifetimes apart.
        xmlDtd *copy = xmlCopyDtd(doc->c_doc->intSubset);
        if (!copy) PyErr_NoMemory();
        return copy;
    }
    // A string is taken as a file name, not as the text of a DTD. To parse text, pass an object
    // whose read() returns it.
    if (PyBytes_Check(file) || PyUnicode_Check(file)) {
        Ref name(utf8(file));
        if (!name) return nullptr;
        return xmlParseDTD(nullptr, BAD_CAST PyBytes_AS_STRING(name.get()));
    }
    Ref data(PyObject_CallMethod(file, const_cast<char *>("read"), nullptr));
    if (!data) return nullptr;
    // Text is encoded to UTF-8 so that the rest handles bytes only. If the encoding fails, data
    // becomes null and the next check returns with that exception.
    if (PyUnicode_Check(data.get())) data.reset(PyUnicode_AsUTF8String(data.get()));
    if (!data) return nullptr;
    if (!PyBytes_Check(data.get())) {
        PyErr_SetString(PyExc_TypeError, "read() of a DTD file must give a string");
        return nullptr;
    }
    // libxml2 takes the length as an int. A length of INT_MAX still passes; one byte more would
    // not survive the cast below.
    if (PyBytes_GET_SIZE(data.get()) > INT_MAX) {
        PyErr_SetString(PyExc_ValueError, "DTD too large");
        return nullptr;
    }
    xmlParserInputBuffer *buffer = xmlParserInputBufferCreateMem(
        PyBytes_AS_STRING(data.get()), static_cast<int>(PyBytes_GET_SIZE(data.get())), XML_CHAR_ENCODING_NONE);
    if (!buffer) return PyErr_NoMemory(), nullptr;
    return xmlIOParseDTD(nullptr, buffer, XML_CHAR_ENCODING_NONE);   // frees the buffer
}

int dtd_init(PyObject *o, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("file"), KW("external_id"), nullptr};
    PyObject *file = Py_None, *external_id = Py_None;
    Validator *self = asValidator(o);
    self->kind = kDTD;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "|OO:DTD", kwlist, &file, &external_id)) return -1;
    if (self->dtd) {
        PyErr_SetString(PyExc_TypeError, "a DTD is made once");
        return -1;
    }
    // Both sides are equal when neither argument was given and also when both were, so this one
    // test refuses both cases and readDTD() can rely on having exactly one.
    if ((file == Py_None) == (external_id == Py_None)) {
        PyErr_SetString(PyExc_ValueError, "DTD() takes a file or an external_id");
        return -1;
    }
    ErrorCollector log;
    {
        LocalSchemaResources local;
        ThreadErrorCapture capture(&log);
        QuietGenericErrors quiet(nullptr);
        self->dtd = readDTD(file, external_id);
    }
    // Asked before the log is looked at: an exception raised by read() or by an argument check
    // must reach the caller unchanged, not be replaced by a DTDParseError.
    if (PyErr_Occurred()) return -1;
    if (log.outOfMemory()) return PyErr_NoMemory(), -1;
    Ref entries(newErrorLog(log));
    if (!entries) return -1;
    setErrorLog(self, entries.release());
    if (!self->dtd) {
        raiseWithLog(DTDParseError, log, "the DTD cannot be read");
        return -1;
    }
    return 0;
}

void validator_dealloc(PyObject *o) {
    Validator *self = asValidator(o);
    // The schema goes before source, because a compiled XML Schema refers to nodes of the document
    // it was read from. Members that were not filled are null and skipped, so an object whose init
    // failed is released here as well.
    if (self->schema) xmlSchemaFree(self->schema);
    if (self->relaxng) xmlRelaxNGFree(self->relaxng);
    if (self->dtd) xmlFreeDtd(self->dtd);
    if (self->source) xmlFreeDoc(self->source);
    Py_XDECREF(self->error_log);
    Py_TYPE(o)->tp_free(o);
}

// ------------------------------------------------------------- validating

// RELAX NG validation keeps notes in the nodes' psvi fields, which the
// tree module uses for its own marks: they are put back afterwards.
class PreservedPsvi {
  public:
    // Saves one entry per node, followed at once by one per attribute of an element. An element
    // with two attributes takes entries 0, 1 and 2, and its first child entry 3.
    explicit PreservedPsvi(xmlNode *top) : top_(top) {
        for (xmlNode *c = top; c; c = nextInSubtree(top, c)) {
            saved_.push_back(c->psvi);
            if (c->type == XML_ELEMENT_NODE)
                for (xmlAttr *a = c->properties; a; a = a->next) saved_.push_back(a->psvi);
        }
    }
    ~PreservedPsvi() {
        // Repeats the constructor's walk and hands the entries back by position alone, so the
        // subtree must have the same nodes and attributes in the same order as when it was saved.
        // The size checks only prevent reading past the end.
        size_t i = 0;
        for (xmlNode *c = top_; c && i < saved_.size(); c = nextInSubtree(top_, c)) {
            c->psvi = saved_[i++];
            if (c->type == XML_ELEMENT_NODE)
                for (xmlAttr *a = c->properties; a && i < saved_.size(); a = a->next) a->psvi = saved_[i++];
        }
    }
    PreservedPsvi(const PreservedPsvi &) = delete;
    PreservedPsvi &operator=(const PreservedPsvi &) = delete;

  private:
    xmlNode *top_;
    std::vector<void *> saved_;
};

// A document's ID and reference tables, which DTD validation drops and
// rebuilds, are set aside meanwhile and put back as they were.
class SetAsideIds {
  public:
    explicit SetAsideIds(xmlDoc *doc) : doc_(doc), ids_(doc->ids), refs_(doc->refs) {
        doc->ids = nullptr;
        doc->refs = nullptr;
    }
    ~SetAsideIds() {
        // Whatever tables are on the document now were built during validation, so they are freed;
        // the saved ones were out of libxml2's reach meanwhile.
        if (doc_->ids) xmlFreeIDTable(static_cast<xmlIDTable *>(doc_->ids));
        if (doc_->refs) xmlFreeRefTable(static_cast<xmlRefTable *>(doc_->refs));
        doc_->ids = ids_;
        doc_->refs = refs_;
    }
    SetAsideIds(const SetAsideIds &) = delete;
    SetAsideIds &operator=(const SetAsideIds &) = delete;

  private:
    xmlDoc *doc_;
    void *ids_;
    void *refs_;
};

// The one place each kind of validation runs: 1 valid, 0 invalid, -1 when
// libxml2 could not validate at all.  c_node is the element validated;
// whole says it is the root of its document, which is validated then.
// No Python code runs here, nor does it wait: no thread may be writing the
// document without the lock (the caller waited, or the document is new).
int runValidation(Validator *self, xmlNode *c_node, bool whole, ErrorCollector *log) {
    QuietGenericErrors quiet(nullptr);
    int rc = -1;
    switch (self->kind) {
    case kXMLSchema: {
        xmlSchemaValidCtxt *vctxt = xmlSchemaNewValidCtxt(self->schema);
        if (!vctxt) return -1;
        xmlSchemaSetValidStructuredErrors(vctxt, ErrorCollector::install, log);
        // XML Schema can validate a single element where it stands, so this branch needs no
        // StandaloneTree, unlike the other two.
        rc = whole ? xmlSchemaValidateDoc(vctxt, c_node->doc) : xmlSchemaValidateOneElement(vctxt, c_node);
        xmlSchemaFreeValidCtxt(vctxt);
        break;
    }
    case kRelaxNG: {
        xmlRelaxNGValidCtxt *vctxt = xmlRelaxNGNewValidCtxt(self->relaxng);
        if (!vctxt) return -1;
        xmlRelaxNGSetValidStructuredErrors(vctxt, ErrorCollector::install, log);
        // Declared outside the block that holds StandaloneTree, so it is destroyed later: the
        // marks are restored once the element is back in its place.
        PreservedPsvi preserved(c_node);
        if (whole) {
            rc = xmlRelaxNGValidateDoc(vctxt, c_node->doc);
        } else {
            StandaloneTree alone(c_node);
            rc = xmlRelaxNGValidateDoc(vctxt, alone.doc());
        }
        xmlRelaxNGFreeValidCtxt(vctxt);
        break;
    }
    case kDTD: {
        xmlValidCtxt *vctxt = xmlNewValidCtxt();
        if (!vctxt) return -1;
        // Its reports go to the thread's structured handler, which is ours meanwhile.
        vctxt->error = nullptr;
        vctxt->warning = nullptr;
        ThreadErrorCapture capture(log);
        if (whole) {
            SetAsideIds aside(c_node->doc);
            // xmlValidateDtd() answers 1 for valid, the opposite of the schema calls, which give 0
            // for valid and a positive code for invalid. The result is turned round here so that
            // the conversion after the switch fits all three kinds.
            rc = xmlValidateDtd(vctxt, c_node->doc, self->dtd) ? 0 : 1;
        } else {
            StandaloneTree alone(c_node);
            rc = xmlValidateDtd(vctxt, alone.doc(), self->dtd) ? 0 : 1;
        }
        xmlFreeValidCtxt(vctxt);
        break;
    }
    }
    // For example 0 becomes 1 (valid), a positive error code becomes 0 (invalid), and a negative
    // result stays -1.
    if (rc < 0) return -1;
    return rc == 0 ? 1 : 0;
}

bool isWholeDocument(xmlNode *c_node) {
    // Only an XML document node counts as parent. The root element under an HTML document node,
    // whose type differs, is therefore validated as a single element.
    return c_node->parent && c_node->parent->type == XML_DOCUMENT_NODE && c_node->type == XML_ELEMENT_NODE;
}

// Validates an element or tree; 1, 0, or -1 with the error set; the log
// becomes the validator's error_log.
int validateTarget(Validator *self, PyObject *target, ErrorCollector *log) {
    // Reached by a bare _Validator, by an object whose init failed, or by a subclass that did not
    // call the base init.
    if (!self->schema && !self->relaxng && !self->dtd) {
        PyErr_SetString(PyExc_ValueError, "the validator was not made");
        return -1;
    }
    // This reference keeps the element alive through the wait and the validation below.
    Ref root(reinterpret_cast<PyObject *>(rootNodeOrRaise(target)));
    if (!root) return -1;
    Element *e = reinterpret_cast<Element *>(root.get());
    if (e->c_node->type != XML_ELEMENT_NODE) {
        PyErr_SetString(PyExc_TypeError, "only elements and trees are validated");
        return -1;
    }
    // Validation relinks a tree seen alone and leaves notes in the nodes:
    // it waits for the threads writing the document without the lock, and
    // reads the element's place only after that wait, in which other
    // threads may move it.
    awaitTreeReadersOf(e, e);
    xmlNode *c_node = e->c_node;
    int rc = runValidation(self, c_node, isWholeDocument(c_node), log);
    if (log->outOfMemory()) return PyErr_NoMemory(), -1;   // not an answer about the document
    Ref entries(newErrorLog(*log));
    if (!entries) return -1;
    setErrorLog(self, entries.release());
    if (rc < 0) {
        // libxml2 gave up. If it logged an error on the way, the answer is "invalid" with that
        // error in error_log; with nothing logged there is no reason to show, so an exception is
        // raised instead of an answer.
        if (!log->firstError()) PyErr_SetString(PyExc_MemoryError, "libxml2 could not validate");
        else rc = 0;
    }
    return PyErr_Occurred() ? -1 : rc;
}

PyObject *validator_validate(PyObject *o, PyObject *target) {
    ErrorCollector log;
    int rc = validateTarget(asValidator(o), target, &log);
    return rc < 0 ? nullptr : PyBool_FromLong(rc);
}

PyObject *validator_call(PyObject *o, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("etree"), nullptr};
    PyObject *target;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "O:__call__", kwlist, &target)) return nullptr;
    return validator_validate(o, target);
}

PyObject *assertWith(PyObject *o, PyObject *target, PyObject *error) {
    // The log is kept here and not only in the validator, so that the exception is built from the
    // records of this very run.
    ErrorCollector log;
    int rc = validateTarget(asValidator(o), target, &log);
    if (rc < 0) return nullptr;
    if (rc == 0) return raiseWithLog(error, log, "Document does not comply with the schema");
    Py_RETURN_NONE;
}

PyObject *validator_assertValid(PyObject *o, PyObject *target) { return assertWith(o, target, DocumentInvalid); }
PyObject *validator_assert(PyObject *o, PyObject *target) { return assertWith(o, target, PyExc_AssertionError); }

PyObject *validator_error_log(PyObject *o, void *) {
    Validator *self = asValidator(o);
    if (!self->error_log) return emptyErrorLog();
    return newRef(self->error_log);
}

PyMethodDef validator_methods[] = {
    {"validate", ARBO_METHOD(validator_validate), METH_O,
     "validate(self, etree)\n\nTrue if the document (a tree) or the element complies; error_log tells why "
     "not."},
    {"assertValid", ARBO_METHOD(validator_assertValid), METH_O,
     "assertValid(self, etree)\n\nRaises DocumentInvalid, with the first error's message and line, unless "
     "the document or element complies."},
    {"assert_", ARBO_METHOD(validator_assert), METH_O,
     "assert_(self, etree)\n\nThe same, raising AssertionError."},
    {nullptr, nullptr, 0, nullptr}};

PyGetSetDef validator_getset[] = {
    {KW("error_log"), ARBO_SLOT(validator_error_log), nullptr,
     KW("What libxml2 reported in the last validation (or while the schema was read)."), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

// Sets only what differs between the subtypes. PyType_Ready() lets them inherit the empty slots,
// such as deallocation, calling, methods and error_log, from ValidatorType.
int readySubtype(PyTypeObject *t, const char *name, const char *doc, initproc init) {
    t->tp_name = name;
    t->tp_doc = doc;
    t->tp_basicsize = sizeof(Validator);
    t->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
    t->tp_base = &ValidatorType;
    t->tp_init = init;
    return PyType_Ready(t);
}

PyObject *newError(const char *name, PyObject *base) {
    // The name has to contain a dot, since Python splits it into module and class. A null base
    // means Exception.
    return PyErr_NewException(const_cast<char *>(name), base, nullptr);
}

}  // namespace

bool isValidator(PyObject *o) { return PyObject_TypeCheck(o, &ValidatorType); }

int validateParsedDocument(PyObject *validator, xmlDoc *c_doc, ParseState *state) {
    xmlNode *root = xmlDocGetRootElement(c_doc);
    // A document without a root element has nothing to validate and passes.
    if (!root) return 1;
    ErrorCollector log;
    // Goes straight to runValidation(): the document is new, so there are no other threads to wait
    // for. The outcome goes into state, and the validator's own error_log stays as it was.
    int rc = runValidation(asValidator(validator), root, true, &log);
    if (log.outOfMemory()) return PyErr_NoMemory(), -1;
    if (rc == 1) return 1;
    const LogRecord *first = log.firstError();
    state->have_error = true;
    state->level = first ? first->level : XML_ERR_ERROR;
    state->code = first ? first->code : 0;
    state->line = first && first->line > 0 ? first->line : 1;
    state->column = first && first->column > 0 ? first->column : 1;
    // Cuts a message that is too long for the fixed buffer and still ends it with a null byte.
    snprintf(state->message, sizeof(state->message), "%s",
             first ? first->message.c_str() : "Document does not comply with the schema");
    return 0;
}

int initValidationTypes() {
    PyTypeObject *t = &ValidatorType;
    t->tp_name = "arbo.etree._Validator";
    t->tp_doc = "What XMLSchema, RelaxNG and DTD share: validate(), assertValid(), error_log; calling one "
                "validates.";
    t->tp_basicsize = sizeof(Validator);
    t->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
    t->tp_new = PyType_GenericNew;
    t->tp_dealloc = validator_dealloc;
    t->tp_call = ARBO_SLOT(validator_call);
    t->tp_methods = validator_methods;
    t->tp_getset = validator_getset;
    // The base is made ready first, as the subtypes inherit from it. The chain below stops at the
    // first subtype that fails, with its exception set.
    if (PyType_Ready(t) < 0) return -1;
    return readySubtype(&XMLSchemaType, "arbo.etree.XMLSchema",
                        "XMLSchema(etree=None, file=None)\n\nAn XML Schema read from a parsed tree, a file name "
                        "or a file object; xs:include and xs:import of local files are read, nothing from the "
                        "network.",
                        ARBO_SLOT(xmlschema_init)) < 0 ||
                   readySubtype(&RelaxNGType, "arbo.etree.RelaxNG",
                                "RelaxNG(etree=None, file=None)\n\nA RELAX NG grammar (XML syntax) read from a "
                                "parsed tree, a file name or a file object; includes of local files are read, "
                                "nothing from the network.",
                                ARBO_SLOT(relaxng_init)) < 0 ||
                   readySubtype(&DTDType, "arbo.etree.DTD",
                                "DTD(file=None, external_id=None)\n\nA DTD read from a file name, a file "
                                "object, a parsed tree's own DTD, or a public identifier the XML catalogs map "
                                "to a local file.",
                                ARBO_SLOT(dtd_init)) < 0
               ? -1
               : 0;
}

int addValidation(PyObject *module) {
    // The order matters: SchemaParseError must exist before the three errors that take it as their
    // base, and || evaluates from left to right and stops at the first failure.
    if (!(DocumentInvalid = newError("arbo.etree.DocumentInvalid", nullptr)) ||
        !(SchemaParseError = newError("arbo.etree.SchemaParseError", nullptr)) ||
        !(XMLSchemaParseError = newError("arbo.etree.XMLSchemaParseError", SchemaParseError)) ||
        !(RelaxNGParseError = newError("arbo.etree.RelaxNGParseError", SchemaParseError)) ||
        !(DTDParseError = newError("arbo.etree.DTDParseError", SchemaParseError)))
        return -1;
    // Filled at run time, after the exceptions were created, because their globals are null before
    // that. The types must have been through initValidationTypes() by now.
    struct {
        const char *name;
        PyObject *value;
    } names[] = {
        {"DocumentInvalid", DocumentInvalid},
        {"SchemaParseError", SchemaParseError},
        {"XMLSchemaParseError", XMLSchemaParseError},
        {"RelaxNGParseError", RelaxNGParseError},
        {"DTDParseError", DTDParseError},
        {"_Validator", reinterpret_cast<PyObject *>(&ValidatorType)},
        {"XMLSchema", reinterpret_cast<PyObject *>(&XMLSchemaType)},
        {"RelaxNG", reinterpret_cast<PyObject *>(&RelaxNGType)},
        {"DTD", reinterpret_cast<PyObject *>(&DTDType)},
    };
    for (auto &n : names)
        if (addModuleObject(module, n.name, Ref::borrowed(n.value)) < 0) return -1;
    return addErrorLogTypes(module);
}
