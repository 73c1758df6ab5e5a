// What libxml2 reports while a schema is loaded or a document validated:
// collected per context into plain records (no Python code runs inside
// libxml2's callbacks), then handed to Python as an error log.
#ifndef ARBO_ETREE_ERROR_LOG_H
#define ARBO_ETREE_ERROR_LOG_H

#include "module/etree_state.h"

#include <libxml/xmlerror.h>

#include <string>
#include <vector>

struct LogRecord {
    std::string message;
    std::string filename;
    int line;
    int column;
    int level;
    int domain;
    int code;
};

// Collects the reports of one libxml2 context; install() is its structured
// error handler, with the collector as the handler's data.
class ErrorCollector {
  public:
    static void install(void *collector, xmlError *error);
    const std::vector<LogRecord> &records() const { return records_; }
    // Memory ran out while collecting, or libxml2 reported that it did.
    bool lostSome() const { return lost_; }
    bool outOfMemory() const;
    // The first error (not warning), or nullptr.
    const LogRecord *firstError() const;

  private:
    std::vector<LogRecord> records_;
    bool lost_ = false;   // memory ran out while collecting
};

// Routes what libxml2 reports on this thread without a context of its own
// (a DTD parse, the documents a schema includes) to a collector while it
// lives; other threads keep their own handlers.
class ThreadErrorCapture {
  public:
    explicit ThreadErrorCapture(ErrorCollector *collector);
    ~ThreadErrorCapture();
    ThreadErrorCapture(const ThreadErrorCapture &) = delete;
    ThreadErrorCapture &operator=(const ThreadErrorCapture &) = delete;

  private:
    xmlStructuredErrorFunc func_;
    void *context_;
};

// A new _ErrorLog holding the collected entries (new reference).
[[nodiscard]] PyObject *newErrorLog(const ErrorCollector &collector);
// An empty _ErrorLog (new reference).
[[nodiscard]] PyObject *emptyErrorLog();
// "message, line N" of a record, as exceptions show the first error (new reference).
[[nodiscard]] PyObject *errorSummary(const LogRecord *record, const char *fallback);
[[nodiscard]] int initErrorLogTypes();
[[nodiscard]] int addErrorLogTypes(PyObject *module);

#endif
