// Reading documents from files: a file name is read by C stdio, a file
// object by read(size), both in pieces fed to libxml2 as it asks, so that a
// large file never sits in memory as one string.  parse() and
// ElementTree(file=...) read this way, and so does iterparse.
#include "memory/proxies.h"
#include "parsing/parsing.h"

#include <cerrno>
#include <cstring>
#include <new>

// Wraps a file name or an object with read() as a source of byte pieces and parses such a source
// into a document. parseSourceToDocument() opens the source and reads one piece to settle the
// encoding. It then puts that piece back and lets libxml2 pull everything through readInto() while
// the interpreter lock is released. An error met inside that callback is kept in the ChunkSource,
// ends the input, and is raised by restoreError() once the lock is held again.
ChunkSource::~ChunkSource() {
    if (file_) fclose(file_);
    delete[] buffer_;
    Py_XDECREF(error_[0]);
    Py_XDECREF(error_[1]);
    Py_XDECREF(error_[2]);
}

// The bytes of a file name as the file system takes them (new reference).
static PyObject *fileSystemName(PyObject *name) {
    if (PyBytes_Check(name)) return newRef(name);
#if ARBO_PY3
    return PyUnicode_EncodeFSDefault(name);
#else
    return PyUnicode_AsEncodedString(name, Py_FileSystemDefaultEncoding ? Py_FileSystemDefaultEncoding : "utf-8",
                                     "strict");
#endif
}

int ChunkSource::open(PyObject *source) {
    if (PyBytes_Check(source) || PyUnicode_Check(source)) {
        Ref name(fileSystemName(source));
        if (!name) return -1;
        file_ = fopen(PyBytes_AS_STRING(name.get()), "rb");
        if (!file_) {
            PyErr_SetFromErrnoWithFilename(PyExc_IOError, PyBytes_AS_STRING(name.get()));
            return -1;
        }
        buffer_ = new (std::nothrow) char[kChunkSize];
        if (!buffer_) {
            PyErr_NoMemory();
            return -1;
        }
        url_.reset(urlBytes(source));
        return url_ ? 0 : -1;
    }
    read_.reset(PyObject_GetAttrString(source, "read"));
    if (!read_) {
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "cannot parse from '%.200s'", Py_TYPE(source)->tp_name);
        return -1;
    }
    // The name only serves as the URL. A missing name, or one that is not a string, such as a file
    // descriptor number, leaves the source without one and is no error.
    Ref name(PyObject_GetAttrString(source, "name"));
    if (name && (PyBytes_Check(name.get()) || PyUnicode_Check(name.get()))) {
        url_.reset(urlBytes(name.get()));
        if (!url_) return -1;
    } else {
        PyErr_Clear();
    }
    return 0;
}

Py_ssize_t ChunkSource::next(const char **data) {
    if (file_) {
        size_t n = fread(buffer_, 1, kChunkSize, file_);
        // A count of 0 means either the end of the file or a failure; only ferror() tells them
        // apart.
        if (n == 0 && ferror(file_)) {
            PyErr_SetFromErrno(PyExc_IOError);
            return -1;
        }
        *data = buffer_;
        return static_cast<Py_ssize_t>(n);
    }
    // piece_ owns the bytes handed out, so *data is good only until the next call.
    piece_.reset(PyObject_CallFunction(read_.get(), const_cast<char *>("i"), static_cast<int>(kChunkSize)));
    if (!piece_) return -1;
    if (PyUnicode_Check(piece_.get())) {
        // The first piece alone decides whether the source counts as text; a later unicode piece
        // is still turned into UTF-8 but does not change that.
        if (!started_) text_ = true;
        piece_.reset(PyUnicode_AsUTF8String(piece_.get()));
        if (!piece_) return -1;
    } else if (!PyBytes_Check(piece_.get())) {
        PyErr_Format(PyExc_TypeError, "read() returned '%.200s', not a string", Py_TYPE(piece_.get())->tp_name);
        return -1;
    }
    started_ = true;
    *data = PyBytes_AS_STRING(piece_.get());
    return PyBytes_GET_SIZE(piece_.get());
}

