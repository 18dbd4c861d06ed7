// SPDX-License-Identifier: MIT
#include "app/AssociationDump.h"

#include <cstdio>

namespace {

// Prints the contents of association requests and answers to standard output, one printf per line.
// Both request dumps share PrintRequest, and the answer dump joins them in PrintHead for the
// titles and the context. Nothing here locks the stream, so a caller with several threads holds
// stdout's lock around a dump to keep its lines together. The titles are printed with a precision
// of 16, which stops the read there even when no zero byte follows.
void PrintHead(const char* callingAE, const char* calledAE, const ApplicationContextItem& context) {
    std::printf("\tCalling Application Title : \"%.16s\"\n", callingAE);
    std::printf("\tCalled Application Title : \"%.16s\"\n", calledAE);
    std::printf("\tApplication Context : \"%s\"\n", context.Value.Text);
}

void PrintRequest(const AAssociateRQ& rq, bool withTransferSyntaxes) {
    PrintHead(rq.RQCallingAE, rq.RQCalledAE, rq.RQApplicationContext);
    const Array<PresentationContext>& contexts = rq.RQPresentationContexts;
    std::printf("\tNumber of Proposed Presentation Contexts: %u\n", contexts.Count);
    for (uint32_t i = 0; i < contexts.Count; ++i) {
        const PresentationContext& context = *contexts.Get(i);
        std::printf("\tPresentation Context %u \"%s\"\n", i, context.AbsSyntax.Value.Text);
        if (!withTransferSyntaxes) continue;
        for (uint32_t j = 0; j < context.TrnSyntax.Count; ++j)
            std::printf("\t\tTransfer Syntax: \"%s\"\n", context.TrnSyntax.Get(j).Value.Text);
    }
}

} // namespace

void DumpAAssociateRQ(const AAssociateRQ& rq) {
    std::printf("A-ASSOCIATE-RQ Packet Dump\n\n");
    PrintRequest(rq, true);
}

void DumpAAssociateRQShort(const AAssociateRQ& rq) {
    std::printf("A-ASSOCIATE-RQ Packet Dump\n");
    PrintRequest(rq, false);
}

void DumpAAssociateAC(const AAssociateAC& ac) {
    std::printf("A-ASSOCIATE-AC Packet Dump\n\n");
    PrintHead(ac.ACCallingAE, ac.ACCalledAE, ac.ACApplicationContext);
    const Array<PresentationContextAccept>& answers = ac.ACPresentationContexts;
    std::printf("\tNumber of Accepted Presentation Contexts: %u\n", answers.Count);
    for (uint32_t i = 0; i < answers.Count; ++i) {
        const PresentationContextAccept& answer = *answers.Get(i);
        // Both numbers are shown because they differ in meaning: i is the place in the answer,
        // while the ID is what ties it to a proposed context.
        std::printf("\t[%u] Presentation Context ID=%d\n\t\tTransfer Syntax: \"%s\"\n", i,
                    answer.PresentationContextID, answer.TrnSyntax.Value.Text);
    }
}
