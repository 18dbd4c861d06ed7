// SPDX-License-Identifier: MIT
#pragma once

#include <vector>

#include "dicom/net/PDU_Service.h"
#include "dicom/object/UID.h"

// The association set-up of the requestor modes (echo, query, retrieve, store, the gateway's
// side to its server): the AE titles, the DICOM application context and the abstract syntaxes
// in the order given, then the connection, over TLS with tls (none: plain TCP). 1 when the
// association is established.
int OpenAssociation(PDU_Service& service, const char* host, const char* port, const char* callingAE,
                    const char* calledAE, const std::vector<UID>& syntaxes, const TlsContext* tls);

// The values of the peer's A-ASSOCIATE-RJ on standard error: "AAssociateRJ: %d, %d, %d".
void ReportRejection(PDU_Service& service);
