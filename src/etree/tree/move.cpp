// Moving nodes: linking a node (with its tail) into a new place, and
// re-homing the moved subtree in its new document: names re-interned in the
// target dictionary, namespaces reconciled with the new scope, entity
// references pointed at the target's declarations, proxies switched over.
#include "tree/move.h"

#include "memory/proxies.h"
#include "names/namespaces.h"
#include "tree/linking.h"
#include "tree/sibling_index.h"

#include <libxml/entities.h>
#include <libxml/valid.h>

#include <unordered_map>
#include <vector>

// --------------------------------------------------------- re-homing

static const xmlChar *reintern(xmlDict *from, xmlDict *to, const xmlChar *s) {
    if (!s || from == to || !from || !xmlDictOwns(from, s)) return s;
    return xmlDictLookup(to, s, -1);
}

// The declaration in scope at parent that ns repeats (the same prefix for
// the same namespace), or nullptr.
static xmlNs *repeatedInScope(xmlNode *parent, const xmlNs *ns) {
    xmlNs *in_scope = xmlSearchNs(parent->doc, parent, ns->prefix);
    return in_scope && sameHref(in_scope->href, ns->href) ? in_scope : nullptr;
}

namespace {

// A map of declarations: a moved subtree mostly holds or uses a few, kept
// in place without allocating; more go to a hash table.
class NsMap {
  public:
    // The value stored for key, or nullptr.
    xmlNs *find(xmlNs *key) const {
        for (int i = 0; i < in_place_; i++)
            if (keys_[i] == key) return values_[i];
        if (more_.empty()) return nullptr;
        auto found = more_.find(key);
        return found == more_.end() ? nullptr : found->second;
    }
    bool contains(xmlNs *key) const { return find(key) != nullptr; }
    bool empty() const { return in_place_ == 0; }
    // key must not be stored yet; value must not be nullptr.
    void add(xmlNs *key, xmlNs *value) {
        if (in_place_ < kInPlace) {
            keys_[in_place_] = key;
            values_[in_place_++] = value;
        } else {
            more_.emplace(key, value);
        }
    }

  private:
    static constexpr int kInPlace = 4;
    xmlNs *keys_[kInPlace];
    xmlNs *values_[kInPlace];
    int in_place_ = 0;
    std::unordered_map<xmlNs *, xmlNs *> more_;
};

// Maps namespaces the moved subtree used from outside to declarations valid
// in its new place.
class NsReconciler {
  public:
    NsReconciler(Document *doc, xmlNode *top) : doc_(doc), top_(top) {}

    // A top still on shared declarations takes them over: one that repeats
    // the declaration in scope at its new place gives way to it as below,
    // any other becomes a declaration of its own.
    int takeOverShared() {
        if (!hasSharedDeclarations(top_)) return 0;
        xmlNode *parent = top_->parent;
        bool under_element = parent && parent->type == XML_ELEMENT_NODE;
        xmlNs *shared = top_->nsDef;
        top_->nsDef = nullptr;
        for (xmlNs *ns = shared; ns; ns = ns->next) {
            xmlNs *in_scope = under_element ? repeatedInScope(parent, ns) : nullptr;
            if (!in_scope) in_scope = appendDeclaration(top_, ns->href, ns->prefix);
            if (!in_scope) {
                PyErr_NoMemory();
                return -1;
            }
            repeats_.add(ns, in_scope);
        }
        return 0;
    }

    // A declaration of the top that repeats the one in scope at its new
    // place (the same prefix for the same namespace) gives way to it: the
    // walk points its uses there, and dropRepeats() drops it afterwards.
    void findRepeats() {
        xmlNode *parent = top_->parent;
        if (!parent || parent->type != XML_ELEMENT_NODE || subtreeIsHeld(top_)) return;
        for (xmlNs *ns = top_->nsDef; ns; ns = ns->next) {
            // The xml prefix is the document's own, and the top is still in
            // its old one.
            if (ns->prefix && xmlStrEqual(ns->prefix, BAD_CAST "xml")) continue;
            xmlNs *in_scope = repeatedInScope(parent, ns);
            if (in_scope && in_scope != ns) repeats_.add(ns, in_scope);
        }
    }

    void declaredBy(xmlNode *c) {
        for (xmlNs *ns = c->nsDef; ns; ns = ns->next)
            if (!inside_.contains(ns) && !(c == top_ && repeats_.contains(ns))) inside_.add(ns, ns);
    }

