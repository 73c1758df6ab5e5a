// The documents that serialisations read without the interpreter lock, and
// the wait of every change to a tree until no such section reads it.  The
// list changes only with the lock held; a waiter lets go of the lock and
// sleeps until a section ends.
#include "module/etree_state.h"

#include <pthread.h>

namespace {

// The sections reading now, each on the stack of its thread: a list of at
// most one entry per thread, linked through the sections themselves.
TreeReading *reading = nullptr;

// Sections ended so far: a waiter sleeps until it changes.  Written with
// both the interpreter lock and the mutex held, so either suffices to read.
pthread_mutex_t ended_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t section_ended = PTHREAD_COND_INITIALIZER;
unsigned long sections_ended = 0;

void sleepUntilASectionEnds() {
    unsigned long seen = sections_ended;
    WithoutLock unlocked;
    pthread_mutex_lock(&ended_mutex);
    while (sections_ended == seen) pthread_cond_wait(&section_ended, &ended_mutex);
    pthread_mutex_unlock(&ended_mutex);
}

}  // namespace

bool TreeReading::isRead(xmlDoc *c_doc) {
    if (!c_doc) return false;
    PyThreadState *self = PyThreadState_GET();
    for (TreeReading *r = reading; r; r = r->next_)
        if (r->doc_ == c_doc && r->thread_ != self) return true;
    return false;
}

void waitForTreeReaders(xmlDoc *c_doc, xmlDoc *other) {
    while (TreeReading::isRead(c_doc) || TreeReading::isRead(other)) sleepUntilASectionEnds();
}

void waitForTreeReadersOf(Element *a, Element *b) {
    while (TreeReading::isRead(a->doc->c_doc) || TreeReading::isRead(b->doc->c_doc)) sleepUntilASectionEnds();
}

static bool anyRead(Element *e, PyObject *list) {
    if (TreeReading::isRead(e->doc->c_doc)) return true;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); i++) {
        PyObject *item = PyList_GET_ITEM(list, i);
        if (isElement(item) && reinterpret_cast<Element *>(item)->doc &&
            TreeReading::isRead(reinterpret_cast<Element *>(item)->doc->c_doc))
            return true;
    }
    return false;
}

void waitForTreeReadersOfAll(Element *e, PyObject *list) {
    while (anyRead(e, list)) sleepUntilASectionEnds();
}

TreeReading::TreeReading(xmlDoc *c_doc) : doc_(c_doc), thread_(PyThreadState_GET()) {
    waitForTreeReaders(c_doc, nullptr);
    next_ = reading;
    reading = this;
    etree_state.tree_readers++;
}

TreeReading::~TreeReading() {
    TreeReading **link = &reading;
    while (*link != this) link = &(*link)->next_;
    *link = next_;
    etree_state.tree_readers--;
    pthread_mutex_lock(&ended_mutex);
    sections_ended++;
    pthread_cond_broadcast(&section_ended);
    pthread_mutex_unlock(&ended_mutex);
}
