// SPDX-License-Identifier: MIT
#pragma once

// Sends one DICOM file to host:port with C-STORE, proposing the SOP class the file declares.
// Silent on success; every failure is one line on standard error, after a line naming the
// file when it changed after it was opened (the store is then never completed: the
// association is aborted before the last fragment).
void StoreClient(const char* fileName, const char* host, const char* port);
