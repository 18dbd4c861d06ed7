// SPDX-License-Identifier: MIT
#include "app/RequestorAssociation.h"

#include <cstdio>

#include "dicom/net/AssociationItems.h"

int OpenAssociation(PDU_Service& service, const char* host, const char* port, const char* callingAE,
                    const char* calledAE, const std::vector<UID>& syntaxes, const TlsContext* tls) {
    service.Connection.Tls = tls;
    service.ResetProposedSyntaxes();
    service.SetCallingAE(callingAE);
    service.SetCalledAE(calledAE);
    service.SetApplicationContext(UID(DICOMApplicationContext));
    for (const UID& syntax : syntaxes)
        service.ProposeAbstractSyntax(syntax);
    return service.Connect(host, port) ? 1 : 0;
}

void ReportRejection(PDU_Service& service) {
    const AAssociateRJ& reject = service;
    std::fprintf(stderr, "AAssociateRJ: %d, %d, %d\n", reject.Result, reject.Source, reject.Reason);
}