    // Once every use in the subtree points elsewhere.
    void dropRepeats() {
        if (repeats_.empty()) return;
        xmlNs **link = &top_->nsDef;
        while (xmlNs *ns = *link) {
            if (!repeats_.contains(ns)) {
                link = &ns->next;
                continue;
            }
            *link = ns->next;
            ns->next = nullptr;
            xmlFreeNs(ns);
        }
    }

    void enter(xmlNode *c) {
        if (c != top_) scope_.enter(c);
    }
    void leave(xmlNode *c) {
        if (c != top_) scope_.leave(c);
    }

    // The namespace for node c to use instead of ns, or nullptr with an
    // exception set.  A declaration made for the top that a node on the way
    // down hides again is declared anew on c.
    xmlNs *map(xmlNode *c, xmlNs *ns, bool is_attribute) {
        xmlNs *result = mapForTop(ns, is_attribute);
        if (!result || inside_.contains(ns) || !scope_.shadows(result->prefix)) return result;
        result = declareWithFreshPrefix(doc_, c, ns->href);
        if (result) scope_.ignore(result);
        return result;
    }

  private:
    xmlNs *mapForTop(xmlNs *ns, bool is_attribute) {
        if (!ns || inside_.contains(ns)) return ns;
        if (xmlNs *in_scope = repeats_.find(ns)) return in_scope;
        if (xmlNs *found = mapped_.find(is_attribute ? tagged(ns) : ns)) return found;
        xmlNs *result = (!is_attribute && !ns->prefix)
                             ? findOrBuildDefaultNs(doc_, top_, ns->href)
                             : findOrBuildNodeNs(doc_, top_, ns->href, ns->prefix, is_attribute);
        if (!result) return nullptr;
        // The search starts at the top, whose repeats are still declared.
        if (xmlNs *in_scope = repeats_.find(result)) result = in_scope;
        mapped_.add(is_attribute ? tagged(ns) : ns, result);
        return result;
    }

    // Attributes need a prefixed declaration: keep their mapping apart.
    static xmlNs *tagged(xmlNs *ns) {
        return reinterpret_cast<xmlNs *>(reinterpret_cast<uintptr_t>(ns) | 1);
    }
    Document *doc_;
    xmlNode *top_;
    NsMap inside_;   // the declarations made inside the subtree, each its own value
    NsMap repeats_;  // the top's repeated declarations, to the ones in scope
    NsMap mapped_;
    PrefixScope scope_;
};

}  // namespace

// The default namespace declaration of c itself, or nullptr.
static xmlNs *ownDefault(xmlNode *c) {
    for (xmlNs *ns = c->nsDef; ns; ns = ns->next)
        if (!ns->prefix) return ns;
    return nullptr;
}

// The default namespace declaration in scope for the children of parent
// (xmlns="" included), or nullptr.  A parent without namespace has none in
// scope (else it would read in it), one in the default namespace names it
// itself: only a prefixed parent needs a walk.
static xmlNs *defaultDeclarationBelow(xmlNode *parent) {
    if (!parent || parent->type != XML_ELEMENT_NODE) return nullptr;
    if (xmlNs *own = ownDefault(parent)) return own;
    if (!parent->ns) return nullptr;
    if (!parent->ns->prefix) return parent->ns;
    for (xmlNode *c = parent->parent; c && c->type == XML_ELEMENT_NODE; c = c->parent)
        if (xmlNs *ns = ownDefault(c)) return ns;
    return nullptr;
}

static bool isEmptyDefault(const xmlNs *ns) { return !ns || !ns->href || !ns->href[0]; }

static int noMemory() {
    PyErr_NoMemory();
    return -1;
}

