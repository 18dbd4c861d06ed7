// SPDX-License-Identifier: MIT
#pragma once

// Sends one DICOM file to host:port with C-STORE, proposing the SOP class the file declares.
// Silent on success; every failure is one line on standard error.
void StoreClient(const char* fileName, const char* host, const char* port);
