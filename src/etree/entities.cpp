// resolve_entities="internal": a reference to an entity that the document
// declares with a literal value is replaced by that value; a reference to
// an external (or undeclared) one stays an entity-reference node, and its
// content is never loaded.  libxml2 substitutes or keeps references as one
// switch for the whole parse, so the switch is set for each reference as it
// is met: the entity lookup turns substitution off (and loading with it)
// for an entity that is not internal, and the reference that results turns
// it on again.  libxml2's bounds on expansion apply to what is substituted.
#include "parsing.h"

#include <libxml/SAX2.h>
#include <libxml/entities.h>

static ParseState *stateOf(xmlParserCtxt *ctxt) { return static_cast<ParseState *>(ctxt->_private); }

static xmlEntity *lookupEntity(void *ctx, const xmlChar *name) {
    xmlParserCtxt *ctxt = static_cast<xmlParserCtxt *>(ctx);
    xmlEntity *entity = xmlSAX2GetEntity(ctx, name);
    if (entity && !ctxt->inSubset && entity->etype != XML_INTERNAL_GENERAL_ENTITY) {
        ctxt->replaceEntities = 0;
        if (ParseState *state = stateOf(ctxt)) state->refusing_entity = true;
    }
    return entity;
}

static void keepReference(void *ctx, const xmlChar *name) {
    xmlParserCtxt *ctxt = static_cast<xmlParserCtxt *>(ctx);
    xmlSAX2Reference(ctx, name);
    ctxt->replaceEntities = 1;
    if (ParseState *state = stateOf(ctxt)) state->refusing_entity = false;
}

void installInternalEntityPolicy(xmlSAXHandler *sax) {
    sax->getEntity = lookupEntity;
    sax->reference = keepReference;
}
