// Tag filters and the iterators built on them.
#ifndef ARBO_ETREE_TAG_MATCHING_H
#define ARBO_ETREE_TAG_MATCHING_H

#include "module/etree_state.h"

#include <vector>

// Fills a matcher from a tag filter: None, "*", "{uri}*", "{}name", Clark
// names, or a factory (Comment, ProcessingInstruction, Entity, Element).
[[nodiscard]] int initTagMatch(struct ArboElementTagMatcher *m, PyObject *tag);
void clearTagMatch(struct ArboElementTagMatcher *m);
[[nodiscard]] bool matcherMatches(const struct ArboElementTagMatcher *m, xmlNode *c_node);
// A tag filter kept as a plain C++ value (on the stack, in a vector) rather
// than as a Python object: its header stays zero and unused, and the strings
// it owns go with it.
class TagFilter {
  public:
    TagFilter() : m_() {}
    TagFilter(const TagFilter &) = delete;
    TagFilter &operator=(const TagFilter &) = delete;
    TagFilter(TagFilter &&other) noexcept : m_(other.m_) { other.m_.pystrings = nullptr; }
    TagFilter &operator=(TagFilter &&other) noexcept {
        if (this != &other) {
            clearTagMatch(&m_);
            m_ = other.m_;
            other.m_.pystrings = nullptr;
        }
        return *this;
    }
    ~TagFilter() { clearTagMatch(&m_); }
    [[nodiscard]] int init(PyObject *tag) { return initTagMatch(&m_, tag); }
    bool matches(xmlNode *c_node) const { return matcherMatches(&m_, c_node); }
    const struct ArboElementTagMatcher &matcher() const { return m_; }

  private:
    struct ArboElementTagMatcher m_;
};
// The filters of a tuple of tags (or of nullptr); None among them leaves
// the filters empty, which every walk reads as "all nodes".
[[nodiscard]] int tagFiltersFromTuple(PyObject *tags, std::vector<TagFilter> *filters);
[[nodiscard]] int tagMatches(xmlNode *c_node, const xmlChar *href, const xmlChar *name);
[[nodiscard]] PyObject *newChildIterator(Element *e, PyObject *tag, bool reversed);
[[nodiscard]] PyObject *newDepthFirstIterator(Element *e, PyObject *tags, bool inclusive);
[[nodiscard]] PyObject *newTextIterator(Element *e, PyObject *tag, bool with_tail);
// iterancestors, iterdescendants and itersiblings of an element.
PyObject *elementIterAncestors(PyObject *self, PyObject *args, PyObject *kw);
PyObject *elementIterDescendants(PyObject *self, PyObject *args, PyObject *kw);
PyObject *elementIterSiblings(PyObject *self, PyObject *args, PyObject *kw);

#endif