// Brings one element in line with the default namespace in scope at it
// (in_scope, nullptr for none): an element without namespace under a
// default one gets xmlns=""; one in a default namespace that another
// declaration hides (an xmlns="" added above it) gets a declaration of its
// own.  Sets *below to the declaration in scope for its children; -1 with
// an exception set on failure.
static int keepDefaultAt(xmlNode *c, xmlNs *in_scope, xmlNs **below) {
    xmlNs *own = ownDefault(c);
    xmlNs *scope = own ? own : in_scope;
    // An element that declares a default it does not stand in is left as
    // it was made.
    if (!c->ns && !own && !isEmptyDefault(scope)) {
        if (!(scope = xmlNewNs(c, reinterpret_cast<const xmlChar *>(""), nullptr))) return noMemory();
    } else if (c->ns && !c->ns->prefix && c->ns != scope) {
        if (!isEmptyDefault(scope) && xmlStrEqual(scope->href, c->ns->href)) {
            c->ns = scope;   // the same namespace, declared nearer
        } else if (own) {
            xmlNs *fresh = declareWithFreshPrefix(nullptr, c, c->ns->href);
            if (!fresh) return -1;
            c->ns = fresh;
        } else {
            if (!(scope = xmlNewNs(c, c->ns->href, nullptr))) return noMemory();
            c->ns = scope;
        }
    }
    *below = scope;
    return 0;
}

// Elements without a namespace that now sit under a default namespace would
// read back in it, and elements under those that stand in a default one
// would read back in none: each is brought in line with its scope.
int undeclareInheritedDefault(xmlNode *top) {
    if (top->type != XML_ELEMENT_NODE) return 0;
    xmlNs *inherited = defaultDeclarationBelow(top->parent);
    if (isEmptyDefault(inherited)) return 0;
    // One walk in document order with the declaration in scope at each
    // depth: an xmlns="" added for one element hides the default from its
    // descendants, a declaration added for one of those opens it again.
    std::vector<xmlNs *> scopes;
    xmlNs *in_scope = inherited;
    auto closed = [&scopes, &in_scope](xmlNode *done) {
        if (done->type != XML_ELEMENT_NODE || !done->children) return;
        in_scope = scopes.back();
        scopes.pop_back();
    };
    for (xmlNode *c = top; c; c = nextInSubtree(top, c, true, closed)) {
        if (c->type != XML_ELEMENT_NODE) continue;
        xmlNs *below;
        if (keepDefaultAt(c, in_scope, &below) < 0) return -1;
        if (c->children) {
            scopes.push_back(in_scope);
            in_scope = below;
        }
    }
    return 0;
}

static void rehomeNode(xmlNode *c, xmlDoc *from, xmlDoc *to) {
    xmlDict *fd = from->dict, *td = to->dict;
    if (c->type != XML_TEXT_NODE && c->type != XML_COMMENT_NODE)
        c->name = reintern(fd, td, c->name);
    if (c->content && c->content != reinterpret_cast<xmlChar *>(&c->properties) &&
        fd != td && fd && xmlDictOwns(fd, c->content))
        c->content = const_cast<xmlChar *>(xmlDictLookup(td, c->content, -1));
    if (c->type == XML_ENTITY_REF_NODE) {
        // Its children point at the declaration, which stays in the old DTD.
        xmlEntity *ent = xmlGetDocEntity(to, c->name);
        c->children = c->last = reinterpret_cast<xmlNode *>(ent);
        c->content = ent ? ent->content : nullptr;   // borrowed from the declaration too
    }
    c->doc = to;
}

// An attribute value with entity references becomes plain text: the
// declarations stay behind in the old document.
static int flattenAttributeValue(xmlDoc *from, xmlAttr *a) {
    bool plain = true;
    for (xmlNode *t = a->children; t; t = t->next) plain &= t->type == XML_TEXT_NODE;
    if (plain) return 0;
    xmlChar *value = xmlNodeListGetString(from, a->children, 1);
    xmlNode *text = xmlNewDocText(from, value ? value : BAD_CAST "");
    xmlFree(value);
    if (!text) {
        PyErr_NoMemory();
        return -1;
    }
    xmlFreeNodeList(a->children);
    text->parent = reinterpret_cast<xmlNode *>(a);
    a->children = a->last = text;
    return 0;
}

