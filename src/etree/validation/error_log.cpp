// Error logs: the entries libxml2 reported while a schema was loaded or a
// document validated, as _LogEntry objects in an _ErrorLog.
#include "validation/error_log.h"

#include "names/names.h"

#include <structmember.h>

#include <new>

// ------------------------------------------------------------- collecting

void ErrorCollector::install(void *collector, xmlError *error) {
    ErrorCollector *self = static_cast<ErrorCollector *>(collector);
    // Called by libxml2 with the context that ThreadErrorCapture registered; without a collector
    // or a report there is nothing to record.
    if (!self || !error) return;
    try {
        // Everything is copied, because libxml2 owns the error's strings and reuses the structure
        // for its next report. A missing file leaves filename empty, which newEntry turns into
        // None.
        LogRecord r;
        r.message = error->message ? error->message : "unknown error";
        while (!r.message.empty() && (r.message.back() == '\n' || r.message.back() == ' ')) r.message.pop_back();
        if (error->file) r.filename = error->file;
        r.line = error->line;
        // libxml2 keeps the column of a report in int2.
        r.column = error->int2;
        r.level = error->level;
        r.domain = error->domain;
        r.code = error->code;
        self->records_.push_back(std::move(r));
    } catch (...) {
        self->lost_ = true;   // never out through libxml2's C frames
    }
}

// Relies on libxml2's levels rising with severity (warning 1, error 2, fatal 3), so warnings are
// passed over. The pointer is into records_ and goes stale when another report is added.
const LogRecord *ErrorCollector::firstError() const {
    for (const LogRecord &r : records_)
        if (r.level >= XML_ERR_ERROR) return &r;
    return nullptr;
}

// A report that could not be stored counts like one in which libxml2 itself says that it ran out
// of memory.
bool ErrorCollector::outOfMemory() const {
    if (lost_) return true;
    for (const LogRecord &r : records_)
        if (r.code == XML_ERR_NO_MEMORY) return true;
    return false;
}

// The handler and context in force are saved by the initialisers, before the body replaces them.
// The collector must outlive this object, since libxml2 holds a bare pointer to it.
ThreadErrorCapture::ThreadErrorCapture(ErrorCollector *collector)
    : func_(xmlStructuredError), context_(xmlStructuredErrorContext) {
    xmlSetStructuredErrorFunc(collector, ErrorCollector::install);
}

// Puts back what was there before, so nested captures must end in the reverse order of their
// start, and on the thread that began them: libxml2 keeps these settings per thread.
ThreadErrorCapture::~ThreadErrorCapture() { xmlSetStructuredErrorFunc(context_, func_); }

// ---------------------------------------------------------------- entries

