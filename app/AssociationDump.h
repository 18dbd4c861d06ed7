// SPDX-License-Identifier: MIT
#pragma once

#include "dicom/net/AAssociateAC.h"
#include "dicom/net/AAssociateRQ.h"

// Console dumps of the association request and answer, on standard output.

// The titles, the application context and every proposed context with its transfer syntaxes.
void DumpAAssociateRQ(const AAssociateRQ& rq);
// The same under a one-line heading and without the transfer syntaxes.
void DumpAAssociateRQShort(const AAssociateRQ& rq);
// The titles, the application context and every answer with its ID and transfer syntax (the
// result is not shown).
void DumpAAssociateAC(const AAssociateAC& ac);