int moveNodeToDocument(Document *target, xmlDoc *source_doc, xmlNode *top) {
    xmlDoc *to = target->c_doc;
    if (source_doc != to) subtreeGoing(top);   // its names are interned anew
    NsReconciler ns(target, top);
    if (top->type == XML_ELEMENT_NODE) {
        if (ns.takeOverShared() < 0) return -1;
        ns.findRepeats();
    }
    xmlNode *c = top;
    while (c) {
        // The node joins the target first: namespace searches from it (the
        // xml namespace belongs to the document) then look in the target.
        if (source_doc != to) rehomeNode(c, source_doc, to);
        if (c->type == XML_ELEMENT_NODE) {
            ns.declaredBy(c);
            ns.enter(c);
            xmlNs *mapped = ns.map(c, c->ns, false);
            if (c->ns && !mapped) return -1;
            c->ns = mapped;
            for (xmlAttr *a = c->properties; a; a = a->next) {
                if (a->ns) {
                    xmlNs *amapped = ns.map(c, a->ns, true);
                    if (!amapped) return -1;
                    a->ns = amapped;
                }
                if (source_doc != to) {
                    if (a->atype == XML_ATTRIBUTE_ID) {
                        xmlRemoveID(source_doc, a);
                        a->atype = XML_ATTRIBUTE_CDATA;
                    }
                    if (flattenAttributeValue(source_doc, a) < 0) return -1;
                    a->name = reintern(source_doc->dict, to->dict, a->name);
                    a->doc = to;
                    for (xmlNode *t = a->children; t; t = t->next) rehomeNode(t, source_doc, to);
                }
            }
        }
        if (source_doc != to) rehomeHolders(c, target);
        // On in document order, leaving the scopes of finished elements.
        c = nextInSubtree(top, c, true, [&ns](xmlNode *done) { ns.leave(done); });
    }
    ns.dropRepeats();
    return undeclareInheritedDefault(top);
}

// -------------------------------------------------------------- moving nodes

int checkNoCycle(xmlNode *parent, xmlNode *node) {
    // A running parse writes into its own document's names and dictionary.
    if (node->doc != parent->doc && subtreeIsHeld(node)) {
        PyErr_SetString(PyExc_ValueError, "cannot move an element that is still being parsed to another document");
        return -1;
    }
    // Only an element with children can hold the parent; one of another
    // document cannot either.  Appending leaves to a deep tree costs no walk.
    bool may_contain = node->type == XML_ELEMENT_NODE && node->children && node->doc == parent->doc;
    if (!may_contain) {
        if (parent != node) return 0;
        PyErr_SetString(PyExc_ValueError, "cannot append parent to itself");
        return -1;
    }
    for (xmlNode *c = parent; c; c = c->parent) {
        if (c == node) {
            PyErr_SetString(PyExc_ValueError, "cannot append parent to itself");
            return -1;
        }
    }
    return 0;
}

namespace {
enum class Place { LastChild, Before, After };
}

// Moves node (with its tail text) to a place relative to pos, into pos's
// document.  The node's old place is released if that left a detached
// subtree without proxies.
static int moveNode(Element *node, xmlNode *pos, Document *target, Place place) {
    xmlNode *c_node = node->c_node;
    Document *source = node->doc;
    Py_INCREF(source);   // proxies switching documents must not free it midway
    unlinkWithTail(c_node);
    std::vector<xmlNode *> tails;
    for (xmlNode *t = c_node->next; t; t = t->next) tails.push_back(t);
    for (xmlNode *t : tails) xmlUnlinkNode(t);
    DetachedTree *old_tree = leaveDetachedTree(source, c_node);
    switch (place) {
    case Place::LastChild: linkLastChild(pos, c_node); break;
    case Place::Before: linkBefore(pos, c_node); break;
    case Place::After: linkAfter(pos, c_node); break;
    }
    xmlNode *last = c_node;
    for (xmlNode *t : tails) {
        linkAfter(last, t);
        last = t;
    }
    joinDetachedTreeOfParent(c_node);
    int rc = moveNodeToDocument(target, source->c_doc, c_node);
    // Every tail is re-homed even after a failure, so that none is left
    // pointing into the old document; the failure is still reported.
    for (xmlNode *t : tails)
        if (source->c_doc != target->c_doc && moveNodeToDocument(target, source->c_doc, t) < 0) rc = -1;
    releaseDetachedTree(source, old_tree);
    Py_DECREF(source);
    return rc;
}

int settleInOwnDocument(Element *e) { return settleTreeOf(e->doc, e->c_node); }