namespace {

// One report as a Python object. It owns its message and filename (None when no file was reported)
// and copies the numbers; newEntry fills every field, and Python sees them read-only.
struct LogEntry {
    PyObject_HEAD
    PyObject *message;
    PyObject *filename;
    int line;
    int column;
    int level;
    int domain;
    int type;
};

// An immutable sequence of entries. The methods below read the tuple without a null check, which
// holds because wrapEntries is what makes these objects and always gives them one.
struct ErrorLog {
    PyObject_HEAD
    PyObject *entries;   // tuple of LogEntry
};

// Only the object heads are set here; initErrorLogTypes fills in the slots and must succeed before
// an entry or log is created.
PyTypeObject LogEntryType = {PyVarObject_HEAD_INIT(nullptr, 0)};
PyTypeObject ErrorLogType = {PyVarObject_HEAD_INIT(nullptr, 0)};

const char *levelName(int level) {
    switch (level) {
    case XML_ERR_WARNING: return "WARNING";
    case XML_ERR_ERROR: return "ERROR";
    case XML_ERR_FATAL: return "FATAL";
    default: return "NONE";
    }
}

// Domains without a case of their own read as OTHER; the number itself stays available as the
// entry's domain.
const char *domainName(int domain) {
    switch (domain) {
    case XML_FROM_PARSER: return "PARSER";
    case XML_FROM_NAMESPACE: return "NAMESPACE";
    case XML_FROM_DTD: return "DTD";
    case XML_FROM_IO: return "IO";
    case XML_FROM_VALID: return "VALID";
    case XML_FROM_SCHEMASP: return "SCHEMASP";
    case XML_FROM_SCHEMASV: return "SCHEMASV";
    case XML_FROM_RELAXNGP: return "RELAXNGP";
    case XML_FROM_RELAXNGV: return "RELAXNGV";
    case XML_FROM_XPATH: return "XPATH";
    case XML_FROM_DATATYPE: return "DATATYPE";
    default: return "OTHER";
    }
}

void entry_dealloc(PyObject *o) {
    LogEntry *e = reinterpret_cast<LogEntry *>(o);
    Py_XDECREF(e->message);
    Py_XDECREF(e->filename);
    Py_TYPE(o)->tp_free(o);
}

// Gives for example "<string>:3:7:ERROR:VALID: message" for an entry without a filename. Serves as
// both str and repr.
PyObject *entry_str(PyObject *o) {
    LogEntry *e = reinterpret_cast<LogEntry *>(o);
    Ref file(e->filename == Py_None ? ArboStr_FromString("<string>") : PyObject_Str(e->filename));
    // Each step runs only if the one before it succeeded, so a single test of the last result
    // catches a failure in either, with its exception still set.
    Ref message(file ? PyObject_Str(e->message) : nullptr);
    if (!message) return nullptr;
    const char *c_file = ArboStr_AsUTF8(file.get());
    const char *c_message = c_file ? ArboStr_AsUTF8(message.get()) : nullptr;
    if (!c_message) return nullptr;
    return ArboStr_FromFormat("%s:%d:%d:%s:%s: %s", c_file, e->line, e->column, levelName(e->level),
                              domainName(e->domain), c_message);
}

PyObject *entry_level_name(PyObject *o, void *) {
    return ArboStr_FromString(levelName(reinterpret_cast<LogEntry *>(o)->level));
}

PyObject *entry_domain_name(PyObject *o, void *) {
    return ArboStr_FromString(domainName(reinterpret_cast<LogEntry *>(o)->domain));
}

PyMemberDef entry_members[] = {
    {KW("message"), T_OBJECT, offsetof(LogEntry, message), READONLY, KW("The message, as libxml2 words it.")},
    {KW("filename"), T_OBJECT, offsetof(LogEntry, filename), READONLY,
     KW("The file (or URL) the report is about, or None.")},
    {KW("line"), T_INT, offsetof(LogEntry, line), READONLY, KW("The line, 0 when unknown.")},
    {KW("column"), T_INT, offsetof(LogEntry, column), READONLY, KW("The column, 0 when unknown.")},
    {KW("level"), T_INT, offsetof(LogEntry, level), READONLY, KW("1 warning, 2 error, 3 fatal error.")},
    {KW("domain"), T_INT, offsetof(LogEntry, domain), READONLY, KW("The part of libxml2 that reported it.")},
    {KW("type"), T_INT, offsetof(LogEntry, type), READONLY, KW("libxml2's error code.")},
    {nullptr, 0, 0, 0, nullptr}};

PyGetSetDef entry_getset[] = {
    {KW("level_name"), ARBO_SLOT(entry_level_name), nullptr, KW("WARNING, ERROR or FATAL."), nullptr},
    {KW("domain_name"), ARBO_SLOT(entry_domain_name), nullptr, KW("The domain's name, as VALID or SCHEMASV."),
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyObject *newEntry(const LogRecord &r) {
    Ref message(pyunicodeLen(BAD_CAST r.message.data(), static_cast<Py_ssize_t>(r.message.size())));
    Ref filename(r.filename.empty()
                     ? newRef(Py_None)
                     : pyunicodeLen(BAD_CAST r.filename.data(), static_cast<Py_ssize_t>(r.filename.size())));
    // Both strings are ready before the object is allocated: PyObject_New leaves the fields
    // uninitialised, and entry_dealloc must not meet them in that state.
    if (!message || !filename) return nullptr;
    LogEntry *e = PyObject_New(LogEntry, &LogEntryType);
    if (!e) return nullptr;
    // release hands the references over to the entry, which drops them in entry_dealloc.
    e->message = message.release();
    e->filename = filename.release();
    e->line = r.line;
    e->column = r.column;
    e->level = r.level;
    e->domain = r.domain;
    e->type = r.code;
    return reinterpret_cast<PyObject *>(e);
}

// ------------------------------------------------------------------- logs

ErrorLog *asLog(PyObject *o) { return reinterpret_cast<ErrorLog *>(o); }

void log_dealloc(PyObject *o) {
    Py_XDECREF(asLog(o)->entries);
    Py_TYPE(o)->tp_free(o);
}

Py_ssize_t log_length(PyObject *o) { return PyTuple_GET_SIZE(asLog(o)->entries); }

PyObject *log_item(PyObject *o, Py_ssize_t i) {
    PyObject *entries = asLog(o)->entries;
    // Python adds the length to a negative index before calling this slot, as sq_length is
    // defined. In a log of three, -1 arrives as 2, while -4 arrives as -1 and is refused. The
    // IndexError also ends loops that step through the indexes.
    if (i < 0 || i >= PyTuple_GET_SIZE(entries)) {
        PyErr_SetString(PyExc_IndexError, "error log index out of range");
        return nullptr;
    }
    return newRef(PyTuple_GET_ITEM(entries, i));
}

// The iterator is the tuple's own and keeps the tuple alive, even if the log goes away first.
PyObject *log_iter(PyObject *o) { return PyObject_GetIter(asLog(o)->entries); }

PyObject *log_str(PyObject *o) {
    PyObject *entries = asLog(o)->entries;
    Ref lines(PyList_New(0));
    if (!lines) return nullptr;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(entries); i++) {
        Ref line(PyObject_Str(PyTuple_GET_ITEM(entries, i)));
        if (!line || PyList_Append(lines.get(), line.get()) < 0) return nullptr;
    }
    Ref newline(ArboStr_FromString("\n"));
    // Joining puts newlines between the entries only: one entry has none after it, and an empty
    // log gives an empty string.
    return newline ? ArboStr_Join(newline.get(), lines.get()) : nullptr;
}

PyObject *log_last_error(PyObject *o, void *) {
    PyObject *entries = asLog(o)->entries;
    // The test comes before the decrement takes effect in the body: three entries are visited as
    // 2, 1, 0, and an empty log skips the loop.
    for (Py_ssize_t i = PyTuple_GET_SIZE(entries); i-- > 0;) {
        LogEntry *e = reinterpret_cast<LogEntry *>(PyTuple_GET_ITEM(entries, i));
        if (e->level >= XML_ERR_ERROR) return newRef(reinterpret_cast<PyObject *>(e));
    }
    Py_RETURN_NONE;
}

PySequenceMethods log_as_sequence = {};

PyGetSetDef log_getset[] = {
    {KW("last_error"), ARBO_SLOT(log_last_error), nullptr, KW("The last entry of error level, or None."), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

// Takes over the caller's reference to entries, on failure too, so the caller must not release it
// afterwards.
PyObject *wrapEntries(PyObject *entries) {
    ErrorLog *log = PyObject_New(ErrorLog, &ErrorLogType);
    if (!log) {
        Py_DECREF(entries);
        return nullptr;
    }
    log->entries = entries;
    return reinterpret_cast<PyObject *>(log);
}

}  // namespace

PyObject *newErrorLog(const ErrorCollector &collector) {
    // A log with reports missing is not handed out: the caller gets MemoryError instead.
    if (collector.lostSome()) return PyErr_NoMemory();
    const std::vector<LogRecord> &records = collector.records();
    Ref entries(PyTuple_New(static_cast<Py_ssize_t>(records.size())));
    if (!entries) return nullptr;
    for (size_t i = 0; i < records.size(); i++) {
        PyObject *entry = newEntry(records[i]);
        // On failure the Ref drops the partly filled tuple along with the entries already in it;
        // slots not yet set are null, which a tuple's deallocation allows.
        if (!entry) return nullptr;
        // PyTuple_SET_ITEM steals the reference to entry, so it is not released here.
        PyTuple_SET_ITEM(entries.get(), static_cast<Py_ssize_t>(i), entry);
    }
    return wrapEntries(entries.release());
}

PyObject *emptyErrorLog() {
    PyObject *entries = PyTuple_New(0);
    return entries ? wrapEntries(entries) : nullptr;
}

PyObject *errorSummary(const LogRecord *record, const char *fallback) {
    if (!record) return ArboStr_FromString(fallback);
    Ref message(pyunicodeLen(BAD_CAST record->message.data(), static_cast<Py_ssize_t>(record->message.size())));
    if (!message) return nullptr;
    Ref suffix(ArboStr_FromFormat(", line %d", record->line));
    if (!suffix) return nullptr;
    return PyNumber_Add(message.get(), suffix.get());
}

// Neither type gets a tp_new, and a static type based directly on object does not inherit one, so
// Python code cannot create entries or logs itself.
int initErrorLogTypes() {
    PyTypeObject *t = &LogEntryType;
    t->tp_name = "arbo.etree._LogEntry";
    t->tp_doc = "One report of libxml2: message, line, column, level, domain, type and filename.";
    t->tp_basicsize = sizeof(LogEntry);
    t->tp_flags = Py_TPFLAGS_DEFAULT;
    t->tp_dealloc = entry_dealloc;
    t->tp_str = ARBO_SLOT(entry_str);
    t->tp_repr = ARBO_SLOT(entry_str);
    t->tp_members = entry_members;
    t->tp_getset = entry_getset;
    if (PyType_Ready(t) < 0) return -1;

    // The sequence table is filled before PyType_Ready, which derives __len__ and __getitem__ from
    // the slots it finds set.
    log_as_sequence.sq_length = ARBO_SLOT(log_length);
    log_as_sequence.sq_item = ARBO_SLOT(log_item);
    t = &ErrorLogType;
    t->tp_name = "arbo.etree._ErrorLog";
    t->tp_doc = "The reports of one schema load or validation, in the order libxml2 gave them.";
    t->tp_basicsize = sizeof(ErrorLog);
    t->tp_flags = Py_TPFLAGS_DEFAULT;
    t->tp_dealloc = log_dealloc;
    t->tp_str = ARBO_SLOT(log_str);
    t->tp_iter = ARBO_SLOT(log_iter);
    t->tp_as_sequence = &log_as_sequence;
    t->tp_getset = log_getset;
    return PyType_Ready(t);
}

int addErrorLogTypes(PyObject *module) {
    // Stops at the first failure: when _LogEntry cannot be added, _ErrorLog is not tried.
    return addModuleObject(module, "_LogEntry", Ref::borrowed(reinterpret_cast<PyObject *>(&LogEntryType))) < 0 ||
                   addModuleObject(module, "_ErrorLog", Ref::borrowed(reinterpret_cast<PyObject *>(&ErrorLogType))) < 0
               ? -1
               : 0;
}
