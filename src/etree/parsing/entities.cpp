// resolve_entities="internal": a reference to an entity that the document
// declares with a literal value is replaced by that value; a reference to
// an external (or undeclared) one stays an entity-reference node, and its
// content is never loaded.  libxml2 substitutes or keeps references as one
// switch for the whole parse, so the switch is set for each reference as it
// is met: the entity lookup turns substitution off (and loading with it)
// for an entity that is not internal, and the reference that results turns
// it on again.
//
// Whenever entities are substituted (in attribute values that is always,
// resolve_entities=False or not), what the document's own references to
// internal entities expand to is bounded here, with or without huge_tree:
// libxml2 drops its own guard against exponential expansion under its huge
// flag.  Each reference is charged, before libxml2 expands it, with the
// whole text its entity stands for (nested references included); the parse
// stops once the total passes kExpansionAllowance or kExpansionRatio times
// the input read so far, whichever is larger.
#include "parsing/parsing.h"

#include <libxml/SAX2.h>
#include <libxml/entities.h>

#include <cinttypes>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

static constexpr uint64_t kExpansionAllowance = 16u << 20;
static constexpr uint64_t kExpansionRatio = 10;
// Sizes past any allowance all read as this one, so that sums cannot wrap.
static constexpr uint64_t kUnbounded = UINT64_MAX / 4;

static ParseState *stateOf(xmlParserCtxt *ctxt) { return parseStateOf(ctxt); }

static uint64_t sum(uint64_t a, uint64_t b) { return a + b > kUnbounded ? kUnbounded : a + b; }

// What one parse's references expanded to so far, and what each internal
// entity met expands to (computed once per entity).
struct EntityExpansion {
    uint64_t charged = 0;
    std::unordered_map<const xmlEntity *, uint64_t> sizes;
    bool undeclared = false;   // a size counted a reference to an entity not declared (yet)
};

void freeEntityExpansion(EntityExpansion *expansion) { delete expansion; }

static bool isInternal(const xmlEntity *entity) {
    return entity && entity->etype == XML_INTERNAL_GENERAL_ENTITY;
}

// The bytes of text entity expands to: its value, with every reference in
// it to another internal entity replaced by what that one expands to.  A
// walk with a stack of its own, since entities may nest deeply; an entity
// that refers back to one being expanded counts nothing for that reference
// (libxml2 reports the loop).  Throws std::bad_alloc.
static uint64_t expandedSize(EntityExpansion *expansion, xmlDoc *doc, xmlEntity *entity) {
    static constexpr uint64_t kInProgress = UINT64_MAX;
    auto known = expansion->sizes.find(entity);
    if (known != expansion->sizes.end()) return known->second == kInProgress ? 0 : known->second;
    struct Frame {
        xmlEntity *entity;
        const xmlChar *at;   // what is still to be read of its value
        uint64_t size;
    };
    std::vector<Frame> stack;
    std::string name;
    uint64_t result = 0;
    expansion->sizes[entity] = kInProgress;
    stack.push_back({entity, entity->content ? entity->content : BAD_CAST "", 0});
    while (!stack.empty()) {
        Frame &f = stack.back();
        const xmlChar *amp = xmlStrchr(f.at, '&');
        const xmlChar *semicolon = amp ? xmlStrchr(amp, ';') : nullptr;
        if (!semicolon) {
            uint64_t size = sum(f.size, static_cast<uint64_t>(xmlStrlen(f.at)));
            expansion->sizes[f.entity] = size;
            stack.pop_back();
            if (stack.empty())
                result = size;
            else
                stack.back().size = sum(stack.back().size, size);
            continue;
        }
        f.size = sum(f.size, static_cast<uint64_t>(amp - f.at));
        f.at = semicolon + 1;
        uint64_t literal = static_cast<uint64_t>(semicolon - amp) + 1;
        name.assign(reinterpret_cast<const char *>(amp + 1), static_cast<size_t>(semicolon - amp - 1));
        xmlEntity *inner = amp[1] == '#' ? nullptr : xmlGetDocEntity(doc, BAD_CAST name.c_str());
        if (!inner && amp[1] != '#') expansion->undeclared = true;
        if (!isInternal(inner)) {
            f.size = sum(f.size, literal);   // a character reference, a predefined or an external entity
            continue;
        }
        auto found = expansion->sizes.find(inner);
        if (found != expansion->sizes.end()) {
            if (found->second != kInProgress) f.size = sum(f.size, found->second);
            continue;
        }
        expansion->sizes[inner] = kInProgress;
        stack.push_back({inner, inner->content ? inner->content : BAD_CAST "", 0});   // f is stale now
    }
    return result;
}

// The bytes of the document read so far.
static uint64_t inputRead(xmlParserCtxt *ctxt) {
    xmlParserInput *in = ctxt->inputNr > 0 ? ctxt->inputTab[0] : ctxt->input;
    if (!in) return 0;
    uint64_t read = in->consumed;
    if (in->cur && in->base) read += static_cast<uint64_t>(in->cur - in->base);
    return read;
}