int settleTreeOf(Document *source, xmlNode *c_node) {
    if (!source->nursery) return 0;
    xmlNode *top = c_node;
    while (top->parent) top = top->parent;
    xmlDoc *c_doc = newBlankDocWith(source->c_doc->dict);
    if (!c_doc) {
        PyErr_NoMemory();
        return -1;
    }
    Ref target_ref(reinterpret_cast<PyObject *>(newDocument(c_doc, source->parser)));
    if (!target_ref) return -1;
    Document *target = reinterpret_cast<Document *>(target_ref.get());
    // Copies of shared declarations first, so that nothing of the move
    // below allocates once the first node has gone over.
    if (ownDeclarations(top) < 0) return -1;
    if (int *counter = prefixCounterOf(source, top)) target->ns_counter = *counter;
    Py_INCREF(source);   // proxies switching documents must not free it midway
    DetachedTree *old_tree = leaveDetachedTree(source, top);   // nullptr: top was its tree's top
    xmlNode *doc_node = reinterpret_cast<xmlNode *>(c_doc);
    // The top, then its tail (the parentless text after it), become the
    // document's children; every one is re-homed even after a failure.
    int rc = 0;
    for (xmlNode *c = top, *next; c; c = next) {
        next = c->next;
        xmlUnlinkNode(c);
        linkLastChild(doc_node, c);
        if (moveNodeToDocument(target, source->c_doc, c) < 0) rc = -1;
    }
    releaseDetachedTree(source, old_tree);
    Py_DECREF(source);
    // Proxies that a failed move left behind still point into the new
    // document: it must not be freed under them.
    if (rc < 0) (void)target_ref.release();
    return rc;
}

// Only elements, comments, PIs and entity references may be placed in a tree.
static int checkMovable(Element *node) {
    if (checkElement(node) < 0) return -1;
    if (node->c_node->type == XML_DOCUMENT_NODE) {
        PyErr_SetString(PyExc_TypeError, "cannot move a document");
        return -1;
    }
    return 0;
}

int appendChild(Element *parent, Element *child) {
    if (checkElement(parent) < 0 || checkMovable(child) < 0) return -1;
    if (checkNoCycle(parent->c_node, child->c_node) < 0) return -1;
    return moveNode(child, parent->c_node, parent->doc, Place::LastChild);
}

int insertChildBefore(Element *parent, Element *child, xmlNode *before) {
    if (!before) return appendChild(parent, child);
    if (checkElement(parent) < 0 || checkMovable(child) < 0) return -1;
    if (checkNoCycle(parent->c_node, child->c_node) < 0) return -1;
    if (before == child->c_node) return 0;
    return moveNode(child, before, parent->doc, Place::Before);
}

int addSibling(Element *sibling, Element *node, bool after) {
    if (checkElement(sibling) < 0 || checkMovable(node) < 0) return -1;
    if (sibling->c_node == node->c_node) return 0;
    if (!sibling->c_node->parent && settleInOwnDocument(sibling) < 0) return -1;
    if (!sibling->c_node->parent || sibling->c_node->parent->type == XML_DOCUMENT_NODE) {
        // Only comments and PIs may stand beside the root.
        if (node->c_node->type != XML_COMMENT_NODE && node->c_node->type != XML_PI_NODE) {
            PyErr_SetString(PyExc_TypeError, "Only processing instructions and comments can be siblings of the root element");
            return -1;
        }
        if (!sibling->c_node->parent) {
            PyErr_SetString(PyExc_TypeError, "cannot add a sibling to an element without a tree");
            return -1;
        }
    }
    if (checkNoCycle(sibling->c_node, node->c_node) < 0) return -1;
    xmlNode *pos = sibling->c_node;
    if (after) {
        // After the sibling's tail: the tail stays with the sibling.
        while (pos->next && isText(pos->next)) pos = pos->next;
    }
    return moveNode(node, pos, sibling->doc, after ? Place::After : Place::Before);
}

int replaceChild(Element *parent, Element *old_child, Element *new_child) {
    if (checkElement(parent) < 0 || checkElement(old_child) < 0 || checkMovable(new_child) < 0)
        return -1;
    xmlNode *c_old = old_child->c_node;
    if (c_old->parent != parent->c_node) {
        PyErr_SetString(PyExc_ValueError, "Element is not a child of this node.");
        return -1;
    }
    if (c_old == new_child->c_node) return 0;
    if (checkNoCycle(parent->c_node, new_child->c_node) < 0) return -1;
    // The new node goes before the old one; the old one leaves with its tail.
    if (moveNode(new_child, c_old, parent->doc, Place::Before) < 0) return -1;
    return unlinkAndRelease(parent->doc, c_old);
}