int ChunkSource::readInto(void *context, char *buffer, int len) {
    ChunkSource *self = static_cast<ChunkSource *>(context);
    // After a failure the source is not read again, so the first error is the one kept.
    if (self->error_[0] || self->read_errno_) return -1;
    while (self->pending_len_ == 0) {
        Py_ssize_t n;
        // Without the lock no Python exception can be set, so a file is read here directly and not
        // through next().
        if (self->unlocked_ && self->file_) {
            n = static_cast<Py_ssize_t>(fread(self->buffer_, 1, kChunkSize, self->file_));
            if (n == 0 && ferror(self->file_)) {
                // Zero in read_errno_ means no error, hence EIO where errno says nothing.
                self->read_errno_ = errno ? errno : EIO;
                return -1;
            }
            self->pending_ = self->buffer_;
        } else {
            if (self->unlocked_) PyEval_RestoreThread(self->unlocked_);
            n = self->next(&self->pending_);
            // The exception must be fetched before the lock is given up again.
            if (n < 0) PyErr_Fetch(&self->error_[0], &self->error_[1], &self->error_[2]);
            if (self->unlocked_) self->unlocked_ = PyEval_SaveThread();
            if (n < 0) return -1;
        }
        if (n == 0) return 0;
        self->pending_len_ = n;
    }
    // What does not fit stays pending: with 10000 bytes pending and len 4000, three calls give
    // 4000, 4000 and 2000, and only the fourth reads on.
    int take = self->pending_len_ < len ? static_cast<int>(self->pending_len_) : len;
    memcpy(buffer, self->pending_, static_cast<size_t>(take));
    self->pending_ += take;
    self->pending_len_ -= take;
    return take;
}

// Needs the lock. An exception from read() goes before a saved errno.
void ChunkSource::restoreError() {
    if (read_errno_ && !error_[0]) {
        errno = read_errno_;
        PyErr_SetFromErrno(PyExc_IOError);
        PyErr_Fetch(&error_[0], &error_[1], &error_[2]);
    }
    read_errno_ = 0;
    if (!error_[0]) return;
    PyErr_Restore(error_[0], error_[1], error_[2]);
    // PyErr_Restore() took over the references, so the destructor must not drop them too.
    error_[0] = error_[1] = error_[2] = nullptr;
}

// The ChunkSource closes the file itself, in its destructor.
static int closeNothing(void *) { return 0; }

const char *markedEncoding(const char *data, Py_ssize_t len) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(data);
    if (len < 4) return nullptr;
    // All four bytes are needed: FF FE 00 00 is UTF-32, while FF FE 3C 00 begins UTF-16 and gives
    // nullptr.
    if (s[0] == 0xFF && s[1] == 0xFE && s[2] == 0 && s[3] == 0) return "UTF-32";
    if (s[0] == 0 && s[1] == 0 && s[2] == 0xFE && s[3] == 0xFF) return "UTF-32";
    return nullptr;
}

PyObject *parseSourceToDocument(PyObject *source, XMLParser *parser, PyObject *base_url) {
    Ref held_parser(newRef(reinterpret_cast<PyObject *>(parser)));   // the default one may be replaced meanwhile
    ChunkSource input;
    if (input.open(source) < 0) return nullptr;
    Ref given_url(urlBytes(base_url));
    if (!given_url) return nullptr;
    PyObject *url_obj = given_url.get() != Py_None ? given_url.get() : input.url();
    const char *url = url_obj != Py_None ? PyBytes_AS_STRING(url_obj) : nullptr;
    // The first piece tells whether the source gives text or bytes.
    const char *first;
    Py_ssize_t first_len = input.next(&first);
    if (first_len < 0) return nullptr;
    xmlParserCtxt *ctxt = xmlNewParserCtxt();
    if (!ctxt) return PyErr_NoMemory();
    ParseState state;
    initParseState(&state, parser);
    if (prepareContext(ctxt, &state, parser) < 0) {
        releaseContext(ctxt, &state);
        return nullptr;
    }
    const char *encoding = parserEncoding(parser);
    int options = parser->options;
    if (input.isText()) {
        // next() has already made UTF-8 of the text, so neither the parser's encoding nor one
        // declared in the document, say ISO-8859-1, may apply.
        encoding = "UTF-8";
        options |= XML_PARSE_IGNORE_ENC;
    } else if (!encoding) {
        encoding = markedEncoding(first, first_len);
    }
    xmlDoc *c_doc;
    {
        // The context calls no Python code but the source's read().
        input.putBack(first, first_len);
        input.letGoOfLock();
        {
            QuietGenericErrors quiet(&state);
            c_doc = xmlCtxtReadIO(ctxt, ChunkSource::readInto, closeNothing, &input, url, encoding, options);
        }
        input.takeBackLock();
    }
    input.restoreError();
    c_doc = acceptDocument(ctxt, &state, c_doc, url);
    releaseContext(ctxt, &state);
    if (!c_doc) return nullptr;
    return reinterpret_cast<PyObject *>(newDocument(c_doc, reinterpret_cast<PyObject *>(parser)));
}