// Ends the parse with an error naming the entity; the document is refused
// whatever the parser's recover option (it was cut short, not mended).
static void refuseExpansion(xmlParserCtxt *ctxt, ParseState *state, const xmlEntity *entity, uint64_t allowed) {
    bool failed_already = !ctxt->wellFormed && !(ctxt->options & XML_PARSE_RECOVER);
    if (!failed_already) {
        state->have_error = true;
        state->level = XML_ERR_FATAL;
        state->code = XML_ERR_ENTITY_LOOP;
        state->line = ctxt->input ? ctxt->input->line : 0;
        state->column = ctxt->input ? ctxt->input->col : 0;
        snprintf(state->message, sizeof(state->message),
                 "Entity '%.200s' expands past the limit of %" PRIu64 " bytes that entities may expand to",
                 reinterpret_cast<const char *>(entity->name), allowed);
    }
    state->expansion_refused = true;
    ctxt->wellFormed = 0;
    xmlStopParser(ctxt);
}

// Whether the reference being read is replaced by what its entity expands
// to: in content only when the parser substitutes, in an attribute value
// always (libxml2 expands those when it reports the attribute).
static bool substitutes(const xmlParserCtxt *ctxt) {
    return ctxt->replaceEntities || ctxt->instate == XML_PARSER_ATTRIBUTE_VALUE;
}

// Charges a reference the document itself makes to an internal entity
// (references met while libxml2 expands an entity are in its charge
// already); false once the parse is stopped.
static bool chargeReference(xmlParserCtxt *ctxt, ParseState *state, xmlEntity *entity) {
    if (ctxt != state->main_ctxt || ctxt->depth != 0 || !substitutes(ctxt) || !isInternal(entity)) return true;
    try {
        if (!state->expansion) state->expansion = new EntityExpansion();
        EntityExpansion *expansion = state->expansion;
        expansion->charged = sum(expansion->charged, expandedSize(expansion, ctxt->myDoc, entity));
        uint64_t ratio_allowed = inputRead(ctxt) * kExpansionRatio;
        uint64_t allowed = ratio_allowed > kExpansionAllowance ? ratio_allowed : kExpansionAllowance;
        if (expansion->charged <= allowed) return true;
        refuseExpansion(ctxt, state, entity, allowed);
    } catch (const std::bad_alloc &) {
        // The parse may run without the interpreter lock: it fails with
        // MemoryError once the lock is back.
        state->out_of_memory = true;
        ctxt->wellFormed = 0;
        xmlStopParser(ctxt);
    }
    return false;
}

// libxml2 looks an internal general entity up again right after declaring
// it (to keep its value as written): that lookup is no reference.  After
// other declarations it looks nothing up, and the next reference may bear
// the same name (a general entity's, after a parameter entity's).  A size
// counted before may have counted a reference to the new entity as its
// literal text (a reference in the DTD, recover reading on past it
// undeclared): such sizes are counted anew.
static void declareEntity(void *ctx, const xmlChar *name, int type, const xmlChar *public_id,
                          const xmlChar *system_id, xmlChar *content) {
    xmlSAX2EntityDecl(ctx, name, type, public_id, system_id, content);
    ParseState *state = stateOf(static_cast<xmlParserCtxt *>(ctx));
    if (!state) return;
    state->declared_entity = type == XML_INTERNAL_GENERAL_ENTITY ? name : nullptr;
    EntityExpansion *expansion = state->expansion;
    if (expansion && expansion->undeclared) {
        expansion->sizes.clear();
        expansion->undeclared = false;
    }
}

static xmlEntity *lookupEntity(void *ctx, const xmlChar *name) {
    xmlParserCtxt *ctxt = static_cast<xmlParserCtxt *>(ctx);
    xmlEntity *entity = xmlSAX2GetEntity(ctx, name);
    ParseState *state = stateOf(ctxt);
    if (!entity || !state) return entity;
    if (state->parser->internal_entities && !ctxt->inSubset && entity->etype != XML_INTERNAL_GENERAL_ENTITY) {
        ctxt->replaceEntities = 0;
        state->refusing_entity = true;
    }
    const xmlChar *declared = state->declared_entity;
    state->declared_entity = nullptr;
    if (ctxt->inSubset && declared && xmlStrEqual(declared, name)) return entity;
    return chargeReference(ctxt, state, entity) ? entity : nullptr;
}

static void keepReference(void *ctx, const xmlChar *name) {
    xmlParserCtxt *ctxt = static_cast<xmlParserCtxt *>(ctx);
    xmlSAX2Reference(ctx, name);
    ctxt->replaceEntities = 1;
    if (ParseState *state = stateOf(ctxt)) state->refusing_entity = false;
}

void installEntityPolicy(xmlSAXHandler *sax, XMLParser *parser) {
    sax->getEntity = lookupEntity;
    sax->entityDecl = declareEntity;
    if (parser->internal_entities) sax->reference = keepReference;
}
