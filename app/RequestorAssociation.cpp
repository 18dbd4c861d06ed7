// SPDX-License-Identifier: MIT
#include "app/RequestorAssociation.h"

#include <cstdio>

#include "dicom/net/AssociationItems.h"

// Prepares the service as requestor and then connects it. The titles, application context and
// abstract syntaxes are set before Connect, since the association request carries them. When this
// returns 0, callers pass the same service to ReportRejection.
int OpenAssociation(PDU_Service& service, const char* host, const char* port, const char* callingAE,
                    const char* calledAE, const UID* syntaxes, size_t count,
                    const TlsContext* tls) {
    service.Connection.Tls = tls;
    service.ResetProposedSyntaxes();
    service.SetCallingAE(callingAE);
    service.SetCalledAE(calledAE);
    service.SetApplicationContext(UID(DICOMApplicationContext));
    for (size_t i = 0; i < count; ++i)
        service.ProposeAbstractSyntax(syntaxes[i]);
    return service.Connect(host, port) ? 1 : 0;
}

void ReportRejection(PDU_Service& service) {
    // The reject values come from the service itself, so pass the one whose OpenAssociation
    // failed.
    const AAssociateRJ& reject = service;
    std::fprintf(stderr, "AAssociateRJ: %d, %d, %d\n", reject.Result, reject.Source, reject.Reason);
}
