// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <initializer_list>

#include "dicom/net/PDU_Service.h"
#include "dicom/object/UID.h"

// The association set-up of the requestor modes (echo, query, retrieve, store, the gateway's
// side to its server): the AE titles, the DICOM application context and the abstract syntaxes
// in the order given (count of them from syntaxes), then the connection, over TLS with tls
// (none: plain TCP). 1 when the association is established.
int OpenAssociation(PDU_Service& service, const char* host, const char* port, const char* callingAE,
                    const char* calledAE, const UID* syntaxes, size_t count, const TlsContext* tls);

inline int OpenAssociation(PDU_Service& service, const char* host, const char* port,
                           const char* callingAE, const char* calledAE,
                           std::initializer_list<UID> syntaxes, const TlsContext* tls) {
    return OpenAssociation(service, host, port, callingAE, calledAE, syntaxes.begin(),
                           syntaxes.size(), tls);
}

// The values of the peer's A-ASSOCIATE-RJ on standard error: "AAssociateRJ: %d, %d, %d".
void ReportRejection(PDU_Service& service);
