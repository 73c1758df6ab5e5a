// Callbacks put in front of libxml2's tree-building ones by iterparse and
// by parser targets: what they saved, and what to call through to.
#include "parsing/parsing.h"

#include <libxml/SAX2.h>

// Swaps the callbacks in a SAX handler for the caller's and keeps the displaced ones, so a
// replacement can do its own work and still have the tree built. interposeTreeCallbacks() must run
// first; the replacements then ask the saved*() getters what to call.
template <typename Callback>
static void interpose(Callback *slot, Callback ours, Callback *saved) {
    if (!*slot || !ours) return;
    *saved = *slot;
    *slot = ours;
}

void interposeTreeCallbacks(xmlSAXHandler *sax, const SavedTreeCallbacks &ours, SavedTreeCallbacks *saved) {
    // A second run with the same arguments would save our own callbacks, which would then call
    // themselves without end.
    saved->start = sax->startElementNs;
    saved->end = sax->endElementNs;
    sax->startElementNs = ours.start;
    sax->endElementNs = ours.end;
    interpose(&sax->characters, ours.characters, &saved->characters);
    // With blank text removal libxml2 puts a callback here that drops the whitespace; it stays in
    // place.
    if (sax->ignorableWhitespace == xmlSAX2Characters)
        interpose(&sax->ignorableWhitespace, ours.ignorable, &saved->ignorable);
    interpose(&sax->cdataBlock, ours.cdata, &saved->cdata);
    interpose(&sax->comment, ours.comment, &saved->comment);
    interpose(&sax->processingInstruction, ours.pi, &saved->pi);
}

// Null `saved`, as in a context without our state, gives libxml2's own builder.
startElementNsSAX2Func savedStart(const SavedTreeCallbacks *saved) {
    return saved && saved->start ? saved->start : xmlSAX2StartElementNs;
}

endElementNsSAX2Func savedEnd(const SavedTreeCallbacks *saved) {
    return saved && saved->end ? saved->end : xmlSAX2EndElementNs;
}

charactersSAXFunc savedCharacters(const SavedTreeCallbacks *saved) {
    return saved && saved->characters ? saved->characters : xmlSAX2Characters;
}

charactersSAXFunc savedIgnorable(const SavedTreeCallbacks *saved) {
    return saved && saved->ignorable ? saved->ignorable : xmlSAX2Characters;
}

cdataBlockSAXFunc savedCData(const SavedTreeCallbacks *saved) {
    return saved && saved->cdata ? saved->cdata : xmlSAX2CDataBlock;
}

commentSAXFunc savedComment(const SavedTreeCallbacks *saved) {
    return saved && saved->comment ? saved->comment : xmlSAX2Comment;
}

processingInstructionSAXFunc savedPI(const SavedTreeCallbacks *saved) {
    return saved && saved->pi ? saved->pi : xmlSAX2ProcessingInstruction;
}
